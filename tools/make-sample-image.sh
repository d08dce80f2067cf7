#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Regenerates samples/sample.img: a 2 MiB raw image with photos, music and video planted at
# sector boundaries among zeros, seeded random bytes and text, and samples/sample.manifest
# listing every planted file that carving gives back byte for byte. Extend by adding lines to
# the plan below.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
fixtures="$root/tests/fixtures"
fix="$fixtures/jpeg"
img="$root/samples/sample.img"
manifest="$root/samples/sample.manifest"
total_sectors=4096
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

need() { command -v "$1" >/dev/null || { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$2"; }; }
need jpegtran libjpeg-turbo-progs
need python3 python3

# Two more files made from the fixtures: restart markers in the scan data, and
# one padded with a comment to exactly two sectors so the next file starts right after its FF D9.
jpegtran -grayscale -restart 1 -optimize -outfile "$work/gray-restart.jpg" "$fix/baseline.jpg"
pad=$(( (512 - ($(stat -c %s "$fix/small.jpg") + 4) % 512) % 512 ))
wrjpgcom -comment "$(printf '%*s' "$pad" '' | tr ' ' '.')" "$fix/small.jpg" > "$work/aligned.jpg"

# Each step appends at the next sector boundary.
plan=(
  "zeros 16"
  "file $fix/baseline.jpg"
  "random 300 1"
  "file $fix/progressive.jpg"
  "file $fix/small.jpg"              # right after the previous file
  "text 20"
  "file $fix/exif-thumb.jpg"
  "zeros 100"
  "truncated $fix/baseline.jpg 20000" # header and part of the scan, then random bytes
  "random 400 2"
  "file $work/gray-restart.jpg"
  "zeros 200"
  "file $work/aligned.jpg"
  "file $fix/progressive.jpg"        # starts on the sector right after an FF D9
  "random 800 3"
  "file $fixtures/png/rgb.png"
  "file $fixtures/gif/animated.gif"
  "zeros 4"
  "file $fixtures/bmp/rgb.bmp"
  "file $fixtures/psd/layered.psd"
  "unlisted $fixtures/tiff/strips-le.tif" # TIFF is measured to its furthest strip plus a margin
  "random 30 4"
  "file $fixtures/audio/mpeg1-vbr-id3.mp3"
  "file $fixtures/audio/tone.wav"
  "file $fixtures/audio/tone.aiff"
  "file $fixtures/audio/tone.m4a"
  "file $fixtures/audio/notes-riff.mid"
  "zeros 10"
  "file $fixtures/video/clip.mp4"
  "file $fixtures/video/clip.mov"
  "file $fixtures/video/clip-3gp4.3gp"
  "file $fixtures/video/clip.avi"
  "file $fixtures/video/mpeg2-ps.mpg"
  "zeros-to $total_sectors"
)

sectors() { echo $(( $(stat -c %s "$img") / 512 )); }
pad_sector() { local r=$(( $(stat -c %s "$img") % 512 )); [ "$r" = 0 ] || head -c $((512 - r)) /dev/zero >> "$img"; }

# Seeded pseudo-random sectors; a sector that happens to start with FF D8 FF gets its
# first byte cleared so the filler never looks like a planted file.
random_sectors() {
  python3 - "$1" "$2" >> "$img" <<'PY'
import random, sys
n, seed = int(sys.argv[1]), int(sys.argv[2])
data = bytearray(random.Random(seed).randbytes(n * 512))
for s in range(0, len(data), 512):
    if data[s:s + 3] == b"\xff\xd8\xff":
        data[s] = 0
sys.stdout.buffer.write(data)
PY
}

text_sectors() {
  awk -v n=$(($1 * 512)) 'BEGIN {
    for (i = 0; n > 0; i++) {
      s = sprintf("Line %04d: plain text between the pictures, nothing to recover here.\n", i)
      s = substr(s, 1, n); printf "%s", s; n -= length(s)
    }
  }' >> "$img"
}

: > "$img"
echo "# start-sector size-bytes sha256 name" > "$manifest"
for step in "${plan[@]}"; do
  set -- $step
  case $1 in
    zeros)     head -c $(($2 * 512)) /dev/zero >> "$img" ;;
    zeros-to)  head -c $((($2 - $(sectors)) * 512)) /dev/zero >> "$img" ;;
    random)    random_sectors "$2" "$3" ;;
    text)      text_sectors "$2" ;;
    truncated)
      echo "# truncated, not listed: sector $(sectors), first $3 bytes of $(basename "$2")" >> "$manifest"
      head -c "$3" "$2" >> "$img" ;;
    jpeg|file)
      echo "$(sectors) $(stat -c %s "$2") $(sha256sum < "$2" | cut -d' ' -f1) $(basename "$2")" >> "$manifest"
      cat "$2" >> "$img" ;;
    unlisted)
      echo "# planted, not listed: sector $(sectors), $(basename "$2")" >> "$manifest"
      cat "$2" >> "$img" ;;
    *) echo "unknown step: $step" >&2; exit 1 ;;
  esac
  pad_sector
done

[ "$(sectors)" = "$total_sectors" ] || { echo "image is $(sectors) sectors, expected $total_sectors" >&2; exit 1; }

# Check: every manifest entry is intact, and apart from the one truncated file
# no other sector starts with a JPEG header.
python3 - "$img" "$manifest" <<'PY'
import hashlib, sys
img = open(sys.argv[1], "rb").read()
listed = set()
for line in open(sys.argv[2]):
    if line.startswith("#"):
        continue
    sector, size, digest, name = line.split()
    start = int(sector) * 512
    assert hashlib.sha256(img[start:start + int(size)]).hexdigest() == digest, name
    listed.add(int(sector))
heads = {s // 512 for s in range(0, len(img), 512) if img[s:s + 3] == b"\xff\xd8\xff"}
assert len(heads - listed) == 1, sorted(heads - listed)
PY

echo "$img: $(sectors) sectors, $(grep -vc "^#" "$manifest") files listed"
