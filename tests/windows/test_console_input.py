"""tollvane.exe's console input and diagnostics on a real Wine console (see test_console.py for
how the console is driven): Ctrl-Z past the start of a line is text, and a diagnostic after a
prompt that is still open starts on a line of its own."""

import fcntl
import os
import struct
import sys
import termios
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
# tests/binary holds a test_console of its own; the Wine console suite here comes first.
sys.path[:0] = [HERE, os.path.join(HERE, "..", "binary")]
from harness import (ADDED, END_OF_INPUT, GREETING_LINES, MANUAL_PROMPT, MODE_PROMPT,  # noqa: E402
                     NOT_FOUND, PRESS_ENTER, SNAPSHOT_PROMPT, WineSandbox, ask)
from pseudo_terminal import PseudoTerminal, pty  # noqa: E402
from test_console import console_modes, rendered  # noqa: E402


@unittest.skipIf(pty is None, "needs a POSIX pseudo-terminal")
class ConsoleInput(WineSandbox):
    def start(self, prepare=console_modes):
        # Wine reads the terminal's bytes in the locale's character set.
        env = dict(self.env(), LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="dumb")
        self.console = PseudoTerminal(self.command(), env, self.work, prepare=prepare,
                                      render=rendered)
        self.addCleanup(self.console.close)

    def answer(self, prompt, keys):
        self.console.answer(prompt, keys, timeout=90)

    def test_ctrl_z_after_a_full_console_read_is_part_of_the_line(self):
        self.write("freeze.out", b"demo==1.0\n")
        self.start()
        for line in GREETING_LINES:
            self.answer(line, b"\r")
        self.answer(SNAPSHOT_PROMPT, b"n\r")
        self.answer(MODE_PROMPT, b"manual\r")
        self.console.expect(MANUAL_PROMPT, timeout=90)
        # As in test_ctrl_z_and_enter_ends_the_input: the key reaches the console as typed.
        modes = termios.tcgetattr(self.console.fd)
        modes[3] &= ~termios.ISIG
        termios.tcsetattr(self.console.fd, termios.TCSANOW, modes)
        # One console read takes 1,024 units, so the Ctrl-Z starts the next read, not a line.
        self.console.type(b"a" * 1024 + b"\x1a\r")
        self.answer(NOT_FOUND + MANUAL_PROMPT, b"demo\r")
        self.answer(ADDED + MANUAL_PROMPT, b"done\r")
        self.answer(ask(b"demo"), b"n\r")
        self.answer(PRESS_ENTER, b"\r")
        self.assertEqual(self.console.finish(), 0, self.console.screen)
        self.assertNotIn(b"end of input", self.console.screen)
        self.assertEqual(self.runs(), [["pip", "freeze"]])

    def test_a_diagnostic_after_an_open_prompt_starts_a_line_of_its_own(self):
        # Input from a file that ends at the snapshot question; the output is the console.
        typed = os.path.join(self.root, "typed")
        with open(typed, "wb") as f:
            f.write(b"\r\n" * len(GREETING_LINES))

        def input_from_the_file():
            os.dup2(os.open(typed, os.O_RDONLY), 0)
            fcntl.ioctl(1, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 1000, 0, 0))
            modes = termios.tcgetattr(1)
            modes[3] &= ~(termios.ICANON | termios.ECHO)
            termios.tcsetattr(1, termios.TCSANOW, modes)

        self.start(prepare=input_from_the_file)
        self.assertEqual(self.console.finish(), 1, self.console.screen)
        self.assertTrue(self.console.screen.endswith(SNAPSHOT_PROMPT + b"\n" + END_OF_INPUT),
                        self.console.screen)


if __name__ == "__main__":
    unittest.main()
