"""The build backend of the systemid module (PEP 517), with nothing but the
standard library: pip needs no build tools, and so no package index, to
install the module into a virtual environment.

It reads the [project] table of pyproject.toml (plain `key = "text"` lines
of the keys below; anything else there is refused rather than left out) and
packs the systemid package: a wheel for every Python 3 (the module is plain
Python; it loads libsystemid.so.1 or systemid.dll when imported) and a
source archive. Both are the same bytes from the same files: fixed time
stamps and modes, files in sorted order.
"""
import base64
import gzip
import hashlib
import io
import os
import re
import tarfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE = "systemid"
# [project] keys and their core metadata fields (PKG-INFO, METADATA).
FIELDS = {"name": "Name", "version": "Version", "description": "Summary",
          "requires-python": "Requires-Python"}
REQUIRED = ("name", "version")
# 1980-01-01, the earliest time a zip can hold, for every file.
ZIP_TIME = (1980, 1, 1, 0, 0, 0)
TAR_TIME = 315532800


def project(path=None):
    """The [project] table of pyproject.toml as {key: text}."""
    path = path or os.path.join(ROOT, "pyproject.toml")
    with open(path, encoding="utf-8") as file:
        lines = file.read().splitlines()
    table = None
    values = {}
    for number, line in enumerate(lines, 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        header = re.fullmatch(r"\[([A-Za-z0-9_.-]+)\]", line)
        if header:
            table = header.group(1)
            continue
        if table != "project":
            continue
        entry = re.fullmatch(r'([A-Za-z0-9_-]+)\s*=\s*"([^"\\]*)"', line)
        if not entry or entry.group(1) not in FIELDS or entry.group(1) in values:
            raise ValueError("%s, line %d: this backend reads only one `key = \"text\"` "
                             "of each of %s in [project]: %s"
                             % (path, number, ", ".join(FIELDS), line))
        values[entry.group(1)] = entry.group(2)
    for key in REQUIRED:
        if key not in values:
            raise ValueError("%s: [project] has no %s" % (path, key))
    return values


def _metadata(values):
    lines = ["Metadata-Version: 2.1"]
    lines += ["%s: %s" % (field, values[key]) for key, field in FIELDS.items() if key in values]
    return ("\n".join(lines) + "\n").encode("utf-8")


def _package_files():
    """The package's files, relative to ROOT, in sorted order."""
    found = []
    for folder, folders, files in os.walk(os.path.join(ROOT, PACKAGE)):
        folders[:] = sorted(f for f in folders if f != "__pycache__")
        for name in files:
            if not name.endswith((".pyc", ".pyo")):
                found.append(os.path.relpath(os.path.join(folder, name), ROOT).replace(os.sep, "/"))
    return sorted(found)


def _read(relative):
    with open(os.path.join(ROOT, relative), "rb") as file:
        return file.read()


def _base_name(values):
    # Name and version as a distribution's file names spell them.
    return "%s-%s" % (re.sub(r"[-_.]+", "_", values["name"]).lower(), values["version"])


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    values = project()
    base = _base_name(values)
    info = base + ".dist-info"
    entries = [(path, _read(path)) for path in _package_files()]
    entries.append((info + "/METADATA", _metadata(values)))
    entries.append((info + "/WHEEL", b"Wheel-Version: 1.0\nGenerator: systemid_backend\n"
                    b"Root-Is-Purelib: true\nTag: py3-none-any\n"))
    record = ""
    for path, data in entries:
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
        record += "%s,sha256=%s,%d\n" % (path, digest.decode("ascii"), len(data))
    record += info + "/RECORD,,\n"
    entries.append((info + "/RECORD", record.encode("utf-8")))
    wheel_name = base + "-py3-none-any.whl"
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w",
                         zipfile.ZIP_DEFLATED) as wheel:
        for path, data in entries:
            member = zipfile.ZipInfo(path, ZIP_TIME)
            member.external_attr = 0o100644 << 16
            member.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(member, data)
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    values = project()
    base = _base_name(values)
    backend = os.path.relpath(os.path.abspath(__file__), ROOT).replace(os.sep, "/")
    entries = [(path, _read(path)) for path in ["pyproject.toml", backend] + _package_files()]
    entries.append(("PKG-INFO", _metadata(values)))
    sdist_name = base + ".tar.gz"
    with open(os.path.join(sdist_directory, sdist_name), "wb") as file, \
            gzip.GzipFile(fileobj=file, mode="wb", mtime=0, filename="") as packed, \
            tarfile.open(fileobj=packed, mode="w", format=tarfile.PAX_FORMAT) as archive:
        for path, data in sorted(entries):
            member = tarfile.TarInfo(base + "/" + path)
            member.size = len(data)
            member.mtime = TAR_TIME
            member.mode = 0o644
            archive.addfile(member, io.BytesIO(data))
    return sdist_name
