"""The opening dialogue and the ends of a run, seen from outside the built program."""

import os
import signal
import subprocess
import time
import unittest

from harness import (ALL_LINE, CHECKED, CLOSING, END_OF_INPUT, FREEZE_ASSUMED_OFF, GREETING,
                     GREETING_LINES, INTERRUPTED, INVALID_MODE, MODE_PROMPT, QUIT_LINES,
                     SNAPSHOT_PROMPT, STAGE1, STAGE2, START, Sandbox, TOLLVANE, TOLLVANE_COMMAND,
                     count_line, diagnostic, opening, opening_output)


class Opening(Sandbox):
    def test_input_ending_during_the_greeting(self):
        result = self.run_tollvane(b"\n\n")
        self.assertEqual(result.stdout, b"".join(GREETING_LINES[:3]))
        self.assertEnds(result, 1, END_OF_INPUT)
        self.assertEqual(result.runs, [])

    def test_an_answer_reaches_its_question_as_typed(self):
        # The words each question takes are the dialogue's (opening_questions_test.cpp); here, the
        # line each gets from the real standard input: its blanks kept, a CR before the LF and
        # the line end of the last line not.
        self.pip(freeze=b"")
        invalid_snapshot = (GREETING + SNAPSHOT_PROMPT + FREEZE_ASSUMED_OFF + MODE_PROMPT
                            + QUIT_LINES)
        cases = {
            "a blank before the snapshot answer": (opening(b" y", b"q"), invalid_snapshot),
            "a blank after it": (opening(b"y ", b"q"), invalid_snapshot),
            "an empty line": (opening(b"", b"q"), invalid_snapshot),
            "blanks around mode answers, which repeat the question":
                (opening(b"n", b"all ") + b"\n q\nall\n\n",
                 opening_output(b"n", INVALID_MODE) + (MODE_PROMPT + INVALID_MODE) * 2
                 + MODE_PROMPT + ALL_LINE + STAGE1 + STAGE2 + count_line(0) + CHECKED + START
                 + CLOSING),
            "CR LF line ends and a last line without one":
                (b"\r\n\r\n\r\n\r\ny\r\nq", opening_output(b"y", QUIT_LINES)),
        }
        for case, (stdin, stdout) in cases.items():
            with self.subTest(case):
                result = self.run_tollvane(stdin)
                self.assertEqual(result.stdout, stdout)
                self.assertEnds(result, 0)

    def test_quit_at_the_mode_question(self):
        result = self.run_tollvane(opening(b"y", b"q") + b"never read\n")
        self.assertEqual(result.stdout, opening_output(b"y", QUIT_LINES))
        self.assertEnds(result, 0)
        self.assertEqual(result.runs, [])
        self.assertFalse(os.path.exists(self.work_file("requirements.txt")))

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
