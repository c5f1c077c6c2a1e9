"""Files and keys that must not hang a program, through the built cardsim in a
real terminal: a FIFO or an endless device under the data file's name, and a
paste of 10,000 keys; and the screens on a terminal of 80 x 24."""

import fcntl
import os
import struct
import termios
import time
import unittest

from program_in_terminal import EXAMPLES, CardsimInTerminal, assert_terminal_restored, read_bytes, \
    temporary_directory, terminate, write_bytes
from rtdtemp_e2e_test import MENU_LINE, OPEN_ERROR, UNCALIBRATED

DISPLAY_TITLE = "Anzeige der Temperaturen"


class DataFileThatIsNoFile(CardsimInTerminal):
    def test_a_fifo_is_an_open_error_at_once_and_a_signal_is_heard(self):
        with temporary_directory() as directory:
            fifo = os.path.join(directory, "PT100.DAT")
            os.mkfifo(fifo)  # an ordinary open waits for a writer for ever
            session = self.start("rtdtemp", directory)
            session.wait_for(OPEN_ERROR, timeout=5)
            self.assertEqual(terminate(session, timeout=5), 255)
            self.assertTrue(os.path.exists(fifo) and not os.path.isfile(fifo))
            assert_terminal_restored(self, directory)

    def test_a_link_to_an_endless_device_is_an_open_error_at_once(self):
        with temporary_directory() as directory:
            link = os.path.join(directory, "PT100.DAT")
            os.symlink("/dev/zero", link)  # read whole, it never ends
            session = self.start("rtdtemp", directory)
            session.wait_for(OPEN_ERROR, timeout=5)
            session.literal("x")
            self.assertEqual(session.wait_for_exit(timeout=5), 255)
            self.assertEqual(os.readlink(link), "/dev/zero")
            assert_terminal_restored(self, directory)


def wait_until_read(session, quiet=0.1, within=2.0):
    """Until the program has read all that was typed: the terminal's input
    queue has stayed empty for `quiet` seconds (or `within` has passed)."""
    tty = session._tmux("display-message", "-p", "#{pane_tty}").strip()
    fd = os.open(tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        start = time.monotonic()
        empty_since = None
        while time.monotonic() - start < within:
            waiting = struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]
            now = time.monotonic()
            empty_since = (empty_since or now) if waiting == 0 else None
            if empty_since is not None and now - empty_since >= quiet:
                return
            time.sleep(0.005)
    finally:
        os.close(fd)


class Paste(CardsimInTerminal):
    def press_after_paste(self, session, key, text):
        """Pastes 10,000 keys, presses `key` once the paste is read (a key
        that comes while the keyboard buffer is full is dropped, as on the
        PC) and expects `text` within a second."""
        session.literal("x" * 10000)
        wait_until_read(session)
        start = time.monotonic()
        session.keys(key)
        session.wait_for(text, timeout=10)
        self.assertLess(time.monotonic() - start, 1.0)

    def test_after_pasting_10000_keys_into_the_menu_and_the_display_a_key_acts_within_a_second(self):
        with temporary_directory() as directory:
            write_bytes(directory, "PT100.DAT", UNCALIBRATED)
            session = self.start("rtdtemp", directory)
            session.wait_for(MENU_LINE)
            self.press_after_paste(session, "F1", DISPLAY_TITLE)
            self.press_after_paste(session, "F10", MENU_LINE)
            session.keys("F10")
            self.assertEqual(session.wait_for_exit(), 0)
            self.assertEqual(read_bytes(directory, "PT100.DAT"), UNCALIBRATED)
            assert_terminal_restored(self, directory)


class TerminalOfTwentyFourRows(CardsimInTerminal):
    """80 x 24, the size most desktop terminals open with: a screen whose
    row 25 is background shows rows 1-24, one whose row 1 is shows rows
    2-25, and the choice follows the screens."""

    def test_each_screen_shows_the_24_rows_that_hold_something(self):
        with temporary_directory() as directory:
            with open(os.path.join(EXAMPLES, "MVMETER.DAT"), "rb") as f:
                write_bytes(directory, "MVMETER.DAT", f.read())
            session = self.start("mvmeter", directory, height=24)
            session.wait_for("HAUPTMENÜ")
            rows = session.rows()
            self.assertEqual(rows[3][14:23], "HAUPTMENÜ")  # row 4 of the screen: rows 1-24
            session.keys("F1")
            session.wait_for(" Ende  = F10 ")
            rows = session.rows()
            self.assertEqual(rows[23][39:52], " Ende  = F10 ")  # row 25 on the last row: rows 2-25
            self.assertEqual(rows[3][14:44], "Anzeige der Eingangsspannungen")
            self.assertEqual(rows[6][14:28], "Meßeingang 0 =")
            session.keys("F10")
            session.wait_for("HAUPTMENÜ")
            self.assertEqual(session.rows()[3][14:23], "HAUPTMENÜ")
            session.keys("F10")
            self.assertEqual(session.wait_for_exit(), 0)
            assert_terminal_restored(self, directory)

    def test_a_screen_with_a_frame_on_a_background_shows_rows_1_to_24(self):
        with temporary_directory() as directory:
            write_bytes(directory, "PT100.DAT", UNCALIBRATED)
            session = self.start("rtdtemp", directory, height=24)
            session.wait_for(MENU_LINE)
            rows = session.rows()
            self.assertEqual(rows[1][11], "╔")  # the frame's top on row 2 of the screen
            self.assertEqual(rows[9][24:53], MENU_LINE)
            self.assertNotIn("80 x 25", session.screen())
            session.keys("F10")
            self.assertEqual(session.wait_for_exit(), 0)
            assert_terminal_restored(self, directory)


if __name__ == "__main__":
    unittest.main(verbosity=2)
