#!/usr/bin/env python3
"""Checks that every project include under src/ points to its own floor or a lower one.

    scripts/layers.py    exit 1, naming each include that points up

The floors, lowest first. A file belongs to the first floor whose prefix its path starts with;
the records are headers of the driver's folder that hold only data and include nothing of ours,
so that the phases below the driver can take them.
"""

import os
import re
import sys

FLOORS = [
    ("text", ["src/text/"]),
    ("platform", ["src/platform/"]),
    ("pip", ["src/pip/"]),
    ("records", ["src/run_state.h", "src/run_end.h"]),
    ("survey", ["src/survey/"]),
    ("upgrade", ["src/upgrade/"]),
    ("driver", ["src/"]),
]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))


def floor_of(path):
    for level, (name, prefixes) in enumerate(FLOORS):
        if any(path.startswith(prefix) for prefix in prefixes):
            return level, name
    raise ValueError(f"{path} is on no floor")


def upward_includes():
    for folder, _, files in os.walk(os.path.join(SOURCE, "src")):
        for name in sorted(files):
            path = os.path.relpath(os.path.join(folder, name), SOURCE).replace(os.sep, "/")
            level, floor = floor_of(path)
            with open(os.path.join(SOURCE, path), encoding="utf-8") as source:
                for included in INCLUDE.findall(source.read()):
                    target = "src/" + included
                    if not os.path.exists(os.path.join(SOURCE, target)):
                        yield f"{path}: {included} is not a file of src/"
                        continue
                    target_level, target_floor = floor_of(target)
                    if target_level > level:
                        yield f"{path} ({floor}) includes {included} ({target_floor})"


def main():
    problems = list(upward_includes())
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
