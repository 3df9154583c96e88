"""The freeze listing, the snapshot file and the outdated survey, against the fake pip."""

import os
import subprocess
import unittest

from harness import (ALL_LINE, CHECKED, CLOSING, END_OF_INPUT, FREEZING, FROZEN, HEADINGS,
                     OUTDATED_LINE, STAGE1, STAGE2, START, UP_TO_DATE, UTF8_DECLARATION, Sandbox,
                     ask, cannot_write,
                     command_failed, count_line, not_on_path, opening, opening_output,
                     unreadable_outdated_row, unreadable_output)

FREEZE = ["pip", "freeze"]
OUTDATED = ["pip", "list", "--outdated"]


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
            + CHECKED + START + ask(b"a") + ask(b"b") + CLOSING)
        self.assertEnds(result, 0)
        self.assertEqual(self.read_work_file("requirements.txt"), b"a==1.0\r\nb==2.0\r\n\n")
        self.assertEqual(os.listdir(self.work), ["requirements.txt"])

    def test_a_listing_outside_ascii_is_declared_utf8_in_every_locale(self):
        # pip reads a file in the locale's character set unless a coding line says otherwise, so
        # the same bytes are written whatever tollvane's own locale and Python settings are.
        ascii_listing = b"-e /home/jose/proj\nsix==1.16.0\n"
        listing = "-e /home/Jos\u00e9/proj\n-e /home/\u0438\u0432\u0430\u043d/proj\n\u4e2d==1\n"
        listing = listing.encode()
        settings = [{"LC_ALL": "C"}, {"LC_ALL": "C", "PYTHONUTF8": "0"}, {"LC_ALL": "C.UTF-8"},
                    {"LC_ALL": "C", "PYTHONUTF8": "1"}, {"LC_ALL": "fr_FR.ISO-8859-1"}]
        for setting in settings:
            for freeze, written in ((ascii_listing, ascii_listing + b"\n"),
                                    (listing, UTF8_DECLARATION + listing + b"\n")):
                with self.subTest(setting=setting, freeze=freeze):
                    self.pip(freeze=freeze)
                    completed = subprocess.run(
                        self.command(), input=opening(b"y", b"all") + b"q\n",
                        capture_output=True, cwd=self.work, timeout=60,
                        env=dict(self.env(), LANG="C", **setting))
                    self.assertEqual(completed.returncode, 0, completed.stderr)
                    self.assertEqual(completed.stderr, b"")
                    self.assertEqual(self.read_work_file("requirements.txt"), written)

    def test_failed_freeze_is_reported_and_quits_leaving_the_old_file(self):
        with open(self.work_file("requirements.txt"), "wb") as f:
            f.write(b"old==0.1\n")
        self.pip(freeze=b"half a listing\n", freeze_status=1)
        result = self.run_tollvane(opening(b"y", b"outdated") + b"never read\n")
        self.assertEqual(
            result.stdout,
            opening_output(b"y", OUTDATED_LINE) + STAGE1 + FREEZING
            + command_failed((b"pip", b"freeze"), 1))
        self.assertEnds(result, 0)
        self.assertEqual(result.runs, [FREEZE])
        self.assertEqual(self.read_work_file("requirements.txt"), b"old==0.1\n")

    def test_no_pip_on_the_path(self):
        self.remove_pip()
        for snapshot in (b"y", b"n"):
            with self.subTest(snapshot=snapshot):
                result = self.run_tollvane(opening(snapshot, b"all") + b"\n")
                self.assertTrue(result.stdout.endswith(STAGE1 if snapshot == b"n" else FREEZING))
                self.assertEnds(result, 1, not_on_path(b"No such file or directory"))
                self.assertFalse(os.path.exists(self.work_file("requirements.txt")))

    def test_invalid_utf8_ends_the_run_before_any_file_is_written(self):
        with open(self.work_file("requirements.txt"), "wb") as f:
            f.write(b"old==0.1\n")
        self.pip(freeze=b"six==1.16.0\ncaf\xe9==1.0\n")
        result = self.run_tollvane(opening(b"y", b"all") + b"\n")
        self.assertEnds(result, 1, unreadable_output(b"pip freeze", 0xE9, 15))
        self.assertEqual(self.read_work_file("requirements.txt"), b"old==0.1\n")

    def test_a_directory_named_requirements_txt(self):
        os.mkdir(self.work_file("requirements.txt"))
        self.pip(freeze=b"six==1.16.0\n")
        result = self.run_tollvane(opening(b"y", b"all") + b"\n")
        self.assertTrue(result.stdout.endswith(FREEZING))
        self.assertEnds(result, 1, cannot_write(b"requirements.txt", b"Is a directory"))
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
            + ask(b"zeta") + ask(b"alpha") + CLOSING)
        self.assertEnds(result, 0)
        self.assertEqual(result.runs, [FREEZE, OUTDATED])

    def test_nothing_outdated_waits_for_enter_and_quits(self):
        for listing in (b"", HEADINGS):
            with self.subTest(listing=listing):
                self.pip(freeze=b"six==1.16.0\n", outdated=listing)
                result = self.run_tollvane(opening(b"n", b"outdated") + b"\nnever read\n")
                self.assertEqual(result.stdout,
                                 opening_output(b"n", OUTDATED_LINE) + STAGE1 + STAGE2 + UP_TO_DATE)
                self.assertEnds(result, 0)
                os.remove(os.path.join(self.scenario, "log"))
        result = self.run_tollvane(opening(b"n", b"outdated"))
        self.assertEnds(result, 1, END_OF_INPUT)

    def test_failed_listing_is_reported_and_quits(self):
        self.pip(freeze=b"", outdated_status=1)
        result = self.run_tollvane(opening(b"n", b"outdated") + b"never read\n")
        self.assertTrue(result.stdout.endswith(
            STAGE2 + command_failed((b"pip", b"list", b"--outdated"), 1)))
        self.assertEnds(result, 0)

    def test_a_row_of_five_columns_names_the_line(self):
        self.pip(freeze=b"", outdated=HEADINGS + b"demo 1.0 2.0 wheel /src/demo\n")
        result = self.run_tollvane(opening(b"n", b"outdated"))
        self.assertEnds(result, 1, unreadable_outdated_row(b"demo 1.0 2.0 wheel /src/demo"))
        self.assertTrue(result.stdout.endswith(STAGE2))


if __name__ == "__main__":
    unittest.main()
