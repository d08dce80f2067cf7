#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Recover Deleted with --keep-folders against The Sleuth Kit's tsk_recover -e, on the volumes of
tools/make-folder-fixtures.sh: per volume, the files written and deleted, and of the deleted ones
how many each tool brought back with their exact content, and how many of those at their old path.

Usage: compare-folder-recovery.py [--cli build/release/ornavel-cli] [--fixtures DIR]
"""
import argparse, hashlib, os, subprocess, sys, tempfile

here = os.path.dirname(os.path.abspath(__file__))
repo = os.path.dirname(here)


def hashes_below(folder):
    found = {}
    for base, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                found.setdefault(hashlib.sha256(f.read()).hexdigest(), []).append(
                    os.path.relpath(path, folder))
    return found


def same_place(saved, written):
    # A deleted FAT entry without a long name has lost its first character on the volume, and
    # its 8.3 name is case-blind.
    if os.path.dirname(saved) != os.path.dirname(written):
        return False
    a, b = os.path.basename(saved), os.path.basename(written)
    return a == b or (len(a) == len(b) and a[1:].lower() == b[1:].lower())


def score(manifest, found):
    deleted = [(h, p) for state, h, p in manifest if state == "deleted"]
    exact = [(h, p) for h, p in deleted if h in found]
    placed = [p for h, p in exact if any(same_place(s, p) for s in found[h])]
    return len(deleted), len(exact), len(placed)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.path.join(repo, "build/release/ornavel-cli"))
    parser.add_argument("--fixtures")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        fixtures = args.fixtures or os.path.join(work, "fixtures")
        if not args.fixtures:
            subprocess.run(["bash", os.path.join(repo, "tools/make-folder-fixtures.sh"), fixtures],
                           check=True)
        print(f"{'volume':<22} {'tool':<28} {'written':>7} {'deleted':>7} {'exact':>5} "
              f"{'at old path':>11}")
        for image in ("folders-fat32.img", "folders-ntfs.img"):
            path = os.path.join(fixtures, image)
            with open(path + ".manifest") as f:
                manifest = [line.rstrip("\n").split("\t") for line in f if line.strip()]
            ornavel = [args.cli, "recover", "--mode", "deleted", "--types", "everything",
                       "--on-conflict", "rename", "--source", path, "--log",
                       os.path.join(work, "log.txt")]
            runs = {
                "ornavel (by type)": ornavel + ["--output"],
                "ornavel --keep-folders": ornavel + ["--keep-folders", "--output"],
                "tsk_recover -e": ["tsk_recover", "-e", path],
            }
            for tool, command in runs.items():
                out = os.path.join(work, image + "." + tool.replace(" ", "_"))
                subprocess.run(command + [out], check=False, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                if tool.startswith("ornavel"):
                    entries = os.listdir(out)  # the one "Ornavel HH.MM.SS" folder
                    out = os.path.join(out, entries[0]) if len(entries) == 1 else out
                deleted, exact, placed = score(manifest, hashes_below(out))
                print(f"{image:<22} {tool:<28} {len(manifest):>7} {deleted:>7} {exact:>5} "
                      f"{placed:>11}")


if __name__ == "__main__":
    sys.exit(main())
