"""The opening dialogue and the ends of a run, seen from outside the built program."""

import os
import signal
import subprocess
import time
import unittest

from harness import (ALL_LINE, CHECKED, CLOSING, END_OF_INPUT, FREEZE_ASSUMED_OFF, GREETING,
                     GREETING_LINES, INTERRUPTED, INVALID_MODE, MANUAL_LINE, MODE_PROMPT,
                     QUIT_LINES, SNAPSHOT_PROMPT, STAGE1, STAGE2, START, Sandbox, TOLLVANE,
                     TOLLVANE_COMMAND, count_line, diagnostic, opening, opening_output)


class Opening(Sandbox):
    def test_input_ending_during_the_greeting(self):
        result = self.run_tollvane(b"\n\n")
        self.assertEqual(result.stdout, b"".join(GREETING_LINES[:3]))
        self.assertEnds(result, 1, END_OF_INPUT)
        self.assertEqual(result.runs, [])

    def test_invalid_snapshot_answers(self):
        for answer in (b"Y", b"N", b" y", b"y ", b"yes", b""):
            with self.subTest(answer=answer):
                result = self.run_tollvane(opening(answer, b"q"))
                self.assertEqual(result.stdout, GREETING + SNAPSHOT_PROMPT + FREEZE_ASSUMED_OFF
                                 + MODE_PROMPT + QUIT_LINES)
                self.assertEnds(result, 0)

    def test_mode_words_in_any_case(self):
        self.pip(freeze=b"")
        cases = {b"ALL": ALL_LINE, b"Manual": MANUAL_LINE}
        for answer, line in cases.items():
            with self.subTest(answer=answer):
                stdin = opening(b"n", answer) + b"done\n\n"
                result = self.run_tollvane(stdin)
                self.assertTrue(result.stdout.startswith(opening_output(b"n", line) + STAGE1),
                                result.stdout)
                self.assertTrue(result.stdout.endswith(CLOSING))
                self.assertEnds(result, 0)

    def test_invalid_mode_answers_repeat_the_question(self):
        self.pip(freeze=b"")
        result = self.run_tollvane(opening(b"n", b"all ") + b"\n q\nall\n\n")
        self.assertEqual(
            result.stdout,
            opening_output(b"n", INVALID_MODE) + (MODE_PROMPT + INVALID_MODE) * 2 + MODE_PROMPT
            + ALL_LINE + STAGE1 + STAGE2 + count_line(0)
            + CHECKED + START + CLOSING)
        self.assertEnds(result, 0)

    def test_quit_at_the_mode_question(self):
        for answer in (b"q", b"Q"):
            with self.subTest(answer=answer):
                result = self.run_tollvane(opening(b"y", answer) + b"never read\n")
                self.assertEqual(result.stdout, opening_output(b"y", QUIT_LINES))
                self.assertEnds(result, 0)
                self.assertEqual(result.runs, [])
                self.assertFalse(os.path.exists(self.work_file("requirements.txt")))

    def test_crlf_line_ends_and_a_last_line_without_one(self):
        result = self.run_tollvane(b"\r\n\r\n\r\n\r\ny\r\nq")
        self.assertEqual(result.stdout, opening_output(b"y", QUIT_LINES))
        self.assertEnds(result, 0)

    def test_arguments_change_nothing(self):
        plain = self.run_tollvane(opening(b"n", b"q"))
        with_args = self.run_tollvane(opening(b"n", b"q"), args=("--help", "all", "-y"))
        self.assertEqual(with_args.stdout, plain.stdout)
        self.assertEnds(with_args, 0)


class Ends(Sandbox):
    def test_input_ending_at_the_final_wait_is_a_failure(self):
        self.pip(freeze=b"")
        result = self.run_tollvane(opening(b"n", b"all"))
        self.assertTrue(result.stdout.endswith(START + CLOSING))
        self.assertEnds(result, 1, END_OF_INPUT)

    def test_closed_standard_output_is_status_1_not_a_signal(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            completed = subprocess.run(self.tollvane_command(), input=opening(b"n", b"q"),
                                       stdout=write_end, stderr=subprocess.PIPE, cwd=self.work,
                                       env=self.env(), timeout=60)
        finally:
            os.close(write_end)
        self.assertEqual(completed.returncode, 1)
        self.assertEqual(completed.stderr,
                         diagnostic(b"cannot write to standard output: Broken pipe"))

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_full_disk_behind_standard_output_is_status_1(self):
        with open("/dev/full", "wb") as full:
            completed = subprocess.run(self.tollvane_command(), input=opening(b"n", b"q"),
                                       stdout=full, stderr=subprocess.PIPE, cwd=self.work,
                                       env=self.env(), timeout=60)
        self.assertEqual(completed.returncode, 1)
        self.assertEqual(completed.stderr,
                         diagnostic(b"cannot write to standard output: No space left on device"))

    def test_interrupt_at_a_prompt(self):
        process = subprocess.Popen(self.tollvane_command(), stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.work,
                                   env=self.env())
        process.stdin.write(b"\n")
        process.stdin.flush()
        # Wait until the second greeting line is up, so the signal finds us waiting for input.
        self.read_until(process, GREETING_LINES[1])
        process.send_signal(signal.SIGINT)
        _, stderr = process.communicate(timeout=30)
        process.stdin.close()
        self.assertEqual(process.returncode, 1)
        self.assertEqual(stderr, INTERRUPTED)

    def tollvane_command(self):
        return TOLLVANE_COMMAND


if __name__ == "__main__":
    unittest.main()
