#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# test-deb.sh BUILD_DIR: the Debian packages of a release build, ornavel-cli and ornavel, are
# lintian-clean, hardened, install on a fresh Debian 12 and work there. It packs BUILD_DIR with
# `cpack -G DEB`, checks each package's contents against the installed tree, makes a minimal
# bookworm root with mmdebstrap from the mirror this machine's apt uses, installs ornavel-cli
# alone there with apt-get (no desktop library may come with it), recovers the sample image inside
# that root and compares the recovered files with what BUILD_DIR's own ornavel-cli gives, then
# installs the wizard beside it and checks the desktop's files.
# Needs root; the root and the packages' scratch files are removed at the end.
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

# The packages: ornavel-cli (the command line, no Qt) and ornavel (the wizard, on ornavel-cli).
(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log" >&2
  exit 1
}
cli_deb=$(ls "$work"/package/ornavel-cli_*.deb)
gui_deb=$(ls "$work"/package/ornavel_*.deb)
version=$(dpkg-deb -f "$cli_deb" Version)
for deb in "$cli_deb" "$gui_deb"; do
  echo "Package: $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB)"
  dpkg-deb -f "$deb" Package Version Architecture Section Depends
done

# contents DEB: the files a package holds, without folders.
contents() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }'; }
cli_contents=$(contents "$cli_deb")
gui_contents=$(contents "$gui_deb")
outside=$(grep -vE '^\./usr/' <<<"$cli_contents"$'\n'"$gui_contents" || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
app=org.ornavel.Ornavel
for file in usr/bin/ornavel-cli usr/share/man/man1/ornavel-cli.1.gz \
  usr/share/doc/ornavel-cli/copyright usr/share/doc/ornavel-cli/changelog.gz \
  usr/share/bash-completion/completions/ornavel-cli usr/share/zsh/vendor-completions/_ornavel-cli; do
  grep -qx "./$file" <<<"$cli_contents" || fail "not in ornavel-cli: /$file"
done
for file in usr/bin/ornavel usr/share/applications/$app.desktop \
  usr/share/metainfo/$app.metainfo.xml usr/share/icons/hicolor/scalable/apps/$app.svg \
  usr/share/icons/hicolor/16x16/apps/$app.png usr/share/icons/hicolor/512x512/apps/$app.png \
  usr/share/mime/packages/$app.xml usr/share/man/man1/ornavel.1.gz \
  usr/share/doc/ornavel/help/index.html usr/share/doc/ornavel/copyright \
  usr/libexec/ornavel/ornavel-open-device usr/libexec/ornavel/ornavel-open-fixed-device; do
  grep -qx "./$file" <<<"$gui_contents" || fail "not in ornavel: /$file"
done
# Whatever `cmake --install` lays out is in exactly one of the two packages: an install rule
# without its component would be left out of both.
staged=$work/staged
DESTDIR=$staged cmake --install "$build" --prefix /usr >/dev/null
staged_files=$(cd "$staged" && find . -type f | sort)
packed=$(sort <<<"$cli_contents"$'\n'"$gui_contents")
[ "$staged_files" = "$packed" ] ||
  fail "the packages differ from the installed tree: $(diff <(echo "$staged_files") <(echo "$packed") | grep '^[<>]')"
cli_depends=$(dpkg-deb -f "$cli_deb" Depends)
for package in libc6 libudev1 libblkid1 libarchive13 libsystemd0; do
  grep -qE "(^|, )$package( |,|$)" <<<"$cli_depends" || fail "ornavel-cli's Depends lacks $package"
done
! grep -qiE 'qt6|gstreamer|libraw' <<<"$cli_depends" || fail "ornavel-cli depends on the desktop: $cli_depends"
gui_depends=$(dpkg-deb -f "$gui_deb" Depends)
for package in "ornavel-cli (= $version)" libqt6widgets6 libqt6dbus6 libraw20 qt6-qpa-plugins \
  qt6-image-formats-plugins; do
  grep -qF "$package" <<<"$gui_depends" || fail "ornavel's Depends lacks $package"
done

# lintian, as the archive checks a package, pedantic tags included: no error and no warning.
lintian --pedantic --fail-on error,warning "$cli_deb" "$gui_deb" >"$work/lintian.log" 2>&1 || {
  cat "$work/lintian.log" >&2
  fail "lintian finds errors or warnings in the packages"
}
# Every program hardened: PIE, stack protector, fortified calls, read-only relocations bound at
# start; the root helpers most of all. Bookworm's own startup files carry no CET mark, so no
# program linked there can, and control-flow protection is left out of the check.
mkdir "$work/unpacked"
for deb in "$cli_deb" "$gui_deb"; do dpkg-deb -x "$deb" "$work/unpacked"; done
programs=0
while IFS= read -r program; do
  [ "$(head -c4 "$program")" = $'\x7fELF' ] || continue
  programs=$((programs + 1))
  hardening-check --nocfprotection "$program" >"$work/hardening.log" 2>&1 || {
    cat "$work/hardening.log" >&2
    fail "${program#"$work/unpacked"} is not hardened"
  }
done < <(find "$work/unpacked" -type f -perm -u+x)
[ "$programs" = 4 ] || fail "$programs programs checked for hardening, not the 4 the packages hold"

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
cp "$cli_deb" "$gui_deb" "$source_dir/samples/sample.img" "$root/tmp/"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
# install_debs DEB...: apt-get installs the packages with their dependencies from the archive.
install_debs() {
  local debs=() deb
  for deb in "$@"; do debs+=("/tmp/$(basename "$deb")"); done
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${debs[@]}" </dev/null >"$work/apt.log" 2>&1 || {
    tail -30 "$work/apt.log" >&2
    exit 1
  }
}
# desktop_packages: the Qt, GStreamer and X libraries installed in the root.
desktop_packages() {
  in_root dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' |
    awk '$1 == "ii" && $2 ~ /^(libqt6|qt6-|libgstreamer|gstreamer1|libx11-|libxcb|libgl1|libraw)/ { print $2 }'
}

