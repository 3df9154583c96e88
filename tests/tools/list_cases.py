"""Prints the cases of a unittest module, one CLASS.METHOD a line, so that CMake can give each
its own CTest entry. Run in the module's directory: python3 -B list_cases.py MODULE."""

import sys
import unittest


def cases(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from cases(test)
        else:
            yield test


def main(module):
    sys.path.insert(0, ".")
    loader = unittest.TestLoader()
    found = list(cases(loader.loadTestsFromName(module)))
    if loader.errors:
        sys.exit("".join(loader.errors))
    for test in found:
        print(f"{type(test).__name__}.{test._testMethodName}")


if __name__ == "__main__":
    main(sys.argv[1])
