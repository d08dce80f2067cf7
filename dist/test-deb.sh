#!/usr/bin/env bash
# test-deb.sh BUILD_DIR: the Debian package of a release build installs on a fresh Debian 12 and
# works there. It packs BUILD_DIR with `cpack -G DEB`, checks the package's contents, makes a
# minimal bookworm root with mmdebstrap from the mirror this machine's apt uses, installs the
# package there with apt-get (its dependencies come from the archive), recovers the sample image
# inside that root and compares the recovered files with what BUILD_DIR's own ornavel-cli gives.
# Needs root; the root and the package's scratch files are removed at the end.
set -euo pipefail
build=$(realpath "$1")
source_dir=$(realpath "$(dirname "$0")/..")
started=$SECONDS

if [ "$(id -u)" != 0 ]; then
  echo "test-deb.sh needs root: it builds a Debian root with mmdebstrap and runs chroot" >&2
  exit 1
fi
for tool in cpack mmdebstrap dpkg-deb dpkg-shlibdeps chroot lintian hardening-check; do
  command -v "$tool" >/dev/null ||
    { echo "$tool is missing (packages mmdebstrap, dpkg-dev, lintian, devscripts)" >&2; exit 1; }
done

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

work=$(mktemp -d "${TMPDIR:-/tmp}/ornavel-deb.XXXXXX")
root=$work/root
cleanup() {
  # Whatever is still mounted inside the root goes first, deepest first, so nothing of the host
  # is removed with it.
  local mount
  for mount in $(findmnt -rn -o TARGET | grep -F "$root/" | sort -r); do
    umount -l "$mount" || true
  done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

# The package.
(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log" >&2
  exit 1
}
deb=$(ls "$work"/package/ornavel_*.deb)
echo "Package: $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB)"
dpkg-deb -f "$deb" Package Version Architecture Section Depends

contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
outside=$(grep -vE '^\./(usr/)?$|^\./usr/' <<<"$contents" || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
app=org.ornavel.Ornavel
for file in usr/bin/ornavel usr/bin/ornavel-cli usr/share/applications/$app.desktop \
  usr/share/metainfo/$app.metainfo.xml usr/share/icons/hicolor/scalable/apps/$app.svg \
  usr/share/mime/packages/$app.xml usr/share/man/man1/ornavel-cli.1.gz \
  usr/share/doc/ornavel/help/index.html; do
  grep -qx "./$file" <<<"$contents" || fail "not in the package: /$file"
done
depends=$(dpkg-deb -f "$deb" Depends)
for package in libc6 libudev1 libblkid1 libarchive13 libqt6widgets6 libraw20 qt6-qpa-plugins \
  qt6-image-formats-plugins; do
  grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package"
done

# lintian, as the archive checks a package, pedantic tags included: no error and no warning.
lintian --pedantic --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || {
  cat "$work/lintian.log" >&2
  fail "lintian finds errors or warnings in $(basename "$deb")"
}
# Every program hardened: PIE, stack protector, fortified calls, read-only relocations bound at
# start; the root helpers most of all. Bookworm's own startup files carry no CET mark, so no
# program linked there can, and control-flow protection is left out of the check.
mkdir "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
while IFS= read -r program; do
  [ "$(head -c4 "$program")" = $'\x7fELF' ] || continue
  hardening-check --nocfprotection "$program" >"$work/hardening.log" 2>&1 || {
    cat "$work/hardening.log" >&2
    fail "${program#"$work/unpacked"} is not hardened"
  }
done < <(find "$work/unpacked" -type f -perm -u+x)

# A minimal bookworm root from the suites this machine's apt reads (bookworm, its updates and
# security), so the libraries the package was built against are at least as new there. It comes
# with the desktop's validators, whose dpkg triggers then take the package's launcher and MIME
# type into the system's databases.
mapfile -t sources < <(apt-get indextargets --format 'deb $(SITE) $(RELEASE) $(COMPONENT)' \
  'Identifier: Packages' | awk '$3 ~ /^bookworm/' | sort -u)
((${#sources[@]})) || { echo "no bookworm source in /etc/apt/sources.list*" >&2; exit 1; }
echo "Debian 12 root from: ${sources[*]}"
mmdebstrap --variant=minbase --mode=root --skip=cleanup/apt/lists \
  --include=desktop-file-utils,shared-mime-info,appstream bookworm "$root" "${sources[@]}" \
  >"$work/mmdebstrap.log" 2>&1 || {
  tail -20 "$work/mmdebstrap.log" >&2
  exit 1
}
echo "Debian root made in $((SECONDS - started)) s"

mount -t proc proc "$root/proc"
cp "$deb" "$source_dir/samples/sample.img" "$root/tmp/"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "/tmp/$(basename "$deb")" </dev/null >"$work/apt.log" 2>&1 || {
  tail -30 "$work/apt.log" >&2
  exit 1
}
echo "Installed with its dependencies in $((SECONDS - started)) s"

# On PATH, and every library found.
[ "$(in_root sh -c 'command -v ornavel')" = /usr/bin/ornavel ] || fail "ornavel is not on PATH"
[ "$(in_root sh -c 'command -v ornavel-cli')" = /usr/bin/ornavel-cli ] || fail "ornavel-cli is not on PATH"
for program in ornavel ornavel-cli; do
  missing=$(in_root ldd "/usr/bin/$program" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$program lacks libraries: $missing"
done
for plugin in platforms/libqxcb.so imageformats/libqtiff.so imageformats/libqsvg.so \
  multimedia/libgstreamermediaplugin.so; do
  [ -f "$root/usr/lib/x86_64-linux-gnu/qt6/plugins/$plugin" ] || fail "Qt plugin missing: $plugin"
done

# The desktop's files, valid, and known to its databases.
in_root desktop-file-validate /usr/share/applications/$app.desktop || fail "desktop-file-validate"
in_root appstreamcli validate --no-net /usr/share/metainfo/$app.metainfo.xml >/dev/null ||
  fail "appstreamcli validate"
grep -q 'application/x-ornavel-session:\*\.srs' "$root/usr/share/mime/globs2" ||
  fail "the .srs type is not in the MIME database"
grep -q "application/x-ornavel-session=$app.desktop" "$root/usr/share/applications/mimeinfo.cache" ||
  fail "session files do not open with Ornavel (mimeinfo.cache)"
[ -f "$root/usr/share/man/man1/ornavel-cli.1.gz" ] || fail "the man page is missing"

# The recovery, inside the root and here.
status=0
in_root ornavel-cli recover --mode advanced --source /tmp/sample.img --output /tmp/out --yes \
  </dev/null >"$work/recover.log" 2>&1 || status=$?
[ "$status" = 0 ] || { cat "$work/recover.log" >&2; fail "ornavel-cli recover exited with $status"; }
mkdir "$work/host"
"$build/ornavel-cli" recover --mode advanced --source "$source_dir/samples/sample.img" \
  --output "$work/host" --yes --log "$work/host.log" </dev/null >/dev/null 2>&1 ||
  fail "the build's own ornavel-cli failed on the sample image"
# Same files, same bytes, under the same paths below the timed "Ornavel HH.MM.SS" folder.
listing() { (cd "$1"/Ornavel* && find . -type f -exec sha256sum {} + | sort -k2); }
installed=$(listing "$root/tmp/out")
expected=$(listing "$work/host")
echo "Recovered on Debian 12: $(wc -l <<<"$installed") files; by the build: $(wc -l <<<"$expected")"
[ "$(wc -l <<<"$expected")" -gt 0 ] || fail "the build recovered nothing from the sample image"
[ "$installed" = "$expected" ] || fail "the installed program recovered other files than the build"
# An installed program keeps its log in the user's state folder, never beside itself in /usr/bin.
[ -s "$root/root/.local/state/ornavel/ornavel-log.txt" ] || fail "no activity log in ~/.local/state/ornavel"
[ ! -e "$root/usr/bin/ornavel-log.txt" ] || fail "the activity log was written into /usr/bin"

echo "Package stage took $((SECONDS - started)) s"
if ((failures)); then
  echo "$failures problem(s) with the Debian package" >&2
  exit 1
fi
echo "The Debian package installs and recovers on a fresh Debian 12."
