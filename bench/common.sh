# Sourced by the benchmarks: tool installs and the working folder.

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
