#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds volumes holding live and deleted photos, for carving limited to free space:
#   fat32.img          48 MiB FAT32 (mkfs.fat + mtools), 512-byte clusters
#   ntfs.img           24 MiB NTFS (mkntfs + an ntfs-3g FUSE mount), 4 KiB clusters
#   exfat.img          32 MiB exFAT (mkfs.exfat + exfat-fuse on a loop device), 4 KiB clusters
#   disk.img           64 MiB disk, MBR (sfdisk): fat32.img as its first partition at sector
#                      2048, a second partition (sector 102400, 8,192 sectors) with no file
#                      system, and photos planted at sector 1000 (before the first), 103000 (in
#                      the second) and 120000 (unpartitioned)
#   fat32-damaged.img  fat32.img with the first sector of both FATs zeroed
#   fat32-fat1.img     fat32.img with the first sector of the first FAT zeroed (the second holds)
#   ntfs-damaged.img   ntfs.img with $Bitmap's MFT record (6) overwritten
# Each volume holds Pictures/live1.jpg and Pictures/live2.jpg (exif-thumb.jpg and small.jpg of
# tests/fixtures/jpeg) and held Pictures/old1.jpg and Pictures/old2.jpg (baseline.jpg and
# progressive.jpg), which are deleted.
# Usage: make-free-space-fixtures.sh OUTDIR
set -euo pipefail

out=${1:?usage: make-free-space-fixtures.sh OUTDIR}
here=$(cd "$(dirname "$0")/.." && pwd)
jpegs=$here/tests/fixtures/jpeg
mkdir -p "$out"
export LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
mnt=$work/mnt
loop=
mkdir "$mnt"
cleanup() {
  mountpoint -q "$mnt" && umount "$mnt"
  [[ -n $loop ]] && losetup -d "$loop"
  rm -rf "$work"
}
trap cleanup EXIT

# FAT32: the deleted photos are written first, so the live ones never take their clusters.
img=$out/fat32.img
truncate -s 48M "$img"
mkfs.fat -F 32 -s 1 -S 512 -n FREESPACE "$img" >/dev/null
mmd -i "$img" ::/Pictures
mcopy -i "$img" "$jpegs/baseline.jpg" ::/Pictures/old1.jpg
mcopy -i "$img" "$jpegs/progressive.jpg" ::/Pictures/old2.jpg
mcopy -i "$img" "$jpegs/exif-thumb.jpg" ::/Pictures/live1.jpg
mcopy -i "$img" "$jpegs/small.jpg" ::/Pictures/live2.jpg
mdel -i "$img" ::/Pictures/old1.jpg ::/Pictures/old2.jpg

fill() {  # MOUNTPOINT
  mkdir -p "$1/Pictures"
  cp "$jpegs/baseline.jpg" "$1/Pictures/old1.jpg"
  cp "$jpegs/progressive.jpg" "$1/Pictures/old2.jpg"
  sync
  cp "$jpegs/exif-thumb.jpg" "$1/Pictures/live1.jpg"
  cp "$jpegs/small.jpg" "$1/Pictures/live2.jpg"
  sync
  rm "$1/Pictures/old1.jpg" "$1/Pictures/old2.jpg"
}

img=$out/ntfs.img
truncate -s 24M "$img"
mkntfs -F -q -Q -c 4096 -L FREESPACE "$img" >/dev/null 2>&1
ntfs-3g "$img" "$mnt"
fill "$mnt"
umount "$mnt"

img=$out/exfat.img
truncate -s 32M "$img"
mkfs.exfat -c 4K -L FREESPACE "$img" >/dev/null
loop=$(losetup -f --show "$img")
mount.exfat-fuse "$loop" "$mnt" >/dev/null
fill "$mnt"
umount "$mnt"
losetup -d "$loop"
loop=

# A partitioned disk: the FAT32 volume at sector 2048, photos before it and past its end.
img=$out/disk.img
truncate -s 64M "$img"
printf 'start=2048, size=98304, type=c\nstart=102400, size=8192, type=83\n' | sfdisk -q "$img" >/dev/null
dd if="$out/fat32.img" of="$img" bs=512 seek=2048 conv=notrunc status=none
dd if="$jpegs/baseline.jpg" of="$img" bs=512 seek=1000 conv=notrunc status=none
dd if="$jpegs/exif-thumb.jpg" of="$img" bs=512 seek=103000 conv=notrunc status=none
dd if="$jpegs/progressive.jpg" of="$img" bs=512 seek=120000 conv=notrunc status=none

python3 - "$out" <<'PY'
import shutil, struct, sys
out = sys.argv[1]
for name, copies in (("fat32-damaged", 2), ("fat32-fat1", 1)):
    shutil.copy(f"{out}/fat32.img", f"{out}/{name}.img")
    with open(f"{out}/{name}.img", "r+b") as f:
        boot = f.read(512)
        sector, reserved = struct.unpack_from("<H", boot, 11)[0], struct.unpack_from("<H", boot, 14)[0]
        fat_size = struct.unpack_from("<I", boot, 36)[0]
        for copy in range(copies):
            f.seek((reserved + copy * fat_size) * sector)
            f.write(bytes(sector))
shutil.copy(f"{out}/ntfs.img", f"{out}/ntfs-damaged.img")
with open(f"{out}/ntfs-damaged.img", "r+b") as f:
    boot = f.read(512)
    sector, per_cluster = struct.unpack_from("<H", boot, 11)[0], boot[13]
    mft = struct.unpack_from("<Q", boot, 48)[0] * sector * per_cluster
    size = boot[64]
    record = 1 << (256 - size) if size > 127 else size * sector * per_cluster
    f.seek(mft + 6 * record)
    f.write(b"BAAD" + bytes(record - 4))
PY
