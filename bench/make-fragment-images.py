#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Scenario images of fragmented files, for bench/run-fragment-bench.sh.

    bench/make-fragment-images.py DIR [--seed N] [--corpus DIR]

Makes real files with real encoders (cjpeg baseline, progressive and with a restart marker every
MCU row, a baseline photo given camera EXIF and a thumbnail by exiftool, lame MP3, ffmpeg H.264
MP4 and MOV and MJPEG AVI, ImageMagick PNG and TIFF, the complete DNG of the shared corpus when it
is there), each one different, and lays them out in images at a cluster size of 4 KiB (one set at
32 KiB), every piece starting on a cluster:

  two-pieces[-32k]  one file in two pieces, random / zero / text / other-file filler between them
                    (1 cluster to 3 MiB)
  intertwined       two to four files, each in two pieces, their pieces alternating
  many-pieces       three to eight pieces in order, random filler between them
  out-of-order      the second piece before the first (back to back, and 64 clusters apart)
  missing-piece     three pieces, the middle one overwritten with random bytes (never whole)
  file-in-gap       a whole photo (or MP3) between the two halves of a video or photo
  card              a FAT32 card (mkfs.fat + mtools): photos, a song, a RAW and videos written,
                    every other one deleted, new photos and videos written into the gaps (first
                    fit, so they fragment), two of those deleted again; card-deleted.img as it
                    is, card-formatted.img after a quick format over it
  card-exfat        the same on exFAT (mkfs.exfat, written through exfat-fuse on a loop device:
                    as root only)

Writes DIR/manifest.json (every original with its SHA-256, pieces and where it is scored),
DIR/runs.tsv (the recoveries to run on each image) and the originals in DIR/files/. The same seed
gives the same bytes; files already made are reused.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import random
import re
import shutil
import struct
import subprocess
import sys

KIB, MIB = 1024, 1024 * 1024
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(os.path.dirname(ROOT), "shared", "corpus", "raw")
DNG = os.path.join("dng", "tinydng-colorchart.dng")  # MIT-licensed, complete
TYPES = ["jpg-base", "jpg-prog", "jpg-rst", "jpg-exif", "mp3", "mp4", "mov", "avi", "png", "tif"]
EXT = {"mp3": "mp3", "mp4": "mp4", "mov": "mov", "avi": "avi", "png": "png", "tif": "tif",
       "dng": "dng"}


class Failed(Exception):
    pass


def run(*args, stdin=None, stdout=subprocess.DEVNULL, env=None):
    done = subprocess.run(args, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE, env=env)
    if done.returncode:
        raise Failed(f"{' '.join(args)}: exit status {done.returncode}\n"
                     f"{done.stderr.decode(errors='replace').strip()}")


def sha256(data):
    return hashlib.sha256(data).hexdigest()


