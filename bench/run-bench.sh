#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Scan and carve throughput and memory of Recover Advanced on raw images, against the device's
# own pace and another carver.
#
#   bench/run-bench.sh [--size 1G | --sizes "256M 1G"] [--ref-cmd 'CMD {image} {out}']
#                      [--dense-size 256M] [--cores "1 2 4 8"] [--rates "300 550"]
#
# Builds a deterministic image (seeded random and zero regions, real JPEGs planted at sector
# boundaries every 4 MiB: small fixtures and 1-2 MB photos from cjpeg), then measures in one run,
# each the best of $RUNS runs (default 3):
#   cached:  `dd bs=1M` of the image, the scan for JPEG only and for every type (--list), the
#            full carve of $BENCH_CARVE_TYPES (default JPG) into a folder, `cp -r` of that
#            folder, and the reference carver on the same types;
#   cold:    (root only; skipped otherwise) `dd bs=1M` and the all-types scan, the page cache
#            dropped before every run.
# A listing shows each JPEG's completeness, which needs its scan data decoded: most of a JPEG
# scan's work. The same scans of the 37 other types show the pace without it; the carve with
# saving decodes too, since the checks also find the rest of a file stored in pieces.
# Prints the ratios with their goals and the peak memory (flat in the image size, so two sizes
# show it). The reference is --ref-cmd (or $BENCH_REF_CMD; {image} and {out} are replaced by the
# image path and an empty folder), else PhotoRec (package testdisk, installed here) on the same
# types. Images are kept and reused when $BENCH_DIR is set, otherwise made in a temp folder.
# Then, on each of --cores (taskset to the first N cores; the scan sizes its checks to the cores
# it may use), the all-types scan with every check on: of a JPEG-dense image (--dense-size, every
# sector a photo: ImageMagick/cjpeg photos back to back) cached, and of the same image as a loop
# device whose reads the cgroup v1 block throttle holds to each of --rates MB/s (root only),
# against that device's own O_DIRECT read at the rate; and the other 37 types on the last mixed
# image, cached and cold.
# Rates there are MB/s (10^6 bytes), as media are sold.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cli=${ORNAVEL_CLI:-$root/build/release/ornavel-cli}
fixtures=("$root"/tests/fixtures/jpeg/*.jpg)
sizes="1G"
ref_cmd=${BENCH_REF_CMD:-}
carve_types=${BENCH_CARVE_TYPES:-JPG}
block=$((4 << 20)) # one planted file per block; every 4th block is zeros
dense_size=${BENCH_DENSE_SIZE:-256M}
cores_list=${BENCH_CORES:-"1 2 4 8"}
rates=${BENCH_RATES:-"300 550"}

while [ $# -gt 0 ]; do
  case $1 in
    --size|--sizes) sizes=$2; shift 2 ;;
    --ref-cmd) ref_cmd=$2; shift 2 ;;
    --dense-size) dense_size=$2; shift 2 ;;
    --cores) cores_list=$2; shift 2 ;;
    --rate|--rates) rates=$2; shift 2 ;;
    *) sed -n '4,26s/^# \{0,1\}//p' "$0"; exit 2 ;;
  esac
done

source "$root/bench/common.sh"
need openssl openssl
need python3 python3
need cjpeg libjpeg-turbo-progs
need convert imagemagick
need taskset util-linux
[ -x /usr/bin/time ] || need /usr/bin/time time
if [ -z "$ref_cmd" ]; then
  need photorec testdisk
  opts=$(echo "$carve_types" | tr 'A-Z,' 'a-z ' | sed 's/\([a-z0-9]*\)/\1,enable/g; s/ /,/g')
  ref_cmd="photorec /log /d {out}/recup /cmd {image} partition_none,fileopt,everything,disable,$opts,search"
fi
[ -x "$cli" ] || { echo "build first: bash tools/dev.sh demo (or set ORNAVEL_CLI)" >&2; exit 1; }

bench_dir scan
# Every type but JPEG, by extension.
others=$("$cli" types | awk '/^  / && $1 != "JPG," { print $NF }' | sort -u | paste -sd,)
cold=0
[ "$(id -u)" = 0 ] && [ -w /proc/sys/vm/drop_caches ] && cold=1

# Photos of 1-2 MB: noise encoded by cjpeg, so the carve copies real amounts.
for i in 0 1 2; do
  photo=$dir/photo$i.jpg
  [ -s "$photo" ] ||
    { printf 'P6\n%d 1000\n255\n' $((900 + 300 * i)); head -c $(((900 + 300 * i) * 1000 * 3)) /dev/zero |
        openssl enc -aes-128-ctr -pass "pass:photo$i" -nosalt -pbkdf2 2>/dev/null; } |
      cjpeg -quality 85 > "$photo"
  fixtures+=("$photo")
done

# Camera-like photos for the JPEG-dense image: fractal scenes with sensor noise, 4-12 MP, in the
# encodings cameras and editors write (4:2:0 and 4:4:4, restart markers, progressive).
dense_photos=()
for recipe in "1 3000x2000 -quality 90" "2 4000x3000 -quality 85 -progressive" \
    "3 2400x1600 -quality 95 -sample 1x1" "4 3264x2448 -quality 80 -restart 4"; do
  read -r seed geometry encoding <<< "$recipe"
  photo=$dir/dense$seed.jpg
  [ -s "$photo" ] || convert -seed "$seed" -size "$geometry" plasma:fractal -attenuate 0.4 \
    +noise Gaussian ppm:- | cjpeg $encoding > "$photo"
  dense_photos+=("$photo")
done

# make_dense_image PATH BYTES: the photos back to back, each from a sector boundary, up to BYTES
# (the rest zeros); prints the number of photos.
make_dense_image() {
  python3 - "$@" "${dense_photos[@]}" <<'PY'
import sys
path, size, photos = sys.argv[1], int(sys.argv[2]), [open(p, "rb").read() for p in sys.argv[3:]]
n = pos = 0
with open(path, "wb") as f:
    while pos + len(photos[n % len(photos)]) <= size:
        photo = photos[n % len(photos)]
        f.write(photo + bytes(-len(photo) % 512))
        pos += len(photo) + (-len(photo) % 512)
        n += 1
    f.write(bytes(size - pos))
print(n)
PY
}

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

# best_of COMMAND: the shortest wall time of $RUNS runs (default 3), in seconds; COLD=1 (or the
# cold pass) drops the page cache before every run. The peak RSS of the best run is in $rss (KiB)
# when COMMAND wrote it to $dir/time.txt.
best_of() {
  local best="" t0 t1 run
  rss=-
  for ((run = 0; run < ${RUNS:-3}; run++)); do
    rm -rf "$dir/out" && mkdir -p "$dir/out"
    [ "${COLD:-0}" = 1 ] && sync && echo 3 > /proc/sys/vm/drop_caches
    t0=$(now); bash -c "$1" || echo "command exited with status $?: $1" >&2; t1=$(now)
    if awk -v a="$t0" -v b="$t1" -v m="$best" 'BEGIN { exit !(m == "" || b - a < m) }'; then
      best=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
      [ -s "$dir/time.txt" ] && rss=$(tail -n 1 "$dir/time.txt")
    fi
    rm -f "$dir/time.txt"
  done
  echo "$best" > "$dir/best.txt"
}
rate() { awk -v s="$1" -v t="$2" 'BEGIN { printf "%.0f", s / 1048576 / (t > 0 ? t : 1e-9) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 1e-9) }'; }
# scan TYPES [SOURCE [WRAP]]: a --list scan of SOURCE (default $img), timed into $best and
# $rss; WRAP is a function that prints the command to run in place of the one it is given.
scan() {
  local cmd="cd '$dir' && /usr/bin/time -o '$dir/time.txt' -f %M ${pin:-} '$cli' recover --mode advanced --source '${2:-$img}' --types '$1' --list --log '$dir/ornavel-log.txt' > '$dir/list.txt'"
  [ -z "${3:-}" ] || cmd=$($3 "$cmd")
  best_of "$cmd"
  best=$(cat "$dir/best.txt")
}
timed() { best_of "$1"; best=$(cat "$dir/best.txt"); }

summary=()
for size_arg in $sizes; do
  size=$(numfmt --from=iec "$size_arg")
  size=$(( size / block * block ))
  [ "$size" -gt 0 ] || { echo "size must be at least 4M" >&2; exit 2; }
  img="$dir/bench-v2-$size_arg.img"
  if [ -f "$img.planted" ] && [ "$(stat -c %s "$img")" = "$size" ]; then
    planted=$(cat "$img.planted")
  else
    echo "building $img ($size_arg)..."
    planted=$(make_image "$img" "$size")
    echo "$planted" > "$img.planted"
  fi
  cat "$img" > /dev/null # warm the page cache

  timed "dd if='$img' of=/dev/null bs=1M status=none"; dd_warm=$best
  echo "[$size_arg] dd bs=1M, cached: $(rate "$size" "$dd_warm") MiB/s (${dd_warm}s)"
  scan JPG; jpg=$best; found=$(grep -c 'file#' "$dir/list.txt" || true)
  echo "[$size_arg] JPEG-only scan, cached: $(rate "$size" "$jpg") MiB/s, /dd $(ratio "$dd_warm" "$jpg") (goal >= 0.5), found $found of $planted planted"
  scan all; all=$best; rss_scan=$rss
  echo "[$size_arg] all-types scan, cached: $(rate "$size" "$all") MiB/s, /dd $(ratio "$dd_warm" "$all") (goal >= 0.35), peak RSS $((rss_scan / 1024)) MiB"
  scan "$others"; other=$best
  echo "[$size_arg] scan of the other 37 types (no JPEG decoding), cached: $(rate "$size" "$other") MiB/s, /dd $(ratio "$dd_warm" "$other")"

  timed "cd '$dir' && /usr/bin/time -o '$dir/time.txt' -f %M '$cli' recover --mode advanced --source '$img' --types '$carve_types' --output '$dir/out' --log '$dir/ornavel-log.txt' > /dev/null"
  carve=$best; rss_carve=$rss
  # Keep one carve's output for cp -r (best_of empties out before each run).
  rm -rf "$dir/carved" && "$cli" recover --mode advanced --source "$img" --types "$carve_types" \
    --output "$dir/carved" --log "$dir/ornavel-log.txt" > /dev/null
  written=$(du -sb "$dir/carved" | cut -f1)
  timed "cp -r '$dir/carved' '$dir/out/copy' && sync -f '$dir/out'"; copy=$best
  scan "$carve_types"; carve_scan=$best
  echo "[$size_arg] carve of $carve_types with saving: ${carve}s, $((written >> 20)) MiB written, peak RSS $((rss_carve / 1024)) MiB; /(scan + cp -r) $(ratio "$carve" "$(awk -v a="$carve_scan" -v b="$copy" 'BEGIN { print a + b }')") (goal <= 1.3; listing scan ${carve_scan}s with the completeness decoding the carve skips, cp -r ${copy}s)"

  rm -rf "$dir/ref-out"; mkdir "$dir/ref-out"
  cmd=${ref_cmd//\{image\}/$img}; cmd=${cmd//\{out\}/$dir/ref-out}
  timed "rm -rf '$dir/ref-out' && mkdir '$dir/ref-out' && cd '$dir' && $cmd > '$dir/ref.log' 2>&1"; ref=$best
  echo "[$size_arg] reference carver: ${ref}s, reference/ours $(ratio "$ref" "$carve") (goal >= 4)"

  cold_ratio=-
  if [ "$cold" = 1 ]; then
    COLD=1 timed "dd if='$img' of=/dev/null bs=1M status=none"; cold_dd=$best
    COLD=1 scan all; cold_all=$best
    COLD=1 scan "$others"; cold_other=$best
    cold_ratio=$(ratio "$cold_dd" "$cold_all")
    echo "[$size_arg] cold: dd $(rate "$size" "$cold_dd") MiB/s, all-types scan $(rate "$size" "$cold_all") MiB/s, /dd $(ratio "$cold_dd" "$cold_all") (goal >= 0.9); the other 37 types $(rate "$size" "$cold_other") MiB/s, /dd $(ratio "$cold_dd" "$cold_other")"
  else
    echo "[$size_arg] cold runs need root (drop_caches): skipped"
  fi
  summary+=("$size_arg $cold_ratio $(ratio "$dd_warm" "$all") $(ratio "$dd_warm" "$jpg") $(ratio "$ref" "$carve") $(ratio "$carve" "$(awk -v a="$carve_scan" -v b="$copy" 'BEGIN { print a + b }')") $((rss_scan / 1024)) $((rss_carve / 1024))")
done

# The checks' scaling and the device's pace: the JPEG-dense image and a source read at a fixed rate.
dense_bytes=$(numfmt --from=iec "$dense_size")
dense_bytes=$((dense_bytes / 512 * 512))
dense=$dir/dense-v1-$dense_size.img
if [ -f "$dense.photos" ] && [ "$(stat -c %s "$dense")" = "$dense_bytes" ]; then
  photos=$(cat "$dense.photos")
else
  echo "building $dense ($dense_size)..."
  photos=$(make_dense_image "$dense" "$dense_bytes")
  echo "$photos" > "$dense.photos"
fi
cat "$dense" "$img" > /dev/null
mb() { awk -v s="$1" -v t="$2" 'BEGIN { printf "%.0f", s / 1e6 / (t > 0 ? t : 1e-9) }'; }
timed "dd if='$dense' of=/dev/null bs=1M status=none"; dense_dd=$best
echo "[dense $dense_size] $photos photos; dd bs=1M, cached: $(mb "$dense_bytes" "$dense_dd") MB/s; load $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A source_read
if throttled_source "$dense"; then
  for r in $rates; do
    throttle_to "$r"
    timed "$(throttled "dd if='$loop' of=/dev/null bs=4M iflag=direct status=none")"; source_read[$r]=$best
    echo "[dense $dense_size] $loop throttled to $r MB/s: dd bs=4M iflag=direct ${best}s, $(mb "$dense_bytes" "$best") MB/s"
  done
else
  echo "[dense $dense_size] no block throttle (needs root and cgroup v1 blkio): throttled runs skipped"
fi
cores_rows=()
for n in $cores_list; do
  pin="taskset -c 0-$((n - 1))"
  scan all "$dense"; d=$best
  slow=
  for r in $rates; do
    r_ratio=-
    if [ -n "${source_read[$r]:-}" ]; then
      throttle_to "$r"; scan all "$loop" throttled; r_ratio=$(ratio "$best" "${source_read[$r]}")
    fi
    slow+=" $r_ratio"
  done
  # The mixed image's reads measured beside its scans: a short read's time varies from run to run.
  timed "dd if='$img' of=/dev/null bs=1M status=none"; warm_dd=$best
  scan "$others" "$img"; o=$(ratio "$warm_dd" "$best")
  cold_o=-
  if [ "$cold" = 1 ]; then
    COLD=1 timed "dd if='$img' of=/dev/null bs=1M status=none"; cold_dd=$best
    COLD=1 scan "$others" "$img"; cold_o=$(ratio "$cold_dd" "$best")
  fi
  pin=
  echo "[$n cores] dense all-types scan $(mb "$dense_bytes" "$d") MB/s cached; scan time / source read time at$(printf ' %s' $rates) MB/s:$slow (goal <= 1.05); other types /dd $o cached, $cold_o cold; load $(cut -d' ' -f1-3 /proc/loadavg)"
  cores_rows+=("$n $(mb "$dense_bytes" "$d")$slow $o $cold_o $(cut -d' ' -f1 /proc/loadavg)")
done

echo
printf '%-6s %10s %10s %10s %10s %12s %9s %10s\n' size cold/dd all/dd jpeg/dd ref/carve carve/scan+cp scan-MiB carve-MiB
printf '%-6s %10s %10s %10s %10s %12s %9s %10s\n' goal '>=0.9' '>=0.35' '>=0.5' '>=4' '<=1.3' flat flat
for row in "${summary[@]}"; do printf '%-6s %10s %10s %10s %10s %12s %9s %10s\n' $row; done

echo
cols=(cores dense-MB/s) goal=(goal '>=300;550')
for r in $rates; do cols+=("scan/src@$r"); goal+=('<=1.05'); done
cols+=(other/dd other/cold load) goal+=('>=0.5' '>=0.9' -)
fmt="%-6s %11s$(printf ' %%12s%.0s' $rates) %9s %10s %6s\n"
# shellcheck disable=SC2059
printf "$fmt" "${cols[@]}"; printf "$fmt" "${goal[@]}"
for row in "${cores_rows[@]}"; do printf "$fmt" $row; done
