"""adc8cal as built, on copies of the starter files and on a file voltmtr
wrote through its calibration screen: the table of every starter file,
check's statuses, export through a pipe into import that gives the same
bytes, restore of the backup the save kept, and the errors of a wrong
command line or a full standard output."""

import os
import shutil
import subprocess
import unittest

from program_in_terminal import BIN, EXAMPLES, temporary_directory

ADC8CAL = os.path.join(BIN, "adc8cal")
# The starter data files (examples/ also holds the recorder's starter options).
STARTERS = sorted(name for name in os.listdir(EXAMPLES) if name.lower().endswith(".dat"))


def adc8cal(*args, cwd=None, stdin=None, stdout=subprocess.PIPE):
    return subprocess.run([ADC8CAL, *args], cwd=cwd, input=stdin, stdout=stdout, stderr=subprocess.PIPE,
                          timeout=30)


class Adc8calBinary(unittest.TestCase):
    def test_every_starter_file_is_shown_as_a_table_and_checked(self):
        with temporary_directory() as directory:
            for name in STARTERS:
                shutil.copy(os.path.join(EXAMPLES, name), directory)
            shown = adc8cal("show", *STARTERS, cwd=directory)
            self.assertEqual(shown.returncode, 0, shown.stderr)
            out = shown.stdout.decode()
            for name in STARTERS:
                self.assertIn(name + " (", out)
            self.assertIn("0        3.500000E-02  6.000000E+01  -100.89  82.07    275.65\n", out)
            checked = adc8cal("check", *STARTERS, cwd=directory)
            self.assertEqual(checked.returncode, 0)
            self.assertEqual(checked.stdout.decode(), "".join(name + ": sound\n" for name in STARTERS))
            os.makedirs(os.path.join(directory, "blank"))
            with open(os.path.join(directory, "blank", "voltmtr.dat"), "wb") as file:
                file.write(b" 0\r\n" * 56)
            uncalibrated = adc8cal("check", os.path.join("blank", "voltmtr.dat"), cwd=directory)
            self.assertEqual(uncalibrated.returncode, 1)
            self.assertIn(b"channel 7 uncalibrated\n", uncalibrated.stdout)
            with open(os.path.join(directory, "MVMETER.DAT"), "r+b") as file:
                file.truncate(300)
            unusable = adc8cal("check", "PT100.DAT", "mvmeter.dat", cwd=directory)
            self.assertEqual(unusable.returncode, 2)
            self.assertEqual(unusable.stderr.count(b"\n"), 1)
            self.assertIn(b"300 bytes, fewer than the 336", unusable.stderr)

    def test_export_piped_into_import_gives_the_same_bytes_and_restore_puts_the_backup_back(self):
        with temporary_directory() as directory:
            for name in STARTERS:
                shutil.copy(os.path.join(EXAMPLES, name), directory)
                exported = adc8cal("export", name, cwd=directory)
                self.assertEqual(exported.returncode, 0, exported.stderr)
                os.makedirs(os.path.join(directory, "copy"), exist_ok=True)
                imported = adc8cal("import", "-", os.path.join("copy", name), cwd=directory, stdin=exported.stdout)
                self.assertEqual(imported.returncode, 0, imported.stderr)
                with open(os.path.join(directory, name), "rb") as a, \
                        open(os.path.join(directory, "copy", name), "rb") as b:
                    self.assertEqual(a.read(), b.read(), name)

            # A second import replaces the file and keeps the first as PT100.DAT~.
            edited = adc8cal("export", "PT100.DAT", cwd=directory).stdout.replace(
                b'"value": 60.0,\n        "text": "6.000000E+01"', b'"value": 61.0,\n        "text": "6.100000E+01"', 1)
            self.assertEqual(adc8cal("import", "-", "PT100.DAT", cwd=directory, stdin=edited).returncode, 0)
            changed = adc8cal("diff", "PT100.DAT~", "PT100.DAT", cwd=directory)
            self.assertEqual(changed.returncode, 1)
            self.assertEqual(changed.stdout, b"channel 0: at 0 -100.89 -> -98.40, at 4095 275.65 -> 278.44 \xc2\xb0C (n changed)\n")
            self.assertEqual(adc8cal("restore", "PT100.DAT", cwd=directory).returncode, 0)
            self.assertEqual(adc8cal("diff", os.path.join(EXAMPLES, "PT100.DAT"), "PT100.DAT", cwd=directory).returncode, 0)

    def test_a_wrong_command_line_and_a_full_output_are_one_line_errors(self):
        wrong = adc8cal("show", "--format", "xml", "PT100.DAT")
        self.assertEqual(wrong.returncode, 2)
        self.assertEqual(wrong.stderr, b"adc8cal: show: --format xml: the formats are table, csv and json\n"
                                       b"Try 'adc8cal --help'.\n")
        self.assertEqual(adc8cal("--version").stdout, b"adc8cal 1.0.0\n")
        with open("/dev/full", "wb") as full:
            failed = adc8cal("show", os.path.join(EXAMPLES, "PT100.DAT"), stdout=full)
        self.assertEqual(failed.returncode, 1)
        self.assertEqual(failed.stderr, b"adc8cal: standard output: write error\n")


if __name__ == "__main__":
    unittest.main()
