"""How the snapshot file is written where the file system has a say: rights, owners, links,
extended attributes, inode flags, leases, a full file system, a bind mount, a size limit, and the
signals that a size limit raises."""

import array
import contextlib
import errno
import fcntl
import os
import resource
import shlex
import shutil
import signal
import stat
import struct
import subprocess
import sys
import unittest

from harness import (FREEZING, FROZEN, Sandbox, TOLLVANE_COMMAND, cannot_write, interrupted_by,
                     opening, read_until)

SETPRIV = shutil.which("setpriv")
NOBODY, NOGROUP = 65534, 65534
AS_NOBODY = [SETPRIV or "setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOGROUP,
             "--clear-groups"]
UNSHARE = shutil.which("unshare")
MOUNT = shutil.which("mount")
# Where the system's own programs are, those of the administrator included.
SYSTEM_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"
ONE_PACKAGE = b"six==1.16.0\n"
THEN_QUIT = opening(b"y", b"all") + b"q\n"
OLD = b"old==0.1\n"
# More than the small file systems below can take.
LARGE_LISTING = b"".join(b"package-%d==1.0\n" % i for i in range(20000))


def needs_root_and(*programs):
    """The reason a root-only case cannot run here, or None."""
    if os.name != "posix" or os.geteuid() != 0:
        return "needs root"
    missing = [name for name in programs if shutil.which(name) is None]
    return "needs " + ", ".join(missing) if missing else None


def posix_acl(entries):
    """The system.posix_acl_access value for (tag, permissions, id) entries in the kernel's
    order."""
    return struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *entry) for entry in entries)


NO_ID = 0xFFFFFFFF
# rw- for the owner, r-- for nobody and the group, nothing for the others.
ACL = posix_acl([(0x01, 6, NO_ID), (0x02, 4, NOBODY), (0x04, 4, NO_ID), (0x10, 4, NO_ID),
                 (0x20, 0, NO_ID)])


