#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds volumes whose deleted files are to come back at their old paths, with the real tools:
#   folders-fat32.img  FAT32 (mkfs.fat + mtools), 40 MiB
#   folders-ntfs.img   NTFS (mkntfs + an ntfs-3g FUSE mount), 24 MiB
# Both hold the same tree: nested folders ("Pictures/Holiday 2019/Mountains/Lake.JPG"), the same
# name in two folders, photos, music (.mp3, .flac), a report.pdf, "notes" without an extension, a
# folder deleted with its files, and live files beside the deleted ones. Each image comes with
# IMAGE.manifest: one line per file written, "deleted|live <TAB> sha256 <TAB> path".
#   unsafe-fat32.img   FAT32 whose long names were patched after the files were written: a
#                      deleted file in Evil/ named "../../evil.jpg", and a folder named ".."
#                      holding a deleted inside.jpg (8.3 name only)
# Usage: make-folder-fixtures.sh OUTDIR
# Exits with 2 when FUSE or ntfs-3g is missing (the FAT images are built first).
set -euo pipefail

out=${1:?usage: make-folder-fixtures.sh OUTDIR}
mkdir -p "$out"
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 LC_ALL=C.UTF-8
work=$(mktemp -d)
mnt=$work/mnt
mkdir "$mnt"
trap 'mountpoint -q "$mnt" && umount "$mnt"; rm -rf "$work"' EXIT

# The tree: state, path, size. Sizes differ so no two files share content.
tree=(
  "deleted|Pictures/Holiday 2019/Mountains/Lake.JPG|23000"
  "deleted|Pictures/Holiday 2019/Beach party.jpg|9100"
  "deleted|Pictures/Holiday 2020/Lake.JPG|17000"
  "live|Pictures/Holiday 2020/kept.jpg|5000"
  "deleted|Documents/report.pdf|12345"
  "deleted|Documents/notes|777"
  "deleted|Documents/Old Letters/letter to Anna.txt|2100"
  "deleted|Documents/Old Letters/scan.tif|8800"
  "deleted|Music/Album 1/track01.flac|30000"
  "deleted|Music/song.mp3|7000"
  "live|Music/live.mp3|6000"
)
# The folder deleted with everything in it.
deleted_folder="Documents/Old Letters"

# Writes each file of the tree below FOLDER, dated 14 July 2019, and the manifest.
write_tree() {  # FOLDER MANIFEST
  python3 - "$1" "$2" "${tree[@]}" <<'PY'
import hashlib, os, sys
root, manifest = sys.argv[1], sys.argv[2]
when = 1563100000  # 2019-07-14
with open(manifest, "w") as m:
    for line in sys.argv[3:]:
        state, path, size = line.split("|")
        out, counter = bytearray(), 0
        while len(out) < int(size):
            out += hashlib.sha256(f"{path}:{counter}".encode()).digest()
            counter += 1
        data = bytes(out[:int(size)])
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
        os.utime(full, (when, when))
        m.write(f"{state}\t{hashlib.sha256(data).hexdigest()}\t{path}\n")
PY
}

make_fat() {
  local img=$out/folders-fat32.img src=$work/fat
  rm -f "$img"
  mkfs.fat -C -F 32 -s 1 -n FOLDERS -i 0f0f0f0f "$img" 40960 >/dev/null
  write_tree "$src" "$img.manifest"
  (cd "$src" && find . -mindepth 1 -type d | sort | sed 's|^\./|::/|' | tr '\n' '\0' |
    xargs -0 mmd -i "$img")
  (cd "$src" && find . -type f | sort | while read -r f; do
    mcopy -m -i "$img" "$f" "::/${f#./}"
  done)
  while IFS=$'\t' read -r state _ path; do
    [[ $state == deleted && $path != "$deleted_folder"/* ]] && mdel -i "$img" "::/$path"
  done <"$img.manifest"
  mdeltree -i "$img" "::/$deleted_folder"
}

# FAT32 with long names patched to steer a save outside its folder.
make_unsafe() {
  local img=$out/unsafe-fat32.img
  rm -f "$img"
  mkfs.fat -C -F 32 -s 1 -n UNSAFE "$img" 33800 >/dev/null
  head -c 3000 /dev/urandom >"$work/evil.jpg"
  head -c 2000 /dev/urandom >"$work/inside.jpg"
  mmd -i "$img" ::/Evil "::/dot folder"
  mcopy -i "$img" "$work/evil.jpg" ::/Evil/abcdefghij.jpg
  mcopy -i "$img" "$work/inside.jpg" "::/dot folder/inside.jpg"
  mdel -i "$img" ::/Evil/abcdefghij.jpg "::/dot folder/inside.jpg"
  python3 - "$img" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
def u16(text):
    return text.encode("utf-16-le")
def patch(old, new):
    at = data.find(old)
    assert at >= 0 and data.find(old, at + 1) < 0, old
    data[at:at + len(old)] = new
# "abcdefghij.jpg": its first five characters lie in the entry's first name field, the next six
# in the second.
patch(u16("abcde"), u16("../.."))
patch(u16("fghij."), u16("/evil."))
# "dot folder" becomes "..": the name ends at a NUL unit in its first field.
patch(u16("dot f"), u16("..") + b"\0\0" + b"\xff" * 4)
open(path, "wb").write(data)
PY
}

make_ntfs() {
  local img=$out/folders-ntfs.img
  rm -f "$img"
  truncate -s 24M "$img"
  mkntfs -F -q -Q -c 4096 -L FOLDERS "$img" >/dev/null 2>&1
  ntfs-3g "$img" "$mnt"
  write_tree "$mnt" "$img.manifest"
  while IFS=$'\t' read -r state _ path; do
    [[ $state == deleted && $path != "$deleted_folder"/* ]] && rm "$mnt/$path"
  done <"$img.manifest"
  rm -r "$mnt/$deleted_folder"
  umount "$mnt"
}

make_fat
make_unsafe
[ -e /dev/fuse ] && command -v ntfs-3g >/dev/null && command -v mkntfs >/dev/null || exit 2
make_ntfs
