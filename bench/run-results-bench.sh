#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The results page at scale: 50,000 items opened, sorted and ticked, and a tick in a 100,000-deep
# chain of folders against the per-folder recount (figures and the ratio when the depth doubles).
#
#   bench/run-results-bench.sh        (builds ResultsBench in build/release first)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ninja -C "$root/build/release" ResultsBench >/dev/null
QT_QPA_PLATFORM=offscreen "$root/build/release/tests/gui/ResultsBench"
