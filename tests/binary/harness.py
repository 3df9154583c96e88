"""Runs the built tollvane with a fake pip first on PATH, in a throwaway directory.

With WINE set, the programs are the Windows build: pip.exe is placed on the Windows search path
and tollvane.exe runs through Wine. TOLLVANE_LAUNCHER, when set, is the command that starts
tollvane, such as qemu-aarch64-static for the ARM program; the pip it starts runs natively. Cases
that qemu-user cannot show say why they skip.
"""

import contextlib
import json
import os
import select
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

from texts import *  # noqa: F401,F403  (the suites have always taken the texts from here)

TOLLVANE = os.environ.get("TOLLVANE", "")
FAKE_PIP = os.environ.get("FAKE_PIP", "")
WINE = os.environ.get("WINE", "")
# What starts the program: the emulator, such as qemu-aarch64-static, for one built for another
# machine, then the program.
TOLLVANE_COMMAND = [*shlex.split(os.environ.get("TOLLVANE_LAUNCHER", "")), TOLLVANE]
EMULATED = len(TOLLVANE_COMMAND) > 1


def windows_path(path):
    """How a Windows program under Wine names a path of this machine."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def scratch_directory(test, prefix):
    """A new directory of its own for `test`, removed with all it holds after the test."""
    root = tempfile.mkdtemp(prefix=prefix)
    test.addCleanup(shutil.rmtree, root, ignore_errors=True)
    return root


def full_pipe(test):
    """The write end of a pipe that nobody reads and that can take nothing more, closed by the
    caller; its read end is closed after `test`."""
    read_end, write_end = os.pipe()
    test.addCleanup(os.close, read_end)
    os.set_blocking(write_end, False)
    with contextlib.suppress(BlockingIOError):
        while True:
            os.write(write_end, b"x" * 4096)
    os.set_blocking(write_end, True)
    return write_end


def read_until(stream, text, timeout=60):
    """What comes out of `stream` (a pipe or a file descriptor) up to and including `text`, or
    less, without `text`, when it closes or `timeout` passes first."""
    fd = stream if isinstance(stream, int) else stream.fileno()
    shown = b""
    deadline = time.monotonic() + timeout
    while text not in shown:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        chunk = os.read(fd, 4096)
        if not chunk:
            break
        shown += chunk
    return shown


class Result:
    def __init__(self, completed, log):
        self.stdout = completed.stdout
        self.stderr = completed.stderr
        self.returncode = completed.returncode
        self.runs = log


class Sandbox(unittest.TestCase):
    """A test case with a fresh working directory, a scenario for the fake pip and a PATH
    that holds nothing but it."""

    def setUp(self):
        if not TOLLVANE or not FAKE_PIP:
            self.fail("TOLLVANE and FAKE_PIP must name the built programs")
        self.root = scratch_directory(self, "tollvane-test-")
        self.bin = os.path.join(self.root, "bin")
        self.work = os.path.join(self.root, "work")
        self.scenario = os.path.join(self.root, "scenario")
        for d in (self.bin, self.work, self.scenario):
            os.mkdir(d)
        self.install_fake_pip()

    def install_fake_pip(self):
        name = "pip.exe" if os.name == "nt" or WINE else "pip"
        shutil.copy(FAKE_PIP, os.path.join(self.bin, name))

    def remove_pip(self):
        for name in os.listdir(self.bin):
            os.remove(os.path.join(self.bin, name))

    def write(self, name, content):
        with open(os.path.join(self.scenario, name), "wb") as f:
            f.write(content)

    def pip(self, freeze=b"", freeze_status=0, outdated=b"", outdated_status=0, install=None,
            install_sleep_ms=0):
        self.write("freeze.out", freeze)
        self.write("freeze.status", b"%d" % freeze_status)
        self.write("outdated.out", outdated)
        self.write("outdated.status", b"%d" % outdated_status)
        table = b"".join(name + b"\t%d\n" % status for name, status in (install or {}).items())
        self.write("install.status", table)
        self.write("install.sleep", b"%d" % install_sleep_ms)

    def env(self):
        # An active virtual environment of the user's holds no fake pip: tollvane would refuse it.
        inherited = {k: v for k, v in os.environ.items() if k != "VIRTUAL_ENV"}
        if WINE:
            # A Windows program under Wine searches Wine's system folders and WINEPATH, not PATH.
            return dict(inherited, WINEDEBUG="-all", LANG="C", LC_ALL="C",
                        WINEPATH=windows_path(self.bin), FAKE_PIP_DIR=windows_path(self.scenario))
        env = {k: v for k, v in inherited.items() if k not in ("PATH", "FAKE_PIP_DIR")}
        env["PATH"] = self.bin
        env["FAKE_PIP_DIR"] = self.scenario
        return env

    def command(self, program=None, args=()):
        """The argument list that starts `program` (tollvane unless named) with `args`."""
        if WINE:
            return [WINE, program or TOLLVANE, *args]
        return [program, *args] if program else [*TOLLVANE_COMMAND, *args]

    def runs(self):
        path = os.path.join(self.scenario, "log")
        if not os.path.exists(path):
            return []
        with open(path, "rb") as f:
            return [json.loads(line) for line in f.read().decode("utf-8").splitlines()]

    def run_tollvane(self, stdin, args=(), **popen):
        completed = subprocess.run(self.command(args=args), input=stdin, capture_output=True,
                                   cwd=self.work, env=self.env(),
                                   timeout=120 if WINE or EMULATED else 60, **popen)
        return Result(completed, self.runs())

    def work_file(self, name):
        return os.path.join(self.work, name)

    def read_work_file(self, name):
        with open(self.work_file(name), "rb") as f:
            return f.read()

    def read_until(self, process, text, timeout=60):
        """What a running tollvane has written to its stdout pipe up to and including `text`."""
        shown = read_until(process.stdout, text, timeout)
        self.assertIn(text, shown, "it ended or went quiet before that")
        return shown

    def assertEnds(self, result, returncode, stderr=b""):
        self.assertEqual(result.stderr, stderr)
        self.assertEqual(result.returncode, returncode)


class WineSandbox(Sandbox):
    """A Sandbox for the suites that run only the Windows build, through Wine."""

    def setUp(self):
        self.assertTrue(WINE, "WINE must name Wine")
        super().setUp()