@unittest.skipIf(os.name != "posix", "POSIX file rights")
class AsAnotherUser(Sandbox):
    """Root passes every permission check, so these run tollvane as nobody."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run tollvane as another user")
        if SETPRIV is None:
            self.skipTest("needs setpriv to run tollvane as another user")
        super().setUp()
        for d in (self.root, self.bin):
            os.chmod(d, 0o755)
        os.chmod(self.scenario, 0o777)  # the fake pip keeps its log there
        self.pip(freeze=ONE_PACKAGE)

    def run_as_nobody(self):
        completed = subprocess.run(AS_NOBODY + TOLLVANE_COMMAND, input=THEN_QUIT,
                                   capture_output=True, cwd=self.work, env=self.env(), timeout=60)
        return completed

    def prepare(self, directory_owner, file_owner, file_group, mode):
        os.chown(self.work, directory_owner, directory_owner)
        os.chmod(self.work, 0o755)
        path = self.work_file("requirements.txt")
        with open(path, "wb") as f:
            f.write(b"old==0.1\nolder content that is longer\n")
        os.chown(path, file_owner, file_group)
        os.chmod(path, mode)
        return os.stat(path)

    def test_a_file_nobody_may_write_is_a_failure_that_leaves_it_untouched(self):
        self.prepare(NOBODY, NOBODY, NOGROUP, 0o444)
        completed = self.run_as_nobody()
        self.assertTrue(completed.stdout.endswith(FREEZING), completed.stdout)
        self.assertEqual(completed.stderr, cannot_write(b"requirements.txt", b"Permission denied"))
        self.assertEqual(completed.returncode, 1)
        self.assertEqual(self.read_work_file("requirements.txt"),
                         b"old==0.1\nolder content that is longer\n")
        self.assertEqual(os.listdir(self.work), ["requirements.txt"])

    def test_a_writable_file_is_written_whatever_a_rename_would_change(self):
        # (owner of the directory, of the file, the file's group, its mode, replaced by rename)
        cases = {
            "a directory we may not add to": (0, NOBODY, NOGROUP, 0o644, False),
            "a file of another owner": (NOBODY, 0, 0, 0o666, False),
            "a group we are not in": (NOBODY, NOBODY, 0, 0o664, False),
            "our own file, kept whole by a rename": (NOBODY, NOBODY, NOGROUP, 0o640, True),
        }
        for case, (directory_owner, owner, group, mode, renamed) in cases.items():
            with self.subTest(case):
                before = self.prepare(directory_owner, owner, group, mode)
                completed = self.run_as_nobody()
                self.assertEqual(completed.stderr, b"")
                self.assertEqual(completed.returncode, 0)
                self.assertIn(FREEZING + FROZEN, completed.stdout)
                self.assertEqual(self.read_work_file("requirements.txt"), ONE_PACKAGE + b"\n")
                after = os.stat(self.work_file("requirements.txt"))
                self.assertEqual((after.st_uid, after.st_gid, stat.S_IMODE(after.st_mode)),
                                 (owner, group, mode))
                self.assertEqual(after.st_ino != before.st_ino, renamed)
                self.assertEqual(os.listdir(self.work), ["requirements.txt"])


@unittest.skipIf(os.name != "posix", "POSIX limits and signals")
class SizeLimitAndSignals(Sandbox):
    def test_a_file_size_limit_is_a_write_error_that_keeps_the_old_file(self):
        with open(self.work_file("requirements.txt"), "wb") as f:
            f.write(b"old==0.1\n")
        self.pip(freeze=b"".join(b"package-%d==1.0\n" % i for i in range(10000)))

        def limit_file_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_FSIZE, (16384, 16384))

        result = self.run_tollvane(THEN_QUIT, preexec_fn=limit_file_size)
        self.assertTrue(result.stdout.endswith(FREEZING), result.stdout)
        self.assertEnds(result, 1, cannot_write(b"requirements.txt", b"File too large"))
        self.assertEqual(self.read_work_file("requirements.txt"), b"old==0.1\n")
        self.assertEqual(os.listdir(self.work), ["requirements.txt"])

    def test_pip_starts_with_the_signals_we_ignore_at_their_default(self):
        # A pip that reports which signals it was started with ignored, using shell builtins only.
        pip = os.path.join(self.bin, "pip")
        with open(pip, "w") as f:
            f.write("#!/bin/sh\nwhile IFS= read -r line; do\n"
                    "  case \"$line\" in SigIgn:*) printf '%s\\n' \"${line#SigIgn:}\" ;; esac\n"
                    "done < /proc/self/status\n")
        os.chmod(pip, 0o755)

        def ignore_them_in_tollvane():
            for number in (signal.SIGXFSZ, signal.SIGPIPE):
                signal.signal(number, signal.SIG_IGN)

        result = self.run_tollvane(THEN_QUIT, preexec_fn=ignore_them_in_tollvane,
                                   restore_signals=False)
        self.assertEnds(result, 0)
        ignored = int(self.read_work_file("requirements.txt").split()[0], 16)
        for number in (signal.SIGXFSZ, signal.SIGPIPE):
            self.assertFalse(ignored & (1 << (number - 1)), signal.Signals(number).name)


def open_to_nobody(sandbox):
    """Lets nobody reach the built programs' sandbox and log the fake pip's runs."""
    for d in (sandbox.root, sandbox.bin):
        os.chmod(d, 0o755)
    os.chmod(sandbox.scenario, 0o777)


# The fs.NAME settings are the kernel's, seen by every test and every run on this machine at
# once: the first case to need one notes its value and sets it, the last to let go puts that value
# back. A shared lock on SETTINGS_LOCKS.NAME marks a case that holds NAME; the guard makes taking
# and letting go one step each. A case that dies lets go of its lock, and the note stays for the
# last one.
SETTINGS_LOCKS = "/tmp/tollvane-test-fs"


def write_setting(setting, value):
    with open(setting, "w") as f:
        f.write(value)


@contextlib.contextmanager
def settings_guard():
    fd = os.open(SETTINGS_LOCKS + ".guard", os.O_RDWR | os.O_CREAT, 0o600)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        yield
    finally:
        os.close(fd)


def set_for_this_case(case, settings):
    """Sets the fs.NAME kernel settings for the length of one case, or skips it when they cannot
    be set; each is put back as it was once no case holds it."""
    for name, value in settings.items():
        setting = "/proc/sys/fs/" + name
        note = "%s.%s.before" % (SETTINGS_LOCKS, name)
        with settings_guard():
            users = os.open("%s.%s.users" % (SETTINGS_LOCKS, name), os.O_RDWR | os.O_CREAT,
                            0o600)
            fcntl.flock(users, fcntl.LOCK_SH)
            case.addCleanup(let_go, setting, note, users)
            try:
                if not os.path.exists(note):
                    with open(setting) as f:
                        before = f.read().strip()
                    with open(note + ".new", "w") as f:
                        f.write(before)
                    os.replace(note + ".new", note)
                write_setting(setting, value)
            except OSError as e:
                case.skipTest("cannot set %s: %s" % (setting, e))


def let_go(setting, note, users):
    with settings_guard():
        try:
            fcntl.flock(users, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return  # another case holds it still
        finally:
            os.close(users)
        if os.path.exists(note):
            with open(note) as f:
                write_setting(setting, f.read())
            os.remove(note)


@unittest.skipIf(os.name != "posix", "POSIX links")
class PlantedLinks(Sandbox):
    """Another user plants requirements.txt as a link in a world-writable sticky directory, and
    root runs tollvane there: the kernel's protection of such links has the last word."""

    def setUp(self):
        reason = needs_root_and()
        if reason:
            self.skipTest(reason + " to plant another user's link and to set protected_symlinks")
        super().setUp()
        set_for_this_case(self, {"protected_symlinks": "1"})
        os.chmod(self.work, 0o1777)
        self.pip(freeze=ONE_PACKAGE)
        self.precious = os.path.join(self.root, "precious")
        with open(self.precious, "wb") as f:
            f.write(b"root's own\n")
        os.chmod(self.precious, 0o644)

    def plant(self, target, owner):
        link = self.work_file("requirements.txt")
        os.symlink(target, link)
        os.lchown(link, owner, owner)
        return link

    def test_a_link_of_another_user_is_refused_and_nothing_changes(self):
        made = os.path.join(self.root, "made")
        for case, target in {"to a file only root may write": self.precious,
                             "dangling, to where a new file would go": made}.items():
            with self.subTest(case):
                link = self.plant(target, NOBODY)
                try:
                    result = self.run_tollvane(THEN_QUIT)
                    self.assertTrue(result.stdout.endswith(FREEZING), result.stdout)
                    self.assertEnds(result, 1, cannot_write(b"requirements.txt",
                                                            b"Permission denied"))
                    self.assertEqual(os.readlink(link), target)
                    self.assertEqual(os.listdir(self.work), ["requirements.txt"])
                finally:
                    os.remove(link)
        with open(self.precious, "rb") as f:
            self.assertEqual(f.read(), b"root's own\n")
        self.assertFalse(os.path.exists(made))

    def test_a_link_the_kernel_lets_us_follow_is_written_through(self):
        link = self.plant(self.precious, 0)
        result = self.run_tollvane(THEN_QUIT)
        self.assertEnds(result, 0)
        self.assertEqual(os.readlink(link), self.precious)
        with open(self.precious, "rb") as f:
            self.assertEqual(f.read(), ONE_PACKAGE + b"\n")


