#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the smallest volume images the real tools make, each holding a few files and a few
# deleted ones, as seeds for the volume fuzz targets:
#   volumes/fat12.img  256 KiB FAT12
#   volumes/fat12-s1.img  FAT12 of 2 MiB, 512-byte clusters: its FAT spans 12 sectors, so chains
#                      cross them and entries straddle them; cut after its last data
#   volumes/fat16.img  FAT16 of 32 MiB (the least the reader takes), cut after its last data
#   volumes/fat32.img  FAT32 of 33 MiB (the least mtools takes), cut after its last data
#   volumes/exfat.img  2.25 MiB exFAT         volumes/ntfs.img   1 MiB NTFS, 512-byte clusters
#   disks/mbr.img      an MBR: a FAT12, an extended partition with two logical FAT12 ones and a
#                      FAT32, cut after its last data
#   disks/gpt.img      a GPT: an NTFS and a FAT12 partition
#   ntfs-records/, ntfs-index/  the NTFS volume's FILE and INDX records, one a file
# Usage: make-volume-seeds.sh OUTDIR   (needs root: a loop device and FUSE mounts)
set -euo pipefail

out=${1:?usage: make-volume-seeds.sh OUTDIR}
mkdir -p "$out/volumes" "$out/disks"
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8
work=$(mktemp -d)
mnt=$work/mnt
mkdir "$mnt"
loop=
cleanup() {
  mountpoint -q "$mnt" && umount "$mnt"
  [[ -n $loop ]] && losetup -d "$loop"
  rm -rf "$work"
}
trap cleanup EXIT

# NAME SIZE: deterministic bytes, different in every 32-byte piece.
payload() {
  python3 -c 'import hashlib, sys
name, size = sys.argv[1], int(sys.argv[2])
out = b"".join(hashlib.sha256(f"{name}:{i}".encode()).digest() for i in range(size // 32 + 1))
sys.stdout.buffer.write(out[:size])' "$1" "$2" >"$work/$1"
}
payload photo.jpg 3000
payload gone.jpg 2500
payload song.mp3 1800
payload lost.jpg 1200
payload long.bin 6000

fat() {  # IMAGE FAT-BITS KIB [mkfs.fat options...]
  local img=$1 bits=$2 kib=$3
  shift 3
  rm -f "$img"
  mkfs.fat -C -F "$bits" -n SEED "$@" "$img" "$kib" >/dev/null 2>&1
  mmd -i "$img" ::/DCIM ::/Old
  mcopy -i "$img" "$work/photo.jpg" ::/DCIM/IMG_0001.JPG
  mcopy -i "$img" "$work/gone.jpg" "::/DCIM/A long deleted name.jpg"
  mcopy -i "$img" "$work/long.bin" ::/DCIM/long.bin
  mcopy -i "$img" "$work/song.mp3" ::/song.mp3
  mcopy -i "$img" "$work/lost.jpg" ::/Old/lost.jpg
  mdel -i "$img" "::/DCIM/A long deleted name.jpg" ::/song.mp3
  mdeltree -i "$img" ::/Old
}

# Cuts an image after its last sector holding anything but zeros.
trim() {
  python3 - "$1" <<'PY'
import sys
path = sys.argv[1]
data = open(path, "rb").read()
end = len(data.rstrip(b"\0"))
open(path, "r+b").truncate((end + 511) // 512 * 512)
PY
}

# Fills a FUSE-mounted volume: files in folders, then some deleted.
populate_mounted() {
  mkdir -p "$mnt/DCIM" "$mnt/Old"
  cp "$work/photo.jpg" "$mnt/DCIM/IMG_0001.JPG"
  cp "$work/gone.jpg" "$mnt/DCIM/A long deleted name.jpg"
  cp "$work/long.bin" "$mnt/DCIM/long.bin"
  cp "$work/song.mp3" "$mnt/song.mp3"
  cp "$work/lost.jpg" "$mnt/Old/lost.jpg"
  sync
  rm "$mnt/DCIM/A long deleted name.jpg" "$mnt/song.mp3"
  rm -r "$mnt/Old"
  umount "$mnt"
}

exfat() {  # IMAGE KIB
  rm -f "$1"
  truncate -s "$2K" "$1"
  mkfs.exfat -L SEED "$1" >/dev/null
  loop=$(losetup -f --show "$1")  # exfat-fuse mounts block devices only
  mount.exfat-fuse "$loop" "$mnt" >/dev/null
  populate_mounted
  losetup -d "$loop"
  loop=
}

ntfs() {  # IMAGE KIB
  rm -f "$1"
  truncate -s "$2K" "$1"
  mkntfs -F -q -Q -s 512 -c 512 -L SEED "$1" >/dev/null 2>&1
  ntfs-3g "$1" "$mnt"
  populate_mounted
}

fat "$out/volumes/fat12.img" 12 256
fat "$out/volumes/fat12-s1.img" 12 2048 -s 1
trim "$out/volumes/fat12-s1.img"
fat "$out/volumes/fat16.img" 16 32800 -s 2
trim "$out/volumes/fat16.img"
fat "$out/volumes/fat32.img" 32 33300 -s 1
cp "$out/volumes/fat32.img" "$work/fat32.img"
trim "$out/volumes/fat32.img"
exfat "$out/volumes/exfat.img" 2304
ntfs "$out/volumes/ntfs.img" 1025

# DISK SECTORS LABEL-SCRIPT NUMBER:IMAGE...: the partitions the script makes, the ones named
# filled with the images.
disk() {
  local img=$1 sectors=$2 script=$3 number start
  shift 3
  rm -f "$img"
  truncate -s $((sectors * 512)) "$img"
  sfdisk -q --no-reread --no-tell-kernel "$img" <<<"$script" >/dev/null
  for part in "$@"; do
    number=${part%%:*}
    start=$(sfdisk -d "$img" | awk -v p="$img$number " 'index($0, p) == 1 {
      sub(/.*start= */, ""); sub(/,.*/, ""); print }')
    dd if="${part#*:}" of="$img" bs=512 seek="$start" conv=notrunc status=none
  done
}

fat "$work/p1.img" 12 128
disk "$out/disks/mbr.img" 69400 "label: dos
start=4, size=256, type=1
start=300, size=600, type=5
start=304, size=256, type=1
start=600, size=256, type=1
start=1000, size=66600, type=c" 1:"$work/p1.img" 5:"$work/p1.img" 6:"$work/p1.img" 3:"$work/fat32.img"
trim "$out/disks/mbr.img"

disk "$out/disks/gpt.img" 2400 "label: gpt
first-lba: 34
start=34, size=2050, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7
start=2100, size=256, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7" 1:"$out/volumes/ntfs.img" 2:"$work/p1.img"

# The NTFS volume's MFT records and index records on their own, for the record parsers.
python3 - "$out/volumes/ntfs.img" "$out" <<'PY'
import os, sys
image, out = open(sys.argv[1], "rb").read(), sys.argv[2]
for folder, magic, size in (("ntfs-records", b"FILE", 1024), ("ntfs-index", b"INDX", 4096)):
    os.makedirs(os.path.join(out, folder), exist_ok=True)
    found = [at for at in range(0, len(image), 512) if image[at:at + 4] == magic]
    for at in found[:24]:
        with open(os.path.join(out, folder, f"{at:08x}"), "wb") as f:
            f.write(image[at:at + size])
PY
