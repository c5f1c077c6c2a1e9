#!/usr/bin/env python3
"""The benchmark of every program on the simulated card, screen by screen.

    scripts/bench.py [--bin DIR] [--seconds S] [PROGRAM ...]

runs `cardsim PROGRAM` in a real terminal (tmux at 80 x 25) for each screen
of the table below, with the program's starter file from examples/, and
prints for each screen:

- the processor time the program uses while it stays on the screen,
- the bytes it writes to the terminal per second and the pictures (frames)
  per second they come in,
- the time from a key to the screen it opens (through tmux, whose screen is
  looked at every few milliseconds),
- for the displays that sweep the channels, the sweep period against its
  floor (rtdtemp: 8 x (20 ms + 10 x 1 ms) = 240 ms; mvmeter: the 500 ms
  between passes),
- for the displays that read as fast as the card allows, the readings per
  second against what the card's conversion time allows, both from cardsim's
  --stats file of the same run (the conversions read while the screen was
  open the last time, and the conversion time in effect): a count that costs
  the program next to nothing, where a trace of every port access would slow
  it down.

For adc8log (`cardsim adc8log PROGRAM`, no terminal) it prints:

- the sweeps per second at --interval 0 against what the conversion time
  allows for the sweep's conversions (target 0.95), from --stats;
- the processor use at --interval 1s;
- the memory (RSS) after 10^3 and after 10^6 rows, reached at --interval 0
  on a card that converts at once (target: within 1 MiB);
- the largest lateness of a sweep's start at --interval 100ms over
  --tick-seconds (default 60), from a --trace of the run;
- the figures of its network outputs under load (see network_bench.py):
  scrape latency p50/p99 at 50 scrapes/s while recording every 100 ms, plain
  and over TLS, alone and beside 1,000 silent or trickling connections, with
  the recorder's memory; one scrape's time beside 50 to 1,000 silent
  connections (target: 50 ms); messages per second and CPU at 1,000
  sweeps/s to a local broker; and Modbus TCP requests per second from 4
  clients and CPU while 32 clients poll;
- the figures of its live page (see page_bench.py): the page's weight, the
  time from a sweep to the browser's event, the CPU with 10 pages open, and
  the memory with --history 24h at --interval 0 over --page-seconds.

For adc8cal (no card) it prints, for each starter file of examples/, the
milliseconds a whole run of `adc8cal show`, of `adc8cal check` and of an
`adc8cal export` followed by `adc8cal import` of its text take, as a user
or a monitoring check starting it sees them.

The figures depend on the machine; they are not part of the test suite.
DIR defaults to build/bin beside this script; it works from any folder.
"""

import argparse
import fcntl
import glob
import os
import pty
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty
from dataclasses import dataclass, field

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from terminal_session import TerminalSession  # noqa: E402
from network_bench import network_figures  # noqa: E402
from page_bench import run_page_figures  # noqa: E402

@dataclass
class Program:
    menu: str  # a text of its main menu
    # Keys that lead from the first screen to the main menu when the data
    # file is missing, if any.
    start_keys: list = field(default_factory=list)


@dataclass
class Screen:
    program: str
    name: str
    keys: list  # from the main menu
    shows: str  # a text of the screen once it is there
    # Back to the main menu, to open the screen again; None: opened once only
    # (leaving a calibration screen may ask about every channel).
    leave: list = field(default_factory=lambda: ["F10"])
    options: list = field(default_factory=list)  # cardsim's
    sweep_floor_ms: float = 0  # the floor of one sweep of the channels
    # Readings as fast as the card allows: how many conversions one reading
    # takes (0: the screen does not read as fast as it can).
    conversions_per_reading: int = 0
    cpu_limit_percent: float = 0  # a target, when the screen has one


# The longest a sweep may take, as a multiple of its floor.
SWEEP_LIMIT = 1.02

PROGRAMS = {
    "rtdtemp": Program(menu=" Temperaturen anzeigen = F1"),
    "voltdio": Program(menu=" Spannungen anzeigen   = F1", start_keys=["x"]),
    "tcmeter": Program(menu=" Temperaturen anzeigen     =  F1"),
    "voltmtr": Program(menu=" Spannungen anzeigen       =  F1"),
    "mvmeter": Program(menu=" Spannungen anzeigen    =  F1"),
}

