"""What tollvane.exe says under Wine when the pip it finds cannot be started."""

import os
import unittest

import test_under_wine

windows_path = test_under_wine.windows_path


class StartFailures(unittest.TestCase):
    # The sandbox and the run of the suite beside this one, without its cases.
    setUp = test_under_wine.UnderWine.setUp
    scenario_file = test_under_wine.UnderWine.scenario_file
    run_tollvane = test_under_wine.UnderWine.run_tollvane

    def test_a_script_pip_without_a_pip_exe_is_named_and_not_run(self):
        os.remove(os.path.join(self.bin, "pip.exe"))
        for name in ("pip.bat", "pip.cmd"):
            with self.subTest(name):
                script = os.path.join(self.bin, name)
                with open(script, "wb") as f:
                    f.write(b"@echo ran > " + windows_path(self.scenario).encode() + b"\\ran\r\n")
                completed, _ = self.run_tollvane(b"\n\n\n\nn\nall\n")
                os.remove(script)
                self.assertEqual(completed.returncode, 1)
                self.assertEqual(completed.stderr.decode(),
                                 f"tollvane: cannot start 'pip': no pip.exe on PATH; "
                                 f"{windows_path(script)} needs a shell and is not run\r\n")
                self.assertFalse(os.path.exists(os.path.join(self.scenario, "ran")))

    def test_a_pip_exe_that_is_no_program_is_named_in_the_system_text(self):
        pip = os.path.join(self.bin, "pip.exe")
        with open(pip, "wb") as f:
            f.write(b"not a program\r\n")
        completed, _ = self.run_tollvane(b"\n\n\n\nn\nall\n")
        self.assertEqual(completed.returncode, 1)
        stderr = completed.stderr.decode()
        self.assertTrue(stderr.startswith("tollvane: cannot start 'pip'"), stderr)
        self.assertIn(windows_path(pip), stderr)
        self.assertNotIn("%", stderr)
        self.assertNotIn("PATH?", stderr)


if __name__ == "__main__":
    unittest.main()
