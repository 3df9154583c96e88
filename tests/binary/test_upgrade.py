"""Upgrade list selection, the upgrade run and the closing lines, against the fake pip."""

import os
import shutil
import signal
import subprocess
import unittest

from harness import (ADDED, ALL_DONE, ALL_LINE, CHECKED, CLOSING, END_OF_INPUT, FAKE_PIP,
                     FREEZE_ON, FREEZING, FROZEN, GREETING_LINES, HEADINGS, INTERRUPTED,
                     MANUAL_LINE, MANUAL_PROMPT, MODE_PROMPT, NOT_FOUND, OUTDATED_LINE,
                     RUN_ALL_FAILED, SNAPSHOT_PROMPT, STAGE1, STAGE2, START, Sandbox, TOLLVANE,
                     TOLLVANE_COMMAND, ask, command_failed, count_line, fake_pip_install,
                     not_on_path, opening, opening_output, upgraded, upgraded_successfully,
                     upgrading)

FREEZE = ["pip", "freeze"]
SURVEYED = STAGE1 + STAGE2 + count_line(0) + CHECKED + START


def install(name):
    return ["pip", "install", "--upgrade", name]


class UpgradeRun(Sandbox):
    def run_all_mode(self, freeze, answers, **pip):
        self.pip(freeze=freeze, **pip)
        return self.run_tollvane(opening(b"n", b"all") + answers)

    def test_a_failed_install_is_reported_and_pips_own_error_reaches_the_console(self):
        # (the answers, pip's status, what follows pip's own output of the failed run)
        cases = {"in the question walk": (
                     b"y\ny\n\n", 1, command_failed((b"pip", b"install", b"--upgrade", b"bad"), 1)
                     + ask(b"good") + upgraded(b"good") + CLOSING),
                 "in the run-all walk": (
                     b"a\n\n", 3, RUN_ALL_FAILED + upgraded(b"good") + ALL_DONE + CLOSING)}
        for case, (answers, status, after) in cases.items():
            with self.subTest(case):
                result = self.run_all_mode(b"bad==1\ngood==1\n", answers,
                                           install={b"bad": status})
                self.assertEqual(result.stdout, opening_output(b"n", ALL_LINE) + SURVEYED
                                 + ask(b"bad") + upgrading(b"bad") + b"Collecting bad\n" + after)
                # What pip writes to standard error is its own and reaches the console as it is.
                self.assertEnds(result, 0, b"ERROR: Could not install bad\n")
                self.assertEqual(result.runs, [FREEZE, install("bad"), install("good")])
                os.remove(os.path.join(self.scenario, "log"))

    def test_input_ending_at_a_package_question(self):
        result = self.run_all_mode(b"a==1\nb==2\n", b"y\n")
        self.assertTrue(result.stdout.endswith(upgraded(b"a") + ask(b"b")))
        self.assertEnds(result, 1, END_OF_INPUT)
        self.assertEqual(result.runs, [FREEZE, install("a")])

    @unittest.skipIf(os.name == "nt", "uses a shell script as pip")
    def test_pip_gone_during_the_upgrade_run(self):
        self.pip(freeze=b"a==1\n")
        # A one-shot pip: it lists the packages and then takes itself off the PATH.
        script = os.path.join(self.bin, "pip")
        os.remove(script)
        real = os.path.join(self.root, "real-pip")
        shutil.copy(FAKE_PIP, real)
        with open(script, "w") as f:
            f.write('#!/bin/sh\n/bin/rm -f "$0"\nexec "%s" "$@"\n' % real)
        os.chmod(script, 0o755)
        result = self.run_tollvane(opening(b"n", b"all") + b"y\n\n")
        self.assertTrue(result.stdout.endswith(ask(b"a") + upgrading(b"a")), result.stdout)
        self.assertEnds(result, 1, not_on_path(b"No such file or directory"))


class ManualMode(Sandbox):
    def test_typed_names_are_checked_and_a_name_twice_is_asked_twice(self):
        self.pip(freeze=b"Django==4.2\nsix==1.16.0\n")
        result = self.run_tollvane(opening(b"n", b"manual")
                                   + b"django\nsix==1.16.0\nsix\nsix\nDONE\ny\nn\n\n")
        self.assertEqual(
            result.stdout,
            opening_output(b"n", MANUAL_LINE) + STAGE1 + STAGE2 + count_line(0) + CHECKED
            + (MANUAL_PROMPT + NOT_FOUND) * 2 + (MANUAL_PROMPT + ADDED) * 2 + MANUAL_PROMPT + START
            + ask(b"six") + upgraded(b"six") + ask(b"six") + CLOSING)
        self.assertEnds(result, 0)
        self.assertEqual(result.runs, [FREEZE, install("six")])

    def test_an_empty_name_reaches_pip_as_one_empty_argument(self):
        # An entry that begins with "==" gives the empty name; the empty last entry does not.
        self.pip(freeze=b"==1.0\nsix==1.16.0\n")
        result = self.run_tollvane(opening(b"n", b"manual") + b"\ndone\ny\n\n")
        self.assertIn(ADDED, result.stdout)
        self.assertIn(ask(b"") + upgraded(b""), result.stdout)
        self.assertEqual(result.runs, [FREEZE, install("")])


