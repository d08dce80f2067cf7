#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Rescuing a failing card: a MIB MiB card of noise with clustered bad areas (runs of bad sectors
# and a dead zone), every read of it delayed DELAY microseconds (tests/tools/badsectors, which
# counts the reads it answers), copied by `ornavel-cli image create --exact` and by GNU ddrescue
# in one run; prints each one's reads, failed reads and time, whether both rescued every readable
# sector, and whether the two images are the same.
#
#   bench/run-rescue-bench.sh [MIB] [DELAY]   (default 64 and 200)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cli=${ORNAVEL_CLI:-$root/build/release/ornavel-cli}
badsectors=${ORNAVEL_BADSECTORS:-$root/build/release/tests/badsectors}
mib=${1:-64}
delay=${2:-200}

source "$root/bench/common.sh"
need ddrescue gddrescue
[ -x "$badsectors" ] || { echo "build the tests first: $badsectors is missing" >&2; exit 1; }

bench_dir rescue
mnt=$dir/mnt
mkdir -p "$mnt"
sectors=$((mib * 2048))
head -c "$((mib << 20))" /dev/urandom > "$dir/card.img"
# Clusters of bad areas every 8 MiB: a short run, one across clusters, lone sectors, a dead zone.
bad=()
for ((at = 4096; at + 6000 < sectors; at += 16384)); do
  bad+=("$at+40" "$((at + 1000))+300" "$((at + 2000))" "$((at + 2100))" "$((at + 3000))+2000")
done
"$badsectors" --delay-us "$delay" "$dir/card.img" "$mnt" "${bad[@]}"
trap 'umount "$mnt" 2>/dev/null || umount -l "$mnt"; [ -n "${BENCH_DIR:-}" ] || rm -rf "$dir"' EXIT
reads() { cat "$mnt/reads"; }

# run NAME COMMAND...: runs it, sets $name_reads, $name_failed and $name_seconds.
run() {
  local name=$1 before t0 t1
  shift
  before=$(reads)
  t0=$(now)
  "$@" >/dev/null 2>&1 || true
  t1=$(now)
  read -r total failed <<<"$(reads)"
  read -r before_total before_failed <<<"$before"
  printf -v "${name}_reads" %d $((total - before_total))
  printf -v "${name}_failed" %d $((failed - before_failed))
  printf -v "${name}_seconds" %s "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')"
}

run ours "$cli" image create "$mnt/disk" "$dir/ours.img" --exact --yes --log "$dir/log.txt"
run theirs ddrescue -q "$mnt/disk" "$dir/theirs.img" "$dir/theirs.img.map"

layout() { grep -v '^#' "$1" | tail -n +2 | awk '{ print $1, $2, $3 }'; }
same_map=no
[ "$(layout "$dir/ours.img.map")" = "$(layout "$dir/theirs.img.map")" ] && same_map=yes
# ddrescue leaves a bad last sector unwritten; compare what both wrote.
same_image=no
cmp -s -n "$(stat -c %s "$dir/theirs.img")" "$dir/ours.img" "$dir/theirs.img" && same_image=yes

echo "card: $mib MiB, ${#bad[@]} bad areas, $delay us a read"
printf '%-10s %8s %8s %9s\n' "" reads failed seconds
printf '%-10s %8d %8d %9s\n' ornavel "$ours_reads" "$ours_failed" "$ours_seconds"
printf '%-10s %8d %8d %9s\n' ddrescue "$theirs_reads" "$theirs_failed" "$theirs_seconds"
awk -v a="$ours_reads" -v b="$theirs_reads" 'BEGIN { printf "reads: %.3f of ddrescue'"'"'s\n", a / b }'
echo "same map: $same_map, same image: $same_image"
