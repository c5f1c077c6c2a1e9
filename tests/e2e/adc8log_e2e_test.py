"""adc8log as built, on the simulated card: the README's first run read back
with Python's csv module against the starter calibration, the end on each
signal, the status line on a terminal, and a refusal."""

import contextlib
import csv
import fcntl
import os
import shutil
import signal
import socket
import struct
import subprocess
import termios
import time
import unittest

from program_in_terminal import BIN, CARDSIM, EXAMPLES, read_text, temporary_directory
from terminal_session import TerminalSession

ADC8LOG = os.path.join(BIN, "adc8log")


def single(value):
    """The value rounded to a single, as the programs keep it."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def pt100_celsius(gain, offset, count):
    """rtdtemp's temperature: the line in double from the singles, then the polynomial."""
    r = single(gain) * count + single(offset)
    return single(((1.0825e-06 * r + 0.000614993) * r + 2.40341) * r + -247.545)


def record(directory, *arguments, **kwargs):
    return subprocess.run([CARDSIM] + list(arguments), cwd=directory, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=20, **kwargs)


class FirstRunTest(unittest.TestCase):
    def test_ten_rows_of_rtdtemp_from_the_starter_file_read_back_as_the_inputs_through_its_calibration(self):
        with temporary_directory() as directory:
            shutil.copy(os.path.join(EXAMPLES, "PT100.DAT"), directory)
            words = read_text(directory, "PT100.DAT").split()
            counts = [1385, 1000, 2500, 0, 4095, 700, 1500, 3000]
            inputs = sum((["--input", "%d=%d" % (i, c)] for i, c in enumerate(counts)), [])
            run = record(directory, *inputs, "adc8log", "rtdtemp", "--count", "10", "--interval", "100ms",
                         "--output", "rows.csv")
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertEqual(run.stderr, "")  # no status line without a terminal
            with open(os.path.join(directory, "rows.csv"), newline="") as f:
                rows = list(csv.DictReader(f))
            self.assertEqual(len(rows), 10)
            self.assertEqual(list(rows[0].keys()), ["time"] + ["ch%d_celsius" % i for i in range(8)])
            for row in rows:
                self.assertRegex(row["time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d)$")
                for i, count in enumerate(counts):
                    expected = pt100_celsius(float(words[2 * i]), float(words[2 * i + 1]), count)
                    self.assertEqual(single(float(row["ch%d_celsius" % i])), expected, (i, row))

    def test_the_rows_go_to_standard_output_with_their_header(self):
        with temporary_directory() as directory:
            shutil.copy(os.path.join(EXAMPLES, "voltmtr.dat"), directory)
            run = record(directory, "adc8log", "voltmtr", "--count", "2", "--interval", "0", "--channels", "2,5",
                         "--format", "jsonl")
            self.assertEqual(run.returncode, 0, run.stderr)
            lines = run.stdout.splitlines()
            self.assertEqual(len(lines), 2)
            self.assertRegex(lines[0], r'^\{"time":"[^"]+","ch2_volts":[-0-9.e]+,"ch5_volts":[-0-9.e]+\}$')

    def test_a_missing_data_file_is_one_line_and_status_1_and_makes_no_file(self):
        with temporary_directory() as directory:
            run = record(directory, "adc8log", "tcmeter", "--output", "rows.csv")
            self.assertEqual(run.returncode, 1)
            self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
            self.assertTrue(run.stderr.startswith("adc8log: THERM1.DAT: not in "), run.stderr)
            self.assertFalse(os.path.exists(os.path.join(directory, "rows.csv")))
            usage = record(directory, "adc8log", "tcmeter", "--interval", "soon")
            self.assertEqual(usage.returncode, 2)


class SignalTest(unittest.TestCase):
    def test_sigterm_sigint_and_sighup_end_the_recording_after_a_whole_row_with_status_0(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=number.name), temporary_directory() as directory:
                shutil.copy(os.path.join(EXAMPLES, "MVMETER.DAT"), directory)
                recorder = subprocess.Popen([CARDSIM, "adc8log", "mvmeter", "--interval", "50ms", "--output",
                                             "rows.csv"], cwd=directory, stdin=subprocess.DEVNULL,
                                            stderr=subprocess.PIPE, text=True)
                deadline = time.monotonic() + 10
                path = os.path.join(directory, "rows.csv")
                while time.monotonic() < deadline and (not os.path.exists(path) or
                                                       read_text(directory, "rows.csv").count("\n") < 3):
                    time.sleep(0.01)
                recorder.send_signal(number)
                self.assertEqual(recorder.wait(timeout=10), 0)
                self.assertEqual(recorder.stderr.read(), "")
                text = read_text(directory, "rows.csv")
                self.assertTrue(text.endswith("\n"))
                for line in text.splitlines()[1:]:
                    self.assertEqual(line.count(","), 8, line)


def wait_until_full(reader_end, timeout=5):
    """Until the pipe holds nearly what a pipe takes (64 KiB) and takes no
    more: the writer is held."""
    deadline = time.monotonic() + timeout
    held_since, last = None, -1
    while time.monotonic() < deadline:
        waiting = struct.unpack("i", fcntl.ioctl(reader_end, termios.FIONREAD, b"\0" * 4))[0]
        if waiting >= 60000 and waiting == last:
            if time.monotonic() - held_since >= 0.2:
                return
        else:
            held_since, last = time.monotonic(), waiting
        time.sleep(0.01)
    raise AssertionError("the pipe never filled")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class PipeTest(unittest.TestCase):
    """Pipes and FIFOs: a reader that leaves, one that takes nothing, none."""

    def recorder(self, directory, options, stdout):
        shutil.copy(os.path.join(EXAMPLES, "VOLTDIO.DAT"), directory)
        process = subprocess.Popen([CARDSIM, "--input", "0=1", "adc8log", "voltdio", "--interval", "0"] + options,
                                   cwd=directory, stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                                   text=True)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    def test_a_reader_that_leaves_ends_the_run_in_one_line_with_or_without_network_outputs(self):
        for network in ([], ["--listen", "127.0.0.1:%d" % free_port()], ["--mqtt", "127.0.0.1:%d" % free_port()]):
            with self.subTest(network=network), temporary_directory() as directory:
                recorder = self.recorder(directory, ["--output", "-"] + network, subprocess.PIPE)
                recorder.stdout.readline()
                recorder.stdout.readline()
                recorder.stdout.close()  # as head -2 does
                self.assertEqual(recorder.wait(timeout=5), 1)
                said = [line for line in recorder.stderr.read().splitlines() if "mqtt" not in line]
                self.assertEqual(said, ["adc8log: cannot write standard output: its reader went away"])

    def test_a_fifo_is_written_only_its_reader_leaving_ends_the_run_and_no_reader_is_refused(self):
        with temporary_directory() as directory:
            fifo = os.path.join(directory, "rows.fifo")
            os.mkfifo(fifo)
            nobody = self.recorder(directory, ["--output", "rows.fifo"], subprocess.DEVNULL)
            self.assertEqual(nobody.wait(timeout=5), 1)
            self.assertEqual(nobody.stderr.read(), "adc8log: cannot open rows.fifo: no process reads it\n")
            reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
            recorder = self.recorder(directory, ["--output", "rows.fifo"], subprocess.DEVNULL)
            deadline = time.monotonic() + 5
            taken = b""
            while len(taken) < 10 and time.monotonic() < deadline:
                with contextlib.suppress(BlockingIOError):
                    taken += os.read(reader, 10)
                time.sleep(0.01)
            os.close(reader)  # as head -c 10 does
            self.assertEqual(recorder.wait(timeout=5), 1)
            self.assertEqual(recorder.stderr.read(), "adc8log: cannot write rows.fifo: its reader went away\n")

    def test_each_stop_signal_ends_a_run_whose_reader_takes_nothing_within_a_second(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            for where in ("pipe", "fifo"):
                with self.subTest(signal=number.name, output=where), temporary_directory() as directory:
                    if where == "pipe":
                        reader_end, writer_end = os.pipe()
                        recorder = self.recorder(directory, ["--output", "-", "--mqtt", "127.0.0.1:%d" % free_port()],
                                                 writer_end)
                        os.close(writer_end)
                    else:
                        os.mkfifo(os.path.join(directory, "rows.fifo"))
                        reader_end = os.open(os.path.join(directory, "rows.fifo"), os.O_RDONLY | os.O_NONBLOCK)
                        recorder = self.recorder(directory, ["--output", "rows.fifo"], subprocess.DEVNULL)
                    self.addCleanup(os.close, reader_end)
                    # The pipe full, the recorder held in its write.
                    wait_until_full(reader_end)
                    sent = time.monotonic()
                    recorder.send_signal(number)
                    self.assertEqual(recorder.wait(timeout=5), 0)
                    self.assertLess(time.monotonic() - sent, 1.0)


class TerminalTest(unittest.TestCase):
    def test_the_status_line_shows_on_a_terminal_and_is_gone_at_the_end(self):
        with temporary_directory() as directory:
            shutil.copy(os.path.join(EXAMPLES, "PT100.DAT"), directory)
            session = TerminalSession("trap : INT; %s adc8log rtdtemp --interval 0 --output rows.csv" % CARDSIM,
                                      directory)
            self.addCleanup(session.close)
            session.wait_for(" rows, ")
            self.assertIn(" skipped |", session.screen())
            session.keys("C-c")
            self.assertEqual(session.wait_for_exit(), 0)
            self.assertNotIn(" rows, ", session.screen())
            self.assertGreater(read_text(directory, "rows.csv").count("\n"), 1)


class HardwareBinaryTest(unittest.TestCase):
    def test_without_port_access_it_says_so_in_one_line_before_any_file(self):
        with temporary_directory() as directory:
            run = subprocess.run([ADC8LOG, "rtdtemp", "--output", "rows.csv"], cwd=directory,
                                 capture_output=True, text=True, timeout=10)
            if run.returncode == 0:
                self.skipTest("this machine grants port access")
            self.assertEqual(run.returncode, 1)
            self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
            self.assertIn("adc8log: cannot reach the converter card", run.stderr)
            self.assertEqual(os.listdir(directory), [])
            self.assertIn("Usage: adc8log PROGRAM", subprocess.run([ADC8LOG, "--help"], capture_output=True,
                                                                   text=True).stdout)


if __name__ == "__main__":
    unittest.main()
