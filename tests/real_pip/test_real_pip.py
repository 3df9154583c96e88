"""The built tollvane driving a real pip in a fresh venv, fed from an offline wheelhouse.

Nothing here touches the machine's own Python installation, and nothing may reach an index:
pip is pointed at a wheelhouse these tests write themselves, or at a server of theirs on
127.0.0.1. TOLLVANE_REAL_PIP_SHARED names what prepare.py made for the Python under test (the
wheelhouse and the venvs to copy), TOLLVANE_REAL_PIP_LOCALES the locales it made for every Python;
without them each class makes its own from TOLLVANE_TEST_PYTHON.
Every case runs on every pip from 18.1 on, or skips where that pip cannot do what it needs.
"""

import fcntl
import glob
import http.server
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "binary"))
import prepare  # noqa: E402
import texts  # noqa: E402

TOLLVANE = os.environ.get("TOLLVANE", "")
PYTHON = os.environ.get("TOLLVANE_TEST_PYTHON", "python3")
SHARED = os.environ.get("TOLLVANE_REAL_PIP_SHARED", "")
LOCALES = os.environ.get("TOLLVANE_REAL_PIP_LOCALES", "")
BIN = prepare.BIN


def text(what):
    """A text of the dialogue as str: texts.NAME, or texts.function(bytes...)."""
    return what.decode()


def pattern(template, group):
    """A regular expression for a text built with a NUL where `group` (a pattern) stands."""
    before, after = text(template).split("\0")
    return re.escape(before) + group + re.escape(after)


def venv_missing():
    """Why no venv with pip can be made here, or None."""
    if SHARED:
        return None
    if shutil.which(PYTHON) is None:
        return f"{PYTHON} is not installed"
    probe = subprocess.run([PYTHON, "-c", "import venv, ensurepip"], capture_output=True)
    if probe.returncode != 0:
        return f"{PYTHON} has no venv/ensurepip (Debian: apt-get install python3-venv)"
    return None


SKIP = venv_missing()


