"""The cost of driving pip: a whole run of tollvane.exe in mode all over COUNT fast pip runs,
against pip_launcher_win32.exe starting the same pip.exe as many times, both under Wine; with
WINE empty, the native tollvane against pip_launcher_posix, with nothing but pip's folder on
PATH, and the times to the millisecond.

pip is the fake pip of the tests, which answers at once; each program runs REPEATS times and
its median counts. Every run is checked: status 0 and the pip runs the fake logged, one
freeze and COUNT installs. The ratio of the two medians is printed, and one over BUDGET fails.
A run in which Wine failed to start a program is run again, a few times at most, and said on
standard error; its time does not count.

    launch_bench.py WINE TOLLVANE_EXE LAUNCHER_EXE FAKE_PIP_EXE [COUNT [REPEATS [BUDGET]]]
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "binary"))
from wine_start import START_RETRIES, failed_to_start  # noqa: E402


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main(wine, tollvane, launcher, fake_pip, count=200, repeats=3, budget=1.5):
    tollvane, launcher, fake_pip = (os.path.abspath(p) for p in (tollvane, launcher, fake_pip))
    native = not wine
    host_path = os.path.abspath if native else windows_path
    places = 3 if native else 2
    root = tempfile.mkdtemp(prefix="tollvane-launch-bench-")
    try:
        bin_dir = os.path.join(root, "bin")
        scenario = os.path.join(root, "scenario")
        work = os.path.join(root, "work")
        for d in (bin_dir, scenario, work):
            os.mkdir(d)
        pip = os.path.join(bin_dir, "pip" if native else "pip.exe")
        shutil.copy(fake_pip, pip)
        names = [f"package{i}" for i in range(1, count + 1)]
        with open(os.path.join(scenario, "freeze.out"), "wb") as f:
            f.write("".join(f"{name}==1.0\n" for name in names).encode())
        env = dict(os.environ, WINEDEBUG="-all", LANG="C", LC_ALL="C",
                   WINEPATH=windows_path(bin_dir), FAKE_PIP_DIR=host_path(scenario))
        if native:
            # The fake pip alone, never the machine's; an active venv would refuse it.
            env["PATH"] = bin_dir
            env.pop("VIRTUAL_ENV", None)
        # Four Enters for the greeting, no snapshot, mode all, "a" for every package, and the
        # closing Enter.
        answers = b"\n" * 4 + b"n\nall\na\n\n"
        expected = [["pip", "freeze"]] + [["pip", "install", "--upgrade", n] for n in names]
        runner = [] if native else [wine]
        programs = [
            ("tollvane" if native else "tollvane.exe", runner + [tollvane], answers),
            ("C launcher", runner + [launcher, host_path(pip), "package", str(count)], b""),
        ]
        times = {name: [] for name, _, _ in programs}
        starts_failed = 0
        # In turns, so that a machine that grows busier slows both alike.
        for _ in range(repeats):
            for name, command, stdin in programs:
                while True:
                    log = os.path.join(scenario, "log")
                    if os.path.exists(log):
                        os.remove(log)
                    start = time.monotonic()
                    run = subprocess.run(command, input=stdin, capture_output=True, cwd=work,
                                         env=env, timeout=600)
                    taken = time.monotonic() - start
                    if (native or run.returncode == 0 or starts_failed == START_RETRIES
                            or not failed_to_start(run.stderr)):
                        break
                    starts_failed += 1
                    print(f"launch_bench: {name} run again, Wine failed to start a program: "
                          f"{run.stderr[-200:]!r}", file=sys.stderr, flush=True)
                times[name].append(taken)
                runs = []
                if os.path.exists(log):
                    with open(log, "rb") as f:
                        runs = [json.loads(line) for line in f.read().decode().splitlines()]
                if run.returncode != 0 or runs != expected:
                    sys.exit(f"launch_bench: {name} ended with {run.returncode} after "
                             f"{len(runs)} pip runs: {run.stderr[-500:]!r}")
        medians = {name: statistics.median(taken) for name, taken in times.items()}
        for name, taken in times.items():
            print(f"{name:14} {count + 1:5d} pip runs  median {medians[name]:7.{places}f} s  "
                  f"({1000 * medians[name] / (count + 1):6.1f} ms a run; "
                  + ", ".join(f"{t:.{places}f}" for t in taken) + " s)")
        ratio = medians[programs[0][0]] / medians["C launcher"]
        print(f"ratio {ratio:.{places}f} (budget {budget})")
        return 0 if ratio <= budget else 1
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    if not 5 <= len(sys.argv) <= 8:
        sys.exit(__doc__)
    numbers = [int(sys.argv[5]) if len(sys.argv) > 5 else 200,
               int(sys.argv[6]) if len(sys.argv) > 6 else 3,
               float(sys.argv[7]) if len(sys.argv) > 7 else 1.5]
    sys.exit(main(*sys.argv[1:5], *numbers))
