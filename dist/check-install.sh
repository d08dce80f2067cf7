#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check-install.sh BUILD_DIR: `cmake --install` of a build with the wizard into a scratch prefix.
# Every file lands where the desktop and the system look for it, each passes its own validator
# (desktop-file-validate, appstreamcli, update-mime-database, groff), the device helpers' polkit
# actions name the helpers as installed, and nothing lands outside bin/, libexec/ and share/.
set -euo pipefail
build=$1

for tool in desktop-file-validate appstreamcli update-mime-database groff xmllint; do
  command -v "$tool" >/dev/null || {
    echo "$tool is missing (packages desktop-file-utils, appstream, shared-mime-info, groff-base, libxml2-utils)" >&2
    exit 1
  }
done

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
XDG_DATA_DIRS="$prefix/share" cmake --install "$build" --prefix "$prefix" >/dev/null

app=org.ornavel.Ornavel
expected=(
  bin/ornavel
  bin/ornavel-cli
  share/applications/$app.desktop
  share/metainfo/$app.metainfo.xml
  share/icons/hicolor/scalable/apps/$app.svg
  share/mime/packages/$app.xml
  share/man/man1/ornavel-cli.1.gz
  share/man/man1/ornavel.1.gz
  share/bash-completion/completions/ornavel-cli
  share/zsh/vendor-completions/_ornavel-cli
  share/doc/ornavel/help/index.html
  share/doc/ornavel/help/help.css
  share/doc/ornavel/copyright
  share/doc/ornavel-cli/copyright
  share/doc/ornavel-cli/changelog.gz
  libexec/ornavel/ornavel-open-device
  libexec/ornavel/ornavel-open-fixed-device
  share/polkit-1/actions/org.ornavel.read-device.policy
)
failures=0
fail() {
  echo "$*" >&2
  failures=$((failures + 1))
}
for file in "${expected[@]}"; do
  [ -s "$prefix/$file" ] || fail "not installed: $file"
done
for program in bin/ornavel bin/ornavel-cli libexec/ornavel/ornavel-open-device \
  libexec/ornavel/ornavel-open-fixed-device; do
  [ -x "$prefix/$program" ] || fail "not executable: $program"
done
# Every help page the wizard carries is also readable outside it.
for page in "$(dirname "$0")"/../gui/help/*.html; do
  [ -f "$prefix/share/doc/ornavel/help/$(basename "$page")" ] || fail "help page not installed: $(basename "$page")"
done
stray=$(cd "$prefix" && find . -type f ! -path './bin/*' ! -path './share/*' ! -path './libexec/*')
[ -z "$stray" ] || fail "installed outside bin/, libexec/ and share/: $stray"

# pkexec finds an action by the program it runs: each action names its own helper, so the kept
# answer for removable media never starts the helper that reads fixed disks.
policy=$prefix/share/polkit-1/actions/org.ornavel.read-device.policy
for pair in org.ornavel.read-device:ornavel-open-device \
  org.ornavel.read-fixed-device:ornavel-open-fixed-device; do
  action=${pair%%:*} helper=${pair#*:}
  named=$(xmllint --xpath "string(//action[@id='$action']/annotate[@key='org.freedesktop.policykit.exec.path'])" "$policy")
  [ "$named" = "$prefix/libexec/ornavel/$helper" ] || fail "$action names '$named', not the installed $helper"
done
[ "$(xmllint --xpath "string(//action[@id='org.ornavel.read-fixed-device']/defaults/allow_active)" "$policy")" = auth_admin ] ||
  fail "org.ornavel.read-fixed-device is not asked every time (allow_active is not auth_admin)"

desktop-file-validate "$prefix/share/applications/$app.desktop" || fail "desktop-file-validate failed"
grep -qx 'Exec=ornavel %f' "$prefix/share/applications/$app.desktop" || fail "the launcher does not pass the file"
# Pedantic: the one remark let through is the capitals of the reverse-DNS id, which names the
# desktop entry, the icons and the MIME file.
metainfo=$prefix/share/metainfo/$app.metainfo.xml
validation=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) ||
  fail "appstreamcli validate failed: $validation"
remarks=$(grep -E '^[EWIP]: ' <<<"$validation" | grep -v ' cid-contains-uppercase-letter ' || true)
[ -z "$remarks" ] || fail "appstreamcli validate --pedantic: $remarks"
# One main category, so the menu shows the launcher once.
categories=$(sed -n 's/^Categories=//p' "$prefix/share/applications/$app.desktop")
main=$(tr ';' '\n' <<<"$categories" |
  grep -cxE 'AudioVideo|Audio|Video|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility' || true)
[ "$main" = 1 ] || fail "the launcher has $main main categories: $categories"

# png_size FILE: "WIDTHxHEIGHT" from a PNG's header.
png_size() {
  local bytes
  bytes=$(od -An -tu1 -j16 -N8 "$1" | tr -s ' ' | sed 's/^ //')
  read -r w1 w2 w3 w4 h1 h2 h3 h4 <<<"$bytes"
  echo "$(((w1 << 24) + (w2 << 16) + (w3 << 8) + w4))x$(((h1 << 24) + (h2 << 16) + (h3 << 8) + h4))"
}
# The icon in every hicolor size, drawn at that size.
for size in 16 22 24 32 48 64 128 256 512; do
  icon=$prefix/share/icons/hicolor/${size}x$size/apps/$app.png
  if [ -s "$icon" ]; then
    [ "$(png_size "$icon")" = "${size}x$size" ] || fail "$icon is $(png_size "$icon"), not ${size}x$size"
  else
    fail "no ${size}x$size icon"
  fi
done
# Each screenshot AppStream shows is one of docs/screenshots/, at the size it states.
shots=$(xmllint --xpath '//screenshot/image' "$metainfo" | grep -oE '<image[^>]*>[^<]*' || true)
[ -n "$shots" ] || fail "the metainfo shows no screenshot"
while read -r shot; do
  [ -n "$shot" ] || continue
  file=$(dirname "$0")/../docs/screenshots/${shot##*/}
  stated=$(sed -E 's/.*width="([0-9]+)" height="([0-9]+)".*/\1x\2/' <<<"$shot")
  if [ -f "$file" ]; then
    [ "$(png_size "$file")" = "$stated" ] || fail "${shot##*/} is $(png_size "$file"), the metainfo says $stated"
  else
    fail "the metainfo shows ${shot##*/}, which docs/screenshots/ does not hold"
  fi
