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
import json
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest

try:
    import pty
except ImportError:  # not on a POSIX host
    pty = None

TOLLVANE = os.environ.get("TOLLVANE", "")
FAKE_PIP = os.environ.get("FAKE_PIP", "")
WIN32_CHILD = os.environ.get("TOLLVANE_WIN32_CHILD", "")
WINE = os.environ.get("WINE", "wine")

MODE_PROMPT = (b"Do you want to upgrade all packages, only outdated packages, or specify packages "
               b"manually? (all/outdated/manual/q): ")
SNAPSHOT_PROMPT = (b"Do you want to freeze your current python packages to a requirements.txt file "
                   b"to be able to revert the upgrades if something breaks? (Y/N)")
MANUAL_PROMPT = b"Enter the name of a package to upgrade (or 'done' when finished): "
GREETING = (b"Hello!", b"Welcome to tollvane!",
            b"This tool will update any out-of-date packages on your Python installation.",
            b"This tool is brought to you by brelmont")

ESCAPE = re.compile(rb"\x1b\[([0-9;?]*)([A-Za-z])")


def rendered(raw):
    """The terminal's bytes as the lines a person reads. Wine's console draws with escape
    sequences: a trailing blank comes as "erase, cursor right"; line ends come as CR CR LF."""
    def replace(match):
        if match.group(2) == b"C":
            return b" " * int(match.group(1) or b"1")
        return b""
    return re.sub(rb"\r*\n", b"\n", ESCAPE.sub(replace, raw))


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def ask(name):
    return b"Do you want to upgrade " + name + b"? (y/n/a/q): "


