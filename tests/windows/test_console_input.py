"""tollvane.exe's console input and diagnostics on a real Wine console (see test_console.py for
how the console is driven): Ctrl-Z past the start of a line is text, and a diagnostic after a
prompt that is still open starts on a line of its own."""

import fcntl
import os
import pty
import shutil
import struct
import termios
import unittest

import test_console


class ConsoleInput(unittest.TestCase):
    # The console driver of the suite beside this one, without its cases.
    setUpClass = test_console.Console.setUpClass
    setUp = test_console.Console.setUp
    scenario_file = test_console.Console.scenario_file
    runs = test_console.Console.runs
    screen = test_console.Console.screen
    start = test_console.Console.start
    stop = test_console.Console.stop
    read_some = test_console.Console.read_some
    expect = test_console.Console.expect
    answer = test_console.Console.answer
    opening = test_console.Console.opening
    finish = test_console.Console.finish

    def test_ctrl_z_after_a_full_console_read_is_part_of_the_line(self):
        self.scenario_file("freeze.out", b"demo==1.0\n")
        self.start()
        self.opening(b"manual")
        self.expect(test_console.MANUAL_PROMPT)
        # As in test_ctrl_z_and_enter_ends_the_input: the key reaches the console as typed.
        modes = termios.tcgetattr(self.fd)
        modes[3] &= ~termios.ISIG
        termios.tcsetattr(self.fd, termios.TCSANOW, modes)
        # One console read takes 1,024 units, so the Ctrl-Z starts the next read, not a line.
        os.write(self.fd, b"a" * 1024 + b"\x1a\r")
        self.answer(b"Package not found.\n" + test_console.MANUAL_PROMPT, b"demo\r")
        self.answer(b"Added that to the update queue!\n" + test_console.MANUAL_PROMPT, b"done\r")
        self.answer(test_console.ask(b"demo"), b"n\r")
        self.answer(b"Press enter to exit.", b"\r")
        self.assertEqual(self.finish(), 0, self.screen)
        self.assertNotIn(b"end of input", self.screen)

    def test_a_diagnostic_after_an_open_prompt_starts_a_line_of_its_own(self):
        # Input from a file that ends at the snapshot question; the output is the console.
        typed = os.path.join(self.root, "typed")
        with open(typed, "wb") as f:
            f.write(b"\r\n" * len(test_console.GREETING))
        env = dict(os.environ, WINEDEBUG="-all", LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="dumb",
                   WINEPATH=test_console.windows_path(self.bin),
                   FAKE_PIP_DIR=test_console.windows_path(self.scenario))
        wine = shutil.which(test_console.WINE) or test_console.WINE
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.chdir(self.work)
                input_fd = os.open(typed, os.O_RDONLY)
                os.dup2(input_fd, 0)
                fcntl.ioctl(1, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 1000, 0, 0))
                modes = termios.tcgetattr(1)
                modes[3] &= ~(termios.ICANON | termios.ECHO)
                termios.tcsetattr(1, termios.TCSANOW, modes)
                os.execve(wine, [wine, test_console.TOLLVANE], env)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        self.addCleanup(self.stop)
        self.assertEqual(self.finish(), 1, self.screen)
        self.assertTrue(self.screen.endswith(
            test_console.SNAPSHOT_PROMPT + b"\ntollvane: end of input\n"), self.screen)


if __name__ == "__main__":
    unittest.main()
