"""The Windows build, run under Wine with the Windows fake pip: line ends, the ANSI snapshot,
argument quoting through CreateProcess, and the failures a user can meet."""

import json
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

TOLLVANE = os.environ.get("TOLLVANE", "")
FAKE_PIP = os.environ.get("FAKE_PIP", "")
WINE = os.environ.get("WINE", "wine")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class UnderWine(unittest.TestCase):
    def setUp(self):
        self.assertTrue(TOLLVANE and FAKE_PIP, "TOLLVANE and FAKE_PIP must name the .exe files")
        self.root = tempfile.mkdtemp(prefix="tollvane-wine-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.bin, self.work, self.scenario = (os.path.join(self.root, d)
                                              for d in ("bin", "work", "scenario"))
        for d in (self.bin, self.work, self.scenario):
            os.mkdir(d)
        shutil.copy(FAKE_PIP, os.path.join(self.bin, "pip.exe"))

    def scenario_file(self, name, content):
        with open(os.path.join(self.scenario, name), "wb") as f:
            f.write(content)

    def run_tollvane(self, stdin):
        env = dict(os.environ, WINEDEBUG="-all", LANG="C", LC_ALL="C",
                   WINEPATH=windows_path(self.bin), FAKE_PIP_DIR=windows_path(self.scenario))
        completed = subprocess.run([WINE, TOLLVANE], input=stdin, capture_output=True,
                                   cwd=self.work, env=env, timeout=120)
        log = os.path.join(self.scenario, "log")
        runs = []
        if os.path.exists(log):
            with open(log, "rb") as f:
                runs = [json.loads(line) for line in f.read().decode("utf-8").splitlines()]
        return completed, runs

    def read(self, name):
        with open(os.path.join(self.work, name), "rb") as f:
            return f.read()

    def test_a_whole_run_with_windows_line_ends_and_an_ansi_snapshot(self):
        self.scenario_file("freeze.out", b"six==1.16.0\r\ncaf\xc3\xa9==1.0\r\n")
        completed, runs = self.run_tollvane(b"\r\n\r\n\r\n\r\ny\r\nall\r\ny\r\nn\r\n\r\n")
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertIn(b"(Y/N)You've chosen to freeze your packages\r\n", completed.stdout)
        self.assertIn(b"Upgrading six...\r\nCollecting six\nSuccessfully installed six\n"
                      b"six upgraded successfully.\r\n", completed.stdout)
        self.assertTrue(completed.stdout.endswith(b"Done!\r\nPress enter to exit."))
        self.assertEqual(runs, [["pip", "freeze"], ["pip", "install", "--upgrade", "six"]])
        # Each CR kept in an entry stands before the file's own CR LF; é is in code page 1252.
        self.assertEqual(self.read("requirements.txt"),
                         b"six==1.16.0\r\r\ncaf\xe9==1.0\r\r\n\r\n")

    def test_empty_and_blank_names_reach_pip_as_one_argument_each(self):
        # The empty name is that of an entry beginning with "==".
        self.scenario_file("freeze.out", b"my pkg==1\n==2\n")
        completed, runs = self.run_tollvane(
            b"\n\n\n\nn\nmanual\nmy pkg\n\ndone\ny\ny\n\n")
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertEqual(runs, [["pip", "freeze"], ["pip", "install", "--upgrade", "my pkg"],
                                ["pip", "install", "--upgrade", ""]])

    def test_a_failed_install_names_the_command_and_its_status(self):
        self.scenario_file("freeze.out", b"bad==1\n")
        self.scenario_file("install.status", b"bad\t3\n")
        completed, _ = self.run_tollvane(b"\n\n\n\nn\nall\ny\n\n")
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertIn(b"Error: Command '['pip', 'install', '--upgrade', 'bad']' returned non-zero "
                      b"exit status 3.\r\n", completed.stdout)

    def test_no_pip_found(self):
        os.remove(os.path.join(self.bin, "pip.exe"))
        completed, _ = self.run_tollvane(b"\n\n\n\nn\nall\n")
        self.assertEqual(completed.returncode, 1)
        self.assertRegex(completed.stderr, rb"^tollvane: cannot start 'pip': .+ \(is it on PATH\?\)"
                                           rb"\r\n$")

    def test_an_entry_the_code_page_cannot_hold_keeps_the_old_snapshot(self):
        with open(os.path.join(self.work, "requirements.txt"), "wb") as f:
            f.write(b"old==1\r\n")
        self.scenario_file("freeze.out", b"\xe4\xb8\xad==1\n")
        completed, _ = self.run_tollvane(b"\n\n\n\ny\nall\n")
        self.assertEqual(completed.returncode, 1)
        self.assertEqual(completed.stderr, b"tollvane: cannot write requirements.txt: an entry "
                                           b"cannot be written in code page 1252\r\n")
        self.assertEqual(self.read("requirements.txt"), b"old==1\r\n")
        self.assertEqual(os.listdir(self.work), ["requirements.txt"])

    def test_a_read_only_snapshot_is_a_failure_that_leaves_it_untouched(self):
        path = os.path.join(self.work, "requirements.txt")
        with open(path, "wb") as f:
            f.write(b"old==1\r\n")
        # Wine shows a file without write permission as read-only (attrib +r).
        os.chmod(path, stat.S_IREAD)
        self.addCleanup(os.chmod, path, stat.S_IREAD | stat.S_IWRITE)
        self.scenario_file("freeze.out", b"six==1.16.0\n")
        completed, _ = self.run_tollvane(b"\n\n\n\ny\nall\n")
        self.assertTrue(completed.stdout.endswith(
            b"Freezing your python packages to a requirements.txt file ...\r\n"), completed.stdout)
        self.assertEqual(completed.stderr,
                         b"tollvane: cannot write requirements.txt: the file is read-only\r\n")
        self.assertEqual(completed.returncode, 1)
        self.assertEqual(self.read("requirements.txt"), b"old==1\r\n")
        self.assertEqual(os.listdir(self.work), ["requirements.txt"])


if __name__ == "__main__":
    unittest.main()