@unittest.skipIf(SKIP, SKIP or "")
class RealPip(unittest.TestCase):
    """A fresh venv whose pip sees only our wheelhouse (see prepare.WHEELS):
    tvalpha 1.0, 2.0; tvbeta 1.0, 1.5; tvgamma 0.1, 0.2; tvbroken 1.0 and a 2.0 that is no wheel;
    tvedit 0.5, an upgrade for the editable project tvedit 0.1. Each case starts from a copy of
    the venv that prepare.INSTALLED names as `installed`, or of the bare one."""

    installed = "template"
    uses_locales = False

    @classmethod
    def setUpClass(cls):
        cls.shared = SHARED
        cls.locales = LOCALES
        if not cls.shared:
            cls.shared = tempfile.mkdtemp(prefix="tollvane-real-pip-shared-")
            cls.addClassCleanup(shutil.rmtree, cls.shared, ignore_errors=True)
            cls.locales = None
            if cls.uses_locales:
                cls.locales = os.path.join(cls.shared, "locales")
                prepare.make_locales(cls.locales)
            prepare.prepare(os.path.join(cls.shared, "made"), PYTHON, locales=cls.locales)
            cls.shared = os.path.join(cls.shared, "made")
            with open(os.path.join(cls.shared, "editable-project")) as f:
                cls.addClassCleanup(shutil.rmtree, os.path.dirname(f.read()), ignore_errors=True)
        with open(os.path.join(cls.shared, "pip-version")) as f:
            cls.pip_version = tuple(int(part) for part in f.read().split(".")[:2])
        cls.wheels = os.path.join(cls.shared, "wheels")

    def setUp(self):
        self.assertTrue(TOLLVANE, "TOLLVANE must name the built program")
        self.root = tempfile.mkdtemp(prefix="tollvane-real-pip-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.work = os.path.join(self.root, "work")
        os.mkdir(self.work)
        self.venv = os.path.join(self.root, "venv")
        if self.template():
            prepare.copy_venv(self.template(), self.venv)

    def template(self):
        """The venv each case starts from, a copy of it; None when the case makes its own."""
        return os.path.join(self.shared, self.installed)

    def skip_before(self, version, reason):
        if self.pip_version < version:
            self.skipTest("pip %d.%d %s" % (*self.pip_version, reason))

    def env(self):
        env = prepare.offline_env(self.wheels)
        env["PIP_CACHE_DIR"] = os.path.join(self.root, "cache")
        env["PATH"] = os.path.join(self.venv, BIN) + os.pathsep + env.get("PATH", "")
        env["VIRTUAL_ENV"] = self.venv
        return env

    def pip(self, *args, env=None):
        pip = os.path.join(self.venv, BIN, "pip")
        completed = subprocess.run([pip, *args], capture_output=True, env=env or self.env(),
                                   cwd=self.work)
        self.assertEqual(completed.returncode, 0, completed.stdout + completed.stderr)
        return completed.stdout.decode("utf-8", "surrogateescape")  # any bytes of a locale's

    def versions(self):
        """The installed tv* packages and their versions, from the metadata pip reads (cheaper
        than a pip run); editable installs are left out."""
        found = {}
        for metadata in glob.glob(os.path.join(self.venv, "lib", "python*", "site-packages",
                                               "tv*.dist-info", "METADATA")):
            if os.path.exists(os.path.join(os.path.dirname(metadata), "direct_url.json")):
                with open(os.path.join(os.path.dirname(metadata), "direct_url.json")) as f:
                    if '"editable": true' in f.read():
                        continue
            with open(metadata) as f:
                fields = dict(line.split(": ", 1) for line in f.read().splitlines()
                              if ": " in line)
            found[fields["Name"]] = fields["Version"]
        return found

    def find_links_lines(self):
        """What pip up to 19 writes first in a freeze: the find-links it was given."""
        return ["-f " + self.wheels] if self.pip_version < (20, 0) else []

    def run_tollvane(self, answers, env=None):
        """tollvane's completed run with `answers` typed, in the venv's environment or `env`."""
        return subprocess.run([TOLLVANE], input=answers.encode(), capture_output=True,
                              env=env or self.env(), cwd=self.work, timeout=120)

    def tollvane(self, answers):
        completed = self.run_tollvane(answers)
        return completed.stdout.decode(), completed.stderr.decode(), completed.returncode

    def read_snapshot(self):
        with open(os.path.join(self.work, "requirements.txt"), "rb") as f:
            return f.read()

    def assertAsksFirst(self, env, count, name):
        """In mode outdated, under `env`, tollvane counts `count` packages and asks about `name`
        first; the input ends at that question."""
        completed = self.run_tollvane(self.opening("n", "outdated"), env)
        stdout = completed.stdout.decode()
        self.assertEqual(completed.returncode, 1, stdout)
        # pip may write to standard error itself, verbose pip above all.
        self.assertTrue(completed.stderr == texts.END_OF_INPUT
                        or completed.stderr.endswith(b"\n" + texts.END_OF_INPUT), completed.stderr)
        self.assertIn(text(texts.count_line(count)), stdout)
        self.assertTrue(stdout.endswith(text(texts.ask(name))), stdout)

    def opening(self, snapshot, mode):
        return texts.opening(snapshot.encode(), mode.encode()).decode()


class OutdatedWithSnapshot(RealPip):
    installed = "outdated"

    def test_upgrade_everything_outdated_then_restore_from_the_snapshot(self):
        stdout, stderr, status = self.tollvane(self.opening("y", "outdated") + "y\na\n\n")
        self.assertEqual(status, 0, stdout + stderr)
        self.assertIn(text(texts.count_line(2)), stdout)
        self.assertIn(text(texts.ask(b"tvalpha") + texts.upgrading(b"tvalpha")), stdout)
        self.assertIn(text(texts.upgraded_successfully(b"tvbeta") + texts.ALL_DONE), stdout)
        self.assertEqual(self.versions(), {"tvalpha": "2.0", "tvbeta": "1.5", "tvgamma": "0.2"})

        snapshot = self.read_snapshot().decode()
        self.assertEqual(snapshot.split("\n"), self.find_links_lines()
                         + ["tvalpha==1.0", "tvbeta==1.0", "tvgamma==0.2", "", ""])
        self.pip("install", "-r", "requirements.txt")
        self.assertEqual(self.versions(), {"tvalpha": "1.0", "tvbeta": "1.0", "tvgamma": "0.2"})


class ListFormatConfigured(RealPip):
    """pip's own configuration may ask for JSON listings; the outdated survey still reads rows."""

    installed = "outdated"

    def test_json_in_the_config_file_and_in_the_environment(self):
        config = os.path.join(self.root, "pip.conf")
        with open(config, "w") as f:
            f.write("[list]\nformat = json\n")
        for setting in ({"PIP_CONFIG_FILE": config}, {"PIP_FORMAT": "json"}):
            with self.subTest(setting=setting):
                self.assertAsksFirst(dict(self.env(), **setting), 2, b"tvalpha")


class ManualMode(RealPip):
    installed = "outdated"

    def test_only_the_typed_package_moves(self):
        stdout, stderr, status = self.tollvane(
            self.opening("n", "manual") + "TVBETA\ntvbeta\ndone\ny\n\n")
        self.assertEqual(status, 0, stdout + stderr)
        self.assertIn(text(texts.NOT_FOUND), stdout)
        self.assertIn(text(texts.ADDED), stdout)
        self.assertIn(text(texts.upgraded_successfully(b"tvbeta")), stdout)
        self.assertEqual(self.versions(), {"tvalpha": "1.0", "tvbeta": "1.5", "tvgamma": "0.2"})
        self.assertFalse(os.path.exists(os.path.join(self.work, "requirements.txt")))


class AllWithAFailingUpgrade(RealPip):
    installed = "failing"

    def test_the_failure_is_reported_and_the_rest_still_upgraded(self):
        # The premise, and the status tollvane must report: pip's own, 2 on pip 18 and 19.
        own = subprocess.run([os.path.join(self.venv, BIN, "pip"), "install", "--upgrade",
                              "tvbroken"], capture_output=True, env=self.env())
        self.assertNotEqual(own.returncode, 0, own.stdout)
        stdout, stderr, status = self.tollvane(self.opening("n", "all") + "y\ny\ny\n\n")
        self.assertEqual(status, 0, stdout + stderr)
        # pip's own output stands between our two lines.
        failed = texts.command_failed((b"pip", b"install", b"--upgrade", b"tvbroken"),
                                      own.returncode)
        self.assertRegex(stdout, re.escape(text(texts.upgrading(b"tvbroken"))) + r"(.+\n)+"
                         + re.escape(text(failed + texts.ask(b"tvgamma"))))
        self.assertNotIn(text(texts.upgraded_successfully(b"tvbroken")), stdout)
        # pip's own words reach the console
        self.assertRegex(stderr, "is invalid|is not a zip file")
        self.assertIn(text(texts.upgraded_successfully(b"tvgamma")), stdout)
        self.assertEqual(self.versions(), {"tvalpha": "2.0", "tvbroken": "1.0", "tvgamma": "0.2"})


class NothingOutdated(RealPip):
    installed = "current"

    def test_everything_up_to_date_ends_the_run(self):
        stdout, stderr, status = self.tollvane(self.opening("n", "outdated") + "\n")
        self.assertEqual(status, 0, stdout + stderr)
        self.assertTrue(stdout.endswith(text(texts.STAGE2 + texts.UP_TO_DATE)), stdout)
        self.assertEqual(stderr, "")


class EditableAndDirectUrl(RealPip):
    """What pip freeze really prints for an editable and a direct-URL install, and what we
    make of it. pip before 20.1 records no direct URL and installs the wheel as a pin."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Installed once for each Python, into a venv each case copies (prepare.py).
        with open(os.path.join(cls.shared, "editable-project")) as f:
            cls.project = f.read()
        with open(os.path.join(cls.shared, "editable-freeze"), "rb") as f:
            cls.freeze = f.read().decode("utf-8", "surrogateescape").splitlines()

    def template(self):
        return os.path.join(self.shared, "editable")

    def test_what_freeze_prints_for_an_editable_install(self):
        self.skip_before((19, 0), "freezes an editable install without version control as a pin")
        comment = self.freeze[self.freeze.index("-e " + self.project) - 1]
        self.assertRegex(comment, r"^# Editable.*\(tvedit==0\.1\)$")

    def test_what_freeze_prints_for_a_direct_url_install(self):
        self.skip_before((20, 1), "records no direct URL")
        self.assertTrue(any(line.startswith("tvalpha @ file://") for line in self.freeze),
                        self.freeze)

    def test_mode_all_upgrades_a_direct_url_install_from_its_own_source(self):
        self.skip_before((20, 1), "records no direct URL")
        entry = next(line for line in self.freeze if line.startswith("tvalpha @ "))
        stdout, stderr, status = self.tollvane(self.opening("n", "all") + "y\ny\n\n")
        self.assertEqual(status, 0, stdout + stderr)
        self.assertEqual(re.findall(pattern(texts.ask(b"\0"), "(.*?)"), stdout), [entry, "tvbeta"])
        self.assertIn(text(texts.upgraded_successfully(entry.encode())), stdout)
        self.assertNotIn("Error", stdout)
        freeze = self.pip("freeze").splitlines()
        # Still the file it came from, not the newer tvalpha the index (the wheelhouse) holds.
        self.assertIn(entry, freeze)
        self.assertEqual(self.versions()["tvbeta"], "1.5")
        self.assertIn("-e " + self.project, freeze)  # left alone

    def test_mode_manual_upgrades_a_direct_url_install_found_by_name_from_its_own_source(self):
        self.skip_before((20, 1), "records no direct URL")
        entry = next(line for line in self.freeze if line.startswith("tvalpha @ "))
        stdout, stderr, status = self.tollvane(self.opening("n", "manual") + "tvalpha\ndone\ny\n\n")
        self.assertEqual(status, 0, stdout + stderr)
        self.assertIn(text(texts.ADDED), stdout)
        self.assertEqual(re.findall(pattern(texts.ask(b"\0"), "(.*?)"), stdout), [entry])
        self.assertIn(text(texts.upgraded_successfully(entry.encode())), stdout)
        # Still the file it came from, not the newer tvalpha the index (the wheelhouse) holds.
        self.assertIn(entry, self.pip("freeze").splitlines())

    def test_an_outdated_editable_install_is_left_out_whatever_quiet_and_verbose_say(self):
        # The premise: pip's own table has a column more for the editable install.
        heading = self.pip("list", "--outdated").splitlines()[0]
        self.assertNotEqual(heading.split(), ["Package", "Version", "Latest", "Type"])
        for setting in ({}, {"PIP_QUIET": "1"}, {"PIP_VERBOSE": "1"}, {"PIP_INCLUDE_EDITABLE": "1"}):
            with self.subTest(setting=setting):
                self.assertAsksFirst(dict(self.env(), **setting), 2, b"tvalpha")


class QuietAndVerbose(RealPip):
    """Quiet would silence pip's table and verbose would add two columns, from pip.conf or from
    the environment; the outdated survey still reads its rows."""

    installed = "outdated"

    def test_each_setting_still_gives_the_count_and_the_question(self):
        config = os.path.join(self.root, "pip.conf")
        cases = [({"PIP_QUIET": "1"}, ""), ({"PIP_VERBOSE": "1"}, ""),
                 ({"PIP_CONFIG_FILE": config}, "[global]\nquiet = 1\n"),
                 ({"PIP_CONFIG_FILE": config}, "[list]\nverbose = 1\n")]
        for setting, conf in cases:
            with self.subTest(setting=setting, conf=conf):
                with open(config, "w") as f:
                    f.write(conf)
                env = self.env()
                env.update(setting)
                # The premise: pip itself, so configured, prints no table or a wider one.
                listing = subprocess.run([os.path.join(self.venv, BIN, "pip"), "list",
                                          "--outdated"], capture_output=True, env=env).stdout
                self.assertTrue(listing == b"" or b"Installer" in listing, listing)
                self.assertAsksFirst(env, 2, b"tvalpha")


class FreezeSettings(RealPip):
    """Verbose pip 18 and 19 write their temporary directories to standard output during a
    freeze, from pip.conf or from the environment; the snapshot and the questions hold only the
    entries, on every pip."""

    installed = "outdated"

    def test_the_snapshot_and_mode_all_see_only_the_entries(self):
        plain = self.pip("freeze").encode()
        config = os.path.join(self.root, "pip.conf")
        # pip 18 and 19 take no count above 1 from the environment or pip.conf.
        cases = [({"PIP_VERBOSE": "1"}, "", True),
                 ({"PIP_CONFIG_FILE": config}, "[global]\nverbose = 1\n", True),
                 ({"PIP_CONFIG_FILE": config}, "[freeze]\nverbose = 1\n", True),
                 ({"PIP_QUIET": "1"}, "", False)]
        for setting, conf, verbose in cases:
            with self.subTest(setting=setting, conf=conf):
                with open(config, "w") as f:
                    f.write(conf)
                env = dict(self.env(), **setting)
                # The premise: pip 18 and 19, so configured, write more than the entries.
                if self.pip_version < (20, 0) and verbose:
                    self.assertIn("Created temporary directory", self.pip("freeze", env=env))
                completed = self.run_tollvane(self.opening("y", "all") + "q\n", env)
                self.assertEqual(completed.returncode, 0, completed.stdout + completed.stderr)
                self.assertEqual(self.read_snapshot(), plain + b"\n")
                self.assertEqual(re.findall(pattern(texts.ask(b"\0"), "(.*?)"),
                                            completed.stdout.decode()), ["tvalpha"])


class IndexAsksForALogin(RealPip):
    """An index that answers 401 makes pip ask for a user name, on its standard output, which a
    listing run captures, and then wait for an answer nobody can see."""

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(401)
            self.send_header("WWW-Authenticate", 'Basic realm="tollvane test"')
            self.send_header("Content-Length", "0")
            self.end_headers()

        def log_message(self, *args):
            pass

    installed = "current"

    def setUp(self):
        super().setUp()
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), self.Handler)
        self.addCleanup(server.server_close)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.shutdown)
        self.index = "http://127.0.0.1:%d/simple/" % server.server_port

    def env(self):
        env = super().env()
        if hasattr(self, "index"):
            del env["PIP_NO_INDEX"], env["PIP_FIND_LINKS"]
            env["PIP_INDEX_URL"] = self.index
            env.pop("PIP_NO_INPUT")
        return env

    def test_the_outdated_listing_does_not_wait_for_a_login(self):
        # The premise: pip itself asks, on its standard output.
        pip = subprocess.run([os.path.join(self.venv, BIN, "pip"), "list", "--outdated"],
                             input=b"", capture_output=True, env=self.env())
        self.assertIn(b"User for 127.0.0.1", pip.stdout)
        # Our input stays open, as a terminal's would: a pip that waits on it never ends.
        child = subprocess.Popen([TOLLVANE], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, env=self.env(), cwd=self.work)
        self.addCleanup(child.wait)
        self.addCleanup(child.kill)
        child.stdin.write(self.opening("n", "outdated").encode())
        child.stdin.flush()
        stdout = b""
        expected = texts.STAGE2 + texts.UP_TO_DATE
        deadline = time.monotonic() + 30
        while not stdout.endswith(expected) and time.monotonic() < deadline:
            if select.select([child.stdout], [], [], 1)[0]:
                chunk = os.read(child.stdout.fileno(), 4096)
                if not chunk:
                    break
                stdout += chunk
        self.assertTrue(stdout.endswith(expected), stdout)
        self.assertNotIn(b"User for", stdout)
        child.stdin.write(b"\n")
        child.stdin.close()
        self.assertEqual(child.wait(timeout=30), 0)
        child.stdout.close()
        child.stderr.close()


class SnapshotInEveryLocale(RealPip):
    """Editable installs under a directory named "José" and one named "иван" (outside Latin-1)
    are restored by `pip install -r requirements.txt` after an upgrade, whatever the locale and
    Python's UTF-8 mode: the snapshot declares the UTF-8 that pip gave us, and every pip reads it
    so. Each case starts from the venv of prepare.LOCALE_VENVS whose directories are named in the
    bytes a user of its locale would get."""

    uses_locales = True

    def setUp(self):
        self.assertTrue(self.locales, "TOLLVANE_REAL_PIP_LOCALES must name the locales made")
        missing = prepare.locales_missing(self.locales)
        if missing:
            self.skipTest(missing)
        super().setUp()
        self.skip_before((19, 0), "freezes an editable install without version control as a "
                         "pin, so no path reaches the snapshot")
        self.settings = {}

    def template(self):
        return None  # restores() copies the one its case names

    def env(self):
        return prepare.in_locale(super().env(), self.locales, self.settings)

    def restores(self, settings, installed, utf8_mode_unseen=False):
        """After an upgrade under `settings`, in a copy of the venv `installed`, the snapshot is
        pip's listing declared UTF-8, and it puts back both editable installs and the old version.
        With `utf8_mode_unseen`, pip's script starts its Python in UTF-8 mode."""
        prepare.copy_venv(os.path.join(self.shared, installed), self.venv)
        if prepare.setup_py_editable(self.pip_version):
            # The restore writes into the projects, which the cases of `installed` share.
            lock = os.open(os.path.join(self.shared, installed), os.O_RDONLY)
            self.addCleanup(os.close, lock)
            fcntl.flock(lock, fcntl.LOCK_EX)
        if utf8_mode_unseen:
            pip = os.path.join(self.venv, BIN, "pip")
            with open(pip, "rb") as f:
                first, rest = f.read().split(b"\n", 1)
            with open(pip, "wb") as f:
                f.write(first + b" -Xutf8\n" + rest)
        self.settings = settings
        listing = dict(self.env(), PYTHONIOENCODING="utf-8")  # as tollvane's freeze runs
        freeze = self.pip("freeze", env=listing).encode("utf-8", "surrogateescape")
        self.assertFalse(freeze.isascii(), freeze)  # the premise: the paths reach the listing

        completed = self.run_tollvane(self.opening("y", "all") + "y\n\n")
        self.assertEqual(completed.returncode, 0, completed.stdout + completed.stderr)
        self.assertIn(texts.upgraded_successfully(b"tvalpha"), completed.stdout)
        self.assertEqual(self.read_snapshot(), texts.UTF8_DECLARATION + freeze + b"\n")
        self.assertEqual(self.versions()["tvalpha"], "2.0")

        self.pip("uninstall", "-y", "tvedit", "tvivan")
        self.pip("install", "-r", "requirements.txt")
        self.assertEqual(self.versions()["tvalpha"], "1.0")
        self.assertEqual(self.pip("freeze", env=listing).encode("utf-8", "surrogateescape"),
                         freeze)

    def test_in_a_latin1_locale(self):
        self.restores({"LC_ALL": prepare.LATIN1, "LANG": prepare.LATIN1}, "locale-latin1")

    def test_in_a_utf8_locale(self):
        self.restores({"LC_ALL": prepare.UTF8, "LANG": prepare.UTF8}, "locale-utf8")

    def test_in_utf8_mode_in_a_latin1_locale(self):
        self.restores({"LC_ALL": prepare.LATIN1, "LANG": prepare.LATIN1, "PYTHONUTF8": "1"},
                      "locale-utf8")

    def test_with_a_pip_whose_python_is_in_utf8_mode_unseen_in_a_latin1_locale(self):
        # As Python 3.15 is by default: nothing in tollvane's environment says so.
        self.restores({"LC_ALL": prepare.LATIN1, "LANG": prepare.LATIN1}, "locale-utf8",
                      utf8_mode_unseen=True)


if __name__ == "__main__":
    unittest.main()
