"""What tollvane.exe says under Wine when the pip it finds cannot be started."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "binary"))
from harness import (FREEZING, STAGE1, WineSandbox, cannot_start, crlf, opening,  # noqa: E402
                     opening_output, outside_environment, upgrading, windows_path)


class StartFailures(WineSandbox):
    def test_a_script_pip_without_a_pip_exe_is_named_and_not_run(self):
        self.remove_pip()
        ran = os.path.join(self.scenario, "ran")
        for name in ("pip.bat", "pip.cmd"):
            with self.subTest(name):
                script = os.path.join(self.bin, name)
                with open(script, "wb") as f:
                    f.write(b"@echo ran > " + windows_path(ran).encode() + b"\r\n")
                result = self.run_tollvane(opening(b"n", b"all"))
                os.remove(script)
                self.assertEnds(result, 1, crlf(cannot_start(
                    b"pip", b"no pip.exe on PATH; " + windows_path(script).encode()
                    + b" needs a shell and is not run")))
                self.assertFalse(os.path.exists(ran))

    def test_a_pip_exe_that_is_no_program_is_named_in_the_system_text(self):
        pip = os.path.join(self.bin, "pip.exe")
        with open(pip, "wb") as f:
            f.write(b"not a program\r\n")
        result = self.run_tollvane(opening(b"n", b"all"))
        self.assertEqual(result.returncode, 1)
        # The reason is the system's own text, which differs between Wine and Windows.
        stderr = result.stderr
        self.assertTrue(stderr.startswith(cannot_start(b"pip", b"").rstrip()), stderr)
        self.assertTrue(stderr.endswith(b"\r\n") and stderr.count(b"\n") == 1, stderr)
        self.assertIn(windows_path(pip).encode(), stderr)
        self.assertNotIn(b"%", stderr)
        self.assertNotIn(b"PATH?", stderr)

    def test_an_active_environment_without_a_pip_exe_of_its_own_runs_no_other_pip(self):
        self.write("freeze.out", b"a==1\r\n")
        venv = os.path.join(self.root, "nopip")
        os.makedirs(os.path.join(venv, "Scripts"))
        own = windows_path(os.path.join(venv, "Scripts", "pip.exe")).encode()
        found = windows_path(os.path.join(self.bin, "pip.exe")).encode()
        with open(self.work_file("requirements.txt"), "wb") as f:
            f.write(b"old==1\r\n")
        env = dict(self.env(), VIRTUAL_ENV=windows_path(venv))
        self.env = lambda: env
        result = self.run_tollvane(crlf(opening(b"y", b"all") + b"y\n\n"))
        self.assertEnds(result, 1, crlf(outside_environment(windows_path(venv).encode(), own,
                                                            found)))
        self.assertEqual(result.stdout, crlf(opening_output(b"y") + STAGE1 + FREEZING))
        self.assertEqual(result.runs, [])
        self.assertEqual(self.read_work_file("requirements.txt"), b"old==1\r\n")
        # With a pip.exe of its own, whatever runs it, the run goes on as ever.
        with open(os.path.join(venv, "Scripts", "pip.exe"), "wb") as f:
            f.write(b"")
        result = self.run_tollvane(crlf(opening(b"n", b"all") + b"y\n\n"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.runs, [["pip", "freeze"], ["pip", "install", "--upgrade", "a"]])


    def test_a_command_line_windows_cannot_hold_fails_that_run_before_it_starts(self):
        # Wine cuts a longer command line instead of failing, and pip ran with another name.
        name = b"n" * 33000
        self.write("freeze.out", name + b"==1\n")
        result = self.run_tollvane(opening(b"n", b"all") + b"y\n\n")
        pip = windows_path(os.path.join(self.bin, "pip.exe")).encode()
        length = len(b"pip install --upgrade ") + len(name)
        self.assertEnds(result, 1, b"tollvane: cannot start 'pip' (" + pip + b"): its command "
                        b"line would be %d characters long, and Windows takes 32766 at most\r\n"
                        % length)
        self.assertTrue(result.stdout.endswith(crlf(upgrading(name))), result.stdout[-200:])
        self.assertEqual(result.runs, [["pip", "freeze"]])


if __name__ == "__main__":
    unittest.main()
