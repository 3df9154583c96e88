"""The release archives: what each one holds, what the programs in them link against, and that
each program, unpacked into an empty directory, runs up to its first prompt."""

import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "binary"))
from texts import END_OF_INPUT, GREETING_LINES  # noqa: E402

ARCHIVE = os.environ.get("TOLLVANE_ARCHIVE", "")  # the path without .tar.gz or .zip
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE = shutil.which("wine")
# What Windows itself has; a MinGW runtime DLL (libstdc++-6, libgcc_s_seh-1, libwinpthread-1)
# would have to be shipped beside the program.
WINDOWS_DLLS = {"kernel32.dll", "msvcrt.dll", "advapi32.dll", "user32.dll", "shell32.dll",
                "ws2_32.dll", "ntdll.dll"}


def source_file(*path):
    with open(os.path.join(SOURCE, *path), "rb") as f:
        return f.read()


class Unpacked(unittest.TestCase):
    suffix = ""

    def setUp(self):
        self.assertTrue(ARCHIVE, "TOLLVANE_ARCHIVE must name the archive")
        self.archive = ARCHIVE + self.suffix
        self.assertTrue(os.path.isfile(self.archive), f"{self.archive} was not written")
        self.top = os.path.basename(ARCHIVE)
        self.root = tempfile.mkdtemp(prefix="tollvane-package-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.unpacked = os.path.join(self.root, "unpacked")
        self.work = os.path.join(self.root, "work")
        os.mkdir(self.unpacked)
        os.mkdir(self.work)
        self.unpack()

    def path(self, *parts):
        return os.path.join(self.unpacked, self.top, *parts)

    def read(self, *parts):
        with open(self.path(*parts), "rb") as f:
            return f.read()

    def files(self):
        found = set()
        for directory, _, names in os.walk(self.unpacked):
            for name in names:
                found.add(os.path.relpath(os.path.join(directory, name), self.unpacked))
        return found

    def run_first_prompt(self, command):
        # No pip to be found: the run must end at the first prompt, long before it looks.
        env = dict(os.environ, PATH=self.work, WINEDEBUG="-all", LANG="C", LC_ALL="C")
        return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                              cwd=self.work, env=env, timeout=240)


class LinuxArchive(Unpacked):
    suffix = ".tar.gz"

    def unpack(self):
        with tarfile.open(self.archive) as tar:
            for member in tar.getmembers():
                self.assertFalse(member.name.startswith("/") or ".." in member.name.split("/"),
                                 member.name)
            tar.extractall(self.unpacked)

    def test_holds_the_program_its_manual_page_and_the_readme(self):
        self.assertEqual(self.files(), {os.path.join(self.top, f) for f in (
            "bin/tollvane", "share/man/man1/tollvane.1", "README.md")})
        self.assertTrue(os.access(self.path("bin", "tollvane"), os.X_OK))
        self.assertEqual(self.read("share", "man", "man1", "tollvane.1"),
                         source_file("doc", "tollvane.1"))
        self.assertEqual(self.read("README.md"), source_file("README.md"))

    def test_needs_no_cxx_runtime_beside_the_c_library(self):
        readelf = shutil.which("readelf")
        if not readelf:
            self.skipTest("no readelf on PATH")
        dynamic = subprocess.run([readelf, "-d", self.path("bin", "tollvane")],
                                 capture_output=True, check=True, text=True).stdout
        needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", dynamic))
        self.assertTrue(needed, dynamic)
        # ld-linux is the C library's loader; the static C++ runtime takes __tls_get_addr from it.
        self.assertLessEqual(needed, {"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2"})

    def test_runs_up_to_its_first_prompt(self):
        completed = self.run_first_prompt([self.path("bin", "tollvane")])
        self.assertEqual(completed.stdout, GREETING_LINES[0])
        self.assertEqual(completed.stderr, END_OF_INPUT)
        self.assertEqual(completed.returncode, 1)


class ZipArchive(Unpacked):
    suffix = ".zip"

    def unpack(self):
        with zipfile.ZipFile(self.archive) as archive:
            for name in archive.namelist():
                self.assertFalse(name.startswith("/") or ".." in name.split("/"), name)
            archive.extractall(self.unpacked)


class WindowsArchive(ZipArchive):
    def test_holds_the_program_the_manual_as_text_and_the_readme(self):
        self.assertEqual(self.files(), {os.path.join(self.top, f) for f in (
            "tollvane.exe", "tollvane.txt", "README.md")})
        self.assertEqual(self.read("README.md"), source_file("README.md"))

    def test_the_manual_is_plain_text_with_every_section(self):
        text = self.read("tollvane.txt")
        self.assertTrue(text.isascii())
        self.assertNotIn(b"\b", text)  # overstrikes
        self.assertNotIn(b"\x1b", text)  # terminal escapes
        lines = text.decode("ascii").splitlines()
        sections = re.findall(r"^\.SH (.+)$", source_file("doc", "tollvane.1").decode(), re.M)
        self.assertGreater(len(sections), 3)
        for section in sections:
            self.assertIn(section.strip('"'), lines)

    def test_imports_only_dlls_that_windows_has(self):
        objdump = shutil.which("x86_64-w64-mingw32-objdump")
        if not objdump:
            self.skipTest("no x86_64-w64-mingw32-objdump on PATH")
        headers = subprocess.run([objdump, "-p", self.path("tollvane.exe")],
                                 capture_output=True, check=True, text=True).stdout
        dlls = {name.lower() for name in re.findall(r"DLL Name: (\S+)", headers)}
        self.assertIn("kernel32.dll", dlls)
        self.assertLessEqual(dlls, WINDOWS_DLLS)


class WindowsArchiveUnderWine(ZipArchive):
    def setUp(self):
        if not WINE:
            self.skipTest("no wine on PATH: the Windows program is not run")
        super().setUp()

    def test_runs_up_to_its_first_prompt(self):
        completed = self.run_first_prompt([WINE, self.path("tollvane.exe")])
        self.assertEqual(completed.stdout, GREETING_LINES[0])
        self.assertIn(END_OF_INPUT.rstrip(b"\n"), completed.stderr)
        self.assertEqual(completed.returncode, 1, completed.stderr)


if __name__ == "__main__":
    unittest.main()