# Programs x screens: adding a program is adding its rows.
SCREENS = [
    Screen("rtdtemp", "main menu", [], " Messung beenden       = F10"),
    Screen("rtdtemp", "temperature display", ["F1"], "Anzeige der Temperaturen", sweep_floor_ms=240),
    Screen("rtdtemp", "display, dead converter", ["F1"], "Anzeige der Temperaturen", options=["--stuck"],
           cpu_limit_percent=5),
    Screen("rtdtemp", "calibration", ["F2"], "Meßstelle wählen", leave=None),
    Screen("rtdtemp", "digital outputs", ["F3"], "Digitale Ausgänge"),
    Screen("rtdtemp", "digital inputs", ["F4"], "Digitale Eingänge", cpu_limit_percent=2),
    Screen("voltdio", "main menu", [], " Messung beenden       = F10"),
    Screen("voltdio", "voltage display", ["F1"], "Anzeige der Spannungen", conversions_per_reading=2),
    Screen("voltdio", "calibration", ["F2"], "Meßstelle wählen", leave=None),
    Screen("voltdio", "digital outputs", ["F3"], "Digitale Ausgänge"),
    Screen("voltdio", "digital inputs", ["F4"], "Digitale Eingänge", cpu_limit_percent=2),
    Screen("tcmeter", "main menu", [], " Messung beenden           = F10"),
    Screen("tcmeter", "temperature display", ["F1"], "Grad", conversions_per_reading=1),
    Screen("tcmeter", "display, dead converter", ["F1"], "Grad", options=["--stuck"]),
    Screen("tcmeter", "thermovoltage display", ["F2"], "Anzeige der Thermospannungen", conversions_per_reading=1),
    Screen("tcmeter", "calibration", ["F3"], "Messtelle wählen", leave=None),
    Screen("tcmeter", "reference junction", ["F4"], "Anzeige der Vergleichsstelle", conversions_per_reading=1),
    Screen("voltmtr", "main menu", [], " Messung beenden           = F10"),
    Screen("voltmtr", "voltage display", ["F1"], "Anzeige der Eingangsspannungen", conversions_per_reading=1),
    Screen("voltmtr", "calibration", ["F2"], "Messtelle wählen", leave=None),
    Screen("mvmeter", "main menu", [], " Messung beenden        = F10"),
    Screen("mvmeter", "millivolt display", ["F1"], "Anzeige der Eingangsspannungen", sweep_floor_ms=500,
           cpu_limit_percent=2),
    Screen("mvmeter", "calibration", ["F2"], "Meßstelle wählen", leave=None),
]


# --- the relay between tmux and the program ----------------------------------

def relay(log_path, command):
    """Runs `command` on a terminal of its own and passes everything between
    it and this terminal, noting each piece of output: time and size."""
    size = struct.pack("HHHH", 25, 80, 0, 0)
    try:
        size = fcntl.ioctl(0, termios.TIOCGWINSZ, size)
        saved = termios.tcgetattr(0)
        tty.setraw(0)
    except OSError:
        saved = None
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, size)
        os.execvp(command[0], command)
    log = open(log_path, "w", buffering=1)
    try:
        while True:
            ready, _, _ = select.select([0, master], [], [])
            if master in ready:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    break
                if not data:
                    break
                log.write("%.6f %d\n" % (time.monotonic(), len(data)))
                os.write(1, data)
            if 0 in ready:
                data = os.read(0, 1024)
                if not data:
                    break
                os.write(master, data)
    finally:
        if saved is not None:
            termios.tcsetattr(0, termios.TCSADRAIN, saved)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)


# --- measuring -----------------------------------------------------------------

def process_named(root, name):
    """The process called `name` somewhere below `root`."""
    todo = [root]
    while todo:
        pid = todo.pop()
        try:
            with open("/proc/%d/comm" % pid) as f:
                if f.read().strip() == name:
                    return pid
            with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                todo.extend(int(c) for c in f.read().split())
        except FileNotFoundError:
            continue
    raise RuntimeError("no %s process" % name)


def cpu_seconds(pid):
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0]) / 1e9


def output_pieces(log_path, since, until):
    pieces = []
    with open(log_path) as f:
        for line in f:
            t, n = line.split()
            if since <= float(t) < until:
                pieces.append((float(t), int(n)))
    return pieces


def frames(pieces, gap_s=0.002):
    # Pieces closer together than a couple of milliseconds are one picture.
    count, last = 0, None
    for t, _ in pieces:
        if last is None or t - last > gap_s:
            count += 1
        last = t
    return count


