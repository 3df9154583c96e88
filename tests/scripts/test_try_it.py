"""scripts/try-it as a newcomer runs it, in a copy of the source tree: the real one keeps its
.try-it/ (with any snapshot a user saved there) and its build/release.

The cases of a class take turns in one copy, built once (prepare.py); each starts with no .try-it/
in it. TOLLVANE_TRY_IT_TREES names the directory that holds a prepared copy for each class, as
CTest's entries scripts.try_it.CLASS.prepare make them; without it each class makes its own."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "binary"))
import prepare  # noqa: E402
from pseudo_terminal import OnATerminal, PseudoTerminal, pty  # noqa: E402
from texts import (ALL_DONE, EXITING, GREETING_LINES, INTERRUPTED, MODE_PROMPT,  # noqa: E402
                   SNAPSHOT_PROMPT, START, ask, count_line, crlf, upgrading)

TREES = os.environ.get("TOLLVANE_TRY_IT_TREES", "")
# Only the build may take this long; once tollvane runs, each step of the dialogue is quick.
BUILD_TIMEOUT = 600
STEP_TIMEOUT = 20


class InACopy(unittest.TestCase):
    """A case in the copy of the tree its class shares, self.tree, with a scratch directory of its
    own, self.root."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if TREES:
            shared = os.path.join(TREES, cls.__name__)
            if not os.path.exists(os.path.join(shared, "built")):
                raise AssertionError("%s holds no built copy: it is made by the entry "
                                     "scripts.try_it.%s.prepare" % (shared, cls.__name__))
        else:
            shared = tempfile.mkdtemp(prefix="tollvane-try-it-")
            cls.addClassCleanup(shutil.rmtree, shared, ignore_errors=True)
            prepare.prepare(shared)
        cls.tree = os.path.join(shared, "tree")

    def setUp(self):
        shutil.rmtree(os.path.join(self.tree, ".try-it"), ignore_errors=True)
        self.root = tempfile.mkdtemp(prefix="tollvane-try-it-case-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.try_it = os.path.join(self.tree, "scripts", "try-it")


def the_way_back(tree):
    """The commands that try-it prints to put the demo's old versions back from the snapshot,
    and the demo venv's pip freeze."""
    try_it_dir = os.path.join(tree, ".try-it")
    venv, wheels, snapshot = (os.path.join(try_it_dir, *p) for p in (
        ("venv",), ("wheels",), ("work", "requirements.txt")))
    commands = [f". {os.path.join(venv, 'bin', 'activate')}",
                f"PIP_NO_INDEX=1 PIP_FIND_LINKS={wheels} pip install -r {snapshot}"]
    return commands, [os.path.join(venv, "bin", "pip"), "freeze"]


def go_back(test, commands, freeze):
    """Runs the way back as printed and checks that the demo's old versions are back."""
    back = subprocess.run(["sh", "-c", " && ".join(commands)], capture_output=True,
                          env=environment(PIP_CONFIG_FILE=os.devnull,
                                          PIP_DISABLE_PIP_VERSION_CHECK="1"))
    test.assertEqual(back.returncode, 0, back.stdout + back.stderr)
    test.assertEqual(subprocess.run(freeze, capture_output=True, check=True).stdout,
                     b"colorsdemo==1.0\nshapesdemo==0.3\nsoundsdemo==2.0\nwordsdemo==1.0\n")


def environment(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("TOLLVANE", "FAKE_PIP")}
    env.update(extra)
    return env


class TryIt(InACopy):
    def run_try_it(self, stdin):
        return subprocess.run([sys.executable, self.try_it], input=stdin, capture_output=True,
                              env=environment(), timeout=BUILD_TIMEOUT + 120)

    def test_the_demo_and_the_way_back(self):
        # "n" at the first outdated package, then "a": all three are upgraded.
        completed = self.run_try_it(b"\n\n\n\ny\noutdated\nn\na\n\n")
        self.assertEqual(completed.returncode, 0, completed.stdout + completed.stderr)
        out = completed.stdout
        self.assertIn(count_line(3), out)
        self.assertIn(ask(b"colorsdemo") + ask(b"shapesdemo") + upgrading(b"colorsdemo"), out)
        self.assertIn(ALL_DONE, out)

        # The way back is printed with its paths, and it works as printed.
        commands, freeze = the_way_back(self.tree)
        self.assertTrue(out.endswith(
            b"try-it: to go back to the demo's old versions with the snapshot, run:\n"
            + b"".join(b"  " + c.encode() + b"\n" for c in commands)), out[-600:])
        upgraded = subprocess.run(freeze, capture_output=True, check=True).stdout
        self.assertIn(b"colorsdemo==1.2\n", upgraded)
        go_back(self, commands, freeze)

        # Without a snapshot there is nothing to go back with, and try-it says what to do.
        completed = self.run_try_it(b"\n\n\n\nn\noutdated\nq\n")
        self.assertEqual(completed.returncode, 0, completed.stdout + completed.stderr)
        self.assertTrue(completed.stdout.endswith(
            ask(b"colorsdemo") + EXITING + b"\n"
            b"try-it: no snapshot was written; the next start of scripts/try-it makes the demo's "
            b"venv anew, with the old versions\n"),
            completed.stdout[-600:])

    def test_a_failing_build(self):
        broken = os.path.join(self.tree, "src", "tollvane.cpp")
        with open(broken, "rb") as f:
            whole = f.read()
        self.addCleanup(self.put_back, broken, whole)
        with open(broken, "a") as f:
            f.write('\n#error "broken on purpose"\n')
        completed = self.run_try_it(b"")
        self.assertEqual(completed.returncode, 1, completed.stdout + completed.stderr)
        out = completed.stdout.decode(errors="replace")
        # The compiler's own message, naming the file, reaches the user.
        self.assertRegex(out, r"tollvane\.cpp:\d+:\d+: error: #error \"broken on purpose\"")
        self.assertTrue(out.endswith(
            "try-it: cmake --workflow --preset release failed with exit status 1\n"), out[-600:])
        self.assertNotIn("Traceback", out + completed.stderr.decode(errors="replace"))
        self.assertFalse(os.path.exists(os.path.join(self.tree, ".try-it")))

    @staticmethod
    def put_back(path, content):
        """The file as it was, for the next case's build."""
        with open(path, "wb") as f:
            f.write(content)


@unittest.skipIf(pty is None, "needs a POSIX pseudo-terminal")
class TryItAtATerminal(OnATerminal, InACopy):
    """Ctrl-C typed at the terminal reaches try-it, tollvane and pip alike, as it would."""

    def start(self, env):
        self.console = PseudoTerminal([sys.executable, self.try_it], env, self.tree)
        self.addCleanup(self.console.close)

    def expect(self, text, timeout=STEP_TIMEOUT):
        self.console.expect(text, timeout)

    def wait_for(self, done, what, timeout):
        deadline = time.monotonic() + timeout
        while not done():
            left = deadline - time.monotonic()
            self.assertGreater(left, 0, f"waited for {what}; the screen shows {self.screen!r}")
            if self.console.read_some(min(left, 0.2)) is None:
                self.fail(f"try-it ended before {what}: {self.screen!r}")

    def upgrade_the_first_outdated(self, snapshot):
        """Through the greeting, `snapshot` at its question and mode outdated, then "y" for the
        first package."""
        self.expect(GREETING_LINES[0], timeout=BUILD_TIMEOUT)
        self.console.type(b"\r")
        for prompt in GREETING_LINES[1:]:
            self.console.answer(prompt, b"\r", timeout=STEP_TIMEOUT)
        self.console.answer(SNAPSHOT_PROMPT, snapshot + b"\r", timeout=STEP_TIMEOUT)
        self.console.answer(MODE_PROMPT, b"outdated\r", timeout=STEP_TIMEOUT)
        # The survey runs the demo venv's real pip twice; the question follows at once.
        self.wait_for(lambda: crlf(START) in self.screen, "the survey", timeout=60)
        self.console.answer(ask(b"colorsdemo"), b"y\r", timeout=STEP_TIMEOUT)

    def assertEndsInterrupted(self, status):
        self.assertEqual(status, 1, self.screen)
        # Its own words are the last on the screen; the terminal may have echoed "^C" before them.
        self.assertTrue(self.screen.endswith(crlf(INTERRUPTED)), self.screen[-600:])
        self.assertNotIn(b"Traceback", self.screen)

    def test_ctrl_c_at_a_prompt(self):
        self.start(environment(TERM="dumb"))
        self.expect(GREETING_LINES[0], timeout=BUILD_TIMEOUT)
        self.console.type(b"\x03")
        self.assertEndsInterrupted(self.console.finish())

    def test_ctrl_c_while_pip_runs(self):
        # Every Python of the demo venv loads this first; the upgrade pip holds still until
        # Ctrl-C, then takes its time to end, so that an early end of try-it would show.
        hook = os.path.join(self.root, "hook")
        os.mkdir(hook)
        started, ended = (os.path.join(self.root, n) for n in ("pip-started", "pip-ended"))
        with open(os.path.join(hook, "sitecustomize.py"), "w") as f:
            f.write(f"""import os, sys, time
if "--upgrade" in sys.argv:
    open({started!r}, "w").close()
    try:
        time.sleep(300)
    except KeyboardInterrupt:
        time.sleep(1)
        open({ended!r}, "w").close()
        os._exit(1)
""")
        self.start(environment(TERM="dumb", PYTHONPATH=hook))
        self.upgrade_the_first_outdated(snapshot=b"n")
        self.wait_for(lambda: os.path.exists(started), "the upgrade's pip", timeout=60)
        self.console.type(b"\x03")
        status = self.console.finish()
        self.assertEndsInterrupted(status)
        # try-it waited for tollvane, and tollvane for pip.
        self.assertTrue(os.path.exists(ended), self.screen[-600:])
        self.assertIn(crlf(upgrading(b"colorsdemo")), self.screen)

    def test_the_way_back_after_ctrl_c_at_a_question(self):
        self.start(environment(TERM="dumb"))
        self.upgrade_the_first_outdated(snapshot=b"y")
        self.wait_for(lambda: ask(b"shapesdemo") in self.screen, "the second question", timeout=60)
        self.console.type(b"\x03")
        status = self.console.finish()
        self.assertEqual(status, 1, self.screen)
        # tollvane's own words, then the way back, which puts back the upgrade it made.
        commands, freeze = the_way_back(self.tree)
        self.assertTrue(self.screen.endswith(
            crlf(INTERRUPTED) + b"\r\n"
            b"try-it: to go back to the demo's old versions with the snapshot, run:\r\n"
            + b"".join(b"  " + c.encode() + b"\r\n" for c in commands)), self.screen[-600:])
        self.assertNotIn(b"Traceback", self.screen)
        self.assertIn(b"colorsdemo==1.2\n",
                      subprocess.run(freeze, capture_output=True, check=True).stdout)
        go_back(self, commands, freeze)


if __name__ == "__main__":
    unittest.main()
