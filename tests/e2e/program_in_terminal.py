"""The built programs in a terminal of their own: where they are, how a run
starts and what a test looks at afterwards (the terminal settings, the files,
the simulated card's inputs file)."""

import os
import re
import signal
import time
import unittest

from terminal_session import TerminalSession, temporary_directory

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = os.environ.get("ADC8_BIN", os.path.join(HERE, "..", "..", "build", "bin"))
SOURCE = os.environ.get("ADC8_SOURCE", os.path.join(HERE, "..", ".."))
# Whether the programs, run from the build, name the sources' starter files
# (a build for a package names the installed folder alone).
STARTERS_FROM_SOURCE = os.environ.get("ADC8_STARTERS_FROM_SOURCE", "1") != "0"
EXAMPLES = os.path.join(SOURCE, "examples")
CARDSIM = os.path.join(BIN, "cardsim")

# Longer than the card simulator takes to notice a changed inputs file (it
# looks every 100 ms at the most).
INPUTS_NOTICED_S = 0.3


def sane_terminal_command(program):
    # The terminal settings before and after the program, to compare.
    # The shell survives a Ctrl-C meant for the program to report its status.
    return "trap : INT; stty -g > .stty-before; %s; status=$?; stty -g > .stty-after; (exit $status)" % program


def assert_terminal_restored(test, directory):
    with open(os.path.join(directory, ".stty-before")) as before, \
            open(os.path.join(directory, ".stty-after")) as after:
        test.assertEqual(before.read(), after.read())


def start_in_terminal(test, command, directory, height=25):
    """The shell `command` in a terminal of its own (80 columns, `height`
    rows) in `directory`, closed when the test ends, with the terminal
    settings kept to compare."""
    session = TerminalSession(sane_terminal_command(command), directory, height=height)
    test.addCleanup(session.close)
    return session


def cardsim_pid(session):
    # The pane runs sh, which runs cardsim.
    shell = session.pane_pid()
    with open("/proc/%d/task/%d/children" % (shell, shell)) as f:
        children = f.read().split()
    for child in children:
        with open("/proc/%s/comm" % child) as f:
            if f.read().strip() == "cardsim":
                return int(child)
    raise AssertionError("no cardsim process under the pane")


def terminate(session, timeout=10.0):
    """SIGTERM to cardsim, as when the session ends; its exit status."""
    os.kill(cardsim_pid(session), signal.SIGTERM)
    return session.wait_for_exit(timeout=timeout)


def assert_console_main_menu(test, session, first_line, row):
    """The main menu of tcmeter and voltmtr: its heading, and its first line
    in `row` (counting from 0)."""
    session.wait_for(first_line)
    rows = session.rows()
    test.assertEqual(rows[row][22:55], first_line)
    test.assertEqual(rows[4][31:40], "Hauptmenü")


def read_bytes(directory, name):
    with open(os.path.join(directory, name), "rb") as f:
        return f.read()


def read_text(directory, name):
    with open(os.path.join(directory, name)) as f:
        return f.read()


def write_bytes(directory, name, content):
    with open(os.path.join(directory, name), "wb") as f:
        f.write(content)


def file_lines(directory, name):
    """The CR LF lines of a data file."""
    return read_bytes(directory, name).split(b"\r\n")


def write_inputs(directory, counts, name="inputs.txt"):
    """The simulated card's inputs file: `counts` maps an input to its count.
    A new name and a rename make the change whole."""
    path = os.path.join(directory, name)
    with open(path + ".new", "w") as f:
        f.write("".join("%d %d\n" % (k, counts[k]) for k in sorted(counts)))
    os.replace(path + ".new", path)


def change_inputs(directory, counts, name="inputs.txt"):
    """The inputs file changed while the program runs, and noticed."""
    write_inputs(directory, counts, name)
    time.sleep(INPUTS_NOTICED_S)


class CardsimInTerminal(unittest.TestCase):
    def start(self, arguments, directory, height=25):
        """cardsim with `arguments` in a terminal of its own."""
        return start_in_terminal(self, CARDSIM + " " + arguments, directory, height)

    def assert_missing_file_ends_with_error_53(self, program, starter):
        """Without its data file the program ends with error 53, said on
        stderr once the terminal is given back, with where `starter` (the
        starter file) is; no file is made."""
        with temporary_directory() as directory:
            session = self.start(program + " 2> stderr.txt", directory)
            self.assertEqual(session.wait_for_exit(), 53)
            report = read_text(directory, "stderr.txt")
            self.assertTrue(report.startswith("%s: Error 53: %s: not in " % (program, starter)), report)
            # Run from the build, the starter named is a file that is there;
            # built for a package, one in the installed folder.
            named = re.search(r"copy the starter file (\S+) there\n", report)
            self.assertTrue(named and named.group(1).endswith("/" + starter), report)
            if STARTERS_FROM_SOURCE:
                self.assertTrue(os.path.isfile(named.group(1)), report)
            else:
                self.assertTrue(named.group(1).endswith("/share/doc/adc8/examples/" + starter), report)
            self.assertFalse(os.path.exists(os.path.join(directory, starter)))
            assert_terminal_restored(self, directory)