class Files:
    """Makes each original once (by name) in DIR/files; the same name gives the same bytes."""

    def __init__(self, folder, corpus):
        self.dir = os.path.join(folder, "files")
        os.makedirs(self.dir, exist_ok=True)
        self.base = os.path.join(self.dir, "base.ppm")
        if not os.path.exists(self.base):
            run("convert", "-size", "2400x1800", "-seed", "1", "plasma:fractal",
                "ppm:" + self.base + ".tmp")
            os.replace(self.base + ".tmp", self.base)
        self.dng = os.path.join(corpus, DNG)
        if not os.path.isfile(self.dng):
            self.dng = None
        self.plan = None  # while planning: the files asked for, made later side by side

    def picture(self, seed, w, h, out):
        """A crop of the plasma with seeded noise: detail a camera's photo has."""
        rng = random.Random(seed)
        x, y = rng.randrange(0, 2400 - w), rng.randrange(0, 1800 - h)
        run("convert", self.base, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-seed", str(seed),
            "-attenuate", "0.4", "+noise", "Gaussian", "ppm:" + out)

    def make(self, kind, seed, big=False):
        """Path of a file of KIND, different for every SEED; BIG makes a camera-sized one."""
        if kind == "dng":
            return self.dng
        ext = EXT.get(kind, "jpg")
        path = os.path.join(self.dir, f"{kind}-{seed}{'-big' if big else ''}.{ext}")
        if self.plan is not None:
            self.plan.append((kind, seed, big))
            return self.stand_in
        if os.path.exists(path):
            return path
        rng = random.Random(f"{kind}/{seed}/{big}")
        tmp = path + ".tmp." + ext
        ppm = path + ".ppm"
        ff = ["ffmpeg", "-nostdin", "-y", "-loglevel", "error"]
        exact = ["-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact",
                 "-map_metadata", "-1"]
        if kind.startswith("jpg"):
            w, h = rng.choice([(1600, 1200), (2048, 1536)] if big else
                              [(800, 600), (1024, 768), (1280, 960), (1600, 1200)])
            self.picture(seed, w, h, ppm)
            opts = {"jpg-base": [], "jpg-exif": [], "jpg-prog": ["-progressive"],
                    "jpg-rst": ["-restart", "1"]}[kind]
            with open(ppm, "rb") as src, open(tmp, "wb") as dst:
                run("cjpeg", "-quality", str(rng.choice([85, 90, 95])), *opts, stdin=src,
                    stdout=dst)
            if kind == "jpg-exif":
                thumb = path + ".thumb.jpg"
                run("convert", ppm, "-resize", "160x120", "-quality", "75", "-strip",
                    "jpg:" + thumb)
                run("exiftool", "-q", "-overwrite_original", "-Make=Canon",
                    "-Model=Canon EOS 40D", f"-DateTimeOriginal=2024:05:{1 + seed % 28:02} 10:00:00",
                    "-ExposureTime=1/125", "-FNumber=5.6", "-ISO=200", "-Orientation=1",
                    "-ThumbnailImage<=" + thumb, tmp)
                os.remove(thumb)
            os.remove(ppm)
        elif kind in ("png", "tif"):
            w, h = rng.choice([(480, 360), (640, 480), (800, 600)])
            self.picture(seed, w, h, ppm)
            extra = ["-define", "png:exclude-chunks=date,time"] if kind == "png" else \
                ["-compress", "none"]
            run("convert", ppm, "-strip", *extra, ("PNG24:" if kind == "png" else "TIFF:") + tmp)
            os.remove(ppm)
        elif kind == "mp3":
            secs = rng.randint(8, 24) * (2 if big else 1)
            wav = path + ".wav"
            run(*ff, "-f", "lavfi", "-i",
                f"sine=frequency={rng.randint(200, 900)}:duration={secs}", "-f", "lavfi", "-i",
                f"anoisesrc=seed={seed}:amplitude=0.2:duration={secs}", "-filter_complex",
                "amix=inputs=2", "-ac", "2", "-ar", "44100", *exact, wav)
            run("lame", "--silent", "-b", "128", "--tt", f"Song {seed}", wav, tmp)
            os.remove(wav)
        else:  # mp4, mov, avi
            secs = rng.randint(2, 4) * (2 if big else 1)
            size = "640x360" if kind != "avi" else "320x240"
            video = ["-f", "lavfi", "-i",
                     f"testsrc2=size={size}:rate=25:duration={secs},"
                     f"noise=alls=12:allf=t:all_seed={seed}",
                     "-f", "lavfi", "-i", f"sine=frequency={rng.randint(300, 800)}:duration={secs}"]
            codec = {"mp4": ["-c:v", "libx264", "-preset", "veryfast", "-crf", "26", "-c:a", "aac",
                             "-b:a", "96k"],
                     "mov": ["-c:v", "libx264", "-preset", "veryfast", "-crf", "26", "-c:a",
                             "pcm_s16le", "-ac", "1"],
                     "avi": ["-c:v", "mjpeg", "-q:v", "6", "-c:a", "pcm_s16le", "-ac", "1"]}[kind]
            run(*ff, *video, *codec, *exact, tmp)
        os.replace(tmp, path)
        return path


    def make_all(self, wanted, jobs):
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            return list(pool.map(lambda w: self.make(*w), wanted))

    def planned(self, build, jobs):
        """Runs BUILD once to learn the files it needs, makes them side by side, runs it again."""
        self.stand_in = os.path.join(self.dir, "stand-in")
        with open(self.stand_in, "wb") as f:
            f.write(bytes(4 * MIB))
        self.plan = []
        build()
        wanted, self.plan = self.plan, None
        self.make_all(wanted, jobs)
        os.remove(self.stand_in)
        return build()


