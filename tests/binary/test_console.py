"""The built program's standard streams: an output that cannot take everything at once, and
streams it was started without."""

import fcntl
import os
import resource
import select
import signal
import subprocess
import tempfile
import termios
import time
import unittest

from harness import (CHECKED, CLOSING, EMULATED, FREEZING, FROZEN, GREETING_LINES, INTERRUPTED,
                     INVALID_MODE, MODE_PROMPT, QUIT_LINES, STAGE1, STAGE2, START, Sandbox,
                     TOLLVANE, TOLLVANE_COMMAND, ask, count_line, diagnostic, opening,
                     opening_output, upgraded_successfully, upgrading)

# Enough repeated questions to fill a pipe many times over.
INVALID_ANSWERS = 4000


@unittest.skipIf(os.name == "nt", "needs POSIX pipes")
class NonBlockingOutput(Sandbox):
    def start(self, stdin):
        """Starts tollvane with `stdin` and a non-blocking pipe as its standard output."""
        with tempfile.TemporaryFile() as answers:
            answers.write(stdin)
            answers.seek(0)
            read_end, write_end = os.pipe()
            os.set_blocking(write_end, False)
            try:
                process = subprocess.Popen(TOLLVANE_COMMAND, stdin=answers, stdout=write_end,
                                           stderr=subprocess.PIPE, cwd=self.work, env=self.env())
            finally:
                os.close(write_end)
        self.addCleanup(self.stop, process)
        self.addCleanup(os.close, read_end)
        return process, read_end

    def stop(self, process):
        if process.poll() is None:
            process.kill()
        process.wait()
        process.stderr.close()

    def wait_until_full(self, read_end):
        """Waits until the pipe holds what it can, so the next write finds it full. poll finds
        a pipe full once each of its pages holds something, and a page that cannot take the
        next line whole is left with room: two pages' worth may go unused."""
        deadline = time.monotonic() + 30
        size = fcntl.fcntl(read_end, fcntl.F_GETPIPE_SZ)
        while True:
            held = bytearray(4)
            fcntl.ioctl(read_end, termios.FIONREAD, held)
            if int.from_bytes(held, "little") >= size - 2 * 4096:
                return
            self.assertLess(time.monotonic(), deadline, "the pipe never filled")
            time.sleep(0.05)

    def test_a_slow_reader_gets_every_byte_and_the_run_succeeds(self):
        process, read_end = self.start(opening(b"n", b"x") + b"x\n" * (INVALID_ANSWERS - 1)
                                       + b"q\n")
        self.wait_until_full(read_end)
        shown = b""
        while True:
            ready, _, _ = select.select([read_end], [], [], 30)
            self.assertTrue(ready, "no more output came")
            chunk = os.read(read_end, 1024)
            if not chunk:
                break
            shown += chunk
            time.sleep(0.0005)
        self.assertEqual(process.wait(timeout=30), 0)
        self.assertEqual(process.stderr.read(), b"")
        self.assertEqual(shown, opening_output(b"n", INVALID_MODE)
                         + (MODE_PROMPT + INVALID_MODE) * (INVALID_ANSWERS - 1) + MODE_PROMPT
                         + QUIT_LINES)

    def test_ctrl_c_while_the_output_is_full_ends_the_run(self):
        process, read_end = self.start(opening(b"n", b"x") + b"x\n" * INVALID_ANSWERS)
        self.wait_until_full(read_end)
        time.sleep(0.2)
        self.assertIsNone(process.poll(), "it ended before the signal")
        process.send_signal(signal.SIGINT)
        self.assertEqual(process.wait(timeout=30), 1)
        self.assertEqual(process.stderr.read(), INTERRUPTED)


# A pip that writes, for each run, which of descriptors 0, 1 and 2 it was started with.
REPORTS_DESCRIPTORS = """#!/bin/sh
for fd in 0 1 2; do
  if [ -e /proc/self/fd/$fd ]; then printf 'open ' ; else printf 'closed '; fi
done >> "$FAKE_PIP_DIR/descriptors"
echo "$*" >> "$FAKE_PIP_DIR/descriptors"
[ "$1" = freeze ] && echo a==1
exit 0
"""


