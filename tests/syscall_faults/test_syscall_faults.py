"""Whole runs of the built tollvane under strace, each failing one of its own system calls once.

For each scenario a clean run is traced first, with stack traces. The calls from the first one
made under main on are tollvane's own: the dynamic loader's and the C library's start-up come
before, and what they do when a call fails is theirs. Then every occurrence of each of those calls
is failed in a run of its own (strace -e inject=NAME:error=ERRNO:when=N), once for each error the
kernel returns for that call on that object (ERRORS below), all runs side by side.

strace is started without -f, so it traces and fails only tollvane's own process: pip, the child
of posix_spawn's clone3, is neither recorded nor failed. Each clean trace holds one execve to show
that.

Every faulted run must end as the clean run did, or with exit status 1 and one line
"tollvane: ..." on standard error, never a signal, a hang or another status. Its standard output is
the clean run's or the start of it, the pip runs too, requirements.txt is the old file or the whole
new one (with the old file's mode, attribute and inode flag; over a hard link, still that link),
and it leaves neither a temporary file nor a process behind. Where the failed call has a text of
its own (standard input, standard output, the snapshot, the pipes, the wait, the start of pip, the
memory), a run that fails says that text whole, with the injected error's own wording. An EINTR
or EAGAIN that the I/O calls retry must not show at all.

Left out, and why (LEFT_OUT): failures the kernel never gives for the call as tollvane makes it.
The set-up calls that make no system call are failed in the C library instead (LibraryCallFaults).
Under AddressSanitizer both skip: LeakSanitizer does not run under ptrace, and its runtime must be
the first library loaded.
"""

import array
import collections
import concurrent.futures
import errno
import fcntl
import os
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "binary"))
from harness import (EMULATED, HEADINGS, PRESS_ENTER, TOLLVANE, TOLLVANE_COMMAND,  # noqa: E402
                     WINE, Sandbox, cannot_start, cannot_write, diagnostic, opening)

STRACE = shutil.which("strace")
# Modest on a shared machine; a faulted run mostly waits for ptrace stops.
WORKERS = min(6, max(2, os.cpu_count() or 1))
RUN_TIMEOUT = 60

FREEZE = b"certifi==2023.5.7\nidna==3.4\nurllib3==1.26.16\n"
OUTDATED = HEADINGS + b"certifi 2023.5.7 2024.2.2 wheel\nidna 3.4 3.6 wheel\n"
# Longer than the snapshot, so that an in-place write whose cut never came shows.
OLD = b"# kept by hand, longer than the snapshot that replaces it\n" * 4
OLD_MODE = 0o640
ATTRIBUTE, ATTRIBUTE_VALUE = "user.tollvane-test", b"kept by the snapshot"
# chattr's d (no dump), an inode flag the rename must carry over (FS_IOC_GETFLAGS, SETFLAGS).
NODUMP = 0x40
GET_FLAGS = 0x80006601 | struct.calcsize("l") << 16
SET_FLAGS = 0x40006602 | struct.calcsize("l") << 16
# A leftover pip is still running when its run is checked.
INSTALL_MS = 30
# Every run starts with this umask, given to its own process: the umask is the whole test
# process's, and the runs go on in threads. Not the usual 022, so that a mode that does not come
# from it shows.
RUN_UMASK = 0o027

Scenario = collections.namedtuple("Scenario", "answers old hard_link upgraded")

RENAME = Scenario(opening(b"y", b"outdated") + b"y\nn\n\n", old=True, hard_link=False,
                  upgraded=["certifi"])
IN_PLACE = Scenario(opening(b"y", b"manual") + b"idna\ndone\ny\n\n", old=True, hard_link=True,
                    upgraded=["idna"])
ALL_WITH_A = Scenario(opening(b"y", b"all") + b"a\n\n", old=False, hard_link=False,
                      upgraded=["certifi", "idna", "urllib3"])

