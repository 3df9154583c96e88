"""pip's listings as pip really writes them and as users configure it, and a pip that a signal
ends, against the fake pip."""

import os
import subprocess
import unittest

from harness import (ADDED, ALL_LINE, CHECKED, CLOSING, EMULATED, FROZEN, FREEZING, HEADINGS,
                     MANUAL_LINE, MANUAL_PROMPT, NOT_FOUND, OUTDATED_LINE, STAGE1, STAGE2, START,
                     UTF8_DECLARATION, Sandbox, ask, count_line, opening, opening_output, upgraded)

FREEZE = ["pip", "freeze"]
OUTDATED = ["pip", "list", "--outdated"]
SETTINGS = ("PYTHONIOENCODING", "PIP_NO_INPUT", "PIP_FORMAT", "PIP_QUIET", "PIP_VERBOSE",
            "PIP_INCLUDE_EDITABLE")
LISTING_RUN = {"PYTHONIOENCODING": "utf-8", "PIP_NO_INPUT": "1", "PIP_QUIET": "0",
               "PIP_VERBOSE": "0"}
OUTDATED_RUN = dict(LISTING_RUN, PIP_FORMAT="columns", PIP_INCLUDE_EDITABLE="0")


def install(name):
    return ["pip", "install", "--upgrade", name]


class ListingSandbox(Sandbox):
    """The user's environment holds none of the settings tollvane may set, unless a test says."""

    user_settings = {}

    def env(self):
        env = {k: v for k, v in super().env().items() if k not in SETTINGS}
        env.update(self.user_settings)
        return env

    def environments(self):
        """Each run's argument list and the settings its environment held."""
        with open(os.path.join(self.scenario, "environment"), "rb") as f:
            lines = f.read().decode("utf-8").splitlines()
        runs = []
        for line in lines:
            command, *settings = line.split("\t")
            runs.append((command, dict(s.split("=", 1) for s in settings)))
        return runs


# What pip up to 19 writes with find-links configured, then comments, editables and a pin.
NO_PACKAGE = (b"-f https://wheels.example.org/\n"
              b"# Editable install with no version control (ed==0.1)\n"
              b"-e /src/ed\n"
              b"six==1.16.0\n"
              b"\n"
              b"==2.0\n")
DIRECT_URL = b"demo @ file:///wheels/demo-1.0-py3-none-any.whl"
DIRECT_URL_LISTING = (DIRECT_URL + b"\n# Editable install with no version control (ed==0.1)\n"
                      b"-e /src/ed\nsix==1.16.0\n")
# Its URL ends in base64 padding: pip must get it whole, "==" and all.
SIGNED = b"pkg @ https://host/pkg-1.0-py3-none-any.whl?sig=YWJjZA=="
CRLF_LISTING = DIRECT_URL + b"\r\n\r\nsix==1.16.0\r\n"


