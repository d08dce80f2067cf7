#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Recover Deleted on an exFAT volume of many small files (10% deleted) against `fls -r -d` on the
# same image, measured in one run; prints both times, their ratio, and our peak memory per listed
# item. The volume is filled through exfat-fuse on a loop device, so it runs as root.
#
#   bench/run-exfat-bench.sh [FILES]     (default 30000; $BENCH_DIR keeps the image for reruns)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cli=${ORNAVEL_CLI:-$root/build/release/ornavel-cli}
files=${1:-30000}
per_folder=1000
export LC_ALL=C.UTF-8

source "$root/bench/common.sh"
need mkfs.exfat exfatprogs
need mount.exfat-fuse exfat-fuse
need fls sleuthkit
[ -x /usr/bin/time ] || need /usr/bin/time time

bench_dir exfat
img=$dir/exfat-$files.img

if [ ! -f "$img" ]; then
  echo "building $img ($files files)..."
  tree=$dir/tree
  mnt=$dir/mnt
  rm -rf "$tree"
  for ((f = 0; f < files; f++)); do
    folder=$tree/D$((f / per_folder))
    ((f % per_folder)) || mkdir -p "$folder"
    printf 'photo %d\n' "$f" > "$folder/IMG_$f.JPG"
  done
  truncate -s 400M "$img"
  mkfs.exfat -c 4K "$img" >/dev/null
  mkdir -p "$mnt"
  loop=$(losetup -f --show "$img")
  mount.exfat-fuse "$loop" "$mnt" >/dev/null
  cp -r "$tree"/* "$mnt"/
  # Every tenth file deleted.
  rm -f "$mnt"/D*/IMG_*0.JPG
  umount "$mnt"
  losetup -d "$loop"
  rm -rf "$tree"
fi

time_deleted_listing "$img"
# The same scan choosing a type that no file has: every entry is read, nothing is listed. The
# difference in peak memory is what the listed items cost.
/usr/bin/time -o "$dir/time-none.txt" -f %M "$cli" recover --mode deleted --source "$img" \
  --types bmp --list --log "$dir/ornavel-log.txt" > /dev/null
base=$(tail -n 1 "$dir/time-none.txt")
listed=$(grep -c 'deleted$' "$dir/ours.txt" || true)
echo "fls -r -d:        ${theirs}s, $(grep -c . "$dir/fls.txt") entries"
echo "Recover Deleted:  ${ours}s, $listed deleted files listed, peak RSS $((rss / 1024)) MiB" \
  "($((base / 1024)) MiB when nothing is listed)"
awk -v o="$ours" -v t="$theirs" -v r="$rss" -v b="$base" -v n="$listed" 'BEGIN {
  printf "ours/fls time %.2f (goal <= 0.50); peak memory %.0f bytes per listed item\n", o / t,
    (n ? (r - b) * 1024 / n : 0) }'
