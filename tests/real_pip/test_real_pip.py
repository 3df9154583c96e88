"""The built tollvane driving a real pip in a fresh venv, fed from an offline wheelhouse.

Nothing here touches the machine's own Python installation, and nothing may reach an index:
pip is pointed at a wheelhouse these tests write themselves.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts"))
sys.path.insert(0, os.path.join(HERE, "..", "binary"))
import texts  # noqa: E402
import wheelhouse  # noqa: E402

TOLLVANE = os.environ.get("TOLLVANE", "")
PYTHON = os.environ.get("TOLLVANE_TEST_PYTHON", "python3")
BIN = "Scripts" if os.name == "nt" else "bin"


def text(what):
    """A text of the dialogue as str: texts.NAME, or texts.function(bytes...)."""
    return what.decode()


def pattern(template, group):
    """A regular expression for a text built with a NUL where `group` (a pattern) stands."""
    before, after = text(template).split("\0")
    return re.escape(before) + group + re.escape(after)


def venv_missing():
    """Why no venv with pip can be made here, or None."""
    if shutil.which(PYTHON) is None:
        return f"{PYTHON} is not installed"
    probe = subprocess.run([PYTHON, "-c", "import venv, ensurepip"], capture_output=True)
    if probe.returncode != 0:
        return f"{PYTHON} has no venv/ensurepip (Debian: apt-get install python3-venv)"
    return None


SKIP = venv_missing()


@unittest.skipIf(SKIP, SKIP or "")
class RealPip(unittest.TestCase):
    """A fresh venv whose pip sees only our wheelhouse:
    tvalpha 1.0, 2.0; tvbeta 1.0, 1.5; tvgamma 0.1, 0.2; tvbroken 1.0 and a 2.0 that is no wheel;
    tvedit 0.5, an upgrade for the editable project tvedit 0.1."""

    def setUp(self):
        self.assertTrue(TOLLVANE, "TOLLVANE must name the built program")
        self.root = tempfile.mkdtemp(prefix="tollvane-real-pip-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.wheels = os.path.join(self.root, "wheels")
        self.work = os.path.join(self.root, "work")
        os.mkdir(self.wheels)
        os.mkdir(self.work)
        for name, versions in (("tvalpha", ("1.0", "2.0")), ("tvbeta", ("1.0", "1.5")),
                               ("tvgamma", ("0.1", "0.2")), ("tvbroken", ("1.0",))):
            for version in versions:
                wheelhouse.build_wheel(self.wheels, name, version)
        wheelhouse.build_broken_wheel(self.wheels, "tvbroken", "2.0")
        wheelhouse.build_wheel(self.wheels, "tvedit", "0.5")
        self.venv = os.path.join(self.root, "venv")
        subprocess.run([PYTHON, "-m", "venv", self.venv], check=True, env=self.env())

    def env(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("PIP_") and k not in ("VIRTUAL_ENV", "PYTHONHOME")}
        env.update({
            "PIP_NO_INDEX": "1",
            "PIP_FIND_LINKS": self.wheels,
            "PIP_DISABLE_PIP_VERSION_CHECK": "1",
            "PIP_CONFIG_FILE": os.devnull,  # no user or site setting may point pip elsewhere
            "PIP_CACHE_DIR": os.path.join(self.root, "cache"),
            "PIP_NO_INPUT": "1",
        })
        if hasattr(self, "venv"):
            env["PATH"] = os.path.join(self.venv, BIN) + os.pathsep + env.get("PATH", "")
            env["VIRTUAL_ENV"] = self.venv
        return env

    def pip(self, *args):
        pip = os.path.join(self.venv, BIN, "pip")
        completed = subprocess.run([pip, *args], capture_output=True, env=self.env(), cwd=self.work)
        self.assertEqual(completed.returncode, 0, completed.stdout + completed.stderr)
        return completed.stdout.decode()

    def versions(self):
        pairs = (line.split("==") for line in self.pip("freeze").splitlines() if "==" in line
                 and not line.startswith("#"))
        return dict(pairs)

    def run_tollvane(self, answers, env=None):
        """tollvane's completed run with `answers` typed, in the venv's environment or `env`."""
        return subprocess.run([TOLLVANE], input=answers.encode(), capture_output=True,
                              env=env or self.env(), cwd=self.work, timeout=600)

    def tollvane(self, answers):
        completed = self.run_tollvane(answers)
        return completed.stdout.decode(), completed.stderr.decode(), completed.returncode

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
        return f"\n\n\n\n{snapshot}\n{mode}\n"


class OutdatedWithSnapshot(RealPip):
    def test_upgrade_everything_outdated_then_restore_from_the_snapshot(self):
        self.pip("install", "tvalpha==1.0", "tvbeta==1.0", "tvgamma==0.2")
        stdout, stderr, status = self.tollvane(self.opening("y", "outdated") + "y\na\n\n")
        self.assertEqual(status, 0, stdout + stderr)
        self.assertIn(text(texts.count_line(2)), stdout)
        self.assertIn(text(texts.ask(b"tvalpha") + texts.upgrading(b"tvalpha")), stdout)
        self.assertIn(text(texts.upgraded_successfully(b"tvbeta") + texts.ALL_DONE), stdout)
        self.assertEqual(self.versions(), {"tvalpha": "2.0", "tvbeta": "1.5", "tvgamma": "0.2"})

        with open(os.path.join(self.work, "requirements.txt")) as f:
            snapshot = f.read()
        self.assertEqual(snapshot, "tvalpha==1.0\ntvbeta==1.0\ntvgamma==0.2\n\n")
        self.pip("install", "-r", "requirements.txt")
        self.assertEqual(self.versions(), {"tvalpha": "1.0", "tvbeta": "1.0", "tvgamma": "0.2"})


class ListFormatConfigured(RealPip):
    """pip's own configuration may ask for JSON listings; the outdated survey still reads rows."""

    def test_json_in_the_config_file_and_in_the_environment(self):
        self.pip("install", "tvalpha==1.0", "tvgamma==0.2")
        config = os.path.join(self.root, "pip.conf")
        with open(config, "w") as f:
            f.write("[list]\nformat = json\n")
        for setting in ({"PIP_CONFIG_FILE": config}, {"PIP_FORMAT": "json"}):
            with self.subTest(setting=setting):
                self.assertAsksFirst(dict(self.env(), **setting), 1, b"tvalpha")


