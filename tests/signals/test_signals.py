"""Signals that reach the built tollvane, with the fake pip or a shell-script pip (POSIX).

Under qemu-user (TOLLVANE_LAUNCHER) the signals reach qemu, which passes them on to the program;
what qemu cannot show is marked where it is skipped."""

import contextlib
import ctypes
import fcntl
import os
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "binary"))
from harness import (CHECKED, CLOSING, EMULATED, EXITING, FREEZING, FROZEN,  # noqa: E402
                     GREETING_LINES, INTERRUPTED, STAGE1, STAGE2, START, Sandbox, TOLLVANE,
                     TOLLVANE_COMMAND, ask, count_line, full_pipe, interrupted_by, opening,
                     opening_output, upgraded, upgraded_successfully)

SLEEP = shutil.which("sleep") or "/bin/sleep"  # PATH holds nothing but pip in these runs
STRACE = shutil.which("strace")


def built_with_asan():
    """LeakSanitizer cannot run in a program that strace traces."""
    if not TOLLVANE or not os.path.exists(TOLLVANE):
        return False
    with open(TOLLVANE, "rb") as f:
        return b"__asan_init" in f.read()
NAMES = {signal.SIGTERM: b"SIGTERM", signal.SIGHUP: b"SIGHUP"}
INTERRUPTS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
# Past FD_SETSIZE, so that every descriptor tollvane opens has a number select() cannot watch.
INHERITED_DESCRIPTORS = 1100
THEN_QUIT = opening(b"y", b"all") + b"q\n"


def diagnostic(signum):
    """What tollvane says when `signum` ends it."""
    if signum == signal.SIGINT:
        return INTERRUPTED
    return interrupted_by(NAMES[signum])


def bit(signum):
    return 1 << (signum - 1)


