"""How the snapshot file is written where the file system has a say: rights, owners, a size
limit, and the signals that a size limit raises."""

import os
import resource
import shutil
import signal
import stat
import subprocess
import unittest

from harness import FREEZING, FROZEN, TOLLVANE_COMMAND, Sandbox, opening

SETPRIV = shutil.which("setpriv")
NOBODY, NOGROUP = 65534, 65534
AS_NOBODY = [SETPRIV or "setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOGROUP,
             "--clear-groups"]
ONE_PACKAGE = b"six==1.16.0\n"
THEN_QUIT = opening(b"y", b"all") + b"q\n"


@unittest.skipIf(os.name != "posix", "POSIX file rights")
class AsAnotherUser(Sandbox):
    """Root passes every permission check, so these run tollvane as nobody."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run tollvane as another user")
        if SETPRIV is None:
            self.skipTest("needs setpriv to run tollvane as another user")
        super().setUp()
        for d in (self.root, self.bin):
            os.chmod(d, 0o755)
        os.chmod(self.scenario, 0o777)  # the fake pip keeps its log there
        self.pip(freeze=ONE_PACKAGE)

    def run_as_nobody(self):
        completed = subprocess.run(AS_NOBODY + TOLLVANE_COMMAND, input=THEN_QUIT,
                                   capture_output=True, cwd=self.work, env=self.env(), timeout=60)
        return completed

    def prepare(self, directory_owner, file_owner, file_group, mode):
        os.chown(self.work, directory_owner, directory_owner)
        os.chmod(self.work, 0o755)
        path = self.work_file("requirements.txt")
        with open(path, "wb") as f:
            f.write(b"old==0.1\nolder content that is longer\n")
        os.chown(path, file_owner, file_group)
        os.chmod(path, mode)
        return os.stat(path)

    def test_a_file_nobody_may_write_is_a_failure_that_leaves_it_untouched(self):
        self.prepare(NOBODY, NOBODY, NOGROUP, 0o444)
        completed = self.run_as_nobody()
        self.assertTrue(completed.stdout.endswith(FREEZING), completed.stdout)
        self.assertEqual(completed.stderr,
                         b"tollvane: cannot write requirements.txt: Permission denied\n")
        self.assertEqual(completed.returncode, 1)
        self.assertEqual(self.read_work_file("requirements.txt"),
                         b"old==0.1\nolder content that is longer\n")
        self.assertEqual(os.listdir(self.work), ["requirements.txt"])

    def test_a_writable_file_is_written_whatever_a_rename_would_change(self):
        # (owner of the directory, of the file, the file's group, its mode, replaced by rename)
        cases = {
            "a directory we may not add to": (0, NOBODY, NOGROUP, 0o644, False),
            "a file of another owner": (NOBODY, 0, 0, 0o666, False),
            "a group we are not in": (NOBODY, NOBODY, 0, 0o664, False),
            "our own file, kept whole by a rename": (NOBODY, NOBODY, NOGROUP, 0o640, True),
        }
        for case, (directory_owner, owner, group, mode, renamed) in cases.items():
            with self.subTest(case):
                before = self.prepare(directory_owner, owner, group, mode)
                completed = self.run_as_nobody()
                self.assertEqual(completed.stderr, b"")
                self.assertEqual(completed.returncode, 0)
                self.assertIn(FREEZING + FROZEN, completed.stdout)
                self.assertEqual(self.read_work_file("requirements.txt"), ONE_PACKAGE + b"\n")
                after = os.stat(self.work_file("requirements.txt"))
                self.assertEqual((after.st_uid, after.st_gid, stat.S_IMODE(after.st_mode)),
                                 (owner, group, mode))
                self.assertEqual(after.st_ino != before.st_ino, renamed)
                self.assertEqual(os.listdir(self.work), ["requirements.txt"])


@unittest.skipIf(os.name != "posix", "POSIX limits and signals")
class SizeLimitAndSignals(Sandbox):
    def test_a_file_size_limit_is_a_write_error_that_keeps_the_old_file(self):
        with open(self.work_file("requirements.txt"), "wb") as f:
            f.write(b"old==0.1\n")
        self.pip(freeze=b"".join(b"package-%d==1.0\n" % i for i in range(10000)))

        def limit_file_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_FSIZE, (16384, 16384))

        result = self.run_tollvane(THEN_QUIT, preexec_fn=limit_file_size)
        self.assertTrue(result.stdout.endswith(FREEZING), result.stdout)
        self.assertEnds(result, 1, b"tollvane: cannot write requirements.txt: File too large\n")
        self.assertEqual(self.read_work_file("requirements.txt"), b"old==0.1\n")
        self.assertEqual(os.listdir(self.work), ["requirements.txt"])

    def test_pip_starts_with_the_signals_we_ignore_at_their_default(self):
        # A pip that reports which signals it was started with ignored, using shell builtins only.
        pip = os.path.join(self.bin, "pip")
        with open(pip, "w") as f:
            f.write("#!/bin/sh\nwhile IFS= read -r line; do\n"
                    "  case \"$line\" in SigIgn:*) printf '%s\\n' \"${line#SigIgn:}\" ;; esac\n"
                    "done < /proc/self/status\n")
        os.chmod(pip, 0o755)

        def ignore_them_in_tollvane():
            for number in (signal.SIGXFSZ, signal.SIGPIPE):
                signal.signal(number, signal.SIG_IGN)

        result = self.run_tollvane(THEN_QUIT, preexec_fn=ignore_them_in_tollvane,
                                   restore_signals=False)
        self.assertEnds(result, 0)
        ignored = int(self.read_work_file("requirements.txt").split()[0], 16)
        for number in (signal.SIGXFSZ, signal.SIGPIPE):
            self.assertFalse(ignored & (1 << (number - 1)), signal.Signals(number).name)


if __name__ == "__main__":
    unittest.main()
