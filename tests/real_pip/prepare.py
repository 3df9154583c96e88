"""What every case of the real-pip suite on one Python shares, made once: the wheelhouse and the
venvs to copy. Making a venv costs seconds (pip installs itself and compiles its modules); a copy
costs a few milliseconds.

    python3 prepare.py [--locales LOCALES] DIRECTORY PYTHON [PIP_WHEEL]

makes DIRECTORY/wheels, DIRECTORY/template (a venv of PYTHON, with pip from PIP_WHEEL when given),
a copy of it for each set of INSTALLED, DIRECTORY/editable (a copy with an editable project, which
DIRECTORY/editable-project names, and a direct-URL install, whose pip freeze is
DIRECTORY/editable-freeze), with LOCALES (made by --locales, where it could) a copy for each of
LOCALE_VENVS and, last, DIRECTORY/pip-version, so that what an interrupted run leaves is never
taken for whole.
The venv is made where it stays: its scripts name their interpreter by its full path.

    python3 prepare.py --locales LOCALES

makes the locales of LOCALE_VENVS in LOCALES, for LOCPATH, once for every Python: a locale takes
localedef a second. LOCALES/missing, written last, is empty, or says why they could not be made.
"""

import argparse
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts"))
import wheelhouse  # noqa: E402

BIN = "Scripts" if os.name == "nt" else "bin"

# tvbroken 2.0 is a file with a wheel's name that is no archive; tvedit 0.5 is the upgrade that
# the index holds for the editable project tvedit 0.1.
WHEELS = (("tvalpha", ("1.0", "2.0")), ("tvbeta", ("1.0", "1.5")), ("tvgamma", ("0.1", "0.2")),
          ("tvbroken", ("1.0",)), ("tvedit", ("0.5",)))

# What the cases start from, each set installed once into a venv of its own name.
INSTALLED = {"outdated": ("tvalpha==1.0", "tvbeta==1.0", "tvgamma==0.2"),
             "failing": ("tvalpha==1.0", "tvbroken==1.0", "tvgamma==0.1"),
             "current": ("tvalpha==2.0", "tvbeta==1.5")}

LATIN1 = "fr_FR.ISO-8859-1"
UTF8 = "fr_FR.UTF-8"
# The locale cases start from tvalpha 1.0 and two editable projects, tvedit under a directory
# named "José" and tvivan under one named "иван" (outside Latin-1), installed in the locale of a
# user who would name them so: "José" in Latin-1 in the Latin-1 locale, in UTF-8 in the UTF-8
# one; "иван" always in UTF-8, which a Latin-1 Python sees as other Latin-1 letters.
LOCALE_VENVS = {"locale-latin1": (LATIN1, b"Jos\xe9"), "locale-utf8": (UTF8, "José".encode())}


