#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Small, valid files of the formats no redistributable sample covers, laid out as the scanners
in scan/formats/ read them: AMR, RealAudio, RAF, MRW, X3F, CRW and the TIFF-structured camera
RAW types. Each file is a seed for the fuzz targets; it holds what the scanner checks and a
little data, not a real picture or sound.

Usage: make_format_seeds.py OUTDIR   (writes OUTDIR/photo/*, OUTDIR/tiff/*, OUTDIR/audio/*)
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "..", "tests", "fixtures", "jpeg", "small.jpg"), "rb") as f:
    JPEG = f.read()


def filler(length, seed):
    return bytes((seed * 37 + i * 11) & 0xFF for i in range(length))


# --- TIFF ---------------------------------------------------------------------------------------

ASCII, SHORT, LONG, UNDEFINED, BYTE = 2, 3, 4, 7, 1
SIZE = {BYTE: 1, ASCII: 1, SHORT: 2, LONG: 4, UNDEFINED: 1}


def layout(blocks, start):
    """Lays out named blocks, each a function of the offsets dictionary, from start on; the
    blocks' sizes do not depend on the offsets, so a first pass with zeros places them."""
    offsets = {name: 0 for name, _ in blocks}
    for _ in range(2):
        at, parts = start, []
        for name, build in blocks:
            offsets[name] = at
            data = build(offsets)
            data += b"\0" * (len(data) % 2)
            parts.append(data)
            at += len(data)
    return b"".join(parts)


def ifd(e, entries, at, next_ifd=0):
    """An IFD at byte at: entries as (tag, type, payload bytes); values over 4 bytes follow it."""
    entries = sorted(entries)
    data_at = at + 2 + 12 * len(entries) + 4
    body, blob = struct.pack(e + "H", len(entries)), b""
    for tag, kind, payload in entries:
        if len(payload) <= 4:
            value = payload.ljust(4, b"\0")
        else:
            value = struct.pack(e + "I", data_at + len(blob))
            blob += payload + b"\0" * (len(payload) % 2)
        body += struct.pack(e + "HHI", tag, kind, len(payload) // SIZE[kind]) + value
    return body + struct.pack(e + "I", next_ifd) + blob


def text(s):
    return (ASCII, s.encode() + b"\0")


def tiff_file(make, model, little=True, magic=0x2A, software=None, sub_ifd=True, chain=True,
              dng=False, cr2=False, panasonic=False):
    """A camera file: IFD0 (a small strip, Make, Model and the rest), the raw image in a sub-IFD,
    an Exif IFD, and IFD1/IFD2 holding the JPEG preview."""
    e = "<" if little else ">"
    L = lambda *v: struct.pack(e + "I" * len(v), *v)
    S = lambda *v: struct.pack(e + "H" * len(v), *v)
    raw, strip = filler(1536, 1), filler(96, 2)

    def ifd0(o):
        entries = [(254, LONG, L(1)), (256, LONG, L(8)), (257, LONG, L(4)), (258, SHORT, S(8)),
                   (259, SHORT, S(1)), (271,) + text(make), (272,) + text(model),
                   (273, LONG, L(o["strip"])), (279, LONG, L(len(strip))),
                   (34665, LONG, L(o["exif"]))]
        if software:
            entries.append((305,) + text(software))
        if sub_ifd:
            entries.append((330, LONG, L(o["sub"])))
        if dng:
            entries += [(50706, BYTE, bytes([1, 4, 0, 0])), (50707, BYTE, bytes([1, 1, 0, 0])),
                        (50708,) + text(model)]
        if panasonic:
            entries.append((46, UNDEFINED, JPEG))
        return ifd(e, entries, o["ifd0"], o["ifd1"] if chain else 0)

    def ifd1(o):
        return ifd(e, [(254, LONG, L(1)), (513, LONG, L(o["jpeg"])), (514, LONG, L(len(JPEG)))],
                   o["ifd1"], o["ifd2"])

    def ifd2(o):
        return ifd(e, [(254, LONG, L(1)), (513, LONG, L(o["jpeg"])), (514, LONG, L(len(JPEG))),
                       (273, LONG, L(o["jpeg"])), (279, LONG, L(len(JPEG)))], o["ifd2"],
                   o["ifd3"] if cr2 else 0)

    def ifd3(o):  # CR2: the raw image
        return ifd(e, [(259, SHORT, S(6)), (273, LONG, L(o["raw"])), (279, LONG, L(len(raw)))],
                   o["ifd3"])

    def sub(o):
        return ifd(e, [(254, LONG, L(0)), (256, LONG, L(32)), (257, LONG, L(32)),
                       (258, SHORT, S(12)), (259, SHORT, S(1)), (273, LONG, L(o["raw"])),
                       (279, LONG, L(len(raw)))], o["sub"])

    def exif(o):
        return ifd(e, [(36864, UNDEFINED, b"0230"), (37500, UNDEFINED, make.encode()[:8] + b"\0" * 8)],
                   o["exif"])

    blocks = [("ifd0", ifd0), ("ifd1", ifd1), ("ifd2", ifd2), ("sub", sub), ("exif", exif),
              ("strip", lambda o: strip), ("jpeg", lambda o: JPEG), ("raw", lambda o: raw)]
    if cr2:
        blocks.insert(3, ("ifd3", ifd3))
    first = 16 if cr2 else 8
    head = (b"II" + struct.pack("<H", magic)) if little else (b"MM" + struct.pack(">H", magic))
    head += struct.pack(e + "I", first)
    if cr2:
        head += b"CR\x02\x00" + struct.pack(e + "I", 0)
    return head + layout(blocks, first)


def tiff_seeds():
    return {
        "pentax.pef": tiff_file("PENTAX", "PENTAX K-x", software="K-x Ver 1.00"),
        "hasselblad.3fr": tiff_file("Hasselblad", "H3D-31"),
        "kodak.dcr": tiff_file("Kodak", "DCS Pro 14N"),
        "kodak.kdc": tiff_file("Eastman Kodak Company", "KODAK EASYSHARE Z1015 IS"),
        "kodak-dc25.k25": tiff_file("Eastman Kodak Company", "KODAK DC25 ZOOM"),
        "sony.srf": tiff_file("SONY", "DSC-F828", sub_ifd=False),
        "sony.sr2": tiff_file("SONY", "DSC-R1"),
        "sony-be.arw": tiff_file("SONY", "ILCE-7M3", little=False),
        "nikon.nrw": tiff_file("NIKON", "COOLPIX P7000"),
        "canon.cr2": tiff_file("Canon", "Canon EOS 5D", cr2=True),
        "olympus.orf": tiff_file("OLYMPUS IMAGING CORP.", "E-M5", magic=0x4F52),
        "olympus-rs.orf": tiff_file("OLYMPUS", "C5050Z", magic=0x5352),
        "panasonic.rw2": tiff_file("Panasonic", "DMC-GH4", magic=0x55, panasonic=True),
        "leica.raw": tiff_file("Leica", "DIGILUX 2", magic=0x55, little=False),
        "camera.dng": tiff_file("Ornavel", "Fuzz DNG", dng=True),
    }


# --- other photo formats ------------------------------------------------------------------------

def raf():
    """Fujifilm RAF: the header's directory, the embedded JPEG (its Exif TIFF header at 160), the
    CFA header and the CFA data right after it."""
    exif_tiff = b"MM\0\x2a" + struct.pack(">IH", 8, 0) + b"\0" * 4
    app1 = b"Exif\0\0" + exif_tiff
    jpeg = b"\xff\xd8\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + JPEG[2:]
    jpeg_at = 148
    cfa_header_at = jpeg_at + len(jpeg)
    cfa_header = filler(64, 3)
    cfa_at = cfa_header_at + len(cfa_header)
    cfa = filler(2048, 4)
    head = bytearray(jpeg_at)
    head[0:28] = b"FUJIFILMCCD-RAW 0201FF383501"
    head[28:60] = b"FinePix S2Pro".ljust(32, b"\0")
    head[60:64] = b"0100"
    struct.pack_into(">IIIIII", head, 84, jpeg_at, len(jpeg), 0, 0, cfa_header_at,
                     len(cfa_header))
    struct.pack_into(">II", head, 128, cfa_at, len(cfa))
    return bytes(head) + jpeg + cfa_header + cfa


def mrw():
    """Minolta MRW: blocks TTW (a TIFF), WBG, PAD, then PRD with the sensor size; the packed
    12-bit pixels follow the header."""
    def block(name, payload):
        return b"\0" + name + struct.pack(">I", len(payload)) + payload
    ttw = tiff_file("MINOLTA", "DiMAGE A1", little=False, sub_ifd=False, chain=False)
    prd = bytearray(24)
    prd[0:8] = b"21810002"
    struct.pack_into(">HHHH", prd, 8, 16, 24, 16, 24)
    prd[16], prd[17], prd[18] = 12, 12, ord("Y")
    blocks = (block(b"TTW", ttw) + block(b"WBG", filler(12, 5)) + block(b"PAD", bytes(16)) +
              block(b"PRD", bytes(prd)))
    return b"\0MRM" + struct.pack(">I", len(blocks)) + blocks + filler(16 * 24 * 3 // 2, 6)


def x3f():
    """Sigma X3F 2.2: the 232-byte header, a JPEG and a raw image section, and the directory
    naming both, its offset in the last four bytes."""
    header = bytearray(232)
    header[0:4] = b"FOVb"
    struct.pack_into("<I", header, 4, 0x00020002)
    struct.pack_into("<II", header, 24, 16, 16)

    def section(kind, fmt, data):
        return b"SECi" + struct.pack("<IIIIII", 0x00020000, kind, fmt, 16, 16, 16) + data
    jpeg = section(2, 18, JPEG)
    raw = section(3, 30, filler(512, 7))
    jpeg_at = len(header)
    raw_at = jpeg_at + len(jpeg)
    directory_at = raw_at + len(raw)
    directory = b"SECd" + struct.pack("<II", 0x00020000, 2)
    directory += struct.pack("<II", jpeg_at, len(jpeg)) + b"IMA2"
    directory += struct.pack("<II", raw_at, len(raw)) + b"IMA2"
    return bytes(header) + jpeg + raw + directory + struct.pack("<I", directory_at)


def crw(little=True):
    """Canon CRW: the header, a heap holding the JPEG and the raw data, its root table (raw data
    and JPEG records) and the trailer pointing at the table."""
    e = "<" if little else ">"
    raw = filler(640, 8)
    heap = JPEG + raw
    table = struct.pack(e + "H", 2)
    table += struct.pack(e + "HII", 0x2005, len(raw), len(JPEG))
    table += struct.pack(e + "HII", 0x2007, len(JPEG), 0)
    # The magic is the byte order and the header length, 26, as its first two bytes read it.
    head = (b"II\x1a\0\0\0" if little else b"MM\0\x1a\0\0") + b"HEAPCCDR"
    head += struct.pack(e + "I", 0x00010002) + bytes(8)
    return head + heap + table + struct.pack(e + "I", len(heap))


# --- audio --------------------------------------------------------------------------------------

NARROW = [13, 14, 16, 18, 20, 21, 27, 32]
WIDE = [18, 24, 33, 37, 41, 47, 51, 59, 61]


def amr(wide):
    sizes, out = (WIDE, bytearray(b"#!AMR-WB\n")) if wide else (NARROW, bytearray(b"#!AMR\n"))
    for n in range(24):
        kind = n % len(sizes)
        out += bytes([kind << 3 | 0x04]) + filler(sizes[kind] - 1, n)
    return bytes(out)


def real_audio():
    header = bytearray(40)
    header[0:4] = b".ra\xfd"
    struct.pack_into(">H", header, 4, 4)
    header[8:12] = b".ra4"
    data = filler(984, 9)
    struct.pack_into(">I", header, 12, len(data))
    return bytes(header) + data


def main():
    out = sys.argv[1]
    seeds = {
        "photo": {"fuji.raf": raf(), "minolta.mrw": mrw(), "sigma.x3f": x3f(),
                  "canon.crw": crw(), "canon-be.crw": crw(False)},
        "tiff": tiff_seeds(),
        "audio": {"narrow.amr": amr(False), "wide.awb": amr(True), "tone.ra": real_audio()},
    }
    for folder, files in seeds.items():
        os.makedirs(os.path.join(out, folder), exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(out, folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