@unittest.skipIf(os.name != "posix", "POSIX file protections")
class PlantedFiles(Sandbox):
    """Another user plants requirements.txt as a file or a FIFO in a world-writable sticky
    directory, and root runs tollvane there: the kernel refuses root a write to it, as it refuses
    the shell's `>`, and so must tollvane."""

    def setUp(self):
        reason = needs_root_and()
        if reason:
            self.skipTest(reason + " to plant another user's file and to set the protections")
        super().setUp()
        set_for_this_case(self, {"protected_regular": "1", "protected_fifos": "1"})
        os.chmod(self.work, 0o1777)
        self.pip(freeze=ONE_PACKAGE)
        self.path = self.work_file("requirements.txt")

    def plant_file(self):
        with open(self.path, "wb") as f:
            f.write(OLD)
        os.chmod(self.path, 0o666)

    def plant_fifo(self):
        os.mkfifo(self.path, 0o666)
        reader = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        return reader

    def shell_write(self):
        return subprocess.run(["/bin/sh", "-c", "echo x > requirements.txt"], cwd=self.work,
                              capture_output=True, timeout=60)

    def test_what_the_kernel_refuses_a_write_is_refused_and_nothing_changes(self):
        plants = {"a file": self.plant_file, "a FIFO with a reader": self.plant_fifo}
        for case, plant in plants.items():
            with self.subTest(case):
                reader = plant()
                os.chown(self.path, NOBODY, NOGROUP)
                before = os.stat(self.path)
                refused = self.shell_write()
                self.assertNotEqual(refused.returncode, 0)
                self.assertIn(b"Permission denied", refused.stderr)
                try:
                    result = self.run_tollvane(THEN_QUIT)
                    self.assertTrue(result.stdout.endswith(FREEZING), result.stdout)
                    self.assertEnds(result, 1, cannot_write(b"requirements.txt",
                                                            b"Permission denied"))
                    after = os.stat(self.path)
                    self.assertEqual((after.st_ino, after.st_uid, after.st_gid, after.st_mode),
                                     (before.st_ino, NOBODY, NOGROUP, before.st_mode))
                    self.assertEqual(os.listdir(self.work), ["requirements.txt"])
                    if reader is None:
                        self.assertEqual(self.read_work_file("requirements.txt"), OLD)
                    else:
                        self.assertEqual(os.read(reader, 4096), b"", "the FIFO was fed")
                finally:
                    os.remove(self.path)

    def test_a_file_of_roots_own_there_is_still_replaced(self):
        self.plant_file()
        self.assertEqual(self.shell_write().returncode, 0)
        result = self.run_tollvane(THEN_QUIT)
        self.assertEnds(result, 0)
        self.assertEqual(self.read_work_file("requirements.txt"), ONE_PACKAGE + b"\n")
        self.assertEqual(os.listdir(self.work), ["requirements.txt"])


