"""The freeze listing, the snapshot file and the outdated survey, against the fake pip."""

import os
import unittest

from harness import (CHECKED, CLOSING, FREEZING, FROZEN, HEADINGS, STAGE1, STAGE2, START, Sandbox,
                     count_line, opening, opening_output)

FREEZE = ["pip", "freeze"]
OUTDATED = ["pip", "list", "--outdated"]
OUTDATED_LINE = b"You've chosen to upgrade only outdated packages\n"
ALL_LINE = b"You've chosen to upgrade all packages.\n"


class Snapshot(Sandbox):
    def test_switch_off_lists_packages_but_creates_no_file(self):
        self.pip(freeze=b"six==1.16.0\n")
        result = self.run_tollvane(opening(b"n", b"all") + b"n\n\n")
        self.assertEnds(result, 0)
        self.assertEqual(result.runs, [FREEZE])
        self.assertEqual(os.listdir(self.work), [])

    def test_switch_on_writes_the_listing_and_replaces_an_older_file(self):
        with open(self.work_file("requirements.txt"), "wb") as f:
            f.write(b"old==0.1\nmuch longer older content\n")
        self.pip(freeze=b"a==1.0\r\nb==2.0\r\n")
        result = self.run_tollvane(opening(b"y", b"all") + b"n\nn\n\n")
        self.assertEqual(
            result.stdout,
            opening_output(b"y", ALL_LINE) + STAGE1 + FREEZING + FROZEN + STAGE2 + count_line(0)
            + CHECKED + START + b"Do you want to upgrade a? (y/n/a/q): "
            + b"Do you want to upgrade b? (y/n/a/q): " + CLOSING)
        self.assertEnds(result, 0)
        self.assertEqual(self.read_work_file("requirements.txt"), b"a==1.0\r\nb==2.0\r\n\n")
        self.assertEqual(os.listdir(self.work), ["requirements.txt"])

    def test_failed_freeze_is_reported_and_quits_leaving_the_old_file(self):
        with open(self.work_file("requirements.txt"), "wb") as f:
            f.write(b"old==0.1\n")
        self.pip(freeze=b"half a listing\n", freeze_status=1)
        result = self.run_tollvane(opening(b"y", b"outdated") + b"never read\n")
        self.assertEqual(
            result.stdout,
            opening_output(b"y", OUTDATED_LINE) + STAGE1 + FREEZING
            + b"Error: Command '['pip', 'freeze']' returned non-zero exit status 1.\n")
        self.assertEnds(result, 0)
        self.assertEqual(result.runs, [FREEZE])
        self.assertEqual(self.read_work_file("requirements.txt"), b"old==0.1\n")

    def test_no_pip_on_the_path(self):
        self.remove_pip()
        for snapshot in (b"y", b"n"):
            with self.subTest(snapshot=snapshot):
                result = self.run_tollvane(opening(snapshot, b"all") + b"\n")
                self.assertTrue(result.stdout.endswith(STAGE1 if snapshot == b"n" else FREEZING))
                self.assertEnds(result, 1, b"tollvane: cannot start 'pip': No such file or "
                                           b"directory (is it on PATH?)\n")
                self.assertFalse(os.path.exists(self.work_file("requirements.txt")))

    def test_invalid_utf8_ends_the_run_before_any_file_is_written(self):
        with open(self.work_file("requirements.txt"), "wb") as f:
            f.write(b"old==0.1\n")
        self.pip(freeze=b"six==1.16.0\ncaf\xe9==1.0\n")
        result = self.run_tollvane(opening(b"y", b"all") + b"\n")
        self.assertEnds(result, 1, b"tollvane: cannot read the output of 'pip freeze': byte 0xe9 "
                                   b"at position 15 is not valid UTF-8\n")
        self.assertEqual(self.read_work_file("requirements.txt"), b"old==0.1\n")

    def test_a_directory_named_requirements_txt(self):
        os.mkdir(self.work_file("requirements.txt"))
        self.pip(freeze=b"six==1.16.0\n")
        result = self.run_tollvane(opening(b"y", b"all") + b"\n")
        self.assertTrue(result.stdout.endswith(FREEZING))
        self.assertEnds(result, 1, b"tollvane: cannot write requirements.txt: Is a directory\n")
        self.assertEqual(os.listdir(self.work), ["requirements.txt"])


class OutdatedSurvey(Sandbox):
    def test_modes_all_and_manual_run_no_listing_of_outdated_packages(self):
        self.pip(freeze=b"six==1.16.0\n")
        for mode in (b"all", b"manual"):
            with self.subTest(mode=mode):
                result = self.run_tollvane(opening(b"n", mode) + b"done\nn\n\n")
                self.assertIn(STAGE1 + STAGE2 + count_line(0) + CHECKED, result.stdout)
                self.assertEnds(result, 0)
                self.assertNotIn(OUTDATED, result.runs)

    def test_outdated_rows_are_counted_and_offered_in_order(self):
        self.pip(freeze=b"", outdated=HEADINGS + b"zeta 1.0 1.1 wheel\n\nalpha\t2.0\t3.0\tsdist\n")
        result = self.run_tollvane(opening(b"n", b"outdated") + b"n\nn\n\n")
        self.assertEqual(
            result.stdout,
            opening_output(b"n", OUTDATED_LINE) + STAGE1 + STAGE2 + count_line(2) + CHECKED + START
            + b"Do you want to upgrade zeta? (y/n/a/q): Do you want to upgrade alpha? (y/n/a/q): "
            + CLOSING)
        self.assertEnds(result, 0)
        self.assertEqual(result.runs, [FREEZE, OUTDATED])

    def test_nothing_outdated_waits_for_enter_and_quits(self):
        for listing in (b"", HEADINGS):
            with self.subTest(listing=listing):
                self.pip(freeze=b"six==1.16.0\n", outdated=listing)
                result = self.run_tollvane(opening(b"n", b"outdated") + b"\nnever read\n")
                self.assertEqual(result.stdout, opening_output(b"n", OUTDATED_LINE) + STAGE1 + STAGE2
                                 + b"Everything up to date.")
                self.assertEnds(result, 0)
                os.remove(os.path.join(self.scenario, "log"))
        result = self.run_tollvane(opening(b"n", b"outdated"))
        self.assertEnds(result, 1, b"tollvane: end of input\n")

    def test_failed_listing_is_reported_and_quits(self):
        self.pip(freeze=b"", outdated_status=1)
        result = self.run_tollvane(opening(b"n", b"outdated") + b"never read\n")
        self.assertTrue(result.stdout.endswith(
            STAGE2 + b"Error: Command '['pip', 'list', '--outdated']' returned non-zero exit "
                     b"status 1.\n"))
        self.assertEnds(result, 0)

    def test_a_row_of_five_columns_names_the_line(self):
        self.pip(freeze=b"", outdated=HEADINGS + b"demo 1.0 2.0 wheel /src/demo\n")
        result = self.run_tollvane(opening(b"n", b"outdated"))
        self.assertEnds(result, 1, b"tollvane: cannot read the outdated listing of 'pip list "
                                   b"--outdated': too many values to unpack (expected 4) in line "
                                   b"'demo 1.0 2.0 wheel /src/demo'\n")
        self.assertTrue(result.stdout.endswith(STAGE2))


if __name__ == "__main__":
    unittest.main()
