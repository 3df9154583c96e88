"""The Windows build, run under Wine with the Windows fake pip: line ends, the ANSI snapshot,
argument quoting through CreateProcess, and the failures a user can meet."""

import os
import stat
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "binary"))
from harness import (CLOSING, FREEZE_ON, FREEZING, SNAPSHOT_PROMPT, WineSandbox,  # noqa: E402
                     cannot_write, command_failed, crlf, fake_pip_install, not_on_path, opening,
                     unreadable_output, upgraded_successfully, upgrading)

# What the system says of a missing file, and so of a pip that is nowhere on the search path:
# Wine's words, and those of Windows.
FILE_NOT_FOUND = (b"File not found", b"The system cannot find the file specified.")


class UnderWine(WineSandbox):
    def test_a_whole_run_with_windows_line_ends_and_an_ansi_snapshot(self):
        self.write("freeze.out", b"six==1.16.0\r\ncaf\xc3\xa9==1.0\r\n")
        result = self.run_tollvane(crlf(opening(b"y", b"all") + b"y\nn\n\n"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(SNAPSHOT_PROMPT + crlf(FREEZE_ON), result.stdout)
        # pip's own output keeps its own line ends.
        self.assertIn(crlf(upgrading(b"six")) + fake_pip_install(b"six")
                      + crlf(upgraded_successfully(b"six")), result.stdout)
        self.assertTrue(result.stdout.endswith(crlf(CLOSING)))
        self.assertEqual(result.runs, [["pip", "freeze"], ["pip", "install", "--upgrade", "six"]])
        # Each CR kept in an entry stands before the file's own CR LF; é is in code page 1252.
        self.assertEqual(self.read_work_file("requirements.txt"),
                         b"six==1.16.0\r\r\ncaf\xe9==1.0\r\r\n\r\n")

    def test_empty_and_blank_names_reach_pip_as_one_argument_each(self):
        # The empty name is that of an entry beginning with "==".
        self.write("freeze.out", b"my pkg==1\n==2\n")
        result = self.run_tollvane(opening(b"n", b"manual") + b"my pkg\n\ndone\ny\ny\n\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.runs, [["pip", "freeze"], ["pip", "install", "--upgrade", "my pkg"],
                                       ["pip", "install", "--upgrade", ""]])

    def test_a_failed_install_names_the_command_and_its_status(self):
        self.write("freeze.out", b"bad==1\n")
        self.write("install.status", b"bad\t3\n")
        result = self.run_tollvane(opening(b"n", b"all") + b"y\n\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(crlf(command_failed((b"pip", b"install", b"--upgrade", b"bad"), 3)),
                      result.stdout)

    def test_no_pip_found(self):
        self.remove_pip()
        result = self.run_tollvane(opening(b"n", b"all"))
        self.assertIn(result.stderr, [crlf(not_on_path(words)) for words in FILE_NOT_FOUND])
        self.assertEqual(result.returncode, 1)

    def test_a_listing_that_is_not_utf8_names_the_command_and_the_byte(self):
        self.write("freeze.out", b"six==1.16.0\r\ncaf\xe9==1.0\r\n")
        result = self.run_tollvane(opening(b"y", b"all") + b"\n")
        self.assertEnds(result, 1, crlf(unreadable_output(b"pip freeze", 0xE9, 16)))
        self.assertEqual(os.listdir(self.work), [])

    def test_an_entry_the_code_page_cannot_hold_keeps_the_old_snapshot(self):
        with open(self.work_file("requirements.txt"), "wb") as f:
            f.write(b"old==1\r\n")
        # The entry is named as the failure texts render it: its CR, kept, shows as \r.
        self.write("freeze.out", b"caf\xc3\xa9==1\r\n\xe4\xb8\xad==1\r\nsix==1\r\n")
        result = self.run_tollvane(opening(b"y", b"all"))
        self.assertEnds(result, 1, crlf(cannot_write(
            b"requirements.txt",
            b"the entry '\xe4\xb8\xad==1\\r' cannot be written in code page 1252")))
        self.assertEqual(self.read_work_file("requirements.txt"), b"old==1\r\n")
        self.assertEqual(os.listdir(self.work), ["requirements.txt"])

    def test_a_read_only_snapshot_is_a_failure_that_leaves_it_untouched(self):
        path = self.work_file("requirements.txt")
        with open(path, "wb") as f:
            f.write(b"old==1\r\n")
        # Wine shows a file without write permission as read-only (attrib +r).
        os.chmod(path, stat.S_IREAD)
        self.addCleanup(os.chmod, path, stat.S_IREAD | stat.S_IWRITE)
        self.write("freeze.out", b"six==1.16.0\n")
        result = self.run_tollvane(opening(b"y", b"all"))
        self.assertTrue(result.stdout.endswith(crlf(FREEZING)), result.stdout)
        self.assertEnds(result, 1, crlf(cannot_write(b"requirements.txt",
                                                     b"the file is read-only")))
        self.assertEqual(self.read_work_file("requirements.txt"), b"old==1\r\n")
        self.assertEqual(os.listdir(self.work), ["requirements.txt"])


if __name__ == "__main__":
    unittest.main()
