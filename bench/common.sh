# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the benchmarks: tool installs and the working folder.

# Seconds since the epoch, with nanoseconds.
now() { date +%s.%N; }

# need COMMAND PACKAGE: installs PACKAGE from Debian when COMMAND is missing.
need() {
  command -v "$1" >/dev/null ||
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$2"; }
}

# bench_dir NAME: sets $dir to $BENCH_DIR (kept for reruns) or to a temporary folder removed on
# exit.
bench_dir() {
  if [ -n "${BENCH_DIR:-}" ]; then
    dir=$BENCH_DIR
    mkdir -p "$dir"
  else
    dir=$(mktemp -d "/tmp/ornavel-$1-bench.XXXXXX")
    trap 'rm -rf "$dir"' EXIT
  fi
}

# time_deleted_listing IMAGE: times `fls -r -d` and our Recover Deleted listing of JPEGs on the
# same image; sets $theirs and $ours (seconds) and $rss (our peak KiB). Our listing is in
# $dir/ours.txt.
time_deleted_listing() {
  local img=$1 t0 t1
  t0=$(now); fls -r -d "$img" > "$dir/fls.txt"; t1=$(now)
  theirs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
  t0=$(now)
  /usr/bin/time -o "$dir/time.txt" -f %M "$cli" recover --mode deleted --source "$img" \
    --types jpg --list --log "$dir/ornavel-log.txt" > "$dir/ours.txt"
  t1=$(now)
  ours=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
  rss=$(tail -n 1 "$dir/time.txt")
}