E = errno
# What the kernel returns for each call of tollvane's, by the object it is made on (see
# object_of). Each listed error is injected at every occurrence of the call.
STREAM_WRITE = (E.EIO, E.ENOSPC, E.EDQUOT, E.EFBIG, E.EPIPE, E.EINTR, E.EAGAIN)
FILE_WRITE = (E.EIO, E.ENOSPC, E.EDQUOT, E.EFBIG)
ERRORS = {
    ("read", "stdin"): (E.EIO, E.EINTR, E.EAGAIN),
    ("read", "capture"): (E.EINTR, E.EAGAIN),
    ("read", "wake"): (E.EAGAIN,),
    ("read", "file"): (E.EIO, E.EINTR),
    ("write", "stdout"): STREAM_WRITE,
    ("write", "stderr"): STREAM_WRITE,
    ("write", "snapshot"): FILE_WRITE,
    # A full pipe is the kernel's only EAGAIN here, and it holds a wake-up already. Injected
    # into a write to an empty pipe, it loses the wake-up of a signal that came just before a
    # wait, and the wait sleeps on: a state the kernel never brings about.
    ("write", "wake"): (),
    ("poll", None): (E.EINTR, E.ENOMEM),
    ("ppoll", None): (E.EINTR, E.ENOMEM),
    ("pipe2", None): (E.EMFILE, E.ENFILE),
    ("pipe", None): (E.EMFILE, E.ENFILE),
    ("dup", None): (E.EMFILE,),
    ("dup3", None): (E.EMFILE,),
    ("fcntl", "duplicate"): (E.EMFILE,),
    ("openat", None): (E.EACCES, E.EMFILE, E.ENFILE, E.ENOMEM, E.EIO),
    ("newfstatat", None): (E.EACCES, E.EIO, E.ENOMEM),
    ("fstat", None): (E.EIO, E.ENOMEM),
    ("statx", None): (E.EACCES, E.EIO, E.ENOMEM),
    ("faccessat2", None): (E.EACCES, E.EIO, E.ENOMEM),
    ("access", None): (E.EACCES, E.EIO, E.ENOMEM),
    ("mmap", None): (E.ENOMEM, E.EAGAIN),
    ("munmap", None): (E.ENOMEM,),
    ("clone3", None): (E.EAGAIN, E.ENOMEM),
    ("clone", None): (E.EAGAIN, E.ENOMEM),
    ("wait4", None): (E.EINTR,),
    ("waitid", None): (E.EINTR,),
    ("fchown", None): (E.EPERM, E.EIO, E.EROFS),
    ("fchmod", None): (E.EPERM, E.EIO, E.EROFS),
    ("flistxattr", None): (E.ENOTSUP, E.EIO),
    ("fgetxattr", None): (E.ENODATA, E.ENOTSUP, E.EIO),
    ("fsetxattr", None): (E.ENOSPC, E.EDQUOT, E.ENOTSUP, E.EPERM, E.EIO),
    ("fsync", None): (E.EIO, E.ENOSPC, E.EDQUOT),
    ("fdatasync", None): (E.EIO, E.ENOSPC, E.EDQUOT),
    ("rename", None): (E.EIO, E.ENOSPC, E.EDQUOT, E.EACCES, E.EPERM, E.EBUSY, E.EXDEV, E.EROFS),
    ("renameat", None): (E.EIO, E.ENOSPC, E.EDQUOT, E.EACCES, E.EPERM, E.EBUSY, E.EXDEV),
    ("renameat2", None): (E.EIO, E.ENOSPC, E.EDQUOT, E.EACCES, E.EPERM, E.EBUSY, E.EXDEV),
    ("unlink", None): (E.EIO, E.EBUSY, E.EACCES),
    ("fallocate", None): (E.ENOSPC, E.EDQUOT, E.EFBIG, E.EIO, E.EOPNOTSUPP, E.EINTR),
    ("ftruncate", None): (E.EIO, E.EINTR),
    # The inode flags of the directory, the old file and the new one: a file system that keeps
    # none, a security module that refuses, a flag the file system lacks or that needs a
    # privilege. Elsewhere the isatty of a standard stream.
    ("ioctl", "get flags"): (E.EIO, E.EACCES, E.ENOTTY, E.EOPNOTSUPP),
    ("ioctl", "set flags"): (E.EIO, E.EACCES, E.EPERM, E.EOPNOTSUPP, E.EINVAL, E.EROFS),
    ("ioctl", None): (E.EIO,),
    ("getrandom", None): (E.EAGAIN, E.EINTR),
}
# Errors that only some forms of a call can give.
CREATING = (E.ENOSPC, E.EDQUOT)  # an open with O_CREAT
EXCLUSIVE = (E.EEXIST,)  # an open with O_EXCL: the name was taken meanwhile
WRITING = (E.EROFS,)  # an open for writing
NONBLOCKING = (E.EWOULDBLOCK,)  # an open for writing without blocking: a lease on the file
SIZED = (E.ERANGE,)  # a list or value read into a buffer that has a size: it grew meanwhile

