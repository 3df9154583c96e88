"""The copy of the source tree that the cases of one class of test_try_it.py take turns in, made
and built once, as try-it builds it:

    python3 prepare.py TREES CLASS

makes the directory TREES/CLASS: it copies the tree to TREES/CLASS/tree (builds, a user's demo
and the repository left out), runs `cmake --workflow --preset release` there and, last, writes
TREES/CLASS/built, so that what an interrupted run leaves is never taken for whole. The build stays
where it was made: its cache names the tree by its full path.
"""

import os
import shutil
import subprocess
import sys

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
# What the copy leaves out: builds, a user's demo and the repository itself.
NOT_COPIED = {"build", ".try-it", ".git"}


def copy_tree(tree):
    def ignored(directory, names):
        top = NOT_COPIED if directory == SOURCE else set()
        return {n for n in names if n in top or n == "__pycache__"}

    shutil.copytree(SOURCE, tree, ignore=ignored)


def prepare(directory):
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    tree = os.path.join(directory, "tree")
    copy_tree(tree)
    built = subprocess.run(["cmake", "--workflow", "--preset", "release"], cwd=tree,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if built.returncode != 0:
        sys.stdout.buffer.write(built.stdout)
        sys.exit("the release build of the copy failed with exit status %d" % built.returncode)
    open(os.path.join(directory, "built"), "w").close()
    return tree


if __name__ == "__main__":
    prepare(os.path.join(*sys.argv[1:3]))
