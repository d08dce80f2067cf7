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

# on_exit COMMAND: runs COMMAND when the script exits, after the exit commands set before.
on_exit() {
  local cmd=$1 before
  before=$(trap -p EXIT)
  # trap -p quotes the command for the shell: let the shell take it apart.
  [ -z "$before" ] || { eval "set -- ${before#trap -- }"; cmd="$1; $cmd"; }
  # shellcheck disable=SC2064
  trap "$cmd" EXIT
}

# throttled_source IMAGE: attaches IMAGE read-only as a loop device whose reads the cgroup v1
# block throttle holds to the rate throttle_to sets for the commands run by throttled; sets
# $loop. Detached on exit. Fails (status 1, nothing attached) without root or blkio.
throttled_source() {
  local group=/sys/fs/cgroup/blkio/ornavel-bench-$$
  [ "$(id -u)" = 0 ] && [ -d /sys/fs/cgroup/blkio ] || return 1
  mkdir "$group" || return 1
  loop=$(losetup -f --show -r "$1") || { rmdir "$group"; return 1; }
  on_exit "losetup -d '$loop'; rmdir '$group'"
  throttle_group=$group
}

# throttle_to MBPS: the throttled source's read rate, in MB/s (10^6 bytes).
throttle_to() {
  echo "$(lsblk -dno MAJ:MIN "$loop" | tr -d ' ') $(($1 * 1000000))" \
    > "$throttle_group/blkio.throttle.read_bps_device"
}

# throttled COMMAND: prints a shell command that runs COMMAND in the throttled group, with the
# loop device's page cache emptied first so every run reads through the throttle.
throttled() {
  echo "blockdev --flushbufs '$loop' && echo \$\$ > '$throttle_group/cgroup.procs' && $1"
}