LEFT_OUT = {
    "close": "Linux releases the descriptor even when close fails; an injected failure keeps it "
             "open, which the kernel never does",
    "brk": "the kernel's brk returns no errno: a refused break comes back unchanged, and the "
           "address of the break differs from run to run",
    "rt_sigprocmask": "fails only for a bad 'how' or a bad address",
    "rt_sigaction": "fails only for an invalid signal, SIGKILL or SIGSTOP, or a bad address",
    "rt_sigreturn": "the return from a signal handler, not a request that can be refused",
    "fcntl": "F_SETFD fails only for a descriptor that is not open",
    "prlimit64": "reading our own limits (the size limit; RLIMIT_NOFILE, which "
                 "posix_spawn_file_actions_adddup2 reads to check the descriptor) fails only for "
                 "a bad resource or address",
    "getrlimit": "reading our own limits fails only for a bad resource or address",
    "geteuid": "cannot fail",
    "getuid": "cannot fail",
    "getpid": "cannot fail",
    "umask": "cannot fail",
    "kill": "a signal to our own child, not yet waited for, cannot be refused",
    "exit_group": "does not return",
    "futex": "the C library's own once and lock calls (loading the locale's character set): a "
             "wake cannot be refused, and a wait that fails is waited again",
}

# Not reached by any system call: posix_spawnattr_*, posix_spawn_file_actions_init, sigemptyset
# and sigaddset make none, posix_spawn_file_actions_adddup2 only reads a limit (prlimit64, above),
# and sigaction, signal, sigprocmask and the fcntl commands above fail only for arguments tollvane
# never passes. Their texts ("cannot set up a child process: posix_spawnattr_setflags: ...") are
# held by LibraryCallFaults below. posix_spawn itself maps a stack (mmap), masks signals and
# clones: those calls are failed here, the clone included. pthread_sigmask, which holds the
# interrupts back around a start and lets the alarm of a bounded diagnostic through,
# is failed by neither: with a valid "how" and set, it cannot fail, as rt_sigprocmask cannot, and
# its sets are made, and checked, once as the handling is installed.


def strerror(error):
    return os.strerror(error).encode()


Call = collections.namedtuple("Call", "name occurrence args result frames")


def parse_trace(text):
    """The calls of an strace -k log, each with its occurrence among the calls of its name."""
    calls, counts = [], collections.Counter()
    for line in text.splitlines():
        if line.startswith(" > "):
            if calls:
                calls[-1].frames.append(line)
            continue
        match = re.match(r"(\w+)\((.*)\)\s+= (.*)$", line)
        if match:
            counts[match[1]] += 1
            calls.append(Call(match[1], counts[match[1]], match[2], match[3], []))
    return calls


def start_of_main(calls):
    """The index of the first call made under main."""
    for at, call in enumerate(calls):
        if any("(main+" in frame for frame in call.frames):
            return at
    raise AssertionError("no system call was made under main")


def made_in(call, function):
    return any("(" + function in frame or "::" + function in frame for frame in call.frames)


def first_number(args):
    match = re.match(r"\[?(-?\d+)", args)
    return int(match[1]) if match else None


class Objects:
    """What each descriptor of a traced run stands for, followed call by call."""

    FD_CALLS = {"read", "write", "fsync", "fdatasync", "fchown", "fchmod", "flistxattr",
                "fgetxattr", "fsetxattr", "fallocate", "ftruncate", "ioctl", "close", "fcntl",
                "fstat", "dup", "dup3"}

    def __init__(self, pipe_kinds=None):
        self.fds = {0: "stdin", 1: "stdout", 2: "stderr"}
        # Which pipe each pipe2 makes, by its occurrence: from the stack traces of the clean
        # run, for the runs traced without them.
        self.pipe_kinds = {} if pipe_kinds is None else pipe_kinds

    def object_of(self, call):
        """Names the object `call` is made on, and notes the descriptors it makes or ends."""
        name, args = call.name, call.args
        result = first_number(call.result)
        if name in ("pipe2", "pipe"):
            if call.frames:
                kind = "wake" if made_in(call, "install_interrupt_handling") else "capture"
                self.pipe_kinds[call.occurrence] = kind
            kind = self.pipe_kinds.get(call.occurrence, "capture")
            ends = re.match(r"\[(\d+), (\d+)\]", args)
            if ends:
                self.fds[int(ends[1])] = kind
                self.fds[int(ends[2])] = kind if kind == "wake" else kind + "-write"
            return kind
        if name in ("clone3", "clone", "vfork"):
            return "spawn"
        if name in ("mmap", "munmap"):
            # posix_spawn maps the stack its child starts on.
            return "spawn" if "MAP_STACK" in args else "memory"
        if name in ("wait4", "waitid"):
            return "child"
        if name in ("poll", "ppoll"):
            watched = re.match(r"\[\{fd=(-?\d+)", args)
            fd = int(watched[1]) if watched else None
            return "child" if fd == -1 else self.fds.get(fd, "file")
        if name == "fcntl" and re.match(r"\d+, F_DUPFD", args):
            if result is not None and result >= 0:
                self.fds[result] = self.fds.get(first_number(args), "file")
            return "duplicate"
        if name in ("dup", "dup3"):
            if result is not None and result >= 0:
                self.fds[result] = self.fds.get(first_number(args), "file")
            return self.fds.get(first_number(args), "file")
        if name == "newfstatat" and re.match(r"\d+, \"\"", args):
            return self.fds.get(first_number(args), "file")
        if name == "ioctl" and "FS_IOC_" in args:
            return "get flags" if "FS_IOC_GETFLAGS" in args else "set flags"
        if name in self.FD_CALLS:
            fd = first_number(args)
            kind = self.fds.get(fd, "file")
            if name == "close":
                self.fds.pop(fd, None)
            return kind
        if name in ("newfstatat", "faccessat2") and re.search(r'/pip"', args):
            return "candidate"  # the search for pip on PATH looks at it
        kind = "snapshot" if "requirements.txt" in args else "path"
        if name == "openat" and result is not None and result >= 0:
            self.fds[result] = "directory" if "O_DIRECTORY" in args else (
                "snapshot" if kind == "snapshot" else "file")
        return kind


