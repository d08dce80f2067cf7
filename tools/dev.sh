#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and then either recovers the sample image (demo) or runs
# every test: the normal build, its Debian package on a fresh Debian 12, the ASan+UBSan build, the
# ThreadSanitizer build of the concurrent recoveries and a short run of each fuzz target (test).
set -euo pipefail
cd "$(dirname "$0")/.."

# What the build and the demo need (the build includes the tests).
PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev libudev-dev libblkid-dev libarchive-dev
  gzip qt6-base-dev qt6-multimedia-dev qt6-svg-dev qt6-image-formats-plugins libqt6svg6 libraw-dev
  libjpeg62-turbo-dev nettle-dev nlohmann-json3-dev libxml2-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav)
# msgfmt and the rules it merges translations into the desktop entry, AppStream and MIME files by.
PACKAGES+=(gettext shared-mime-info)
# sd-bus, the command line's way to logind's sleep lock; rsvg-convert, the icons' PNG sizes.
PACKAGES+=(libsystemd-dev librsvg2-bin)
# The wizard's translations: lupdate and lrelease, Qt's CMake rules for them, and Qt's own German
# (qtbase_de.qm) that the wizard loads beside its own.
PACKAGES+=(qt6-l10n-tools qt6-tools-dev qt6-translations-l10n)
# What the tests need besides: clang for the fuzz targets, and every tool that builds a fixture
# or checks a result (losetup, sfdisk, mkfs.*, mtools, ntfs-3g and exfat-fuse on FUSE, libfuse3 for
# the bad-sector file, The Sleuth Kit, Python, Info-ZIP, mkfs.ext2 for a destination on a loop device), and what checks the installed files and the Debian package (the
# desktop's validators, groff for the man page, dpkg-dev for CPack, mmdebstrap for a fresh root).
TEST_PACKAGES=(clang libclang-rt-14-dev python3 util-linux mount fdisk dosfstools exfatprogs
  exfat-fuse fusefat mtools sleuthkit ntfs-3g fuse3 libfuse3-dev zip unzip xvfb xauth e2fsprogs
  squashfs-tools
  appstream desktop-file-utils shared-mime-info groff-base dpkg-dev mmdebstrap)
# lintian and hardening-check (devscripts), which check the Debian package as the archive would.
TEST_PACKAGES+=(lintian devscripts)
# xmllint and polkit's DTD, to validate the device helper's polkit policy.
TEST_PACKAGES+=(libxml2-utils polkitd)
# The devices the helpers must refuse or read: device-mapper mappings (dmsetup) and the removable
# disk of the kernel's scsi_debug driver (modprobe).
TEST_PACKAGES+=(dmsetup kmod)
# The shells whose completion files are checked.
TEST_PACKAGES+=(bash-completion zsh)
# GNU ddrescue: the rescue map is its mapfile format, and the image run is measured against it.
TEST_PACKAGES+=(gddrescue)
# dbus-daemon and python3-dbus: a private bus and a stand-in logind for the sleep lock's test.
TEST_PACKAGES+=(dbus-daemon python3-dbus python3-gi)
# udisks2 (its udisksd, with udev's udevd and polkitd beside it on a private bus): the drive page's
# list and opening through the desktop's way.
TEST_PACKAGES+=(udisks2 udev)
# ffmpeg (with x264 and x265): the MP4, MOV and AVI clips whose samples the container checks read.
TEST_PACKAGES+=(ffmpeg)
# cjpeg and exiftool: the tagged photos whose date taken, camera and size the results show.
TEST_PACKAGES+=(libjpeg-turbo-progs libimage-exiftool-perl)
FUZZ_SECONDS=${FUZZ_SECONDS:-15}
# The test pass fuzzes from a fixed seed; a campaign (tools/dev.sh fuzz) takes FUZZ_SEED=0, a new
# random seed each run.
FUZZ_SEED=${FUZZ_SEED:-1}

# install_missing PACKAGE...
install_missing() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  local sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# build DIR [cmake options...]: configures once, then builds only what changed.
build() {
  local dir=$1
  shift
  [ -f "$dir/build.ninja" ] || cmake -S . -B "$dir" -G Ninja "$@"
  ninja -C "$dir"
}

demo() {
  build build/release -DCMAKE_BUILD_TYPE=Release
  rm -rf recovered
  local cli=build/release/ornavel-cli
  # Recover Advanced: every sector of the sample disk image searched for signatures; what it
  # finds goes into one ZIP archive, and the scan is kept as a recovery session.
  $cli recover --mode advanced --source samples/sample.img --output recovered --compress \
    --save-session recovered/sample.srs
  # Recover Deleted: the deleted photos of the sample FAT32 and NTFS volumes, in their folders.
  gzip -dc samples/sample-volume.img.gz > build/sample-volume.img
  $cli recover --mode deleted --source build/sample-volume.img --output recovered \
    --on-conflict rename
  gzip -dc samples/sample-ntfs.img.gz > build/sample-ntfs.img
  $cli recover --mode deleted --source build/sample-ntfs.img --output recovered \
    --on-conflict rename
  echo "Recovered into: $(ls -d recovered/*)"
  echo "The wizard: build/release/gui/ornavel"
  # The session reopens the sample image and saves the same files again without a rescan.
  echo "Reopen the session: $cli session show recovered/sample.srs"
  echo "                    $cli session recover recovered/sample.srs --output DIR"
}

