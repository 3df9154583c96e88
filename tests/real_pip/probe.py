"""Run by a Python at configure time: what the real-pip suite can do with it, as one line:
"PYTHON_VERSION PIP_VERSION INTERPRETER venv" when it makes venvs with its bundled pip, or
"PYTHON_VERSION PIP_VERSION INTERPRETER WHEEL" when it has no venv but a bundled pip wheel that a venv of
another Python can take (Python 2.7). INTERPRETER is the program itself, whatever name (a
pyenv shim, a link) led to it. Nothing at all when it has neither. Runs on Python 2.7 too.
"""

import glob
import os
import sys

try:
    import ensurepip
except ImportError:
    sys.exit(0)

python = "%d.%d" % sys.version_info[:2]
try:
    pip = ensurepip.version()
except Exception:  # a Debian python3 without python3-venv has no wheels to bundle
    sys.exit(0)
interpreter = os.path.realpath(sys.executable)
try:
    import venv  # noqa: F401
    print("%s %s %s venv" % (python, pip, interpreter))
except ImportError:
    bundled = os.path.join(os.path.dirname(ensurepip.__file__), "_bundled")
    wheels = glob.glob(os.path.join(bundled, "pip-%s-*.whl" % pip))
    if wheels:
        print("%s %s %s %s" % (python, pip, interpreter, wheels[0]))
