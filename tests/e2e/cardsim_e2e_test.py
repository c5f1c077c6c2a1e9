"""cardsim as built, as a user meets it: the live trace, the inputs file that
cannot hang the program, what it refuses, the terminal that is too small, and
the README's run command on a fresh clone."""

import os
import pty
import re
import shutil
import signal
import subprocess
import time
import unittest

from program_in_terminal import BIN, CARDSIM, SOURCE, read_text, temporary_directory, terminate, write_bytes
from rtdtemp_e2e_test import MENU_LINE, OPEN_ERROR, UNCALIBRATED
from terminal_session import TerminalSession


def cardsim(*arguments, **kwargs):
    return subprocess.run([CARDSIM] + list(arguments), capture_output=True, text=True, timeout=10, **kwargs)


class CardsimTest(unittest.TestCase):
    def start(self, arguments, directory, width=80, height=25):
        # stderr goes to a file, to be read once the program has ended.
        # The shell survives a Ctrl-C meant for the program to report its status.
        session = TerminalSession("trap : INT; %s %s 2> stderr.txt" % (CARDSIM, arguments), directory,
                                  width=width, height=height)
        self.addCleanup(session.close)
        return session

    def assert_one_line_error(self, text, says):
        self.assertEqual(text.count("\n"), 1, text)
        self.assertTrue(text.startswith("cardsim: "), text)
        self.assertIn(says, text)


class TraceTest(CardsimTest):
    def test_the_trace_is_complete_whenever_the_program_waits_for_a_key(self):
        with temporary_directory() as directory:
            write_bytes(directory, "PT100.DAT", UNCALIBRATED)
            session = self.start("--input 0=0 --trace trace.txt rtdtemp", directory)
            session.wait_for(MENU_LINE)
            session.keys("F3")
            session.wait_for("Ausgang 1 =  LOW")
            session.keys("F1")
            session.wait_for("Ausgang 1 =  HIGH")
            # The program waits for the next key: the write is in the file now.
            trace = read_text(directory, "trace.txt")
            self.assertTrue(trace.endswith("\n"), trace)
            self.assertRegex(trace.split("\n")[-2], r"^\d+ outb 0x100 0x10$")
            session.keys("F10")
            session.wait_for(MENU_LINE)
            session.keys("F10")
            self.assertEqual(session.wait_for_exit(), 0)

    def test_a_trace_that_cannot_be_written_fails_the_run(self):
        with temporary_directory() as directory:
            write_bytes(directory, "PT100.DAT", UNCALIBRATED)
            session = self.start("--trace /dev/full rtdtemp", directory)
            session.wait_for(MENU_LINE)
            session.keys("F1")
            session.wait_for("Anzeige der Temperaturen")
            session.keys("F10")
            session.wait_for(MENU_LINE)
            session.keys("F10")
            self.assertEqual(session.wait_for_exit(), 1)
            self.assert_one_line_error(read_text(directory, "stderr.txt"),
                                       "writing trace file '/dev/full' failed: No space left on device")


class InputsFileTest(CardsimTest):
    def test_a_fifo_in_place_of_the_inputs_file_keeps_the_program_answering(self):
        with temporary_directory() as directory:
            write_bytes(directory, "PT100.DAT", UNCALIBRATED)
            write_bytes(directory, "inputs.txt", b"0 1000\n")
            session = self.start("--inputs inputs.txt rtdtemp", directory)
            session.wait_for(MENU_LINE)
            session.keys("F1")
            session.wait_for("Anzeige der Temperaturen")
            os.unlink(os.path.join(directory, "inputs.txt"))
            os.mkfifo(os.path.join(directory, "inputs.txt"))
            # The display goes on reading the card, and so looking at the file
            # every 50 ms: give it time to look twice.
            time.sleep(0.2)
            session.keys("F10")
            session.wait_for(MENU_LINE)
            self.assertEqual(terminate(session), 0)

    def test_only_a_bounded_regular_file_is_taken(self):
        with temporary_directory() as directory:
            os.mkfifo(os.path.join(directory, "fifo"))
            with open(os.path.join(directory, "huge"), "wb") as f:
                f.truncate(100 * 1024 * 1024)
            for name, says in (("fifo", "is not a regular file"), (".", "is not a regular file"),
                               ("huge", "is larger than 1024 KiB")):
                with self.subTest(name):
                    result = cardsim("--inputs", os.path.join(directory, name), "rtdtemp")
                    self.assertEqual(result.returncode, 2)
                    self.assert_one_line_error(result.stderr, says)


