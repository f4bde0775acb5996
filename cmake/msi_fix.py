#!/usr/bin/env python3
"""Makes an MSI that wixl wrote the same bytes from any build of the same files: the
summary information's package code (wixl draws a new one each time) becomes the one given,
and its times (wixl writes the clock's) those of SOURCE_DATE_EPOCH.

Usage: msi_fix.py MSI PACKAGE-CODE
"""
import os
import struct
import sys

import olefile

PACKAGE_CODE = 9  # PID_REVNUMBER
TIMES = (11, 12, 13)  # PID_LASTPRINTED, PID_CREATE_DTM, PID_LASTSAVE_DTM
VT_LPSTR = 30
VT_FILETIME = 64


def main():
    path, code = sys.argv[1], "{%s}" % sys.argv[2].strip("{}").upper()
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    filetime = (epoch + 11644473600) * 10000000  # 100 ns since 1601
    with olefile.OleFileIO(path, write_mode=True) as msi:
        stream = "\x05SummaryInformation"
        data = bytearray(msi.openstream(stream).read())
        (section,) = struct.unpack_from("<I", data, 44)
        (count,) = struct.unpack_from("<I", data, section + 4)
        for index in range(count):
            pid, offset = struct.unpack_from("<II", data, section + 8 + 8 * index)
            at = section + offset
            (kind,) = struct.unpack_from("<I", data, at)
            if pid == PACKAGE_CODE and kind == VT_LPSTR:
                (length,) = struct.unpack_from("<I", data, at + 4)
                value = code.encode("ascii") + b"\0"
                if len(value) != length:
                    sys.exit("%s: a package code of %d bytes, not %d" % (path, length, len(value)))
                data[at + 8:at + 8 + length] = value
            elif pid in TIMES and kind == VT_FILETIME:
                struct.pack_into("<Q", data, at + 4, filetime)
        msi.write_stream(stream, bytes(data))


if __name__ == "__main__":
    main()
