#!/usr/bin/env python3
"""Boots an emulated x86 PC with the project's x86 programs and checks, on the
host, every port access the guest made to the converter card's ports.

The guest is Debian's kernel with a small initramfs: a static /init built
from the project's sources, the rtdtemp program and the further programs
given with --program, libhwport.so with a small client, and the shared
libraries, terminal description and locale they need. /init writes each
phase's number to a marker port before the phase; the emulator logs every
port access, so the log cuts into phases and each phase's accesses are
checked access for access.

Each further program runs on a terminal in the guest with its keys and its
data file, and in-process on the simulated card with the same keys
(--expected-runs); its accesses, its exit status and the data file it leaves
must be the same in both, but for the number of passes its live display
makes, which follows the time it is given.

adc8log, the recorder's hardware build, records rtdtemp's channels on the
guest's real ports while a second program started beside it is refused the
card (its lock) in one line; the recorder's accesses are checked as rtdtemp's
readings, whole and undisturbed. It then records a few sweeps of each further
program given with --recording, that program's data file in a work folder of
its own: its exit status, its CSV's header and rows, and its accesses, which
must be the program's reading procedure sweep after sweep, the sweep being one
cycle of the program's live display on the simulated card.

rtdtemp is also installed in the guest as the package installs it (root:adc8,
mode 0750, the file capability cap_sys_rawio+ep) and run by a user in the
group, who reaches the ports without sudo while the process keeps no
capability, and by a user outside the group, whom the kernel refuses.

The kernel comes from Debian's package lists (apt-get download of the
package that linux-image-amd64 depends on, so 'apt-get update' must have run)
and is kept in --cache; ADC8_QEMU_KERNEL=PATH boots a kernel image of one's
own instead.

Exit status: 0 when the guest ran all its phases and every check passed,
1 when a check failed, 2 when the emulator or the kernel cannot be had.
"""

import argparse
import bz2
import fcntl
import glob
import lzma
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import zlib

MARKER_PORT = 0x110
END_MARKER = 0xFF
CARD_PORTS = range(0x100, 0x110)
PHASES = {1: "card steps", 2: "refusal", 3: "hwport", 4: "hwport refused", 5: "rtdtemp", 6: "rtdtemp refused",
          7: "installed rtdtemp", 8: "installed rtdtemp, not in the group"}
FIRST_PROGRAM_PHASE = 9
ADC8LOG_PHASE = 20
# adc8log's phase: eight sweeps of rtdtemp's eight channels, nothing else.
ADC8LOG_SWEEPS = 8
# The recordings of the further programs: two sweeps each, in a phase each.
RECORDING_SWEEPS = 2
# The unit in the recorder's CSV header of each further program.
RECORDED_UNITS = {"voltdio": "volts", "tcmeter": "celsius", "voltmtr": "volts", "mvmeter": "millivolts"}
BOOT_TIMEOUT_S = 120
KERNEL_LINE = re.compile(r"\[\s*\d+\.\d+\] ")


class Unavailable(Exception):
    """The emulator or the guest's kernel cannot be had on this machine."""


# ---------------------------------------------------------------- the kernel

def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)


def kernel_package():
    """The name of Debian's current 6.1 kernel package for amd64."""
    out = run(["apt-cache", "depends", "linux-image-amd64"])
    names = re.findall(r"Depends: (linux-image-6\.1\.[^\s]*-amd64)\b", out.stdout)
    if out.returncode != 0 or not names:
        raise Unavailable(
            "apt knows no linux-image-6.1.*-amd64 package (run 'apt-get update' first):\n" + out.stdout.strip())
    return names[0]


def fetch_kernel_package(cache):
    name = kernel_package()
    for directory in (cache, "/var/cache/apt/archives"):
        debs = sorted(glob.glob(os.path.join(directory, name + "_*.deb")))
        if debs:
            return debs[-1]
    cmd = ["apt-get", "download", name]
    if os.geteuid() == 0:
        cmd[1:1] = ["-o", "APT::Sandbox::User=root"]
    out = run(cmd, cwd=cache)
    debs = sorted(glob.glob(os.path.join(cache, name + "_*.deb")))
    if out.returncode != 0 or not debs:
        raise Unavailable("cannot download the kernel package %s (run 'apt-get update' first?):\n%s"
                          % (name, out.stdout.strip()))
    return debs[-1]


