"""tollvane.exe on a real Wine console, typed at through a pseudo-terminal.

Wine gives a program started on a terminal a console of its own: ReadConsoleW, WriteConsoleW
and the console modes work, typed text is echoed, and GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)
reaches the control handler of every process on that console.

Ctrl-C typed at a prompt cannot be shown here. Wine does not end a pending console read on
Ctrl-C: with the terminal's ISIG on (as Wine leaves it) the key becomes SIGINT, which calls the
handler but leaves the read waiting for Enter; with ISIG off the read ends with no characters
and no handler is called at all. A Windows console does neither, so that case stays unshown.
"""

import fcntl
import os
import re
import shutil
import struct
import sys
import termios
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "binary"))
from harness import (ADDED, CLOSING, END_OF_INPUT, FROZEN, GREETING_LINES,  # noqa: E402
                     INTERRUPTED, MANUAL_LINE, MANUAL_PROMPT, MODE_PROMPT, NOT_FOUND,
                     PACKAGE_QUESTION, PRESS_ENTER, SNAPSHOT_PROMPT, TOLLVANE, WINE, FREEZE_OFF,
                     Sandbox, ask, upgrading, upgraded_successfully)
from pseudo_terminal import OnATerminal, PseudoTerminal, pty  # noqa: E402
from wine_start import START_RETRIES, failed_to_start  # noqa: E402

WIN32_CHILD = os.environ.get("TOLLVANE_WIN32_CHILD", "")

# How a process with no handler of its own ends on Ctrl-C: on Windows, and under Wine.
CTRL_C_EXITS = (0xC000013A, 0)
# Runs of each race case: the code before lost 1 to 11 of 40 such races under Wine.
RACE_REPEATS = 50

ESCAPE = re.compile(rb"\x1b\[([0-9;?]*)([A-Za-z])")


def rendered(raw):
    """The terminal's bytes as the lines a person reads. Wine's console draws with escape
    sequences: a trailing blank comes as "erase, cursor right"; line ends come as CR CR LF."""
    def replace(match):
        if match.group(2) == b"C":
            return b" " * int(match.group(1) or b"1")
        return b""
    return re.sub(rb"\r*\n", b"\n", ESCAPE.sub(replace, raw))


def console_modes():
    """In the child, before Wine starts: the terminal as Wine's console wants it."""
    # Wide enough that no prompt wraps.
    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 1000, 0, 0))
    # The modes Wine's console sets, from the start: keys typed before it gets to the terminal
    # would otherwise be cooked by the line discipline (CR made LF, echoed twice, held back
    # until a line end).
    modes = termios.tcgetattr(0)
    modes[0] &= ~(termios.ICRNL | termios.INLCR | termios.IGNCR | termios.IXON)
    modes[3] &= ~(termios.ICANON | termios.ECHO)
    termios.tcsetattr(0, termios.TCSANOW, modes)


