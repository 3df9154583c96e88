"""Under Wine, a fake pip.exe that writes its listings as Python writes a pipe on Windows: in
the ANSI code page unless PYTHONIOENCODING says otherwise. tollvane reads them as UTF-8."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "binary"))
from harness import UTF8_DECLARATION, WineSandbox, count_line, crlf, opening  # noqa: E402

FREEZE_LISTING = "caf\u00e9==1.0\r\n-e C:\\Users\\Jos\u00e9\\proj\r\n".encode()
OUTDATED_LISTING = (b"Package Version Latest Type\r\n------- ------- ------ -----\r\n"
                    + "caf\u00e9 1.0 1.1 wheel\r\n".encode())


class ListingEncoding(WineSandbox):
    def setUp(self):
        super().setUp()
        self.settings = {}
        self.write("freeze.out", FREEZE_LISTING)
        self.write("outdated.out", OUTDATED_LISTING)
        self.write("python.encoding", b"")

    def env(self):
        env = {k: v for k, v in super().env().items() if k not in ("PYTHONIOENCODING", "PIP_FORMAT")}
        env.update(self.settings)
        return env

    def test_the_fake_pip_writes_the_ansi_code_page_unless_told_otherwise(self):
        # The premise of the case below: an "é" comes out as the byte 0xe9 of code page 1252.
        freeze = self.command(os.path.join(self.bin, "pip.exe"), ["freeze"])
        own = subprocess.run(freeze, capture_output=True, env=self.env(), timeout=120)
        self.assertEqual(own.stdout, b"caf\xe9==1.0\r\n-e C:\\Users\\Jos\xe9\\proj\r\n")
        self.settings["PYTHONIOENCODING"] = "utf-8"
        utf8 = subprocess.run(freeze, capture_output=True, env=self.env(), timeout=120)
        self.assertEqual(utf8.stdout, FREEZE_LISTING)

    def test_both_listings_are_read(self):
        self.settings["PYTHONIOENCODING"] = "cp1252"
        completed = self.run_tollvane(crlf(opening(b"y", b"outdated") + b"y\n\n"))
        self.assertNotIn(b"tollvane:", completed.stderr)  # Wine may report a new prefix
        self.assertEqual(completed.returncode, 0, completed.stdout)
        self.assertIn(crlf(count_line(1)), completed.stdout)
        self.assertEqual(completed.runs, [["pip", "freeze"], ["pip", "list", "--outdated"],
                                          ["pip", "install", "--upgrade", "caf\u00e9"]])
        # The snapshot is the UTF-8 listing, declared so, each entry's CR before the file's CR LF.
        self.assertEqual(self.read_work_file("requirements.txt"),
                         crlf(UTF8_DECLARATION) + FREEZE_LISTING.replace(b"\r\n", b"\r\r\n")
                         + b"\r\n")
        # The user's own setting is left to the install run.
        with open(os.path.join(self.scenario, "environment"), "rb") as f:
            settings = [line.split(b"\t")[1] for line in f.read().splitlines()]
        self.assertEqual(settings, [b"PYTHONIOENCODING=utf-8", b"PYTHONIOENCODING=utf-8",
                                    b"PYTHONIOENCODING=cp1252"])


if __name__ == "__main__":
    unittest.main()