class WhichEntriesNameAPackage(ListingSandbox):
    """Each freeze entry as pip writes it, what mode all and manual entry make of it and what
    reaches pip; the snapshot still holds every entry."""

    def test_what_is_offered_found_and_passed_to_pip(self):
        def manual(*outcomes):
            return b"".join(MANUAL_PROMPT + outcome for outcome in outcomes) + MANUAL_PROMPT

        def walk(*names):
            return b"".join(ask(name) + upgraded(name) for name in names)

        # (listing, the snapshot answer, the mode, the answers after it, what comes after the
        # count, the upgrades pip gets)
        cases = {
            "find-links, comments and editables name none; '==2.0' names the empty one":
                (NO_PACKAGE, b"y", b"all", b"y\ny\n\n", START + walk(b"six", b""), ["six", ""]),
            "manual entry finds none of them":
                (b"-f https://wheels.example.org/\n-e /src/ed\n# a comment\nsix==1.16.0\n", b"n",
                 b"manual", b"\n-e /src/ed\n-f https://wheels.example.org/\n# a comment\nsix\n"
                 b"done\ny\n\n", manual(*[NOT_FOUND] * 4, ADDED) + START + walk(b"six"), ["six"]),
            "mode all passes a direct-URL entry whole":
                (DIRECT_URL_LISTING, b"n", b"all", b"y\ny\n\n", START + walk(DIRECT_URL, b"six"),
                 [DIRECT_URL.decode(), "six"]),
            "mode all passes a direct-URL entry ending in '==' whole":
                (SIGNED + b"\nsix==1.16.0\n", b"n", b"all", b"y\ny\n\n",
                 START + walk(SIGNED, b"six"), [SIGNED.decode(), "six"]),
            # "demo" alone would upgrade whatever the index holds under that name.
            "manual entry finds a direct-URL entry by the name typed and passes it whole":
                (DIRECT_URL_LISTING, b"n", b"manual", b"demo\ndone\ny\n\n",
                 manual(ADDED) + START + walk(DIRECT_URL), [DIRECT_URL.decode()]),
            "CR LF: mode all offers and passes each entry without its carriage return":
                (CRLF_LISTING, b"y", b"all", b"y\ny\n\n", START + walk(DIRECT_URL, b"six"),
                 [DIRECT_URL.decode(), "six"]),
            "CR LF: manual entry finds a typed direct-URL entry, and no CR or empty line":
                (CRLF_LISTING, b"n", b"manual", DIRECT_URL + b"\n\r\n\ndone\ny\n\n",
                 manual(ADDED, NOT_FOUND, NOT_FOUND) + START + walk(DIRECT_URL),
                 [DIRECT_URL.decode()]),
        }
        for case, (listing, snapshot, mode, answers, after_count, installs) in cases.items():
            with self.subTest(case):
                self.pip(freeze=listing)
                result = self.run_tollvane(opening(snapshot, mode) + answers)
                frozen = FREEZING + FROZEN if snapshot == b"y" else b""
                line = ALL_LINE if mode == b"all" else MANUAL_LINE
                self.assertEqual(result.stdout, opening_output(snapshot, line) + STAGE1 + frozen
                                 + STAGE2 + count_line(0) + CHECKED + after_count + CLOSING)
                self.assertEnds(result, 0)
                self.assertEqual(result.runs, [FREEZE] + [install(name) for name in installs])
                if snapshot == b"y":
                    self.assertEqual(self.read_work_file("requirements.txt"), listing + b"\n")
                    os.remove(self.work_file("requirements.txt"))
                self.assertEqual(os.listdir(self.work), [])
                os.remove(os.path.join(self.scenario, "log"))


class ListingEncoding(ListingSandbox):
    """The fake pip writes as Python 3.6 writes a pipe: in the C locale that is ASCII, and an "é"
    ends it with UnicodeEncodeError, unless PYTHONIOENCODING says otherwise."""

    FREEZE_LISTING = "caf\u00e9==1.0\n-e /home/Jos\u00e9/proj\n".encode()

    def setUp(self):
        super().setUp()
        self.write("python.encoding", b"")

    def env(self):
        env = super().env()
        env.update({"LC_ALL": "C", "LANG": "C"})
        return env

    def test_both_listings_are_read_as_utf8_and_the_install_run_keeps_the_users_setting(self):
        self.user_settings = {"PYTHONIOENCODING": "ascii"}
        self.pip(freeze=self.FREEZE_LISTING,
                 outdated=HEADINGS + "caf\u00e9 1.0 1.1 wheel\n".encode())
        result = self.run_tollvane(opening(b"y", b"outdated") + b"y\n\n")
        self.assertEqual(result.stdout, opening_output(b"y", OUTDATED_LINE) + STAGE1 + FREEZING
                         + FROZEN + STAGE2 + count_line(1) + CHECKED + START
                         + ask("caf\u00e9".encode()) + upgraded("caf\u00e9".encode()) + CLOSING)
        self.assertEnds(result, 0)
        self.assertEqual(self.read_work_file("requirements.txt"),
                         UTF8_DECLARATION + self.FREEZE_LISTING + b"\n")
        self.assertEqual([settings for _, settings in self.environments()],
                         [LISTING_RUN, OUTDATED_RUN, {"PYTHONIOENCODING": "ascii"}])

    def test_the_fake_pip_does_fail_without_the_setting(self):
        # Shows that the case above would fail if tollvane left the encoding to the locale.
        self.pip(freeze=self.FREEZE_LISTING)
        completed = subprocess.run([os.path.join(self.bin, "pip"), "freeze"], capture_output=True,
                                   env=self.env())
        self.assertEqual(completed.returncode, 1)
        self.assertIn(b"UnicodeEncodeError", completed.stderr)


