"""The Windows build, run under Wine with the Windows fake pip: line ends, the snapshot's bytes,
argument quoting through CreateProcess, and the failures a user can meet."""

import os
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "binary"))
from harness import (CLOSING, FREEZE_ON, FREEZING, SNAPSHOT_PROMPT, UTF8_DECLARATION,  # noqa: E402
                     WineSandbox,
                     cannot_write, command_failed, crlf, fake_pip_install, not_on_path, opening,
                     unreadable_output, upgraded_successfully, upgrading)

# What the system says of a missing file, and so of a pip that is nowhere on the search path:
# Wine's words, and those of Windows.
FILE_NOT_FOUND = (b"File not found", b"The system cannot find the file specified.")


class UnderWine(WineSandbox):
    def test_a_whole_run_with_windows_line_ends(self):
        self.write("freeze.out", b"six==1.16.0\r\ncaf\xc3\xa9==1.0\r\n")
        result = self.run_tollvane(crlf(opening(b"y", b"all") + b"y\nn\n\n"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(SNAPSHOT_PROMPT + crlf(FREEZE_ON), result.stdout)
        # pip's own output keeps its own line ends.
        self.assertIn(crlf(upgrading(b"six")) + fake_pip_install(b"six")
                      + crlf(upgraded_successfully(b"six")), result.stdout)
        self.assertTrue(result.stdout.endswith(crlf(CLOSING)))
        self.assertEqual(result.runs, [["pip", "freeze"], ["pip", "install", "--upgrade", "six"]])
        # Each CR kept in an entry stands before the file's own CR LF.
        self.assertEqual(self.read_work_file("requirements.txt"),
                         crlf(UTF8_DECLARATION) + b"six==1.16.0\r\r\ncaf\xc3\xa9==1.0\r\r\n\r\n")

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

    def test_the_snapshot_is_ascii_as_it_is_and_anything_else_declared_utf8(self):
        # Whatever the code page and Python's UTF-8 mode: pip reads a declared file as UTF-8.
        declared = crlf(UTF8_DECLARATION)
        cases = [(b"-e c:\\users\\jose\\proj\r\n", b"-e c:\\users\\jose\\proj\r\r\n\r\n"),
                 ("-e c:\\users\\jos\u00e9\\proj\r\n".encode(),
                  declared + b"-e c:\\users\\jos\xc3\xa9\\proj\r\r\n\r\n"),
                 ("-e c:\\users\\\u0438\u0432\u0430\u043d\\proj\r\n".encode(),
                  declared + b"-e c:\\users\\\xd0\xb8\xd0\xb2\xd0\xb0\xd0\xbd\\proj\r\r\n\r\n")]
        for setting in ({}, {"PYTHONUTF8": "1"}):
            for freeze, written in cases:
                with self.subTest(setting=setting, freeze=freeze):
                    self.write("freeze.out", freeze)
                    completed = subprocess.run(
                        self.command(), input=crlf(opening(b"y", b"all") + b"q\n"),
                        capture_output=True, cwd=self.work, env=dict(self.env(), **setting),
                        timeout=120)
                    self.assertEqual(completed.returncode, 0, completed.stderr)
                    self.assertEqual(self.read_work_file("requirements.txt"), written)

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