# seeds_for TARGET SEEDS: the files and folders that seed a fuzz target, from the fixtures and
# from SEEDS, the seeds made for this run.
seeds_for() {
  local f=tests/fixtures s=$2
  case $1 in
    fuzz_fat_boot | fuzz_fat_entries | fuzz_fat_copy) echo "$s/volumes/fat"*.img ;;
    fuzz_exfat | fuzz_exfat_copy) echo "$s/volumes/exfat.img" ;;
    fuzz_ntfs_volume | fuzz_ntfs_copy) echo "$s/volumes/ntfs.img" ;;
    fuzz_ntfs_file_record) echo "$s/ntfs-records" ;;
    fuzz_ntfs_index_record) echo "$s/ntfs-index" ;;
    fuzz_space_map | fuzz_volume_probe | fuzz_partition_table) echo "$s/volumes $s/disks" ;;
    fuzz_photo_scanners) echo "$f/jpeg $f/png $f/gif $f/bmp $f/psd $f/tiff $f/raw $s/photo $s/tiff" ;;
    fuzz_tiff_helpers) echo "$f/tiff $f/raw $s/tiff" ;;
    fuzz_av_walkers) echo "$f/audio $f/video $s/audio" ;;
    fuzz_jpg_scanner | fuzz_jpeg_whole_check) echo "$f/jpeg" ;;
    fuzz_rescue_map) echo "$f/maps" ;;
    *) echo "$f/audio $f/bmp $f/gif $f/png $f/video" ;;  # parsers of any bytes: small files
  esac
}

run_fuzzers() {
  CC=clang CXX=clang++ build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORNAVEL_FUZZ=ON
  local seeds corpus target name status longest
  # Volume images made by the real tools and small files of the formats no fixture covers; made
  # for each run, so no image is kept in the repository.
  seeds=$(mktemp -d)
  bash fuzz/make-volume-seeds.sh "$seeds"
  python3 fuzz/make_format_seeds.py "$seeds"
  for target in build/fuzz/fuzz/fuzz_*; do
    name=$(basename "$target")
    corpus=$(mktemp -d)
    # shellcheck disable=SC2046 # one path a word
    find $(seeds_for "$name" "$seeds") -type f ! -name '*.md' ! -name NOTICE -exec cp -t "$corpus" {} +
    # Inputs that once broke the target stay in its corpus.
    for found in fuzz/regressions/"$name"/*.gz; do
      [ -e "$found" ] && gzip -dc "$found" >"$corpus/$(basename "$found" .gz)"
    done
    # Inputs as long as the longest seed (libFuzzer would cut them at 1 MiB).
    longest=$(find "$corpus" -type f -printf '%s\n' | sort -n | tail -1)
    longest=${longest:-0}
    echo "Fuzzing $name for ${FUZZ_SECONDS}s"
    status=0
    # A hostile input may not make the program take more than 2 GiB, ask for 512 MiB at once or
    # spend 30 s on one input; new finds stay out of the repository.
    "$target" -seed="$FUZZ_SEED" -max_total_time="$FUZZ_SECONDS" -max_len=$((longest > 4096 ? longest : 4096)) \
      -rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=30 -artifact_prefix="$corpus/" \
      "$corpus" >"$corpus/log" 2>&1 || status=$?
    grep -E '^Done|ERROR|SUMMARY' "$corpus/log" || true
    if [ "$status" -ne 0 ]; then
      tail -40 "$corpus/log"
      echo "$name failed; its inputs are in $corpus" >&2
      exit 1
    fi
    rm -rf "$corpus"
  done
  rm -rf "$seeds"
}

SKIPPED=0

# run_ctest DIR: runs the tests built in DIR, then names each skipped test with its reason.
run_ctest() {
  local status=0 log=$1/Testing/Temporary/LastTest.log skipped
  (cd "$1" && ctest --output-on-failure) || status=$?
  # gtest prints "file:line: Skipped" and the reason on the next line.
  skipped=$(awk '/^[0-9]+\/[0-9]+ Test: / { test = $3 }
                 reason { print "  " test ": " $0; reason = 0 }
                 /: Skipped$/ { reason = 1 }' "$log")
  if [ -n "$skipped" ]; then
    echo "Skipped in $1 ($(wc -l <<<"$skipped")):"
    echo "$skipped"
    SKIPPED=$((SKIPPED + $(wc -l <<<"$skipped")))
  fi
  return "$status"
}

test_all() {
  # Loop devices, tmpfs and FUSE mounts need root.
  if [ "$(id -u)" != 0 ]; then
    echo "tools/dev.sh test needs root: the tests attach loop devices and mount FUSE volumes" >&2
    exit 1
  fi
  # A tool or fixture a test needs fails that test instead of skipping it.
  export ORNAVEL_REQUIRE_FIXTURES=1
  build build/release -DCMAKE_BUILD_TYPE=Release
  run_ctest build/release
  # The .deb of the release build, installed on a fresh Debian 12 root and run there.
  bash dist/test-deb.sh build/release
  build build/asan -DCMAKE_BUILD_TYPE=Debug -DORNAVEL_SANITIZE=ON
  run_ctest build/asan
  # Two recoveries side by side and the scan's own threads, watched for data races.
  build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORNAVEL_THREAD_SANITIZE=ON
  TSAN_OPTIONS=halt_on_error=1 run_ctest build/tsan
  run_fuzzers
  echo "All tests passed; $SKIPPED skipped."
}

case "${1:-}" in
  demo)
    install_missing "${PACKAGES[@]}"
    demo
    ;;
  test)
    install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    test_all
    ;;
  fuzz)
    install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    run_fuzzers
    ;;
  *) echo "usage: tools/dev.sh demo|test|fuzz" >&2; exit 2 ;;
esac
