#!/usr/bin/env python3
"""Makes the portable .zip the same bytes from any build: its entries under one top folder,
in name order, each with the time of SOURCE_DATE_EPOCH in UTC (a zip's times are local
times of no stated zone) and the attributes of a file or folder made on Windows.

Usage: repack_zip.py ZIP TOP-FOLDER
"""
import os
import sys
import time
import zipfile


def main():
    path, top = sys.argv[1], sys.argv[2].strip("/")
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "315532800"))
    stamp = time.gmtime(max(epoch, 315532800))[:6]  # a zip cannot say before 1980
    with zipfile.ZipFile(path) as old:
        members = {}
        for info in old.infolist():
            name = info.filename.rstrip("/")
            if not info.is_dir():
                members[name] = old.read(info)
    names = set()
    for name in members:
        parts = name.split("/")
        names.update("/".join(parts[:i]) + "/" for i in range(1, len(parts)))
    names.update(members)
    aside = path + ".new"
    with zipfile.ZipFile(aside, "w") as new:
        new.writestr(_entry(top + "/", stamp), b"")
        for name in sorted(names):
            if name.endswith("/"):
                new.writestr(_entry(top + "/" + name, stamp), b"")
            else:
                new.writestr(_entry(top + "/" + name, stamp), members[name],
                             compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
    os.replace(aside, path)


def _entry(name, stamp):
    info = zipfile.ZipInfo(name, stamp)
    info.create_system = 0  # MS-DOS attributes, as Windows' own zips have
    info.external_attr = 0x10 if name.endswith("/") else 0x20  # folder, or archive bit
    return info


if __name__ == "__main__":
    main()