def trace_segment(path, start_offset):
    with open(path, "rb") as f:
        f.seek(start_offset)
        data = f.read()
    # Only whole lines.
    return data[:data.rfind(b"\n") + 1]


def sweep_periods_ms(segment):
    """Periods between the starts of successive sweeps: a write at the base
    port that selects channel 0 after one that selected channel 7."""
    starts, last_channel = [], None
    for line in segment.split(b"\n"):
        parts = line.split()
        if len(parts) == 4 and parts[1] in (b"outb", b"outw") and parts[2] == b"0x100":
            channel = int(parts[3], 16) & 0x0F
            if channel == 0 and last_channel == 7:
                starts.append(int(parts[0]))
            last_channel = channel
    return [(b - a) / 1000 for a, b in zip(starts, starts[1:])]


def last_stretch(stats_path):
    """The last line of cardsim's --stats file as a dict of numbers:
    conversions, first-start-us, last-ready-us, conversion-us."""
    with open(stats_path) as f:
        lines = f.read().split("\n")
    words = [line.split() for line in lines if line.strip()][-1]
    return {name: int(value) for name, value in zip(words[::2], words[1::2])}


# Calibrations under which the lively inputs' noise of a count or two moves
# the displayed values, so that the displays that read as fast as the card
# allows have something to send (under the starter files' calibrations a
# count or two hardly moves the digits shown). Gain and offset of each channel.
MOVING_GAIN = {"voltdio": 0.005, "tcmeter": 0.02, "voltmtr": 0.05}
MOVING_OFFSET = {"voltdio": -5.0, "tcmeter": 0.0, "voltmtr": -50.0}


def write_moving_calibrations(directory):
    # VOLTDIO.DAT: six blocks of eight little-endian singles, the fifth the
    # gains and the sixth the offsets.
    blocks = [[0.0] * 8] * 4 + [[MOVING_GAIN["voltdio"]] * 8, [MOVING_OFFSET["voltdio"]] * 8]
    with open(os.path.join(directory, "VOLTDIO.DAT"), "wb") as f:
        f.write(b"".join(struct.pack("<8f", *block) for block in blocks))

    # THERM1.DAT and voltmtr.dat: seven CR LF lines a channel, the fifth the
    # gain and the sixth the offset; THERM1.DAT's seventh the thermocouple
    # type, voltmtr.dat's a spare line.
    def channel_lines(program, last):
        return [" 0", " 0", " 0", " 0", " %g" % MOVING_GAIN[program], " %g" % MOVING_OFFSET[program], last]

    for name, program, last in (("THERM1.DAT", "tcmeter", "1"), ("voltmtr.dat", "voltmtr", "")):
        with open(os.path.join(directory, name), "wb") as f:
            f.write("".join(line + "\r\n" for line in channel_lines(program, last) * 8).encode())


def wait_until_shown(session, text, timeout=10.0):
    """Seconds until `text` is on the screen, looked at as often as tmux lets."""
    start = time.monotonic()
    session.wait_for(text, timeout=timeout)
    return time.monotonic() - start


