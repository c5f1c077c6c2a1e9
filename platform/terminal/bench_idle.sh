#!/bin/bash
# The keyboard layer at rest: the processor time that terminal_probe uses
# while it waits for keys on a terminal (a pseudo-terminal of 80 x 25), and
# how soon a typed key reaches it.
#
#   platform/terminal/bench_idle.sh [PROBE [SECONDS]]
#
# PROBE defaults to build/platform/terminal/terminal_probe. The idle share
# should stay well under 1 % of a core, and a key should reach the probe
# within 10 ms.
set -euo pipefail
probe=$(realpath "${1:-build/platform/terminal/terminal_probe}")
seconds=${2:-3}
exec python3 - "$probe" "$seconds" <<'PYTHON'
import fcntl, os, shutil, struct, subprocess, sys, tempfile, termios, threading, time

probe, seconds = sys.argv[1], float(sys.argv[2])
directory = tempfile.mkdtemp(prefix="adc8-bench-")
report = os.path.join(directory, "report")
master, slave = os.openpty()
fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8")
process = subprocess.Popen([probe, "--report", report], stdin=slave, stdout=slave, stderr=slave,
                           env=env, start_new_session=True,
                           preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
os.close(slave)
output = bytearray()

def drain():
    while True:
        try:
            data = os.read(master, 65536)
        except OSError:
            return
        if not data:
            return
        output.extend(data)

threading.Thread(target=drain, daemon=True).start()

def key_lines():
    try:
        with open(report) as f:
            return [l for l in f.read().split("\n") if l.startswith("key ")]
    except FileNotFoundError:
        return []

def cpu_ticks():
    with open(f"/proc/{process.pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])

time.sleep(0.5)  # past the first picture
before, drawn = cpu_ticks(), len(output)
time.sleep(seconds)
ticks, sent = cpu_ticks() - before, len(output) - drawn
hz = os.sysconf("SC_CLK_TCK")
print(f"idle: {100.0 * ticks / hz / seconds:.2f} % of a core over {seconds:g} s "
      f"({ticks} ticks, {sent} bytes to the terminal)")

latencies = []
for i in range(20):
    t0 = time.monotonic_ns() // 1000
    os.write(master, b"k")
    deadline = time.monotonic() + 2
    while len(key_lines()) <= i and time.monotonic() < deadline:
        time.sleep(0.0005)
    lines = key_lines()
    if len(lines) <= i:
        sys.exit("a key did not arrive")
    latencies.append(int(lines[i].split()[2]) - t0)
    time.sleep(0.05)
latencies.sort()
print(f"key latency over {len(latencies)} keys: median {latencies[len(latencies) // 2] / 1000:.2f} ms, "
      f"worst {latencies[-1] / 1000:.2f} ms")
os.write(master, b"\x1b[21~")  # F10
process.wait(timeout=5)
shutil.rmtree(directory, ignore_errors=True)
PYTHON
