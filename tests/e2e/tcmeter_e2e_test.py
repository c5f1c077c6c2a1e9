"""tcmeter started as built, in a real terminal, on the simulated card through
cardsim: the starter file under another case, the calibration of one channel
with its type, the temperature with the reference junction from input 8, and
the failure report without the file."""

import os
import shutil
import time
import unittest

from terminal_session import TerminalSession, temporary_directory
from rtdtemp_e2e_test import BIN, assert_terminal_restored, sane_terminal_command

SOURCE = os.environ.get("ADC8_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
STARTER = os.path.join(SOURCE, "examples", "THERM1.DAT")
MENU_LINE = " Temperaturen anzeigen     =  F1 "
# Longer than the card simulator takes to notice a changed inputs file.
INPUTS_NOTICED_S = 0.2


class TcmeterInTerminal(unittest.TestCase):
    def start(self, arguments, directory):
        command = sane_terminal_command(os.path.join(BIN, "cardsim") + " " + arguments)
        session = TerminalSession(command, directory)
        self.addCleanup(session.close)
        return session

    def set_input_0(self, directory, count):
        with open(os.path.join(directory, "inputs.txt"), "w") as f:
            f.write("8 576\n0 %d\n" % count)
        time.sleep(INPUTS_NOTICED_S)

    def test_a_calibrated_thermocouple_shows_its_compensated_temperature(self):
        with temporary_directory() as directory:
            shutil.copy(STARTER, os.path.join(directory, "therm1.dat"))
            self.set_input_0(directory, 100)
            session = self.start("--inputs inputs.txt tcmeter", directory)
            session.wait_for(MENU_LINE)
            self.assertEqual(session.rows()[7][22:55], MENU_LINE)
            self.assertEqual(session.rows()[4][31:40], "Hauptmenü")

            session.keys("F4")
            session.wait_for(" Die Temperatur der Vergleichsstelle beträgt  20 Grad")
            session.keys("F10")
            session.wait_for(MENU_LINE)

            session.keys("F3")
            session.wait_for("Messtelle wählen (0 - 7) =   <<<<<<")
            session.literal("0")
            session.wait_for(" Fühler wählen")
            session.literal("3")
            session.wait_for("Nullwert eintasten  0.00 mV")
            session.literal("0")
            session.keys("Enter")
            session.wait_for("Endwert eintasten   0.00 mV")
            self.set_input_0(directory, 3000)
            session.literal("50")
            session.keys("Enter")
            session.wait_for("Messung beenden         = F10")
            session.keys("F10")
            session.wait_for(MENU_LINE)
            self.assertEqual(sorted(os.listdir(directory)), [".stty-before", "inputs.txt", "therm1.dat"])
            with open(os.path.join(directory, "therm1.dat"), "rb") as f:
                lines = f.read().split(b"\r\n")
            self.assertEqual(lines[0:7], [b" 0", b" 50", b" 100", b" 3000", b" 1.724137924611568E-002",
                                          b"-1.724137902259827", b"3"])

            # 1550 counts are 25 mV: about 602 degrees, and 20 at the junction.
            self.set_input_0(directory, 1550)
            session.keys("F1")
            session.wait_for("Messstelle 0 =     622    Grad  NiCr-Ni")
            session.keys("F10")
            session.wait_for(MENU_LINE)
            session.keys("F2")
            session.wait_for(" Messeingang 0 =    25.0 mV      NiCr-Ni")
            session.keys("F10")
            session.wait_for(MENU_LINE)
            session.keys("F10")
            self.assertEqual(session.wait_for_exit(), 0)
            assert_terminal_restored(self, directory)

    def test_without_its_file_it_ends_with_error_53_readable_afterwards(self):
        with temporary_directory() as directory:
            session = self.start("tcmeter 2> stderr.txt", directory)
            self.assertEqual(session.wait_for_exit(), 53)
            with open(os.path.join(directory, "stderr.txt")) as f:
                report = f.read()
            self.assertTrue(report.startswith("Error 53"), report)
            self.assertIn("examples/THERM1.DAT", report)
            self.assertFalse(os.path.exists(os.path.join(directory, "THERM1.DAT")))
            assert_terminal_restored(self, directory)


if __name__ == "__main__":
    unittest.main(verbosity=2)
