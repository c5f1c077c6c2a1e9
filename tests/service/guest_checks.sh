#!/bin/bash
# The checks of the recorder's service, run as root in the booted guest by
# adc8-service-checks.service once the guest is up. Its folder holds the
# three packages (debs/), a later version of adc8 (upgrade/) and the README's
# commands that set up the instance line1 (readme-service.sh) and its
# broker's password file (readme-password.sh). Each check
# prints "ok   WHAT" or "FAIL WHAT" and the last line "guest: N checks
# failed"; the guest powers off afterwards.
set -u
cd "$(dirname "$0")"
failures=0
ok() { echo "ok   $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
check() {
  local what=$1
  shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}
# wait_for SECONDS COMMAND...: COMMAND polled every 0.2 s until it succeeds.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}
prop() { systemctl show -P "$2" "$1"; }
state_is() { [ "$(prop "$1" ActiveState)" = "$2" ]; }
line1=adc8log@line1.service
folder=/var/lib/adc8log/line1

echo "guest: $(uname -r), $(systemctl --version | head -1)"
if ! dpkg -i debs/*.deb >install.log 2>&1; then
  cat install.log
  fail "the three packages install"
fi
check "the card lock's folder /run/adc8 is root:adc8, mode 0770" test "$(stat -c %U:%G:%a /run/adc8 2>&1)" = root:adc8:770

# The README's commands as they stand, as root; the editor keeps the
# starter's options.
editor() { :; }
# shellcheck disable=SC1091
. ./readme-service.sh >readme.log 2>&1 || { cat readme.log; fail "the README's commands run as root"; }
recorded() { [ -f "$folder/rtdtemp.csv" ] && [ "$(wc -l <"$folder/rtdtemp.csv")" -ge 3 ]; }
check "the README's instance records a header and rows into $folder/rtdtemp.csv" wait_for 60 recorded
pid=$(prop $line1 MainPID)
check "it runs as adc8log" test "$(stat -c %U "/proc/$pid" 2>&1)" = adc8log
held=$(cat /proc/"$pid"/task/*/status | awk '/^Cap(Eff|Prm|Amb)/ && $2 != "0000000000000000"')
check "no thread of it holds a capability${held:+: $held}" test -z "$held"
metrics() {
  exec 3<>/dev/tcp/127.0.0.1/9100 || return 1
  printf 'GET /metrics HTTP/1.0\r\nHost: guest\r\n\r\n' >&3
  cat <&3 >metrics.txt
  exec 3<&-
  grep -q '^adc8_temperature_celsius{' metrics.txt
}
check "it serves /metrics on port 9100" wait_for 20 metrics

# The README's broker password file: adc8log reads it, a member of the group
# does not.
editor() { echo 'a secret' >"$1"; }
useradd -M -N -G adc8 labuser || fail "the user labuser is made"
. ./readme-password.sh >password.log 2>&1 || { cat password.log; fail "the README's password commands run as root"; }
password=$folder/broker.password
check "the README's password file is adc8log's alone: $(stat -c '%U:%G %a' $password)" \
  test "$(runuser -u adc8log -- cat $password 2>&1):$(runuser -u labuser -- cat $password 2>/dev/null)" = "a secret:"
wait_for 30 state_is $line1 active
pid=$(prop $line1 MainPID)

refusal=$(cd "$folder" && timeout 20 adc8log rtdtemp --count 1 --output /dev/null --quiet 2>&1)
status=$?
check "a second program is refused the card, status $status: $refusal" \
  test "$status:$refusal" = "1:adc8log: the card at 0x100 is in use by adc8log, pid $pid"

kill -KILL "$pid"
restarted() {
  local now
  now=$(prop $line1 MainPID)
  [ "$now" != 0 ] && [ "$now" != "$pid" ] && state_is $line1 active
}
check "a killed instance is started again" wait_for 30 restarted

# A wrong command line fails once: straight to failed, no restart pending.
install -d -o adc8log -g adc8 -m 0750 /var/lib/adc8log/bad
cp /usr/share/doc/adc8/examples/PT100.DAT /var/lib/adc8log/bad/
echo 'ADC8LOG_OPTIONS=rtdtemp --no-such-option' >/var/lib/adc8log/bad/options
systemctl start adc8log@bad
wait_for 30 state_is adc8log@bad.service failed
check "a bad option fails once: $(prop adc8log@bad.service ActiveState), status $(prop adc8log@bad.service ExecMainStatus), $(prop adc8log@bad.service NRestarts) restarts" \
  test "$(prop adc8log@bad.service ActiveState):$(prop adc8log@bad.service ExecMainStatus):$(prop adc8log@bad.service NRestarts)" = failed:2:0