done <<<"$shots"

# The MIME type as the desktop sees it: a *.srs name, or a file that starts with "OVL2".
# cmake --install has refreshed the database itself.
grep -q '^50:application/x-ornavel-session:\*\.srs$' "$prefix/share/mime/globs2" ||
  fail "*.srs is not application/x-ornavel-session in the MIME database"
grep -aq 'application/x-ornavel-session' "$prefix/share/mime/magic" &&
  grep -aq 'OVL2' "$prefix/share/mime/magic" || fail "the session magic OVL2 is not in the MIME database"
grep -q "application/x-ornavel-session=$app.desktop" "$prefix/share/applications/mimeinfo.cache" ||
  fail "session files do not open with the launcher (mimeinfo.cache)"

bash -n "$prefix/share/bash-completion/completions/ornavel-cli" || fail "the bash completion does not parse"
if command -v zsh >/dev/null; then
  zsh -n "$prefix/share/zsh/vendor-completions/_ornavel-cli" || fail "the zsh completion does not parse"
else
  fail "zsh is missing (package zsh): the zsh completion is not checked"
fi

for page in ornavel-cli.1.gz ornavel.1.gz; do
  warnings=$(zcat "$prefix/share/man/man1/$page" | groff -man -ww -z 2>&1)
  [ -z "$warnings" ] || fail "groff warns about $page: $warnings"
  zcat "$prefix/share/man/man1/$page" | grep -q 'GNU General Public License' || fail "$page names no licence"
done

# The licence, where a packager, a software centre and a reader of the manual look for it.
[ "$(xmllint --xpath 'string(/component/project_license)' "$prefix/share/metainfo/$app.metainfo.xml")" = GPL-3.0-or-later ] ||
  fail "the metainfo's project_license is not GPL-3.0-or-later"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$prefix/share/doc/ornavel/copyright" &&
  grep -qx 'License: GPL-3+' "$prefix/share/doc/ornavel/copyright" || fail "the copyright file is not DEP-5 with GPL-3+"

if ((failures)); then
  echo "$failures problem(s) in the installed tree" >&2
  exit 1
fi
echo "installed tree: $(cd "$prefix" && find . -type f | wc -l) files, all valid"