README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
# The typical run: what is typed at each prompt in turn, the final Enter left out.
TYPICAL_ANSWERS = (b"", b"", b"", b"", b"y", b"outdated", b"y", b"a")


def typical_run(echo, pip_output):
    """What the typical run writes, with `echo(answer)` after each prompt that is answered and
    `pip_output(name)` for each install."""
    answers = iter(TYPICAL_ANSWERS)

    def asked(prompt):
        return prompt + echo(next(answers))

    def upgraded(name):
        return upgrading(name) + pip_output(name) + upgraded_successfully(name)

    return (b"".join(asked(line) for line in GREETING_LINES) + asked(SNAPSHOT_PROMPT) + FREEZE_ON
            + asked(MODE_PROMPT) + OUTDATED_LINE + STAGE1 + FREEZING + FROZEN + STAGE2
            + count_line(2) + CHECKED + START + asked(ask(b"certifi")) + upgraded(b"certifi")
            + asked(ask(b"idna")) + upgraded(b"certifi") + upgraded(b"idna") + ALL_DONE + CLOSING)


class TypicalRun(Sandbox):
    def test_snapshot_outdated_then_y_and_a(self):
        self.pip(freeze=b"certifi==2023.7.22\nidna==3.4\nurllib3==2.0.4\n",
                 outdated=HEADINGS + b"certifi 2023.7.22 2024.2.2 wheel\n"
                                     b"idna    3.4       3.6      wheel\n")
        result = self.run_tollvane(b"".join(a + b"\n" for a in TYPICAL_ANSWERS) + b"\n")
        # Line by line, so that a difference shows where it is.
        self.assertEqual(result.stdout.splitlines(keepends=True),
                         typical_run(lambda answer: b"", fake_pip_install).splitlines(keepends=True))
        self.assertEnds(result, 0)
        self.assertEqual(result.runs, [FREEZE, ["pip", "list", "--outdated"], install("certifi"),
                                       install("certifi"), install("idna")])
        self.assertEqual(self.read_work_file("requirements.txt"),
                         b"certifi==2023.7.22\nidna==3.4\nurllib3==2.0.4\n\n")

    def test_the_readme_shows_this_run(self):
        # As a terminal shows it: each answer echoed with its Enter, pip's output shortened.
        with open(README, "rb") as f:
            readme = f.read()
        sample = readme.split(b"\n## A run\n", 1)[1].split(b"\n```\n", 2)[1]
        shown = typical_run(lambda answer: answer + b"\n", lambda name: "\u2026\n".encode())
        self.assertEqual(sample.splitlines(keepends=True), shown.splitlines(keepends=True))


class Interrupt(Sandbox):
    def start(self, stdin, **popen):
        return subprocess.Popen(TOLLVANE_COMMAND, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, cwd=self.work, env=self.env(), **popen)

    def test_ctrl_c_while_pip_runs_ends_pip_then_us(self):
        self.pip(freeze=b"slow==1\n", install_sleep_ms=20000)
        process = self.start(b"", start_new_session=True)
        process.stdin.write(opening(b"n", b"all") + b"y\n\n")
        process.stdin.flush()
        self.read_until(process, b"Collecting slow\n")
        os.killpg(process.pid, signal.SIGINT)  # what the terminal does: the whole group
        rest, stderr = process.communicate(timeout=30)
        self.assertEqual(process.returncode, 1)
        self.assertEqual(stderr, INTERRUPTED)
        self.assertNotIn(b"Successfully installed", rest)
        with self.assertRaises(ProcessLookupError):
            os.killpg(process.pid, 0)  # nothing of the group is left

    def test_interrupt_of_tollvane_alone_reaches_pip_and_pip_is_waited_for(self):
        # pip gets the SIGINT from tollvane, ends its own way, and tollvane ends after it.
        self.remove_pip()
        with open(os.path.join(self.bin, "pip"), "w") as f:
            f.write('#!/bin/sh\n[ "$1" = freeze ] && { echo slow==1; exit 0; }\n'
                    'trap \'%s 0.5; echo "pip cleaned up"; exit 1\' INT\n'
                    'echo "Collecting slow"\n'
                    'i=0; while [ $i -lt 300 ]; do %s 0.1; i=$((i+1)); done\n'
                    % (shutil.which("sleep"), shutil.which("sleep")))
        os.chmod(os.path.join(self.bin, "pip"), 0o755)
        process = self.start(b"", start_new_session=True)
        process.stdin.write(opening(b"n", b"all") + b"y\n\n")
        process.stdin.flush()
        self.read_until(process, b"Collecting slow\n")
        process.send_signal(signal.SIGINT)
        rest, stderr = process.communicate(timeout=15)
        self.assertEqual(rest, b"pip cleaned up\n")
        self.assertEqual(stderr, INTERRUPTED)
        self.assertEqual(process.returncode, 1)
        with self.assertRaises(ProcessLookupError):
            os.killpg(process.pid, 0)  # nothing of the group is left

if __name__ == "__main__":
    unittest.main()