# A missing folder: the start fails, nothing is run, nothing is tried again.
said=$(systemctl start adc8log@nofolder 2>&1)
status=$?
check "a missing folder fails the start once: $said; $(prop adc8log@nofolder.service ActiveState), $(prop adc8log@nofolder.service NRestarts) restarts" \
  test "$status" -ne 0 -a "$(prop adc8log@nofolder.service NRestarts)" = 0 -a "$(prop adc8log@nofolder.service ActiveState)" != activating

rating=$(systemd-analyze security $line1 | tail -1)
echo "rating $rating"
exposure=$(echo "$rating" | sed -n 's/.*: \([0-9.]*\) .*/\1/p')
check "the unit's exposure $exposure is 2.5 or less" awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 2.5) }'

# The card's lock against a user outside the group (nobody) and one in it
# (labuser), the service stopped.
systemctl stop $line1
mkdir -p /tmp/labuser && cp /usr/share/doc/adc8/examples/PT100.DAT /tmp/labuser/ && chmod -R a+rwX /tmp/labuser
as_labuser() { (cd /tmp/labuser && timeout 20 runuser -u labuser -- adc8log rtdtemp --count 1 --output /dev/null --quiet 2>&1); }
lock=/run/lock/adc8-0x100.lock
check "nobody cannot put anything into /run/adc8" bash -c '! runuser -u nobody -- mkfifo /run/adc8/adc8-0x100.lock 2>/dev/null'
rm -f $lock
check "nobody may put a FIFO into /run/lock" runuser -u nobody -- mkfifo -m 0444 $lock
said=$(as_labuser)
status=$?
# The guest has no card: the recorder's line on the empty bus is not the lock's.
said=$(printf '%s\n' "$said" | grep -v 'as a bus with no card on it does' || true)
check "with /run/adc8, nobody's FIFO in /run/lock does not matter: status $status${said:+, $said}" test "$status:$said" = 0:
mv /run/adc8 /run/adc8.away
for hostile in "mkfifo -m 0444 $lock:not a regular file" \
                "ln -s /etc/passwd $lock:a symbolic link, not a regular file" \
                "install -m 0600 /dev/null $lock:Permission denied"; do
  rm -f $lock
  runuser -u nobody -- ${hostile%%:*} || fail "nobody's '${hostile%%:*}'"
  said=$(as_labuser)
  status=$?
  check "in /run/lock, nobody's '${hostile%%:*}' refuses at once, status $status: $said" \
    test "$status:$said" = "1:adc8log: cannot lock the card at 0x100: $lock: ${hostile#*:}"
done
rm -f $lock
mv /run/adc8.away /run/adc8
systemctl start $line1

# An upgrade restarts the instance on the new binary.
wait_for 30 state_is $line1 active
pid=$(prop $line1 MainPID)
dpkg -i upgrade/adc8_*.deb >upgrade.log 2>&1 || { cat upgrade.log; fail "the upgrade installs"; }
echo "guest: adc8 upgraded to $(dpkg-query -W -f '${Version}' adc8)"
check "the upgrade restarts the instance" wait_for 30 restarted
pid=$(prop $line1 MainPID)
check "on the new binary: $(readlink /proc/"$pid"/exe)" test "$(readlink /proc/"$pid"/exe)" = /usr/bin/adc8log

# Remove stops every instance; the enablement stays until a purge.
dpkg -r adc8 >remove.log 2>&1 || { cat remove.log; fail "adc8 is removed"; }
running=$(for exe in /proc/[0-9]*/exe; do readlink "$exe"; done 2>/dev/null | grep -c adc8log)
check "a removal stops the instance: $(prop $line1 ActiveState), $running recorders running" \
  test "$(prop $line1 ActiveState):$running" = inactive:0
check "the enablement stays until a purge" test -L /etc/systemd/system/multi-user.target.wants/$line1
dpkg -P adc8 >purge.log 2>&1 || { cat purge.log; fail "adc8 is purged"; }
left=$(ls /etc/systemd/system/*.wants/adc8log@* 2>/dev/null)
check "a purge leaves no enablement${left:+: $left}" test -z "$left"

echo "guest: $failures checks failed"
