"""mvmeter started as built, in a real terminal, on the simulated card through
cardsim: a calibration of all eight channels with the inputs changed between
the two points, the display it gives, the way out on SIGTERM in the middle of
an entry, and the I/O error report of a short MVMETER.DAT."""

import os
import shutil
import unittest

from program_in_terminal import EXAMPLES, CardsimInTerminal, assert_terminal_restored, change_inputs, \
    read_bytes, read_text, temporary_directory, terminate, write_bytes, write_inputs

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


def all_inputs(count):
    return {k: count for k in range(8)}


class MvmeterInTerminal(CardsimInTerminal):
    def start(self, arguments, directory):
        return super().start(arguments + " 2> stderr.txt", directory)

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
            write_inputs(directory, all_inputs(100))
            session = self.start("--inputs inputs.txt mvmeter", directory)
            session.wait_for(MENU_LINE)
            self.assertEqual(session.rows()[3][14:23], "HAUPTMENÜ")
            coloured = session.screen(colours=True).split("\n")
            self.assertIn("\x1b[97mHAUPTMENÜ", coloured[3])

            session.keys("F2")
            session.wait_for(CALIBRATION_LINE)
            for channel in range(8):
                self.enter_point(session, channel, "F1", "0")
            change_inputs(directory, all_inputs(3100))
            for channel in range(8):
                self.enter_point(session, channel, "F2", "1000")
            session.keys("F10")
            session.wait_for(MENU_LINE)

            change_inputs(directory, all_inputs(1600))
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

            data = read_bytes(directory, "MVMETER.DAT")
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
            self.assertEqual(terminate(session, timeout=2.0), 0)
            assert_terminal_restored(self, directory)
            self.assertEqual(read_bytes(directory, "MVMETER.DAT"), read_bytes(EXAMPLES, "MVMETER.DAT"))

    def test_esc_in_the_entry_starts_it_again_and_the_digits_after_it_count(self):
        with temporary_directory() as directory:
            shutil.copy(os.path.join(EXAMPLES, "MVMETER.DAT"), directory)
            session = self.start("mvmeter", directory)
            session.wait_for(MENU_LINE)
            session.keys("Escape")
            session.literal("2")  # Esc 2 in the menu: F2
            session.wait_for(CALIBRATION_LINE)
            session.keys("F1")
            session.wait_for("Nullwert eintasten")
            session.literal("12")
            session.wait_for("12")
            session.keys("Escape")
            session.literal("34")  # at once after Esc: digits, written over the 12
            session.wait_for("34")
            self.assertEqual(session.rows()[14][18:23], " 34  ")
            session.keys("Enter")
            session.wait_for(CALIBRATION_LINE)
            self.assertEqual(terminate(session, timeout=2.0), 0)
            assert_terminal_restored(self, directory)

    def test_f10_pasted_after_twenty_keys_leaves_the_display(self):
        with temporary_directory() as directory:
            shutil.copy(os.path.join(EXAMPLES, "MVMETER.DAT"), directory)
            session = self.start("mvmeter", directory)
            session.wait_for(MENU_LINE)
            session.keys("F1")
            session.wait_for(" Ende  = F10 ")
            # One burst: more keys than the keyboard buffer holds, then F10.
            session.keys(*"abcdefghijklmnopqrst", "F10")
            session.wait_for(MENU_LINE, timeout=2.0)
            session.keys("F10")
            self.assertEqual(session.wait_for_exit(), 0)
            assert_terminal_restored(self, directory)

    def test_a_short_file_ends_with_io_error_100_readable_after_the_program(self):
        with temporary_directory() as directory:
            write_bytes(directory, "mvmeter.dat", bytes(100))
            session = self.start("mvmeter", directory)
            self.assertEqual(session.wait_for_exit(), 100)
            assert_terminal_restored(self, directory)
            report = read_text(directory, "stderr.txt")
            self.assertEqual(report.count("\n"), 1, report)
            self.assertIn("Error 100", report)
            self.assertIn("MVMETER.DAT", report)


if __name__ == "__main__":
    unittest.main(verbosity=2)
