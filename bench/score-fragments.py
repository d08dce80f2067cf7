#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Scores the recoveries of bench/run-fragment-bench.sh against the originals.

    bench/score-fragments.py DIR [--json FILE] [--verbose]

DIR holds manifest.json and runs.tsv from bench/make-fragment-images.py, out/RUN/ with each
run's saved files and times.tsv (run, tool, exit status, seconds). Per scenario and type, each
original is
  exact   a saved file has its SHA-256,
  cut     not exact, but a saved file starts with its first 4 KiB (or is a proper prefix of it,
          of at least a sector),
  missed  neither,
for Ornavel and PhotoRec. On the card, a "frag" type is the files stored in several pieces.
"""

import argparse
import collections
import hashlib
import json
import os
import sys

HEAD = 4096
SECTOR = 512
ORDER = ["jpg-base", "jpg-prog", "jpg-rst", "jpg-exif", "mp3", "mp4", "mov", "avi", "png", "tif",
         "dng"]


class Saved:
    """What one run saved: every file's SHA-256, its first 4 KiB, and the short files."""

    def __init__(self, folder):
        self.sha, self.head, self.short, self.count = set(), set(), [], 0
        for base, _, names in os.walk(folder):
            for name in names:
                with open(os.path.join(base, name), "rb") as f:
                    data = f.read()
                self.count += 1
                self.sha.add(hashlib.sha256(data).digest())
                if len(data) >= HEAD:
                    self.head.add(hashlib.sha256(data[:HEAD]).digest())
                elif len(data) >= SECTOR:
                    self.short.append(data)

    def verdict(self, original):
        if original["digest"] in self.sha:
            return "exact"
        if original["head"] in self.head:
            return "cut"
        if any(original["bytes"].startswith(s) for s in self.short):
            return "cut"
        return "missed"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("dir")
    ap.add_argument("--json", help="also write every verdict to this file")
    ap.add_argument("--verbose", action="store_true", help="one line per original")
    args = ap.parse_args()
    with open(os.path.join(args.dir, "manifest.json")) as f:
        manifest = json.load(f)
    times = {}
    with open(os.path.join(args.dir, "times.tsv")) as f:
        for line in f:
            run, tool, status, secs = line.rstrip("\n").split("\t")
            times[run] = (tool, int(status), float(secs))

    for original in manifest["files"]:
        with open(original["file"], "rb") as f:
            data = f.read()
        original["digest"] = hashlib.sha256(data).digest()
        original["head"] = hashlib.sha256(data[:HEAD]).digest()
        original["bytes"] = data[:HEAD]

    saved = {}
    for run in times:
        saved[run] = Saved(os.path.join(args.dir, "out", run))

    table, verdicts = [], []
    for row in manifest["rows"]:
        groups = collections.defaultdict(list)
        for original in manifest["files"]:
            if original["image"] != row["image"]:
                continue
            if row["states"] and original.get("state") not in row["states"]:
                continue
            label = original["type"]
            if original["scenario"] == "card" and original["fragmented"]:
                label += " frag"
            groups[label].append(original)
        ornavel, photorec = saved[row["ornavel"]], saved[row["photorec"]]
        lines = []
        for label in sorted(groups, key=lambda t: (ORDER.index(t.split()[0]), t)):
            counts = {"ornavel": collections.Counter(), "photorec": collections.Counter()}
            for original in groups[label]:
                ours, theirs = ornavel.verdict(original), photorec.verdict(original)
                counts["ornavel"][ours] += 1
                counts["photorec"][theirs] += 1
                verdicts.append({"scenario": row["scenario"], "type": label,
                                 "variant": original["variant"], "size": original["size"],
                                 "pieces": len(original["pieces"]),
                                 "ornavel": ours, "photorec": theirs})
                if args.verbose:
                    print(f"{row['scenario']:20} {label:14} {original['variant']:28} "
                          f"ornavel {ours:6} photorec {theirs}")
            lines.append((label, len(groups[label]), counts))
        table.append((row["scenario"], lines))

    def cells(c):
        return f"{c['exact']:5} {c['cut']:4} {c['missed']:6}"

    print(f"{'scenario':20} {'type':14} {'files':>5} | {'Ornavel':>7} {'exact':>5} {'cut':>4} "
          f"{'missed':>6} | {'PhotoRec':>8} {'exact':>5} {'cut':>4} {'missed':>6}")
    grand = {"ornavel": collections.Counter(), "photorec": collections.Counter()}
    grand_n = 0
    summary = []
    for scenario, lines in table:
        total = {"ornavel": collections.Counter(), "photorec": collections.Counter()}
        n = 0
        for label, count, counts in lines:
            print(f"{scenario:20} {label:14} {count:5} | {'':7} {cells(counts['ornavel'])} | "
                  f"{'':8} {cells(counts['photorec'])}")
            n += count
            for tool in total:
                total[tool].update(counts[tool])
        print(f"{scenario:20} {'all':14} {n:5} | {'':7} {cells(total['ornavel'])} | "
              f"{'':8} {cells(total['photorec'])}")
        print()
        summary.append({"scenario": scenario, "files": n,
                        "ornavel": dict(total["ornavel"]), "photorec": dict(total["photorec"]),
                        "types": [{"type": label, "files": count, "ornavel": dict(c["ornavel"]),
                                   "photorec": dict(c["photorec"])}
                                  for label, count, c in lines]})
        if not scenario.startswith("card"):
            grand_n += n
            for tool in grand:
                grand[tool].update(total[tool])
    print(f"{'scenarios':20} {'all':14} {grand_n:5} | {'':7} {cells(grand['ornavel'])} | "
          f"{'':8} {cells(grand['photorec'])}")
    ratio = grand["ornavel"]["exact"] / max(grand["photorec"]["exact"], 1)
    print(f"exact, Ornavel/PhotoRec over the scenarios (the card aside): {ratio:.2f}")

    spent = collections.defaultdict(float)
    for run, (tool, status, secs) in sorted(times.items()):
        spent[tool] += secs
        if status:
            print(f"note: {run} exited with status {status} (see out/{run}.log and .err)")
    print("run time, summed over the runs: " +
          ", ".join(f"{tool} {secs:.1f}s" for tool, secs in sorted(spent.items())) +
          f"; PhotoRec/Ornavel {spent['photorec'] / max(spent['ornavel'], 1e-9):.2f}")
    overwritten = sum(1 for o in manifest["files"] if o.get("state") == "overwritten")
    print(f"cards: {overwritten} deleted files overwritten by later ones are not scored")

    if args.json:
        with open(args.json, "w") as f:
            json.dump({"seed": manifest["seed"], "scenarios": summary, "files": verdicts,
                       "runs": [{"run": r, "tool": t, "status": s, "seconds": round(x, 2)}
                                for r, (t, s, x) in sorted(times.items())]}, f, indent=1)


if __name__ == "__main__":
    sys.exit(main())
