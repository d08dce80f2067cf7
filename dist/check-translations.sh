#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check-translations.sh BUILD_DIR: the texts of the desktop entry, the AppStream metainfo, the
# MIME type and the device helper's polkit policy are all in po/ornavel-desktop.pot and
# translated in every language of po/LINGUAS (not fuzzy, not left empty), and the files the
# build merged carry each language's texts where the desktop (and polkit) reads them.
set -euo pipefail
build=$1
dist=$(realpath "$(dirname "$0")")
app=org.ornavel.Ornavel

for tool in xgettext msgcmp msgfmt xmllint; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (packages gettext, libxml2-utils)" >&2; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "$*" >&2
  failures=$((failures + 1))
}

# The texts as the sources have them now.
(cd "$dist" && GETTEXTDATADIRS=$dist/po xgettext --from-code=UTF-8 -o "$scratch/current.pot" \
  $app.desktop $app.metainfo.xml $app.mime.xml ../opendevice/org.ornavel.read-device.policy.in)
msgcmp --use-untranslated "$dist/po/ornavel-desktop.pot" "$scratch/current.pot" ||
  fail "po/ornavel-desktop.pot lacks texts of the sources: run ninja ornavel-desktop-pot"
mapfile -t languages < <(grep -v '^#' "$dist/po/LINGUAS")
((${#languages[@]})) || fail "po/LINGUAS names no language"
for language in "${languages[@]}"; do
  po=$dist/po/$language.po
  msgfmt --check -o /dev/null "$po" || fail "$language.po does not compile"
  # msgcmp counts an empty or fuzzy translation as missing.
  msgcmp "$po" "$scratch/current.pot" || fail "$language.po leaves texts untranslated"

  desktop=$build/dist/$app.desktop
  for key in Name GenericName Comment Keywords; do
    grep -q "^${key}\[${language}\]=." "$desktop" || fail "$app.desktop has no ${key}[${language}]"
  done
  metainfo=$build/dist/$app.metainfo.xml
  for element in name summary developer_name 'description/p' 'description/ul/li' 'keywords/keyword'; do
    [ "$(xmllint --xpath "count(/component/${element}[@xml:lang='$language'])" "$metainfo")" != 0 ] ||
      fail "$app.metainfo.xml has no $element in $language"
  done
  mime=$build/dist/$app.mime.xml
  [ -n "$(xmllint --xpath "string(//*[local-name()='comment'][@xml:lang='$language'])" "$mime")" ] ||
    fail "$app.mime.xml has no comment in $language"
  policy=$build/opendevice/org.ornavel.read-device.policy
  for element in description message; do
    [ "$(xmllint --xpath "count(//action[not($element[@xml:lang='$language'])])" "$policy")" = 0 ] ||
      fail "org.ornavel.read-device.policy has an action without its $element in $language"
  done
done

if ((failures)); then
  echo "$failures problem(s) with the translations" >&2
  exit 1
fi
echo "desktop texts: $(grep -c '^msgid "[^"]' "$dist/po/ornavel-desktop.pot") in the template, translated into ${languages[*]}"
