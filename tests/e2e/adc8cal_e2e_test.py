"""adc8cal as built, on copies of the starter files: the table of every
starter file within 80 columns, check's monitoring statuses and verdict
line over a folder that holds other files too, export through a pipe into
import that gives the same bytes, diff of a file with its backup and
restore, standard input, FIFOs and names that are not UTF-8, and the errors
of a wrong command line or a full standard output."""

import json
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
            for name in os.listdir(EXAMPLES):
                shutil.copy(os.path.join(EXAMPLES, name), directory)
            # The folder also holds the recorder's files: passed over, not an error.
            shown = adc8cal("show", *sorted(os.listdir(directory)), cwd=directory)
            self.assertEqual(shown.returncode, 0, shown.stderr)
            out = shown.stdout.decode()
            for name in STARTERS:
                self.assertIn(name + " (", out)
            self.assertIn("\n0   0.035  60      -100.89  82.07    275.65\n", out)
            self.assertLessEqual(max(len(line) for line in out.splitlines()), 80)
            checked = adc8cal("check", *sorted(os.listdir(directory)), cwd=directory)
            self.assertEqual(checked.returncode, 0)
            self.assertEqual(checked.stdout.decode(),
                             "OK: 5 files sound\n" + "".join(name + ": sound\n" for name in sorted(STARTERS))
                             + "".join(name + ": passed over, not the name of a calibration file\n"
                                       for name in sorted(os.listdir(directory)) if name not in STARTERS))
            os.makedirs(os.path.join(directory, "blank"))
            with open(os.path.join(directory, "blank", "voltmtr.dat"), "wb") as file:
                file.write(b" 0\r\n" * 56)
            uncalibrated = adc8cal("check", os.path.join("blank", "voltmtr.dat"), cwd=directory)
            self.assertEqual(uncalibrated.returncode, 1)
            self.assertEqual(uncalibrated.stdout, b"WARNING: 1 of 1 file marked\nblank/voltmtr.dat: marked\n"
                                                  b"  channels 0-7: uncalibrated\n")
            with open(os.path.join(directory, "MVMETER.DAT"), "r+b") as file:
                file.truncate(300)
            unusable = adc8cal("check", "PT100.DAT", "mvmeter.dat", cwd=directory)
            self.assertEqual(unusable.returncode, 2)
            self.assertTrue(unusable.stdout.startswith(b"CRITICAL: 1 of 2 files cannot be used\n"))
            self.assertIn(b"mvmeter.dat: cannot be used\n  Error 100: I/O error reading: it holds 300 bytes", unusable.stdout)
            wrong = adc8cal("check", "--warning=1", "PT100.DAT", cwd=directory)
            self.assertEqual(wrong.returncode, 3)
            self.assertTrue(wrong.stdout.startswith(b"UNKNOWN: "))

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
            changed = adc8cal("diff", "PT100.DAT", cwd=directory)
            self.assertEqual(changed.returncode, 1, changed.stderr)
            self.assertEqual(changed.stdout.decode(),
                             "channel 0: at 0 -100.89 → -98.40, at 4095 275.65 → 278.44 °C\n  offset 60 → 61\n")
            self.assertEqual(adc8cal("restore", "PT100.DAT", cwd=directory).returncode, 0)
            self.assertEqual(adc8cal("diff", os.path.join(EXAMPLES, "PT100.DAT"), "PT100.DAT", cwd=directory).returncode, 0)
            # A backup beside a file named without its folder is named so too.
            os.makedirs(os.path.join(directory, "fresh"))
            shutil.copy(os.path.join(EXAMPLES, "PT100.DAT"), os.path.join(directory, "fresh"))
            none = adc8cal("restore", "PT100.DAT", cwd=os.path.join(directory, "fresh"))
            self.assertEqual(none.stderr, b"adc8cal: PT100.DAT~: no such file\n")

    def test_standard_input_fifos_and_names_that_are_not_utf8_are_refused_in_one_line(self):
        with temporary_directory() as directory:
            shutil.copy(os.path.join(EXAMPLES, "PT100.DAT"), directory)
            with open("/dev/zero", "rb") as zero:
                endless = subprocess.run([ADC8CAL, "import", "-", "PT100.DAT"], cwd=directory, stdin=zero,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
            self.assertEqual(endless.returncode, 1)
            self.assertEqual(endless.stderr, b"adc8cal: standard input: longer than 16 MiB, more than a calibration "
                                             b"file's JSON\n")
            os.mkfifo(os.path.join(directory, "THERM1.DAT"))
            for args in (("show", "THERM1.DAT"), ("import", "THERM1.DAT", "PT100.DAT")):
                fifo = adc8cal(*args, cwd=directory)
                self.assertEqual(fifo.returncode, 1)
                self.assertEqual(fifo.stderr, b"adc8cal: THERM1.DAT: a FIFO, not a file; adc8cal reads files only\n")
            odd = os.path.join(directory.encode(), b"\xff\xfe")
            os.mkdir(odd)
            shutil.copy(os.path.join(EXAMPLES, "PT100.DAT"), odd.decode(errors="surrogateescape"))
            for name, status in ((b"PT100.DAT", 0), (b"missing.DAT", 1), (b"PT100.DAT~", 1)):
                shown = subprocess.run([ADC8CAL, "show", "--format", "json", os.path.join(odd, name)],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
                self.assertEqual(shown.returncode, status, shown.stderr)
                self.assertIn("\\xff\\xfe/", json.loads(shown.stdout)[0]["file"])

    def test_a_wrong_command_line_and_a_full_output_are_one_line_errors(self):
        wrong = adc8cal("show", "--format", "xml", "PT100.DAT")
        self.assertEqual(wrong.returncode, 2)
        self.assertEqual(wrong.stderr, b"adc8cal: show: --format xml: the formats are table, csv and json\n"
                                       b"Try 'adc8cal --help'.\n")
        self.assertEqual(adc8cal("--version").stdout, b"adc8cal (adc8) 1.0.0\n")
        with open("/dev/full", "wb") as full:
            failed = adc8cal("show", os.path.join(EXAMPLES, "PT100.DAT"), stdout=full)
        self.assertEqual(failed.returncode, 1)
        self.assertEqual(failed.stderr, b"adc8cal: standard output: write error\n")


if __name__ == "__main__":
    unittest.main()
