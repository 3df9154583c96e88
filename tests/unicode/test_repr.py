"""tollvane's repr of every one-character text against Python's own repr(chr(c))."""

import os
import re
import subprocess
import unicodedata
import unittest

REPR_DUMP = os.environ.get("TOLLVANE_REPR_DUMP", "")
TABLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "text",
                      "unicode_tables.cpp")
SHOWN = 20


def tables_version():
    with open(TABLES, encoding="utf-8") as f:
        match = re.search(r"from Unicode (\S+) ", f.readline())
    return match.group(1) if match else None


def code_points():
    return [c for c in range(0x110000) if not 0xD800 <= c <= 0xDFFF]


class ReprOfEveryCodePoint(unittest.TestCase):
    def test_matches_python(self):
        self.assertTrue(REPR_DUMP, "TOLLVANE_REPR_DUMP is not set")
        version = tables_version()
        if version != unicodedata.unidata_version:
            self.skipTest(f"the tables are from Unicode {version}, this python has "
                          f"{unicodedata.unidata_version}")
        completed = subprocess.run([REPR_DUMP], capture_output=True, timeout=120)
        self.assertEqual(completed.returncode, 0, completed.stderr)
        # Split the bytes: a raw U+2028 or U+0085 in a wrong line must not split it again.
        lines = completed.stdout.split(b"\n")
        self.assertEqual(lines.pop(), b"", "the output does not end in a newline")
        points = code_points()
        self.assertEqual(len(lines), len(points), "one line per code point")
        mismatches = []
        for c, line in zip(points, lines):
            ours = line.decode("utf-8", errors="backslashreplace")
            if ours != repr(chr(c)):
                mismatches.append((c, ours))
        shown = "\n".join(f"  U+{c:04X} {unicodedata.category(chr(c))}: python {repr(chr(c))!a}"
                          f", tollvane {ours!a}" for c, ours in mismatches[:SHOWN])
        if mismatches:
            self.fail(f"{len(mismatches)} code points differ, the first:\n{shown}")


if __name__ == "__main__":
    unittest.main()
