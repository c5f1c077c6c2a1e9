"""voltmtr started as built, in a real terminal, on the simulated card through
cardsim: the starter file under another case, a calibration of one channel,
the live display, the failure report and the end of the session."""

import os
import shutil
import signal
import time
import unittest

from terminal_session import TerminalSession, temporary_directory
from rtdtemp_e2e_test import BIN, assert_terminal_restored, cardsim_pid, sane_terminal_command

SOURCE = os.environ.get("ADC8_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
STARTER = os.path.join(SOURCE, "examples", "voltmtr.dat")
MENU_LINE = " Spannungen anzeigen       =  F1 "
# Longer than the card simulator takes to notice a changed inputs file.
INPUTS_NOTICED_S = 0.2


def file_lines(path):
    with open(path, "rb") as f:
        return f.read().split(b"\r\n")


class VoltmtrInTerminal(unittest.TestCase):
    def start(self, arguments, directory):
        command = sane_terminal_command(os.path.join(BIN, "cardsim") + " " + arguments)
        session = TerminalSession(command, directory)
        self.addCleanup(session.close)
        return session

    def set_input(self, directory, count):
        with open(os.path.join(directory, "inputs.txt"), "w") as f:
            f.write("3 %d\n" % count)
        time.sleep(INPUTS_NOTICED_S)

    def test_a_calibrated_channel_shows_its_voltage_and_the_file_keeps_its_name(self):
        with temporary_directory() as directory:
            shutil.copy(STARTER, os.path.join(directory, "VOLTMTR.DAT"))
            self.set_input(directory, 2048)
            session = self.start("--inputs inputs.txt voltmtr", directory)
            session.wait_for(MENU_LINE)
            self.assertEqual(session.rows()[9][22:55], MENU_LINE)
            self.assertEqual(session.rows()[4][31:40], "Hauptmenü")

            session.keys("F2")
            session.wait_for("Messtelle wählen (0 - 7) =  0 <<<<<<")
            session.literal("3")
            session.wait_for("Messtelle wählen (0 - 7) =  3 <<<<<<")
            session.keys("F1")
            session.wait_for("Nullwert eintasten  0.00 V")
            session.literal("0")
            session.keys("Enter")
            self.set_input(directory, 4094)
            session.keys("F2")
            session.wait_for("Endwert eintasten   0.00 V")
            session.literal("10")
            session.keys("Enter")
            session.wait_for("Endwert): 0 1 2 4 5 6 7")
            session.keys("F10")
            session.wait_for(MENU_LINE)
            self.assertEqual(sorted(os.listdir(directory)), [".stty-before", "VOLTMTR.DAT", "inputs.txt"])
            lines = file_lines(os.path.join(directory, "VOLTMTR.DAT"))
            self.assertEqual(lines[21:28], [b" 0", b" 10", b" 2048", b" 4094", b" 4.887585528194904E-003",
                                            b"-10.00977516174316", b""])

            self.set_input(directory, 3071)
            session.keys("F1")
            session.wait_for("Anzeige der Eingangsspannungen")
            session.wait_for(" Meßeingang  3 =     5.0     V")
            session.keys("F10")
            session.wait_for(MENU_LINE)
            session.keys("F10")
            self.assertEqual(session.wait_for_exit(), 0)
            assert_terminal_restored(self, directory)

    def test_without_its_file_it_ends_with_error_53_readable_afterwards(self):
        with temporary_directory() as directory:
            # The program ends at once: it starts on a line from the test, so
            # that the session is fully set up before it ends.
            command = "read go; %s voltmtr 2> stderr.txt" % os.path.join(BIN, "cardsim")
            session = TerminalSession(sane_terminal_command(command), directory)
            self.addCleanup(session.close)
            session.keys("Enter")
            self.assertEqual(session.wait_for_exit(), 53)
            # Said once the terminal is given back.
            with open(os.path.join(directory, "stderr.txt")) as f:
                report = f.read()
            self.assertTrue(report.startswith("Error 53"), report)
            self.assertIn("examples/voltmtr.dat", report)
            self.assertFalse(os.path.exists(os.path.join(directory, "voltmtr.dat")))
            assert_terminal_restored(self, directory)

    def test_a_termination_signal_on_the_display_ends_it_with_status_0(self):
        with temporary_directory() as directory:
            shutil.copy(STARTER, os.path.join(directory, "voltmtr.dat"))
            session = self.start("voltmtr", directory)
            session.wait_for(MENU_LINE)
            session.keys("F1")
            session.wait_for(" Meßeingang  7 =     0.0     V")
            os.kill(cardsim_pid(session), signal.SIGTERM)
            self.assertEqual(session.wait_for_exit(), 0)
            with open(STARTER, "rb") as starter, open(os.path.join(directory, "voltmtr.dat"), "rb") as kept:
                self.assertEqual(kept.read(), starter.read())
            assert_terminal_restored(self, directory)


if __name__ == "__main__":
    unittest.main(verbosity=2)