class PipConfiguration(ListingSandbox):
    """Settings that would silence the outdated table or widen its rows, from pip's
    configuration file or from the user's environment."""

    ROW = b"demo 1.0 2.0 wheel\n"
    EDITABLE_ROW = b"ed 0.1 0.5 wheel /src/ed\n"

    def test_each_setting_still_gives_the_count_and_the_question(self):
        cases = [
            ("quiet in pip.conf", b"PIP_QUIET=1\n", {}),
            ("verbose in pip.conf", b"PIP_VERBOSE=1\n", {}),
            ("editable in pip.conf", b"PIP_INCLUDE_EDITABLE=1\n", {}),
            ("all three in pip.conf", b"PIP_QUIET=2\nPIP_VERBOSE=3\nPIP_INCLUDE_EDITABLE=yes\n", {}),
            ("quiet in the environment", b"", {"PIP_QUIET": "1"}),
            ("verbose in the environment", b"", {"PIP_VERBOSE": "1"}),
            ("editable in the environment", b"", {"PIP_INCLUDE_EDITABLE": "true"}),
        ]
        for what, conf, settings in cases:
            with self.subTest(what):
                self.user_settings = settings
                self.pip(freeze=b"demo==1.0\n", outdated=HEADINGS + self.ROW)
                self.write("outdated.editable", self.EDITABLE_ROW)
                self.write("pip.conf", conf)
                result = self.run_tollvane(opening(b"n", b"outdated") + b"n\n\n")
                self.assertEqual(result.stdout, opening_output(b"n", OUTDATED_LINE) + STAGE1
                                 + STAGE2 + count_line(1) + CHECKED + START + ask(b"demo")
                                 + CLOSING)
                self.assertEnds(result, 0)
                self.assertEqual(self.environments()[1], (" ".join(OUTDATED), OUTDATED_RUN))
                for name in ("log", "environment"):
                    os.remove(os.path.join(self.scenario, name))

    def test_the_fake_pip_applies_each_setting(self):
        # Without tollvane's settings the fake pip does what pip does, so the case above shows.
        self.pip(outdated=HEADINGS + self.ROW)
        self.write("outdated.editable", self.EDITABLE_ROW)
        cases = [(b"PIP_QUIET=1\n", b""),
                 (b"PIP_VERBOSE=1\n", HEADINGS + b"demo 1.0 2.0 wheel /site-packages pip\n"),
                 (b"PIP_INCLUDE_EDITABLE=1\n", HEADINGS + self.ROW + self.EDITABLE_ROW)]
        for conf, table in cases:
            with self.subTest(conf):
                self.write("pip.conf", conf)
                completed = subprocess.run([os.path.join(self.bin, "pip"), *OUTDATED[1:]],
                                           capture_output=True, env=self.env())
                self.assertEqual(completed.stdout, table)


@unittest.skipIf(os.name == "nt", "no signals on Windows")
class EndedBySignal(ListingSandbox):
    def test_the_failure_text_is_pythons(self):
        cases = [
            ("freeze", b"9", b"all",
             b"Error: Command '['pip', 'freeze']' died with <Signals.SIGKILL: 9>.\n"),
            ("freeze", b"6", b"all",
             b"Error: Command '['pip', 'freeze']' died with <Signals.SIGABRT: 6>.\n"),
        ]
        # qemu-user keeps real-time signals of its own and hands the program another number.
        if not EMULATED:
            cases.append(("outdated", b"40", b"outdated",
                          STAGE2 + b"Error: Command '['pip', 'list', '--outdated']' died with "
                                   b"unknown signal 40.\n"))
        for listing, signal, mode, ending in cases:
            with self.subTest(listing=listing, signal=signal):
                self.pip(freeze=b"six==1.16.0\n", outdated=HEADINGS + b"six 1 2 wheel\n")
                for name in ("freeze.signal", "outdated.signal"):
                    path = os.path.join(self.scenario, name)
                    if os.path.exists(path):
                        os.remove(path)
                self.write(listing + ".signal", signal)
                result = self.run_tollvane(opening(b"n", mode) + b"never read\n")
                self.assertTrue(result.stdout.endswith(ending), result.stdout)
                self.assertEnds(result, 0)


if __name__ == "__main__":
    unittest.main()
