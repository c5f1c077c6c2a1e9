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