class FailureLineTest(CardsimTest):
    def test_every_program_says_what_failed_in_one_line_once_the_screen_is_gone(self):
        # program, its file's name and bytes (None: no file), the message its
        # screen waits on (None: it ends at once), its status, what it says.
        starter = r"; to begin, copy the starter file /\S*/examples/%s there"
        cases = (
            ("rtdtemp", "PT100.DAT", b"1 2 3", "Fehler beim Lesen der Abgleichdaten", 255,
             r"rtdtemp: PT100\.DAT: holds 3 values, fewer than the 16 of a calibration"),
            ("voltdio", "VOLTDIO.DAT", bytes(10), "Fehler beim Lesen der Abgleichdaten", 255,
             r"voltdio: VOLTDIO\.DAT: holds 10 bytes, fewer than the 192 of a calibration"),
            ("mvmeter", "MVMETER.DAT", None, "MVMETER.DAT  nicht gefunden", 255,
             r"mvmeter: MVMETER\.DAT: not in {dir}" + starter % r"MVMETER\.DAT"),
            ("tcmeter", "THERM1.DAT", None, None, 53,
             r"tcmeter: Error 53: THERM1\.DAT: not in {dir}" + starter % r"THERM1\.DAT"),
            ("voltmtr", "voltmtr.dat", b"1\r\n", None, 62,
             r"voltmtr: Error 62: voltmtr\.dat: ends after 1 lines; it needs 56"),
        )
        for program, name, content, message, status, says in cases:
            with self.subTest(program), temporary_directory() as directory:
                if content is not None:
                    write_bytes(directory, name, content)
                session = self.start(program, directory)
                if message:
                    session.wait_for(message)
                    session.literal(" ")
                self.assertEqual(session.wait_for_exit(), status)
                line = says.replace("{dir}", re.escape(os.path.realpath(directory)))
                self.assertRegex(read_text(directory, "stderr.txt"), "^" + line + "\n$")


class CommandLineTest(CardsimTest):
    def test_help_version_and_the_longest_conversion(self):
        for option in ("--help", "-h"):
            with self.subTest(option):
                result = cardsim(option)
                self.assertEqual(result.returncode, 0)
                self.assertTrue(result.stdout.startswith("Usage: cardsim [OPTIONS] PROGRAM\n"))
                self.assertIn("0-99999", result.stdout)
                self.assertIn("after 100 ms", result.stdout)
        result = cardsim("--version")
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout, r"^cardsim \(adc8\) \d+\.\d+\.\d+\n$")
        # After the program's name they are the program's own.
        result = cardsim("voltmtr", "--help")
        self.assertEqual(result.returncode, 0)
        self.assertTrue(result.stdout.startswith("Usage: voltmtr [--help | --version]\n"), result.stdout)
        result = cardsim("mvmeter", "--version")
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout, r"^mvmeter \(adc8\) \d+\.\d+\.\d+\n$")
        result = cardsim("--conversion-us", "100000", "rtdtemp")
        self.assertEqual(result.returncode, 2)
        self.assert_one_line_error(result.stderr, "--conversion-us wants microseconds 0-99999")

    def test_redirected_standard_input_is_refused_before_anything_is_written(self):
        with temporary_directory() as directory:
            # Standard output is a terminal, standard input is not.
            controller, terminal = pty.openpty()
            self.addCleanup(os.close, controller)
            with os.fdopen(terminal, "wb") as terminal_output:
                for name, stdin in (("file", subprocess.DEVNULL), ("pipe", subprocess.PIPE)):
                    with self.subTest(name):
                        process = subprocess.Popen([CARDSIM, "rtdtemp"], cwd=directory, stdin=stdin,
                                                   stdout=terminal_output, stderr=subprocess.PIPE,
                                                   env=dict(os.environ, TERM="xterm-256color"))
                        _, errors = process.communicate(b"\0D" if stdin == subprocess.PIPE else None, timeout=10)
                        self.assertEqual(process.returncode, 1)
                        self.assertEqual(errors, b"cardsim: the standard input is not a terminal\n")
                        self.assertEqual(os.listdir(directory), [])


class SmallTerminalTest(CardsimTest):
    # 80 x 23: smaller than any screen fits (at 80 x 24 most screens show).
    def test_keys_wait_until_the_screen_can_be_shown(self):
        with temporary_directory() as directory:
            write_bytes(directory, "PT100.DAT", UNCALIBRATED)
            session = self.start("rtdtemp", directory, height=23)
            shown = session.wait_for("Ctrl-C to abort")
            self.assertIn("Enlarge the window", shown)
            # F10 in the hidden main menu would end the program unseen: it is held.
            session.keys("F10")
            time.sleep(0.3)
            self.assertFalse(os.path.exists(session.status_file))
            self.assertIn("Ctrl-C to abort", session.screen())
            session._tmux("resize-window", "-x", "80", "-y", "25")
            # Once the menu can be shown, the held F10 acts.
            self.assertEqual(session.wait_for_exit(), 0)
            with open(os.path.join(directory, "PT100.DAT"), "rb") as f:
                self.assertEqual(f.read(), UNCALIBRATED)

    def test_ctrl_c_aborts_while_the_screen_is_hidden(self):
        with temporary_directory() as directory:
            session = self.start("rtdtemp", directory, height=23)
            session.wait_for("Ctrl-C to abort")
            session.keys("C-c")
            self.assertEqual(session.wait_for_exit(), 128 + signal.SIGINT)
            self.assertFalse(os.path.exists(os.path.join(directory, "PT100.DAT")))


