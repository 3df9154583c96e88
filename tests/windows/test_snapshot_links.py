"""The snapshot under Wine when requirements.txt has another name: a hard link made on the host,
on the Z: drive, is written where it is, so that both names show the new snapshot; and links
planted where the temporary file might go take nothing.

A symbolic link cannot be shown here. Wine's CreateSymbolicLinkW makes none, and a link made on
the host looks to the program like the file it points to, with no reparse point, and one that
leads nowhere looks like no file at all: the rename replaces either with a file. A Windows
symbolic link is a reparse point, which is written through, and one that leads nowhere is an
error (see text_file_win32_test.cpp, which skips those cases under Wine).
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "binary"))
from harness import WineSandbox, opening  # noqa: E402


class SnapshotLinks(WineSandbox):
    def test_a_hard_linked_snapshot_is_written_for_both_names(self):
        snapshot = self.work_file("requirements.txt")
        with open(snapshot, "wb") as f:
            f.write(b"old==1 and more than the new snapshot holds\r\n")
        os.link(snapshot, self.work_file("other.txt"))
        self.write("freeze.out", b"six==1.16.0\n")
        result = self.run_tollvane(opening(b"y", b"all") + b"n\n\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read_work_file("requirements.txt"), b"six==1.16.0\r\n\r\n")
        self.assertEqual(self.read_work_file("other.txt"), b"six==1.16.0\r\n\r\n")
        self.assertEqual(os.stat(snapshot).st_nlink, 2)
        self.assertEqual(sorted(os.listdir(self.work)), ["other.txt", "requirements.txt"])

    def test_links_planted_under_the_names_of_a_temporary_file_are_left_alone(self):
        # The old temporary name was ".requirements.txt.<PID>.tollvane-tmp"; Wine gives process
        # ids in steps of 4, from low up. Each planted name is a hard link to the victim.
        victim = os.path.join(self.root, "victim.txt")
        with open(victim, "wb") as f:
            f.write(b"victim\r\n")
        planted = [f".requirements.txt.{pid}.tollvane-tmp" for pid in range(4, 16388, 4)]
        for name in planted:
            os.link(victim, self.work_file(name))
        self.write("freeze.out", b"six==1.16.0\n")
        result = self.run_tollvane(opening(b"y", b"all") + b"n\n\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(victim, "rb") as f:
            self.assertEqual(f.read(), b"victim\r\n")
        self.assertEqual(self.read_work_file("requirements.txt"), b"six==1.16.0\r\n\r\n")
        self.assertEqual(sorted(os.listdir(self.work)), sorted(planted + ["requirements.txt"]))
        self.assertEqual(os.stat(victim).st_nlink, len(planted) + 1)


if __name__ == "__main__":
    unittest.main()
