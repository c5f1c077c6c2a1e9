"""voltdio started as built, in a real terminal, on the simulated card through
cardsim: the menu, the display in volts, a calibration, the binary data file
and the ways out."""

import os
import signal
import struct
import time
import unittest

from program_in_terminal import CardsimInTerminal, assert_terminal_restored, cardsim_pid, read_bytes, \
    temporary_directory, terminate, write_bytes
from rtdtemp_e2e_test import answer_missing_file

MENU_LINE = " Spannungen anzeigen   = F1  "
RECORD_SIZE = 192


def singles(data):
    # The record's 48 singles, least significant byte first.
    return struct.unpack("<48f", data[:RECORD_SIZE])


class VoltdioInTerminal(CardsimInTerminal):
    def test_first_run_calibrates_a_channel_and_stores_the_whole_record(self):
        with temporary_directory() as directory:
            session = self.start("--input 1=95 voltdio", directory)
            answer_missing_file(session, MENU_LINE)
            self.assertEqual(session.rows()[9][24:53], MENU_LINE)

            session.keys("F1")
            session.wait_for("Anzeige der Spannungen")
            session.wait_for(" Meßeingang 7 =       0.00   V ")
            session.keys("F10")
            session.wait_for(MENU_LINE)

            session.keys("F2")
            session.wait_for("Meßstelle wählen")
            session.literal("1")
            session.wait_for("(0 - 7)  1  <<<<<<")
            session.keys("F1")
            session.wait_for("Pegel:")
            session.literal("0,5")
            session.keys("Enter")
            session.wait_for(" Nullabgleich")
            session.keys("F10")
            # Every channel without two distinct points has its error screen;
            # channel 1 gets the line through its point and the origin.
            for channel in (0, 2, 3, 4, 5, 6, 7):
                session.wait_for(" Abgleichfehler bei Kanal  %d " % channel)
                session.literal(" ")
            session.wait_for(MENU_LINE)
            session.keys("F10")
            self.assertEqual(session.wait_for_exit(), 0)
            data = read_bytes(directory, "VOLTDIO.DAT")
            self.assertEqual(len(data), RECORD_SIZE)
            values = singles(data)
            self.assertEqual(values[0 * 8 + 1], 0.5)   # y1 of channel 1
            self.assertEqual(values[2 * 8 + 1], 95.0)  # x1 of channel 1
            self.assertAlmostEqual(values[4 * 8 + 1], 0.5 / 95, places=7)  # s of channel 1
            self.assertEqual(values[4 * 8 + 2], 0.0)
            assert_terminal_restored(self, directory)

    def test_a_termination_signal_stores_the_record_and_ctrl_c_stores_nothing(self):
        with temporary_directory() as directory:
            record = struct.pack("<48f", *([0.0] * 32 + [0.0025] * 8 + [-0.2375] * 8))
            write_bytes(directory, "voltdio.dat", record)
            session = self.start("--input 4=2095 voltdio", directory)
            session.wait_for(MENU_LINE)
            session.keys("F1")
            session.wait_for(" Meßeingang 4 =       5.00   V ")
            self.assertEqual(terminate(session), 0)
            self.assertEqual(read_bytes(directory, "voltdio.dat"), record)
            self.assertFalse(os.path.exists(os.path.join(directory, "VOLTDIO.DAT")))
            assert_terminal_restored(self, directory)

        with temporary_directory() as directory:
            session = self.start("voltdio", directory)
            answer_missing_file(session, MENU_LINE)
            session.keys("C-c")
            self.assertNotEqual(session.wait_for_exit(), 0)
            self.assertFalse(os.path.exists(os.path.join(directory, "VOLTDIO.DAT")))
            assert_terminal_restored(self, directory)

    def test_hangups_in_a_row_end_it_as_its_normal_end_with_the_record_stored(self):
        """Closing a terminal sends SIGHUP more than once: the first starts the
        way out, the others change nothing of it."""
        with temporary_directory() as directory:
            session = self.start("voltdio", directory)
            answer_missing_file(session, MENU_LINE)
            pid = cardsim_pid(session)
            deadline = time.monotonic() + 10
            try:
                while time.monotonic() < deadline:
                    os.kill(pid, signal.SIGHUP)
            except ProcessLookupError:
                pass  # ended and gone
            self.assertEqual(session.wait_for_exit(), 0)
            self.assertEqual(len(read_bytes(directory, "VOLTDIO.DAT")), RECORD_SIZE)


if __name__ == "__main__":
    unittest.main(verbosity=2)