@unittest.skipIf(pty is None, "needs a POSIX pseudo-terminal")
class Console(OnATerminal, Sandbox):
    @classmethod
    def setUpClass(cls):
        if not (TOLLVANE and WINE and WIN32_CHILD):
            raise RuntimeError("TOLLVANE, WINE and TOLLVANE_WIN32_CHILD must name the .exe files "
                               "and Wine")
        super().setUpClass()

    @property
    def raw(self):
        return self.console.raw

    def start(self, program=None):
        # Wine reads the terminal's bytes in the locale's character set.
        env = dict(self.env(), LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="dumb")
        self.console = PseudoTerminal(self.command(program), env, self.work,
                                      prepare=console_modes, render=rendered)
        self.addCleanup(self.console.close)

    def expect(self, text, timeout=90):
        self.console.expect(text, timeout)

    def answer(self, prompt, keys):
        self.console.answer(prompt, keys, timeout=90)

    def opening(self, mode, snapshot=b"n"):
        for line in GREETING_LINES:
            self.answer(line, b"\r")
        self.answer(SNAPSHOT_PROMPT, snapshot + b"\r")
        self.answer(MODE_PROMPT, mode + b"\r")

    def finish(self, timeout=120):
        return self.console.finish(timeout)

    def test_a_whole_dialogue_with_a_non_ascii_name(self):
        self.write("freeze.out", "six==1.16.0\ncafé==1.0\n".encode())
        self.start()
        self.opening(b"manual")
        self.answer(MANUAL_PROMPT, "café\r".encode())
        self.answer(ADDED + MANUAL_PROMPT, b"done\r")
        self.answer(ask("café".encode()), b"y\r")
        self.answer(PRESS_ENTER, b"\r")
        self.assertEqual(self.finish(), 0, self.screen)
        screen = self.screen
        # What is typed is echoed by the console, after the prompt it answers.
        self.assertIn(SNAPSHOT_PROMPT + b"n\n" + FREEZE_OFF, screen)
        self.assertIn(MODE_PROMPT + b"manual\n" + MANUAL_LINE, screen)
        self.assertIn(MANUAL_PROMPT + "café\n".encode() + ADDED, screen)
        self.assertIn(ask("café".encode()) + b"y\n" + upgrading("café".encode()), screen)
        self.assertIn(upgraded_successfully("café".encode()) + CLOSING + b"\n", screen)
        self.assertNotIn(NOT_FOUND, screen)
        self.assertEqual(self.runs(), [["pip", "freeze"], ["pip", "install", "--upgrade", "café"]])

    def test_ctrl_z_and_enter_ends_the_input(self):
        self.write("freeze.out", b"demo==1.0\n")
        self.start()
        self.opening(b"manual")
        self.expect(MANUAL_PROMPT)
        # Wine leaves ISIG on, so the terminal would turn Ctrl-Z into SIGTSTP for Wine; off, the
        # key reaches the console as a Windows console gets it.
        modes = termios.tcgetattr(self.fd)
        modes[3] &= ~termios.ISIG
        termios.tcsetattr(self.fd, termios.TCSANOW, modes)
        os.write(self.fd, b"\x1a\r")
        self.assertEqual(self.finish(), 1, self.screen)
        self.assertTrue(self.screen.endswith(MANUAL_PROMPT + b"^Z\n" + END_OF_INPUT),
                        self.screen)
        self.assertEqual(self.runs(), [["pip", "freeze"]])

    def test_a_line_longer_than_one_console_read(self):
        # One console read takes 1,024 UTF-16 units: the read ends between the two halves of
        # U+1F600, which must still come out as one character. Wine's console draws each half
        # on its own (U+FFFD twice), so only the answer and pip's log show the name.
        name = "a" * 1023 + "\U0001F600" + "b"
        self.write("freeze.out", f"{name}==1.0\n".encode())
        self.start()
        self.opening(b"manual")
        self.answer(MANUAL_PROMPT, name.encode() + b"\r")
        self.answer(b"\n" + ADDED + MANUAL_PROMPT, b"done\r")
        self.answer(b"b" + PACKAGE_QUESTION[1], b"y\r")
        self.answer(upgraded_successfully(b"b") + CLOSING, b"\r")
        self.assertEqual(self.finish(), 0, self.screen)
        self.assertNotIn(NOT_FOUND, self.screen)
        self.assertEqual(self.runs(), [["pip", "freeze"], ["pip", "install", "--upgrade", name]])

    def test_ctrl_c_while_pip_runs(self):
        # The fake pip raises Ctrl-C on the console, stays 3 s, marks its end and succeeds.
        self.write("freeze.out", b"slow==1.0\nnext==2.0\n")
        self.write("install.ctrl_c", b"")
        self.write("install.sleep", b"3000")
        self.start()
        self.opening(b"all")
        self.answer(ask(b"slow"), b"a\r")  # all the rest without asking: next would follow at once
        self.assertEqual(self.finish(), 1, self.screen)
        # It waited for pip to end: the mark is there the moment tollvane has gone.
        self.assertTrue(os.path.exists(os.path.join(self.scenario, "ended")))
        self.assertTrue(self.screen.endswith(INTERRUPTED), self.screen)
        self.assertIn(upgrading(b"slow"), self.screen)
        self.assertNotIn(upgraded_successfully(b"slow"), self.screen)
        self.assertNotIn(upgrading(b"next"), self.screen)
        self.assertEqual(self.runs(), [["pip", "freeze"], ["pip", "install", "--upgrade", "slow"]])

    def race_once(self, phase, code):
        """One run in which pip ends by its own Ctrl-C with `code` during `phase`, the freeze or
        an install; its exit status, or None when Wine failed to start a program."""
        for name in ("log", "environment"):
            if os.path.exists(os.path.join(self.scenario, name)):
                os.remove(os.path.join(self.scenario, name))
        freeze = b"six==1.16.0\n" if phase == "freeze" else b"slow==1.0\nnext==2.0\n"
        self.write("freeze.out", freeze)
        self.write(phase + ".ctrl_c_exit", b"%d" % code)
        self.start()
        try:
            self.opening(b"all", snapshot=b"y" if phase == "freeze" else b"n")
            if phase == "install":
                self.answer(ask(b"slow"), b"a\r")
        except AssertionError:
            if self.screen and not failed_to_start(self.screen):
                raise
            return None  # Wine started nothing, not even tollvane, or not pip
        status = self.finish(timeout=30)
        self.console.close()
        return None if failed_to_start(self.screen) else status

    def interrupted_every_time(self, phase, code):
        """The console runs tollvane's handler on a thread of its own, which may come after pip's
        end. Repeated, so that a run that lets pip's end come first shows."""
        old = b"old==1\r\n"
        starts_failed = 0
        attempt = 0
        while attempt < RACE_REPEATS:
            with open(self.work_file("requirements.txt"), "wb") as f:
                f.write(old)
            status = self.race_once(phase, code)
            if status is None:
                # On a loaded machine Wine now and then fails to start a program at all: that run
                # tells nothing of the race, and is run again, a few times at most.
                starts_failed += 1
                self.assertLessEqual(starts_failed, START_RETRIES,
                                     f"Wine failed to start: {self.screen!r}")
                print(f"\nrun again, Wine failed to start a program: {self.screen[-120:]!r}",
                      file=sys.stderr)
                continue
            attempt += 1
            what = f"attempt {attempt}: {self.screen!r}"
            self.assertEqual(status, 1, what)
            self.assertTrue(self.screen.endswith(INTERRUPTED), what)
            self.assertEqual(self.read_work_file("requirements.txt"), old, what)
            if phase == "freeze":
                self.assertNotIn(FROZEN, self.screen, what)
                self.assertEqual(self.runs(), [["pip", "freeze"]], what)
            else:
                # pip's unfinished line is ended before the diagnostic. An install's 0 is taken
                # as pip's end without waiting for the handler: the next step stops the run.
                after = self.screen[self.screen.rindex(b"Downloading 50%") + 15:]
                ends = [b"\n" + INTERRUPTED]
                if code == 0:
                    ends += [upgraded_successfully(b"slow") + tail
                             for tail in (INTERRUPTED, upgrading(b"next") + INTERRUPTED)]
                self.assertIn(after, ends, what)
                self.assertNotIn(b"Error", self.screen, what)
                self.assertEqual(self.runs(), [["pip", "freeze"],
                                               ["pip", "install", "--upgrade", "slow"]], what)

    def test_ctrl_c_that_ends_the_freeze_at_once(self):
        for code in CTRL_C_EXITS:
            with self.subTest(code=hex(code)):
                self.interrupted_every_time("freeze", code)

    def test_ctrl_c_that_ends_an_install_at_once(self):
        for code in CTRL_C_EXITS:
            with self.subTest(code=hex(code)):
                self.interrupted_every_time("install", code)

    def test_only_the_pip_on_path_is_run(self):
        # A pip.exe in the working directory and one beside tollvane.exe; either ends with
        # status 99 if it is ever run. CreateProcess with no application name would take them.
        app = os.path.join(self.root, "app")
        os.mkdir(app)
        shutil.copy(TOLLVANE, os.path.join(app, "tollvane.exe"))
        shutil.copy(WIN32_CHILD, os.path.join(app, "pip.exe"))
        shutil.copy(WIN32_CHILD, os.path.join(self.work, "pip.exe"))
        self.write("freeze.out", b"demo==1.0\n")
        self.start(os.path.join(app, "tollvane.exe"))
        self.opening(b"all")
        self.answer(ask(b"demo"), b"y\r")
        self.answer(PRESS_ENTER, b"\r")
        self.assertEqual(self.finish(), 0, self.screen)
        self.assertNotIn(b"exit status 99", self.screen)
        self.assertIn(upgraded_successfully(b"demo"), self.screen)
        self.assertEqual(self.runs(), [["pip", "freeze"], ["pip", "install", "--upgrade", "demo"]])


if __name__ == "__main__":
    unittest.main()