class ManualMode(RealPip):
    def test_only_the_typed_package_moves(self):
        self.pip("install", "tvalpha==1.0", "tvbeta==1.0")
        stdout, stderr, status = self.tollvane(
            self.opening("n", "manual") + "TVBETA\ntvbeta\ndone\ny\n\n")
        self.assertEqual(status, 0, stdout + stderr)
        self.assertIn(text(texts.NOT_FOUND), stdout)
        self.assertIn(text(texts.ADDED), stdout)
        self.assertIn(text(texts.upgraded_successfully(b"tvbeta")), stdout)
        self.assertEqual(self.versions(), {"tvalpha": "1.0", "tvbeta": "1.5"})
        self.assertFalse(os.path.exists(os.path.join(self.work, "requirements.txt")))


class AllWithAFailingUpgrade(RealPip):
    def test_the_failure_is_reported_and_the_rest_still_upgraded(self):
        self.pip("install", "tvalpha==1.0", "tvbroken==1.0", "tvgamma==0.1")
        stdout, stderr, status = self.tollvane(self.opening("n", "all") + "y\ny\ny\n\n")
        self.assertEqual(status, 0, stdout + stderr)
        # pip's own output stands between our two lines.
        failed = texts.command_failed((b"pip", b"install", b"--upgrade", b"tvbroken"), 1)
        self.assertRegex(stdout, re.escape(text(texts.upgrading(b"tvbroken"))) + r"(.+\n)+"
                         + re.escape(text(failed + texts.ask(b"tvgamma"))))
        self.assertNotIn(text(texts.upgraded_successfully(b"tvbroken")), stdout)
        self.assertIn("is invalid", stderr)  # pip's own words reach the console
        self.assertIn(text(texts.upgraded_successfully(b"tvgamma")), stdout)
        self.assertEqual(self.versions(), {"tvalpha": "2.0", "tvbroken": "1.0", "tvgamma": "0.2"})


class NothingOutdated(RealPip):
    def test_everything_up_to_date_ends_the_run(self):
        self.pip("install", "tvalpha==2.0", "tvbeta==1.5")
        stdout, stderr, status = self.tollvane(self.opening("n", "outdated") + "\n")
        self.assertEqual(status, 0, stdout + stderr)
        self.assertTrue(stdout.endswith(text(texts.STAGE2 + texts.UP_TO_DATE)), stdout)
        self.assertEqual(stderr, "")


