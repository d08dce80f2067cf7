#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds FAT volume images with the real tools (dosfstools and mtools) for the volume reader tests:
#   fat16.img            FAT16, 80 MiB, 2 KiB clusters: folders, long and non-ASCII names, a
#                        fragmented file, deleted files and a deleted folder with files
#   fat32.img            FAT32, 40 MiB, 512-byte clusters: the same content
#   fat32-formatted.img  fat32.img quick-formatted (mkfs.fat run again over it)
#   sample-volume.img    FAT32, 33 MiB: deleted JPEG photos, a deleted folder and long names
# Usage: make-fat-fixtures.sh OUTDIR [--sample-only]
set -euo pipefail

out=${1:?usage: make-fat-fixtures.sh OUTDIR [--sample-only]}
here=$(cd "$(dirname "$0")/.." && pwd)
jpegs=$here/tests/fixtures/jpeg
mkdir -p "$out"
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 LC_ALL=C.UTF-8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Deterministic filler bytes, different in every 32-byte piece: NAME:SIZE ... into the work folder.
make_payloads() {
  python3 - "$work" "$@" <<'PY'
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
}

populate() {
  local img=$1
  mmd -i "$img" ::/DCIM ::/DCIM/100CANON ::/Music ::/Old
  cp "$jpegs/baseline.jpg" "$work/baseline.jpg"
  mcopy -i "$img" "$work/keep1.jpg" ::/DCIM/100CANON/IMG_0001.JPG
  mcopy -i "$img" "$work/gone1.jpg" ::/DCIM/100CANON/IMG_0002.JPG
  mcopy -i "$img" "$work/spacer.bin" ::/DCIM/100CANON/spacer.bin
  mcopy -i "$img" "$work/three.jpg" "::/DCIM/100CANON/A very long holiday name.jpg"
  mcopy -i "$img" "$work/baseline.jpg" "::/DCIM/Ünïcödé façade.jpg"
  mcopy -i "$img" "$work/song.mp3" ::/Music/song.mp3
  mcopy -i "$img" "$work/lost.jpg" ::/Old/lost.jpg
  mcopy -i "$img" "$work/keep1.jpg" ::/Old/kept.JPG
  # A gap left by a deleted file makes the next big file fragmented. On FAT32 the FSInfo sector's
  # next-free hint is cleared so that the search for free clusters starts at the beginning.
  mdel -i "$img" ::/DCIM/100CANON/spacer.bin
  if [[ $(dd if="$img" bs=1 skip=82 count=5 2>/dev/null) == FAT32 ]]; then
    printf '\xff\xff\xff\xff' | dd of="$img" bs=1 seek=$((512 + 492)) conv=notrunc 2>/dev/null
  fi
  mcopy -i "$img" "$work/frag.jpg" ::/DCIM/100CANON/frag.jpg
  mdel -i "$img" ::/DCIM/100CANON/IMG_0002.JPG "::/DCIM/100CANON/A very long holiday name.jpg"
  mdeltree -i "$img" ::/Old
}

make_fat16() {
  local img=$out/fat16.img
  rm -f "$img"
  mkfs.fat -C -F 16 -s 4 -n FAT16VOL -i 16161616 "$img" 81920 >/dev/null
  populate "$img"
}

make_fat32() {
  local img=$out/fat32.img
  rm -f "$img"
  mkfs.fat -C -F 32 -s 1 -n FAT32VOL -i 32323232 "$img" 40960 >/dev/null
  populate "$img"
  cp "$img" "$out/fat32-formatted.img"
  mkfs.fat -F 32 -s 1 -n FORMATTED -i 42424242 "$out/fat32-formatted.img" >/dev/null
}

make_sample() {
  local img=$out/sample-volume.img
  rm -f "$img"
  mkfs.fat -C -F 32 -s 1 -n PHOTOS -i 5a3e1e00 "$img" 33800 >/dev/null
  mmd -i "$img" ::/DCIM ::/DCIM/100PHOTO "::/Holiday pictures"
  mcopy -i "$img" "$jpegs/baseline.jpg" "::/DCIM/100PHOTO/Beach at sunset.jpg"
  mcopy -i "$img" "$jpegs/progressive.jpg" ::/DCIM/100PHOTO/IMG_0002.JPG
  mcopy -i "$img" "$jpegs/exif-thumb.jpg" "::/Holiday pictures/Mountain view with thumbnail.jpg"
  mcopy -i "$img" "$jpegs/small.jpg" "::/Holiday pictures/small.jpg"
  mcopy -i "$img" "$jpegs/small.jpg" ::/DCIM/kept.jpg
  mdel -i "$img" "::/DCIM/100PHOTO/Beach at sunset.jpg" ::/DCIM/100PHOTO/IMG_0002.JPG
  mdeltree -i "$img" "::/Holiday pictures"
}

if [[ ${2:-} != --sample-only ]]; then
  make_payloads keep1.jpg:5000 gone1.jpg:6000 spacer.bin:3000 three.jpg:5500 frag.jpg:20000 \
    lost.jpg:4000 song.mp3:7000
  make_fat16
  make_fat32
fi
make_sample