class Layout:
    """One image being laid out: pieces on cluster boundaries among fillers."""

    def __init__(self, name, cluster, rng, donors, text):
        self.name, self.cluster, self.rng = name, cluster, rng
        self.donors, self.text = donors, text
        self.buf = bytearray()
        self.files = []
        self.fill("random", MIB)

    def fill(self, kind, n, of=None):
        if kind == "zero":
            self.buf += bytes(n)
        elif kind == "text":
            start = self.rng.randrange(len(self.text))
            out = bytearray()
            while len(out) < n:
                out += self.text[start:]
                start = 0
            self.buf += out[:n]
        elif kind == "other":
            # Other files' data from their middle on, of the same type first: what a carver
            # must not take for the file's continuation.
            own = [d for k, d in self.donors if k == of]
            rest = [d for k, d in self.donors if k != of]
            self.rng.shuffle(rest)
            out = bytearray()
            for data in own + rest:
                out += data[len(data) // 3:]
                if len(out) >= n:
                    break
            self.buf += out[:n]
        else:
            self.buf += self.rng.randbytes(n)

    def align(self, kind="random"):
        """Fills to the next cluster (a file's last cluster holds old bytes after its end)."""
        self.fill(kind, -len(self.buf) % self.cluster)

    def clusters(self, n):
        return n * self.cluster

    def cut(self, size, pieces):
        """PIECES cut points on cluster boundaries, each piece at least a cluster."""
        full = (size - 1) // self.cluster  # clusters wholly before the last byte
        points = sorted(self.rng.sample(range(1, full + 1), pieces - 1))
        bounds = [0] + [p * self.cluster for p in points] + [size]
        return [(bounds[i], bounds[i + 1]) for i in range(pieces)]

    def place(self, data, span):
        """Puts data[span] at the next cluster; returns its (offset, length)."""
        self.align()
        at = len(self.buf)
        self.buf += data[span[0]:span[1]]
        return (at, span[1] - span[0])

    def original(self, kind, path, scenario, variant, pieces, missing=False):
        data = open(path, "rb").read()
        self.files.append({"type": kind, "scenario": scenario, "variant": variant,
                           "image": self.name, "file": os.path.abspath(path),
                           "size": len(data), "sha256": sha256(data),
                           "pieces": pieces, "fragmented": len(pieces) > 1,
                           "missing_piece": missing})

    def gap(self):
        self.align()
        self.fill("random", self.clusters(self.rng.randint(16, 64)))

    def write(self, folder):
        self.align()
        self.fill("random", MIB)
        path = os.path.join(folder, self.name + ".img")
        with open(path + ".tmp", "wb") as f:
            f.write(self.buf)
        os.replace(path + ".tmp", path)
        return path


def scenario_images(files, folder, seed, text):
    """The raw scenario images; returns the manifest rows of their originals."""
    seeds = iter(range(seed * 100000, seed * 100000 + 100000))
    donors = [(k, open(files.make(k, next(seeds)), "rb").read()) for k in TYPES for _ in (0, 1)]
    types = TYPES + (["dng"] if files.dng else [])
    made = []

    def new(name, cluster):
        lay = Layout(name, cluster, random.Random(f"{seed}/{name}"), donors, text)
        made.append(lay)
        return lay

    def two_pieces(lay, fillers):
        for kind in types:
            for filler, gap in (fillers[:1] if kind == "dng" else fillers):
                path = files.make(kind, next(seeds))
                data = open(path, "rb").read()
                a, b = lay.cut(len(data), 2)
                first = lay.place(data, a)
                lay.align(filler)
                lay.fill(filler, gap, of=kind)
                second = lay.place(data, b)
                lay.original(kind, path, lay.name, f"{filler} {gap // KIB} KiB", [first, second])
                lay.gap()

    two_pieces(new("two-pieces", 4 * KIB),
               [("random", 4 * KIB), ("other", 4 * KIB), ("zero", 64 * KIB), ("text", 64 * KIB),
                ("zero", MIB), ("text", MIB), ("random", 3 * MIB), ("other", 3 * MIB)])
    two_pieces(new("two-pieces-32k", 32 * KIB),
               [("random", 32 * KIB), ("other", 32 * KIB), ("random", MIB), ("other", MIB)])

    lay = new("intertwined", 4 * KIB)
    for group in (["jpg-base", "jpg-base"], ["jpg-prog", "mp3"], ["mp4", "jpg-exif"],
                  ["png", "tif"], ["mov", "avi"], ["jpg-base", "jpg-rst", "jpg-prog"],
                  ["mp4", "mov", "jpg-exif"], ["mp3", "png", "avi"],
                  ["jpg-base", "jpg-exif", "jpg-rst", "png"], ["mp3", "mp4", "tif", "mov"]):
        paths = [files.make(k, next(seeds)) for k in group]
        datas = [open(p, "rb").read() for p in paths]
        spans = [lay.cut(len(d), 2) for d in datas]
        placed = [[] for _ in group]
        for piece in (0, 1):
            for i, data in enumerate(datas):
                placed[i].append(lay.place(data, spans[i][piece]))
        for kind, path, pieces in zip(group, paths, placed):
            lay.original(kind, path, lay.name, f"{len(group)} files", pieces)
        lay.gap()

    lay = new("many-pieces", 4 * KIB)
    for i, kind in enumerate(types):
        for n in ((4,) if kind == "dng" else (3 + i % 3, 6 + i % 3)):
            path = files.make(kind, next(seeds))
            data = open(path, "rb").read()
            pieces = []
            for span in lay.cut(len(data), n):
                pieces.append(lay.place(data, span))
                lay.fill("random", lay.clusters(lay.rng.randint(1, 64)))
            lay.original(kind, path, lay.name, f"{n} pieces", pieces)
            lay.gap()

    lay = new("out-of-order", 4 * KIB)
    for kind in types:
        for gap in ((0,) if kind == "dng" else (0, 64)):
            path = files.make(kind, next(seeds))
            data = open(path, "rb").read()
            a, b = lay.cut(len(data), 2)
            second = lay.place(data, b)
            lay.align()
            lay.fill("random", lay.clusters(gap))
            first = lay.place(data, a)
            lay.original(kind, path, lay.name, f"gap {gap} clusters", [first, second])
            lay.gap()

    lay = new("missing-piece", 4 * KIB)
    for kind in types:
        path = files.make(kind, next(seeds))
        data = open(path, "rb").read()
        a, lost, c = lay.cut(len(data), 3)
        first = lay.place(data, a)
        lay.align()
        lay.fill("random", lost[1] - lost[0])
        last = lay.place(data, c)
        lay.original(kind, path, lay.name, "middle piece overwritten", [first, last], True)
        lay.gap()

    lay = new("file-in-gap", 4 * KIB)
    for outer, inner in [(v, p) for v in ("mp4", "mov", "avi")
                         for p in ("jpg-base", "jpg-exif", "png", "tif")] + \
            [("jpg-base", "jpg-prog"), ("jpg-exif", "jpg-base"), ("jpg-rst", "mp3")]:
        opath, ipath = files.make(outer, next(seeds)), files.make(inner, next(seeds))
        odata, idata = open(opath, "rb").read(), open(ipath, "rb").read()
        a, b = lay.cut(len(odata), 2)
        first = lay.place(odata, a)
        whole = lay.place(idata, (0, len(idata)))
        second = lay.place(odata, b)
        lay.original(outer, opath, lay.name, f"around a {inner}", [first, second])
        lay.original(inner, ipath, lay.name, f"whole, inside a {outer}", [whole])
        lay.gap()

    rows = []
    for lay in made:
        if files.plan is None:
            lay.write(folder)
        rows += lay.files
    return [lay.name for lay in made], rows


class FatCard:
    """A FAT32 card written through mtools, on an image file."""

    name = "card"

    def __init__(self, work, cluster):
        self.work = work
        self.env = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8", TZ="UTC")
        self.format("0C0FFEE0")
        boot = open(work, "rb").read(512)
        self.sector, _, reserved, fats = struct.unpack_from("<HBHB", boot, 11)
        fat_sectors = struct.unpack_from("<I", boot, 36)[0]
        self.info = struct.unpack_from("<H", boot, 48)[0] * self.sector
        self.heap = (reserved + fats * fat_sectors) * self.sector
        self.cluster = cluster
        run("mmd", "-i", work, "::/DCIM", "::/DCIM/100CAMER", env=self.env)

    def format(self, serial, path=None):
        run("mkfs.fat", "--invariant", "-F", "32", "-S", "512", "-s", "8", "-i", serial, "-n",
            "CARD", path or self.work)

    def mount(self):
        pass

    def close(self):
        pass

    def unmount(self):
        pass

    def write(self, path, name):
        # mtools goes on after the last cluster it gave out; a camera fills the card's gaps from
        # the start. Clearing the FSInfo hint makes mtools search from cluster 2.
        with open(self.work, "r+b") as f:
            f.seek(self.info + 492)
            f.write(b"\xff\xff\xff\xff")
        run("mcopy", "-m", "-i", self.work, path, "::/DCIM/100CAMER/" + name, env=self.env)

    def delete(self, name):
        run("mdel", "-i", self.work, "::/DCIM/100CAMER/" + name, env=self.env)

    def pieces(self, name, data):
        out = subprocess.run(["mshowfat", "-i", self.work, "::/DCIM/100CAMER/" + name],
                             env=self.env, capture_output=True, text=True).stdout
        runs = [(int(a), int(b or a)) for a, b in re.findall(r"<(\d+)(?:-(\d+))?>", out)]
        if not runs:
            raise Failed(f"mshowfat gave no clusters for {name}")
        return [(self.heap + (a - 2) * self.cluster, (b - a + 1) * self.cluster) for a, b in runs]


class ExfatCard:
    """An exFAT card written through exfat-fuse on a loop device (first fit, as it allocates)."""

    name = "card-exfat"

    def __init__(self, work, cluster):
        self.work, self.cluster = work, cluster
        self.mnt = work + ".mnt"
        self.loop = self.where = None
        os.makedirs(self.mnt, exist_ok=True)
        self.format(None)
        boot = open(work, "rb").read(512)
        self.heap = struct.unpack_from("<I", boot, 88)[0] << boot[108]
        self.mount()
        try:
            os.makedirs(os.path.join(self.mnt, "DCIM", "100CAMER"))
        finally:
            self.unmount()

    def format(self, serial, path=None):
        run("mkfs.exfat", "-c", str(self.cluster // KIB) + "K", "-L", "CARD", path or self.work)

    def mount(self):
        self.loop = subprocess.run(["losetup", "-f", "--show", self.work], check=True,
                                   capture_output=True, text=True).stdout.strip()
        try:
            run("mount.exfat-fuse", self.loop, self.mnt)
        except Failed:
            self.detach()
            raise

    def close(self):
        os.rmdir(self.mnt)

    def detach(self):
        if self.loop:
            subprocess.run(["losetup", "-d", self.loop], check=True)
            self.loop = None

    def unmount(self):
        self.where = None
        if self.loop:
            try:
                run("umount", self.mnt)
            finally:
                self.detach()

    def write(self, path, name):
        shutil.copy2(path, os.path.join(self.mnt, "DCIM", "100CAMER", name))

    def delete(self, name):
        os.remove(os.path.join(self.mnt, "DCIM", "100CAMER", name))

    def pieces(self, name, data):
        """Where the file's clusters are, found by their bytes in the (unmounted) image."""
        if self.where is None:
            with open(self.work, "rb") as f:
                f.seek(self.heap)
                self.bytes = f.read()
            self.where = {}
            for off in range(0, len(self.bytes) - self.cluster + 1, self.cluster):
                self.where.setdefault(
                    hashlib.sha256(self.bytes[off:off + self.cluster]).digest(), off)
        heap, where = self.bytes, self.where
        runs = []
        for at in range(0, len(data), self.cluster):
            chunk = data[at:at + self.cluster]
            if len(chunk) == self.cluster:
                off = where.get(hashlib.sha256(chunk).digest())
            else:  # the last cluster: after the end, whatever the cluster held
                off = next((o for o in ([runs[-1][0] + runs[-1][1]] if runs else []) +
                            list(range(0, len(heap), self.cluster))
                            if heap[o:o + len(chunk)] == chunk), None)
            if off is None:
                raise Failed(f"{name}: cluster {at // self.cluster} not found on the card")
            if runs and runs[-1][0] + runs[-1][1] == off:
                runs[-1][1] += self.cluster
            else:
                runs.append([off, self.cluster])
        return [(self.heap + o, n) for o, n in runs]


def card_image(card_class, files, folder, seed, jobs):
    """A used card; returns its manifest rows."""
    cluster = 4 * KIB
    work = os.path.join(folder, card_class.name + ".tmp")
    with open(work, "wb") as f:
        f.truncate(300 * MIB)
    card = card_class(work, cluster)
    stamp = 1714557600  # every file's modification time

    seeds = iter(range(seed * 100000 + 90000, seed * 100000 + 100000))
    # Forty photos with a song, a PNG, a TIFF, a RAW and two videos among them; every other one
    # deleted; six new files, larger, written first fit into the gaps (so they fragment); two of
    # those deleted again (deleted and fragmented, with live clusters between their pieces).
    first_round = ["jpg-exif", "jpg-exif", "jpg-rst", "jpg-exif", "jpg-base", "jpg-prog"] * 6 + \
        ["jpg-exif", "jpg-rst", "jpg-exif", "jpg-base"]
    for at, kind in ((7, "mp3"), (12, "png"), (17, "mov"), (22, "tif"), (29, "avi")) + \
            (((33, "dng"),) if files.dng else ()):
        first_round[at] = kind
    second_round = ["jpg-exif", "jpg-rst", "mov", "jpg-exif", "jpg-prog", "mp4"]
    wanted = [(k, next(seeds), rnd == 2) for rnd, kinds in ((1, first_round), (2, second_round))
              for k in kinds]
    paths = iter(files.make_all(wanted, jobs))
    written = []
    number = 1

    def delete(entry):
        card.delete(entry["name"])
        entry["deleted"] = True

    try:
        for rnd, kinds in ((1, first_round), (2, second_round)):
            card.mount()
            if rnd == 2:
                for entry in written[1::2]:
                    delete(entry)
            for kind in kinds:
                path = next(paths)
                os.utime(path, (stamp, stamp))
                prefix = "MVI" if kind in ("mov", "mp4", "avi") else "IMG"
                name = f"{prefix}_{number:04}.{os.path.splitext(path)[1][1:].upper()}"
                number += 1
                card.write(path, name)
                written.append({"kind": kind, "path": path, "name": name, "round": rnd})
            card.unmount()
            for entry in written:
                if "pieces" not in entry:
                    entry["pieces"] = card.pieces(entry["name"], open(entry["path"], "rb").read())
        card.mount()
        for entry in written[len(first_round):][1:4:2]:
            delete(entry)
    finally:
        card.unmount()
        card.close()
    img = os.path.join(folder, card.name + "-deleted.img")
    os.replace(work, img)
    formatted = os.path.join(folder, card.name + "-formatted.img")
    shutil.copyfile(img, formatted + ".tmp")
    # A quick format: new boot region and file system structures; the data stays.
    card.format("0C0FFEE1", formatted + ".tmp")
    os.replace(formatted + ".tmp", formatted)

    taken = set()
    for entry in written:
        if entry["round"] == 2:  # still live or not, they came after the first round's deletions
            taken |= {c for o, n in entry["pieces"] for c in range(o, o + n, cluster)}
    rows = []
    for entry in written:
        data = open(entry["path"], "rb").read()
        clusters = {c for o, n in entry["pieces"] for c in range(o, o + n, cluster)}
        if entry.get("deleted"):
            state = "overwritten" if entry["round"] == 1 and clusters & taken else "deleted"
        else:
            state = "live"
        pieces = entry["pieces"]
        pieces[-1] = (pieces[-1][0], len(data) - sum(n for _, n in pieces[:-1]))
        rows.append({"type": entry["kind"], "scenario": "card", "variant": entry["name"],
                     "image": card.name, "file": os.path.abspath(entry["path"]),
                     "size": len(data), "sha256": sha256(data), "pieces": pieces,
                     "fragmented": len(pieces) > 1, "missing_piece": False, "state": state})
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("dir")
    ap.add_argument("--seed", type=int, default=31)
    ap.add_argument("--corpus", default=CORPUS)
    ap.add_argument("--jobs", type=int, default=6, help="encoders run side by side")
    args = ap.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    files = Files(args.dir, args.corpus)
    if not files.dng:
        print(f"note: no {DNG} under {args.corpus}: the scenarios have no RAW file",
              file=sys.stderr)
    text = open(os.path.join(ROOT, "COPYING"), "rb").read()
    names, rows = files.planned(lambda: scenario_images(files, args.dir, args.seed, text),
                                args.jobs)
    cards = [FatCard]
    if os.geteuid() == 0:
        cards.append(ExfatCard)
    else:
        print("note: the exFAT card is written through a loop device and FUSE: as root only",
              file=sys.stderr)
    for card in cards:
        rows += card_image(card, files, args.dir, args.seed, args.jobs)
    # Each recovery: its id, tool, mode and image. A scenario row scores one Ornavel run against
    # one PhotoRec run over the originals of the states it names.
    runs, scored = [], []
    for name in names:
        runs += [(f"{name}.ornavel-advanced", "ornavel", "advanced", name + ".img"),
                 (f"{name}.photorec-whole", "photorec", "wholespace", name + ".img")]
        scored.append({"scenario": name, "image": name, "ornavel": f"{name}.ornavel-advanced",
                       "photorec": f"{name}.photorec-whole", "states": None})
    for card in (c.name for c in cards):
        runs += [(f"{card}-deleted.ornavel-deleted", "ornavel", "deleted", f"{card}-deleted.img"),
                 (f"{card}-deleted.photorec-free", "photorec", "freespace", f"{card}-deleted.img"),
                 (f"{card}-formatted.ornavel-formatted", "ornavel", "formatted",
                  f"{card}-formatted.img"),
                 (f"{card}-formatted.ornavel-advanced", "ornavel", "advanced",
                  f"{card}-formatted.img"),
                 (f"{card}-formatted.photorec-whole", "photorec", "wholespace",
                  f"{card}-formatted.img")]
        scored += [{"scenario": f"{card} deleted", "image": card,
                    "ornavel": f"{card}-deleted.ornavel-deleted",
                    "photorec": f"{card}-deleted.photorec-free", "states": ["deleted"]},
                   {"scenario": f"{card} formatted", "image": card,
                    "ornavel": f"{card}-formatted.ornavel-formatted",
                    "photorec": f"{card}-formatted.photorec-whole", "states": ["live"]},
                   {"scenario": f"{card} advanced", "image": card,
                    "ornavel": f"{card}-formatted.ornavel-advanced",
                    "photorec": f"{card}-formatted.photorec-whole", "states": ["live", "deleted"]}]
    with open(os.path.join(args.dir, "runs.tsv"), "w") as f:
        for row in runs:
            f.write("\t".join(row) + "\n")
    with open(os.path.join(args.dir, "manifest.json"), "w") as f:
        json.dump({"seed": args.seed, "rows": scored, "files": rows}, f, indent=1)
    print(f"{len(rows)} originals in {len(names) + 2 * len(cards)} images")


if __name__ == "__main__":
    try:
        main()
    except Failed as e:
        sys.exit(f"make-fragment-images: {e}")
