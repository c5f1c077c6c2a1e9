#!/usr/bin/env python3
"""The terminal layer end to end: terminal_probe in a real terminal (tmux).

    terminal_tmux_test.py PROBE CASE

Each case starts a private tmux server with an interactive shell at
80 x 25, runs the probe in it, reads the screen with capture-pane and checks
characters, colours, key codes and the state the terminal is left in. Waits
poll the screen in short steps with a bounded timeout. Exit status 77 (skip)
when tmux is missing.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ESC = "\x1b"


class Failure(Exception):
    pass


# --- the screen as tmux shows it ---------------------------------------------

class Cell:
    __slots__ = ("char", "fg", "bg", "bold", "blink")

    def __init__(self, char, fg, bg, bold, blink):
        self.char, self.fg, self.bg, self.bold, self.blink = char, fg, bg, bold, blink

    def __repr__(self):
        return f"{self.char!r}(fg={self.fg} bg={self.bg} bold={self.bold} blink={self.blink})"


# The terminal's line-drawing set as tmux reports it (shift out ... shift in).
ACS = {"l": "┌", "k": "┐", "m": "└", "j": "┘", "q": "─", "x": "│", "n": "┼", "t": "├",
       "u": "┤", "w": "┬", "v": "┴", "a": "▒", "f": "°", "g": "±", "0": "█", "~": "·"}


def parse_screen(lines):
    """`capture-pane -e` into rows of cells with their colours. The colours
    and the character set carry on from one line to the next."""
    state = {"fg": None, "bg": None, "bold": False, "blink": False, "alternate": False}
    return [parse_line(line, state) for line in lines]


def parse_line(text, state):
    cells = []
    fg, bg, bold, blink, alternate = (state[k] for k in ("fg", "bg", "bold", "blink", "alternate"))
    i = 0
    while i < len(text):
        ch = text[i]
        if ch == ESC and i + 1 < len(text) and text[i + 1] == "[":
            end = i + 2
            while end < len(text) and not ("@" <= text[end] <= "~"):
                end += 1
            if end < len(text) and text[end] == "m":
                params = [int(p) if p else 0 for p in text[i + 2:end].split(";")]
                k = 0
                while k < len(params):
                    p = params[k]
                    if p == 0:
                        fg = bg = None
                        bold = blink = False
                    elif p == 1:
                        bold = True
                    elif p == 5:
                        blink = True
                    elif p == 22:
                        bold = False
                    elif p == 25:
                        blink = False
                    elif 30 <= p <= 37:
                        fg = p - 30
                    elif p == 39:
                        fg = None
                    elif 40 <= p <= 47:
                        bg = p - 40
                    elif p == 49:
                        bg = None
                    elif 90 <= p <= 97:
                        fg = p - 90 + 8
                    elif 100 <= p <= 107:
                        bg = p - 100 + 8
                    elif p in (38, 48) and k + 2 < len(params) and params[k + 1] == 5:
                        if p == 38:
                            fg = params[k + 2]
                        else:
                            bg = params[k + 2]
                        k += 2
                    k += 1
            i = end + 1
            continue
        if ch == "\x0e":
            alternate = True
        elif ch == "\x0f":
            alternate = False
        else:
            cells.append(Cell(ACS.get(ch, ch) if alternate else ch, fg, bg, bold, blink))
        i += 1
    state.update(fg=fg, bg=bg, bold=bold, blink=blink, alternate=alternate)
    return cells


# The PC's colour numbers in the terminal's (ANSI) order.
ANSI = [0, 4, 2, 6, 1, 5, 3, 7]


def expected_colours(attribute, colours):
    """(fg, bg, bold, blink) that an attribute byte must show as."""
    fg, bg = attribute & 0x0F, (attribute >> 4) & 0x07
    blink = bool(attribute & 0x80)
    if colours == 16:
        return ANSI[fg & 7] + (fg & 8), ANSI[bg], False, blink
    return ANSI[fg & 7], ANSI[bg], bool(fg & 8), blink


# What the probe draws: (column, row, text, attribute), columns and rows from 1.
PICTURE = [
    (1, 1, "Grüße: äöüÄÖÜß° ±", 0x3E),
    (1, 2, "╔═══╗", 0x7F),
    (1, 3, "║", 0x7F), (2, 3, "abc", 0x70), (5, 3, "║", 0x7F), (6, 3, "█", 0x70),
    (1, 4, "╚═══╝", 0x7F),
    (1, 5, "blink", 0xCE),
    (1, 6, "bright", 0x0F), (10, 6, "dark", 0x08), (20, 6, "plain", 0x07),
    (30, 6, "blue", 0x13), (40, 6, "─│┼", 0x1E),
    (80, 25, "Z", 0x4F),
]

# Outside a UTF-8 locale: lines from the terminal's line-drawing set, the
# block as its checkerboard, letters without their marks.
ASCII_TEXTS = {"Grüße: äöüÄÖÜß° ±": "Gruse: aouAOUs° ±", "╔═══╗": "┌───┐", "╚═══╝": "└───┘",
               "║": "│", "█": "▒", "─│┼": "─│┼"}


def check_picture(grid, colours=16, ascii_only=False):
    problems = []
    for column, row, text, attribute in PICTURE:
        if ascii_only:
            text = ASCII_TEXTS.get(text, text)
        line = grid[row - 1] if row - 1 < len(grid) else []
        cells = line[column - 1:column - 1 + len(text)]
        shown = "".join(c.char for c in cells)
        if shown != text:
            problems.append(f"row {row} column {column}: {shown!r}, not {text!r}")
            continue
        fg, bg, bold, blink = expected_colours(attribute, colours)
        for cell in cells:
            if colours == 8 and attribute == 0x07 and cell.fg in (None, 7) and cell.bg in (None, 0):
                continue  # the terminal's own colours stand for light grey on black
            got = (cell.fg, cell.bg, cell.bold, cell.blink)
            if got != (fg, bg, bold, blink):
                problems.append(f"row {row} column {column} {text!r}: {cell}, not fg={fg} bg={bg} "
                                f"bold={bold} blink={blink} (attribute 0x{attribute:02X})")
                break
    if problems:
        raise Failure("picture differs:\n  " + "\n  ".join(problems))


# --- a private tmux with a shell ---------------------------------------------

class Pane:
    def __init__(self, case, width=80, height=25):
        self.socket = f"adc8-term-{os.getpid()}-{case}"
        self.socket_path = None
        self.dir = tempfile.mkdtemp(prefix="adc8-term-")
        self.report = os.path.join(self.dir, "report")
        env = dict(os.environ)
        env.pop("TMUX", None)
        self.env = env
        shell_env = ["env", "-i", f"PATH={os.environ.get('PATH', '/usr/bin:/bin')}", f"HOME={self.dir}",
                     "TERM=xterm-256color", "LANG=C.UTF-8", "PS1=$ ", "HISTFILE=", "bash", "--norc", "--noprofile", "-i"]
        self.tmux("new-session", "-d", "-x", str(width), "-y", str(height), "-s", "main",
                  " ".join(shell_quote(a) for a in shell_env))
        self.tmux("set-option", "-g", "remain-on-exit", "off")
        self.socket_path = self.show("socket_path")
        self.wait_for(lambda: self.text().rstrip().endswith("$"), "the shell's prompt")

    def tmux(self, *args, check=True):
        result = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args], env=self.env,
                                capture_output=True, text=True)
        if check and result.returncode != 0:
            raise Failure(f"tmux {' '.join(args)}: {result.stderr.strip()}")
        return result.stdout

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], env=self.env, capture_output=True)
        shutil.rmtree(self.dir, ignore_errors=True)
        if self.socket_path:
            try:
                os.unlink(self.socket_path)  # tmux leaves it behind
            except OSError:
                pass

    def send(self, *keys):
        self.tmux("send-keys", "-t", "main", *keys)

    def send_text(self, text):
        self.tmux("send-keys", "-t", "main", "-l", text)

    def send_bytes(self, data):
        self.tmux("send-keys", "-t", "main", "-H", *[f"{b:02x}" for b in data])

    def run(self, command):
        self.send_text(command)
        self.send("Enter")

    def lines(self, escapes=False):
        args = ["capture-pane", "-p", "-N", "-t", "main"] + (["-e"] if escapes else [])
        return self.tmux(*args).split("\n")

    def text(self):
        return "\n".join(line.rstrip() for line in self.lines())

    def grid(self):
        return parse_screen(self.lines(escapes=True))

    def show(self, name):
        return self.tmux("display-message", "-p", "-t", "main", "#{" + name + "}").strip()

    def wait_for(self, condition, what, timeout=5.0):
        deadline = time.monotonic() + timeout
        while True:
            try:
                if condition():
                    return
            except (Failure, OSError, ValueError, IndexError):
                if time.monotonic() > deadline:
                    raise
            if time.monotonic() > deadline:
                raise Failure(f"timed out waiting for {what}; the screen:\n{self.text()}")
            time.sleep(0.02)

    def report_lines(self):
        try:
            with open(self.report) as f:
                return f.read().split("\n")
        except FileNotFoundError:
            return []

    def report_value(self, key):
        for line in self.report_lines():
            if line.startswith(key + " "):
                return line[len(key) + 1:]
        return None

    def file(self, name):
        with open(os.path.join(self.dir, name)) as f:
            return f.read()

    # The probe, started from the shell with the terminal's modes noted first.
    def start_probe(self, probe, prefix="", redirect=""):
        self.run(f"stty -g > {self.dir}/before")
        self.wait_for(lambda: os.path.exists(f"{self.dir}/before"), "stty before")
        self.run(f"{prefix}{probe} --report {self.report}{redirect}")
        self.wait_for(lambda: self.report_value("pid"), "the probe to start")
        return int(self.report_value("pid"))

    def wait_for_picture(self, **kwargs):
        self.wait_for(lambda: check_picture(self.grid(), **kwargs) is None, "the picture")

    def keys_shown(self):
        m = re.search(r"keys:([ 0-9]*)", self.text())
        return [int(n) for n in m.group(1).split()] if m else []

    def expect_keys(self, codes):
        self.wait_for(lambda: self.keys_shown()[-len(codes):] == codes, f"key codes {codes}")

    def wait_for_exit(self, status):
        self.wait_for(lambda: self.report_value("exit") is not None, "the probe to end")
        got = int(self.report_value("exit"))
        if got != status:
            raise Failure(f"exit status {got}, not {status}")

    def check_terminal_restored(self, status):
        """After the probe: status, tty modes, screen, cursor and colours as before."""
        self.wait_for_exit(status)
        self.run(f'echo "$?" > {self.dir}/status; stty -g > {self.dir}/after; echo END-$((40+2))')
        self.wait_for(lambda: any(l.strip() == "END-42" for l in self.lines()), "the shell after the probe")
        if int(self.file("status")) != status:
            raise Failure(f"the shell saw status {self.file('status').strip()}, not {status}")
        if self.file("before") != self.file("after"):
            raise Failure(f"terminal modes differ:\n{self.file('before')}{self.file('after')}")
        if self.show("alternate_on") != "0":
            raise Failure("still on the alternate screen")
        if self.show("cursor_flag") != "1":
            raise Failure("the cursor is still hidden")
        marks = [l for l in self.lines(escapes=True) if "END-42" in l and "echo" not in l]
        if not marks or ESC in marks[0]:
            raise Failure(f"colours not reset: {marks!r}")


def shell_quote(word):
    return "'" + word.replace("'", "'\\''") + "'"


# --- the cases ---------------------------------------------------------------

def case_picture(pane, probe):
    pane.start_probe(probe)
    pane.wait_for_picture()
    pane.send("F10")
    pane.check_terminal_restored(0)


def case_picture_8_colours(pane, probe):
    pane.start_probe(probe, prefix="TERM=screen ")
    pane.wait_for_picture(colours=8)
    pane.send("F10")
    pane.check_terminal_restored(0)


def case_picture_ascii(pane, probe):
    pane.start_probe(probe, prefix="LC_ALL=C ")
    pane.wait_for_picture(ascii_only=True)
    pane.send_text("ä")  # typed UTF-8 still decodes
    pane.expect_keys([0x84])
    pane.send("F10")
    pane.check_terminal_restored(0)


def case_keys(pane, probe):
    pane.start_probe(probe)
    pane.wait_for_picture()
    pane.send("F1")
    pane.send("Escape")
    pane.send_text("1")
    pane.send_text("ä")
    pane.send("Up")
    pane.expect_keys([0, 59, 0, 59, 132, 0, 72])
    pane.send_bytes(b"\x1b[12~")  # rxvt F2
    pane.send_bytes(b"\x1b[[C")   # Linux console F3
    pane.send("Escape")
    pane.send("Escape")           # Esc Esc: one Esc at once
    pane.send("M-a")
    pane.send("Enter")
    pane.send("BSpace")
    pane.send_text("ß")
    pane.send("C-s")              # no flow control: Ctrl-S and Ctrl-Q are keys
    pane.send("C-q")
    pane.expect_keys([0, 60, 0, 61, 27, 0, 30, 13, 8, 225, 19, 17])
    pane.send("Escape")
    pane.send_text("0")          # Esc 0 is F10: the probe ends
    pane.check_terminal_restored(0)


def case_cursor(pane, probe):
    pane.start_probe(probe)
    pane.wait_for_picture()
    pane.wait_for(lambda: (pane.show("cursor_x"), pane.show("cursor_y"), pane.show("cursor_flag")) == ("4", "11", "1"),
                  "the cursor at column 5, row 12")
    pane.send_text("h")
    pane.wait_for(lambda: pane.show("cursor_flag") == "0", "a hidden cursor")
    pane.send_text("b")
    pane.wait_for(lambda: pane.show("cursor_flag") == "1", "a block cursor")
    pane.send_text("h")
    pane.wait_for(lambda: pane.show("cursor_flag") == "0", "a hidden cursor again")
    pane.send("F10")  # the cursor comes back at the end
    pane.check_terminal_restored(0)


# The cursor's controls in terminfo: shown, then the block by the
# cursor-style control (Ss) where the terminal has one, else by the "very
# visible" control.
SHOW_CURSOR = "\x1b[?25h"
BLOCK_CONTROL = {"tmux-256color": "\x1b[2 q", "xterm-256color": "\x1b[2 q", "screen": "\x1b[34l",
                 "linux": "\x1b[?8c"}


def check_block_cursor(pane, probe, term):
    """From hidden to the block and back in a terminal of type `term`: the
    block is visible, and shown before it is shaped."""
    output = os.path.join(pane.dir, "output")
    pane.start_probe(probe, prefix=f"TERM={term} ")
    pane.wait_for_picture(colours=8 if term in ("screen", "linux") else 16)
    pane.send_text("h")
    pane.wait_for(lambda: pane.show("cursor_flag") == "0", "a hidden cursor")
    pane.tmux("pipe-pane", "-O", "-t", "main", f"cat > {output}")
    pane.send_text("b")
    pane.wait_for(lambda: pane.show("cursor_flag") == "1", "a visible block cursor")
    pane.wait_for(lambda: BLOCK_CONTROL[term] in open(output, encoding="latin-1").read(), "the block's control")
    sent = open(output, encoding="latin-1").read()
    if sent.find(SHOW_CURSOR) < 0 or sent.find(SHOW_CURSOR) > sent.find(BLOCK_CONTROL[term]):
        raise Failure(f"the block was asked for before the cursor was shown: {sent!r}")
    if BLOCK_CONTROL[term].endswith(" q"):
        pane.send_text("u")  # the terminal's own cursor again
        pane.wait_for(lambda: "\x1b[0 q" in open(output, encoding="latin-1").read(), "the cursor style reset")
    pane.tmux("pipe-pane", "-t", "main")
    pane.send("F10")
    pane.check_terminal_restored(0)


def case_cursor_tmux(pane, probe):
    check_block_cursor(pane, probe, "tmux-256color")


def case_cursor_screen(pane, probe):
    check_block_cursor(pane, probe, "screen")


def case_cursor_xterm(pane, probe):
    check_block_cursor(pane, probe, "xterm-256color")


def case_cursor_linux(pane, probe):
    check_block_cursor(pane, probe, "linux")


def case_end_f10(pane, probe):
    pane.start_probe(probe)
    pane.wait_for_picture()
    pane.send("F10")
    pane.check_terminal_restored(0)
    if pane.report_value("closing") != "0":
        raise Failure("F10 ended the probe, yet the keyboard was closing")


def case_end_status_255(pane, probe):
    pane.start_probe(probe)
    pane.wait_for_picture()
    pane.send_text("X")
    pane.check_terminal_restored(255)


def case_end_error(pane, probe):
    pane.start_probe(probe)
    pane.wait_for_picture()
    pane.send_text("T")
    pane.check_terminal_restored(1)
    if "terminal_probe: probe failure as asked" not in pane.text():
        raise Failure("the error message is not on the screen after the end:\n" + pane.text())


def case_end_sigint(pane, probe):
    pane.start_probe(probe)
    pane.wait_for_picture()
    pane.send("C-c")
    pane.check_terminal_restored(130)


def case_end_sigterm(pane, probe):
    pid = pane.start_probe(probe)
    pane.wait_for_picture()
    os.kill(pid, 15)
    pane.check_terminal_restored(0)
    if pane.report_value("closing") != "1":
        raise Failure("SIGTERM did not end the probe through F10 with the keyboard closing")


def case_end_hangup(pane, probe):
    pid = pane.start_probe(probe)
    pane.wait_for_picture()
    pane.tmux("kill-server", check=False)  # the terminal goes away
    deadline = time.monotonic() + 5
    while not has_ended(pid):
        if time.monotonic() > deadline:
            raise Failure("the probe still runs after its terminal went away")
        time.sleep(0.02)
    lines = pane.report_lines()
    if "closing 1" not in lines or "exit 0" not in lines:
        raise Failure(f"the probe did not leave through F10 on the hangup: {lines}")


def end_in_a_loop_without_f10(pane, probe, end):
    """The probe waits for "1" alone; `end` ends the session. The keyboard's
    F10 does not leave that loop: SessionEnded must, within a second."""
    pid = pane.start_probe(probe)
    pane.wait_for_picture()
    pane.send_text("d")
    pane.wait_for(lambda: "only 1 leaves" in pane.text(), "the loop that takes only 1")
    start = time.monotonic()
    end(pid)
    while not has_ended(pid):
        if time.monotonic() - start > 5:
            raise Failure("the probe still runs after the end of its session")
        time.sleep(0.01)
    if time.monotonic() - start > 1.5:
        raise Failure(f"the probe took {time.monotonic() - start:.2f} s to end")
    lines = pane.report_lines()
    if "session ended" not in lines or "exit 0" not in lines:
        raise Failure(f"the probe did not end through SessionEnded with status 0: {lines}")


def case_end_sigterm_without_f10(pane, probe):
    end_in_a_loop_without_f10(pane, probe, lambda pid: os.kill(pid, 15))


def case_end_hangup_without_f10(pane, probe):
    end_in_a_loop_without_f10(pane, probe, lambda pid: pane.tmux("kill-server", check=False))


def has_ended(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def case_screen_before_wait(pane, probe):
    """What the probe draws before it sleeps without a look at the keyboard
    is shown during the sleep, not only after it."""
    pane.start_probe(probe)
    pane.wait_for_picture()
    pane.send_text("w")
    pane.wait_for(lambda: "waiting" in pane.report_lines(), "the probe to start waiting")
    pane.wait_for(lambda: "waiting" in pane.text(), "the screen drawn before the wait")
    if "waited" in pane.report_lines():
        raise Failure("the probe stopped waiting on its own")
    open(pane.report + ".release", "w").close()
    pane.wait_for(lambda: "waiting" not in pane.text(), "the screen after the wait")
    pane.send("F10")
    pane.check_terminal_restored(0)


def case_end_of_input(pane, probe):
    pane.start_probe(probe, redirect=" < /dev/null")
    pane.check_terminal_restored(0)
    if pane.report_value("closing") != "1":
        raise Failure("the end of the input did not close the keyboard")


def case_suspend(pane, probe):
    pane.start_probe(probe)
    pane.wait_for_picture()
    pane.send("C-z")
    pane.wait_for(lambda: "Stopped" in pane.text() and pane.text().rstrip().endswith("$"), "the stopped job")
    if pane.show("alternate_on") != "0":
        raise Failure("the stopped probe left the alternate screen on")
    pane.run(f"stty -g > {pane.dir}/during")
    pane.wait_for(lambda: os.path.exists(f"{pane.dir}/during") and pane.file("during"), "stty while stopped")
    if pane.file("during") != pane.file("before"):
        raise Failure("terminal modes differ while the probe is stopped")
    pane.run("clear; fg")
    pane.wait_for_picture()
    pane.send_text("k")
    pane.send("C-s")  # the probe's own terminal modes are back
    pane.expect_keys([ord("k"), 19])
    pane.send("F10")
    pane.check_terminal_restored(0)


def case_resize(pane, probe):
    pane.start_probe(probe)
    pane.wait_for(lambda: "80 x 25" in pane.text() and "80 x 24" in pane.text(), "the message about the size")
    pane.tmux("resize-window", "-t", "main", "-x", "80", "-y", "25")
    pane.wait_for_picture()
    pane.tmux("resize-window", "-t", "main", "-x", "100", "-y", "30")
    pane.wait_for(lambda: pane.show("window_height") == "30", "the larger window")
    pane.wait_for_picture()
    pane.send("F10")
    pane.check_terminal_restored(0)


CASES = {name[len("case_"):]: f for name, f in globals().items() if name.startswith("case_")}
# The probe's picture fills rows 1 and 25: at 80 x 24 it does not fit either
# way, so the size message shows.
SIZES = {"resize": (80, 24)}


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        print(f"usage: {sys.argv[0]} PROBE CASE; cases: {' '.join(CASES)}", file=sys.stderr)
        return 2
    if shutil.which("tmux") is None:
        print("tmux is not installed: skipped", file=sys.stderr)
        return 77
    probe, case = os.path.abspath(sys.argv[1]), sys.argv[2]
    pane = Pane(case, *SIZES.get(case, (80, 25)))
    try:
        CASES[case](pane, probe)
    except Failure as failure:
        print(f"{case}: {failure}", file=sys.stderr)
        return 1
    finally:
        pane.close()
    print(f"{case}: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
