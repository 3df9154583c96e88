"""Wine's CreateProcess fails now and then to start a program on a loaded machine (error 1359,
ERROR_INTERNAL_ERROR). Such a run tells nothing of the program under test; a caller runs it
again, START_RETRIES times at most, and says so."""

import re

# tollvane says the system's text for the error after the program it could not start, the
# bench's C launcher the error's number; a console renders the line end as LF.
START_FAILURE = re.compile(rb"\): Internal error\r?$|: error 1359\r?$", re.MULTILINE)
START_RETRIES = 3


def failed_to_start(output):
    """Whether `output`, a program's under Wine, says Wine failed to start a program."""
    return START_FAILURE.search(output) is not None