def sigqueue(pid, signum):
    """Sends `signum` as sigqueue() does, with si_code SI_QUEUE; Python has no call for it."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.sigqueue.argtypes = (ctypes.c_int, ctypes.c_int, ctypes.c_void_p)  # sigval in a register
    if libc.sigqueue(pid, signum, None) != 0:
        raise OSError(ctypes.get_errno(), "sigqueue")


# The ways a process, not the terminal, sends a SIGINT (si_code SI_USER and SI_QUEUE).
SENDERS = {"kill": os.kill, "sigqueue": sigqueue}
# A pip that no interrupt ends, so that only a SIGKILL does; it says its number first.
UNENDING_PIP = ("trap '' INT TERM HUP\n"
                "echo $$ > \"%s/pip.pid\"\n"
                "exec %s 60\n")


# A pip that prints, as its listing, the signals it was started with ignored (shell builtins).
REPORTS_IGNORED = ("while IFS= read -r line; do\n"
                   "  case \"$line\" in SigIgn:*) printf '%s==1\\n' \"${line#SigIgn:}\" ;; esac\n"
                   "done < /proc/self/status\n")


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
    def start(self, preexec_fn=None, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
              wrapper=()):
        process = subprocess.Popen([*wrapper, *TOLLVANE_COMMAND], stdin=stdin, stdout=stdout,
                                   stderr=subprocess.PIPE, cwd=self.work, env=self.env(),
                                   start_new_session=True, preexec_fn=preexec_fn)
        self.addCleanup(self.end_group, process)
        return process

    def many_descriptors(self):
        """The words that start tollvane with descriptors 3 to INHERITED_DESCRIPTORS + 2 open,
        so that every one it opens itself has a number select() cannot watch."""
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        wanted = INHERITED_DESCRIPTORS + 200
        if hard != resource.RLIM_INFINITY and hard < wanted:
            self.skipTest("the descriptor limit %d is below %d" % (hard, wanted))
        if soft != resource.RLIM_INFINITY and soft < wanted:
            resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))
            self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))
        fill = ("import os, sys\n"
                "null = os.open(os.devnull, os.O_RDONLY)\n"
                "for fd in range(3, %d):\n"
                "    if fd != null:\n"
                "        os.dup2(null, fd)\n"
                "os.set_inheritable(null, True)\n"
                "os.execv(sys.argv[1], sys.argv[1:])\n" % (INHERITED_DESCRIPTORS + 3))
        return [sys.executable, "-c", fill]

    @staticmethod
    def fifo_nobody_reads(path, stack):
        """A FIFO at `path` held open by a reader that never reads, until `stack` closes;
        returns the reader."""
        os.mkfifo(path)
        stack.callback(os.remove, path)
        reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        stack.callback(os.close, reader)
        return reader

    def wait_until_full(self, reader):
        """Waits until the FIFO holds what tollvane can put in it: more than half of what it
        holds at most, and no more for a while."""
        deadline = time.monotonic() + 20
        size = fcntl.fcntl(reader, fcntl.F_GETPIPE_SZ)
        held, before = bytearray(4), -1
        while True:
            fcntl.ioctl(reader, termios.FIONREAD, held)
            now = int.from_bytes(held, "little")
            if now > size // 2 and now == before:
                return
            self.assertLess(time.monotonic(), deadline, "the FIFO never filled")
            before = now
            time.sleep(0.2)

    def answers(self, text):
        """A file that holds all of `text`, as tollvane's standard input."""
        f = tempfile.TemporaryFile()
        self.addCleanup(f.close)
        f.write(text)
        f.seek(0)
        return f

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

    def wait_for_file(self, name, timeout=20, line=False):
        """What the file `name` holds once it is there, and with `line` once it holds a whole
        line: the shell makes the file of a redirection before it writes to it."""
        path = os.path.join(self.root, name)
        deadline = time.monotonic() + timeout
        while True:
            if os.path.exists(path):
                with open(path) as f:
                    content = f.read()
                if not line or content.endswith("\n"):
                    return content
            self.assertLess(time.monotonic(), deadline, "no %s" % name)
            time.sleep(0.02)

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
                self.assertEqual(stderr, interrupted_by(NAMES[signum]))
                self.assertEqual(process.returncode, 1)
                self.assertEqual(rest, b"")
                self.assertGroupGone(process)
                self.assertEqual(self.runs(), [["pip", "freeze"],
                                               ["pip", "install", "--upgrade", "slow"]])
                os.remove(os.path.join(self.scenario, "log"))

    def test_a_sigint_sent_to_us_alone_is_passed_on_to_pip(self):
        # kill and timeout -s INT reach tollvane alone: pip gets the signal from it, as for
        # SIGTERM, whether its output goes to the console or is captured.
        for sender, send in SENDERS.items():
            for where in ("install", "freeze"):
                with self.subTest(sender=sender, where=where):
                    if where == "install":
                        self.remove_pip()
                        self.install_fake_pip()
                        self.pip(freeze=b"slow==1\n", install_sleep_ms=40000)
                    else:
                        self.shell_pip('echo a==1\n: > "%s/listing"\nexec %s 40\n'
                                       % (self.root, SLEEP))
                    process = self.start()
                    process.stdin.write(opening(b"n", b"all") + b"y\n\n")
                    process.stdin.flush()
                    if where == "install":
                        self.read_until(process, b"Collecting slow\n")
                    else:
                        self.wait_for_file("listing")
                        os.remove(os.path.join(self.root, "listing"))
                    send(process.pid, signal.SIGINT)
                    _, stderr = process.communicate(timeout=15)
                    self.assertEqual(stderr, INTERRUPTED)
                    self.assertEqual(process.returncode, 1)
                    self.assertGroupGone(process)
                    with contextlib.suppress(FileNotFoundError):
                        os.remove(os.path.join(self.scenario, "log"))

    @unittest.skipIf(not shutil.which("timeout"), "needs timeout")
    def test_timeout_s_int_is_one_interrupt_and_pip_is_waited_for(self):
        # timeout sends its SIGINT to tollvane, then again to the whole group at once: one
        # interrupt, not a second one that would kill pip. Its time runs out when pip is
        # running, whatever the load: a SIGALRM is what timeout takes for the end of its time.
        self.shell_pip('[ "$1" = freeze ] && { echo slow==1; exit 0; }\n'
                       'trap \'%s 0.5; echo "pip cleaned up"; exit 1\' INT\n'
                       'echo "Collecting slow"\n'
                       'i=0; while [ $i -lt 300 ]; do %s 0.1; i=$((i+1)); done\n'
                       % (SLEEP, SLEEP))
        for attempt in range(5):
            with self.subTest(attempt=attempt):
                process = self.start(wrapper=(shutil.which("timeout"), "-s", "INT", "300"))
                process.stdin.write(opening(b"n", b"all") + b"y\n\n")
                process.stdin.flush()
                shown = self.read_until(process, b"Collecting slow\n")
                process.send_signal(signal.SIGALRM)
                out, stderr = process.communicate(timeout=60)
                self.assertEqual(stderr, INTERRUPTED)
                self.assertEqual(process.returncode, 124)
                self.assertTrue((shown + out).endswith(b"Collecting slow\npip cleaned up\n"),
                                shown + out)
                self.assertGroupGone(process)

    def test_a_second_interrupt_kills_a_pip_that_outlives_the_first(self):
        for first, second in ((signal.SIGTERM, signal.SIGINT), (signal.SIGINT, signal.SIGTERM),
                              (signal.SIGHUP, signal.SIGHUP)):
            with self.subTest(first=signal.Signals(first).name,
                              second=signal.Signals(second).name):
                self.shell_pip(UNENDING_PIP % (self.root, SLEEP))
                process = self.start()
                process.stdin.write(opening(b"n", b"all") + b"y\n\n")
                process.stdin.flush()
                pip = int(self.wait_for_file("pip.pid", line=True))
                os.remove(os.path.join(self.root, "pip.pid"))
                process.send_signal(first)
                time.sleep(0.3)
                self.assertIsNone(process.poll(), "the first interrupt did not wait for pip")
                self.assertTrue(running(pip))
                process.send_signal(second)
                process.wait(timeout=60)  # at once; without a second interrupt, never
                self.assertEqual(process.returncode, 1)
                self.assertFalse(running(pip))
                self.assertGroupGone(process)  # pip was reaped, not left a zombie
                process.communicate()

    @unittest.skipIf(STRACE is None, "needs strace to hold the snapshot's write")
    @unittest.skipIf(EMULATED, "qemu-user cannot be traced on the program's behalf")
    def test_a_second_interrupt_while_the_snapshot_is_written_leaves_no_file_behind(self):
        with open(self.work_file("requirements.txt"), "wb") as f:
            f.write(b"old==0.1\n")
        # The new snapshot's flush to disk is held for a while, the temporary file beside the
        # old one; both interrupts come meanwhile.
        held = [STRACE, "-qq", "-o", os.devnull, "-e", "trace=fsync",
                "-e", "inject=fsync:delay_enter=3000000:when=1"]
        process = self.start(wrapper=held)
        process.stdin.write(opening(b"y", b"all"))
        process.stdin.flush()
        deadline = time.monotonic() + 20
        while len(os.listdir(self.work)) < 2:
            self.assertLess(time.monotonic(), deadline, "no temporary file was made")
            time.sleep(0.02)
        # The signals go to tollvane itself, strace's child, not to strace.
        with open("/proc/%d/task/%d/children" % (process.pid, process.pid)) as f:
            tollvane = int(f.read().split()[0])
        os.kill(tollvane, signal.SIGTERM)
        os.kill(tollvane, signal.SIGINT)
        process.communicate(timeout=15)
        self.assertEqual(process.returncode, 1)
        self.assertEqual(os.listdir(self.work), ["requirements.txt"])
        self.assertEqual(self.read_work_file("requirements.txt"), b"old==0.1\n")

    def test_the_diagnostic_of_an_interrupt_does_not_wait_for_a_full_standard_error(self):
        # What the pipe cannot take is dropped: the run ends in a short bound, not when the
        # reader reads.
        write_end = full_pipe(self)
        for signum in INTERRUPTS:
            with self.subTest(signal=signal.Signals(signum).name):
                process = subprocess.Popen(TOLLVANE_COMMAND, stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE, stderr=write_end,
                                           cwd=self.work, env=self.env(), start_new_session=True)
                self.addCleanup(self.end_group, process)
                self.read_until(process, GREETING_LINES[0])
                process.send_signal(signum)
                # Far more than the bound, far less than never: the pipe's reader never reads.
                self.assertEqual(process.wait(timeout=60), 1)
        os.close(write_end)

    def test_termination_at_a_prompt(self):
        for signum in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=NAMES[signum]):
                process = self.start()
                self.read_until(process, GREETING_LINES[0])
                process.send_signal(signum)
                _, stderr = process.communicate(timeout=15)
                self.assertEqual(stderr, interrupted_by(NAMES[signum]))
                self.assertEqual(process.returncode, 1)

    def test_termination_during_a_slow_freeze_leaves_no_file_behind(self):
        self.slow_freeze_ended_by_termination(())

    def slow_freeze_ended_by_termination(self, wrapper):
        with open(self.work_file("requirements.txt"), "wb") as f:
            f.write(b"old==0.1\n")
        # Half a listing, then a wait that the signal cuts short.
        self.shell_pip('echo a==1\n: > "%s/listing"\nexec %s 30\n' % (self.root, SLEEP))
        process = self.start(wrapper=wrapper)
        process.stdin.write(opening(b"y", b"all") + b"y\n\n")
        process.stdin.flush()
        self.wait_for_file("listing")
        process.send_signal(signal.SIGTERM)
        out, stderr = process.communicate(timeout=15)
        self.assertEqual(stderr, interrupted_by(b"SIGTERM"))
        self.assertEqual(process.returncode, 1)
        self.assertTrue(out.endswith(FREEZING), out)
        self.assertEqual(os.listdir(self.work), ["requirements.txt"])
        self.assertEqual(self.read_work_file("requirements.txt"), b"old==0.1\n")
        self.assertGroupGone(process)

    def test_ctrl_c_during_a_capture_kept_open_by_a_leftover(self):
        self.capture_kept_open_ended_by_ctrl_c(())

    def test_waits_end_on_signals_whatever_the_descriptor_numbers(self):
        wrapper = self.many_descriptors()
        with self.subTest("SIGTERM during a slow freeze"):
            self.slow_freeze_ended_by_termination(wrapper)
        with self.subTest("Ctrl-C during a capture that a leftover keeps open"):
            self.capture_kept_open_ended_by_ctrl_c(wrapper)

    def capture_kept_open_ended_by_ctrl_c(self, wrapper):
        # pip ends at once, but leaves a process behind that holds its standard output open.
        # Its standard error would be ours: only the capture's pipe is to be held open.
        self.shell_pip('%s 30 2>/dev/null &\necho $! > "%s/leftover"\necho a==1\n'
                       % (SLEEP, self.root))
        process = self.start(wrapper=wrapper)
        process.stdin.write(opening(b"n", b"all") + b"y\n\n")
        process.stdin.flush()
        leftover = int(self.wait_for_file("leftover", line=True))
        self.addCleanup(self.kill_quietly, leftover)
        process.send_signal(signal.SIGINT)
        out, stderr = process.communicate(timeout=15)
        self.assertEqual(stderr, INTERRUPTED)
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
        self.assertEqual(rest, b"Successfully installed slow\n" + upgraded_successfully(b"slow")
                         + CLOSING)


    def start_held_up(self, where, stack):
        """Starts tollvane writing far more than a FIFO holds to one whose reader never reads;
        returns it and the reader."""
        if where == "the snapshot":
            reader = self.fifo_nobody_reads(self.work_file("requirements.txt"), stack)
            self.pip(freeze=b"".join(b"package-%d==1.0\n" % i for i in range(20000)))
            return self.start(stdin=self.answers(THEN_QUIT)), reader
        fifo = os.path.join(self.root, "out")
        reader = self.fifo_nobody_reads(fifo, stack)
        writer = os.open(fifo, os.O_WRONLY)
        stack.callback(os.close, writer)
        # Each wrong answer asks again.
        answers = self.answers(opening(b"n", b"x") + b"x\n" * 4000)
        return self.start(stdin=answers, stdout=writer), reader

    def test_a_signal_ends_a_write_that_a_fifo_holds_up(self):
        for where in ("standard output", "the snapshot"):
            for signum in INTERRUPTS:
                with self.subTest(where=where, signal=signal.Signals(signum).name), \
                        contextlib.ExitStack() as stack:
                    process, reader = self.start_held_up(where, stack)
                    self.wait_until_full(reader)
                    self.assertIsNone(process.poll(), "it ended before the signal")
                    process.send_signal(signum)
                    self.assertEqual(process.wait(timeout=15), 1)
                    self.assertEqual(process.stderr.read(), diagnostic(signum))

    @unittest.skipIf(EMULATED, "under qemu-user no signal stays ignored across an exec")
    def test_interrupts_ignored_on_entry_stay_ignored_for_us_and_for_pip(self):
        self.shell_pip(REPORTS_IGNORED)
        # A background job of a script starts with SIGINT ignored; nohup ignores SIGHUP.
        for ignored in ((signal.SIGINT,), (signal.SIGTERM,), INTERRUPTS):
            with self.subTest(ignored=[signal.Signals(n).name for n in ignored]):
                def ignore():
                    for signum in ignored:
                        signal.signal(signum, signal.SIG_IGN)

                process = self.start(ignore)
                self.read_until(process, GREETING_LINES[0])
                for signum in ignored:
                    process.send_signal(signum)
                out, stderr = process.communicate(THEN_QUIT, timeout=15)
                self.assertEqual(stderr, b"")
                self.assertEqual(process.returncode, 0)
                self.assertTrue(out.endswith(EXITING), out)
                mask = int(self.read_work_file("requirements.txt").split(b"==")[0], 16)
                for signum in INTERRUPTS:
                    self.assertEqual(bool(mask & bit(signum)), signum in ignored,
                                     signal.Signals(signum).name)

    def test_an_inherited_alarm_does_not_cut_the_diagnostic_short(self):
        # SIGALRM blocked when tollvane starts and pending by the interrupt: the bound on the
        # diagnostic is tollvane's own.
        def pending():
            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGALRM})
            os.kill(os.getpid(), signal.SIGALRM)

        def timer_left_running():
            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGALRM})
            signal.setitimer(signal.ITIMER_REAL, 0.2)

        for case, inherit in {"pending": pending,
                              "from a one-shot timer left running": timer_left_running}.items():
            with self.subTest(case):
                process = self.start(inherit)
                self.read_until(process, GREETING_LINES[0])
                if not EMULATED:  # qemu-user takes the signals of the program it runs itself
                    self.wait_until_alarm_pending(process.pid)
                else:
                    time.sleep(0.4)
                process.send_signal(signal.SIGTERM)
                _, stderr = process.communicate(timeout=15)
                self.assertEqual(stderr, interrupted_by(b"SIGTERM"))
                self.assertEqual(process.returncode, 1)

    def wait_until_alarm_pending(self, pid):
        deadline = time.monotonic() + 20
        while True:
            with open("/proc/%d/status" % pid) as f:
                fields = dict(line.split(":", 1) for line in f.read().splitlines())
            if int(fields["ShdPnd"], 16) & bit(signal.SIGALRM):
                return
            self.assertLess(time.monotonic(), deadline, "SIGALRM never became pending")
            time.sleep(0.05)

    def test_a_slow_reader_gets_the_diagnostic_of_an_interrupt_whole(self):
        # Standard error is a non-blocking pipe, full when the interrupt comes, drained well
        # within the bound. What wakes the diagnostic's wait for room meanwhile is no reason to
        # give it up: the interrupt sent again (timeout sends it to us, then to our group), or a
        # SIGCHLD.
        for case, wakeup in {"the same SIGINT again": signal.SIGINT,
                             "a SIGCHLD": signal.SIGCHLD}.items():
            with self.subTest(case):
                read_end, write_end = os.pipe()
                self.addCleanup(os.close, read_end)
                os.set_blocking(write_end, False)
                filler = 0
                with contextlib.suppress(BlockingIOError):
                    while True:
                        filler += os.write(write_end, b"x" * 4096)
                process = subprocess.Popen(TOLLVANE_COMMAND, stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE, stderr=write_end,
                                           cwd=self.work, env=self.env(), start_new_session=True)
                os.close(write_end)
                self.addCleanup(self.end_group, process)
                self.read_until(process, GREETING_LINES[0])
                os.kill(process.pid, signal.SIGINT)
                time.sleep(0.03)
                os.kill(process.pid, wakeup)
                time.sleep(0.1)
                got = b""
                while True:
                    self.assertTrue(select.select([read_end], [], [], 15)[0], "no end")
                    chunk = os.read(read_end, 65536)
                    if not chunk:
                        break
                    got += chunk
                self.assertEqual(got, b"x" * filler + INTERRUPTED)
                self.assertEqual(process.wait(timeout=60), 1)

    @unittest.skipIf(STRACE is None, "needs strace to send the interrupt between two runs")
    @unittest.skipIf(EMULATED, "qemu-user cannot be traced on the program's behalf")
    @unittest.skipIf(built_with_asan(), "LeakSanitizer does not run under ptrace")
    def test_an_interrupt_between_two_runs_ends_the_run_before_the_next_pip(self):
        # The first install takes pip off PATH; the interrupt comes as tollvane says it starts
        # the second, after the first has ended. It is the interrupt that ends the run, not the
        # pip that is no longer there.
        self.shell_pip('[ "$1" = freeze ] && { echo a==1; echo b==1; exit 0; }\n'
                       'echo "$3" >> "%s/installs"\n%s "$0" "$0.gone"\n'
                       % (self.root, shutil.which("mv") or "/bin/mv"))
        answers = opening(b"n", b"all") + b"y\ny\n\n"
        upgrading_b = b"Upgrading b...\n"

        def run(*strace):
            pip = os.path.join(self.bin, "pip")
            if os.path.exists(pip + ".gone"):
                os.rename(pip + ".gone", pip)
            with contextlib.suppress(FileNotFoundError):
                os.remove(os.path.join(self.root, "installs"))
            trace = os.path.join(self.root, "trace")
            process = self.start(stdin=self.answers(answers),
                                 wrapper=[STRACE, "-qqq", "-o", trace, "-e", "trace=write",
                                          *strace])
            out, err = process.communicate(timeout=30)
            with open(trace, encoding="utf-8", errors="replace") as f:
                writes = [line for line in f.read().splitlines() if line.startswith("write(")]
            return out, err, process.returncode, writes

        out, err, status, writes = run()
        self.assertTrue(out.endswith(upgrading_b), out)
        self.assertIn(b"cannot start", err)
        self.assertEqual(status, 1)
        at = [n for n, line in enumerate(writes, 1) if '"Upgrading b...\\n"' in line]
        self.assertEqual(len(at), 1, writes)
        out, err, status, _ = run("-e", "inject=write:signal=SIGTERM:when=%d" % at[0])
        self.assertTrue(out.endswith(upgrading_b), out)
        self.assertEqual(err, interrupted_by(b"SIGTERM"))
        self.assertEqual(status, 1)
        self.assertEqual(self.wait_for_file("installs", line=True), "a\n")


if __name__ == "__main__":
    unittest.main()
