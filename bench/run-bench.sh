#!/usr/bin/env bash
# Throughput and memory benchmark for the JPEG scan on a raw image.
#
#   bench/run-bench.sh [--size 1G | --sizes "256M 1G"] [--ref-cmd 'CMD {image} {out}']
#
# Builds a deterministic image (seeded random and zero regions, fixture JPEGs planted
# at sector boundaries every 4 MiB), warms the page cache, then times a plain read
# and `ornavel-cli recover --types $BENCH_TYPES (default JPG) --list`, each the best of $RUNS runs (default 3); COLD=1 drops the
# page cache before every run (root only). --ref-cmd (or $BENCH_REF_CMD) times another tool
# on the same image; {image} and {out} are replaced by the image path and an empty folder.
# Without one, PhotoRec restricted to JPEG is the reference when it is installed.
# Images are kept and reused when $BENCH_DIR is set, otherwise made in a temp folder.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cli=${ORNAVEL_CLI:-$root/build/release/ornavel-cli}
fixtures=("$root"/tests/fixtures/jpeg/*.jpg)
sizes="1G"
ref_cmd=${BENCH_REF_CMD:-}
block=$((4 << 20)) # one planted file per block; every 4th block is zeros

while [ $# -gt 0 ]; do
  case $1 in
    --size|--sizes) sizes=$2; shift 2 ;;
    --ref-cmd) ref_cmd=$2; shift 2 ;;
    *) sed -n '3,12s/^# \{0,1\}//p' "$0"; exit 2 ;;
  esac
done

if [ -z "$ref_cmd" ] && command -v photorec >/dev/null; then
  ref_cmd='photorec /log /d {out}/recup /cmd {image} partition_none,fileopt,everything,disable,jpg,enable,search'
fi

need() { command -v "$1" >/dev/null || { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$2"; }; }
need openssl openssl
need python3 python3
[ -x /usr/bin/time ] || need /usr/bin/time time

if [ -n "${BENCH_DIR:-}" ]; then dir=$BENCH_DIR; mkdir -p "$dir"
else dir=$(mktemp -d /tmp/ornavel-bench.XXXXXX); trap 'rm -rf "$dir"' EXIT; fi

# make_image PATH BYTES: prints the number of planted files.
make_image() {
  local img=$1 size=$2 blocks=$(( $2 / block )) b n=0 f
  head -c "$size" /dev/zero | openssl enc -aes-128-ctr -pass pass:ornavel-bench -nosalt -pbkdf2 > "$img"
  # A random sector that starts like a JPEG would be an unplanned hit: clear its first byte.
  python3 - "$img" <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    pos, hits = 0, []
    while chunk := f.read(1 << 24):
        starts = chunk[0::512]
        i = starts.find(b"\xff")
        while i >= 0:
            if chunk[i * 512 + 1:i * 512 + 3] == b"\xd8\xff":
                hits.append(pos + i * 512)
            i = starts.find(b"\xff", i + 1)
        pos += len(chunk)
    for off in hits:
        f.seek(off)
        f.write(b"\0")
PY
  for ((b = 0; b < blocks; b++)); do
    if ((b % 4 == 3)); then
      dd if=/dev/zero of="$img" bs="$block" seek="$b" count=1 conv=notrunc status=none
    fi
    f=${fixtures[b % ${#fixtures[@]}]}
    dd if="$f" of="$img" bs=512 seek=$(( b * block / 512 + 1 + b % 97 )) conv=notrunc status=none
    n=$((n + 1))
  done
  echo "$n"
}

now() { date +%s.%N; }
# best_of COMMAND: the shortest wall time of $RUNS runs (default 3), in seconds.
best_of() {
  local best="" t0 t1 run
  for ((run = 0; run < ${RUNS:-3}; run++)); do
    # COLD=1 (root): start each run from disk rather than from the page cache.
    [ "${COLD:-0}" = 1 ] && sync && echo 3 > /proc/sys/vm/drop_caches
    t0=$(now); bash -c "$1" || echo "command exited with status $?: $1" >&2; t1=$(now)
    best=$(awk -v a="$t0" -v b="$t1" -v m="$best" 'BEGIN { d = b - a; print (m == "" || d < m) ? d : m }')
  done
  echo "$best"
}
rate() { awk -v s="$1" -v t="$2" 'BEGIN { printf "%.0f", s / 1048576 / (t > 0 ? t : 1e-9) }'; }

summary=()
for size_arg in $sizes; do
  size=$(numfmt --from=iec "$size_arg")
  size=$(( size / block * block ))
  [ "$size" -gt 0 ] || { echo "size must be at least 4M" >&2; exit 2; }
  img="$dir/bench-$size_arg.img"
  if [ -f "$img.planted" ] && [ "$(stat -c %s "$img")" = "$size" ]; then
    planted=$(cat "$img.planted")
  else
    echo "building $img ($size_arg)..."
    planted=$(make_image "$img" "$size")
    echo "$planted" > "$img.planted"
  fi
  cat "$img" > /dev/null # warm the page cache

  plain=$(best_of "cat '$img' > /dev/null")
  echo "[$size_arg] plain read: $(rate "$size" "$plain") MiB/s (${plain}s)"

  ours="-" rss="-" found="-"
  if [ -x "$cli" ]; then
    ours=$(best_of "cd '$dir' && /usr/bin/time -o '$dir/time.txt' -f %M '$cli' recover --mode advanced --source '$img' --types '${BENCH_TYPES:-JPG}' --list --log '$dir/ornavel-log.txt' > '$dir/list.txt'")
    rss=$(tail -n 1 "$dir/time.txt")
    found=$(grep -c 'file#' "$dir/list.txt" 2>/dev/null || true)
    echo "[$size_arg] ornavel: $(rate "$size" "$ours") MiB/s (${ours}s), ours/plain $(awk -v p="$plain" -v o="$ours" 'BEGIN { printf "%.2f", p / o }') (goal >= 0.80), peak RSS $((rss / 1024)) MiB, found $found of $planted planted"
  else
    echo "[$size_arg] $cli not found: build it or set ORNAVEL_CLI; skipping the scan" >&2
  fi

  if [ -n "$ref_cmd" ]; then
    rm -rf "$dir/ref-out"; mkdir "$dir/ref-out"
    cmd=${ref_cmd//\{image\}/$img}; cmd=${cmd//\{out\}/$dir/ref-out}
    t0=$(now); (cd "$dir" && bash -c "$cmd" > "$dir/ref.log" 2>&1) || echo "[$size_arg] reference exited with status $?" >&2; t1=$(now)
    ref=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
    echo "[$size_arg] reference: $(rate "$size" "$ref") MiB/s (${ref}s)$( [ "$ours" = - ] || awk -v r="$ref" -v o="$ours" 'BEGIN { printf ", ours/reference %.2f", r / o }')"
  fi
  summary+=("$size_arg $(rate "$size" "$plain") $( [ "$ours" = - ] && echo - || rate "$size" "$ours") $( [ "$rss" = - ] && echo - || echo $((rss / 1024))) $found/$planted")
done

echo
printf '%-8s %12s %12s %14s %10s\n' size plain-MiB/s ours-MiB/s peak-RSS-MiB found
for row in "${summary[@]}"; do printf '%-8s %12s %12s %14s %10s\n' $row; done
