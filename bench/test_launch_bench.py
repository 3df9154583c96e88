"""launch_bench.py through a stand-in for Wine that runs the native programs and, on the runs
it is told, fails to start one the way Wine does on a loaded machine: such a run is run again, a
few times at most, and said; any other failure ends the bench at once."""

import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "binary"))
from wine_start import START_RETRIES  # noqa: E402

TOLLVANE = os.environ.get("TOLLVANE", "")
LAUNCHER = os.environ.get("TOLLVANE_PIP_LAUNCHER", "")
FAKE_PIP = os.environ.get("FAKE_PIP", "")

# Each program run of the bench is one start of this "wine": it counts them, and those in FAIL
# end with FAIL's text and status 1 before the program runs. The others run the native program
# with Wine's paths as this machine's, and a `pip` beside the pip.exe on WINEPATH.
FAKE_WINE = r"""#!{python}
import os, sys
count_file = {count_file!r}
with open(count_file, "a") as f:
    f.write("x")
started = os.path.getsize(count_file)
FAIL = {fail!r}
if started in FAIL:
    sys.stderr.buffer.write(FAIL[started])
    sys.exit(1)
def host(value):
    return value[2:].replace("\\", "/") if value.startswith("Z:") else value
bin_dir = host(os.environ["WINEPATH"])
if not os.path.exists(os.path.join(bin_dir, "pip")):
    os.symlink("pip.exe", os.path.join(bin_dir, "pip"))
env = dict(os.environ, PATH=bin_dir, FAKE_PIP_DIR=host(os.environ["FAKE_PIP_DIR"]))
os.execve(sys.argv[1], [host(a) for a in sys.argv[1:]], env)
"""

TOLLVANE_FAILED = b"tollvane: cannot start 'pip' (Z:\\tmp\\b\\bin\\pip.exe): Internal error\r\n"
LAUNCHER_FAILED = b"pip_launcher_win32: cannot start Z:\\tmp\\b\\bin\\pip.exe: error 1359\r\n"
NOT_FOUND = b"tollvane: cannot start 'pip' (Z:\\tmp\\b\\bin\\pip.exe): File not found\r\n"


@unittest.skipUnless(TOLLVANE and LAUNCHER and FAKE_PIP,
                     "TOLLVANE, TOLLVANE_PIP_LAUNCHER and FAKE_PIP name the native programs")
class WineStartFailures(unittest.TestCase):
    def bench(self, fail, repeats=2):
        """The bench's status, output and error output, and how many runs it started, with two
        installs a run, REPEATS runs of each program and a budget no timing can miss."""
        root = tempfile.mkdtemp(prefix="tollvane-launch-bench-test-")
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        count_file = os.path.join(root, "started")
        wine = os.path.join(root, "wine")
        with open(wine, "w") as f:
            f.write(FAKE_WINE.format(python=sys.executable, count_file=count_file, fail=fail))
        os.chmod(wine, 0o755)
        run = subprocess.run([sys.executable, os.path.join(HERE, "launch_bench.py"), wine,
                              TOLLVANE, LAUNCHER, FAKE_PIP, "2", str(repeats), "1000"],
                             capture_output=True, timeout=120)
        started = os.path.getsize(count_file) if os.path.exists(count_file) else 0
        return run.returncode, run.stdout.decode(), run.stderr.decode(), started

    def test_a_run_wine_failed_to_start_is_run_again_and_said(self):
        for fail in ({1: TOLLVANE_FAILED}, {4: LAUNCHER_FAILED},
                     {n: TOLLVANE_FAILED for n in range(2, 2 + START_RETRIES)}):
            with self.subTest(fail=sorted(fail)):
                status, out, err, started = self.bench(fail)
                self.assertEqual(status, 0, out + err)
                self.assertEqual(started, 4 + len(fail), err)
                said = [line for line in err.splitlines() if "run again" in line]
                self.assertEqual(len(said), len(fail), err)
                self.assertTrue(all("Internal error" in line or "error 1359" in line
                                    for line in said), err)
                # Each program's two timed runs, the failed ones not among them.
                for name in ("tollvane.exe", "C launcher"):
                    line = next(line for line in out.splitlines() if line.startswith(name))
                    self.assertEqual(line.split("; ")[1].count(","), 1, out)
                self.assertIn("ratio", out)

    def test_more_failures_than_the_bound_or_another_failure_end_the_bench(self):
        for fail, runs_again in (({n: TOLLVANE_FAILED for n in range(1, 2 + START_RETRIES)},
                                  START_RETRIES),
                                 ({1: NOT_FOUND}, 0)):
            with self.subTest(fail=fail[1]):
                status, out, err, started = self.bench(fail)
                self.assertNotEqual(status, 0, out + err)
                self.assertEqual(started, 1 + runs_again, err)
                self.assertEqual(err.count("run again"), runs_again, err)
                self.assertIn("tollvane.exe ended with 1 after 0 pip runs", err)
                self.assertIn(repr(fail[1])[2:-1], err)
                self.assertNotIn("ratio", out)


if __name__ == "__main__":
    unittest.main()
