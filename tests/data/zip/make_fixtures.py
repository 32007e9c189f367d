#!/usr/bin/env python3
"""Writes the small ZIP archives the MiniZip tests read.

They are made by Python's own zipfile module (an independent ZIP writer),
with fixed dates so the bytes do not change from run to run; a few are then
patched at documented offsets to show damage. Run from this folder:

    python3 make_fixtures.py
"""
import struct
import zipfile

DATE = (2024, 5, 6, 7, 8, 10)


def write(path, members, comment=b""):
    with zipfile.ZipFile(path, "w") as z:
        for name, data, method in members:
            info = zipfile.ZipInfo(name, DATE)
            info.compress_type = method
            z.writestr(info, data)
        z.comment = comment


def central_records(data):
    end = data.rfind(b"PK\x05\x06")
    count, _size, offset = struct.unpack_from("<HII", data, end + 10)
    pos = offset
    for _ in range(count):
        n, m, k = struct.unpack_from("<HHH", data, pos + 28)
        yield pos
        pos += 46 + n + m + k


def patch(path, fn):
    data = bytearray(open(path, "rb").read())
    fn(data)
    open(path, "wb").write(bytes(data))


D, S = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED
TEXT = ("id,x,y\n" + "".join(f"{i},-{i}.125,{i * 3}.5\n" for i in range(200))).encode()
BINARY = bytes(range(256)) * 3

# Deflated and stored entries, a kanji name (UTF-8 flag set by zipfile) and a
# directory entry.
write("mixed.zip", [("points.csv", TEXT, D), ("raw.bin", BINARY, S), ("folder/", b"", S),
                    ("座標.csv", "東京,35.681236,139.767125\n".encode(), D)])
open("mixed-points.csv", "wb").write(TEXT)

# The largest archive comment the end record allows.
write("comment.zip", [("doc.kml", b"<kml/>", D)], comment=b"c" * 65535)

# 2 MiB of zeros, deflated to a few kilobytes.
write("zeros-2mib.zip", [("zeros.bin", bytes(2 * 1024 * 1024), D)])

# The header claims 2,147,483,647 uncompressed bytes for a few deflated ones.
write("huge-declared.zip", [("small.txt", b"only a few bytes", D)])
def claim_huge(data):
    struct.pack_into("<I", data, 22, 0x7FFFFFFF)  # local header
    for pos in central_records(data):
        struct.pack_into("<I", data, pos + 24, 0x7FFFFFFF)
patch("huge-declared.zip", claim_huge)

# Two deflated entries; the first one's data starts with a block of the
# reserved type 3, which no inflater accepts.
write("one-corrupt.zip", [("bad.txt", b"bad " * 50, D), ("good.txt", b"good " * 50, D)])
def corrupt_first(data):
    name_len, extra_len = struct.unpack_from("<HH", data, 26)
    data[30 + name_len + extra_len] = 0x07
patch("one-corrupt.zip", corrupt_first)

# A deflated entry of no bytes beside an ordinary one.
write("empty-deflated.zip", [("empty.txt", b"", D), ("full.txt", b"full", S)])

# The only entry claims method 12 (bzip2).
write("method12.zip", [("doc.kml", b"<kml/>", S)])
def method12(data):
    struct.pack_into("<H", data, 8, 12)
    for pos in central_records(data):
        struct.pack_into("<H", data, pos + 10, 12)
patch("method12.zip", method12)