@unittest.skipIf(os.name != "posix", "POSIX FIFOs")
class AFifoNobodyReads(Sandbox):
    def test_is_a_failure_at_once_that_leaves_the_fifo(self):
        # The shell's `>` would wait for a reader; tollvane says why it cannot write instead.
        os.mkfifo(self.work_file("requirements.txt"), 0o644)
        self.pip(freeze=ONE_PACKAGE)
        result = self.run_tollvane(THEN_QUIT)
        self.assertTrue(result.stdout.endswith(FREEZING), result.stdout)
        self.assertEnds(result, 1, cannot_write(b"requirements.txt",
                                                b"it is a FIFO that no process is reading"))
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.work_file("requirements.txt")).st_mode))
        self.assertEqual(os.listdir(self.work), ["requirements.txt"])


@unittest.skipIf(os.name != "posix", "POSIX mounts")
class InAPrivateMountNamespace(Sandbox):
    """Mounts that only this run sees (unshare -m): a small tmpfs, a bind-mounted file."""

    def setUp(self):
        reason = needs_root_and("unshare", "mount", "setpriv")
        if reason:
            self.skipTest(reason + " to mount in a private mount namespace")
        super().setUp()
        open_to_nobody(self)
        self.out = os.path.join(self.root, "out")
        os.mkdir(self.out)

    def run_inside(self, directory, prepare, as_nobody=False):
        """Runs the shell commands `prepare`, then tollvane, in `directory` inside a namespace of
        their own; what the directory then holds is copied to self.out, as the mounts end with
        it. Returns tollvane's result and the names the directory held."""
        tollvane = (AS_NOBODY if as_nobody else []) + TOLLVANE_COMMAND
        q = shlex.quote
        script = "\n".join([
            "PATH=" + SYSTEM_PATH, "set -e", "cd %s" % q(directory), prepare,
            "set +e", "PATH=%s %s" % (q(self.bin), " ".join(q(a) for a in tollvane)),
            "status=$?", "ls -A > %s/.names" % q(self.out),
            'for f in *; do [ "$f" = filler ] || cat "$f" > %s/"$f"; done' % q(self.out),
            "exit $status"])
        completed = subprocess.run([UNSHARE, "-m", "/bin/sh", "-c", script], input=THEN_QUIT,
                                   capture_output=True, env=self.env(), timeout=60)
        with open(os.path.join(self.out, ".names")) as f:
            names = sorted(f.read().split())
        return completed, names

    def copied(self, name):
        with open(os.path.join(self.out, name), "rb") as f:
            return f.read()

    def test_a_full_file_system_keeps_the_old_snapshot(self):
        self.pip(freeze=LARGE_LISTING)
        mounted = os.path.join(self.root, "small")
        os.mkdir(mounted)
        old = "printf 'old==0.1\\n' > requirements.txt"
        # (what is there, run as nobody, the names beside the filler)
        cases = {
            "a file with a second name, written in place":
                (old + "; ln requirements.txt second", False, ["requirements.txt", "second"]),
            "a file of another owner, written in place by nobody":
                (old + "; chmod 666 requirements.txt", True, ["requirements.txt"]),
            "a file of our own, replaced by a rename": (old, False, ["requirements.txt"]),
        }
        for case, (there, as_nobody, names) in cases.items():
            with self.subTest(case):
                prepare = ("mount -t tmpfs -o size=256k,mode=0777 tollvane-test .; cd .; %s; "
                           "dd if=/dev/zero of=filler bs=4096 2>/dev/null || true" % there)
                completed, held = self.run_inside(mounted, prepare, as_nobody)
                self.assertTrue(completed.stdout.endswith(FREEZING), completed.stdout)
                self.assertEqual(completed.stderr, cannot_write(b"requirements.txt",
                                                                b"No space left on device"))
                self.assertEqual(completed.returncode, 1)
                self.assertEqual(held, sorted(names + ["filler"]))
                for name in names:
                    self.assertEqual(self.copied(name), OLD, name)

    def test_a_file_system_that_keeps_no_modes_is_written_as_the_shell_writes_it(self):
        # vfat through FUSE: it takes no owner and no mode, where a rename would need both.
        missing = [name for name in ("fusefat", "mkfs.fat")
                   if shutil.which(name, path=SYSTEM_PATH) is None]
        if missing:
            self.skipTest("needs %s for a vfat mount through FUSE" % ", ".join(missing))
        image, mounted = os.path.join(self.root, "vfat.img"), os.path.join(self.root, "vfat")
        os.mkdir(mounted)
        q = shlex.quote
        mount = "mkfs.fat -C %s 1024 > /dev/null; fusefat -o rw+ %s %s" % (q(image), q(image),
                                                                          q(mounted))
        probe = subprocess.run([UNSHARE, "-m", "/bin/sh", "-ec", mount + "; umount " + q(mounted)],
                               capture_output=True, env={"PATH": SYSTEM_PATH}, timeout=60)
        if os.path.exists(image):
            os.remove(image)
        if probe.returncode != 0:
            self.skipTest("FUSE is not available here: %s" % probe.stderr.decode().strip())
        self.pip(freeze=ONE_PACKAGE)
        for case, there in {"no file before": ":",
                            "a longer older file": "printf 'old==0.1\\nolder content\\n' > "
                                                   "requirements.txt",
                            "a shorter older file": "printf 'a==1\\n' > requirements.txt"}.items():
            with self.subTest(case):
                prepare = "%s > /dev/null 2>&1; trap 'cd /; umount %s; rm %s' EXIT; cd .; %s" % (
                    mount, q(mounted), q(image), there)
                completed, held = self.run_inside(mounted, prepare)
                self.assertEqual(completed.stderr, b"")
                self.assertEqual(completed.returncode, 0)
                self.assertIn(FREEZING + FROZEN, completed.stdout)
                self.assertEqual(held, ["requirements.txt"])
                self.assertEqual(self.copied("requirements.txt"), ONE_PACKAGE + b"\n")

    def test_a_bind_mounted_file_is_written_in_place(self):
        self.pip(freeze=ONE_PACKAGE)
        host = os.path.join(self.root, "host-requirements.txt")
        with open(host, "wb") as f:
            f.write(OLD + b"older content that is longer\n")
        before = os.stat(host)
        for case, as_nobody in {"as root": False, "as nobody, who owns it": True}.items():
            with self.subTest(case):
                os.chown(host, NOBODY if as_nobody else 0, NOGROUP if as_nobody else 0)
                os.chown(self.work, NOBODY if as_nobody else 0, NOGROUP if as_nobody else 0)
                prepare = ": > requirements.txt; mount --bind %s requirements.txt" % shlex.quote(
                    host)
                completed, held = self.run_inside(self.work, prepare, as_nobody)
                self.assertEqual(completed.stderr, b"")
                self.assertEqual(completed.returncode, 0)
                self.assertIn(FREEZING + FROZEN, completed.stdout)
                self.assertEqual(held, ["requirements.txt"])  # no temporary file is left
                with open(host, "rb") as f:
                    self.assertEqual(f.read(), ONE_PACKAGE + b"\n")
                self.assertEqual(os.stat(host).st_ino, before.st_ino)
                os.remove(self.work_file("requirements.txt"))


