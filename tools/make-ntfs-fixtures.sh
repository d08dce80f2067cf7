#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds NTFS volume images with the real tools (mkntfs, and an ntfs-3g FUSE mount to fill them)
# for the volume reader tests:
#   ntfs4k.img            24 MiB, 4 KiB clusters: nested folders, resident files, a compressed
#                         folder, a sparse file, a file with an attribute list (its $DATA in an
#                         extension record; deleted, ntfs-3g drops its name), a kept file whose
#                         name and $DATA both live in extension records, kept files, deleted
#                         files and a deleted folder
#   ntfs512.img           the same content with 512-byte clusters
#   ntfs512-formatted.img ntfs512.img quick-formatted (mkntfs -Q over it)
#   sample-ntfs.img       8 MiB: deleted JPEG photos in folders and one kept photo
#   ntfs-4kn.img          the sample's content on a volume of 4,096-byte sectors
# Usage: make-ntfs-fixtures.sh OUTDIR [--sample-only]
# Exits with 2 when FUSE or ntfs-3g is missing.
set -euo pipefail

out=${1:?usage: make-ntfs-fixtures.sh OUTDIR [--sample-only]}
here=$(cd "$(dirname "$0")/.." && pwd)
jpegs=$here/tests/fixtures/jpeg
[ -e /dev/fuse ] && command -v ntfs-3g >/dev/null && command -v mkntfs >/dev/null || exit 2
mkdir -p "$out"
export LC_ALL=C.UTF-8
work=$(mktemp -d)
mnt=$work/mnt
mkdir "$mnt"
trap 'mountpoint -q "$mnt" && umount "$mnt"; rm -rf "$work"' EXIT

new_volume() {  # IMAGE MIB CLUSTER LABEL [SECTOR]
  rm -f "$1"
  truncate -s "$2M" "$1"
  mkntfs -F -q -Q -s "${5:-512}" -c "$3" -L "$4" "$1" >/dev/null 2>&1
}