class EditableAndDirectUrl(RealPip):
    """What pip freeze really prints for an editable and a direct-URL install, and what we
    make of it."""

    def setUp(self):
        super().setUp()
        self.project = wheelhouse.build_project(os.path.join(self.root, "tvedit-src"), "tvedit",
                                                "0.1")
        alpha = os.path.join(self.wheels, wheelhouse.wheel_name("tvalpha", "1.0"))
        self.pip("install", "-e", self.project)
        self.pip("install", "tvalpha @ " + "file://" + alpha.replace(os.sep, "/"), "tvbeta==1.0")
        self.freeze = self.pip("freeze").splitlines()

    def test_what_freeze_prints(self):
        self.assertIn("# Editable install with no version control (tvedit==0.1)", self.freeze)
        self.assertIn("-e " + self.project, self.freeze)
        self.assertTrue(any(line.startswith("tvalpha @ file://") for line in self.freeze),
                        self.freeze)

    def test_mode_all_upgrades_a_direct_url_install_from_its_own_source(self):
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

    def test_mode_manual_finds_a_direct_url_install_by_name(self):
        stdout, stderr, status = self.tollvane(self.opening("n", "manual") + "tvalpha\ndone\ny\n\n")
        self.assertEqual(status, 0, stdout + stderr)
        self.assertIn(text(texts.ADDED), stdout)
        self.assertEqual(self.versions()["tvalpha"], "2.0")

    def test_an_outdated_editable_install_is_left_out_whatever_quiet_and_verbose_say(self):
        # The premise: pip's own table has a column more for the editable install.
        self.assertIn("Editable project location", self.pip("list", "--outdated").splitlines()[0])
        for setting in ({}, {"PIP_QUIET": "1"}, {"PIP_VERBOSE": "1"}, {"PIP_INCLUDE_EDITABLE": "1"}):
            with self.subTest(setting=setting):
                self.assertAsksFirst(dict(self.env(), **setting), 2, b"tvalpha")


class QuietAndVerbose(RealPip):
    """Quiet would silence pip's table and verbose would add two columns, from pip.conf or from
    the environment; the outdated survey still reads its rows."""

    def test_each_setting_still_gives_the_count_and_the_question(self):
        self.pip("install", "tvalpha==1.0", "tvgamma==0.1", "tvbeta==1.5")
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


class Latin1Locale(RealPip):
    """Python writes a pipe in the locale's character set: in a Latin-1 locale an editable
    install under a directory named with an "é" comes out as the byte 0xe9."""

    LOCALE = "fr_FR.ISO-8859-1"

    def setUp(self):
        if shutil.which("localedef") is None:
            self.skipTest("localedef is not installed")
        super().setUp()
        self.locales = os.path.join(self.root, "locales")
        os.mkdir(self.locales)
        made = subprocess.run(["localedef", "-i", "fr_FR", "-f", "ISO-8859-1",
                               os.path.join(self.locales, self.LOCALE)], capture_output=True)
        if not os.path.isdir(os.path.join(self.locales, self.LOCALE)):
            self.skipTest("localedef could not make %s: %s" % (self.LOCALE, made.stderr))
        # Named in Latin-1 bytes, as a user of that locale would have named it.
        directory = os.path.join(os.fsencode(self.root), b"Jos\xe9", b"tvedit-src")
        self.project = wheelhouse.build_project(os.fsdecode(directory), "tvedit", "0.1")
        self.pip("install", "-e", self.project)
        self.pip("install", "tvalpha==1.0")

    def env(self):
        env = super().env()
        if hasattr(self, "locales"):
            env = {k: v for k, v in env.items() if not k.startswith("LC_")}
            env.update({"LOCPATH": self.locales, "LC_ALL": self.LOCALE, "LANG": self.LOCALE})
            env.pop("PYTHONIOENCODING", None)
            env.pop("PYTHONUTF8", None)
        return env

    def test_the_freeze_is_read_and_saved_as_utf8(self):
        pip = os.path.join(self.venv, BIN, "pip")
        own = subprocess.run([pip, "freeze"], capture_output=True, env=self.env()).stdout
        self.assertIn(b"Jos\xe9", own)  # the premise: pip's own freeze is Latin-1 here
        completed = self.run_tollvane(self.opening("y", "all") + "n\nn\n\n")
        self.assertEqual(completed.stderr, b"")
        self.assertEqual(completed.returncode, 0, completed.stdout)
        self.assertIn(texts.ask(b"tvalpha"), completed.stdout)
        with open(os.path.join(self.work, "requirements.txt"), "rb") as f:
            snapshot = f.read()
        self.assertEqual(snapshot, own.decode("latin-1").encode("utf-8") + b"\n")
        self.assertIn(b"/Jos\xc3\xa9/tvedit-src\n", snapshot)


if __name__ == "__main__":
    unittest.main()
