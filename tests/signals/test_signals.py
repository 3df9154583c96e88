"""Signals that reach the built tollvane, with the fake pip or a shell-script pip (POSIX).

Under qemu-user (TOLLVANE_LAUNCHER) the signals reach qemu, which passes them on to the program;
what qemu cannot show is marked where it is skipped."""

import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "binary"))
from harness import (CHECKED, CLOSING, FREEZING, FROZEN, STAGE1, STAGE2, START,  # noqa: E402
                     EMULATED, TOLLVANE_COMMAND, Sandbox, ask, count_line, opening,
                     opening_output, upgraded)

SLEEP = shutil.which("sleep") or "/bin/sleep"  # PATH holds nothing but pip in these runs
NAMES = {signal.SIGTERM: b"SIGTERM", signal.SIGHUP: b"SIGHUP"}


def running(pid):
    """A zombie left unreaped (a container may have no init that reaps) does not run."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except FileNotFoundError:
        return False
    return stat[stat.rindex(")") + 2] != "Z"


@unittest.skipIf(os.name == "nt", "POSIX signals")
class Signals(Sandbox):
    def start(self, preexec_fn=None):
        process = subprocess.Popen(TOLLVANE_COMMAND, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, cwd=self.work, env=self.env(),
                                   start_new_session=True, preexec_fn=preexec_fn)
        self.addCleanup(self.end_group, process)
        return process

    def end_group(self, process):
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.communicate()

    def shell_pip(self, body):
        self.remove_pip()
        path = os.path.join(self.bin, "pip")
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)

    def wait_for_file(self, name, timeout=20):
        path = os.path.join(self.root, name)
        deadline = time.monotonic() + timeout
        while not os.path.exists(path):
            self.assertLess(time.monotonic(), deadline, "no %s" % name)
            time.sleep(0.02)
        with open(path) as f:
            return f.read()

    @staticmethod
    def kill_quietly(pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def assertGroupGone(self, process):
        with self.assertRaises(ProcessLookupError):
            os.killpg(process.pid, 0)  # nothing of tollvane's group is left, pip included

    def test_an_inherited_ignored_sigchld_changes_nothing(self):
        self.pip(freeze=b"a==1\n")
        process = self.start(lambda: signal.signal(signal.SIGCHLD, signal.SIG_IGN))
        out, err = process.communicate(opening(b"y", b"all") + b"y\n\n", timeout=60)
        self.assertEqual(err, b"")
        self.assertEqual(process.returncode, 0)
        self.assertEqual(out, opening_output(b"y") + STAGE1 + FREEZING + FROZEN + STAGE2
                         + count_line(0) + CHECKED + START + ask(b"a") + upgraded(b"a") + CLOSING)

    def test_termination_while_pip_installs_ends_pip_then_us(self):
        for signum in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=NAMES[signum]):
                self.pip(freeze=b"slow==1\nnext==1\n", install_sleep_ms=20000)
                process = self.start()
                process.stdin.write(opening(b"n", b"all") + b"y\ny\n\n")
                process.stdin.flush()
                self.read_until(process, b"Collecting slow\n")
                process.send_signal(signum)  # to tollvane alone: pip gets it from us
                rest, stderr = process.communicate(timeout=15)
                self.assertEqual(stderr, b"tollvane: interrupted by " + NAMES[signum] + b"\n")
                self.assertEqual(process.returncode, 1)
                self.assertEqual(rest, b"")
                self.assertGroupGone(process)
                self.assertEqual(self.runs(), [["pip", "freeze"],
                                               ["pip", "install", "--upgrade", "slow"]])
                os.remove(os.path.join(self.scenario, "log"))

    def test_termination_at_a_prompt(self):
        for signum in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=NAMES[signum]):
                process = self.start()
                self.read_until(process, b"Hello!")
                process.send_signal(signum)
                _, stderr = process.communicate(timeout=15)
                self.assertEqual(stderr, b"tollvane: interrupted by " + NAMES[signum] + b"\n")
                self.assertEqual(process.returncode, 1)

    def test_termination_during_a_slow_freeze_leaves_no_file_behind(self):
        with open(self.work_file("requirements.txt"), "wb") as f:
            f.write(b"old==0.1\n")
        # Half a listing, then a wait that the signal cuts short.
        self.shell_pip('echo a==1\n: > "%s/listing"\nexec %s 30\n' % (self.root, SLEEP))
        process = self.start()
        process.stdin.write(opening(b"y", b"all") + b"y\n\n")
        process.stdin.flush()
        self.wait_for_file("listing")
        process.send_signal(signal.SIGTERM)
        out, stderr = process.communicate(timeout=15)
        self.assertEqual(stderr, b"tollvane: interrupted by SIGTERM\n")
        self.assertEqual(process.returncode, 1)
        self.assertTrue(out.endswith(FREEZING), out)
        self.assertEqual(os.listdir(self.work), ["requirements.txt"])
        self.assertEqual(self.read_work_file("requirements.txt"), b"old==0.1\n")
        self.assertGroupGone(process)

    def test_ctrl_c_during_a_capture_kept_open_by_a_leftover(self):
        # pip ends at once, but leaves a process behind that holds its standard output open.
        # Its standard error would be ours: only the capture's pipe is to be held open.
        self.shell_pip('%s 30 2>/dev/null &\necho $! > "%s/leftover"\necho a==1\n'
                       % (SLEEP, self.root))
        process = self.start()
        process.stdin.write(opening(b"n", b"all") + b"y\n\n")
        process.stdin.flush()
        leftover = int(self.wait_for_file("leftover"))
        self.addCleanup(self.kill_quietly, leftover)
        process.send_signal(signal.SIGINT)
        out, stderr = process.communicate(timeout=15)
        self.assertEqual(stderr, b"tollvane: interrupted\n")
        self.assertEqual(process.returncode, 1)
        self.assertEqual(out, opening_output() + STAGE1)
        self.assertTrue(running(leftover))  # it was not waited for

    # qemu-user catches every signal itself, whatever the program asks, so the exec of pip resets
    # a hangup ignored on entry to its default.
    @unittest.skipIf(EMULATED, "under qemu-user no signal stays ignored across an exec")
    def test_a_hangup_ignored_on_entry_stays_ignored(self):
        # nohup: the run goes on, and so does pip.
        self.pip(freeze=b"slow==1\n", install_sleep_ms=700)
        process = self.start(lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        process.stdin.write(opening(b"n", b"all") + b"y\n\n")
        process.stdin.flush()
        self.read_until(process, b"Collecting slow\n")
        os.killpg(process.pid, signal.SIGHUP)
        rest, stderr = process.communicate(timeout=15)
        self.assertEqual(stderr, b"")
        self.assertEqual(process.returncode, 0)
        self.assertEqual(rest, b"Successfully installed slow\nslow upgraded successfully.\n"
                         + CLOSING)


if __name__ == "__main__":
    unittest.main()
