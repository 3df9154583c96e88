"""tollvane in a pseudo-terminal, typed at as a person would, with the fake pip."""

import os
import signal
import sys
import termios
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "binary"))
from harness import (ALL_LINE, CLOSING, END_OF_INPUT, FREEZE_ON, GREETING_LINES,  # noqa: E402
                     INTERRUPTED, MODE_PROMPT, PRESS_ENTER, SNAPSHOT_PROMPT, Sandbox, ask, crlf,
                     upgraded, upgrading)
from pseudo_terminal import OnATerminal, PseudoTerminal, pty  # noqa: E402


@unittest.skipIf(pty is None, "needs a POSIX pseudo-terminal")
class Terminal(OnATerminal, Sandbox):
    def start(self, stderr_path=None):
        env = self.env()
        env["TERM"] = "dumb"

        def redirect():
            if stderr_path is not None:
                os.dup2(os.open(stderr_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC), 2)

        self.console = PseudoTerminal(self.command(), env, self.work, prepare=redirect)
        self.addCleanup(self.console.close)

    def expect(self, text, timeout=20):
        # Nothing more may follow while it waits for us.
        self.console.expect(text, timeout, quiet=0.1)

    def finish(self):
        return self.console.finish()

    def test_a_whole_run_typed_at_the_terminal(self):
        self.pip(freeze=b"demo==1.0\n")
        self.start()
        for prompt in GREETING_LINES:
            self.expect(prompt)
            self.type(b"\r")
        self.expect(SNAPSHOT_PROMPT)
        self.type(b"y\r")
        self.expect(MODE_PROMPT)
        self.type(b"all\r")
        self.expect(ask(b"demo"))
        self.type(b"y\r")
        self.expect(PRESS_ENTER)
        self.type(b"\r")
        self.assertEqual(self.finish(), 0)
        # What is typed is echoed by the terminal; pip's output stands between our two lines.
        self.assertIn(SNAPSHOT_PROMPT + b"y\r\n" + crlf(FREEZE_ON), self.screen)
        self.assertIn(MODE_PROMPT + b"all\r\n" + crlf(ALL_LINE), self.screen)
        self.assertIn(ask(b"demo") + b"y\r\n" + crlf(upgraded(b"demo") + CLOSING) + b"\r\n",
                      self.screen)
        self.assertEqual(self.read_work_file("requirements.txt"), b"demo==1.0\n\n")

    def test_end_of_input_at_an_open_prompt(self):
        self.start()
        self.expect(GREETING_LINES[0])
        self.type(b"\x04")
        self.assertEqual(self.finish(), 1)
        self.assertEqual(self.screen, crlf(GREETING_LINES[0] + b"\n" + END_OF_INPUT))

    def test_end_of_input_ends_one_read_only(self):
        # "all" then Ctrl-D twice: the first hands over "all", the second ends that read, and
        # the package question reads the terminal again, as Python's input() does.
        self.pip(freeze=b"demo==1.0\n")
        self.start()
        for prompt in GREETING_LINES:
            self.expect(prompt)
            self.type(b"\r")
        self.expect(SNAPSHOT_PROMPT)
        self.type(b"n\r")
        self.expect(MODE_PROMPT)
        self.type(b"all\x04")
        self.expect(MODE_PROMPT + b"all")
        self.type(b"\x04")
        self.expect(ask(b"demo"))
        self.type(b"y\r")
        self.expect(PRESS_ENTER)
        self.type(b"\x04")  # on an empty line: the end of input, which ends the run
        self.assertEqual(self.finish(), 1)
        self.assertIn(MODE_PROMPT + b"all" + crlf(ALL_LINE), self.screen)
        self.assertTrue(self.screen.endswith(crlf(upgraded(b"demo") + CLOSING + b"\n"
                                                  + END_OF_INPUT)), self.screen)
        self.assertEqual(self.runs(), [["pip", "freeze"], ["pip", "install", "--upgrade", "demo"]])

    def test_end_of_input_with_standard_error_redirected(self):
        # Only the terminal gets the line end; a file gets the diagnostic as always.
        errors = os.path.join(self.root, "errors")
        self.start(stderr_path=errors)
        self.expect(GREETING_LINES[0])
        self.type(b"\x04")
        self.assertEqual(self.finish(), 1)
        self.assertEqual(self.screen, GREETING_LINES[0])
        with open(errors, "rb") as f:
            self.assertEqual(f.read(), END_OF_INPUT)

    def test_ctrl_c_at_a_prompt(self):
        self.start()
        self.expect(GREETING_LINES[0])
        modes = termios.tcgetattr(self.fd)
        self.type(b"\x03")
        self.assertEqual(self.finish(), 1)
        self.assertTrue(self.screen.endswith(GREETING_LINES[0] + b"^C\r\n" + crlf(INTERRUPTED)), self.screen)
        self.assertEqual(termios.tcgetattr(self.fd), modes)
        self.assertTrue(modes[3] & termios.ECHO and modes[3] & termios.ICANON)

    def test_ctrl_c_while_pip_runs(self):
        self.pip(freeze=b"slow==1.0\n", install_sleep_ms=30000)
        self.start()
        for _ in range(4):
            self.type(b"\r")
        self.type(b"n\rall\ry\r")
        self.expect(crlf(upgrading(b"slow") + b"Collecting slow\n"))
        self.type(b"\x03")
        group = self.pid  # pty.fork made it the leader of the terminal's foreground group
        self.assertEqual(self.finish(), 1)
        # The terminal echoed the Ctrl-C; the diagnostic starts a line of its own after it.
        self.assertTrue(self.screen.endswith(b"Collecting slow\r\n^C\r\n" + crlf(INTERRUPTED)),
                        self.screen)
        self.assertNotIn(b"Successfully installed", self.screen)
        self.assertEqual(self.runs(), [["pip", "freeze"], ["pip", "install", "--upgrade", "slow"]])
        with self.assertRaises(ProcessLookupError):
            os.killpg(group, 0)  # no pip is left behind

    def test_an_interrupt_while_the_terminal_is_stopped_ends_the_run(self):
        # Ctrl-S stops the terminal's output: the diagnostic that it does not take is dropped.
        self.pip(freeze=b"slow==1.0\n", install_sleep_ms=30000)
        self.start()
        self.type(b"\r" * 4 + b"n\rall\ry\r")
        self.expect(crlf(upgrading(b"slow") + b"Collecting slow\n"))
        self.type(b"\x13")
        os.kill(self.pid, signal.SIGTERM)  # to tollvane alone: pip gets it from tollvane
        self.assertEqual(self.console.finish(timeout=10), 1)

    def test_ctrl_c_typed_while_pip_runs_reaches_pip_once(self):
        # The terminal sends it to pip too; tollvane does not send it again. Python's handler
        # writes one byte to the wake-up pipe for each SIGINT delivered.
        self.remove_pip()
        with open(os.path.join(self.bin, "pip"), "w") as f:
            f.write("#!%s\n%s" % (sys.executable, COUNTS_SIGINTS))
        os.chmod(os.path.join(self.bin, "pip"), 0o755)
        self.start()
        self.type(b"\r" * 4 + b"n\rall\ry\r")
        self.expect(crlf(upgrading(b"slow") + b"Collecting slow\n"))
        self.type(b"\x03")
        self.assertEqual(self.finish(), 1)
        self.assertTrue(self.screen.endswith(b"^C\r\n" + crlf(INTERRUPTED)), self.screen)
        with open(os.path.join(self.scenario, "sigints")) as f:
            self.assertEqual(f.read(), "1")


# A pip whose freeze lists "slow" and whose install counts the SIGINTs it gets until a second
# after the first, then ends as Ctrl-C would end it.
COUNTS_SIGINTS = """import os, select, signal, sys, time
if sys.argv[1:] == ["freeze"]:
    print("slow==1.0")
    sys.exit(0)
r, w = os.pipe()
os.set_blocking(w, False)
signal.signal(signal.SIGINT, lambda *_: None)
signal.set_wakeup_fd(w, warn_on_full_buffer=False)
print("Collecting slow", flush=True)
got, first = 0, None
deadline = time.monotonic() + 30
while time.monotonic() < (deadline if first is None else first + 1.0):
    if select.select([r], [], [], 0.05)[0]:
        got += len(os.read(r, 64))
        first = first or time.monotonic()
with open(os.path.join(os.environ["FAKE_PIP_DIR"], "sigints"), "w") as f:
    f.write(str(got))
sys.exit(130)
"""


if __name__ == "__main__":
    unittest.main()
