#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds volumes that are quick-formatted after they were filled, for the Recover Formatted tests:
#   ntfs-links.img            16 MiB NTFS, 512-byte clusters: nested folders, hard links (one file
#                             in two folders, one with forty names, so that its names overflow into
#                             extension records), files whose $DATA lies in an extension record
#                             (an attribute list), a resident, a compressed and a sparse file
#   ntfs-links-formatted.img  ntfs-links.img after mkntfs -Q over it
#   fat32-longroot.img        FAT32, 40 MiB, 512-byte clusters: a root folder whose long names fill
#                             a dozen clusters, folders made in between, and a crowded subfolder
#   fat32-longroot-formatted.img  fat32-longroot.img after mkfs.fat over it
# Each volume comes with NAME.manifest: "path<TAB>sha256" of every file it held when formatted
# NTFS paths with their MFT record as "path<TAB>sha256<TAB>record".
# Usage: make-formatted-fixtures.sh OUTDIR
# Exits with 2 when FUSE or ntfs-3g is missing.
set -euo pipefail

out=${1:?usage: make-formatted-fixtures.sh OUTDIR}
[ -e /dev/fuse ] && command -v ntfs-3g >/dev/null && command -v mkntfs >/dev/null || exit 2
mkdir -p "$out"
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 LC_ALL=C.UTF-8
work=$(mktemp -d)
mnt=$work/mnt
mkdir "$mnt"
trap 'mountpoint -q "$mnt" && umount "$mnt"; rm -rf "$work"' EXIT

payloads=$(
  cat <<'PY'
import hashlib
def payload(name, size):  # deterministic and incompressible
    out, counter = bytearray(), 0
    while len(out) < size:
        out += hashlib.sha256(f"{name}:{counter}".encode()).digest()
        counter += 1
    return bytes(out[:size])
PY
)

make_ntfs() {
  local img=$out/ntfs-links.img
  rm -f "$img"
  truncate -s 16M "$img"
  mkntfs -F -q -Q -s 512 -c 512 -L LINKS "$img" >/dev/null 2>&1
  ntfs-3g -o compression "$img" "$mnt"
  python3 - "$mnt" "$work/ntfs.list" <<PY
$payloads
import os, sys
root, listing = sys.argv[1], sys.argv[2]
written = {}

def write(path, data):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)
    written[path] = full

# Named streams first push the unnamed data stream written after them out to an extension record:
# the file gets an attribute list, as large fragmented files do.
def write_with_streams(path, tag, size):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    open(full, "wb").close()
    for i in range(14):
        os.setxattr(full, f"user.s{i:02d}", payload(f"{tag}{i}", 200))
    with open(full, "ab") as f:
        f.write(payload(tag, size))
    written[path] = full

write_with_streams("Videos/Trip 2024/Day one/clip.mp4", "clip", 600000)
write_with_streams("Videos/Trip 2024/Day one/short.mp4", "short", 300)
write("Videos/Trip 2024/drone.mov", payload("drone", 420000))
write("Pictures/Family/kids.jpg", payload("kids", 30000))
write("Pictures/Family/Grandma/portrait.jpg", payload("portrait", 12000))
write("Pictures/tiny.jpg", payload("tiny", 200))  # resident
# One file in two folders.
write("Pictures/Family/shared.jpg", payload("shared", 9000))
os.link(written["Pictures/Family/shared.jpg"], os.path.join(root, "Videos/shared link.jpg"))
written["Videos/shared link.jpg"] = os.path.join(root, "Videos/shared link.jpg")
# Forty names: most of them end up in extension records.
write("Music/album.mp3", payload("album", 15000))
os.makedirs(os.path.join(root, "Music/Links"))
for i in range(40):
    path = f"Music/Links/album with a long link name {i:02d}.mp3"
    os.link(written["Music/album.mp3"], os.path.join(root, path))
    written[path] = os.path.join(root, path)
# Compressed and sparse.
os.makedirs(os.path.join(root, "Packed"))
os.setxattr(os.path.join(root, "Packed"), "system.ntfs_attrib_be", (0x810).to_bytes(4, "big"))
text = "".join(f"line {i}: the quick brown fox jumps over the lazy dog\n" for i in range(3000))
write("Packed/notes.mp3", text.encode())
with open(os.path.join(root, "Packed/sparse.wav"), "wb") as f:
    f.write(payload("sparse-a", 9000))
    f.seek(200000)
    f.write(payload("sparse-b", 7000))
written["Packed/sparse.wav"] = os.path.join(root, "Packed/sparse.wav")

with open(listing, "w") as f:
    for path, full in sorted(written.items()):
        f.write(f"{path}\t{hashlib.sha256(open(full, 'rb').read()).hexdigest()}\n")
PY
  umount "$mnt"
  : >"$out/ntfs-links.manifest"
  while IFS=$'\t' read -r path sum; do
    printf '%s\t%s\t%s\n' "$path" "$sum" "$(ifind -n "$path" "$img")" >>"$out/ntfs-links.manifest"
  done <"$work/ntfs.list"
  cp "$img" "$out/ntfs-links-formatted.img"
  mkntfs -F -q -Q -s 512 -c 512 -L FORMATTED "$out/ntfs-links-formatted.img" >/dev/null 2>&1
}

make_fat32() {
  local img=$out/fat32-longroot.img
  rm -f "$img"
  mkfs.fat -C -F 32 -s 1 -n LONGROOT -i 13572468 "$img" $((40 * 1024)) >/dev/null
  python3 - "$work/fat" <<PY
$payloads
import os, sys
folder = sys.argv[1]
os.makedirs(folder)
for i in range(36):
    with open(os.path.join(folder, f"Root photo with a rather long name {i:02d}.jpg"), "wb") as f:
        f.write(payload(f"root{i}", 3000 + 97 * i))
for i in range(30):
    with open(os.path.join(folder, f"Crowded folder photo number {i:02d}.jpg"), "wb") as f:
        f.write(payload(f"crowded{i}", 2000 + 31 * i))
PY
  : >"$out/fat32-longroot.manifest"
  add() {  # SOURCE PATH
    mcopy -i "$img" "$1" "::/$2"
    printf '%s\t%s\n' "$2" "$(sha256sum <"$1" | cut -d' ' -f1)" >>"$out/fat32-longroot.manifest"
  }
  mmd -i "$img" ::/Crowded
  for i in $(seq -w 0 35); do
    add "$work/fat/Root photo with a rather long name $i.jpg" "Root photo with a rather long name $i.jpg"
    # Folders made while the root grows: their entries lie in its later clusters.
    if [[ $i == 12 || $i == 24 ]]; then
      mmd -i "$img" "::/Made after $i"
      add "$work/fat/Crowded folder photo number $i.jpg" "Made after $i/Inside photo.jpg"
    fi
  done
  for i in $(seq -w 0 29); do
    add "$work/fat/Crowded folder photo number $i.jpg" "Crowded/Crowded folder photo number $i.jpg"
  done
  cp "$img" "$out/fat32-longroot-formatted.img"
  mkfs.fat -F 32 -s 1 -n FORMATTED -i 42424242 "$out/fat32-longroot-formatted.img" >/dev/null
}

make_ntfs
make_fat32