populate() {  # IMAGE
  ntfs-3g -o compression "$1" "$mnt"
  python3 - "$mnt" "$jpegs" <<'PY'
import hashlib, os, shutil, sys
root, jpegs = sys.argv[1], sys.argv[2]

def payload(name, size):  # deterministic and incompressible
    out, counter = bytearray(), 0
    while len(out) < size:
        out += hashlib.sha256(f"{name}:{counter}".encode()).digest()
        counter += 1
    return bytes(out[:size])

def text(name, size):  # compresses well, but not to nothing
    lines = (f"{name} line {i}: the quick brown fox jumps over the lazy dog\n" for i in range(10**6))
    return "".join(next(lines) for _ in range(size // 40 + 1)).encode()[:size]

def write(path, data):
    path = os.path.join(root, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)

write("Photos/2023/Summer/beach.jpg", payload("beach", 20000))
write("Photos/2023/Summer/kept.jpg", payload("kept", 9000))
write("Photos/2023/Winter/snow.jpg", payload("snow", 70000))
shutil.copy(os.path.join(jpegs, "baseline.jpg"), os.path.join(root, "Photos/2023/baseline.jpg"))
write("Photos/tiny.jpg", payload("tiny", 300))  # resident: kept inside its MFT record
write("Photos/Ünïcödé façade.jpg", payload("unicode", 5000))

# A compressed folder: files made in it are compressed by ntfs-3g.
os.makedirs(os.path.join(root, "Compressed"))
os.setxattr(os.path.join(root, "Compressed"), "system.ntfs_attrib_be", (0x810).to_bytes(4, "big"))
write("Compressed/notes.jpg", text("notes", 150000))  # the last unit decompresses short
write("Compressed/mixed.jpg", text("mixed", 40000) + payload("mixed", 70000) + text("tail", 30001))
write("Compressed/kept.jpg", text("kept", 50000))
write("Compressed/zeros.jpg", bytes(200000))  # compressed to nothing: holes only

# A sparse file: data, a hole, data.
with open(os.path.join(root, "sparse.jpg"), "wb") as f:
    f.write(payload("sparse-a", 9000))
    f.seek(300000)
    f.write(payload("sparse-b", 7000))

# Many named streams push the unnamed $DATA out to an extension record: an attribute list.
def write_with_streams(name, tag):
    path = os.path.join(root, name)
    open(path, "wb").close()
    for i in range(14):
        os.setxattr(path, f"user.s{i:02d}", payload(f"{tag}{i}", 200))
    with open(path, "ab") as f:
        f.write(payload(tag, 50000))
    return path

write_with_streams("Photos/streams.jpg", "stream")
# The same, renamed: its only file name moves out to an extension record too.
os.rename(write_with_streams("Photos/renamed.jpg", "renamed"),
          os.path.join(root, "Photos/Renamed with streams.jpg"))

write("Old/old1.jpg", payload("old1", 12000))
write("Old/Inner/old2.jpg", payload("old2", 6000))
write("Old/Inner/small.jpg", payload("old-small", 200))

# Deleted last, so nothing reuses their clusters or records.
for path in ["Photos/2023/Summer/beach.jpg", "Photos/2023/Winter/snow.jpg",
             "Photos/2023/baseline.jpg", "Photos/tiny.jpg", "Photos/Ünïcödé façade.jpg",
             "Compressed/notes.jpg", "Compressed/mixed.jpg", "Compressed/zeros.jpg", "sparse.jpg",
             "Photos/streams.jpg"]:
    os.remove(os.path.join(root, path))
shutil.rmtree(os.path.join(root, "Old"))
PY
  umount "$mnt"
}

# Fills the volume with three-cluster files and deletes every other one, so that the MFT, when
# many files follow, grows into holes of an odd number of clusters.
make_fragmented() {
  local img=$out/ntfs512-fragmented.img
  new_volume "$img" 16 512 FRAGMENTED
  ntfs-3g "$img" "$mnt"
  python3 - "$mnt" <<'PY'
import hashlib, os, sys
root = sys.argv[1]

def payload(name, size):
    out, counter = bytearray(), 0
    while len(out) < size:
        out += hashlib.sha256(f"{name}:{counter}".encode()).digest()
        counter += 1
    return bytes(out[:size])

os.makedirs(os.path.join(root, "fill"))
count = 0
try:
    while True:
        with open(os.path.join(root, "fill", f"{count:05d}.bin"), "wb") as f:
            f.write(payload(f"fill{count}", 1536))
        count += 1
except OSError:  # the volume is full
    pass
for i in range(0, count, 2):
    os.remove(os.path.join(root, "fill", f"{i:05d}.bin"))
os.makedirs(os.path.join(root, "Photos"))
for i in range(1200):
    with open(os.path.join(root, "Photos", f"p{i:04d}.jpg"), "wb") as f:
        f.write(payload(f"photo{i}", 1536))
for i in range(0, 1200, 5):
    os.remove(os.path.join(root, "Photos", f"p{i:04d}.jpg"))
PY
  umount "$mnt"
  cp "$img" "$out/ntfs512-fragmented-formatted.img"
  mkntfs -F -q -Q -s 512 -c 512 -L FORMATTED "$out/ntfs512-fragmented-formatted.img" >/dev/null 2>&1
}

make_sample() {  # [IMAGE SECTOR]
  local img=${1:-$out/sample-ntfs.img}
  new_volume "$img" 8 4096 PHOTOS "${2:-512}"
  ntfs-3g "$img" "$mnt"
  mkdir -p "$mnt/DCIM/100PHOTO" "$mnt/Holiday pictures"
  cp "$jpegs/baseline.jpg" "$mnt/DCIM/100PHOTO/Beach at sunset.jpg"
  cp "$jpegs/progressive.jpg" "$mnt/DCIM/100PHOTO/IMG_0002.JPG"
  cp "$jpegs/exif-thumb.jpg" "$mnt/Holiday pictures/Mountain view with thumbnail.jpg"
  cp "$jpegs/small.jpg" "$mnt/Holiday pictures/small.jpg"
  cp "$jpegs/small.jpg" "$mnt/DCIM/kept.jpg"
  rm "$mnt/DCIM/100PHOTO/Beach at sunset.jpg" "$mnt/DCIM/100PHOTO/IMG_0002.JPG"
  rm -r "$mnt/Holiday pictures"
  umount "$mnt"
}

if [[ ${2:-} != --sample-only ]]; then
  new_volume "$out/ntfs4k.img" 24 4096 NTFS4K
  populate "$out/ntfs4k.img"
  new_volume "$out/ntfs512.img" 24 512 NTFS512
  populate "$out/ntfs512.img"
  cp "$out/ntfs512.img" "$out/ntfs512-formatted.img"
  mkntfs -F -q -Q -s 512 -c 512 -L FORMATTED "$out/ntfs512-formatted.img" >/dev/null 2>&1
  make_fragmented
  make_sample "$out/ntfs-4kn.img" 4096
fi
make_sample