@unittest.skipIf(os.name != "posix", "POSIX modes")
class NewFileMode(Sandbox):
    """A new snapshot gets what `touch` gives a new file in the same place: the umask decides
    its mode, or the directory's default ACL in the umask's stead."""

    def test_a_new_file_gets_what_touch_gives_it(self):
        self.pip(freeze=ONE_PACKAGE)
        # (the directory's default ACL or None, the umask)
        cases = {"umask %03o" % mask: (None, mask) for mask in (0o022, 0o002, 0o077, 0o000)}
        cases.update({"a default ACL, umask %03o" % mask: ("u::rw,g::rw,o::r", mask)
                      for mask in (0o022, 0o077)})
        cases["a default ACL naming a user, umask 027"] = ("u::rw,u:nobody:rw,g::r,m::rw,o::-",
                                                           0o027)
        for case, (default_acl, mask) in cases.items():
            with self.subTest(case):
                directory = os.path.join(self.work, "%d" % len(os.listdir(self.work)))
                os.mkdir(directory)
                if default_acl:
                    if shutil.which("setfacl") is None:
                        self.skipTest("needs setfacl to give a directory a default ACL")
                    made = subprocess.run(["setfacl", "-d", "-m", default_acl, directory],
                                          capture_output=True)
                    if made.returncode != 0:
                        self.skipTest("no default ACL here: %s" % made.stderr.decode())
                subprocess.run(["touch", "touched"], cwd=directory, check=True,
                               preexec_fn=lambda: os.umask(mask))
                expected = self.mode_and_acl(os.path.join(directory, "touched"))
                os.remove(os.path.join(directory, "touched"))
                result = subprocess.run(self.command(), input=THEN_QUIT, capture_output=True,
                                        cwd=directory, env=self.env(), timeout=60,
                                        preexec_fn=lambda: os.umask(mask))
                self.assertEnds(result, 0)
                self.assertEqual(self.mode_and_acl(os.path.join(directory, "requirements.txt")),
                                 expected)
                self.assertEqual(os.listdir(directory), ["requirements.txt"])

    @staticmethod
    def mode_and_acl(path):
        try:
            acl = os.getxattr(path, "system.posix_acl_access")
        except (OSError, AttributeError):
            acl = None
        return "%o" % stat.S_IMODE(os.stat(path).st_mode), acl


