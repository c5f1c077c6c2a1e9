"""voltmtr started as built, in a real terminal, on the simulated card through
cardsim: the starter file under another case, a calibration of one channel,
the live display, the failure report and the end of the session."""

import os
import shutil
import unittest

from program_in_terminal import EXAMPLES, CardsimInTerminal, assert_console_main_menu, \
    assert_terminal_restored, change_inputs, file_lines, read_bytes, temporary_directory, terminate, \
    write_inputs

STARTER = os.path.join(EXAMPLES, "voltmtr.dat")
MENU_LINE = " Spannungen anzeigen       =  F1 "


class VoltmtrInTerminal(CardsimInTerminal):
    def test_a_calibrated_channel_shows_its_voltage_and_the_file_keeps_its_name(self):
        with temporary_directory() as directory:
            shutil.copy(STARTER, os.path.join(directory, "VOLTMTR.DAT"))
            write_inputs(directory, {3: 2048})
            session = self.start("--inputs inputs.txt voltmtr", directory)
            assert_console_main_menu(self, session, MENU_LINE, 9)

            session.keys("F2")
            session.wait_for("Messtelle wählen (0 - 7) =  0 <<<<<<")
            session.literal("3")
            session.wait_for("Messtelle wählen (0 - 7) =  3 <<<<<<")
            session.keys("F1")
            session.wait_for("Nullwert eintasten  0.00 V")
            session.literal("0")
            session.keys("Enter")
            change_inputs(directory, {3: 4094})
            session.keys("F2")
            session.wait_for("Endwert eintasten  10.00 V")
            session.literal("10")
            session.keys("Enter")
            session.keys("F10")
            session.wait_for(MENU_LINE)
            self.assertEqual(sorted(os.listdir(directory)), [".stty-before", "VOLTMTR.DAT", "inputs.txt"])
            lines = file_lines(directory, "VOLTMTR.DAT")
            self.assertEqual(lines[21:28], [b" 0", b" 10", b" 2048", b" 4094", b" 4.887585528194904E-003",
                                            b"-10.00977516174316", b""])

            change_inputs(directory, {3: 3071})
            session.keys("F1")
            session.wait_for("Anzeige der Eingangsspannungen")
            session.wait_for(" Meßeingang  3 =     5.0     V")
            session.keys("F10")
            session.wait_for(MENU_LINE)
            session.keys("F10")
            self.assertEqual(session.wait_for_exit(), 0)
            assert_terminal_restored(self, directory)

    def test_without_its_file_it_ends_with_error_53_readable_afterwards(self):
        self.assert_missing_file_ends_with_error_53("voltmtr", "voltmtr.dat")

    def test_a_termination_signal_on_the_display_ends_it_with_status_0(self):
        with temporary_directory() as directory:
            shutil.copy(STARTER, os.path.join(directory, "voltmtr.dat"))
            session = self.start("voltmtr", directory)
            session.wait_for(MENU_LINE)
            session.keys("F1")
            session.wait_for(" Meßeingang  7 =     ")
            self.assertEqual(terminate(session), 0)
            self.assertEqual(read_bytes(directory, "voltmtr.dat"), read_bytes(EXAMPLES, "voltmtr.dat"))
            assert_terminal_restored(self, directory)


if __name__ == "__main__":
    unittest.main(verbosity=2)