def measure(screen, bin_dir, seconds):
    program = PROGRAMS[screen.program]
    directory = tempfile.mkdtemp(prefix="adc8-bench-")
    try:
        for starter in glob.glob(os.path.join(ROOT, "examples", "*")):
            shutil.copy(starter, directory)
        write_moving_calibrations(directory)
        trace = os.path.join(directory, "trace.txt")
        log = os.path.join(directory, "output.log")
        stats = os.path.join(directory, "stats.txt")
        options = list(screen.options)
        if screen.sweep_floor_ms:
            options += ["--trace", trace]
        if screen.conversions_per_reading:
            options += ["--stats", stats]
        command = [sys.executable, os.path.abspath(__file__), "--relay", log, "--",
                   os.path.join(bin_dir, "cardsim")] + options + [screen.program]
        session = TerminalSession(" ".join(command), directory)
        try:
            try:
                session.wait_for(program.menu, timeout=3)
            except AssertionError:
                session.keys(*program.start_keys)
                session.wait_for(program.menu)
            pid = process_named(session.pane_pid(), "cardsim")

            # The screen opened three times from the main menu.
            key_times = []
            for attempt in range(0 if not screen.keys else 1 if screen.leave is None else 3):
                if attempt:
                    session.keys(*screen.leave)
                    session.wait_for(program.menu)
                start = time.monotonic()
                session.keys(*screen.keys)
                key_times.append(time.monotonic() - start + wait_until_shown(session, screen.shows))
            time.sleep(0.5)  # past the first picture

            trace_start = os.path.getsize(trace) if os.path.exists(trace) else 0
            cpu_start, start = cpu_seconds(pid), time.monotonic()
            # Long enough for a few sweeps.
            time.sleep(max(seconds, 5 * screen.sweep_floor_ms / 1000))
            cpu_end, end = cpu_seconds(pid), time.monotonic()
            pieces = output_pieces(log, start, end)
            result = {
                "cpu": 100 * (cpu_end - cpu_start) / (end - start),
                "bytes": sum(n for _, n in pieces) / (end - start),
                "frames": frames(pieces) / (end - start),
                "key_ms": 1000 * statistics.median(key_times) if key_times else None,
            }
            if screen.sweep_floor_ms:
                time.sleep(0.1)  # the trace is at most 50 ms behind
                periods = sweep_periods_ms(trace_segment(trace, trace_start))
                result["sweep_ms"] = statistics.median(periods) if periods else None
            if screen.conversions_per_reading:
                # Back in the main menu, whose wait for a key ends the stretch
                # of conversions: its line is written then.
                session.keys(*screen.leave)
                session.wait_for(program.menu)
                time.sleep(0.05)
                stretch = last_stretch(stats)
                span_s = (stretch["last-ready-us"] - stretch["first-start-us"]) / 1e6
                result["readings"] = stretch["conversions"] / screen.conversions_per_reading / span_s
                result["conversion_us"] = stretch["conversion-us"]
            return result
        finally:
            session.close()
    finally:
        shutil.rmtree(directory, ignore_errors=True)


# The conversions of one sweep over the eight channels, as each program reads
# them: voltdio and mvmeter throw the first of two away, tcmeter reads the
# reference junction once a sweep.
SWEEP_CONVERSIONS = {"voltdio": 16, "tcmeter": 9, "voltmtr": 8, "mvmeter": 16}


def recorder_folder():
    directory = tempfile.mkdtemp(prefix="adc8-bench-")
    for name in ("PT100.DAT", "MVMETER.DAT"):
        shutil.copy(os.path.join(ROOT, "examples", name), directory)
    write_moving_calibrations(directory)
    return directory


def recorder_sweep_rate(bin_dir, program, seconds):
    directory = recorder_folder()
    try:
        subprocess.run([os.path.join(bin_dir, "cardsim"), "--stats", "stats.txt", "adc8log", program, "--interval",
                        "0", "--duration", "%gs" % seconds, "--output", "rows.csv"], cwd=directory, check=True,
                       stdin=subprocess.DEVNULL)
        with open(os.path.join(directory, "rows.csv")) as f:
            rows = sum(1 for _ in f) - 1
        stats = last_stretch(os.path.join(directory, "stats.txt"))
        span_s = (stats["last-ready-us"] - stats["first-start-us"]) / 1e6
        rate = rows / span_s
        allowed = 1e6 / (SWEEP_CONVERSIONS[program] * stats["conversion-us"])
        return rate, allowed
    finally:
        shutil.rmtree(directory)


def recorder_cpu(bin_dir, seconds):
    directory = recorder_folder()
    try:
        recorder = subprocess.Popen([os.path.join(bin_dir, "cardsim"), "adc8log", "rtdtemp", "--interval", "1s",
                                     "--output", "rows.csv"], cwd=directory, stdin=subprocess.DEVNULL)
        time.sleep(1.5)  # past the start and the first sweeps
        before = cpu_seconds(recorder.pid)
        time.sleep(seconds)
        used = cpu_seconds(recorder.pid) - before
        recorder.send_signal(signal.SIGTERM)
        recorder.wait(timeout=10)
        return 100.0 * used / seconds
    finally:
        shutil.rmtree(directory)


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return None


