#!/bin/sh
# systemd-analyze verify on an instance of adc8log@.service, with the
# recorder it starts taken from the build (the unit names the installed one).
set -eu
unit=$1 recorder=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
sed "s|/usr/bin/adc8log|$recorder|" "$unit" > "$scratch/adc8log@line1.service"
grep -q "^ExecStart=$recorder " "$scratch/adc8log@line1.service" || { echo "no ExecStart=/usr/bin/adc8log in $unit"; exit 1; }
output=$(systemd-analyze verify --man=no "$scratch/adc8log@line1.service" 2>&1) || { echo "$output"; exit 1; }
[ -z "$output" ] || { echo "$output"; exit 1; }
# Sandboxed to an exposure of 2.5 or less, yet keeping the card's ports
# (PrivateDevices= would take CAP_SYS_RAWIO away and the rating would not
# show it), and started once the clock is set.
rating=$(systemd-analyze security --offline=yes --threshold=25 "$scratch/adc8log@line1.service" 2>&1) ||
  { echo "$rating" | grep -v '^✓'; echo "the unit's exposure is above 2.5"; exit 1; }
echo "$rating" | tail -1
grep -q '^AmbientCapabilities=CAP_SYS_RAWIO$' "$unit" || { echo "$unit: no AmbientCapabilities=CAP_SYS_RAWIO"; exit 1; }
! grep -q '^PrivateDevices=yes' "$unit" || { echo "$unit: PrivateDevices=yes drops CAP_SYS_RAWIO"; exit 1; }
grep -q '^After=.*time-sync\.target' "$unit" || { echo "$unit: not ordered after time-sync.target"; exit 1; }
