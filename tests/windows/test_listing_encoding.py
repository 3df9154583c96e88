"""Under Wine, a fake pip.exe that writes its listings as Python writes a pipe on Windows: in
the ANSI code page unless PYTHONIOENCODING says otherwise. tollvane reads them as UTF-8."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

TOLLVANE = os.environ.get("TOLLVANE", "")
FAKE_PIP = os.environ.get("FAKE_PIP", "")
WINE = os.environ.get("WINE", "wine")

FREEZE_LISTING = "caf\u00e9==1.0\r\n-e C:\\Users\\Jos\u00e9\\proj\r\n".encode()
OUTDATED_LISTING = (b"Package Version Latest Type\r\n------- ------- ------ -----\r\n"
                    + "caf\u00e9 1.0 1.1 wheel\r\n".encode())


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class ListingEncoding(unittest.TestCase):
    def setUp(self):
        self.assertTrue(TOLLVANE and FAKE_PIP, "TOLLVANE and FAKE_PIP must name the .exe files")
        self.root = tempfile.mkdtemp(prefix="tollvane-wine-encoding-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.bin, self.work, self.scenario = (os.path.join(self.root, d)
                                              for d in ("bin", "work", "scenario"))
        for d in (self.bin, self.work, self.scenario):
            os.mkdir(d)
        shutil.copy(FAKE_PIP, os.path.join(self.bin, "pip.exe"))
        for name, content in (("freeze.out", FREEZE_LISTING), ("outdated.out", OUTDATED_LISTING),
                              ("python.encoding", b"")):
            with open(os.path.join(self.scenario, name), "wb") as f:
                f.write(content)

    def env(self, **settings):
        env = {k: v for k, v in os.environ.items() if k not in ("PYTHONIOENCODING", "PIP_FORMAT")}
        env.update(WINEDEBUG="-all", LANG="C", LC_ALL="C", WINEPATH=windows_path(self.bin),
                   FAKE_PIP_DIR=windows_path(self.scenario), **settings)
        return env

    def wine(self, program, stdin=b"", **settings):
        return subprocess.run([WINE, program], input=stdin, capture_output=True, cwd=self.work,
                              env=self.env(**settings), timeout=120)

    def runs(self):
        with open(os.path.join(self.scenario, "log"), "rb") as f:
            return [json.loads(line) for line in f.read().decode("utf-8").splitlines()]

    def test_the_fake_pip_writes_the_ansi_code_page_unless_told_otherwise(self):
        # The premise of the case below: an "é" comes out as the byte 0xe9 of code page 1252.
        pip = os.path.join(self.bin, "pip.exe")
        own = subprocess.run([WINE, pip, "freeze"], capture_output=True, env=self.env(),
                             timeout=120)
        self.assertEqual(own.stdout, b"caf\xe9==1.0\r\n-e C:\\Users\\Jos\xe9\\proj\r\n")
        utf8 = subprocess.run([WINE, pip, "freeze"], capture_output=True,
                              env=self.env(PYTHONIOENCODING="utf-8"), timeout=120)
        self.assertEqual(utf8.stdout, FREEZE_LISTING)

    def test_both_listings_are_read(self):
        completed = self.wine(TOLLVANE, b"\r\n\r\n\r\n\r\ny\r\noutdated\r\ny\r\n\r\n",
                              PYTHONIOENCODING="cp1252")
        self.assertNotIn(b"tollvane:", completed.stderr)  # Wine may report a new prefix
        self.assertEqual(completed.returncode, 0, completed.stdout)
        self.assertIn(b"1 Of your python packages need to be updated.\r\n", completed.stdout)
        self.assertEqual(self.runs(), [["pip", "freeze"], ["pip", "list", "--outdated"],
                                       ["pip", "install", "--upgrade", "caf\u00e9"]])
        # The snapshot is written in the code page, each entry's CR before the file's CR LF.
        with open(os.path.join(self.work, "requirements.txt"), "rb") as f:
            self.assertEqual(f.read(), b"caf\xe9==1.0\r\r\n-e C:\\Users\\Jos\xe9\\proj\r\r\n\r\n")
        # The user's own setting is left to the install run.
        with open(os.path.join(self.scenario, "environment"), "rb") as f:
            settings = [line.split(b"\t")[1] for line in f.read().splitlines()]
        self.assertEqual(settings, [b"PYTHONIOENCODING=utf-8", b"PYTHONIOENCODING=utf-8",
                                    b"PYTHONIOENCODING=cp1252"])


if __name__ == "__main__":
    unittest.main()
