"""rtdtemp started as built, in a real terminal: on the simulated card through
cardsim, and the hardware build on a machine that gives it no ports."""

import os
import unittest

from program_in_terminal import BIN, CardsimInTerminal, assert_terminal_restored, file_lines, read_bytes, \
    read_text, start_in_terminal, temporary_directory, terminate, write_bytes

MENU_LINE = " Temperaturen anzeigen = F1  "
OPEN_ERROR = " Fehler beim Öffnen der Abgleichdatei ! "
UNCALIBRATED = b" 0.000000E+00 \r\n" * 16


def answer_missing_file(session, menu_line=MENU_LINE):
    # Without its data file the program reports it and goes on to its menu on
    # a key.
    session.wait_for(OPEN_ERROR)
    session.literal("x")
    session.wait_for(menu_line)


class RtdtempInTerminal(CardsimInTerminal):
    def test_menu_display_and_end_store_the_file(self):
        with temporary_directory() as directory:
            session = self.start("--input 0=1000 --input 3=1385 rtdtemp", directory)
            answer_missing_file(session)
            rows = session.rows()
            self.assertEqual(rows[9][24:53], MENU_LINE)
            self.assertEqual(rows[17][24:53], " Messung beenden       = F10 ")
            self.assertIn("╔═════", rows[1])
            self.assertIn("█████", rows[5])
            # Yellow on cyan: bright yellow foreground on a cyan background.
            coloured = session.screen(colours=True).split("\n")[9]
            self.assertIn("\x1b[93m\x1b[46m" + MENU_LINE, coloured)

            session.keys("F1")
            session.wait_for("Anzeige der Temperaturen")
            session.wait_for("-247.54")
            self.assertEqual(session.rows()[9][24:55], " Meßeingang 0 =   -247.54   °C ")
            session.keys("F10")
            session.wait_for(MENU_LINE)
            session.keys("F10")
            self.assertEqual(session.wait_for_exit(), 0)
            self.assertEqual(read_bytes(directory, "PT100.DAT"), UNCALIBRATED)
            assert_terminal_restored(self, directory)

    def test_escape_and_a_digit_stand_for_a_function_key(self):
        with temporary_directory() as directory:
            write_bytes(directory, "pt100.dat", UNCALIBRATED)
            session = self.start("--input 0=0 rtdtemp", directory)
            session.wait_for(MENU_LINE)
            session.keys("Escape", "3")
            session.wait_for("Digitale Ausgänge")
            session.keys("Escape", "1")
            session.wait_for("Ausgang 1 =  HIGH")
            session.keys("Escape", "0")
            session.wait_for(MENU_LINE)
            session.keys("Escape", "0")
            self.assertEqual(session.wait_for_exit(), 0)
            self.assertTrue(os.path.exists(os.path.join(directory, "pt100.dat")))
            self.assertFalse(os.path.exists(os.path.join(directory, "PT100.DAT")))

    def test_a_termination_signal_stores_the_calibration_and_restores_the_terminal(self):
        with temporary_directory() as directory:
            write_bytes(directory, "PT100.DAT", UNCALIBRATED)
            trace = os.path.join(directory, "trace.txt")
            session = self.start("--input 2=1000 --trace %s rtdtemp" % trace, directory)
            session.wait_for(MENU_LINE)
            session.keys("F2")
            session.wait_for("Meßstelle wählen")
            session.literal("2")
            session.keys("F1")
            session.wait_for("Wert :")
            session.literal("100")
            session.keys("Enter")
            session.wait_for(" Nullabgleich")
            # The calibration screen is still open when the terminal is closed.
            self.assertEqual(terminate(session), 0)
            self.assertEqual(file_lines(directory, "PT100.DAT")[4], b" 1.000000E-01 ")
            assert_terminal_restored(self, directory)
            trace_lines = read_text(directory, "trace.txt").split("\n")
            self.assertRegex(trace_lines[0], r"^\d+ outb 0x100 0x32$")
            self.assertRegex(trace_lines[1], r"^\d+ outw 0x100 0x0032$")

    def test_ctrl_c_aborts_without_storing(self):
        with temporary_directory() as directory:
            session = self.start("rtdtemp", directory)
            answer_missing_file(session)
            session.keys("C-c")
            self.assertNotEqual(session.wait_for_exit(), 0)
            self.assertFalse(os.path.exists(os.path.join(directory, "PT100.DAT")))
            assert_terminal_restored(self, directory)


class HardwareRtdtemp(unittest.TestCase):
    def test_without_port_access_it_says_so_in_one_line_and_leaves_the_terminal_alone(self):
        with temporary_directory() as directory:
            session = start_in_terminal(self, os.path.join(BIN, "rtdtemp") + " 2> stderr.txt", directory)
            status = session.wait_for_exit()
            self.assertNotEqual(status, 0)
            message = read_text(directory, "stderr.txt")
            self.assertEqual(message.count("\n"), 1, message)
            self.assertIn("0x100", message)
            self.assertIn("cardsim rtdtemp", message)
            self.assertFalse(os.path.exists(os.path.join(directory, "PT100.DAT")))
            assert_terminal_restored(self, directory)


if __name__ == "__main__":
    unittest.main(verbosity=2)
