#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Throughput of the compressed save against plain `zip -r` on the same files.
#
#   bench/run-zip-bench.sh [--mb 96] [--small 10000]     ($ZIP_SETS: the sets to run)
#
# Makes three sets: about MB MiB each with real encoders of already-compressed media (JPEG from
# cjpeg, H.264 MP4 from ffmpeg) and of uncompressed media (WAV from ffmpeg, BMP from ImageMagick),
# and SMALL small files (2-24 KiB pieces of the test fixtures, in folders of 1,000; goal >= 0.7
# against zip, >= 0.9 for the media). Each set is copied onto a fresh FAT32 image with mtools and deleted there, then, with the page
# cache warm, timed as `ornavel-cli recover --mode deleted --compress` (minus the same recover
# with --list, so only the save counts) and as `zip -r` of the original files; each is the best
# of $RUNS runs (default 3). Prints both rates and their ratio (ours / zip) per set, and checks
# that the archive holds the files byte for byte.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cli=${ORNAVEL_CLI:-$root/build/release/ornavel-cli}
mb=96
small=10000
while [ $# -gt 0 ]; do
  case $1 in
    --mb) mb=$2; shift 2 ;;
    --small) small=$2; shift 2 ;;
    *) sed -n '3,14s/^# \{0,1\}//p' "$0"; exit 2 ;;
  esac
done

source "$root/bench/common.sh"
need cjpeg libjpeg-turbo-progs
need ffmpeg ffmpeg
need convert imagemagick
need zip zip
need unzip unzip
need mkfs.fat dosfstools
need mcopy mtools
need openssl openssl
export MTOOLS_SKIP_CHECK=1

bench_dir zip

# Noise pictures stand for photos: cjpeg cannot shrink them much, and deflate cannot either.
make_media() {
  local out=$1 i=0
  mkdir -p "$out"
  while (( $(du -sm "$out" | cut -f1) < mb / 2 )); do
    { printf 'P6\n1600 1200\n255\n'; head -c $((1600 * 1200 * 3)) /dev/zero |
        openssl enc -aes-128-ctr -pass "pass:jpeg$i" -nosalt -pbkdf2 2>/dev/null; } |
      cjpeg -quality 90 > "$out/IMG$(printf %04d $i).JPG"
    i=$((i + 1))
  done
  i=0
  while (( $(du -sm "$out" | cut -f1) < mb )); do
    ffmpeg -v error -f lavfi -i "testsrc2=size=1280x720:rate=30,noise=alls=30:allf=t" -t 8 \
      -c:v libx264 -preset veryfast -b:v 8M -pix_fmt yuv420p "$out/MOV$(printf %04d $i).MP4"
    i=$((i + 1))
  done
}

make_raw() {
  local out=$1 i=0
  mkdir -p "$out"
  while (( $(du -sm "$out" | cut -f1) < mb / 2 )); do
    ffmpeg -v error -f lavfi -i "sine=frequency=$((220 + 110 * i)):duration=30" \
      -f lavfi -i "anoisesrc=duration=30:color=pink:amplitude=0.05:seed=$i" \
      -filter_complex amix=inputs=2 -ac 2 -ar 44100 -c:a pcm_s16le "$out/REC$(printf %04d $i).WAV"
    i=$((i + 1))
  done
  i=0
  while (( $(du -sm "$out" | cut -f1) < mb )); do
    convert -seed "$i" -size 1600x1200 plasma:fractal -type TrueColor \
      "BMP3:$out/PIC$(printf %04d $i).BMP"
    i=$((i + 1))
  done
}

