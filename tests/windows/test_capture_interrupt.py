"""Ctrl-C on a real Wine console while tollvane.exe reads pip's listing and something pip left
behind still holds the listing's pipe (see test_console.py for how the console is driven)."""

import os
import shutil
import signal
import time
import unittest

import test_console


class CaptureInterrupt(unittest.TestCase):
    # The console driver of the suite beside this one, without its cases.
    setUpClass = test_console.Console.setUpClass
    setUp = test_console.Console.setUp
    scenario_file = test_console.Console.scenario_file
    screen = test_console.Console.screen
    start = test_console.Console.start
    stop = test_console.Console.stop
    read_some = test_console.Console.read_some
    expect = test_console.Console.expect
    answer = test_console.Console.answer
    opening = test_console.Console.opening

    def test_ctrl_c_ends_the_listing_that_a_leftover_keeps_open(self):
        # win32_child as pip raises Ctrl-C, starts a process that holds its output for 60 s,
        # writes a listing and ends.
        shutil.copy(test_console.WIN32_CHILD, os.path.join(self.bin, "pip.exe"))
        os.environ["TOLLVANE_CHILD_LEAVE"] = "60000"
        try:
            self.start()
        finally:
            del os.environ["TOLLVANE_CHILD_LEAVE"]
        group = self.pid
        self.addCleanup(self.end_group, group)
        self.opening(b"all")
        asked = time.monotonic()
        # Not the end of the terminal: the leftover has it open too. The end of tollvane.exe.
        status = None
        while status is None:
            self.assertLess(time.monotonic() - asked, 30, f"still running: {self.screen!r}")
            self.read_some(0.5)
            pid, wait_status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                status = os.waitstatus_to_exitcode(wait_status)
        self.pid = None
        while self.read_some(0.2):
            pass
        self.assertEqual(status, 1, self.screen)
        self.assertTrue(self.screen.endswith(b"tollvane: interrupted\n"), self.screen)
        self.assertNotIn(b"? (y/n/a/q)", self.screen)

    @staticmethod
    def end_group(group):
        try:
            os.killpg(group, signal.SIGKILL)  # the leftover, which would stay a minute
        except ProcessLookupError:
            pass


if __name__ == "__main__":
    unittest.main()
