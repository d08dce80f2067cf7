#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Regenerates tests/fixtures/jpeg/ with real encoders (libjpeg-turbo, exiftool).
# The input pictures come from a seeded generator, so a rerun gives the same bytes.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/tests/fixtures/jpeg"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

need() { command -v "$1" >/dev/null || { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$2"; }; }
need cjpeg libjpeg-turbo-progs
need exiftool libimage-exiftool-perl
need python3 python3

# picture W H SEED > file.ppm: gradients, filled shapes and seeded noise.
picture() {
  python3 - "$@" <<'PY'
import random, sys
w, h, seed = map(int, sys.argv[1:4])
rng = random.Random(seed)
shapes = []
for _ in range(6):
    cx, cy = rng.randrange(w), rng.randrange(h)
    r = rng.randrange(max(2, min(w, h) // 8), max(3, min(w, h) // 3))
    shapes.append((rng.random() < 0.5, cx, cy, r, [rng.randrange(256) for _ in range(3)]))
data = bytearray()
for y in range(h):
    for x in range(w):
        px = [x * 255 // max(1, w - 1), y * 255 // max(1, h - 1), (x + y) * 255 // max(1, w + h - 2)]
        for disc, cx, cy, r, color in shapes:
            if ((x - cx) ** 2 + (y - cy) ** 2 <= r * r) if disc else (abs(x - cx) <= r and abs(y - cy) <= r // 2):
                px = color
        data += bytes(min(255, max(0, c + rng.randint(-24, 24))) for c in px)
sys.stdout.buffer.write(b"P6\n%d %d\n255\n" % (w, h) + data)
PY
}

mkdir -p "$out"

# Over 32 KiB so the 63-sector search window has to slide.
picture 480 360 1 > "$work/a.ppm"
cjpeg -quality 85 -outfile "$out/baseline.jpg" "$work/a.ppm"

picture 400 300 2 > "$work/b.ppm"
cjpeg -quality 85 -progressive -outfile "$out/progressive.jpg" "$work/b.ppm"

# An Exif thumbnail is a complete JPEG (with its own end marker) inside APP1.
picture 320 240 3 > "$work/c.ppm"
picture 160 120 3 > "$work/t.ppm"
cjpeg -quality 80 -outfile "$out/exif-thumb.jpg" "$work/c.ppm"
cjpeg -quality 70 -outfile "$work/thumb.jpg" "$work/t.ppm"
exiftool -q -overwrite_original "-ThumbnailImage<=$work/thumb.jpg" "$out/exif-thumb.jpg"

picture 16 16 4 > "$work/d.ppm"
cjpeg -quality 90 -outfile "$out/small.jpg" "$work/d.ppm"

# Every fixture must end exactly at its FF D9 and decode cleanly.
for f in "$out"/*.jpg; do
  [ "$(tail -c 2 "$f" | od -An -tx1 | tr -d ' ')" = ffd9 ] || { echo "$f: no end marker at EOF" >&2; exit 1; }
  djpeg "$f" 2>"$work/err" >/dev/null
  [ ! -s "$work/err" ] || { echo "$f: decoder warnings:" >&2; cat "$work/err" >&2; exit 1; }
done
exiftool -b -ThumbnailImage "$out/exif-thumb.jpg" | cmp -s - "$work/thumb.jpg" \
  || { echo "exif-thumb.jpg: thumbnail missing" >&2; exit 1; }

ls -l "$out"