def offline_env(wheels):
    """The environment of a pip that sees only `wheels`, whatever the user's settings say."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("PIP_") and k not in ("VIRTUAL_ENV", "PYTHONHOME")}
    env.update({"PIP_NO_INDEX": "1", "PIP_FIND_LINKS": wheels, "PIP_DISABLE_PIP_VERSION_CHECK": "1",
                "PIP_CONFIG_FILE": os.devnull, "PIP_NO_INPUT": "1"})
    return env


def in_locale(env, locales, settings):
    """`env` with LOCPATH at `locales` and the locale and Python's UTF-8 mode only as `settings`
    say."""
    env = {k: v for k, v in env.items()
           if not k.startswith("LC_") and k not in ("PYTHONIOENCODING", "PYTHONUTF8")}
    env["LOCPATH"] = locales
    env.update(settings)
    return env


def make_locales(directory):
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    missing = ""
    if shutil.which("localedef") is None:
        missing = "localedef is not installed"
    for name in (LATIN1, UTF8):
        if missing:
            break
        made = subprocess.run(["localedef", "-i", name.split(".")[0], "-f", name.split(".")[1],
                               os.path.join(directory, name)], capture_output=True)
        if not os.path.isdir(os.path.join(directory, name)):
            missing = "localedef could not make %s: %s" % (name, made.stderr)
    with open(os.path.join(directory, "missing"), "w") as f:
        f.write(missing)


def locales_missing(directory):
    """Why the locales of make_locales(directory) are not there, or "" when they are."""
    with open(os.path.join(directory, "missing")) as f:
        return f.read()


def setup_py_editable(pip_version):
    """Whether a pip installs only a setup.py project in editable mode: one before 21.3. It writes
    the project's metadata into the project's tree on every install."""
    return pip_version < (21, 3)


def build_wheels(directory):
    os.mkdir(directory)
    for name, versions in WHEELS:
        for version in versions:
            wheelhouse.build_wheel(directory, name, version)
    wheelhouse.build_broken_wheel(directory, "tvbroken", "2.0")


def prepare(directory, python, pip_wheel=None, locales=None):
    with contextlib.suppress(FileNotFoundError):
        with open(os.path.join(directory, "editable-project")) as f:
            shutil.rmtree(os.path.dirname(f.read()), ignore_errors=True)
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    wheels = os.path.join(directory, "wheels")
    build_wheels(wheels)
    template = os.path.join(directory, "template")
    env = offline_env(wheels)
    subprocess.run([python, "-m", "venv", template], check=True, env=env)
    if pip_wheel:
        subprocess.run([os.path.join(template, BIN, "pip"), "install", "-q", pip_wheel],
                       check=True, env=env)
    # pip's package holds its version: importing it alone costs a tenth of what a pip run does.
    version = subprocess.run([os.path.join(template, BIN, "python"), "-c",
                              "import pip; print(pip.__version__)"], check=True, env=env,
                             capture_output=True).stdout.decode().strip()
    pip_version = tuple(int(part) for part in version.split(".")[:2])
    env["PIP_CACHE_DIR"] = os.path.join(directory, "cache")
    for name, packages in INSTALLED.items():
        install(directory, name, packages, env)
    # Outside the source tree: in a git checkout, pip freeze names the project by its repository.
    projects = tempfile.mkdtemp(prefix="tollvane-real-pip-project-")
    install_editable_and_direct(directory, projects, pip_version, env)
    if locales is not None and not locales_missing(locales):
        install_locale_venvs(directory, projects, pip_version, env, locales)
    with open(os.path.join(directory, "pip-version"), "w") as f:
        f.write(version + "\n")


def install(directory, name, requirements, env):
    """A copy of the template named `name` with `requirements` installed, by one pip run."""
    venv = os.path.join(directory, name)
    copy_venv(os.path.join(directory, "template"), venv)
    subprocess.run([os.path.join(venv, BIN, "pip"), "install", "-q", *requirements], check=True,
                   env=env)


def install_editable_and_direct(directory, projects, pip_version, env):
    """The editable project tvedit 0.1, tvalpha 1.0 from its wheel's URL (the wheel as a pin
    before pip 20.1, which records no URL) and tvbeta 1.0, in a copy of the template: an editable
    install is a build, so it is made once for the cases that copy it."""
    project = wheelhouse.build_project(os.path.join(projects, "tvedit-src"), "tvedit", "0.1",
                                       setup_py=setup_py_editable(pip_version))
    with open(os.path.join(directory, "editable-project"), "w") as f:
        f.write(project)
    alpha = os.path.join(directory, "wheels", wheelhouse.wheel_name("tvalpha", "1.0"))
    direct = "tvalpha @ file://" + alpha.replace(os.sep, "/")
    install(directory, "editable", ("-e", project, direct if pip_version >= (20, 1) else alpha,
                                    "tvbeta==1.0"), env)
    pip = os.path.join(directory, "editable", BIN, "pip")
    freeze = subprocess.run([pip, "freeze"], check=True, env=env, capture_output=True).stdout
    with open(os.path.join(directory, "editable-freeze"), "wb") as f:
        f.write(freeze)


def install_locale_venvs(directory, projects, pip_version, env, locales):
    """Each of LOCALE_VENVS, its projects under `projects`, installed in its locale."""
    for name, (locale, jose) in LOCALE_VENVS.items():
        requirements = []
        for parent, project in ((jose, "tvedit"), ("иван".encode(), "tvivan")):
            source = os.path.join(os.fsencode(projects), os.fsencode(name), parent, b"src")
            wheelhouse.build_project(os.fsdecode(source), project, "0.1",
                                     setup_py=setup_py_editable(pip_version))
            requirements += ["-e", os.fsdecode(source)]
        install(directory, name, (*requirements, "tvalpha==1.0"),
                in_locale(env, locales, {"LC_ALL": locale, "LANG": locale}))


# pip's and setuptools' own files, which no case changes: a copy links them to the template's
# instead of copying a thousand files. What pip changes it replaces, which leaves the link.
LINKED = ("pip", "setuptools", "pkg_resources", "_distutils_hack")


def copy_venv(template, venv):
    """A copy of the venv `template` at `venv`: its scripts name their interpreter by its full
    path, which the copy must name instead."""
    linked = tuple(os.sep + os.path.join("site-packages", name) + os.sep for name in LINKED)

    def copy(source, target):
        if any(part in source for part in linked):
            with contextlib.suppress(OSError):  # another file system, say: then a copy
                return os.link(source, target)
        return shutil.copy2(source, target)

    shutil.copytree(template, venv, symlinks=True, copy_function=copy)
    old, new = os.fsencode(template), os.fsencode(venv)
    scripts = os.path.join(venv, BIN)
    for name in os.listdir(scripts):
        path = os.path.join(scripts, name)
        if os.path.islink(path) or not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            content = f.read()
        if old in content:
            with open(path, "wb") as f:
                f.write(content.replace(old, new))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--locales")
    parser.add_argument("directory", nargs="?")
    parser.add_argument("python", nargs="?")
    parser.add_argument("pip_wheel", nargs="?")
    arguments = parser.parse_args()
    if arguments.directory is None:
        make_locales(arguments.locales)
    else:
        prepare(arguments.directory, arguments.python, arguments.pip_wheel, arguments.locales)
