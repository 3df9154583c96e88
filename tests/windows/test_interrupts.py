"""A second Ctrl-C, and the diagnostic after the first, of tollvane.exe under Wine.

Wine turns a SIGINT that reaches a program's process into a Ctrl-C for its console control
handler, so a SIGINT sent to tollvane.exe alone is a Ctrl-C that pip does not get. Wine starts
each Windows process as a process of this machine whose environment is the Windows one: pip.exe
is found by its sandbox's FAKE_PIP_DIR and its command line.
"""

import contextlib
import os
import signal
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
# tests/binary holds a test_console of its own; the Wine console suite here comes first.
sys.path[:0] = [HERE, os.path.join(HERE, "..", "binary")]
from harness import (END_OF_INPUT, GREETING_LINES, INTERRUPTED, MODE_PROMPT,  # noqa: E402
                     SNAPSHOT_PROMPT, WineSandbox, ask, crlf, full_pipe, opening, read_until,
                     upgrading, windows_path)
from pseudo_terminal import PseudoTerminal, pty  # noqa: E402
from test_console import console_modes, rendered  # noqa: E402

# Runs of each case of a pipe's end that a Ctrl-C brings: the code before lost 10 of 10 of each
# to "end of input" or "cannot write to standard output".
PIPE_END_REPEATS = 20


