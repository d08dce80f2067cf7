#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Recover Deleted on a FAT32 volume of many small files (10% deleted) against `fls -r -d` on the
# same image, measured in one run; prints both times, their ratio, and our peak memory per listed
# item.
#
#   bench/run-fat-bench.sh [FILES]     (default 30000; $BENCH_DIR keeps the image for reruns)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cli=${ORNAVEL_CLI:-$root/build/release/ornavel-cli}
files=${1:-30000}
per_folder=1000
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8

source "$root/bench/common.sh"
need mkfs.fat dosfstools
need mcopy mtools
need fls sleuthkit
[ -x /usr/bin/time ] || need /usr/bin/time time

bench_dir fat
img=$dir/fat32-$files.img

if [ ! -f "$img" ]; then
  echo "building $img ($files files)..."
  tree=$dir/tree
  rm -rf "$tree"
  for ((f = 0; f < files; f++)); do
    folder=$tree/D$((f / per_folder))
    ((f % per_folder)) || mkdir -p "$folder"
    printf 'photo %d\n' "$f" > "$folder/IMG_$f.JPG"
  done
  truncate -s 400M "$img"
  mkfs.fat -F 32 -S 512 -s 8 "$img" >/dev/null
  mcopy -s -i "$img" "$tree"/* ::/
  # Every tenth file deleted.
  for ((d = 0; d * per_folder < files; d++)); do mdel -i "$img" "::/D$d/IMG_*0.JPG"; done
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
  printf "ours/fls time %.2f (goal <= 1.00); peak memory %.0f bytes per listed item\n", o / t,
    (n ? (r - b) * 1024 / n : 0) }'
