"""The macOS build's binaries, read with llvm-objdump: nothing here can run them.

TOLLVANE_MACOS_DIR is the build tree of the macos preset, LLVM_OBJDUMP the tool, and
TOLLVANE_MACOS_MINIMUM the oldest macOS the binaries must name.
"""

import os
import subprocess
import unittest

BUILD = os.environ.get("TOLLVANE_MACOS_DIR", "")
OBJDUMP = os.environ.get("LLVM_OBJDUMP", "llvm-objdump")
MINIMUM = os.environ.get("TOLLVANE_MACOS_MINIMUM", "")

# Each nested build's folder, and what its Mach-O header and lipo call the architecture.
ARCHITECTURES = [("aarch64", "ARM64", "arm64"), ("x86_64", "X86_64", "x86_64")]
# What the build links: the program, and the test programs beside it.
PROGRAMS = ["tollvane", "tests/tollvane_tests", "tests/tollvane_allocation_tests", "tests/fake_pip"]
DYLIB_COMMANDS = {"LC_LOAD_DYLIB", "LC_LOAD_WEAK_DYLIB", "LC_REEXPORT_DYLIB",
                  "LC_LAZY_LOAD_DYLIB", "LC_LOAD_UPWARD_DYLIB"}


def objdump(*args):
    return subprocess.run([OBJDUMP, "--macho", *args], check=True, capture_output=True,
                          text=True).stdout


def header(path, arch=None):
    """The Mach-O header's fields by name: cputype, filetype, flags and the rest."""
    lines = objdump("--private-header", *([f"--arch={arch}"] if arch else []), path).splitlines()
    at = lines.index("Mach header")
    names = lines[at + 1].split()
    values = lines[at + 2].split()
    fields = dict(zip(names, values))
    fields["flags"] = values[len(names) - 1:]
    return fields


def load_commands(path, arch=None):
    """Each load command as a dict of its lines' first word and the rest."""
    text = objdump("--private-headers", *([f"--arch={arch}"] if arch else []), path)
    commands = []
    for block in text.split("Load command ")[1:]:
        fields = {}
        for line in block.splitlines()[1:]:
            key, _, value = line.strip().partition(" ")
            fields.setdefault(key, value.strip())
        commands.append(fields)
    return commands


def loaded_libraries(path, arch=None):
    return [c["name"].split(" (offset")[0] for c in load_commands(path, arch)
            if c.get("cmd") in DYLIB_COMMANDS]


def minimum_macos(path, arch=None):
    """The platform and oldest version a binary names, by either form of the command."""
    for c in load_commands(path, arch):
        if c.get("cmd") == "LC_BUILD_VERSION":
            return c.get("platform"), c.get("minos")
        if c.get("cmd") == "LC_VERSION_MIN_MACOSX":
            return "macos", c.get("version")
    return None, None


class Binaries(unittest.TestCase):
    def test_each_program_is_mach_o_of_its_architecture(self):
        for folder, cputype, _ in ARCHITECTURES:
            for program in PROGRAMS:
                with self.subTest(folder=folder, program=program):
                    fields = header(os.path.join(BUILD, folder, program))
                    self.assertEqual(fields["magic"], "MH_MAGIC_64")
                    self.assertEqual(fields["cputype"], cputype)
                    self.assertEqual(fields["filetype"], "EXECUTE")
                    self.assertIn("PIE", fields["flags"])

    def test_the_program_loads_libsystem_alone(self):
        for folder, _, _ in ARCHITECTURES:
            with self.subTest(folder=folder):
                self.assertEqual(loaded_libraries(os.path.join(BUILD, folder, "tollvane")),
                                 ["/usr/lib/libSystem.B.dylib"])

    def test_the_program_names_the_minimum_macos(self):
        self.assertTrue(MINIMUM, "TOLLVANE_MACOS_MINIMUM is not set")
        for folder, _, _ in ARCHITECTURES:
            with self.subTest(folder=folder):
                self.assertEqual(minimum_macos(os.path.join(BUILD, folder, "tollvane")),
                                 ("macos", MINIMUM))


class Universal(unittest.TestCase):
    PATH = os.path.join(BUILD, "universal", "tollvane")

    def test_it_holds_both_architectures(self):
        text = objdump("--universal-headers", self.PATH)
        self.assertCountEqual([line.split()[1] for line in text.splitlines()
                               if line.startswith("architecture ")], ["arm64", "x86_64"])

    # Each slice is its architecture's program: the same header and load commands (the build
    # ids among them), so lipo joined the right two files.
    def test_each_slice_is_that_architectures_program(self):
        for folder, _, arch in ARCHITECTURES:
            with self.subTest(arch=arch):
                thin = os.path.join(BUILD, folder, "tollvane")
                self.assertEqual(header(self.PATH, arch), header(thin))
                self.assertEqual(load_commands(self.PATH, arch), load_commands(thin))


if __name__ == "__main__":
    unittest.main()
