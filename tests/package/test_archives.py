"""The release archives in the package build's directory: what each one holds, how its program
is built (static, hardened, with its Windows resources), that each program, unpacked into an
empty directory, runs up to its first prompt, that SHA256SUMS checks them and that a second build
of the same sources elsewhere gives the same bytes."""

import hashlib
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "binary"))
from texts import END_OF_INPUT, GREETING_LINES  # noqa: E402

PACKAGE_DIR = os.environ.get("TOLLVANE_PACKAGE_DIR", "")
VERSION = os.environ.get("TOLLVANE_VERSION", "")
QEMU_AARCH64 = os.environ.get("QEMU_AARCH64", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE = shutil.which("wine")
ARCHIVES = ("linux-x86_64.tar.gz", "linux-aarch64.tar.gz", "windows-x86_64.zip")
# What Windows itself has; a MinGW runtime DLL (libstdc++-6, libgcc_s_seh-1, libwinpthread-1)
# would have to be shipped beside the program.
WINDOWS_DLLS = {"kernel32.dll", "msvcrt.dll", "advapi32.dll", "user32.dll", "shell32.dll",
                "ws2_32.dll", "ntdll.dll"}
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"  # one id for both


def archive_name(kind):
    return f"tollvane-{VERSION}-{kind}"


def archive_path(kind):
    return os.path.join(PACKAGE_DIR, archive_name(kind))


def source_file(*path):
    with open(os.path.join(SOURCE, *path), "rb") as f:
        return f.read()


def commit_time():
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    return int(subprocess.run(["git", "-C", SOURCE, "log", "-1", "--format=%ct"],
                              capture_output=True, check=True, text=True).stdout)


def tool_output(case, tool, *args, **run):
    path = shutil.which(tool)
    if not path:
        case.skipTest(f"no {tool} on PATH")
    return subprocess.run([path, *args], capture_output=True, check=True, text=True,
                          **run).stdout


def first_prompt(command, cwd, **popen):
    # No pip to be found: the run must end at the first prompt, long before it looks.
    env = {"PATH": cwd, "WINEDEBUG": "-all", "LANG": "C", "LC_ALL": "C"}
    for name in ("WINEPREFIX", "WINEDLLOVERRIDES", "HOME"):
        if name in os.environ:
            env[name] = os.environ[name]
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, cwd=cwd,
                          env=env, timeout=240, **popen)