def recorder_memory(bin_dir):
    """RSS after 10^3 rows and at the end of 10^6, sampled while the rows
    grow (one channel: short rows)."""
    directory = recorder_folder()
    try:
        path = os.path.join(directory, "rows.csv")
        recorder = subprocess.Popen([os.path.join(bin_dir, "cardsim"), "--conversion-us", "0", "adc8log", "voltmtr",
                                     "--channels", "0", "--interval", "0", "--count", "1000000", "--output",
                                     "rows.csv"], cwd=directory, stdin=subprocess.DEVNULL)
        early, late = None, None
        while recorder.poll() is None:
            size = os.path.getsize(path) if os.path.exists(path) else 0
            rss = rss_kib(recorder.pid) if recorder.poll() is None else None
            if rss is not None:
                # Rows are some 36 bytes: 10^3 of them past 36 kB.
                if early is None and size >= 36_000:
                    early = (size, rss)
                late = (size, rss)
            time.sleep(0.005)
        with open(path) as f:
            rows = sum(1 for _ in f) - 1
        return early, late, rows
    finally:
        shutil.rmtree(directory)


def recorder_lateness(bin_dir, seconds):
    """The largest lateness of a sweep's start after start + k x 100 ms, the
    first sweep's start taken as the start, from the trace's times."""
    directory = recorder_folder()
    try:
        subprocess.run([os.path.join(bin_dir, "cardsim"), "--trace", "trace.txt", "adc8log", "voltmtr", "--interval",
                        "100ms", "--duration", "%gs" % seconds, "--output", "rows.csv"], cwd=directory, check=True,
                       stdin=subprocess.DEVNULL)
        with open(os.path.join(directory, "trace.txt"), "rb") as f:
            starts, last_channel = [], 7
            for line in f:
                parts = line.split()
                if len(parts) == 4 and parts[1] == b"outb" and parts[2] == b"0x100":
                    channel = int(parts[3], 16) & 0x0F
                    if channel == 0 and last_channel == 7:
                        starts.append(int(parts[0]))
                    last_channel = channel
        late = [(s - starts[0]) - k * 100_000 for k, s in enumerate(starts)]
        return len(starts), max(late) / 1000, statistics.median(late) / 1000
    finally:
        shutil.rmtree(directory)


def bench_recorder(bin_dir, arguments):
    print("adc8log on the simulated card:", flush=True)
    for program in SWEEP_CONVERSIONS:
        rate, allowed = recorder_sweep_rate(bin_dir, program, arguments.seconds)
        print("  %s --interval 0: %.0f sweeps/s = %.3f x the %.0f that its %d conversions a sweep allow "
              "(target 0.95: %s)" % (program, rate, rate / allowed, allowed, SWEEP_CONVERSIONS[program],
                                     "met" if rate / allowed >= 0.95 else "MISSED"), flush=True)
    cpu = recorder_cpu(bin_dir, max(arguments.seconds, 10.0))
    print("  rtdtemp --interval 1s: CPU %.3f %% of a core (target <= 0.5 %%: %s)"
          % (cpu, "met" if cpu <= 0.5 else "MISSED"), flush=True)
    early, late, rows = recorder_memory(bin_dir)
    if early and late:
        grown = late[1] - early[1]
        print("  voltmtr --interval 0, %d rows: RSS %d KiB near 10^3 rows, %d KiB near 10^6 (%+d KiB; target "
              "within 1024: %s)" % (rows, early[1], late[1], grown, "met" if abs(grown) <= 1024 else "MISSED"),
              flush=True)
    sweeps, worst_ms, median_ms = recorder_lateness(bin_dir, arguments.tick_seconds)
    print("  voltmtr --interval 100ms over %g s: %d sweeps, start lateness max %.3f ms, median %.3f ms"
          % (arguments.tick_seconds, sweeps, worst_ms, median_ms), flush=True)


STARTER_FILES = ("PT100.DAT", "VOLTDIO.DAT", "THERM1.DAT", "voltmtr.dat", "MVMETER.DAT")


def milliseconds_per_run(command, runs, cwd):
    start = time.monotonic()
    for _ in range(runs):
        subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    return (time.monotonic() - start) * 1000.0 / runs


def bench_calibration_tool(bin_dir, runs=50):
    print("adc8cal, ms per run (%d runs each):" % runs, flush=True)
    tool = os.path.join(bin_dir, "adc8cal")
    with tempfile.TemporaryDirectory(prefix="adc8-bench-") as directory:
        for name in STARTER_FILES:
            shutil.copy(os.path.join(ROOT, "examples", name), directory)
            show = milliseconds_per_run([tool, "show", name], runs, directory)
            check = milliseconds_per_run([tool, "check", name], runs, directory)
            start = time.monotonic()
            for _ in range(runs):
                with open(os.path.join(directory, "record.json"), "w") as text:
                    subprocess.run([tool, "export", name], cwd=directory, check=True, stdout=text)
                subprocess.run([tool, "import", "record.json", name], cwd=directory, check=True)
            round_trip = (time.monotonic() - start) * 1000.0 / runs
            print("  %-12s show %.2f, check %.2f, export and import %.2f" % (name, show, check, round_trip),
                  flush=True)