def errors_for(call, kind, attributes, flags):
    """The errors to inject into `call`, or None when the table does not name it. `attributes`,
    `flags`: the file system keeps extended attributes, inode flags, so it never says it does not
    (ENOTSUP; ENOTTY, EOPNOTSUPP)."""
    listed = ERRORS.get((call.name, kind), ERRORS.get((call.name, None)))
    if listed is None:
        return None
    if attributes and "xattr" in call.name:
        listed = tuple(error for error in listed if error != E.ENOTSUP)
    if flags and kind == "get flags":
        listed = tuple(error for error in listed if error not in (E.ENOTTY, E.EOPNOTSUPP))
    extra = ()
    if call.name == "openat":
        flags = call.args.split(", ")[2] if call.args.count(", ") >= 2 else ""
        extra += CREATING if "O_CREAT" in flags else ()
        extra += EXCLUSIVE if "O_EXCL" in flags else ()
        writing = "O_WRONLY" in flags or "O_RDWR" in flags
        extra += WRITING if writing else ()
        extra += NONBLOCKING if writing and "O_NONBLOCK" in flags else ()
    if call.name in ("flistxattr", "fgetxattr") and not call.args.endswith(", 0"):
        extra += SIZED
    return listed + extra


def retried(call, error):
    """Whether the run must not show the failure at all: the waits and transfers take EINTR and
    EAGAIN again, a taken temporary name is tried anew, an open that a lease holds up is tried
    again, the C library does without a random seed or a freed mapping, these standard streams
    are no terminals anyway, and inode flags that cannot be read or set mean a write in place."""
    if call.name in ("read", "write", "poll", "ppoll", "wait4", "waitid", "fallocate",
                     "ftruncate"):
        return error in (E.EINTR, E.EAGAIN)
    if call.name == "openat":
        return error in (E.EEXIST, E.EWOULDBLOCK)
    return call.name in ("getrandom", "munmap", "ioctl")


def own_text(call, kind, error, pip_path):
    """The diagnostic a run must end with when the failure of `call` ends it, or None where the
    failure has no text of its own."""
    reason = strerror(error)
    if kind == "stdin" and call.name in ("read", "poll", "ppoll"):
        return diagnostic(b"cannot read standard input: " + reason)
    if kind == "stdout" and call.name in ("write", "poll", "ppoll"):
        return diagnostic(b"cannot write to standard output: " + reason)
    if kind == "snapshot":
        return cannot_write(b"requirements.txt", reason)
    if call.name in ("pipe2", "pipe"):
        if kind == "wake":
            return diagnostic(b"cannot set up the handling of signals: pipe: " + reason)
        return diagnostic(b"cannot create a pipe: " + reason)
    if kind == "capture" and call.name == "read":
        return diagnostic(b"cannot read the output of 'pip': " + reason)
    if kind == "capture":
        return diagnostic(b"cannot wait for the output of a child: " + reason)
    if kind == "child":
        return diagnostic(b"cannot wait for a child: " + reason)
    if kind in ("spawn", "candidate"):
        return cannot_start(pip_path, reason)
    if kind == "memory":
        return diagnostic(b"out of memory")
    return None


Fault = collections.namedtuple("Fault", "call kind error")


def injected_call(calls, clean):
    """The call strace failed in a run, with the object it was made on, or None."""
    objects = Objects(clean["pipe_kinds"])
    for call in calls[clean["start"]:]:
        kind = objects.object_of(call)
        if call.result.endswith("(INJECTED)"):
            return call, kind
    return None


def describe(fault):
    return "%s#%d (%s) %s" % (fault.call.name, fault.call.occurrence, fault.call.args[:60],
                              errno.errorcode[fault.error])


