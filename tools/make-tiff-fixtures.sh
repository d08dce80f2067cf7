#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Rebuilds the TIFF fixtures of tests/TiffScannersTest.cpp with ImageMagick
# (apt-get install imagemagick).
set -eu
out="$(dirname "$0")/../tests/fixtures/tiff"
mkdir -p "$out"
im=/usr/bin/convert
# Little-endian, one strip per 8 rows.
$im -size 64x48 gradient:red-blue -define tiff:endian=lsb -define tiff:rows-per-strip=8 \
  -compress none "$out/strips-le.tif"
# Big-endian, a single strip.
$im -seed 5 -size 40x30 plasma:fractal -define tiff:endian=msb -define tiff:rows-per-strip=30 \
  -compress none "$out/strip-be.tif"
# Tiled, LZW-compressed.
$im -size 96x64 gradient:green-yellow -define tiff:tile-geometry=32x32 -compress lzw \
  "$out/tiled-lzw.tif"
# Three pages: an IFD chain.
$im -size 32x32 xc:red xc:green xc:blue -compress none "$out/three-pages.tif"
