#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Regenerates tests/fixtures/{png,gif,bmp,psd}/ with ImageMagick's encoders. The pictures are
# drawn from fixed seeds and the time chunks are left out, so a rerun gives the same bytes.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Debian's ImageMagick; another convert earlier on the PATH may not be the real one.
im=/usr/bin/convert
[ -x "$im" ] || { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq imagemagick; }
"$im" -version | grep -q ImageMagick || { echo "$im is not ImageMagick" >&2; exit 1; }

# picture W H SEED COLOURS OUT: a gradient with seeded noise.
picture() {
  "$im" -size "$1x$2" gradient:"$4" -seed "$3" -attenuate 0.4 +noise Gaussian "$5"
}

for d in png gif bmp psd; do mkdir -p "$root/tests/fixtures/$d"; done
png=(-define png:exclude-chunks=date,time +set date:create +set date:modify)

picture 64 48 1 red-blue "$work/a.miff"
picture 48 32 2 yellow-green "$work/b.miff"
picture 40 40 3 white-black "$work/c.miff"

# PNG: truecolour with ancillary chunks, an interlaced palette file with transparency, 16-bit grey.
"$im" "$work/a.miff" "${png[@]}" "PNG24:$root/tests/fixtures/png/rgb.png"
"$im" "$work/b.miff" -transparent yellow -colors 16 -interlace PNG "${png[@]}" \
  "PNG8:$root/tests/fixtures/png/palette-interlaced.png"
"$im" "$work/c.miff" -colorspace Gray -depth 16 -define png:color-type=0 -define png:bit-depth=16 "${png[@]}" \
  "PNG:$root/tests/fixtures/png/gray16.png"

# GIF: one still picture, a looping animation (NETSCAPE2.0 extension, graphics controls), and a
# still picture with a comment long enough for three sub-blocks.
"$im" "$work/a.miff" -colors 32 "$root/tests/fixtures/gif/still.gif"
"$im" -delay 20 -loop 0 "$work/a.miff" -resize 48x32\! "$work/b.miff" "$work/c.miff" -resize 48x32\! \
  -colors 16 "$root/tests/fixtures/gif/animated.gif"
comment=$(printf 'comment %.0s' $(seq 1 75))
"$im" "$work/c.miff" -colors 8 -set comment "$comment" "$root/tests/fixtures/gif/comment.gif"

# BMP: the classic 40-byte info header, and the version-5 header (124 bytes) the scanner refuses.
"$im" "$work/b.miff" "BMP3:$root/tests/fixtures/bmp/rgb.bmp"
"$im" "$work/c.miff" -resize 16x16 "BMP:$root/tests/fixtures/bmp/v5.bmp"

# PSD: a flat uncompressed file, and a file with a merged picture and two PackBits layers.
"$im" "$work/a.miff" -depth 8 +set date:create +set date:modify -compress None \
  "$root/tests/fixtures/psd/flat.psd"
"$im" "$work/a.miff" -page +4+6 "$work/b.miff" -page +20+2 "$work/c.miff" -depth 8 \
  +set date:create +set date:modify -compress RLE "$root/tests/fixtures/psd/layered.psd"

ls -l "$root"/tests/fixtures/{png,gif,bmp,psd}
