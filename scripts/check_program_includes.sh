#!/usr/bin/env bash
# Fails when a program's folder includes another program's folder: each
# program builds on platform/, card/ and its screen layer only, and what two
# programs share lives in that layer.
#
#   scripts/check_program_includes.sh [ROOT]
#
# ROOT (default: this source tree) holds the program folders; the programs
# are those launchers/hardware/CMakeLists.txt builds.
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

programs=$(sed -n 's/^adc8_hardware_program(\(.*\))$/\1/p' launchers/hardware/CMakeLists.txt)
[ -n "$programs" ] || { echo "no programs found in launchers/hardware/CMakeLists.txt"; exit 2; }

found=0
for program in $programs; do
  for other in $programs; do
    [ "$other" = "$program" ] && continue
    if grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]$other/" "$program"; then
      echo "$program/ includes $other/: share through the screen layer instead"
      found=1
    fi
  done
done
exit "$found"