class Interrupts(WineSandbox):
    def start(self, stderr=subprocess.PIPE):
        process = subprocess.Popen(self.command(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=stderr, cwd=self.work, env=self.env())
        self.addCleanup(self.end, process)
        return process

    @staticmethod
    def end(process):
        with contextlib.suppress(ProcessLookupError):
            process.kill()
        process.communicate()

    def pips_running(self):
        """The processes of this sandbox's pip.exe that are still running."""
        mark = ("FAKE_PIP_DIR=" + windows_path(self.scenario)).encode()
        found = []
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                with open(f"/proc/{name}/environ", "rb") as f:
                    environment = f.read().split(b"\0")
                with open(f"/proc/{name}/cmdline", "rb") as f:
                    command = f.read()
                with open(f"/proc/{name}/stat", "rb") as f:
                    stat = f.read()
            except OSError:
                continue
            # Wine sets the command line's words as the arguments; a zombie runs no more.
            if mark in environment and command.split(b"\0")[0] == b"pip" and \
                    stat[stat.rindex(b")") + 2:][:1] != b"Z":
                found.append(int(name))
        return found

    def until_pip_runs(self, process):
        """What tollvane.exe wrote until pip.exe is seen running."""
        shown = self.read_until(process, b"Collecting slow", timeout=90)
        deadline = time.monotonic() + 20
        while not self.pips_running():
            self.assertLess(time.monotonic(), deadline, "pip.exe is not to be found")
            time.sleep(0.05)
        return shown

    def test_a_second_ctrl_c_ends_a_pip_that_outlives_the_first(self):
        self.pip(freeze=b"slow==1\n", install_sleep_ms=60000)
        self.write("install.ignore_ctrl_c", b"")
        process = self.start()
        process.stdin.write(opening(b"n", b"all") + b"y\n\n")
        process.stdin.flush()
        shown = self.until_pip_runs(process)
        process.send_signal(signal.SIGINT)
        time.sleep(1)
        self.assertIsNone(process.poll(), "the first Ctrl-C did not wait for pip")
        self.assertTrue(self.pips_running())
        process.send_signal(signal.SIGINT)
        self.assertEqual(process.wait(timeout=10), 1)
        # Ended and waited for: gone the moment tollvane.exe is.
        self.assertEqual(self.pips_running(), [])
        out, err = process.communicate(timeout=10)
        self.assertEqual(err, b"")  # nothing more written
        self.assertTrue((shown + out).endswith(b"Collecting slow\n"), shown + out)
        self.assertFalse(os.path.exists(os.path.join(self.scenario, "ended")))

    @unittest.skipIf(pty is None, "needs a POSIX pseudo-terminal")
    def test_a_second_ctrl_c_typed_at_the_console_ends_a_pip_that_ignores_it(self):
        # Typed, each Ctrl-C reaches pip as well as tollvane.exe.
        self.pip(freeze=b"slow==1\n", install_sleep_ms=60000)
        self.write("install.ignore_ctrl_c", b"")
        env = dict(self.env(), LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="dumb")
        console = PseudoTerminal(self.command(), env, self.work, prepare=console_modes,
                                 render=rendered)
        self.addCleanup(console.close)
        for line in GREETING_LINES:
            console.answer(line, b"\r", timeout=90)
        console.answer(SNAPSHOT_PROMPT, b"n\r", timeout=90)
        console.answer(MODE_PROMPT, b"all\r", timeout=90)
        console.answer(ask(b"slow"), b"y\r", timeout=90)
        console.expect(b"Collecting slow\n", timeout=90)
        deadline = time.monotonic() + 20
        while not self.pips_running():
            self.assertLess(time.monotonic(), deadline, "pip.exe is not to be found")
            time.sleep(0.05)
        console.type(b"\x03")
        self.assertFalse(console.read_some(1), console.screen)  # both go on
        self.assertTrue(self.pips_running())
        console.type(b"\x03")
        self.assertEqual(console.finish(timeout=15), 1, console.screen)
        self.assertEqual(self.pips_running(), [])
        self.assertTrue(console.screen.endswith(upgrading(b"slow") + b"Collecting slow\n"),
                        console.screen)

    def test_ctrl_c_at_a_prompt_on_pipes_is_an_interrupt_whatever_end_comes_first(self):
        # On Windows a Ctrl-C also ends the program at the pipe's other end, whose end may
        # reach the read or write before the handler has run. A SIGINT alone cannot be shown:
        # Wine ends no read of a pipe of this machine on CancelSynchronousIo, so the run goes
        # on waiting for its answer.
        def writer_ended_first(process):
            process.stdin.close()
            process.stdin = None  # for communicate, which would flush it
            process.send_signal(signal.SIGINT)

        def reader_ended_first(process):
            # The answer wakes the read; the next line goes to a pipe nobody reads.
            process.stdout.close()
            process.stdin.write(b"\n")
            process.stdin.flush()
            process.send_signal(signal.SIGINT)

        for ctrl_c in (writer_ended_first, reader_ended_first):
            for attempt in range(PIPE_END_REPEATS):
                with self.subTest(ctrl_c.__name__, attempt=attempt):
                    process = self.start()
                    self.read_until(process, GREETING_LINES[0])
                    ctrl_c(process)
                    # Read with a bound: a run that missed the Ctrl-C may wait on.
                    err = read_until(process.stderr, b"\n", timeout=30)
                    self.assertEqual(err, crlf(INTERRUPTED))
                    self.assertEqual(process.wait(timeout=30), 1)

    def test_the_end_of_input_over_a_pipe_still_ends_the_run_at_once(self):
        process = self.start()
        self.read_until(process, GREETING_LINES[0])
        process.stdin.close()
        process.stdin = None
        self.assertEqual(process.wait(timeout=30), 1)
        self.assertEqual(process.stderr.read(), crlf(END_OF_INPUT))

    def test_the_diagnostic_of_a_ctrl_c_does_not_wait_for_a_full_standard_error(self):
        # What the pipe cannot take is dropped: the run ends in a short bound, not when the
        # reader reads.
        write_end = full_pipe(self)
        self.pip(freeze=b"slow==1\n", install_sleep_ms=1500)
        process = self.start(stderr=write_end)
        os.close(write_end)
        process.stdin.write(opening(b"n", b"all") + b"y\n\n")
        process.stdin.flush()
        self.read_until(process, b"Collecting slow", timeout=90)
        process.send_signal(signal.SIGINT)
        # pip's 1.5 s, then the diagnostic's half second, with room for a loaded machine.
        self.assertEqual(process.wait(timeout=15), 1)

    def test_the_diagnostic_of_a_ctrl_c_is_written_whole_where_it_is_taken(self):
        self.pip(freeze=b"slow==1\n", install_sleep_ms=1500)
        process = self.start()
        process.stdin.write(opening(b"n", b"all") + b"y\n\n")
        process.stdin.flush()
        self.read_until(process, b"Collecting slow", timeout=90)
        process.send_signal(signal.SIGINT)
        _, err = process.communicate(timeout=30)
        self.assertEqual(process.returncode, 1)
        self.assertEqual(err, crlf(INTERRUPTED))


if __name__ == "__main__":
    unittest.main()