@unittest.skipIf(os.name != "posix" or not hasattr(os, "setxattr"), "Linux extended attributes")
class ExtendedAttributes(Sandbox):
    def setUp(self):
        reason = needs_root_and("setpriv")
        if reason:
            self.skipTest(reason + " to set a security attribute and run tollvane as nobody")
        super().setUp()
        open_to_nobody(self)
        self.pip(freeze=ONE_PACKAGE)
        self.path = self.work_file("requirements.txt")

    def prepare(self, owner, attributes):
        with open(self.path, "wb") as f:
            f.write(OLD + b"older content that is longer\n")
        os.chown(self.work, owner, owner)
        os.chown(self.path, owner, owner)
        try:
            for name, value in attributes.items():
                os.setxattr(self.path, name, value)
        except OSError as e:
            self.skipTest("the file system here does not keep %s: %s" % (name, e))
        return os.stat(self.path).st_ino, self.attributes()

    def attributes(self):
        return {name: os.getxattr(self.path, name) for name in os.listxattr(self.path)}

    def test_the_new_snapshot_carries_the_old_ones_attributes(self):
        user_and_acl = {"user.origin": b"kept", "system.posix_acl_access": ACL}
        # (attributes, run as nobody, replaced by a rename)
        cases = {
            "a user attribute and an ACL, copied by root": (user_and_acl, False, True),
            "a security attribute that nobody may not set, so written in place":
                (dict(user_and_acl, **{"security.tollvane": b"label"}), True, False),
        }
        for case, (attributes, as_nobody, renamed) in cases.items():
            with self.subTest(case):
                inode, before = self.prepare(NOBODY if as_nobody else 0, attributes)
                self.assertEqual(set(before), set(attributes))
                if as_nobody:
                    completed = subprocess.run(AS_NOBODY + TOLLVANE_COMMAND,
                                               input=THEN_QUIT, capture_output=True,
                                               cwd=self.work, env=self.env(), timeout=60)
                else:
                    completed = self.run_tollvane(THEN_QUIT)
                self.assertEqual(completed.stderr, b"")
                self.assertEqual(completed.returncode, 0)
                self.assertEqual(self.read_work_file("requirements.txt"), ONE_PACKAGE + b"\n")
                self.assertEqual(self.attributes(), before)
                self.assertEqual(os.stat(self.path).st_ino != inode, renamed)
                self.assertEqual(os.listdir(self.work), ["requirements.txt"])
                os.remove(self.path)


# The inode flags that chattr sets, by its letters (FS_IOC_GETFLAGS, FS_IOC_SETFLAGS).
FLAGS = {"s": 0x1, "u": 0x2, "S": 0x8, "i": 0x10, "a": 0x20, "d": 0x40, "A": 0x80, "j": 0x4000}
GET_FLAGS = 0x80006601 | struct.calcsize("l") << 16
SET_FLAGS = 0x40006602 | struct.calcsize("l") << 16


