#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Recover Deleted on an NTFS volume of many small files (nine in ten deleted) against `fls -r -d`
# on the same image, measured in one run; prints both times, their ratio, and our peak memory per
# listed item. The volume is made by mkntfs and filled through an ntfs-3g FUSE mount (root).
#
#   bench/run-ntfs-bench.sh [FILES]     (default 100000; $BENCH_DIR keeps the image for reruns)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cli=${ORNAVEL_CLI:-$root/build/release/ornavel-cli}
files=${1:-100000}
per_folder=1000

source "$root/bench/common.sh"
need mkntfs ntfs-3g
need fls sleuthkit
[ -x /usr/bin/time ] || need /usr/bin/time time

bench_dir ntfs
img=$dir/ntfs-$files.img

if [ ! -f "$img" ]; then
  echo "building $img ($files files)..."
  truncate -s 1G "$img"
  mkntfs -F -q -Q -c 4096 "$img" >/dev/null 2>&1
  mkdir -p "$dir/mnt"
  ntfs-3g -o big_writes "$img" "$dir/mnt"
  python3 - "$dir/mnt" "$files" "$per_folder" <<'PY'
import os, sys
root, files, per_folder = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for f in range(files):
    folder = os.path.join(root, f"D{f // per_folder}")
    if f % per_folder == 0:
        os.mkdir(folder)
    with open(os.path.join(folder, f"IMG_{f}.JPG"), "w") as out:
        out.write(f"photo {f}\n")
for f in range(files):  # every file but every tenth deleted
    if f % 10:
        os.remove(os.path.join(root, f"D{f // per_folder}", f"IMG_{f}.JPG"))
PY
  umount "$dir/mnt"
fi

time_deleted_listing "$img"
# The program's own footprint, with no volume read: what is left is the cost of the tree.
/usr/bin/time -o "$dir/base.txt" -f %M "$cli" types > /dev/null
base=$(tail -n 1 "$dir/base.txt")
listed=$(grep -c 'deleted$' "$dir/ours.txt" || true)
echo "fls -r -d:        ${theirs}s, $(grep -c . "$dir/fls.txt") entries"
echo "Recover Deleted:  ${ours}s, $listed deleted files listed, peak RSS $((rss / 1024)) MiB"
awk -v o="$ours" -v t="$theirs" -v r="$rss" -v b="$base" -v n="$listed" 'BEGIN {
  printf "ours/fls time %.2f (goal <= 1.00)\n", o / t
  printf "peak memory %.0f bytes per listed item, %.0f above the program'"'"'s own %d KiB (goal < 200 + name)\n",
    (n ? r * 1024 / n : 0), (n ? (r - b) * 1024 / n : 0), b }'