def strace_problem():
    """Why strace cannot trace here, or None."""
    if STRACE is None:
        return "strace is not installed"
    true = shutil.which("true") or "/bin/true"
    probe = subprocess.run([STRACE, "-qqq", "-k", "-o", os.devnull, true], capture_output=True,
                           timeout=60, check=False)
    if probe.returncode != 0:
        return "strace cannot trace here: " + probe.stderr.decode(errors="replace").strip()
    return None


def skip_reason():
    if os.name != "posix" or WINE:
        return "system calls of the POSIX build"
    if EMULATED:
        return "qemu-user cannot be traced with ptrace on behalf of the program it runs"
    if TOLLVANE and os.path.exists(TOLLVANE):
        with open(TOLLVANE, "rb") as f:
            if b"__asan_init" in f.read():
                return ("built with AddressSanitizer: LeakSanitizer does not run under ptrace, "
                        "and the sanitizer's allocator makes mappings that are not tollvane's")
    return strace_problem()


def running_in_group(pgid):
    """The processes of group `pgid` that still run (an unreaped zombie runs no more)."""
    try:
        os.killpg(pgid, 0)
    except ProcessLookupError:
        return []
    left = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (FileNotFoundError, ProcessLookupError, IndexError):
            continue
        if int(fields[2]) == pgid and fields[0] != "Z":
            left.append(int(entry))
    return left


# A child forked by one worker while another copies its fake pip into place holds that copy
# open for writing until it execs, and a pip started then fails with "Text file busy": the copy
# and each fork take turns.
FORK_LOCK = threading.Lock()


class Run:
    """One run of tollvane in a sandbox of its own, as a scenario sets it up."""

    def __init__(self, scenario):
        self.scenario = scenario
        self.box = Sandbox()  # used outside a test case: its setUp and cleanups only
        with FORK_LOCK:
            self.box.setUp()
        box = self.box
        box.pip(freeze=FREEZE, outdated=OUTDATED, install={}, install_sleep_ms=INSTALL_MS)
        self.snapshot = box.work_file("requirements.txt")
        self.other_name = os.path.join(box.root, "other-name")
        if scenario.old:
            with open(self.snapshot, "wb") as f:
                f.write(OLD)
            os.chmod(self.snapshot, OLD_MODE)
            if scenario.hard_link:
                os.link(self.snapshot, self.other_name)
            # An attribute and an inode flag the rename must carry over, where the file system
            # keeps them.
            try:
                os.setxattr(self.snapshot, ATTRIBUTE, ATTRIBUTE_VALUE)
                self.attribute = True
            except OSError:
                self.attribute = False
            try:
                set_flags(self.snapshot, flags_of(self.snapshot) | NODUMP)
                self.flags = True
            except OSError:
                self.flags = False
        self.answers = os.path.join(box.root, "answers")
        with open(self.answers, "wb") as f:
            f.write(scenario.answers)
        self.trace = os.path.join(box.root, "trace")
        self.pip_path = os.path.join(box.bin, "pip").encode()

    def close(self):
        self.box.doCleanups()

    def run(self, strace_options=None, env=None):
        """Runs tollvane, under strace with `strace_options` unless None, with `env` added."""
        prefix = [] if strace_options is None else [STRACE, "-qqq", "-o", self.trace,
                                                    *strace_options]
        # Files, not pipes: a pip left behind would hold a pipe open, and reading it to its end
        # would wait until that pip had gone.
        outputs = [os.path.join(self.box.root, name) for name in ("stdout", "stderr")]
        with open(self.answers, "rb") as answers, open(outputs[0], "wb") as stdout, \
                open(outputs[1], "wb") as stderr:
            with FORK_LOCK:
                process = subprocess.Popen([*prefix, *TOLLVANE_COMMAND], stdin=answers,
                                           stdout=stdout, stderr=stderr, cwd=self.box.work,
                                           env=dict(self.box.env(), **(env or {})),
                                           start_new_session=True, umask=RUN_UMASK)
        try:
            process.wait(timeout=RUN_TIMEOUT)
            hung = False
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            hung = True
        left = running_in_group(process.pid)
        if left:
            os.killpg(process.pid, signal.SIGKILL)
        try:
            with open(self.trace, encoding="utf-8", errors="replace") as f:
                trace = f.read()
        except FileNotFoundError:
            trace = None  # not traced, or strace itself did not start
        stdout, stderr = (read_file(path) for path in outputs)
        return {"stdout": stdout, "stderr": stderr, "status": process.returncode, "hung": hung,
                "left": left, "trace": trace, "runs": self.box.runs()}

    def snapshot_problems(self, new, completed, cut_refused=False):
        """What is wrong with requirements.txt and its directory after the run: not the old file
        nor the whole `new` one (only `new` once the run `completed`), another mode, a link lost,
        a file left behind.

        Written in place, the new content goes over the old from the start and the file is cut
        to its length after. A cut that is refused then leaves the whole new content followed by
        the rest of the old file; cutting first would leave the head of the old file instead, so
        no order avoids that window in place. Only then, with `cut_refused`, is that content
        taken."""
        problems = []
        left = sorted(set(os.listdir(self.box.work)) - {"requirements.txt"})
        if left:
            problems.append("left behind: %r" % left)
        if not os.path.exists(self.snapshot):
            if self.scenario.old or completed:
                problems.append("requirements.txt is gone")
            return problems
        with open(self.snapshot, "rb") as f:
            content = f.read()
        allowed = (OLD, new) if self.scenario.old and not completed else (new,)
        if cut_refused and self.scenario.hard_link:
            allowed += (new + OLD[len(new):],)
        if content not in allowed:
            problems.append("requirements.txt holds %r" % content[:200])
        mode = stat.S_IMODE(os.stat(self.snapshot).st_mode)
        wanted = OLD_MODE if self.scenario.old else 0o666 & ~RUN_UMASK
        if mode != wanted:
            problems.append("requirements.txt has mode %o, not %o" % (mode, wanted))
        if self.scenario.old and self.attribute:
            try:
                kept = os.getxattr(self.snapshot, ATTRIBUTE)
            except OSError as e:
                kept = e.strerror
            if kept != ATTRIBUTE_VALUE:
                problems.append("the attribute %s is %r" % (ATTRIBUTE, kept))
        if self.scenario.old and self.flags:
            try:
                kept = bool(flags_of(self.snapshot) & NODUMP)
            except OSError as e:
                kept = e.strerror
            if kept is not True:
                problems.append("the inode flag d is %r" % kept)
        if self.scenario.hard_link:
            if not os.path.samestat(os.stat(self.snapshot), os.stat(self.other_name)):
                problems.append("requirements.txt is no longer the file of its other name")
        return problems