def inode_flags(path):
    """The chattr letters `path` has, of those in FLAGS."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    try:
        flags = array.array("i", [0])
        fcntl.ioctl(fd, GET_FLAGS, flags, True)
    finally:
        os.close(fd)
    return "".join(sorted(letter for letter, bit in FLAGS.items() if flags[0] & bit))


def set_inode_flags(path, letters, on=True):
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    try:
        flags = array.array("i", [0])
        fcntl.ioctl(fd, GET_FLAGS, flags, True)
        for letter in letters:
            flags[0] = flags[0] | FLAGS[letter] if on else flags[0] & ~FLAGS[letter]
        fcntl.ioctl(fd, SET_FLAGS, flags)
    finally:
        os.close(fd)


@unittest.skipIf(not sys.platform.startswith("linux"), "Linux inode flags")
class InodeFlags(Sandbox):
    """chattr's attributes: of the directory (append-only), and of the old file, which a shell's
    `>` keeps since it writes the same file."""

    def setUp(self):
        reason = needs_root_and("setpriv")
        if reason:
            self.skipTest(reason + " to make a directory append-only and run tollvane as nobody")
        super().setUp()
        open_to_nobody(self)
        self.pip(freeze=ONE_PACKAGE)
        probe = os.path.join(self.root, "probe")
        os.mkdir(probe)
        try:
            set_inode_flags(probe, "a")
            set_inode_flags(probe, "a", on=False)
        except OSError as e:
            self.skipTest("the file system of %s keeps no inode flags: %s" % (self.root, e))
        finally:
            os.rmdir(probe)

    def directory(self, owner):
        """A new directory of `owner`'s under the work directory, whose flags are taken off
        after the test so that it can be removed."""
        path = os.path.join(self.work, "%d" % len(os.listdir(self.work)))
        os.mkdir(path)
        os.chown(path, owner, owner)
        self.addCleanup(set_inode_flags, path, "aA", False)
        return path

    def run_in(self, directory, as_nobody):
        return subprocess.run((AS_NOBODY if as_nobody else []) + TOLLVANE_COMMAND,
                              input=THEN_QUIT, capture_output=True, cwd=directory,
                              env=self.env(), timeout=60)

    def test_an_append_only_directory_gets_the_snapshot_as_a_plain_write_would(self):
        # (an old file, run as nobody in a directory nobody may not list, temporary files left)
        cases = {
            "no file before": (False, False, 0),
            "an older file, written in place": (True, False, 0),
            # The directory's flags cannot be read, so only the rename says no; the temporary
            # file cannot be removed there.
            "no file before, flags unseen": (False, True, 1),
        }
        for case, (old, as_nobody, left) in cases.items():
            with self.subTest(case):
                directory = self.directory(NOBODY if as_nobody else 0)
                path = os.path.join(directory, "requirements.txt")
                if old:
                    with open(path, "wb") as f:
                        f.write(OLD + b"older content that is longer\n")
                    inode = os.stat(path).st_ino
                if as_nobody:
                    os.chmod(directory, 0o300)
                set_inode_flags(directory, "a")
                completed = self.run_in(directory, as_nobody)
                self.assertEqual(completed.stderr, b"")
                self.assertEqual(completed.returncode, 0)
                self.assertIn(FREEZING + FROZEN, completed.stdout)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), ONE_PACKAGE + b"\n")
                if old:
                    self.assertEqual(os.stat(path).st_ino, inode)
                others = set(os.listdir(directory)) - {"requirements.txt"}
                self.assertEqual(len(others), left, others)
                for name in others:
                    self.assertTrue(name.startswith(".requirements.txt.tollvane-"), name)

    def test_the_new_snapshot_has_the_old_ones_flags(self):
        # (the old file's flags, the directory's, run as nobody, who owns both, replaced by a
        # rename)
        self.check_flags_kept({
            "d, A, S, s and u": ("ASdsu", "", False, True),
            "none, where a new file takes A from its directory": ("", "A", False, True),
            "d, set by nobody": ("d", "", True, True),
        })

    def test_a_flag_we_may_not_set_means_a_write_in_place(self):
        # Root may lack the privilege that j needs (CAP_SYS_RESOURCE) in a container.
        self.check_flags_kept({"j, which nobody may not set": ("dj", "", True, False)})

    def check_flags_kept(self, cases):
        for case, (letters, directory_letters, as_nobody, renamed) in cases.items():
            with self.subTest(case):
                directory = self.directory(NOBODY if as_nobody else 0)
                path = os.path.join(directory, "requirements.txt")
                with open(path, "wb") as f:
                    f.write(OLD + b"older content that is longer\n")
                os.chown(path, NOBODY if as_nobody else 0, NOBODY if as_nobody else 0)
                try:
                    set_inode_flags(path, letters)
                except OSError as e:
                    self.skipTest("cannot give a file the flags %s here: %s" % (letters, e))
                if directory_letters:
                    set_inode_flags(directory, directory_letters)
                before = os.stat(path).st_ino, inode_flags(path)
                self.assertEqual(before[1], "".join(sorted(letters)))
                completed = self.run_in(directory, as_nobody)
                self.assertEqual(completed.stderr, b"")
                self.assertEqual(completed.returncode, 0)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), ONE_PACKAGE + b"\n")
                self.assertEqual(inode_flags(path), before[1])
                self.assertEqual(os.stat(path).st_ino != before[0], renamed)
                self.assertEqual(os.listdir(directory), ["requirements.txt"])


# Holds a read lease on the file it is given until it is asked to break it, says so, then lets
# go after the seconds it is given, or never when they are negative.
LEASE_HOLDER = """import fcntl, os, signal, sys, time
broken = []
signal.signal(signal.SIGIO, lambda *_: broken.append(1))
fd = os.open(sys.argv[1], os.O_RDONLY)
fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_RDLCK)
print("leased", flush=True)
while not broken:
    signal.pause()
