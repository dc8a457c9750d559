#!/usr/bin/env python3
"""same_png_size.py A.png B.png: both are PNG pictures of the same width and height."""
import struct
import sys


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        sys.exit(f"{path}: not a PNG picture")
    return struct.unpack(">II", head[16:24])


committed, rendered = (png_size(path) for path in sys.argv[1:3])
if committed != rendered:
    sys.exit(f"the README's picture is {committed[0]}x{committed[1]}, the build renders "
             f"{rendered[0]}x{rendered[1]}: copy the build's docs/drvlens-example-map.png over it")
