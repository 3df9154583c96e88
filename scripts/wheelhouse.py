"""Builds tiny offline wheels and projects, with nothing but the standard library.

Used by scripts/try-it and by the tests that drive a real pip, so that neither needs the
package index: pip is pointed at the directory these wheels are written to.
"""

import base64
import hashlib
import os
import textwrap
import zipfile


def _record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{path},sha256={digest},{len(data)}"


def _write_wheel(path, name, version, files, requires=()):
    dist_info = f"{name}-{version}.dist-info"
    files = dict(files)
    files[f"{dist_info}/METADATA"] = (
        f"Metadata-Version: 2.1\nName: {name}\nVersion: {version}\n"
        + "".join(f"Requires-Dist: {r}\n" for r in requires))
    files[f"{dist_info}/WHEEL"] = (
        "Wheel-Version: 1.0\nGenerator: tollvane-wheelhouse\nRoot-Is-Purelib: true\n"
        "Tag: py3-none-any\n")
    encoded = {p: t.encode("utf-8") for p, t in files.items()}
    record = [_record_line(p, d) for p, d in encoded.items()] + [f"{dist_info}/RECORD,,"]
    encoded[f"{dist_info}/RECORD"] = ("\n".join(record) + "\n").encode("utf-8")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for p, d in encoded.items():
            # A fixed date keeps the bytes, and so the hash pip records, the same every time.
            archive.writestr(zipfile.ZipInfo(p, date_time=(2020, 1, 1, 0, 0, 0)), d)
    return path


def wheel_name(name, version):
    return f"{name}-{version}-py3-none-any.whl"


def build_wheel(directory, name, version, requires=()):
    """A pure-Python wheel holding one module that knows its version."""
    files = {f"{name}/__init__.py": f'__version__ = "{version}"\n'}
    return _write_wheel(os.path.join(directory, wheel_name(name, version)), name, version, files,
                        requires)


def build_broken_wheel(directory, name, version):
    """A file that carries a wheel's name but is no archive: pip fails to install it."""
    path = os.path.join(directory, wheel_name(name, version))
    with open(path, "wb") as f:
        f.write(b"this is not a zip archive\n")
    return path


_BACKEND = textwrap.dedent('''\
    """A minimal in-tree build backend, so an editable install needs nothing from an index."""
    import os
    import sys

    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import wheelhouse

    NAME, VERSION = {name!r}, {version!r}
    HERE = os.path.dirname(os.path.abspath(__file__))


    def get_requires_for_build_editable(config_settings=None):
        return []


    def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
        path = os.path.join(wheel_directory, wheelhouse.wheel_name(NAME, VERSION))
        wheelhouse._write_wheel(path, NAME, VERSION, {{NAME + ".pth": HERE + "\\n"}})
        return os.path.basename(path)


    def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
        return os.path.basename(wheelhouse.build_wheel(wheel_directory, NAME, VERSION))


    def build_sdist(sdist_directory, config_settings=None):
        raise NotImplementedError("wheels only")
    ''')


def build_project(directory, name, version, setup_py=False):
    """A source tree that `pip install -e DIRECTORY` installs in editable mode, offline: built by
    an in-tree backend, or with `setup_py` by a setup.py that the venv's setuptools runs, for the
    pips before 21.3, which could not install a pyproject.toml project in editable mode."""
    os.makedirs(os.path.join(directory, name), exist_ok=True)
    with open(os.path.join(directory, name, "__init__.py"), "w") as f:
        f.write(f'__version__ = "{version}"\n')
    if setup_py:
        with open(os.path.join(directory, "setup.py"), "w") as f:
            f.write(f"from setuptools import setup\n\n"
                    f"setup(name={name!r}, version={version!r}, packages=[{name!r}])\n")
        return directory
    with open(os.path.join(directory, "pyproject.toml"), "w") as f:
        f.write('[build-system]\nrequires = []\nbuild-backend = "backend"\nbackend-path = ["."]\n')
    with open(os.path.join(directory, "backend.py"), "w") as f:
        f.write(_BACKEND.format(name=name, version=version))
    with open(__file__, "rb") as source, open(os.path.join(directory, "wheelhouse.py"), "wb") as f:
        f.write(source.read())
    return directory
