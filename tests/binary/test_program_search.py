"""Which pip the built tollvane runs, found on PATH as execvp finds a program (POSIX)."""

import os
import shutil
import subprocess
import unittest

from harness import (CHECKED, CLOSING, EMULATED, FAKE_PIP, STAGE1, STAGE2, START, Sandbox, TOLLVANE,
                     TOLLVANE_COMMAND, FREEZING, ask, cannot_start, count_line, diagnostic,
                     not_on_path, opening, opening_output, outside_environment, upgraded,
                     upgraded_successfully, upgrading)

FREEZE = ["pip", "freeze"]
# qemu-user runs the spawn's vfork as a plain fork, so an exec that fails in the child reaches
# tollvane only as the child's exit status 127, not as the error that names the cause.
SPAWN_ERRORS_UNSEEN = "under qemu-user a failed exec shows only as exit status 127"


@unittest.skipIf(os.name == "nt", "the POSIX search; Windows has its own")
class ProgramSearch(Sandbox):
    def run_with_path(self, path, stdin, **settings):
        env = dict(self.env(), **settings)
        if path is None:
            del env["PATH"]
        else:
            env["PATH"] = path
        completed = subprocess.run(TOLLVANE_COMMAND, input=stdin, capture_output=True,
                                   cwd=self.work, env=env, timeout=60)
        return completed, self.runs()

    def script(self, directory, name, text):
        os.makedirs(directory, exist_ok=True)
        path = os.path.join(directory, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)
        return path

    @unittest.skipIf(EMULATED, SPAWN_ERRORS_UNSEEN)
    def test_a_pip_whose_interpreter_cannot_start_is_the_failure_not_the_next_pip(self):
        # A venv's pip first on PATH, a working one after it.
        self.pip(freeze=b"a==1\n")
        missing = "%s/venv/bin/python3" % self.root  # the venv's python was removed
        unrunnable = self.script(os.path.join(self.root, "python", "bin"), "python3",
                                 "#!/bin/sh\nexit 0\n")
        os.chmod(unrunnable, 0o644)  # root too may run only what some execute bit allows
        # (the pip's first line, its line end, the failure after "bad interpreter")
        no_such = b"No such file or directory"
        cases = {"a missing interpreter": ("#!" + missing, "\n", b"'%s': %s" % (
                     missing.encode(), no_such)),
                 "a CRLF line end, whose carriage return is part of the name":
                     ("#!" + missing, "\r\n", b"'%s\\r': %s" % (missing.encode(), no_such)),
                 "an interpreter without execute permission":
                     ("#!" + unrunnable, "\n", b"'%s': Permission denied" % unrunnable.encode())}
        if os.geteuid() != 0:
            hidden = os.path.join(self.root, "hidden")
            inside = self.script(os.path.join(hidden, "bin"), "python3", "#!/bin/sh\nexit 0\n")
            os.chmod(hidden, 0o600)
            self.addCleanup(os.chmod, hidden, 0o700)
            cases["an interpreter under a directory that may not be searched"] = (
                "#!" + inside, "\n", b"'%s': Permission denied" % inside.encode())
        for case, (first_line, line_end, failure) in cases.items():
            with self.subTest(case):
                pip = self.script(os.path.join(self.root, "venv", "bin"), "pip",
                                  first_line + line_end + "import pip" + line_end)
                completed, runs = self.run_with_path(os.path.dirname(pip) + ":" + self.bin,
                                                     opening(b"n", b"all") + b"y\n\n")
                self.assertEqual(completed.stderr,
                                 cannot_start(pip.encode(), b"bad interpreter " + failure))
                self.assertEqual(completed.returncode, 1)
                self.assertEqual(completed.stdout, opening_output() + STAGE1)
                self.assertEqual(runs, [])

    def test_a_pip_that_may_not_be_run_says_permission_denied(self):
        # As execvp: a match that cannot be run, with no runnable one after it, is "Permission
        # denied", named by the first such match; a runnable one later on PATH is run instead.
        self.pip(freeze=b"a==1\n")
        denied = os.path.join(self.root, "denied")
        pip = os.path.join(denied, "pip")
        cases = {"a file without execute permission":
                 lambda: os.chmod(self.script(denied, "pip", "#!/bin/sh\n"), 0o644),
                 "a directory": lambda: os.makedirs(pip)}
        for case, make in cases.items():
            with self.subTest(case):
                shutil.rmtree(denied, ignore_errors=True)
                os.makedirs(denied)
                make()
                completed, runs = self.run_with_path(denied, opening(b"n", b"all") + b"y\n\n")
                self.assertEqual(completed.stderr,
                                 cannot_start(pip.encode(), b"Permission denied"))
                self.assertEqual(completed.returncode, 1)
                self.assertEqual(completed.stdout, opening_output() + STAGE1)
                self.assertEqual(runs, [])
                completed, runs = self.run_with_path(denied + ":" + self.bin,
                                                     opening(b"n", b"all") + b"y\n\n")
                self.assertEqual(completed.returncode, 0, completed.stderr)
                self.assertEqual(runs, [FREEZE, ["pip", "install", "--upgrade", "a"]])
                os.remove(os.path.join(self.scenario, "log"))

    def test_an_active_environment_without_a_pip_of_its_own_runs_no_other_pip(self):
        # A venv made without pip is active; another installation's pip comes later on PATH.
        self.pip(freeze=b"a==1\n")
        venv = os.path.join(self.root, "nopip")
        os.makedirs(os.path.join(venv, "bin"))
        own = os.path.join(venv, "bin", "pip")
        path = os.path.join(venv, "bin") + ":" + self.bin
        found = os.path.join(self.bin, "pip")
        with open(self.work_file("requirements.txt"), "wb") as f:
            f.write(b"old==1\n")
        # (what stands at bin/pip, VIRTUAL_ENV as set)
        cases = {"nothing": (lambda: None, venv),
                 "a directory": (lambda: os.mkdir(own), venv),
                 "a link that leads nowhere": (lambda: os.symlink("gone", own), venv),
                 "nothing, VIRTUAL_ENV ending in a slash": (lambda: None, venv + "/")}
        for case, (make, environment) in cases.items():
            with self.subTest(case):
                if os.path.isdir(own) and not os.path.islink(own):
                    os.rmdir(own)
                elif os.path.lexists(own):
                    os.remove(own)
                make()
                completed, runs = self.run_with_path(path, opening(b"y", b"all") + b"y\n\n",
                                                     VIRTUAL_ENV=environment)
                self.assertEqual(completed.stderr, outside_environment(
                    environment.encode(), own.encode(), found.encode()))
                self.assertEqual(completed.returncode, 1)
                self.assertEqual(completed.stdout, opening_output(b"y") + STAGE1 + FREEZING)
                self.assertEqual(runs, [])
                self.assertEqual(self.read_work_file("requirements.txt"), b"old==1\n")

    def test_an_active_environment_with_its_own_pip_changes_nothing(self):
        # Its pip may be reached through a shim earlier on PATH, which is what runs; an empty
        # VIRTUAL_ENV names no environment.
        self.pip(freeze=b"a==1\n")
        venv = os.path.join(self.root, "venv")
        self.script(os.path.join(venv, "bin"), "pip", "#!/bin/sh\nexit 3\n")
        cases = {"its pip after the shim": (self.bin + ":" + os.path.join(venv, "bin"), venv),
                 "an empty VIRTUAL_ENV": (self.bin, "")}
        for case, (path, environment) in cases.items():
            with self.subTest(case):
                completed, runs = self.run_with_path(path, opening(b"n", b"all") + b"y\n\n",
                                                     VIRTUAL_ENV=environment)
                self.assertEqual(completed.returncode, 0, completed.stderr)
                self.assertEqual(completed.stderr, b"")
                self.assertEqual(runs, [FREEZE, ["pip", "install", "--upgrade", "a"]])
                os.remove(os.path.join(self.scenario, "log"))

    def test_an_empty_entry_is_the_working_directory(self):
        self.pip(freeze=b"a==1\n")
        shutil.copy(FAKE_PIP, os.path.join(self.work, "pip"))
        self.remove_pip()
        empty = os.path.join(self.root, "empty")
        os.mkdir(empty)
        for path in (empty + ":", ":" + empty, empty + "::" + empty):
            with self.subTest(path=path):
                completed, runs = self.run_with_path(path, opening(b"n", b"all") + b"y\n\n")
                self.assertEqual(completed.stdout, opening_output() + STAGE1 + STAGE2
                                 + count_line(0) + CHECKED + START + ask(b"a")
                                 + upgraded(b"a") + CLOSING)
                self.assertEqual(completed.returncode, 0, completed.stderr)
                self.assertEqual(runs, [FREEZE, ["pip", "install", "--upgrade", "a"]])
                os.remove(os.path.join(self.scenario, "log"))

    def test_unset_path_means_the_system_default_not_the_working_directory(self):
        default = os.confstr("CS_PATH")
        found = [d for d in default.split(":") if os.path.exists(os.path.join(d or ".", "pip"))]
        if found:
            self.skipTest("the system's default search path %s holds a pip" % default)
        self.assertNotIn("", default.split(":"))
        shutil.copy(FAKE_PIP, os.path.join(self.work, "pip"))
        completed, runs = self.run_with_path(None, opening(b"n", b"all") + b"\n")
        self.assertEqual(completed.stderr, not_on_path(b"No such file or directory"))
        self.assertEqual(completed.returncode, 1)
        self.assertEqual(runs, [])

    @unittest.skipIf(EMULATED, SPAWN_ERRORS_UNSEEN)
    def test_an_argument_too_long_says_so_and_names_the_pip(self):
        name = b"x" * 200000
        self.pip(freeze=name + b"==1\n")
        completed, runs = self.run_with_path(self.bin, opening(b"n", b"all") + b"y\n\n")
        self.assertEqual(completed.stderr, cannot_start(self.bin.encode() + b"/pip",
                                                        b"Argument list too long"))
        self.assertEqual(completed.returncode, 1)
        self.assertTrue(completed.stdout.endswith(upgrading(name)))
        self.assertEqual(runs, [FREEZE])


class NulByte(Sandbox):
    def test_an_entry_holding_a_nul_is_a_failure_before_pip_starts(self):
        self.pip(freeze=b"a\x00b==1.0\nc==2.0\n")
        result = self.run_tollvane(opening(b"n", b"all") + b"y\ny\n\n")
        self.assertEnds(result, 1,
                        diagnostic(b"cannot pass 'a\\x00b' to pip: it holds a NUL byte"))
        self.assertTrue(result.stdout.endswith(ask(b"a\x00b") + upgrading(b"a\x00b")),
                        result.stdout)
        self.assertNotIn(upgraded_successfully(b"a\x00b"), result.stdout)
        self.assertEqual(result.runs, [FREEZE])


if __name__ == "__main__":
    unittest.main()
