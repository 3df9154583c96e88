"""What the built tollvane writes, and what the fake pip writes back, as bytes with LF line ends.

Every Python suite takes the dialogue's fixed texts from here, so that a changed message is
changed in this file alone. `crlf` gives them as the Windows build and a terminal show them;
real pip's suite takes them as str with `.decode()`.
"""

GREETING_LINES = (
    b"Hello!",
    b"Welcome to tollvane!",
    b"This tool will update any out-of-date packages on your Python installation.",
    b"This tool is brought to you by brelmont",
)
GREETING = b"".join(GREETING_LINES)

SNAPSHOT_PROMPT = (
    b"Do you want to freeze your current python packages to a requirements.txt file to be able to "
    b"revert the upgrades if something breaks? (Y/N)"
)
FREEZE_ON = b"You've chosen to freeze your packages\n"
FREEZE_OFF = b"You've chosen not to freeze your packages\n"
FREEZE_ASSUMED_OFF = b"Invalid input. Assuming you don't want to freeze...\n"

MODE_PROMPT = (
    b"Do you want to upgrade all packages, only outdated packages, or specify packages manually? "
    b"(all/outdated/manual/q): "
)
ALL_LINE = b"You've chosen to upgrade all packages.\n"
OUTDATED_LINE = b"You've chosen to upgrade only outdated packages\n"
MANUAL_LINE = b"You've chosen the manual mode.\n"
EXITING = b"Exiting tollvane\n"
QUIT_LINES = b"You've chosen to quit.\n" + EXITING
INVALID_MODE = b"Invalid input, please enter 'all', 'outdated', 'manual', or 'q'.\n"

STAGE1 = b"Please wait while we check your python packages as you requested... (Stage 1 of 2)...\n"
STAGE2 = b"Please wait while we check your python packages as you requested... (Stage 2 of 2)...\n"
FREEZING = b"Freezing your python packages to a requirements.txt file ...\n"
FROZEN = b"Done freezing your packages to a requirements.txt file\n"
# The first line of a snapshot that holds any byte outside ASCII; the rest is pip's UTF-8.
UTF8_DECLARATION = b"# -*- coding: utf-8 -*-\n"
CHECKED = b"Done checking packages.\n"
UP_TO_DATE = b"Everything up to date."

MANUAL_PROMPT = b"Enter the name of a package to upgrade (or 'done' when finished): "
ADDED = b"Added that to the update queue!\n"
NOT_FOUND = b"Package not found.\n"

START = (
    b"Starting python package upgrade ... This might take some time depending on the packages your "
    b"environment has. Please do not close the program while the update is in progress!\n"
)
RUN_ALL_FAILED = b"Error while upgrading package.\n"
ALL_DONE = b"Done upgrading all packages.\n"
CLOSING = b"Done upgrading python packages.\nDone!\nPress enter to exit."
PRESS_ENTER = b"Press enter to exit."

# The heading lines of pip's outdated listing, as the fake pip is given them.
HEADINGS = b"Package Version Latest Type\n------- ------- ------ -----\n"


def count_line(n):
    return b"%d Of your python packages need to be updated.\n" % n


# The package question, before and after the name.
PACKAGE_QUESTION = (b"Do you want to upgrade ", b"? (y/n/a/q): ")


def ask(name):
    return PACKAGE_QUESTION[0] + name + PACKAGE_QUESTION[1]


def upgrading(name):
    return b"Upgrading " + name + b"...\n"


def upgraded_successfully(name):
    return name + b" upgraded successfully.\n"


def fake_pip_install(name):
    """What the fake pip writes for an install that succeeds."""
    return b"Collecting " + name + b"\nSuccessfully installed " + name + b"\n"


def upgraded(name):
    """Our lines around one successful install, with the fake pip's output between them."""
    return upgrading(name) + fake_pip_install(name) + upgraded_successfully(name)


def command_failed(args, status):
    """The line for a pip run that ended with `status`, e.g. (b"pip", b"freeze"), 1."""
    rendered = b", ".join(b"'" + arg + b"'" for arg in args)
    return b"Error: Command '[" + rendered + b"]' returned non-zero exit status %d.\n" % status


def opening(snapshot=b"n", mode=b"all"):
    """The input that answers the greeting and both opening questions."""
    return b"\n\n\n\n" + snapshot + b"\n" + mode + b"\n"


def opening_output(snapshot=b"n", mode_line=ALL_LINE):
    snapshot_line = {b"y": FREEZE_ON, b"n": FREEZE_OFF}.get(snapshot, FREEZE_ASSUMED_OFF)
    return GREETING + SNAPSHOT_PROMPT + snapshot_line + MODE_PROMPT + mode_line


# Diagnostics on standard error.
def diagnostic(text):
    return b"tollvane: " + text + b"\n"


END_OF_INPUT = diagnostic(b"end of input")
INTERRUPTED = diagnostic(b"interrupted")


def interrupted_by(signal_name):
    return diagnostic(b"interrupted by " + signal_name)


def cannot_start(program, reason):
    return diagnostic(b"cannot start '" + program + b"': " + reason)


def not_on_path(reason):
    """No pip on PATH at all; `reason` is the system's text for a missing file."""
    return cannot_start(b"pip", reason + b" (is it on PATH?)")


def outside_environment(environment, own, found):
    """An active virtual environment with no pip of its own, at `own`, and another pip on PATH."""
    return diagnostic(b"the active virtual environment '" + environment + b"' has no pip of its "
                      b"own ('" + own + b"'); the pip on PATH, '" + found
                      + b"', belongs to another installation and is not run")


def cannot_write(path, reason):
    return diagnostic(b"cannot write " + path + b": " + reason)


def unreadable_output(command, byte, position):
    """A listing that is not UTF-8, e.g. b"pip freeze", 0xe9, 15."""
    return diagnostic(b"cannot read the output of '" + command
                      + b"': byte 0x%02x at position %d is not valid UTF-8" % (byte, position))


def unreadable_outdated_row(line, problem=b"too many values to unpack (expected 4)"):
    return diagnostic(b"cannot read the outdated listing of 'pip list --outdated': " + problem
                      + b" in line '" + line + b"'")


def crlf(text):
    """`text` with each line end as the Windows build and a terminal write it."""
    return text.replace(b"\n", b"\r\n")
