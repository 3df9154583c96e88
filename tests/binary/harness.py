"""Runs the built tollvane with a fake pip first on PATH, in a throwaway directory.

TOLLVANE_LAUNCHER, when set, is the command that starts it, such as qemu-aarch64-static for the
ARM program; the pip it starts runs natively. Cases that qemu-user cannot show say why they skip."""

import json
import os
import shlex
import shutil
import subprocess
import tempfile
import unittest

TOLLVANE = os.environ.get("TOLLVANE", "")
FAKE_PIP = os.environ.get("FAKE_PIP", "")
# What starts the program: the emulator, such as qemu-aarch64-static, for one built for another
# machine, then the program.
TOLLVANE_COMMAND = [*shlex.split(os.environ.get("TOLLVANE_LAUNCHER", "")), TOLLVANE]
EMULATED = len(TOLLVANE_COMMAND) > 1

GREETING = (
    b"Hello!Welcome to tollvane!This tool will update any out-of-date packages on your Python "
    b"installation.This tool is brought to you by brelmont"
)
SNAPSHOT_PROMPT = (
    b"Do you want to freeze your current python packages to a requirements.txt file to be able to "
    b"revert the upgrades if something breaks? (Y/N)"
)
MODE_PROMPT = (
    b"Do you want to upgrade all packages, only outdated packages, or specify packages manually? "
    b"(all/outdated/manual/q): "
)
MANUAL_PROMPT = b"Enter the name of a package to upgrade (or 'done' when finished): "
STAGE1 = b"Please wait while we check your python packages as you requested... (Stage 1 of 2)...\n"
STAGE2 = b"Please wait while we check your python packages as you requested... (Stage 2 of 2)...\n"
FREEZING = b"Freezing your python packages to a requirements.txt file ...\n"
FROZEN = b"Done freezing your packages to a requirements.txt file\n"
CHECKED = b"Done checking packages.\n"
START = (
    b"Starting python package upgrade ... This might take some time depending on the packages your "
    b"environment has. Please do not close the program while the update is in progress!\n"
)
CLOSING = b"Done upgrading python packages.\nDone!\nPress enter to exit."
HEADINGS = b"Package Version Latest Type\n------- ------- ------ -----\n"


def count_line(n):
    return b"%d Of your python packages need to be updated.\n" % n


def ask(name):
    return b"Do you want to upgrade " + name + b"? (y/n/a/q): "


def upgraded(name):
    """Our lines around one successful install, with the fake pip's output between them."""
    return (b"Upgrading " + name + b"...\nCollecting " + name + b"\nSuccessfully installed " + name
            + b"\n" + name + b" upgraded successfully.\n")


def opening(snapshot=b"n", mode=b"all"):
    """The input that answers the greeting and both opening questions."""
    return b"\n\n\n\n" + snapshot + b"\n" + mode + b"\n"


def opening_output(snapshot=b"n", mode_line=b"You've chosen to upgrade all packages.\n"):
    snapshot_line = {
        b"y": b"You've chosen to freeze your packages\n",
        b"n": b"You've chosen not to freeze your packages\n",
    }.get(snapshot, b"Invalid input. Assuming you don't want to freeze...\n")
    return GREETING + SNAPSHOT_PROMPT + snapshot_line + MODE_PROMPT + mode_line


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
        self.root = tempfile.mkdtemp(prefix="tollvane-test-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.bin = os.path.join(self.root, "bin")
        self.work = os.path.join(self.root, "work")
        self.scenario = os.path.join(self.root, "scenario")
        for d in (self.bin, self.work, self.scenario):
            os.mkdir(d)
        self.install_fake_pip()

    def install_fake_pip(self):
        name = "pip.exe" if os.name == "nt" else "pip"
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
        env = {k: v for k, v in os.environ.items() if k not in ("PATH", "FAKE_PIP_DIR")}
        env["PATH"] = self.bin
        env["FAKE_PIP_DIR"] = self.scenario
        return env

    def runs(self):
        path = os.path.join(self.scenario, "log")
        if not os.path.exists(path):
            return []
        with open(path, "rb") as f:
            return [json.loads(line) for line in f.read().decode("utf-8").splitlines()]

    def run_tollvane(self, stdin, args=(), **popen):
        completed = subprocess.run([*TOLLVANE_COMMAND, *args], input=stdin, capture_output=True,
                                   cwd=self.work, env=self.env(), timeout=60, **popen)
        return Result(completed, self.runs())

    def work_file(self, name):
        return os.path.join(self.work, name)

    def read_work_file(self, name):
        with open(self.work_file(name), "rb") as f:
            return f.read()

    def read_until(self, process, text):
        """What a running tollvane has written to its stdout pipe up to and including `text`."""
        shown = b""
        while text not in shown:
            chunk = os.read(process.stdout.fileno(), 4096)
            self.assertTrue(chunk, shown)
            shown += chunk
        return shown

    def assertEnds(self, result, returncode, stderr=b""):
        self.assertEqual(result.stderr, stderr)
        self.assertEqual(result.returncode, returncode)