# Small files as a camera card's thumbnails and sidecars are: pieces of real files, in folders.
make_small() {
  python3 - "$1" "$small" "$root/tests/fixtures" <<'PY'
import os, sys
out, count, fixtures = sys.argv[1], int(sys.argv[2]), sys.argv[3]
pool = b"".join(open(os.path.join(d, f), "rb").read()
                for d, _, files in sorted(os.walk(fixtures)) for f in sorted(files))
for i in range(count):
    folder = os.path.join(out, "D%02d" % (i // 1000))
    os.makedirs(folder, exist_ok=True)
    size = 2048 + (i * 7919) % (22 * 1024)
    start = (i * 104729) % (len(pool) - size)
    with open(os.path.join(folder, "S%05d.JPG" % i), "wb") as f:
        f.write(pool[start:start + size])
PY
}

# volume FILES IMAGE: a FAT32 image that held the files, now deleted.
volume() {
  local files=$1 img=$2 kb
  # 4 KiB clusters, and at least the 65,525 clusters FAT32 asks for.
  kb=$(( $(du -sk "$files" | cut -f1) * 5 / 4 + 65536 ))
  ((kb >= 300 * 1024)) || kb=$((300 * 1024))
  mkfs.fat -C -F 32 -s 8 "$img" "$kb" >/dev/null
  mcopy -s -i "$img" "$files"/* ::/
  for f in "$files"/*; do
    if [ -d "$f" ]; then mdel -i "$img" "::/$(basename "$f")/*"
    else mdel -i "$img" "::/$(basename "$f")"; fi
  done
}

best_of() {
  local best="" t0 t1 run
  for ((run = 0; run < ${RUNS:-3}; run++)); do
    rm -rf "$dir/out" && mkdir -p "$dir/out"
    t0=$(now)
    "$@" >/dev/null 2>&1
    t1=$(now)
    best=$(echo "$t1 - $t0" | bc -l | awk -v b="$best" '{ if (b == "" || $1 < b) print $1; else print b }')
  done
  echo "$best"
}

[ -x "$cli" ] || { echo "build first: bash tools/dev.sh demo (or set ORNAVEL_CLI)" >&2; exit 1; }
command -v bc >/dev/null || need bc bc
printf '%-8s %8s %10s %10s %12s %12s\n' set MiB "ours MB/s" "zip MB/s" "ours / zip" "archive/in"
for set in ${ZIP_SETS:-small media raw}; do
  files=$dir/$set
  [ -d "$files" ] || "make_$set" "$files"
  volume "$files" "$dir/$set.img"
  bytes=$(du -sb "$files" | cut -f1)
  cat "$dir/$set.img" > /dev/null && find "$files" -type f -exec cat {} + > /dev/null # warm the cache
  recover=("$cli" recover --mode deleted --source "$dir/$set.img" --types jpg,mp4,wav,bmp
    --on-conflict rename --log "$dir/log.txt")
  t_list=$(best_of "${recover[@]}" --list)
  t_ours=$(best_of "${recover[@]}" --output "$dir/out" --compress)
  archive=$(ls "$dir"/out/*.zip)
  unzip -tqq "$archive" >/dev/null
  # Every file's bytes are in the archive (the names differ: FAT marks a deleted entry in its
  # first character).
  mkdir -p "$dir/check" && (cd "$dir/check" && unzip -qo "$archive")
  cmp -s <(find "$files" -type f -exec md5sum {} + | cut -d' ' -f1 | sort) \
    <(find "$dir/check" -type f -exec md5sum {} + | cut -d' ' -f1 | sort) ||
    { echo "the archive of $set does not hold the files byte for byte" >&2; exit 1; }
  zip_size=$(stat -c %s "$archive")
  rm -rf "$dir/check"
  t_zip=$(best_of sh -c "cd '$files' && zip -q -r '$dir/out/plain.zip' .")
  t_save=$(echo "$t_ours - $t_list" | bc -l)
  awk -v s="$set" -v b="$bytes" -v o="$t_save" -v z="$t_zip" -v zs="$zip_size" 'BEGIN {
    printf "%-8s %8.1f %10.1f %10.1f %12.2f %12.2f\n", s, b / 1048576, b / o / 1e6, b / z / 1e6,
      z / o, zs / b }'
done
