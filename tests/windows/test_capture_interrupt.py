"""Ctrl-C on a real Wine console while tollvane.exe reads pip's listing and something pip left
behind still holds the listing's pipe (see test_console.py for how the console is driven)."""

import os
import shutil
import signal
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
# tests/binary holds a test_console of its own; the Wine console suite here comes first.
sys.path[:0] = [HERE, os.path.join(HERE, "..", "binary")]
from harness import (GREETING_LINES, INTERRUPTED, MODE_PROMPT, SNAPSHOT_PROMPT,  # noqa: E402
                     PACKAGE_QUESTION, WineSandbox)
from pseudo_terminal import PseudoTerminal, pty  # noqa: E402
from test_console import WIN32_CHILD, console_modes, rendered  # noqa: E402


@unittest.skipIf(pty is None, "needs a POSIX pseudo-terminal")
class CaptureInterrupt(WineSandbox):
    def setUp(self):
        self.assertTrue(WIN32_CHILD, "TOLLVANE_WIN32_CHILD must name the child .exe")
        super().setUp()

    def test_ctrl_c_ends_the_listing_that_a_leftover_keeps_open(self):
        # win32_child as pip raises Ctrl-C, starts a process that holds its output for 60 s,
        # writes a listing and ends.
        shutil.copy(WIN32_CHILD, os.path.join(self.bin, "pip.exe"))
        # Wine reads the terminal's bytes in the locale's character set.
        env = dict(self.env(), LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="dumb",
                   TOLLVANE_CHILD_LEAVE="60000")
        console = PseudoTerminal(self.command(), env, self.work, prepare=console_modes,
                                 render=rendered)
        self.addCleanup(console.close)
        self.addCleanup(self.end_group, console.pid)
        for line in GREETING_LINES:
            console.answer(line, b"\r", timeout=90)
        console.answer(SNAPSHOT_PROMPT, b"n\r", timeout=90)
        console.answer(MODE_PROMPT, b"all\r", timeout=90)
        asked = time.monotonic()
        # Not the end of the terminal: the leftover has it open too. The end of tollvane.exe.
        status = None
        while status is None:
            self.assertLess(time.monotonic() - asked, 30, f"still running: {console.screen!r}")
            console.read_some(0.5)
            pid, wait_status = os.waitpid(console.pid, os.WNOHANG)
            if pid:
                status = os.waitstatus_to_exitcode(wait_status)
        console.pid = None  # waited for; the group is ended by end_group
        while console.read_some(0.2):
            pass
        self.assertEqual(status, 1, console.screen)
        self.assertTrue(console.screen.endswith(INTERRUPTED), console.screen)
        self.assertNotIn(PACKAGE_QUESTION[1], console.screen)

    @staticmethod
    def end_group(group):
        try:
            os.killpg(group, signal.SIGKILL)  # the leftover, which would stay a minute
        except ProcessLookupError:
            pass


if __name__ == "__main__":
    unittest.main()
