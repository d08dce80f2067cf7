#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fragmented files: how many Recover Advanced, Deleted and Formatted bring back whole, against
# PhotoRec on the same images.
#
#   bench/run-fragment-bench.sh [--json FILE] [--verbose] [--seed N]
#
# Builds the scenario images of bench/make-fragment-images.py (real JPEG, MP3, MP4, MOV, AVI,
# PNG, TIFF and DNG files in two pieces with random, zero, text or other files' data between them;
# intertwined; in three to eight pieces; out of order; with a piece missing; a whole photo in a
# video's gap; at 4 KiB clusters and one set at 32 KiB) and a used FAT32 card (as root also an
# exFAT one), then runs Recover Advanced and PhotoRec (package testdisk, installed here) on every
# scenario image, Recover Deleted and PhotoRec's free-space search on each card as it is, and
# Recover Formatted, Recover Advanced and PhotoRec on each card after a quick format. Prints per
# scenario and type how many originals each brought back exact (byte-identical), cut (right
# start, not whole) or missed, and the run times. It measures and asserts nothing: it exits
# non-zero only when a tool or the CLI is missing or the images cannot be built.
# $ORNAVEL_CLI picks the CLI (default build/release/ornavel-cli); $BENCH_DIR keeps the files and
# images for reruns; $BENCH_JOBS (default 1) recoveries run side by side (more only shortens the
# wall time: the run times then share the machine); $BENCH_PHOTOREC adds PhotoRec options
# ("options,paranoid_bf," for its brute-force JPEG search: many minutes per image).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cli=${ORNAVEL_CLI:-$root/build/release/ornavel-cli}
jobs=${BENCH_JOBS:-1}
photorec_options=${BENCH_PHOTOREC:-}
score_args=()
make_args=()
while [ $# -gt 0 ]; do
  case $1 in
    --json) score_args+=(--json "$(realpath -m "$2")"); shift 2 ;;
    --verbose) score_args+=(--verbose); shift ;;
    --seed) make_args+=(--seed "$2"); shift 2 ;;
    *) sed -n '4,22s/^# \{0,1\}//p' "$0"; exit 2 ;;
  esac
done
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8

source "$root/bench/common.sh"
tools=(python3:python3 convert:imagemagick cjpeg:libjpeg-turbo-progs
  exiftool:libimage-exiftool-perl lame:lame ffmpeg:ffmpeg mkfs.fat:dosfstools mcopy:mtools
  mshowfat:mtools photorec:testdisk)
# The exFAT card is written through exfat-fuse on a loop device: as root only.
[ "$(id -u)" = 0 ] && tools+=(mkfs.exfat:exfatprogs mount.exfat-fuse:exfat-fuse losetup:mount)
for t in "${tools[@]}"; do
  need "${t%%:*}" "${t#*:}" || true
  command -v "${t%%:*}" >/dev/null ||
    { echo "missing tool: ${t%%:*} (Debian package ${t#*:}) could not be installed" >&2; exit 1; }
done
[ -x "$cli" ] || { echo "build first: bash tools/dev.sh demo (or set ORNAVEL_CLI)" >&2; exit 1; }

bench_dir fragment
start=$(now)
python3 "$root/bench/make-fragment-images.py" "$dir" "${make_args[@]}" ||
  { echo "the scenario images could not be built" >&2; exit 1; }
built=$(now)

# run ID TOOL MODE IMAGE: one recovery into $dir/out/ID, its time and exit status in times.tsv.
run() {
  local id=$1 tool=$2 mode=$3 img=$dir/$4 out=$dir/out/$1 t0 t1 status=0
  mkdir -p "$out"
  t0=$(now)
  if [ "$tool" = ornavel ]; then
    local extra=()
    [ "$mode" = advanced ] || extra=(--on-conflict rename)
    "$cli" recover --mode "$mode" --source "$img" --output "$out" "${extra[@]}" --quiet --yes \
      --log "$dir/out/$id.log" < /dev/null > /dev/null 2> "$dir/out/$id.err" || status=$?
  else
    (cd "$out" && photorec /log /d "$out/recup" /cmd "$img" \
      "partition_none,${photorec_options}fileopt,everything,disable,jpg,enable,mp3,enable,mov,enable,riff,enable,png,enable,tif,enable,$mode,search") \
      < /dev/null > "$dir/out/$id.log" 2>&1 || status=$?
  fi
  t1=$(now)
  printf '%s\t%s\t%s\t%s\n' "$id" "$tool" "$status" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" \
    >> "$dir/times.tsv"
}

rm -rf "$dir/out" "$dir/times.tsv"
mkdir -p "$dir/out"
while IFS=$'\t' read -r id tool mode img; do
  run "$id" "$tool" "$mode" "$img" &
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
done < "$dir/runs.tsv"
wait
ran=$(now)

python3 "$root/bench/score-fragments.py" "$dir" "${score_args[@]}"
awk -v a="$start" -v b="$built" -v c="$ran" -v d="$(now)" -v j="$jobs" 'BEGIN {
  printf "wall time: %.0fs (images %.0fs, recoveries %.0fs with %d side by side, scoring %.0fs)\n",
    d - a, b - a, c - b, j, d - c }'
