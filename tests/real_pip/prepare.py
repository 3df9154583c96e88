"""What every case of the real-pip suite on one Python shares, made once: the wheelhouse and a
venv to copy. Making a venv costs seconds (pip installs itself and compiles its modules); a copy
costs a few milliseconds.

    python3 prepare.py DIRECTORY PYTHON [PIP_WHEEL]

makes DIRECTORY/wheels, DIRECTORY/template (a venv of PYTHON, with pip from PIP_WHEEL when given),
a copy of it for each set of INSTALLED, DIRECTORY/editable (a copy with an editable project, which
DIRECTORY/editable-project names, and a direct-URL install, whose pip freeze is
DIRECTORY/editable-freeze) and, last, DIRECTORY/pip-version, so that what an interrupted run leaves
is never taken for whole.
The venv is made where it stays: its scripts name their interpreter by its full path.
"""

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


def offline_env(wheels):
    """The environment of a pip that sees only `wheels`, whatever the user's settings say."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("PIP_") and k not in ("VIRTUAL_ENV", "PYTHONHOME")}
    env.update({"PIP_NO_INDEX": "1", "PIP_FIND_LINKS": wheels, "PIP_DISABLE_PIP_VERSION_CHECK": "1",
                "PIP_CONFIG_FILE": os.devnull, "PIP_NO_INPUT": "1"})
    return env


def build_wheels(directory):
    os.mkdir(directory)
    for name, versions in WHEELS:
        for version in versions:
            wheelhouse.build_wheel(directory, name, version)
    wheelhouse.build_broken_wheel(directory, "tvbroken", "2.0")


def prepare(directory, python, pip_wheel=None):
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
    pip = os.path.join(template, BIN, "pip")
    if pip_wheel:
        subprocess.run([pip, "install", "-q", pip_wheel], check=True, env=env)
    version = subprocess.run([pip, "--version"], check=True, env=env, capture_output=True)
    version = version.stdout.decode().split()[1]
    env["PIP_CACHE_DIR"] = os.path.join(directory, "cache")
    for name, packages in INSTALLED.items():
        venv = os.path.join(directory, name)
        copy_venv(template, venv)
        subprocess.run([os.path.join(venv, BIN, "pip"), "install", "-q", *packages], check=True,
                       env=env)
    install_editable_and_direct(directory, tuple(int(part) for part in version.split(".")[:2]))
    with open(os.path.join(directory, "pip-version"), "w") as f:
        f.write(version + "\n")


def install_editable_and_direct(directory, pip_version):
    """The editable project tvedit 0.1, tvalpha 1.0 from its wheel's URL (the wheel as a pin
    before pip 20.1, which records no URL) and tvbeta 1.0, in a copy of the template: an editable
    install is a build, so it is made once for the cases that copy it."""
    wheels = os.path.join(directory, "wheels")
    venv = os.path.join(directory, "editable")
    copy_venv(os.path.join(directory, "template"), venv)
    env = dict(offline_env(wheels), PIP_CACHE_DIR=os.path.join(directory, "cache"))
    pip = os.path.join(venv, BIN, "pip")
    # pip before 21.3 installs only a setup.py project in editable mode.
    # Outside the source tree: in a git checkout, pip freeze names the project by its repository.
    project = wheelhouse.build_project(
        os.path.join(tempfile.mkdtemp(prefix="tollvane-real-pip-project-"), "tvedit-src"),
        "tvedit", "0.1", setup_py=pip_version < (21, 3))
    with open(os.path.join(directory, "editable-project"), "w") as f:
        f.write(project)
    subprocess.run([pip, "install", "-q", "-e", project], check=True, env=env)
    alpha = os.path.join(wheels, wheelhouse.wheel_name("tvalpha", "1.0"))
    direct = "tvalpha @ file://" + alpha.replace(os.sep, "/")
    subprocess.run([pip, "install", "-q", direct if pip_version >= (20, 1) else alpha,
                    "tvbeta==1.0"], check=True, env=env)
    freeze = subprocess.run([pip, "freeze"], check=True, env=env, capture_output=True).stdout
    with open(os.path.join(directory, "editable-freeze"), "wb") as f:
        f.write(freeze)


def copy_venv(template, venv):
    """A copy of the venv `template` at `venv`: its scripts name their interpreter by its full
    path, which the copy must name instead."""
    shutil.copytree(template, venv, symlinks=True)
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
    prepare(*sys.argv[1:])
