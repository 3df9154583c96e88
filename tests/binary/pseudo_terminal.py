"""A program on a pseudo-terminal of its own, read and typed at as a person would (POSIX hosts).

The suites of the terminal and of the Wine console both drive it; the Wine one reads the screen
through a function that undoes the console's escape sequences.
"""

import os
import select
import shutil
import signal
import time

try:
    import pty
except ImportError:  # not on a POSIX host
    pty = None


class PseudoTerminal:
    def __init__(self, argv, env, cwd, prepare=None, render=None):
        """Starts `argv` in `cwd` with `env` on a new terminal. `prepare` runs in the child just
        before the program starts (terminal modes, redirections); `render` turns the bytes read
        into the screen that `expect` compares with."""
        self.raw = b""
        self.render = render or (lambda raw: raw)
        program = shutil.which(argv[0]) or argv[0]
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.chdir(cwd)
                if prepare is not None:
                    prepare()
                os.execve(program, list(argv), env)
            finally:
                os._exit(127)
        # pty.fork made the child the leader of its session and of the terminal's foreground
        # group, so the group has the child's number.
        self.pid, self.fd = pid, fd

    @property
    def screen(self):
        return self.render(self.raw)

    def read_some(self, timeout):
        """True if something came, False if nothing did in `timeout`, None once the program
        has closed the terminal."""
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

    def expect(self, text, timeout=20, quiet=None):
        """Waits until the screen ends with `text`, where the program waits for us. With
        `quiet`, nothing more may follow for that many seconds."""
        deadline = time.monotonic() + timeout
        while not self.screen.endswith(text):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"waited for {text!r}; the screen shows {self.screen!r}")
            if self.read_some(min(left, 1.0)) is None:
                raise AssertionError(f"the program ended before {text!r}: {self.screen!r}")
        if quiet is not None and self.read_some(quiet):
            raise AssertionError(f"more came after {text!r}: {self.screen!r}")

    def type(self, keys):
        os.write(self.fd, keys)

    def answer(self, prompt, keys, **expect):
        self.expect(prompt, **expect)
        self.type(keys)

    def finish(self, timeout=120):
        """Reads until the program closes the terminal; its exit status."""
        deadline = time.monotonic() + timeout
        while self.read_some(1.0) is not None:
            if time.monotonic() > deadline:
                raise AssertionError(f"still running: {self.screen!r}")
        _, status = os.waitpid(self.pid, 0)
        self.pid = None
        return os.waitstatus_to_exitcode(status)

    def close(self):
        """Kills what is left of the program's group (a pip with it) and closes the terminal."""
        if self.pid is not None:
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            try:
                os.waitpid(self.pid, 0)
            except ChildProcessError:
                pass
            self.pid = None
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


class OnATerminal:
    """What the cases of a suite ask of the terminal their program runs on, `self.console`, for
    the helpers they share with the suites whose program runs on pipes."""

    console = None

    @property
    def pid(self):
        return self.console.pid

    @property
    def fd(self):
        return self.console.fd

    @property
    def screen(self):
        return self.console.screen

    def stop(self):
        self.console.close()

    def read_some(self, timeout):
        return self.console.read_some(timeout)

    def type(self, keys):
        self.console.type(keys)