def decompress_kernel(bzimage):
    """The uncompressed kernel inside a bzImage, or None when its packing is
    not one Python unpacks. The emulator boots it twice as fast: it need not
    unpack it instruction by instruction."""
    packers = [
        (b"\xfd7zXZ\x00", lambda d: lzma.LZMADecompressor(format=lzma.FORMAT_XZ).decompress(d)),
        (b"\x1f\x8b\x08", lambda d: zlib.decompressobj(wbits=31).decompress(d)),
        (b"BZh", lambda d: bz2.BZ2Decompressor().decompress(d)),
        (b"\x5d\x00\x00", lambda d: lzma.LZMADecompressor(format=lzma.FORMAT_ALONE).decompress(d)),
    ]
    for magic, unpack in packers:
        start = bzimage.find(magic)
        while start >= 0:
            try:
                image = unpack(bzimage[start:])
                if image[:4] == b"\x7fELF":
                    return image
            except Exception:
                pass
            start = bzimage.find(magic, start + 1)
    return None


def prepare_kernel(cache):
    """The kernel to boot, fetched and unpacked once into `cache`."""
    override = os.environ.get("ADC8_QEMU_KERNEL")
    if override:
        if not os.path.isfile(override):
            raise Unavailable("ADC8_QEMU_KERNEL=%s is no file" % override)
        return override
    os.makedirs(cache, exist_ok=True)
    with open(os.path.join(cache, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for name in ("vmlinux", "vmlinuz"):
            path = os.path.join(cache, name)
            if os.path.isfile(path):
                return path
        deb = fetch_kernel_package(cache)
        with tempfile.TemporaryDirectory(dir=cache) as unpacked:
            tar = subprocess.Popen(["dpkg-deb", "--fsys-tarfile", deb], stdout=subprocess.PIPE)
            untar = run(["tar", "-x", "-C", unpacked, "--wildcards", "./boot/vmlinuz-*"], stdin=tar.stdout)
            tar.stdout.close()
            if tar.wait() != 0 or untar.returncode != 0:
                raise Unavailable("cannot unpack the kernel from %s:\n%s" % (deb, untar.stdout.strip()))
            found = glob.glob(os.path.join(unpacked, "boot", "vmlinuz-*"))
            if not found:
                raise Unavailable("%s holds no boot/vmlinuz-*" % deb)
            with open(found[0], "rb") as f:
                bzimage = f.read()
        image = decompress_kernel(bzimage)
        name, data = ("vmlinux", image) if image else ("vmlinuz", bzimage)
        path = os.path.join(cache, name)
        with open(path + ".part", "wb") as f:
            f.write(data)
        os.replace(path + ".part", path)
        if deb.startswith(cache):
            os.remove(deb)  # 70 MB, of which only the kernel is kept
        return path


# ------------------------------------------------------------ the initramfs

class Initramfs:
    """A cpio archive in the kernel's "newc" format, built in memory."""

    def __init__(self):
        self.entries = {}  # guest path -> (mode, data, rdev)

    def directory(self, path):
        parts = path.strip("/").split("/")
        for i in range(1, len(parts) + 1):
            self.entries.setdefault("/".join(parts[:i]), (stat.S_IFDIR | 0o755, b"", (0, 0)))

    def file(self, path, data, mode=0o755):
        path = path.strip("/")
        if "/" in path:
            self.directory(path.rsplit("/", 1)[0])
        self.entries[path] = (stat.S_IFREG | mode, data, (0, 0))

    def host_file(self, path, host_path, mode=None):
        with open(host_path, "rb") as f:
            data = f.read()
        if mode is None:
            mode = stat.S_IMODE(os.stat(host_path).st_mode)
        self.file(path, data, mode)

    def char_device(self, path, major, minor):
        self.entries[path.strip("/")] = (stat.S_IFCHR | 0o600, b"", (major, minor))

    def host_tree(self, path, host_path):
        for root, _, files in os.walk(host_path):
            relative = os.path.relpath(root, host_path)
            target = path if relative == "." else path + "/" + relative
            self.directory(target)
            for name in files:
                self.host_file(target + "/" + name, os.path.join(root, name))

    def program(self, path, host_path):
        """A program or library and the shared libraries it loads, at the
        paths where the loader looks for them."""
        self.host_file(path, host_path)
        for library in shared_libraries(host_path):
            if library.strip("/") not in self.entries:
                self.host_file(library, os.path.realpath(library))

    def write(self, out):
        inode = 1
        for path in sorted(self.entries, key=lambda p: (p.count("/"), p)):
            mode, data, (major, minor) = self.entries[path]
            inode += 1
            name = path.encode() + b"\0"
            fields = [inode, mode, 0, 0, 1, 0, len(data), 0, 0, major, minor, len(name), 0]
            header = b"070701" + b"".join(b"%08X" % v for v in fields)
            out.write(header + name + b"\0" * (-(len(header) + len(name)) % 4))
            out.write(data + b"\0" * (-len(data) % 4))
        trailer = b"TRAILER!!!\0"
        header = b"070701" + b"".join(b"%08X" % v for v in [0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, len(trailer), 0])
        out.write(header + trailer + b"\0" * (-(len(header) + len(trailer)) % 4))


def shared_libraries(binary):
    out = run(["ldd", binary])
    if "not a dynamic executable" in out.stdout or "statically linked" in out.stdout:
        return []
    if out.returncode != 0:
        raise RuntimeError("ldd %s failed:\n%s" % (binary, out.stdout))
    libraries = []
    for line in out.stdout.splitlines():
        if "not found" in line:
            raise RuntimeError("%s: %s" % (binary, line.strip()))
        m = re.search(r"=>\s*(/\S+)", line) or re.match(r"\s*(/\S+)\s+\(0x", line)
        if m:
            libraries.append(m.group(1))
    return libraries


def terminal_description(name):
    for directory in ("/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"):
        path = os.path.join(directory, name[0], name)
        if os.path.isfile(path):
            return path
    raise RuntimeError("no terminfo entry for %s (Debian's ncurses-base has it)" % name)


def guest_image(init, directories):
    """An initramfs with `init` as its /init, the console and null devices,
    and the folders `directories` beside dev, proc, tmp, bin and lib."""
    image = Initramfs()
    for d in ("dev", "proc", "tmp", "bin", "lib") + tuple(directories):
        image.directory(d)
    image.char_device("dev/console", 5, 1)
    image.char_device("dev/null", 1, 3)
    image.host_file("init", init, 0o755)
    return image


def build_initramfs(args, path):
    image = guest_image(args.init, ("dev/pts", "work"))
    image.program("bin/rtdtemp", args.rtdtemp)
    image.program("bin/adc8log", args.adc8log)
    image.program("bin/hwport_client", args.hwport_client)
    image.program("lib/libhwport.so", args.hwport)
    for run in args.runs:
        image.program("bin/" + run.name, run.binary)
        image.directory("work/" + run.name)
        if run.starter != "-":
            image.host_file("work/%s/%s" % (run.name, run.data_file), run.starter, 0o644)
    image.file("work/programs", "".join("%d %s %s %s\n" % (run.phase, run.name, run.data_file, " ".join(run.steps))
                                        for run in args.runs).encode(), 0o644)
    for recording in args.recordings:
        image.host_file("work/recorded/%s/%s" % (recording.name, os.path.basename(recording.starter)),
                        recording.starter, 0o644)
    image.file("work/recordings", "".join("%d %s --count %d %s\n" % (
        recording.phase, recording.name, RECORDING_SWEEPS, " ".join(recording.options))
        for recording in args.recordings).encode(), 0o644)
    image.host_file("usr/share/terminfo/l/linux", terminal_description("linux"), 0o644)
    for locale in ("/usr/lib/locale/C.utf8", "/usr/lib/locale/C.UTF-8"):
        if os.path.isdir(locale):
            image.host_tree(locale.lstrip("/"), locale)
            break
    with open(path, "wb") as f:
        image.write(f)


# ------------------------------------------------------------------ the boot

def find_emulator():
    emulator = shutil.which("qemu-system-x86_64")
    if not emulator:
        raise Unavailable("qemu-system-x86_64 is not installed (Debian's package qemu-system-x86)")
    return emulator


def emulated_pc(cache):
    """The emulator and the kernel to boot, or None once it has said why they
    cannot be had."""
    try:
        return find_emulator(), prepare_kernel(cache)
    except Unavailable as e:
        print("FAIL the emulated PC cannot be had: %s" % e)
        return None


def boot(emulator, kernel, initramfs, trace):
    cmd = [emulator, "-accel", "tcg", "-M", "pc", "-m", "512M", "-nodefaults", "-no-reboot",
           "-display", "none", "-serial", "stdio",
           "-kernel", kernel, "-initrd", initramfs,
           "-append", "console=ttyS0 quiet panic=-1 rdinit=/init",
           "-device", "isa-debug-exit,iobase=0xf4,iosize=0x01",
           "-trace", "memory_region_ops_*", "-d", "guest_errors", "-D", trace]
    started = time.monotonic()
    try:
        done = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=BOOT_TIMEOUT_S)
    except subprocess.TimeoutExpired as e:
        serial = (e.stdout or b"").decode("utf-8", "replace")
        return None, serial, time.monotonic() - started
    return done.returncode, done.stdout.decode("utf-8", "replace"), time.monotonic() - started


def guest_lines(serial):
    """The lines of the serial output but the kernel's own messages."""
    return [l.rstrip("\r") for l in serial.splitlines() if l.strip() and not KERNEL_LINE.match(l)]


def guest_ending_failure(status, serial):
    """What went wrong with the guest's ending by the emulator's exit status
    (the guest's exit port gives it odd, twice the number of phases that
    failed their own checks plus one), or None when every phase passed."""
    if status is None:
        return "the guest did not end within %d s; serial output:\n%s" % (BOOT_TIMEOUT_S, serial[-3000:])
    if status % 2 == 0:
        return ("the guest fell through without its exit (emulator status %d); serial output:\n%s"
                % (status, serial[-3000:]))
    if status >> 1:
        return "%d guest phases failed their own checks" % (status >> 1)
    return None


# ------------------------------------------------------------- the port log

ACCESS = re.compile(r"memory_region_ops_(read|write) .*?addr 0x([0-9a-fA-F]+) value 0x([0-9a-fA-F]+) "
                    r"size (\d+) name 'io'")
UNALIGNED = re.compile(r"Invalid (read|write) at addr 0x([0-9a-fA-F]+), size (\d+), region 'io'")
KINDS = {("read", 1): "inb", ("read", 2): "inw", ("write", 1): "outb", ("write", 2): "outw",
         ("read", 4): "inl", ("write", 4): "outl"}


def format_access(access):
    kind, port, value = access
    if value is None:
        return "%s 0x%03x" % (kind, port)
    return "%s 0x%03x 0x%0*x" % (kind, port, 4 if kind.endswith("w") else 2, value)


def port_log(trace):
    """The card's accesses of each phase, as (kind, port, value); the value
    of a word access at an odd port is None: the emulator logs only that it
    happened, and answers it with 0 where an ISA bus would read two bytes."""
    phases = {}
    current = None
    strays = []
    with open(trace, errors="replace") as f:
        for line in f:
            m = ACCESS.search(line)
            if m:
                direction, port, value, size = m.group(1), int(m.group(2), 16), int(m.group(3), 16), int(m.group(4))
            else:
                m = UNALIGNED.search(line)
                if not m:
                    continue
                direction, port, size, value = m.group(1), int(m.group(2), 16), int(m.group(3)), None
            kind = KINDS.get((direction, size), "%s%d" % (direction, size))
            if value is not None:
                value &= (1 << (8 * size)) - 1
            if port == MARKER_PORT and kind == "outb":
                current = value
                phases.setdefault(current, [])
            elif port in CARD_PORTS or port == MARKER_PORT:
                if current is None or current == END_MARKER:
                    strays.append((kind, port, value))
                else:
                    phases[current].append((kind, port, value))
    return phases, strays


def read_expected(path):
    accesses = []
    with open(path) as f:
        for line in f:
            kind, port, value = line.split()
            accesses.append((kind, int(port, 16), int(value, 16)))
    return accesses


def compare(observed, expected, source="logged"):
    """Access for access: kind (direction and width), port, value written;
    a value read only where the log has it. The first difference, with the
    logged accesses around it."""
    problems = []
    for i in range(max(len(observed), len(expected))):
        seen = observed[i] if i < len(observed) else None
        want = expected[i] if i < len(expected) else None
        if seen is None or want is None:
            problems.append("access %d: expected %s, %s %s" % (
                i + 1, format_access(want) if want else "nothing more", source,
                format_access(seen) if seen else "nothing more"))
            problems += around(observed, i, source)
            break
        if not same(seen, want):
            problems.append("access %d: expected %s, %s %s" % (i + 1, format_access(want), source, format_access(seen)))
            problems += around(observed, i, source)
            break
    return problems


def same(seen, want):
    """Kind, port and the value written; the value read where both have it."""
    if seen[0] != want[0] or seen[1] != want[1]:
        return False
    if want[0].startswith("out") or (seen[2] is not None and want[2] is not None):
        return seen[2] == want[2]
    return True


def around(observed, i, source):
    first = max(0, i - 4)
    return ["  %s %3d: %s" % (source, j + 1, format_access(observed[j]))
            for j in range(first, min(len(observed), i + 5))]


def read_board_accesses(channel, output):
    """One read_board of `channel` on a bus that reads all ones."""
    control = channel | output
    one = [("outw", 0x100, control), ("inb", 0x101, 0xFF), ("inb", 0x100, 0xFF), ("inb", 0x101, 0xFF)]
    return [("outb", 0x100, control)] + one * 10


def check_display(observed):
    """The live display of rtdtemp: read_board of channels 0 to 7 in turn,
    again and again, with both outputs as at start, and nothing else; at
    least one whole sweep."""
    expected = []
    channel = 0
    while len(expected) < len(observed):
        expected += read_board_accesses(channel, 0x30)
        channel = (channel + 1) % 8
    # Whole readings only: the display takes its keys between two readings.
    problems = compare(observed, expected)
    readings = len(observed) // len(read_board_accesses(0, 0x30))
    if not problems and readings < 8:
        problems.append("only %d readings logged, fewer than one sweep of the eight channels" % readings)
    return problems, readings


def rtdtemp_sweep():
    """One sweep of rtdtemp's eight channels, with both outputs as at start."""
    return [access for channel in range(8) for access in read_board_accesses(channel, 0x30)]


# The card steps as the register map has them: read_board(5) with both
# outputs LOW, the toggle of output 1 with channel 2 selected, one status
# read of the inputs screen, read_board(7) with output 1 HIGH.
CARD_STEPS = (read_board_accesses(5, 0x30) + [("outb", 0x100, 0x12), ("inw", 0x101, None)]
              + read_board_accesses(7, 0x10))

HWPORT_ACCESSES = [("inb", 0x101, 0xFF), ("inw", 0x100, 0xFFFF), ("outb", 0x100, 0x34), ("outw", 0x100, 0xABCD)]


# ------------------------------------------------------- the further programs

class ProgramRun:
    """One further program: its binary, its data file and the keys that drive
    it; after the run on the simulated card, what the guest must show."""

    def __init__(self, phase, name, binary, data_file, starter, steps):
        self.phase, self.name, self.binary = phase, name, binary
        self.data_file, self.starter, self.steps = data_file, starter, steps.split()
        self.before, self.passes, self.after = [], [], []
        self.status = None
        self.file = None


def parse_access(text):
    kind, port, value = text.split()
    return (kind, int(port, 16), int(value, 16))


def run_on_simulated_card(tool, run):
    """Fills in what the program does on the simulated card with its keys;
    an error text, or None."""
    done = subprocess.run([tool, run.name, run.data_file, run.starter] + run.steps,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        return "exit status %d: %s" % (done.returncode, done.stderr.strip())
    for line in done.stdout.splitlines():
        word, _, rest = line.partition(" ")
        if word == "before":
            run.before.append(parse_access(rest))
        elif word == "pass":
            run.passes.append([])
        elif word == "display":
            run.passes[-1].append(parse_access(rest))
        elif word == "after":
            run.after.append(parse_access(rest))
        elif word == "status":
            run.status = int(rest)
        elif word == "file":
            run.file = rest.split()[1]
    return None


def cycle_of(passes):
    """The number of passes after which the display repeats itself, seen at
    least twice over; None when the passes show no such cycle."""
    for period in range(1, len(passes) // 2 + 1):
        if all(passes[i] == passes[i + period] for i in range(len(passes) - period)):
            return period
    return None


def check_program(observed, run):
    """The guest's accesses: those before the display, its passes in their
    cycle (at least one whole cycle, then as many more as its time gave), and
    those after it, each access as on the simulated card. The problems, and
    the number of passes."""
    period = cycle_of(run.passes)
    if period is None:
        return ["on the simulated card the display's %d passes show no cycle" % len(run.passes)], 0
    problems = compare(observed[:len(run.before)], run.before)
    if problems:
        return ["before the display: " + problems[0]] + problems[1:], 0
    position = len(run.before)
    passes = 0
    while True:
        rest = observed[position:]
        if passes >= period and len(rest) == len(run.after) and not compare(rest, run.after):
            return [], passes
        unit = run.passes[passes % period]
        if len(rest) >= len(unit) and all(same(s, w) for s, w in zip(rest, unit)):
            position += len(unit)
            passes += 1
            continue
        if passes < period and len(rest) == len(run.after) and not compare(rest, run.after):
            return ["only %d display passes logged, fewer than its cycle of %d" % (passes, period)], passes
        # Neither a further pass nor the end: show where it went wrong both ways.
        problems = ["after %d display passes (access %d) neither a pass nor the end follows" % (passes, position + 1)]
        problems += ["  as a pass: " + p for p in compare(rest[:len(unit)], unit)]
        problems += ["  as the end: " + p for p in compare(rest, run.after)]
        return problems, passes


def guest_results(lines):
    """What the guest said of each further program, {name: {"status": ...,
    "file": ...}}, and of adc8log's recording of it, {"adc8log-" + name:
    {"status": ..., "rows": ..., "header": ...}}."""
    results = {}
    for line in lines:
        m = re.match(r"guest: result (\S+) (status|file|rows|header) (.*)$", line)
        if m:
            key, value = m.group(2), m.group(3)
            if key == "file":
                value = value.split()[-1]
            elif key != "header":
                value = int(value.split()[0])
            results.setdefault(m.group(1), {})[key] = value
    return results


def check_program_results(run, results):
    result = results.get(run.name, {})
    problems = []
    if result.get("status") != run.status:
        problems.append("ended with %s, on the simulated card with %s" % (result.get("status"), run.status))
    if run.file is not None and result.get("file") != run.file:
        problems.append("left %s as %s, on the simulated card as %s" % (
            run.data_file, shorten(result.get("file")), shorten(run.file)))
    return problems


# ---------------------------------------------------- adc8log's recordings

class Recording:
    """adc8log recording one further program: the program's data file taken
    from its starter, the recorder's options after --count."""

    def __init__(self, phase, name, starter, options):
        self.phase, self.name, self.starter = phase, name, starter
        self.options = [] if options == "-" else options.split()


def display_sweep(run):
    """One sweep of a further program as its live display on the simulated
    card reads it: one cycle of its passes; None when they show no cycle."""
    period = cycle_of(run.passes)
    return None if period is None else [access for unit in run.passes[:period] for access in unit]


def check_recording(observed, sweep, sweeps):
    """The recorder's accesses: `sweeps` whole sweeps, access for access, and
    nothing else."""
    return compare(observed, sweep * sweeps), ", %d sweeps of %d accesses" % (sweeps, len(sweep))


def check_recording_results(recording, results):
    result = results.get("adc8log-" + recording.name, {})
    header = ",".join(["time"] + ["ch%d_%s" % (c, RECORDED_UNITS.get(recording.name)) for c in range(8)])
    problems = []
    if result.get("status") != 0:
        problems.append("adc8log ended with %s" % result.get("status"))
    if result.get("rows") != RECORDING_SWEEPS:
        problems.append("%s whole rows recorded, not %d" % (result.get("rows"), RECORDING_SWEEPS))
    if result.get("header") != header:
        problems.append("the CSV header is %r, not %r" % (result.get("header"), header))
    return problems


def shorten(hex_text):
    if hex_text is None or len(hex_text) <= 72:
        return hex_text
    return "%s... (%d bytes)" % (hex_text[:64], len(hex_text) // 2)


def check_log(phases, strays, expected_card_steps, runs, recordings, results):
    failures = 0
    names = dict(PHASES)
    names.update((run.phase, run.name) for run in runs)
    names[ADC8LOG_PHASE] = "adc8log, a second program refused"
    names.update((recording.phase, "adc8log " + recording.name) for recording in recordings)
    by_phase = {run.phase: run for run in runs}
    runs_by_name = {run.name: run for run in runs}
    recordings_by_phase = {recording.phase: recording for recording in recordings}
    for number, name in names.items():
        if number not in phases:
            print("FAIL phase %d %s: never started (no marker in the port log)" % (number, name))
            failures += 1
            continue
        observed = phases[number]
        note = ""
        if number == 1:
            # The guest against the simulated card, and both against the
            # register map, so that a wrong access on both sides shows too.
            problems = compare(observed, expected_card_steps)
            problems += compare(expected_card_steps, CARD_STEPS, "the simulated card took")
        elif number == 3:
            problems = compare(observed, HWPORT_ACCESSES)
        elif number in (5, 7):
            problems, readings = check_display(observed)
            note = ", %d readings" % readings
        elif number == ADC8LOG_PHASE:
            # The recorder's readings, whole and in order, and not one access
            # of the program it kept off the card.
            problems, note = check_recording(observed, rtdtemp_sweep(), ADC8LOG_SWEEPS)
        elif number in recordings_by_phase:
            recording = recordings_by_phase[number]
            sweep = display_sweep(runs_by_name[recording.name])
            if sweep is None:
                problems = ["on the simulated card %s's display shows no cycle to take a sweep from" % recording.name]
            else:
                problems, note = check_recording(observed, sweep, RECORDING_SWEEPS)
            problems += check_recording_results(recording, results)
        elif number in by_phase:
            problems, passes = check_program(observed, by_phase[number])
            problems += check_program_results(by_phase[number], results)
            note = ", %d display passes" % passes
        else:
            problems = compare(observed, [])
        if problems:
            failures += 1
            print("FAIL phase %d %s: %d card accesses logged" % (number, name, len(observed)))
            for p in problems:
                print("    " + p)
        else:
            print("ok   phase %d %s: %d card accesses as expected%s" % (number, name, len(observed), note))
    if END_MARKER not in phases:
        print("FAIL the guest never reached its end marker")
        failures += 1
    if strays:
        print("FAIL %d card accesses outside the phases: %s" % (len(strays), ", ".join(map(format_access, strays[:10]))))
        failures += 1
    return failures


# ------------------------------------------------------------------ main

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--work", required=True, help="directory for the initramfs, the serial output and the log")
    parser.add_argument("--cache", required=True, help="directory where the kernel is kept between runs")
    parser.add_argument("--init", required=True, help="the static /init")
    parser.add_argument("--expected", required=True, help="the program that prints the card steps' accesses")
    parser.add_argument("--rtdtemp", required=True, help="the hardware build of rtdtemp")
    parser.add_argument("--adc8log", required=True, help="the hardware build of adc8log")
    parser.add_argument("--hwport", required=True, help="libhwport.so")
    parser.add_argument("--hwport-client", required=True, help="the client that loads libhwport.so")
    parser.add_argument("--expected-runs", required=True,
                        help="the program that runs a further program on the simulated card")
    parser.add_argument("--program", nargs=5, action="append", default=[],
                        metavar=("NAME", "BINARY", "DATA_FILE", "STARTER", "STEPS"),
                        help="a further program, its data file, the starter put in first ('-': none, 'zeros:N': N zero bytes), its keys")
    parser.add_argument("--recording", nargs=3, action="append", default=[],
                        metavar=("NAME", "DATA_FILE", "OPTIONS"),
                        help="adc8log recording a further program given with --program, the file DATA_FILE "
                             "put beside it under its own name, with the recorder's options ('-': none)")
    args = parser.parse_args()
    args.runs = [ProgramRun(FIRST_PROGRAM_PHASE + i, *fields) for i, fields in enumerate(args.program)]
    args.recordings = [Recording(ADC8LOG_PHASE + 1 + i, *fields) for i, fields in enumerate(args.recording)]

    for what in ("init", "expected", "rtdtemp", "adc8log", "hwport", "hwport_client", "expected_runs"):
        if not os.path.isfile(getattr(args, what)):
            print("FAIL %s: %s is not built" % (what, getattr(args, what)))
            return 1
    for run in args.runs:
        m = re.match(r"zeros:(\d+)$", run.starter)
        if m:
            # A data file of zero bytes, as a program leaves it uncalibrated.
            run.starter = os.path.join(args.work, "starter-" + run.data_file)
            os.makedirs(args.work, exist_ok=True)
            with open(run.starter, "wb") as f:
                f.write(bytes(int(m.group(1))))
        for path in (run.binary, run.starter):
            if path != "-" and not os.path.isfile(path):
                print("FAIL %s: %s is missing" % (run.name, path))
                return 1
    for recording in args.recordings:
        # The sweep to expect comes from the program's own run.
        if recording.name not in [run.name for run in args.runs] or recording.name not in RECORDED_UNITS:
            print("FAIL adc8log %s: no --program run of it, or no unit known for it" % recording.name)
            return 1
        if not os.path.isfile(recording.starter):
            print("FAIL adc8log %s: %s is missing" % (recording.name, recording.starter))
            return 1

    pc = emulated_pc(args.cache)
    if pc is None:
        return 2
    emulator, kernel = pc

    os.makedirs(args.work, exist_ok=True)
    expected_path = os.path.join(args.work, "expected-card-steps.txt")
    with open(expected_path, "w") as f:
        sim = subprocess.run([args.expected], stdout=f, stderr=subprocess.PIPE, text=True)
    if sim.returncode != 0:
        print("FAIL the card steps on the simulated card: %s" % sim.stderr)
        return 1
    print("simulated card: %s" % sim.stderr.strip())
    expected_card_steps = read_expected(expected_path)
    for run in args.runs:
        error = run_on_simulated_card(args.expected_runs, run)
        if error:
            print("FAIL %s on the simulated card: %s" % (run.name, error))
            return 1
        print("simulated card: %s ended with %d, %d accesses before its display, %d display passes, %d after" % (
            run.name, run.status, len(run.before), len(run.passes), len(run.after)))

    initramfs = os.path.join(args.work, "initramfs.cpio")
    build_initramfs(args, initramfs)
    trace = os.path.join(args.work, "port-log.txt")
    status, serial, seconds = boot(emulator, kernel, initramfs, trace)
    with open(os.path.join(args.work, "serial.txt"), "w") as f:
        f.write(serial)
    said = guest_lines(serial)
    print("booted %s in %.1f s; the guest said:" % (os.path.basename(kernel), seconds))
    for line in said:
        if not line.startswith("guest: result "):
            print("  " + line)

    failures = 0
    ending = guest_ending_failure(status, serial)
    if ending:
        print("FAIL " + ending)
        failures += 1

    if os.path.isfile(trace):
        phases, strays = port_log(trace)
        failures += check_log(phases, strays, expected_card_steps, args.runs, args.recordings,
                              guest_results(said))
    else:
        print("FAIL the emulator wrote no port log")
        failures += 1

    print("emulated PC: all checks passed" if not failures else "emulated PC: %d checks failed" % failures)
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
