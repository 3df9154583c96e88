"""Writes a release archive whose bytes depend only on the files put in it and the commit:
entries in a fixed order, owned by 0:0, modes 0755/0644, every time the commit's time.

  release_archive.py OUT.tar.gz|OUT.zip TOP SOURCE_DIR FILE=PATH[:x] ...
  release_archive.py --sums SHA256SUMS ARCHIVE...

PATH is the entry's path below TOP; ":x" marks a program. The time is SOURCE_DATE_EPOCH when
set, or else the commit time of SOURCE_DIR's HEAD.
"""

import gzip
import hashlib
import io
import os
import subprocess
import sys
import tarfile
import time
import zipfile

ZIP_EPOCH = 315532800  # 1980-01-01, the earliest time a zip entry can hold


def source_date_epoch(source):
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    try:
        return int(subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"],
                                  capture_output=True, check=True, text=True).stdout)
    except (OSError, subprocess.CalledProcessError, ValueError):
        sys.exit(f"release_archive.py: {source} is no git checkout; set SOURCE_DATE_EPOCH")


def entries(top, placements):
    """(path in the archive, file on disk or None for a directory, mode), parents first."""
    files = {}
    for placement in placements:
        source, _, target = placement.partition("=")
        target, _, flag = target.partition(":")
        files[f"{top}/{target}"] = (source, 0o755 if flag == "x" else 0o644)
    directories = {top}
    for path in files:
        parts = path.split("/")
        directories.update("/".join(parts[:n]) for n in range(1, len(parts)))
    listed = [(d, None, 0o755) for d in directories] + [(p, *v) for p, v in files.items()]
    return sorted(listed, key=lambda entry: entry[0])


def write_tar_gz(out, listed, epoch):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for path, source, mode in listed:
            info = tarfile.TarInfo(path + ("/" if source is None else ""))
            info.mtime, info.mode, info.uid, info.gid, info.uname, info.gname = (
                epoch, mode, 0, 0, "root", "root")
            if source is None:
                info.type = tarfile.DIRTYPE
                tar.addfile(info)
            else:
                with open(source, "rb") as f:
                    data = f.read()
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))
    with open(out, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=epoch, compresslevel=9) as gz:
            gz.write(buffer.getvalue())


def write_zip(out, listed, epoch):
    stamp = time.gmtime(max(epoch, ZIP_EPOCH))[:6]
    with zipfile.ZipFile(out, "w") as archive:
        for path, source, mode in listed:
            if source is None:
                info = zipfile.ZipInfo(path + "/", stamp)
                data = b""
                info.external_attr = (0o040000 | mode) << 16 | 0x10  # and MS-DOS's directory bit
            else:
                info = zipfile.ZipInfo(path, stamp)
                with open(source, "rb") as f:
                    data = f.read()
                info.external_attr = (0o100000 | mode) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # Unix, so that the modes above count
            archive.writestr(info, data, compresslevel=9)


def write_sums(out, archives):
    lines = []
    for path in sorted(archives, key=os.path.basename):
        with open(path, "rb") as f:
            lines.append(f"{hashlib.sha256(f.read()).hexdigest()}  {os.path.basename(path)}\n")
    write_whole(out, "".join(lines).encode())


def write_whole(out, data):
    with open(out + ".tmp", "wb") as f:
        f.write(data)
    os.replace(out + ".tmp", out)


def main(argv):
    if argv[0] == "--sums":
        write_sums(argv[1], argv[2:])
        return
    out, top, source, *placements = argv
    listed = entries(top, placements)
    epoch = source_date_epoch(source)
    partial = out + ".tmp"
    (write_zip if out.endswith(".zip") else write_tar_gz)(partial, listed, epoch)
    os.replace(partial, out)


if __name__ == "__main__":
    main(sys.argv[1:])
