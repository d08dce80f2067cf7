#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds a FAT32 image whose folders nest DEPTH deep ("D" inside "D" ...), one 512-byte cluster
# each, with a deleted DEEP.JPG in the deepest: a hostile volume for the tree code.
# Usage: make-deep-fat.sh IMAGE DEPTH
set -euo pipefail
image=${1:?usage: make-deep-fat.sh IMAGE DEPTH}
depth=${2:?usage: make-deep-fat.sh IMAGE DEPTH}
rm -f "$image"
# Room for the folders, the file, two FATs and the reserved sectors.
mkfs.fat -C -F 32 -s 1 -n DEEP "$image" $(((depth * 520 / 512 + 4000) / 2)) >/dev/null
python3 - "$image" "$depth" <<'PY'
import struct, sys
image, depth = sys.argv[1], int(sys.argv[2])
with open(image, "r+b") as f:
    boot = f.read(512)
    reserved, = struct.unpack_from("<H", boot, 14)
    fats = boot[16]
    fat_sectors, = struct.unpack_from("<I", boot, 36)
    data = reserved + fats * fat_sectors

    def entry(name, attributes, cluster, size=0):
        return struct.pack("<11sBBBHHHHHHHI", name, attributes, 0, 0, 0, 0x5A21, 0x5A21,
                           cluster >> 16, 0, 0x5A21, cluster & 0xFFFF, size)

    def write_cluster(cluster, payload):
        f.seek((data + cluster - 2) * 512)
        f.write(payload.ljust(512, b"\0"))

    fat = bytearray(fat_sectors * 512)
    f.seek(reserved * 512)
    fat[:12] = f.read(12)
    first = 3
    for k in range(depth + 1):  # the folders, then the file
        struct.pack_into("<I", fat, 4 * (first + k), 0x0FFFFFFF)
    for copy in range(fats):
        f.seek((reserved + copy * fat_sectors) * 512)
        f.write(fat)
    write_cluster(2, entry(b"D          ", 0x10, first))
    for k in range(depth):
        cluster, parent = first + k, (first + k - 1 if k else 0)
        body = entry(b".          ", 0x10, cluster) + entry(b"..         ", 0x10, parent)
        if k + 1 < depth:
            body += entry(b"D          ", 0x10, cluster + 1)
        else:
            body += entry(b"\xe5EEP    JPG", 0x20, cluster + 1, 4)  # deleted
        write_cluster(cluster, body)
    write_cluster(first + depth, b"deep")
PY