def flags_of(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        flags = array.array("i", [0])
        fcntl.ioctl(fd, GET_FLAGS, flags, True)
        return flags[0]
    finally:
        os.close(fd)


def set_flags(path, value):
    fd = os.open(path, os.O_RDONLY)
    try:
        fcntl.ioctl(fd, SET_FLAGS, array.array("i", [value]))
    finally:
        os.close(fd)


def judge(got, clean, may_fail, wanted):
    """Whether a faulted run ended as the clean run did, how it ended, and what is wrong with
    that. `may_fail`: the failure may end the run; `wanted`: the texts it may end it with (None:
    any one line)."""
    problems, outcome = [], "as the clean run"
    status, stderr = got["status"], got["stderr"]
    as_clean = status == 0 and stderr == b"" and got["stdout"] == clean["stdout"] \
        and got["runs"] == clean["runs"]
    if got["hung"]:
        problems.append("it did not end within %d s" % RUN_TIMEOUT)
    elif status < 0:
        problems.append("it ended on signal %d" % -status)
    elif not as_clean:
        outcome = "with one line"
        if status != 1:
            problems.append("exit status %d, stderr %r" % (status, stderr))
        elif not may_fail:
            problems.append("a failure the run should not show: %r" % stderr)
        elif not re.fullmatch(rb"tollvane: [^\n]+\n", stderr):
            problems.append("stderr is not one tollvane line: %r" % stderr)
        elif wanted is not None:
            outcome = "with the call's own text"
            if stderr not in wanted:
                problems.append("it said %r, not %r" % (stderr, sorted(wanted)))
        if not clean["stdout"].startswith(got["stdout"]):
            problems.append("stdout %r is not the start of the clean run's"
                            % got["stdout"][-200:])
        if got["runs"] != clean["runs"][:len(got["runs"])]:
            problems.append("pip ran %r" % got["runs"])
    if got["left"]:
        problems.append("processes %r were left running" % got["left"])
    return as_clean, outcome, problems


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


@unittest.skipIf(os.name != "posix", "system calls of the POSIX build")
class SyscallFaults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.skip_reason = skip_reason()

    def setUp(self):
        if not TOLLVANE:
            self.fail("TOLLVANE and FAKE_PIP must name the built programs")
        if self.skip_reason:
            self.skipTest(self.skip_reason)

    def clean_run(self, scenario):
        run = Run(scenario)
        self.addCleanup(run.close)
        clean = run.run(["-k"])
        self.assertEqual(clean["stderr"], b"", clean["stderr"])
        self.assertEqual(clean["status"], 0)
        self.assertTrue(clean["stdout"].endswith(PRESS_ENTER))
        self.assertEqual([args[3:] for args in clean["runs"] if args[1] == "install"],
                         [[name] for name in scenario.upgraded])
        # The whole snapshot, as the other suites pin it.
        with open(run.snapshot, "rb") as f:
            clean["snapshot"] = f.read()
        self.assertTrue(clean["snapshot"].startswith(FREEZE))
        self.assertEqual(run.snapshot_problems(clean["snapshot"], True), [])
        self.assertEqual(clean["left"], [])
        calls = parse_trace(clean["trace"])
        # pip's exec is not in the trace: posix_spawn's child is neither traced nor failed.
        self.assertEqual([c.name for c in calls].count("execve"), 1)
        self.assertTrue(any(c.name in ("clone3", "clone", "vfork") for c in calls))
        clean["start"] = start_of_main(calls)
        clean["loader"] = [c.name for c in calls[:clean["start"]]]
        clean["pipe_kinds"] = {}
        clean["attributes"] = scenario.old and run.attribute
        clean["flags"] = scenario.old and run.flags
        return clean, calls[clean["start"]:]

    def faults(self, calls, clean):
        objects, faults, unlisted = Objects(clean["pipe_kinds"]), [], set()
        for call in calls:
            kind = objects.object_of(call)
            errors = errors_for(call, kind, clean["attributes"], clean["flags"])
            if errors is None:
                if call.name not in LEFT_OUT:
                    unlisted.add((call.name, kind))
                continue
            faults.extend(Fault(call, kind, error) for error in errors)
        self.assertEqual(unlisted, set(),
                         "tollvane makes system calls that neither ERRORS nor LEFT_OUT name")
        return faults

    def faulted_run(self, scenario, clean, fault):
        """Whether `fault` was injected, and the problems of its run. The same occurrence may be
        another call than in the clean run when timing moved a signal, so the failed call is
        taken from this run's own trace."""
        run = Run(scenario)
        try:
            name = fault.call.name
            got = run.run(["-e", "inject=%s:error=%d:when=%d" % (
                name, fault.error, fault.call.occurrence)])
            if got["trace"] is None:
                return False, None, ["%s: strace did not start: %r" % (describe(fault),
                                                                         got["stderr"])]
            calls = parse_trace(got["trace"])
            # The start-up before main does not depend on timing, so main starts where it did.
            if [c.name for c in calls[:clean["start"]]] != clean["loader"]:
                return False, None, ["%s: the start-up made other calls" % describe(fault)]
            failed = injected_call(calls, clean)
            if failed is not None:
                fault = Fault(failed[0], failed[1], fault.error)
            wanted = own_text(fault.call, fault.kind, fault.error, run.pip_path) \
                if failed is not None else None
            may_fail = failed is not None and not retried(fault.call, fault.error)
            as_clean, outcome, problems = judge(got, clean, may_fail,
                                                None if wanted is None else {wanted})
            status = got["status"]
            cut_refused = fault.call.name == "ftruncate" and status == 1 and failed is not None
            problems += run.snapshot_problems(clean["snapshot"], as_clean, cut_refused)
            return failed is not None, outcome, ["%s: %s" % (describe(fault), p)
                                                 for p in problems]
        finally:
            run.close()

    def check(self, scenario):
        started = time.monotonic()
        clean, calls = self.clean_run(scenario)
        faults = self.faults(calls, clean)
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            results = list(pool.map(lambda f: self.faulted_run(scenario, clean, f), faults))
        problems = [p for _, _, found in results for p in found]
        injected = sum(1 for was, _, _ in results if was)
        ends = collections.Counter(outcome for _, outcome, _ in results)
        print("\n%s: %d faulted runs over %d calls of its own, %d injected (the rest came fewer "
              "times than in the clean run), %.1f s; ended %s" % (
                  self.id().rsplit(".", 1)[-1], len(faults), len(calls), injected,
                  time.monotonic() - started,
                  ", ".join("%s: %d" % item for item in sorted(ends.items()))), file=sys.stderr)
        self.assertEqual(problems, [])
        # Timing moves the SIGCHLD handler's calls and the waits around them, but most
        # occurrences come in every run.
        self.assertGreater(injected, 0.9 * len(faults))

    def test_a_snapshot_by_rename(self):
        self.check(RENAME)

    def test_a_snapshot_in_place_over_a_hard_link(self):
        self.check(IN_PLACE)

    def test_mode_all_with_a_and_a_new_snapshot(self):
        self.check(ALL_WITH_A)


# The error fail_call.cpp gives each call it fails: the one its manual names.
LIBRARY_ERRORS = {
    "posix_spawnattr_init": E.ENOMEM,
    "posix_spawnattr_setsigmask": E.EINVAL,
    "posix_spawnattr_setsigdefault": E.EINVAL,
    "posix_spawnattr_setflags": E.EINVAL,
    "posix_spawn_file_actions_init": E.ENOMEM,
    "posix_spawn_file_actions_adddup2": E.ENOMEM,
    "sigemptyset": E.EINVAL,
    "sigaddset": E.EINVAL,
    "sigaction": E.EINVAL,
    "signal": E.EINVAL,
    "sigprocmask": E.EINVAL,
    "fcntl": E.EBADF,
}


def library_texts(name, context):
    """The texts a run may end with when the call `name` fails in `context` (fail_call.cpp)."""
    reason = strerror(LIBRARY_ERRORS[name])
    if name.startswith("posix_spawn") or context == "child":
        return {diagnostic(b"cannot set up a child process: %s: %s" % (name.encode(), reason))}
    signals = diagnostic(b"cannot set up the handling of signals: %s: %s" % (name.encode(),
                                                                             reason))
    if name == "fcntl":
        # It makes the snapshot's descriptors close on exec; pipe2 makes the pipes so.
        return {diagnostic(b"cannot write requirements.txt: " + reason)}
    return {signals}


def library_skip_reason():
    if os.name != "posix" or WINE:
        return "C library calls of the POSIX build"
    if EMULATED:
        return "under qemu-user a preloaded library would be loaded into qemu"
    if not os.path.exists(PRELOAD):
        return "TOLLVANE_FAIL_CALL_LIBRARY does not name the built fail_call library"
    if TOLLVANE and os.path.exists(TOLLVANE):
        with open(TOLLVANE, "rb") as f:
            content = f.read()
        if b"__asan_init" in content:
            return "built with AddressSanitizer, whose runtime must be the first library loaded"
        if b".interp" not in content:
            return "statically linked: no library can be preloaded"
    return None


PRELOAD = os.environ.get("TOLLVANE_FAIL_CALL_LIBRARY", "")


@unittest.skipIf(os.name != "posix", "C library calls of the POSIX build")
class LibraryCallFaults(unittest.TestCase):
    """The calls no system call failure reaches (see UNREACHABLE), failed in the C library
    itself: fail_call.cpp, preloaded into the dynamic build, fails the Nth call of one function
    with the error its manual gives. A static program (the release build, the same code) loads
    no preloaded library, and gdb would not be there in CI. Each run is judged as under strace,
    and each set-up call's text must show whole."""

    def setUp(self):
        if not TOLLVANE:
            self.fail("TOLLVANE and FAKE_PIP must name the built programs")
        reason = library_skip_reason()
        if reason:
            self.skipTest(reason)

    def preloaded(self, run, failing=None):
        log = os.path.join(run.box.root, "calls")
        env = {"LD_PRELOAD": PRELOAD, "TOLLVANE_CALL_LOG": log}
        if failing:
            env["TOLLVANE_FAIL_CALL"] = "%s:%d" % failing
        got = run.run(env=env)
        got["calls"] = read_file(log).decode().splitlines() if os.path.exists(log) else []
        return got

    def failed_run(self, clean, name, occurrence, context):
        run = Run(RENAME)
        try:
            got = self.preloaded(run, (name, occurrence))
            wanted = library_texts(name, context)
            as_clean, outcome, problems = judge(got, clean, True, wanted)
            # The snapshot's directory is opened only to make the rename durable: where that
            # fails, the rename finds out what the directory allows.
            if as_clean and name != "fcntl":
                problems.append("the failure was not noticed")
            problems += run.snapshot_problems(clean["snapshot"], as_clean)
            shown = got["stderr"] if got["stderr"] in wanted else None
            return shown, ["%s#%d (%s): %s" % (name, occurrence, context, p) for p in problems]
        finally:
            run.close()

    def test_every_set_up_call_that_makes_no_system_call(self):
        run = Run(RENAME)
        self.addCleanup(run.close)
        clean = self.preloaded(run)
        self.assertEqual((clean["status"], clean["stderr"]), (0, b""))
        with open(run.snapshot, "rb") as f:
            clean["snapshot"] = f.read()
        self.assertTrue(clean["snapshot"].startswith(FREEZE))
        occurrences, counts = [], collections.Counter()
        for line in clean["calls"]:
            name, context = line.split()
            counts[name] += 1
            occurrences.append((name, counts[name], context))
        self.assertEqual(set(counts), set(LIBRARY_ERRORS), "calls the library did not see")
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            results = list(pool.map(lambda o: self.failed_run(clean, *o), occurrences))
        problems = [p for _, found in results for p in found]
        self.assertEqual(problems, [])
        # Every wording of each set-up call showed at least once.
        wanted = set().union(*(library_texts(name, context) for name, _, context in occurrences))
        self.assertEqual(wanted - {shown for shown, _ in results}, set())
        print("\n%d failed C library calls" % len(occurrences), file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
