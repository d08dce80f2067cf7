#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds hostile-names.img: an 8 MiB NTFS volume (mkntfs, filled through an ntfs-3g FUSE mount,
# which stores names as given) whose file names hold what a terminal or a log reader acts on:
# ESC sequences that clear the screen or set the window title, BEL, CR, a C1 CSI, and line breaks
# that spell a log record. Two folders hold a file of the same such name, so a save by type meets
# a conflict whose skip is logged with the name. One plain non-ASCII name shows what stays as is.
# Usage: make-hostile-name-fixture.sh OUTDIR
# Exits with 2 when FUSE or ntfs-3g is missing.
set -euo pipefail

out=${1:?usage: make-hostile-name-fixture.sh OUTDIR}
[ -e /dev/fuse ] && command -v ntfs-3g >/dev/null && command -v mkntfs >/dev/null || exit 2
mkdir -p "$out"
export LC_ALL=C.UTF-8
mnt=$(mktemp -d)
trap 'mountpoint -q "$mnt" && umount "$mnt"; rmdir "$mnt"' EXIT

img=$out/hostile-names.img
rm -f "$img"
truncate -s 8M "$img"
mkntfs -F -q -Q -c 4096 -L HOSTILE "$img" >/dev/null 2>&1
ntfs-3g "$img" "$mnt"
python3 - "$mnt" <<'PY'
import os, sys
root = sys.argv[1]
names = [
    "title\x1b]0;owned\x07.jpg",
    "clear\x1b[2J\x1b[H.jpg",
    "back\rover.jpg",
    "csi\u009b31m.jpg",
    "forged\nSelected File(s)      : [999]\n.jpg",
    "Ünïcödé façade.jpg",
]
for folder in ("one", "two"):
    os.makedirs(os.path.join(root, folder))
    for i, name in enumerate(names):
        with open(os.path.join(root, folder, name), "wb") as f:
            f.write(bytes([i]) * (1000 + i))
PY
umount "$mnt"
