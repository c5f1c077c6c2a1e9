#!/usr/bin/env python3
"""Benchmark: processor use of `cardsim rtdtemp` idling in its main menu, and
how long a key takes to show its effect. Not part of the test suite: the
figures depend on the machine.

    scripts/bench_idle.py [build/bin] [seconds]
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from terminal_session import TerminalSession, temporary_directory  # noqa: E402

MENU_LINE = " Temperaturen anzeigen = F1  "


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def child_named(parent, name):
    for child in open("/proc/%d/task/%d/children" % (parent, parent)).read().split():
        with open("/proc/%s/comm" % child) as f:
            if f.read().strip() == name:
                return int(child)
    raise RuntimeError("no %s process" % name)


def main():
    bin_dir = sys.argv[1] if len(sys.argv) > 1 else "build/bin"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 5.0
    with temporary_directory() as directory:
        with open(os.path.join(directory, "PT100.DAT"), "wb") as f:
            f.write(b" 0.000000E+00 \r\n" * 16)
        session = TerminalSession(os.path.join(os.path.abspath(bin_dir), "cardsim") + " rtdtemp", directory)
        try:
            session.wait_for(MENU_LINE)
            pid = child_named(session.pane_pid(), "cardsim")
            start_cpu, start = cpu_seconds(pid), time.monotonic()
            time.sleep(seconds)
            used = (cpu_seconds(pid) - start_cpu) / (time.monotonic() - start)
            print("idle in the main menu: %.2f %% of a core" % (used * 100))

            latencies = []
            for _ in range(10):
                t = time.monotonic()
                session.keys("F3")
                session.wait_for("Digitale Ausgänge", timeout=5)
                latencies.append(time.monotonic() - t)
                session.keys("F10")
                session.wait_for(MENU_LINE, timeout=5)
            print("key to screen (through tmux, polled every 5 ms): median %.1f ms"
                  % (sorted(latencies)[len(latencies) // 2] * 1000))
            session.keys("F10")
            session.wait_for_exit()
        finally:
            session.close()


if __name__ == "__main__":
    main()