@unittest.skipIf(os.name == "nt", "POSIX descriptors")
class ClosedStandardStreams(Sandbox):
    """Descriptors 0, 1 and 2 that tollvane was started without stay closed: none of its own
    takes their number, and pip gets them as tollvane got them."""

    def run_closed(self, closed, stdin=b""):
        def close():
            for fd in closed:
                os.close(fd)

        with tempfile.TemporaryFile() as answers:
            answers.write(stdin)
            answers.seek(0)
            completed = subprocess.run(TOLLVANE_COMMAND, stdin=answers, capture_output=True,
                                       cwd=self.work, env=self.env(), preexec_fn=close,
                                       timeout=20)
        return completed

    def test_a_closed_standard_input_or_output_is_a_failure_not_a_hang(self):
        no_read = diagnostic(b"cannot read standard input: Bad file descriptor")
        no_write = diagnostic(b"cannot write to standard output: Bad file descriptor")
        # (closed, standard output, standard error)
        cases = [((0,), GREETING_LINES[0], no_read),
                 ((1,), None, no_write),
                 ((0, 1), None, no_write),
                 ((0, 2), GREETING_LINES[0], None),
                 ((1, 2), None, None),
                 ((0, 1, 2), None, None)]
        for closed, stdout, stderr in cases:
            with self.subTest(closed=closed):
                completed = self.run_closed(closed)
                self.assertEqual(completed.returncode, 1)
                self.assertEqual(completed.stdout, stdout or b"")
                self.assertEqual(completed.stderr, stderr or b"")

    def test_with_standard_error_closed_the_run_and_pip_go_on_without_it(self):
        self.remove_pip()
        path = os.path.join(self.bin, "pip")
        with open(path, "w") as f:
            f.write(REPORTS_DESCRIPTORS)
        os.chmod(path, 0o755)
        completed = self.run_closed((2,), opening(b"y", b"all") + b"y\n\n")
        self.assertEqual(completed.returncode, 0)
        self.assertEqual(completed.stdout, opening_output(b"y") + STAGE1 + FREEZING + FROZEN
                         + STAGE2 + count_line(0) + CHECKED + START + ask(b"a") + upgrading(b"a")
                         + upgraded_successfully(b"a") + CLOSING)
        with open(os.path.join(self.scenario, "descriptors"), "rb") as f:
            self.assertEqual(f.read(), b"open open closed freeze\n"
                             b"open open closed install --upgrade a\n")
        # A failure is still an exit status, with standard output untouched.
        completed = self.run_closed((2,), opening(b"n", b"all"))
        self.assertEqual(completed.returncode, 1)
        self.assertEqual(completed.stdout, opening_output() + STAGE1 + STAGE2 + count_line(0)
                         + CHECKED + START + ask(b"a"))


@unittest.skipIf(os.name == "nt", "needs POSIX resource limits")
@unittest.skipIf("ASAN_OPTIONS" in os.environ,
                 "AddressSanitizer needs far more address space than the limit leaves")
@unittest.skipIf(EMULATED, "qemu-user cannot start inside so small an address-space limit")
class OutOfMemory(Sandbox):
    def test_an_endless_line_that_exhausts_memory_is_a_reported_failure(self):
        limit = 64 << 20

        def limit_memory():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        process = subprocess.Popen(TOLLVANE_COMMAND, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, cwd=self.work, env=self.env(),
                                   preexec_fn=limit_memory)
        block = b"y" * (1 << 20)
        try:
            for _ in range(4 * limit // len(block)):
                process.stdin.write(block)
        except BrokenPipeError:
            pass
        finally:
            try:
                process.stdin.close()
            except BrokenPipeError:
                pass
        self.assertEqual(process.wait(timeout=60), 1)
        with process.stdout, process.stderr:
            self.assertEqual(process.stdout.read(), GREETING_LINES[0])
            self.assertEqual(process.stderr.read(), diagnostic(b"out of memory"))


if __name__ == "__main__":
    unittest.main()