print("broken", flush=True)
hold = float(sys.argv[2])
time.sleep(hold if hold >= 0 else 60)
with open(sys.argv[1], "rb") as f:
    print(f.read().decode(), end="", flush=True)
fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_UNLCK)
time.sleep(60)
"""


@unittest.skipIf(not sys.platform.startswith("linux"), "Linux file leases")
class ALeasedFile(Sandbox):
    """A process that holds a read lease on requirements.txt (a file-sync tool, Samba, an NFS
    server) is asked to let go when a write opens it, and the write waits until it does."""

    def setUp(self):
        super().setUp()
        with open("/proc/sys/fs/leases-enable") as f:
            if f.read().strip() != "1":
                self.skipTest("leases are disabled here (fs.leases-enable)")
        self.pip(freeze=ONE_PACKAGE)
        self.path = self.work_file("requirements.txt")
        with open(self.path, "wb") as f:
            f.write(OLD)

    def hold_lease(self, seconds):
        holder = subprocess.Popen([sys.executable, "-c", LEASE_HOLDER, self.path, str(seconds)],
                                  stdout=subprocess.PIPE)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        self.assertEqual(read_until(holder.stdout, b"leased\n", 20), b"leased\n")
        return holder

    def test_the_write_waits_until_the_holder_lets_go(self):
        holder = self.hold_lease(0.5)
        result = self.run_tollvane(THEN_QUIT)
        self.assertEnds(result, 0)
        self.assertIn(FREEZING + FROZEN, result.stdout)
        # The holder still read the old content half a second after it was asked to let go.
        self.assertEqual(read_until(holder.stdout, OLD, 5), b"broken\n" + OLD)
        self.assertEqual(self.read_work_file("requirements.txt"), ONE_PACKAGE + b"\n")
        self.assertEqual(os.listdir(self.work), ["requirements.txt"])

    def test_an_interrupt_ends_the_wait(self):
        holder = self.hold_lease(-1)
        process = subprocess.Popen(TOLLVANE_COMMAND, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.work,
                                   env=self.env())
        self.addCleanup(process.kill)
        process.stdin.write(THEN_QUIT)
        process.stdin.flush()
        self.assertEqual(read_until(holder.stdout, b"broken\n", 20), b"broken\n")
        process.send_signal(signal.SIGTERM)
        out, err = process.communicate(timeout=60)  # at once, whatever the load
        self.assertEqual(err, interrupted_by(b"SIGTERM"))
        self.assertEqual(process.returncode, 1)
        self.assertTrue(out.endswith(FREEZING), out)
        self.assertEqual(self.read_work_file("requirements.txt"), OLD)
        self.assertEqual(os.listdir(self.work), ["requirements.txt"])


if __name__ == "__main__":
    unittest.main()
