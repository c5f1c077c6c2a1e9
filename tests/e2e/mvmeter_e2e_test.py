"""mvmeter started as built, in a real terminal, on the simulated card through
cardsim: a calibration of all eight channels with the inputs changed between
the two points, the display it gives, the way out on SIGTERM in the middle of
an entry, and the I/O error report of a short MVMETER.DAT."""

import os
import shutil
import signal
import time
import unittest

from terminal_session import TerminalSession, temporary_directory
from rtdtemp_e2e_test import assert_terminal_restored, cardsim_pid, sane_terminal_command

BIN = os.environ.get("ADC8_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "bin"))
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")

MENU_LINE = " Spannungen anzeigen    =  F1 "
CALIBRATION_LINE = " Nullabgleich         =  F1 "


def six_byte_real(data):
    # Exponent biased by 129 (0 is zero), 39-bit fraction least significant
    # byte first, sign in bit 7 of the last byte.
    if data[0] == 0:
        return 0.0
    fraction = int.from_bytes(data[1:6], "little") & ((1 << 39) - 1)
    value = (1 + fraction / 2.0 ** 39) * 2.0 ** (data[0] - 129)
    return -value if data[5] & 0x80 else value


def write_inputs(path, count):
    # The inputs file is read again when it changes; a new name and a rename
    # make the change whole.
    with open(path + ".new", "w") as f:
        f.write("".join("%d %d\n" % (k, count) for k in range(8)))
    os.replace(path + ".new", path)


class MvmeterInTerminal(unittest.TestCase):
    def start(self, arguments, directory):
        command = sane_terminal_command(os.path.join(BIN, "cardsim") + " " + arguments + " 2> stderr.txt")
        session = TerminalSession(command, directory)
        self.addCleanup(session.close)
        return session

    def enter_point(self, session, channel, key, millivolts):
        session.literal(str(channel))
        session.keys(key)
        session.wait_for("eintasten")
        session.literal(millivolts)
        session.keys("Enter")
        session.wait_for(CALIBRATION_LINE)

    def test_a_calibration_of_every_channel_is_stored_and_shown(self):
        with temporary_directory() as directory:
            shutil.copy(os.path.join(EXAMPLES, "MVMETER.DAT"), directory)
            inputs = os.path.join(directory, "inputs.txt")
            write_inputs(inputs, 100)
            session = self.start("--inputs inputs.txt mvmeter", directory)
            session.wait_for(MENU_LINE)
            self.assertEqual(session.rows()[3][14:23], "HAUPTMENÜ")
            coloured = session.screen(colours=True).split("\n")
            self.assertIn("\x1b[97mHAUPTMENÜ", coloured[3])

            session.keys("F2")
            session.wait_for(CALIBRATION_LINE)
            for channel in range(8):
                self.enter_point(session, channel, "F1", "0")
            write_inputs(inputs, 3100)
            time.sleep(0.3)  # cardsim looks at the file every 100 ms
            for channel in range(8):
                self.enter_point(session, channel, "F2", "1000")
            session.keys("F10")
            session.wait_for(MENU_LINE)

            write_inputs(inputs, 1600)
            time.sleep(0.3)
            session.keys("F1")
            session.wait_for("500.0")
            rows = session.rows()
            for channel in range(8):
                self.assertEqual(rows[7 + channel][14:43], "Meßeingang %d =      500.0  mV" % channel)
            session.keys("F10")
            session.wait_for(MENU_LINE)
            session.keys("F10")
            self.assertEqual(session.wait_for_exit(), 0)
            assert_terminal_restored(self, directory)

            with open(os.path.join(directory, "MVMETER.DAT"), "rb") as f:
                data = f.read()
            self.assertEqual(len(data), 336)
            for channel in range(8):
                values = [six_byte_real(data[6 * (7 * channel + t):6 * (7 * channel + t + 1)]) for t in range(7)]
                self.assertEqual(values[:4], [0.0, 1000.0, 100.0, 3100.0])
                self.assertAlmostEqual(values[4], 1 / 3, places=10)
                self.assertAlmostEqual(values[5], -100 / 3, places=8)
                self.assertEqual(values[6], 0.0)

    def test_sigterm_in_the_middle_of_an_entry_ends_at_once_and_writes_nothing(self):
        with temporary_directory() as directory:
            shutil.copy(os.path.join(EXAMPLES, "MVMETER.DAT"), directory)
            session = self.start("mvmeter", directory)
            session.wait_for(MENU_LINE)
            session.keys("F2")
            session.wait_for(CALIBRATION_LINE)
            session.keys("F1")
            session.wait_for("Nullwert eintasten")
            session.literal("12,5-")  # the sign key shows left of the digits
            session.wait_for("-12,5")
            os.kill(cardsim_pid(session), signal.SIGTERM)
            self.assertEqual(session.wait_for_exit(timeout=2.0), 0)
            assert_terminal_restored(self, directory)
            with open(os.path.join(directory, "MVMETER.DAT"), "rb") as f:
                self.assertEqual(f.read(), bytes(336))


    def test_a_short_file_ends_with_io_error_100_readable_after_the_program(self):
        with temporary_directory() as directory:
            with open(os.path.join(directory, "mvmeter.dat"), "wb") as f:
                f.write(bytes(100))
            session = self.start("mvmeter", directory)
            self.assertEqual(session.wait_for_exit(), 100)
            assert_terminal_restored(self, directory)
            with open(os.path.join(directory, "stderr.txt")) as f:
                report = f.read()
            self.assertEqual(report.count("\n"), 1, report)
            self.assertIn("Error 100", report)
            self.assertIn("MVMETER.DAT", report)


if __name__ == "__main__":
    unittest.main(verbosity=2)
