"""scripts/try-it, as a newcomer runs it: it builds, makes its demo venv and starts tollvane."""

import os
import subprocess
import sys
import unittest

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


class TryIt(unittest.TestCase):
    def test_the_demo_offers_its_outdated_packages(self):
        completed = subprocess.run(
            [sys.executable, os.path.join(SOURCE, "scripts", "try-it")],
            input=b"\n\n\n\nn\noutdated\nn\nq\n", capture_output=True, timeout=900)
        self.assertEqual(completed.returncode, 0, completed.stdout + completed.stderr)
        out = completed.stdout.decode()
        self.assertIn("3 Of your python packages need to be updated.\n", out)
        self.assertIn("Do you want to upgrade colorsdemo? (y/n/a/q): "
                      "Do you want to upgrade shapesdemo? (y/n/a/q): Exiting tollvane\n", out)


if __name__ == "__main__":
    unittest.main()
