"""tollvane in a pseudo-terminal, typed at as a person would, with the fake pip."""

import os
import select
import signal
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "binary"))
from harness import TOLLVANE, Sandbox  # noqa: E402

try:
    import pty
except ImportError:  # not on Windows
    pty = None


@unittest.skipIf(pty is None, "needs a POSIX pseudo-terminal")
class Terminal(Sandbox):
    def setUp(self):
        super().setUp()
        self.screen = b""
        self.pid = None

    def start(self, stderr_path=None):
        env = self.env()
        env["TERM"] = "dumb"
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.chdir(self.work)
                if stderr_path is not None:
                    os.dup2(os.open(stderr_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC), 2)
                os.execve(TOLLVANE, [TOLLVANE], env)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        self.addCleanup(self.stop)

    def stop(self):
        if self.pid is not None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        os.close(self.fd)

    def read_some(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            chunk = os.read(self.fd, 4096)
        except OSError:  # the terminal's other end is closed: the program has ended
            return None
        if not chunk:
            return None
        self.screen += chunk
        return True

    def expect(self, text, timeout=20):
        """Waits until the screen ends with `text`, i.e. nothing came after it yet."""
        deadline = time.monotonic() + timeout
        while not self.screen.endswith(text):
            left = deadline - time.monotonic()
            self.assertGreater(left, 0, f"waited for {text!r}; the screen shows {self.screen!r}")
            if self.read_some(left) is None:
                self.fail(f"the program ended before {text!r}: {self.screen!r}")
        # Nothing more may follow while it waits for us.
        self.assertFalse(self.read_some(0.1), self.screen)

    def type(self, keys):
        os.write(self.fd, keys)

    def finish(self):
        while self.read_some(20):
            pass
        _, status = os.waitpid(self.pid, 0)
        self.pid = None
        return os.waitstatus_to_exitcode(status)

    def test_a_whole_run_typed_at_the_terminal(self):
        self.pip(freeze=b"demo==1.0\n")
        self.start()
        for prompt in (b"Hello!", b"Welcome to tollvane!",
                       b"This tool will update any out-of-date packages on your Python installation.",
                       b"This tool is brought to you by brelmont"):
            self.expect(prompt)
            self.type(b"\r")
        self.expect(b"(Y/N)")
        self.type(b"y\r")
        self.expect(b"(all/outdated/manual/q): ")
        self.type(b"all\r")
        self.expect(b"Do you want to upgrade demo? (y/n/a/q): ")
        self.type(b"y\r")
        self.expect(b"Press enter to exit.")
        self.type(b"\r")
        self.assertEqual(self.finish(), 0)
        # What is typed is echoed by the terminal; pip's output stands between our two lines.
        self.assertIn(b"(Y/N)y\r\nYou've chosen to freeze your packages\r\n", self.screen)
        self.assertIn(b"(all/outdated/manual/q): all\r\nYou've chosen to upgrade all packages.\r\n",
                      self.screen)
        self.assertIn(b"(y/n/a/q): y\r\nUpgrading demo...\r\nCollecting demo\r\n"
                      b"Successfully installed demo\r\ndemo upgraded successfully.\r\n"
                      b"Done upgrading python packages.\r\nDone!\r\nPress enter to exit.\r\n",
                      self.screen)
        self.assertEqual(self.read_work_file("requirements.txt"), b"demo==1.0\n\n")

    def test_end_of_input_at_an_open_prompt(self):
        self.start()
        self.expect(b"Hello!")
        self.type(b"\x04")
        self.assertEqual(self.finish(), 1)
        self.assertEqual(self.screen, b"Hello!\r\ntollvane: end of input\r\n")

    def test_end_of_input_with_standard_error_redirected(self):
        # Only the terminal gets the line end; a file gets the diagnostic as always.
        errors = os.path.join(self.root, "errors")
        self.start(stderr_path=errors)
        self.expect(b"Hello!")
        self.type(b"\x04")
        self.assertEqual(self.finish(), 1)
        self.assertEqual(self.screen, b"Hello!")
        with open(errors, "rb") as f:
            self.assertEqual(f.read(), b"tollvane: end of input\n")

    def test_ctrl_c_at_a_prompt(self):
        self.start()
        self.expect(b"Hello!")
        modes = termios.tcgetattr(self.fd)
        self.type(b"\x03")
        self.assertEqual(self.finish(), 1)
        self.assertTrue(self.screen.endswith(b"Hello!^C\r\ntollvane: interrupted\r\n"), self.screen)
        self.assertEqual(termios.tcgetattr(self.fd), modes)
        self.assertTrue(modes[3] & termios.ECHO and modes[3] & termios.ICANON)

    def test_ctrl_c_while_pip_runs(self):
        self.pip(freeze=b"slow==1.0\n", install_sleep_ms=30000)
        self.start()
        for _ in range(4):
            self.type(b"\r")
        self.type(b"n\rall\ry\r")
        self.expect(b"Upgrading slow...\r\nCollecting slow\r\n")
        self.type(b"\x03")
        group = self.pid  # pty.fork made it the leader of the terminal's foreground group
        self.assertEqual(self.finish(), 1)
        # The terminal echoed the Ctrl-C; the diagnostic starts a line of its own after it.
        self.assertTrue(self.screen.endswith(b"Collecting slow\r\n^C\r\ntollvane: interrupted\r\n"),
                        self.screen)
        self.assertNotIn(b"Successfully installed", self.screen)
        self.assertEqual(self.runs(), [["pip", "freeze"], ["pip", "install", "--upgrade", "slow"]])
        with self.assertRaises(ProcessLookupError):
            os.killpg(group, 0)  # no pip is left behind


if __name__ == "__main__":
    unittest.main()
