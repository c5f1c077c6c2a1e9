"""tcmeter started as built, in a real terminal, on the simulated card through
cardsim: the starter file under another case, the calibration of one channel
with its type, the temperature with the reference junction from input 8, and
the failure report without the file."""

import os
import shutil
import unittest

from program_in_terminal import EXAMPLES, CardsimInTerminal, assert_console_main_menu, \
    assert_terminal_restored, change_inputs, file_lines, temporary_directory, write_inputs

STARTER = os.path.join(EXAMPLES, "THERM1.DAT")
MENU_LINE = " Temperaturen anzeigen     =  F1 "


def input_0(count):
    # The reference-junction sensor on input 8 at 20 degrees.
    return {8: 576, 0: count}


class TcmeterInTerminal(CardsimInTerminal):
    def test_a_calibrated_thermocouple_shows_its_compensated_temperature(self):
        with temporary_directory() as directory:
            shutil.copy(STARTER, os.path.join(directory, "therm1.dat"))
            write_inputs(directory, input_0(100))
            session = self.start("--inputs inputs.txt tcmeter", directory)
            assert_console_main_menu(self, session, MENU_LINE, 7)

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
            session.wait_for("Endwert eintasten  10.00 mV")
            change_inputs(directory, input_0(3000))
            session.literal("50")
            session.keys("Enter")
            session.wait_for("Messung beenden         = F10")
            session.keys("F10")
            session.wait_for(MENU_LINE)
            self.assertEqual(sorted(os.listdir(directory)), [".stty-before", "inputs.txt", "therm1.dat"])
            lines = file_lines(directory, "therm1.dat")
            self.assertEqual(lines[0:7], [b" 0", b" 50", b" 100", b" 3000", b" 1.724137924611568E-002",
                                          b"-1.724137902259827", b"3"])

            # 1550 counts are 25 mV: about 602 degrees, and 20 at the junction.
            change_inputs(directory, input_0(1550))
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
        self.assert_missing_file_ends_with_error_53("tcmeter", "THERM1.DAT")


if __name__ == "__main__":
    unittest.main(verbosity=2)