def readme_run_command(readme):
    # The set-up command that runs rtdtemp; its build steps are done already.
    for line in readme.split("\n"):
        if line.startswith("    scripts/install-deps.sh") and "cardsim rtdtemp" in line:
            return line.strip().split("cmake --build build && ", 1)[1]
    raise AssertionError("the README has no run command")


class ReadmeCommandsTest(unittest.TestCase):
    def test_ci_runs_the_readmes_test_command_as_it_stands(self):
        with open(os.path.join(SOURCE, "README.md")) as f:
            readme = f.read()
        with open(os.path.join(SOURCE, ".ci", "run")) as f:
            ci = f.read().split("\n")
        tests = [line.strip() for line in readme.split("\n")
                 if line.startswith("    scripts/install-deps.sh") and "ctest" in line]
        self.assertEqual(len(tests), 1, tests)
        self.assertIn(tests[0], ci)


    def test_the_commands_that_run_in_run_work_one_after_another_in_one_shell(self):
        # Each as the README gives it, in one shell, from a folder laid out as
        # the sources with the build's cardsim a stand-in that ends at once.
        with open(os.path.join(SOURCE, "README.md")) as f:
            commands = [line.strip().split("cmake --build build && ", 1)[-1] for line in f.read().split("\n")
                        if line.startswith("    ") and "cd run" in line]
        self.assertGreater(len(commands), 3, commands)
        with temporary_directory() as directory:
            os.symlink(os.path.join(os.path.abspath(SOURCE), "examples"), os.path.join(directory, "examples"))
            os.makedirs(os.path.join(directory, "build", "bin"))
            write_bytes(os.path.join(directory, "build", "bin"), "cardsim", b"#!/bin/sh\nexit 0\n")
            os.chmod(os.path.join(directory, "build", "bin", "cardsim"), 0o755)
            script = "set -e\n" + "\n".join(commands) + "\npwd\n"
            done = subprocess.run(["bash", "-c", script], cwd=directory, capture_output=True, text=True)
            self.assertEqual((done.returncode, done.stderr), (0, ""))
            self.assertEqual(os.path.realpath(done.stdout.strip()), os.path.realpath(directory))
            self.assertFalse(os.path.exists(os.path.join(directory, "run", "run")))


class FreshCloneTest(CardsimTest):
    @unittest.skipUnless(shutil.which("git") and os.path.isdir(os.path.join(SOURCE, ".git")),
                         "needs the git repository")
    def test_the_readme_run_command_lands_in_the_main_menu_and_leaves_the_clone_clean(self):
        with temporary_directory() as directory:
            clone = os.path.join(directory, "clone")
            subprocess.run(["git", "clone", "-q", SOURCE, clone], check=True)
            os.makedirs(os.path.join(clone, "build"))
            os.symlink(os.path.abspath(BIN), os.path.join(clone, "build", "bin"))
            with open(os.path.join(clone, "README.md")) as f:
                command = readme_run_command(f.read())
            session = TerminalSession(command, clone)
            self.addCleanup(session.close)
            shown = session.wait_for(MENU_LINE)
            self.assertNotIn(OPEN_ERROR.strip(), shown)
            session.keys("F1")
            # Plausible temperatures on all eight channels after the first sweep.
            session.wait_for("Meßeingang 7 =")
            deadline = time.monotonic() + 10
            temperatures = []
            while len(temperatures) < 8 and time.monotonic() < deadline:
                temperatures = re.findall(r"Meßeingang \d =\s+(-?\d+\.\d\d)", session.screen())
                time.sleep(0.01)
            self.assertEqual(len(temperatures), 8, session.screen())
            for t in map(float, temperatures):
                self.assertGreater(t, -40.0)
                self.assertLess(t, 200.0)
            session.keys("F10")
            session.wait_for(MENU_LINE)
            session.keys("F10")
            self.assertEqual(session.wait_for_exit(), 0)
            os.unlink(session.status_file)
            status = subprocess.run(["git", "status", "--porcelain"], cwd=clone, capture_output=True, text=True,
                                    check=True).stdout
            self.assertEqual(status, "")


if __name__ == "__main__":
    unittest.main(verbosity=2)
