#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Recover Advanced on a FAT32 volume of LIVE live and DELETED deleted photos (the four JPEGs of
# tests/fixtures/jpeg in turn, the deleted ones spread among the live ones), carving the whole
# volume and then only its free space, in one run; prints the items each found, both times and
# their ratio.
#
#   bench/run-free-space-bench.sh [LIVE] [DELETED]   (default 6000 and 1000; $BENCH_DIR keeps
#                                                     the image for reruns)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cli=${ORNAVEL_CLI:-$root/build/release/ornavel-cli}
live=${1:-6000}
deleted=${2:-1000}
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8

source "$root/bench/common.sh"
need mkfs.fat dosfstools
need mcopy mtools

bench_dir free-space
img=$dir/fat32-$live-$deleted.img

if [ ! -f "$img" ]; then
  echo "building $img ($live live, $deleted deleted photos)..."
  tree=$dir/Pictures
  rm -rf "$tree"
  mkdir -p "$tree"
  jpegs=("$root"/tests/fixtures/jpeg/{baseline,progressive,exif-thumb,small}.jpg)
  total=$((live + deleted))
  for ((i = 0; i < total; i++)); do cp "${jpegs[i % 4]}" "$tree/p$i.jpg"; done
  truncate -s 512M "$img"
  mkfs.fat -F 32 -S 512 -s 8 "$img" >/dev/null
  mcopy -s -i "$img" "$tree" ::/
  # The deleted ones evenly among the live ones.
  gone=()
  for ((d = 0; d < deleted; d++)); do gone+=("::/Pictures/p$((d * total / deleted)).jpg"); done
  mdel -i "$img" "${gone[@]}"
  rm -rf "$tree"
fi

scan() {  # OUTPUT [OPTION]: lists the JPEGs found; sets $seconds
  local t0 t1
  t0=$(now)
  "$cli" recover --mode advanced --types jpg --source "$img" --list \
    --log "$dir/ornavel-log.txt" "${@:2}" > "$1"
  t1=$(now)
  seconds=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
}
scan "$dir/all.txt"
whole=$seconds
scan "$dir/free.txt" --free-space-only
free=$seconds

count() { grep -c "$1" "$2" || true; }
echo "volume: $live live and $deleted deleted photos"
echo "whole volume:    $(count ' offset ' "$dir/all.txt") items," \
  "$(count 'inside live file' "$dir/all.txt") inside live files," \
  "$(count 'in free space' "$dir/all.txt") in free space; ${whole}s"
echo "free space only: $(count ' offset ' "$dir/free.txt") items," \
  "$(count 'inside live file' "$dir/free.txt") inside live files," \
  "$(count 'in free space' "$dir/free.txt") in free space; ${free}s"
awk -v f="$free" -v w="$whole" 'BEGIN { printf "free-space/whole time %.2f\n", f / w }'
