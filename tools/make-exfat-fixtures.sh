#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds exFAT volume images with the real tools (exfatprogs, and exfat-fuse on a loop device) for
# the volume reader tests:
#   exfat.img            64 MiB, 4 KiB clusters: nested folders, long and non-ASCII names, a
#                        fragmented file (FAT chain) and contiguous ones, deleted files and a deleted
#                        folder with files; Music/live-frag.mp3 stays, fragmented
#   exfat-formatted.img  exfat.img quick-formatted (mkfs.exfat run again over it)
#   payloads/NAME        the bytes written as each file, to compare copies with
# Usage: make-exfat-fixtures.sh OUTDIR   (needs root for the loop device and the FUSE mount)
set -euo pipefail

out=${1:?usage: make-exfat-fixtures.sh OUTDIR}
mkdir -p "$out/payloads"
export LC_ALL=C.UTF-8
work=$(mktemp -d)
mnt=$work/mnt
loop=
cleanup() {
  mountpoint -q "$mnt" && umount "$mnt"
  [[ -n $loop ]] && losetup -d "$loop"
  rm -rf "$work"
}
trap cleanup EXIT

# Deterministic filler bytes, different in every 32-byte piece: NAME:SIZE ... into payloads/.
python3 - "$out/payloads" keep1.jpg:30000 gone1.jpg:9000 spacer.bin:8192 three.jpg:20000 \
  frag.jpg:40000 live-frag.mp3:50000 song.mp3:12000 lost.jpg:15000 kept.jpg:5000 deep.jpg:7000 <<'PY'
import sys, hashlib, os
folder = sys.argv[1]
for entry in sys.argv[2:]:
    name, size = entry.split(":")
    out, counter = bytearray(), 0
    while len(out) < int(size):
        out += hashlib.sha256(f"{name}:{counter}".encode()).digest()
        counter += 1
    with open(os.path.join(folder, name), "wb") as f:
        f.write(bytes(out[:int(size)]))
PY
p=$out/payloads
long="A very long holiday name that goes on well past the hundred units one File Name entry set would need with more.jpg"

img=$out/exfat.img
rm -f "$img"
truncate -s 64M "$img"
mkfs.exfat -c 4K -L EXFATVOL "$img" >/dev/null
mkdir -p "$mnt"
loop=$(losetup -f --show "$img")
mount.exfat-fuse "$loop" "$mnt" >/dev/null
mkdir -p "$mnt/DCIM/100CANON" "$mnt/Music" "$mnt/Old/Deeper"
cp "$p/keep1.jpg" "$mnt/DCIM/100CANON/IMG_0001.JPG"
cp "$p/gone1.jpg" "$mnt/DCIM/100CANON/IMG_0002.JPG"
cp "$p/spacer.bin" "$mnt/DCIM/100CANON/spacer.bin"
cp "$p/three.jpg" "$mnt/DCIM/100CANON/$long"
cp "$p/keep1.jpg" "$mnt/DCIM/Ünïcödé façade.jpg"
cp "$p/song.mp3" "$mnt/Music/song.mp3"
cp "$p/lost.jpg" "$mnt/Old/lost.jpg"
cp "$p/kept.jpg" "$mnt/Old/kept.JPG"
cp "$p/deep.jpg" "$mnt/Old/Deeper/deep.jpg"
touch -d "2021-06-15 10:20:30" "$mnt/DCIM/100CANON/IMG_0002.JPG"
sync
# The gap the spacer leaves makes the next larger file fragmented: it needs a FAT chain.
rm "$mnt/DCIM/100CANON/spacer.bin"
sync
cp "$p/frag.jpg" "$mnt/DCIM/100CANON/frag.jpg"
sync
cp "$p/spacer.bin" "$mnt/Music/spacer.bin"
cp "$p/kept.jpg" "$mnt/Music/blocker.jpg"
sync
rm "$mnt/Music/spacer.bin"
sync
cp "$p/live-frag.mp3" "$mnt/Music/live-frag.mp3"
sync
rm "$mnt/DCIM/100CANON/IMG_0002.JPG" "$mnt/DCIM/100CANON/$long" "$mnt/DCIM/100CANON/frag.jpg"
rm -r "$mnt/Old"
umount "$mnt"
losetup -d "$loop"
loop=

cp "$img" "$out/exfat-formatted.img"
mkfs.exfat -c 4K -L FORMATTED "$out/exfat-formatted.img" >/dev/null
