#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Carving-quality benchmark for Recover Advanced.

    bench/carve-quality.py [--keep DIR] [--cli PATH] [--seed N]

Makes files of every supported type with the real encoders (ffmpeg, ImageMagick, sox, lame; the
camera RAW files come from ../shared/corpus when it is there), several variants of each (bit and
sample rates, containers, fragmented MP4, Broadcast WAV, tags, header versions), plants them in a
disk image at sector-aligned offsets among random and zero filler (some back to back without a
gap, some cut short) and writes a manifest. Then runs `ornavel-cli recover --mode advanced --list`
on the image and prints, per type: exact (right start, right length), right start (length wrong),
missed, and the overall exact share.

A cut file counts as exact when its item holds every byte that is there and stops before the next
file or the source's end; a file cut by the source's end is the image's last. The corpus's camera
files are mostly stripped or truncated (their structures point past their bytes), so they are
judged as cut files too.
"""

import argparse
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
from collections import defaultdict

SECTOR = 512
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(os.path.dirname(ROOT), "shared", "corpus", "raw")


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def need(command, package):
    if shutil.which(command):
        return
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(["apt-get", "install", "-y", "-qq", "--no-install-recommends", package],
                   check=True, env=env)


def ffmpeg(out, *args):
    run("ffmpeg", "-nostdin", "-y", "-loglevel", "error", *args, out)


def make_files(d):
    """Returns [(type, variant, path)]; every file made by a real encoder."""
    files = []

    def add(kind, variant, path):
        if os.path.exists(path) and os.path.getsize(path) > 0:
            files.append((kind, variant, path))
        else:
            print(f"  (not made: {kind} {variant})", file=sys.stderr)

    def attempt(kind, variant, path, make):
        try:
            make(path)
        except subprocess.CalledProcessError:
            pass
        add(kind, variant, path)

    p = lambda name: os.path.join(d, name)
    # A picture with detail, so the encoders produce realistic entropy-coded data.
    run("convert", "-size", "640x480", "plasma:fractal", "-seed", "7", p("src.ppm"))
    run("convert", "-size", "160x120", "gradient:red-blue", p("small.ppm"))

    # Photos.
    for q in (50, 92):
        attempt("JPG", f"baseline q{q}", p(f"b{q}.jpg"),
                lambda o, q=q: run("convert", p("src.ppm"), "-quality", str(q), o))
    attempt("JPG", "progressive", p("prog.jpg"),
            lambda o: run("convert", p("src.ppm"), "-interlace", "JPEG", o))
    attempt("JPG", "restart markers", p("rst.jpg"),
            lambda o: run("convert", p("src.ppm"), "-define", "jpeg:restart-interval=4", o))
    attempt("JPG", "small 4:4:4", p("small.jpg"),
            lambda o: run("convert", p("small.ppm"), "-sampling-factor", "1x1", o))
    attempt("PNG", "rgb", p("rgb.png"), lambda o: run("convert", p("src.ppm"), o))
    attempt("PNG", "palette", p("pal.png"),
            lambda o: run("convert", p("small.ppm"), "-colors", "16", "PNG8:" + o))
    attempt("GIF", "still", p("still.gif"), lambda o: run("convert", p("small.ppm"), o))
    attempt("BMP", "v3 (40)", p("v3.bmp"), lambda o: run("convert", p("small.ppm"), "BMP3:" + o))
    attempt("BMP", "v5 (124)", p("v5.bmp"), lambda o: run("convert", p("small.ppm"), "BMP:" + o))
    attempt("BMP", "os2 (12)", p("os2.bmp"), lambda o: run("convert", p("small.ppm"), "BMP2:" + o))
    attempt("TIF", "strips", p("strips.tif"),
            lambda o: run("convert", p("src.ppm"), "-compress", "none", o))
    attempt("TIF", "lzw", p("lzw.tif"), lambda o: run("convert", p("src.ppm"), "-compress", "lzw", o))
    attempt("TIF", "tiled big-endian", p("tiled.tif"),
            lambda o: run("convert", p("small.ppm"), "-define", "tiff:tile-geometry=64x64",
                          "-endian", "MSB", o))
    attempt("PSD", "flat", p("flat.psd"), lambda o: run("convert", p("small.ppm"), o))
    attempt("PSD", "psb", p("big.psb"), lambda o: run("convert", p("small.ppm"), "PSB:" + o))

    # Audio.
    run("sox", "-n", "-r", "44100", "-c", "2", p("tone.wav"), "synth", "6", "sine", "440",
        "sine", "660")
    run("sox", "-n", "-r", "8000", "-c", "1", p("tone8k.wav"), "synth", "6", "sine", "300")
    attempt("MP3", "mpeg1 128k", p("a128.mp3"),
            lambda o: run("lame", "--silent", "-b", "128", p("tone.wav"), o))
    attempt("MP3", "mpeg1 vbr id3v2", p("vbr.mp3"),
            lambda o: run("lame", "--silent", "-V", "4", "--tt", "Tone", "--id3v2-only",
                          p("tone.wav"), o))
    attempt("MP3", "mpeg2 32k id3v1", p("m2.mp3"),
            lambda o: run("lame", "--silent", "--resample", "22.05", "-b", "32", "--tt", "Tone",
                          "--id3v1-only", p("tone.wav"), o))
    attempt("MP3", "mpeg2.5 8k 16k", p("m25.mp3"),
            lambda o: run("lame", "--silent", "-b", "16", p("tone8k.wav"), o))
    attempt("MP3", "ffmpeg 64k id3v1+v2", p("ff.mp3"),
            lambda o: ffmpeg(o, "-i", p("tone.wav"), "-c:a", "libmp3lame", "-b:a", "64k",
                             "-write_id3v1", "1", "-metadata", "title=Tone"))
    attempt("WAV", "pcm 44.1k", p("pcm.wav"), lambda o: shutil.copy(p("tone.wav"), o))
    attempt("WAV", "pcm 8k", p("pcm8.wav"), lambda o: shutil.copy(p("tone8k.wav"), o))
    attempt("WAV", "bwf (bext)", p("bwf.wav"),
            lambda o: ffmpeg(o, "-i", p("tone8k.wav"), "-write_bext", "1",
                             "-metadata", "description=bench"))
    attempt("WAV", "ffmpeg LIST", p("list.wav"),
            lambda o: ffmpeg(o, "-i", p("tone8k.wav"), "-metadata", "title=Tone"))
    attempt("AIF", "aiff", p("tone.aiff"), lambda o: run("sox", p("tone8k.wav"), o))
    attempt("AIF", "aifc", p("tone.aifc"),
            lambda o: run("sox", p("tone8k.wav"), "-t", "aifc", o))
    attempt("M4A", "aac", p("tone.m4a"),
            lambda o: ffmpeg(o, "-i", p("tone.wav"), "-c:a", "aac", "-b:a", "96k"))
    attempt("AMR", "narrow band", p("tone.amr"),
            lambda o: ffmpeg(o, "-i", p("tone8k.wav"), "-c:a", "libopencore_amrnb",
                             "-b:a", "12.2k"))

    # Video.
    clip = ["-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4", "-f", "lavfi",
            "-i", "sine=frequency=500:duration=4"]
    attempt("MP4", "plain", p("plain.mp4"),
            lambda o: ffmpeg(o, *clip, "-c:v", "mpeg4", "-q:v", "5", "-c:a", "aac", "-shortest"))
    attempt("MP4", "faststart", p("fast.mp4"),
            lambda o: ffmpeg(o, *clip, "-c:v", "mpeg4", "-q:v", "5", "-c:a", "aac",
                             "-movflags", "+faststart", "-shortest"))
    attempt("MP4", "fragmented", p("frag.mp4"),
            lambda o: ffmpeg(o, *clip, "-c:v", "mpeg4", "-q:v", "5", "-c:a", "aac",
                             "-movflags", "frag_keyframe+empty_moov", "-g", "25", "-shortest"))
    attempt("MP4", "dash (sidx, styp)", p("dash.mp4"),
            lambda o: ffmpeg(o, *clip, "-c:v", "mpeg4", "-q:v", "5", "-an",
                             "-movflags", "frag_keyframe+empty_moov+global_sidx", "-g", "25"))
    attempt("MOV", "quicktime", p("clip.mov"),
            lambda o: ffmpeg(o, *clip, "-c:v", "mpeg4", "-q:v", "5", "-c:a", "pcm_s16le",
                             "-shortest"))
    attempt("3GP", "3gp", p("clip.3gp"),
            lambda o: ffmpeg(o, *clip, "-c:v", "h263", "-s", "176x144", "-c:a", "aac",
                             "-ac", "1", "-ar", "8000", "-shortest"))
    attempt("AVI", "mpeg4", p("clip.avi"),
            lambda o: ffmpeg(o, *clip, "-c:v", "mpeg4", "-q:v", "5", "-c:a", "mp3", "-shortest"))
    attempt("MPG", "mpeg2 ps", p("clip.mpg"),
            lambda o: ffmpeg(o, *clip, "-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob",
                             "-shortest"))
    attempt("RM", "realmedia", p("clip.rm"),
            lambda o: ffmpeg(o, *clip, "-c:v", "rv10", "-c:a", "ac3", "-shortest"))

    # Camera RAW: real files from the corpus (some are stripped, still real headers and bodies).
    if os.path.isdir(CORPUS):
        for sub, kind in (("cr2", "CR2"), ("nef", "NEF"), ("arw", "ARW"), ("dng", "DNG"),
                          ("crw", "CRW"), ("mrw", "MRW"), ("raf", "RAF"), ("x3f", "X3F"),
                          ("psd", "PSD")):
            folder = os.path.join(CORPUS, sub)
            for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
                path = os.path.join(folder, name)
                if os.path.getsize(path) >= 1024:
                    files.append((kind, "corpus " + name, path))
    return files


def sectors(n):
    return (n + SECTOR - 1) // SECTOR


def build_image(files, img, rng):
    """Plants the files; returns the manifest rows (type, variant, start sector, length, cut)."""
    manifest, out, pos = [], bytearray(), 0

    def filler(n, kind):
        return bytes(n) if kind == 0 else rng.randbytes(n)

    out += filler(64 * SECTOR, 1)
    for i, (kind, variant, path) in enumerate(files):
        data = open(path, "rb").read()
        gap = i % 4  # 0: back to back, 1: zeros, 2 and 3: random
        if gap:
            out += filler(SECTOR * rng.randint(1, 40), 0 if gap == 1 else 1)
        start = len(out) // SECTOR
        out += data
        manifest.append((kind, variant, start, len(data), False))
        out += filler(sectors(len(data)) * SECTOR - len(data), 0 if gap == 1 else 1)
    # Cut files: one JPEG and one MP3 cut halfway with another file right behind, and an MP4
    # cut by the source's end.
    by_kind = {k: path for k, _, path in files}
    follow = open(files[0][2], "rb").read()
    for kind in ("JPG", "MP3", "WAV"):
        if kind not in by_kind:
            continue
        data = open(by_kind[kind], "rb").read()
        half = (len(data) // 2 // SECTOR) * SECTOR + 100
        start = len(out) // SECTOR
        out += data[:half]
        manifest.append((kind, "cut, next file behind", start, half, True))
        out += filler(sectors(half) * SECTOR - half, 1)
        manifest.append((files[0][0], files[0][1] + " (after cut)", len(out) // SECTOR,
                         len(follow), False))
        out += follow + filler(sectors(len(follow)) * SECTOR - len(follow), 1)
    if "MP4" in by_kind:
        data = open(by_kind["MP4"], "rb").read()
        cut = (len(data) * 2 // 3 // SECTOR) * SECTOR
        manifest.append(("MP4", "cut by the source's end", len(out) // SECTOR, cut, True))
        out += data[:cut]
    with open(img, "wb") as f:
        f.write(out)
    return manifest


ITEM = re.compile(r"^\s*file#\d+\.(\S+)\s+sector (\d+)\s+offset (-?\d+)\s+(\d+) bytes")


def scan(cli, img):
    found = {}
    text = subprocess.run([cli, "recover", "--mode", "advanced", "--source", img, "--list"],
                          check=True, capture_output=True, text=True).stdout
    for line in text.splitlines():
        m = ITEM.match(line)
        if m and int(m.group(3)) == 0:
            found.setdefault(int(m.group(2)), []).append((m.group(1), int(m.group(4))))
    return found


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--keep", help="folder for the files, image and manifest (kept)")
    ap.add_argument("--cli", default=os.path.join(ROOT, "build", "release", "ornavel-cli"))
    ap.add_argument("--seed", type=int, default=16)
    ap.add_argument("--verbose", action="store_true", help="one line per planted file")
    args = ap.parse_args()
    for command, package in (("ffmpeg", "ffmpeg"), ("convert", "imagemagick"), ("sox", "sox"),
                             ("lame", "lame")):
        need(command, package)

    d = args.keep or tempfile.mkdtemp(prefix="ornavel-carve-bench.")
    os.makedirs(d, exist_ok=True)
    try:
        files = make_files(d)
        img = os.path.join(d, "carve.img")
        manifest = build_image(files, img, random.Random(args.seed))
        with open(os.path.join(d, "manifest.txt"), "w") as f:
            for kind, variant, start, length, cut in manifest:
                f.write(f"{start} {length} {kind} {'cut ' if cut else ''}{variant}\n")
        image_sectors = os.path.getsize(img) // SECTOR
        found = scan(args.cli, img)

        starts = sorted(m[2] for m in manifest)
        table = defaultdict(lambda: [0, 0, 0])
        for kind, variant, start, length, cut in manifest:
            items = found.get(start, [])
            later = [s for s in starts if s > start]
            room = (later[0] if later else image_sectors) - start
            if cut or variant.startswith("corpus "):
                ok = any(length <= size <= room * SECTOR for _, size in items)
            else:
                ok = any(size == length for _, size in items)
            row = table[kind]
            verdict = "exact" if ok else "start" if items else "missed"
            row[0 if ok else 1 if items else 2] += 1
            if args.verbose:
                got = ", ".join(f"{e} {s}" for e, s in items) or "-"
                print(f"{verdict:6} {kind:4} {variant:36} {length:>9} -> {got}")

        print(f"{'type':6} {'exact':>6} {'start':>6} {'missed':>6}")
        total = [0, 0, 0]
        for kind in sorted(table):
            row = table[kind]
            total = [a + b for a, b in zip(total, row)]
            print(f"{kind:6} {row[0]:6} {row[1]:6} {row[2]:6}")
        n = sum(total)
        print(f"{'all':6} {total[0]:6} {total[1]:6} {total[2]:6}")
        print(f"exact share: {total[0]}/{n} = {100.0 * total[0] / n:.1f} %; right start: "
              f"{total[0] + total[1]}/{n} = {100.0 * (total[0] + total[1]) / n:.1f} %")
    finally:
        if not args.keep:
            shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    main()