def known_programs(bin_dir):
    usage = subprocess.run([os.path.join(bin_dir, "cardsim"), "--help"], capture_output=True,
                           text=True).stdout
    # The line "Runs PROGRAM (rtdtemp, ...)".
    first = next((line for line in usage.split("\n") if line.startswith("Runs PROGRAM (")), "")
    inside = first[first.find("(") + 1:first.find(")")]
    return [p.strip() for p in inside.split(",") if p.strip()]


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--relay":
        return relay(sys.argv[2], sys.argv[4:])
    parser = argparse.ArgumentParser(description="Benchmark of every program on the simulated card.")
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"), help="where cardsim is")
    parser.add_argument("--seconds", type=float, default=2.0, help="how long each screen is watched")
    parser.add_argument("--tick-seconds", type=float, default=60.0,
                        help="how long adc8log's tick lateness is measured")
    parser.add_argument("--page-seconds", type=float, default=60.0,
                        help="how long adc8log's memory is sampled with the live page's history")
    parser.add_argument("programs", nargs="*", help="only these programs")
    arguments = parser.parse_args()
    bin_dir = os.path.abspath(arguments.bin)
    if not os.path.exists(os.path.join(bin_dir, "cardsim")):
        sys.exit("bench.py: no cardsim in %s (build first, or give --bin)" % bin_dir)
    # adc8cal needs no card: it is not one of cardsim's programs.
    known = known_programs(bin_dir) + ["adc8cal"]
    wanted = arguments.programs or known
    for name in wanted:
        if name not in known:
            sys.exit("bench.py: cardsim does not know %s" % name)
        if name not in PROGRAMS and name not in ("adc8log", "adc8cal"):
            print("bench.py: no screens of %s in the table yet" % name, file=sys.stderr)

    # The sweep targets hold on an idle machine: say how idle this one is.
    print("load average %.2f, %d processors" % (os.getloadavg()[0], os.cpu_count() or 0))
    print("%-8s %-24s %7s %9s %8s %8s  %s" % ("program", "screen", "CPU %", "bytes/s", "frames/s", "key ms",
                                             "other"))
    for screen in SCREENS:
        if screen.program not in wanted:
            continue
        r = measure(screen, bin_dir, arguments.seconds)
        other = []
        if screen.cpu_limit_percent:
            other.append("CPU target < %g %%: %s" % (screen.cpu_limit_percent,
                                                     "met" if r["cpu"] < screen.cpu_limit_percent else "MISSED"))
        if "sweep_ms" in r:
            if r["sweep_ms"] is None:
                other.append("no sweep seen")
            else:
                ratio = r["sweep_ms"] / screen.sweep_floor_ms
                other.append("sweep %.1f ms = %.3f x %g ms (target %g on an idle machine: %s)"
                             % (r["sweep_ms"], ratio, screen.sweep_floor_ms, SWEEP_LIMIT,
                                "met" if ratio <= SWEEP_LIMIT else "MISSED"))
        if "readings" in r:
            allowed = 1e6 / (screen.conversions_per_reading * r["conversion_us"])
            ratio = r["readings"] / allowed
            other.append("readings/s %.0f = %.3f x the %.0f that %d us conversions allow (target 0.9: %s)"
                         % (r["readings"], ratio, allowed, r["conversion_us"], "met" if ratio >= 0.9 else "MISSED"))
        key = "%.1f" % r["key_ms"] if r["key_ms"] is not None else "-"
        print("%-8s %-24s %7.2f %9.0f %8.1f %8s  %s" % (screen.program, screen.name, r["cpu"], r["bytes"],
                                                      r["frames"], key, "; ".join(other)), flush=True)
    if "adc8log" in wanted:
        bench_recorder(bin_dir, arguments)
        network_figures(bin_dir)
        run_page_figures(bin_dir, arguments.page_seconds)
    if "adc8cal" in wanted:
        bench_calibration_tool(bin_dir)
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main())