class Package(unittest.TestCase):
    def setUp(self):
        self.assertTrue(PACKAGE_DIR and VERSION,
                        "TOLLVANE_PACKAGE_DIR and TOLLVANE_VERSION must name the archives")
        self.root = tempfile.mkdtemp(prefix="tollvane-package-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)


class Checksums(Package):
    def test_the_three_archives_and_sha256sums_are_written_side_by_side(self):
        names = set(os.listdir(PACKAGE_DIR))
        self.assertLessEqual({archive_name(kind) for kind in ARCHIVES} | {"SHA256SUMS"}, names)

    def test_sha256sums_lists_each_archive_once_in_the_format_sha256sum_reads(self):
        with open(os.path.join(PACKAGE_DIR, "SHA256SUMS"), "rb") as f:
            text = f.read().decode("ascii")
        expected = []
        for kind in sorted(ARCHIVES, key=archive_name):
            with open(archive_path(kind), "rb") as f:
                expected.append(f"{hashlib.sha256(f.read()).hexdigest()}  {archive_name(kind)}\n")
        self.assertEqual(text, "".join(expected))

    def test_sha256sum_c_accepts_the_archives_and_rejects_a_changed_one(self):
        sha256sum = shutil.which("sha256sum")
        if not sha256sum:
            self.skipTest("no sha256sum on PATH")
        for name in [archive_name(kind) for kind in ARCHIVES] + ["SHA256SUMS"]:
            shutil.copy(os.path.join(PACKAGE_DIR, name), self.root)
        checked = subprocess.run([sha256sum, "-c", "SHA256SUMS"], cwd=self.root,
                                 capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertEqual(checked.stdout.count(": OK\n"), 3, checked.stdout)

        changed = os.path.join(self.root, archive_name(ARCHIVES[1]))
        with open(changed, "r+b") as f:
            f.seek(-1, os.SEEK_END)
            last = f.read(1)
            f.seek(-1, os.SEEK_END)
            f.write(bytes([last[0] ^ 1]))
        checked = subprocess.run([sha256sum, "-c", "SHA256SUMS"], cwd=self.root,
                                 capture_output=True, text=True)
        self.assertEqual(checked.returncode, 1)
        self.assertIn(archive_name(ARCHIVES[1]) + ": FAILED", checked.stdout)


class Unpacked(Package):
    """One archive unpacked into a fresh directory, checked entry by entry."""

    kind = ""

    def setUp(self):
        super().setUp()
        self.archive = archive_path(self.kind)
        self.assertTrue(os.path.isfile(self.archive), f"{self.archive} was not written")
        self.top = archive_name(self.kind).rsplit(".tar.gz", 1)[0].rsplit(".zip", 1)[0]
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

    def expect_files(self, paths):
        self.assertEqual(self.files(), {os.path.join(self.top, p) for p in paths})

    def test_the_readme_is_the_users_one(self):
        readme = self.read("README.md").decode("utf-8")
        self.assertNotEqual(readme.encode(), source_file("README.md"))
        self.assertNotIn("@", readme)  # every placeholder filled in
        self.assertNotIn("cmake", readme)
        for needed in ("activate", "tollvane-%s-" % VERSION, "Exit statuses"):
            self.assertIn(needed, readme)  # the warnings: Warnings


class TarArchive(Unpacked):
    def unpack(self):
        with tarfile.open(self.archive) as tar:
            self.members = tar.getmembers()
            for member in self.members:
                self.assertFalse(member.name.startswith("/") or ".." in member.name.split("/"),
                                 member.name)
            tar.extractall(self.unpacked)

    def test_entries_are_sorted_owned_by_root_and_dated_at_the_commit(self):
        names = [m.name.rstrip("/") for m in self.members]
        self.assertEqual(names, sorted(names))
        self.assertEqual(names[0], self.top)
        epoch = commit_time()
        for member in self.members:
            self.assertEqual((member.uid, member.gid, member.uname, member.gname),
                             (0, 0, "root", "root"), member.name)
            self.assertEqual(member.mtime, epoch, member.name)
            program = member.isdir() or member.name.endswith("/bin/tollvane")
            self.assertEqual(member.mode, 0o755 if program else 0o644, member.name)
        with open(self.archive, "rb") as f:
            header = f.read(10)
        self.assertEqual(struct.unpack("<I", header[4:8])[0], epoch)  # gzip's own time

    def test_holds_the_program_its_manual_page_and_the_readme(self):
        self.expect_files(["bin/tollvane", "share/man/man1/tollvane.1", "README.md"])
        self.assertTrue(os.access(self.path("bin", "tollvane"), os.X_OK))
        self.assertEqual(self.read("share", "man", "man1", "tollvane.1"),
                         source_file("doc", "tollvane.1"))


class LinuxProgram(TarArchive):
    machine = ""
    launcher = []

    def program(self):
        return self.path("bin", "tollvane")

    def readelf(self, *args):
        return tool_output(self, "readelf", "-W", *args, self.program())

    def test_is_a_static_pie_for_its_machine_with_no_needed_entry(self):
        header = self.readelf("-h")
        self.assertRegex(header, r"Type:\s+DYN ")  # position independent
        self.assertIn(self.machine, header)
        self.assertNotIn("(NEEDED)", self.readelf("-d"))
        self.assertNotIn("INTERP", self.readelf("-l"))  # no loader is asked for either

    def test_has_full_relro(self):
        self.assertRegex(self.readelf("-l"), r"\n\s+GNU_RELRO\s")
        dynamic = self.readelf("-d")
        self.assertRegex(dynamic, r"\(FLAGS\)\s+.*\bBIND_NOW\b")
        self.assertRegex(dynamic, r"\(FLAGS_1\)\s+.*\bNOW\b.*\bPIE\b")

    def test_runs_up_to_its_first_prompt(self):
        completed = first_prompt(self.launcher + [self.program()], self.work)
        self.assertEqual(completed.stdout, GREETING_LINES[0])
        self.assertEqual(completed.stderr, END_OF_INPUT)
        self.assertEqual(completed.returncode, 1)


class LinuxX86(LinuxProgram):
    kind = ARCHIVES[0]
    machine = "Advanced Micro Devices X86-64"


class LinuxArm(LinuxProgram):
    kind = ARCHIVES[1]
    machine = "AArch64"

    def setUp(self):
        super().setUp()
        if not QEMU_AARCH64:
            self.skipTest("no qemu-aarch64-static: the ARM program is not run")
        self.launcher = [QEMU_AARCH64]


class EmptyRoot(Package):
    """The program alone in a directory entered with chroot: nothing of the C library, no
    loader, no /proc, no /dev beside it."""

    kind = ""
    emulator = ""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("needs root to chroot into a directory holding only the program")

    def test_reaches_the_first_prompt_with_nothing_beside_it(self):
        with tarfile.open(archive_path(self.kind)) as tar:
            member = tar.getmember(archive_name(self.kind)[:-len(".tar.gz")] + "/bin/tollvane")
            data = tar.extractfile(member).read()
        root = os.path.join(self.root, "root")
        os.mkdir(root)
        with open(os.path.join(root, "tollvane"), "wb") as f:
            f.write(data)
        os.chmod(os.path.join(root, "tollvane"), 0o755)
        command = ["/tollvane"]
        if self.emulator:
            # qemu-user runs in the chroot too, statically linked, as the kernel would run it.
            if not QEMU_AARCH64:
                self.skipTest("no qemu-aarch64-static: the ARM program is not run")
            if "(NEEDED)" in tool_output(self, "readelf", "-d", QEMU_AARCH64):
                self.skipTest(f"{QEMU_AARCH64} is not statically linked")
            shutil.copy(QEMU_AARCH64, os.path.join(root, "qemu"))
            command = ["/qemu", "/tollvane"]
        self.assertEqual(sorted(os.listdir(root)), sorted(os.path.basename(c) for c in command))

        def enter():
            os.chroot(root)
            os.chdir("/")

        completed = first_prompt(command, root, preexec_fn=enter)
        self.assertEqual(completed.stdout, GREETING_LINES[0])
        self.assertEqual(completed.stderr, END_OF_INPUT)
        self.assertEqual(completed.returncode, 1)


class EmptyRootX86(EmptyRoot):
    kind = ARCHIVES[0]


class EmptyRootArm(EmptyRoot):
    kind = ARCHIVES[1]
    emulator = "qemu"


class ZipArchive(Unpacked):
    def unpack(self):
        with zipfile.ZipFile(self.archive) as archive:
            self.infos = archive.infolist()
            for name in archive.namelist():
                self.assertFalse(name.startswith("/") or ".." in name.split("/"), name)
            archive.extractall(self.unpacked)


def pe_section(data, wanted):
    """The bytes of one section of a PE file and its virtual address."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0"
    count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    table = pe + 24 + optional_size
    for i in range(count):
        name, _, address, size, offset = struct.unpack_from("<8sIIII", data, table + 40 * i)
        if name.rstrip(b"\0") == wanted:
            return data[offset:offset + size], address
    return None, None


def resources(rsrc):
    """{(type, name): data} of a .rsrc section: its three-level directory walked whole."""
    section, base = rsrc
    found = {}

    def walk(offset, path):
        named, numbered = struct.unpack_from("<12xHH", section, offset)
        for i in range(named + numbered):
            ident, target = struct.unpack_from("<II", section, offset + 16 + 8 * i)
            if target & 0x80000000:
                walk(target & 0x7FFFFFFF, path + [ident])
            else:
                address, size = struct.unpack_from("<II", section, target)
                found[tuple(path[:2])] = section[address - base:address - base + size]

    walk(0, [])
    return found


class Windows(ZipArchive):
    kind = ARCHIVES[2]

    def exe(self):
        return self.read("tollvane.exe")

    def test_holds_the_program_the_manual_as_text_and_the_readme(self):
        self.expect_files(["tollvane.exe", "tollvane.txt", "README.md"])

    def test_its_text_files_end_every_line_with_cr_lf(self):
        for name in ("README.md", "tollvane.txt"):
            with self.subTest(name=name):
                text = self.read(name)
                self.assertTrue(b"\r\n" in text, "no CR LF at all")
                self.assertEqual(text.count(b"\n"), text.count(b"\r\n"), "a line ends in LF alone")
                self.assertEqual(text.count(b"\r"), text.count(b"\r\n"), "a CR stands alone")

    def test_entries_are_sorted_and_dated_at_the_commit(self):
        names = [info.filename.rstrip("/") for info in self.infos]
        self.assertEqual(names, sorted(names))
        stamp = tuple(time.gmtime(max(commit_time(), 315532800))[:6])
        for info in self.infos:
            # A zip holds local time in steps of two seconds.
            self.assertEqual(info.date_time[:5], stamp[:5], info.filename)
            self.assertLessEqual(abs(info.date_time[5] - stamp[5]), 1, info.filename)
            mode = info.external_attr >> 16 & 0o777
            program = info.is_dir() or info.filename.endswith("tollvane.exe")
            self.assertEqual(mode, 0o755 if program else 0o644, info.filename)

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

    def objdump(self):
        return tool_output(self, "x86_64-w64-mingw32-objdump", "-p", self.path("tollvane.exe"))

    def test_imports_only_dlls_that_windows_has(self):
        dlls = {name.lower() for name in re.findall(r"DLL Name: (\S+)", self.objdump())}
        self.assertIn("kernel32.dll", dlls)
        self.assertLessEqual(dlls, WINDOWS_DLLS)

    def test_keeps_aslr_with_high_entropy_and_data_execution_prevention(self):
        headers = self.objdump()
        flags = headers[headers.index("DllCharacteristics"):].split("\n\n")[0]
        for flag in ("HIGH_ENTROPY_VA", "DYNAMIC_BASE", "NX_COMPAT"):
            self.assertIn(flag, flags)
        self.assertRegex(headers, r"Time/Date\s+Thu Jan  1 00:00:00 1970")  # no link time

    def test_its_version_resource_names_product_version_and_description(self):
        self.assertIn("The .rsrc Resource Directory section", self.objdump())
        found = resources(pe_section(self.exe(), b".rsrc"))
        version = found[(16, 1)]  # RT_VERSION, VS_VERSION_INFO
        self.assertEqual(version[6:6 + 32].decode("utf-16-le"), "VS_VERSION_INFO\0")
        fixed = version.index(struct.pack("<I", 0xFEEF04BD))
        file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", version, fixed + 8)
        major, minor, patch = (int(n) for n in VERSION.split("."))
        self.assertEqual((file_ms, file_ls), (major << 16 | minor, patch << 16))
        self.assertEqual((product_ms, product_ls), (file_ms, file_ls))
        strings = version.decode("utf-16-le", errors="replace")
        values = dict(re.findall(r"(ProductName|FileVersion|FileDescription)\0+([^\0]+)\0",
                                 strings))
        self.assertEqual(values["ProductName"], "tollvane")
        self.assertEqual(values["FileVersion"], VERSION)
        self.assertIn("Python", values["FileDescription"])

    def test_its_manifest_asks_for_the_invokers_rights_and_names_windows_10_and_11(self):
        found = resources(pe_section(self.exe(), b".rsrc"))
        manifest = ElementTree.fromstring(found[(24, 1)])  # RT_MANIFEST, for the process
        ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
              "c": "urn:schemas-microsoft-com:compatibility.v1"}
        levels = [e.get("level") for e in manifest.iterfind(
            "v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel", ns)]
        self.assertEqual(levels, ["asInvoker"])
        systems = [e.get("Id") for e in manifest.iterfind("c:compatibility/c:application/"
                                                          "c:supportedOS", ns)]
        self.assertEqual(systems, [WINDOWS_10_AND_11])
        self.assertEqual([k for k in found if k[0] == 24], [(24, 1)])  # no second manifest


class WindowsUnderWine(ZipArchive):
    kind = ARCHIVES[2]

    def setUp(self):
        if not WINE:
            self.skipTest("no wine on PATH: the Windows program is not run")
        super().setUp()

    def test_runs_up_to_its_first_prompt(self):
        completed = first_prompt([WINE, self.path("tollvane.exe")], self.work)
        self.assertEqual(completed.stdout, GREETING_LINES[0])
        self.assertIn(END_OF_INPUT.rstrip(b"\n"), completed.stderr)
        self.assertEqual(completed.returncode, 1, completed.stderr)


# What a user must be told before a first run, wherever they read it: the main README, the
# README of every archive, the manual page. Each warning is given by the words that every
# document carrying it holds, blanks, line breaks and Markdown marks aside.
EVERY_DOCUMENT = ("README.md", "the archive README", "the manual page")
READMES = EVERY_DOCUMENT[:2]
WARNINGS = {
    "the snapshot replaces a hand-written requirements.txt":
        (EVERY_DOCUMENT, ("replaces any", "a project's own hand-written one included")),
    "a at a package question starts again from the first entry":
        (EVERY_DOCUMENT, ("from its first entry", "are upgraded too")),
    "a failed listing run ends the run with 0":
        (EVERY_DOCUMENT, ("failed listing run of pip",)),
    "the way back needs pip to reach the snapshot's versions":
        (EVERY_DOCUMENT, ("pip install -r requirements.txt",
                          "pip must be able to reach those versions")),
    "the way back removes nothing and puts back nothing else":
        (EVERY_DOCUMENT, ("It does not remove packages that an upgrade brought in, nor put back "
                          "what pip freeze leaves out",)),
    "mode all does not offer what pip freeze leaves out":
        (EVERY_DOCUMENT, ("pip freeze leaves out pip itself, and on Pythons before 3.12 "
                          "setuptools and wheel too", "does not offer them")),
    "mode manual finds a name only as pip freeze writes it":
        (EVERY_DOCUMENT, ("exactly as pip freeze writes", "letter case")),
    "the closing words say only that pip exited 0":
        (EVERY_DOCUMENT, ("upgraded successfully", "Everything up to date.",
                          "mean that pip exited 0", "its own messages above them tell the rest")),
    "a package name holding a NUL byte ends the run with 1":
        (EVERY_DOCUMENT, ("a package name holding a NUL byte",)),
    "--help and --version start the dialogue":
        (EVERY_DOCUMENT, ("--help and --version included, are ignored, and the dialogue starts as "
                          "always",)),
    "on Linux the bin directory goes on PATH, and man finds the page":
        (READMES, ("put its bin on PATH", "man tollvane then finds")),
}


def plain_words(text):
    """The text with Markdown's code and strong marks dropped and every run of blanks one
    space."""
    return " ".join(text.replace("`", "").replace("**", "").split())


class Warnings(Package):
    def archive_member(self, kind, path):
        top = archive_name(kind).rsplit(".tar.gz", 1)[0].rsplit(".zip", 1)[0]
        if kind.endswith(".zip"):
            with zipfile.ZipFile(archive_path(kind)) as archive:
                return archive.read(f"{top}/{path}")
        with tarfile.open(archive_path(kind)) as tar:
            return tar.extractfile(f"{top}/{path}").read()

    def documents(self):
        """(document, where it comes from, its plain words), the archive README once for each
        archive."""
        found = [("README.md", "the source tree", source_file("README.md").decode("utf-8"))]
        for kind in ARCHIVES:
            found.append(("the archive README", archive_name(kind),
                          self.archive_member(kind, "README.md").decode("utf-8")))
        page = self.archive_member(ARCHIVES[0], "share/man/man1/tollvane.1").decode("ascii")
        # Lines long enough for every paragraph, and no hyphenation, bold or underline.
        found.append(("the manual page", archive_name(ARCHIVES[0]),
                      tool_output(self, "groff", "-man", "-Tascii", "-P-cbou", "-rLL=5000n",
                                  "-rHY=0", input=page)))
        return [(document, origin, plain_words(text)) for document, origin, text in found]

    def test_each_readme_and_the_manual_page_carries_every_warning(self):
        documents = self.documents()
        for warning, (where, phrases) in WARNINGS.items():
            for document, origin, text in documents:
                if document in where:
                    for phrase in phrases:
                        with self.subTest(warning=warning, document=document, origin=origin):
                            self.assertTrue(phrase in text, f"{document} ({origin}) lacks "
                                            f"{phrase!r}")


class Reproducible(Package):
    """The same sources copied elsewhere and built again, later, in another build directory."""

    def test_a_second_build_elsewhere_writes_the_same_bytes(self):
        source = os.path.join(self.root, "elsewhere", "tollvane-source")
        build = os.path.join(self.root, "another-build")
        skip = {"build", ".try-it"}
        shutil.copytree(SOURCE, source, symlinks=True,
                        ignore=lambda d, names: skip & set(names) if d == SOURCE else [])
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.run(["cmake", "-S", source, "-B", build, *generator,
                        "-DCMAKE_BUILD_TYPE=Release", "-DTOLLVANE_PACKAGE=ON",
                        "-DTOLLVANE_RELEASE_BINARY=ON", "-DTOLLVANE_WARNINGS_AS_ERRORS=ON"],
                       check=True, capture_output=True)
        built = subprocess.run(["cmake", "--build", build, "--target", "tollvane_archives"],
                               capture_output=True, text=True)
        self.assertEqual(built.returncode, 0, built.stdout[-4000:] + built.stderr[-4000:])
        for name in [archive_name(kind) for kind in ARCHIVES] + ["SHA256SUMS"]:
            with open(os.path.join(PACKAGE_DIR, name), "rb") as f:
                first = f.read()
            with open(os.path.join(build, name), "rb") as f:
                second = f.read()
            self.assertTrue(first == second, f"{name} differs: {self.differing(first, second)}")

    @staticmethod
    def differing(first, second):
        """Which entries differ, to say where to look."""
        def contents(data):
            try:
                with tarfile.open(fileobj=io.BytesIO(data)) as tar:
                    return {m.name: (m.get_info(), tar.extractfile(m).read() if m.isfile()
                                     else None) for m in tar.getmembers()}
            except tarfile.TarError:
                pass
            try:
                with zipfile.ZipFile(io.BytesIO(data)) as archive:
                    return {i.filename: (repr(i), archive.read(i)) for i in archive.infolist()}
            except zipfile.BadZipFile:
                return {"": data}

        a, b = contents(first), contents(second)
        return sorted(name for name in a.keys() | b.keys() if a.get(name) != b.get(name))


if __name__ == "__main__":
    unittest.main()