@unittest.skipIf(pty is None, "needs a POSIX pseudo-terminal")
class Console(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not (TOLLVANE and FAKE_PIP and WIN32_CHILD):
            raise RuntimeError("TOLLVANE, FAKE_PIP and TOLLVANE_WIN32_CHILD must name the .exe "
                               "files")
        # Booting the server and the prefix is the slow, flaky part; do it once, before any
        # timing matters, and keep the server up between the cases.
        env = dict(os.environ, WINEDEBUG="-all")
        wineserver = shutil.which("wineserver")
        if wineserver:
            subprocess.run([wineserver, "-p30"], env=env, timeout=120, check=False)
        subprocess.run([WINE, "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300,
                       check=False)

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tollvane-console-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.bin, self.work, self.scenario = (os.path.join(self.root, d)
                                              for d in ("bin", "work", "scenario"))
        for d in (self.bin, self.work, self.scenario):
            os.mkdir(d)
        shutil.copy(FAKE_PIP, os.path.join(self.bin, "pip.exe"))
        self.raw = b""
        self.pid = None
        self.fd = None

    def scenario_file(self, name, content):
        with open(os.path.join(self.scenario, name), "wb") as f:
            f.write(content)

    def runs(self):
        log = os.path.join(self.scenario, "log")
        if not os.path.exists(log):
            return []
        with open(log, "rb") as f:
            return [json.loads(line) for line in f.read().decode("utf-8").splitlines()]

    @property
    def screen(self):
        return rendered(self.raw)

    def start(self, program=None):
        program = program or TOLLVANE
        # Wine reads the terminal's bytes in the locale's character set.
        env = dict(os.environ, WINEDEBUG="-all", LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="dumb",
                   WINEPATH=windows_path(self.bin), FAKE_PIP_DIR=windows_path(self.scenario))
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.chdir(self.work)
                # Wide enough that no prompt wraps.
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 1000, 0, 0))
                # The modes Wine's console sets, from the start: keys typed before it gets to
                # the terminal would otherwise be cooked by the line discipline (CR made LF,
                # echoed twice, held back until a line end).
                modes = termios.tcgetattr(0)
                modes[0] &= ~(termios.ICRNL | termios.INLCR | termios.IGNCR | termios.IXON)
                modes[3] &= ~(termios.ICANON | termios.ECHO)
                termios.tcsetattr(0, termios.TCSANOW, modes)
                os.execve(shutil.which(WINE) or WINE, [WINE, program], env)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        self.addCleanup(self.stop)

    def stop(self):
        if self.pid is not None:
            try:
                os.killpg(self.pid, signal.SIGKILL)  # Wine, its console and any pip with it
            except ProcessLookupError:
                pass
            try:
                os.waitpid(self.pid, 0)
            except ChildProcessError:
                pass
            self.pid = None
        os.close(self.fd)

    def read_some(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:  # the terminal's other end is closed: the program has ended
            return None
        if not chunk:
            return None
        self.raw += chunk
        return True

    def expect(self, text, timeout=90):
        """Waits until the screen ends with `text`: the program waits for us there."""
        deadline = time.monotonic() + timeout
        while not self.screen.endswith(text):
            left = deadline - time.monotonic()
            self.assertGreater(left, 0, f"waited for {text!r}; the screen shows {self.screen!r}")
            if self.read_some(min(left, 1.0)) is None:
                self.fail(f"the program ended before {text!r}: {self.screen!r}")

    def answer(self, prompt, keys):
        self.expect(prompt)
        os.write(self.fd, keys)

    def opening(self, mode):
        for line in GREETING:
            self.answer(line, b"\r")
        self.answer(SNAPSHOT_PROMPT, b"n\r")
        self.answer(MODE_PROMPT, mode + b"\r")

    def finish(self, timeout=120):
        deadline = time.monotonic() + timeout
        while self.read_some(1.0) is not None:
            self.assertLess(time.monotonic(), deadline, f"still running: {self.screen!r}")
        _, status = os.waitpid(self.pid, 0)
        self.pid = None
        return os.waitstatus_to_exitcode(status)

    def test_a_whole_dialogue_with_a_non_ascii_name(self):
        self.scenario_file("freeze.out", "six==1.16.0\ncafé==1.0\n".encode())
        self.start()
        self.opening(b"manual")
        self.answer(MANUAL_PROMPT, "café\r".encode())
        self.answer(b"Added that to the update queue!\n" + MANUAL_PROMPT, b"done\r")
        self.answer(ask("café".encode()), b"y\r")
        self.answer(b"Press enter to exit.", b"\r")
        self.assertEqual(self.finish(), 0, self.screen)
        screen = self.screen
        # What is typed is echoed by the console, after the prompt it answers.
        self.assertIn(b"(Y/N)n\nYou've chosen not to freeze your packages\n", screen)
        self.assertIn(b"(all/outdated/manual/q): manual\nYou've chosen the manual mode.\n", screen)
        self.assertIn(MANUAL_PROMPT + "café\nAdded that to the update queue!\n".encode(), screen)
        self.assertIn(ask("café".encode()) + "y\nUpgrading café...\n".encode(), screen)
        self.assertIn("café upgraded successfully.\nDone upgrading python packages.\nDone!\n"
                      "Press enter to exit.\n".encode(), screen)
        self.assertNotIn(b"Package not found.", screen)
        self.assertEqual(self.runs(), [["pip", "freeze"], ["pip", "install", "--upgrade", "café"]])

    def test_ctrl_z_and_enter_ends_the_input(self):
        self.scenario_file("freeze.out", b"demo==1.0\n")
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
        self.assertTrue(self.screen.endswith(MANUAL_PROMPT + b"^Z\ntollvane: end of input\n"),
                        self.screen)
        self.assertEqual(self.runs(), [["pip", "freeze"]])

    def test_a_line_longer_than_one_console_read(self):
        # One console read takes 1,024 UTF-16 units: the read ends between the two halves of
        # U+1F600, which must still come out as one character. Wine's console draws each half
        # on its own (U+FFFD twice), so only the answer and pip's log show the name.
        name = "a" * 1023 + "\U0001F600" + "b"
        self.scenario_file("freeze.out", f"{name}==1.0\n".encode())
        self.start()
        self.opening(b"manual")
        self.answer(MANUAL_PROMPT, name.encode() + b"\r")
        self.answer(b"\nAdded that to the update queue!\n" + MANUAL_PROMPT, b"done\r")
        self.answer(b"b? (y/n/a/q): ", b"y\r")
        self.answer(b"b upgraded successfully.\nDone upgrading python packages.\nDone!\n"
                    b"Press enter to exit.", b"\r")
        self.assertEqual(self.finish(), 0, self.screen)
        self.assertNotIn(b"Package not found.", self.screen)
        self.assertEqual(self.runs(), [["pip", "freeze"], ["pip", "install", "--upgrade", name]])

    def test_ctrl_c_while_pip_runs(self):
        # The fake pip raises Ctrl-C on the console, stays 3 s, marks its end and succeeds.
        self.scenario_file("freeze.out", b"slow==1.0\nnext==2.0\n")
        self.scenario_file("install.ctrl_c", b"")
        self.scenario_file("install.sleep", b"3000")
        self.start()
        self.opening(b"all")
        self.answer(ask(b"slow"), b"a\r")  # all the rest without asking: next would follow at once
        self.assertEqual(self.finish(), 1, self.screen)
        # It waited for pip to end: the mark is there the moment tollvane has gone.
        self.assertTrue(os.path.exists(os.path.join(self.scenario, "ended")))
        self.assertTrue(self.screen.endswith(b"tollvane: interrupted\n"), self.screen)
        self.assertIn(b"Upgrading slow...\n", self.screen)
        self.assertNotIn(b"slow upgraded successfully.", self.screen)
        self.assertNotIn(b"Upgrading next...", self.screen)
        self.assertEqual(self.runs(), [["pip", "freeze"], ["pip", "install", "--upgrade", "slow"]])

    def test_only_the_pip_on_path_is_run(self):
        # A pip.exe in the working directory and one beside tollvane.exe; either ends with
        # status 99 if it is ever run. CreateProcess with no application name would take them.
        app = os.path.join(self.root, "app")
        os.mkdir(app)
        shutil.copy(TOLLVANE, os.path.join(app, "tollvane.exe"))
        shutil.copy(WIN32_CHILD, os.path.join(app, "pip.exe"))
        shutil.copy(WIN32_CHILD, os.path.join(self.work, "pip.exe"))
        self.scenario_file("freeze.out", b"demo==1.0\n")
        self.start(os.path.join(app, "tollvane.exe"))
        self.opening(b"all")
        self.answer(ask(b"demo"), b"y\r")
        self.answer(b"Press enter to exit.", b"\r")
        self.assertEqual(self.finish(), 0, self.screen)
        self.assertNotIn(b"exit status 99", self.screen)
        self.assertIn(b"demo upgraded successfully.\n", self.screen)
        self.assertEqual(self.runs(), [["pip", "freeze"], ["pip", "install", "--upgrade", "demo"]])


if __name__ == "__main__":
    unittest.main()