# The command line alone, as a server or a rescue system installs it: no desktop library comes
# with it.
before=$(in_root dpkg-query -W -f '${db:Status-Abbrev}\n' | grep -c '^ii')
install_debs "$cli_deb"
after=$(in_root dpkg-query -W -f '${db:Status-Abbrev}\n' | grep -c '^ii')
echo "ornavel-cli installed with $((after - before - 1)) dependencies in $((SECONDS - started)) s"
pulled=$(desktop_packages)
[ -z "$pulled" ] || fail "installing ornavel-cli pulled in desktop packages: $(echo $pulled)"
[ "$(in_root sh -c 'command -v ornavel-cli')" = /usr/bin/ornavel-cli ] || fail "ornavel-cli is not on PATH"
missing=$(in_root ldd /usr/bin/ornavel-cli | grep 'not found' || true)
[ -z "$missing" ] || fail "ornavel-cli lacks libraries: $missing"

# The recovery by the command line alone, inside the root, and by the build here.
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

# Then the wizard beside it.
install_debs "$cli_deb" "$gui_deb"
echo "ornavel installed beside it, $(desktop_packages | wc -l) desktop packages now, in $((SECONDS - started)) s"
[ "$(in_root sh -c 'command -v ornavel')" = /usr/bin/ornavel ] || fail "ornavel is not on PATH"
for program in /usr/bin/ornavel /usr/libexec/ornavel/ornavel-open-device \
  /usr/libexec/ornavel/ornavel-open-fixed-device; do
  missing=$(in_root ldd "$program" | grep 'not found' || true)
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
for page in ornavel-cli.1.gz ornavel.1.gz; do
  [ -f "$root/usr/share/man/man1/$page" ] || fail "the man page $page is missing"
done

echo "Package stage took $((SECONDS - started)) s"
if ((failures)); then
  echo "$failures problem(s) with the Debian packages" >&2
  exit 1
fi
echo "The Debian packages install on a fresh Debian 12, the command line alone too, and recover there."
