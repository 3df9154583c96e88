"""The snapshot under Wine when requirements.txt has another name: a hard link made on the host,
on the Z: drive, is written where it is, so that both names show the new snapshot.

A symbolic link cannot be shown here. Wine's CreateSymbolicLinkW makes none, and a link made on
the host looks to the program like the file it points to, with no reparse point: the rename
replaces the link with a file. A Windows symbolic link is a reparse point, which is written in
place (see text_file_win32_test.cpp, which skips that case under Wine).
"""

import os
import unittest

import test_under_wine



class SnapshotLinks(unittest.TestCase):
    # The sandbox and the run of the suite beside this one, without its cases.
    setUp = test_under_wine.UnderWine.setUp
    scenario_file = test_under_wine.UnderWine.scenario_file
    run_tollvane = test_under_wine.UnderWine.run_tollvane
    read = test_under_wine.UnderWine.read

    def test_a_hard_linked_snapshot_is_written_for_both_names(self):
        snapshot = os.path.join(self.work, "requirements.txt")
        with open(snapshot, "wb") as f:
            f.write(b"old==1 and more than the new snapshot holds\r\n")
        os.link(snapshot, os.path.join(self.work, "other.txt"))
        self.scenario_file("freeze.out", b"six==1.16.0\n")
        completed, _ = self.run_tollvane(b"\n\n\n\ny\nall\nn\n\n")
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertEqual(self.read("requirements.txt"), b"six==1.16.0\r\n\r\n")
        self.assertEqual(self.read("other.txt"), b"six==1.16.0\r\n\r\n")
        self.assertEqual(os.stat(snapshot).st_nlink, 2)
        self.assertEqual(sorted(os.listdir(self.work)), ["other.txt", "requirements.txt"])


if __name__ == "__main__":
    unittest.main()
