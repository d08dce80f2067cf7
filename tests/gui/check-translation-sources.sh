#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check-translation-sources.sh LUPDATE SOURCE_DIR TS...: lupdate run over the wizard's sources into a
# copy of each translation finds nothing new, and leaves no text unfinished or vanished.
set -euo pipefail
lupdate=$1 source=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
for ts in "$@"; do
  copy=$scratch/$(basename "$ts")
  cp "$ts" "$copy"
  "$lupdate" -silent -locations none -I "$source" "$source"/gui/*.cpp "$source"/gui/*.h -ts "$copy"
  for type in unfinished vanished obsolete; do
    if grep -q "type=\"$type\"" "$copy"; then
      echo "$(basename "$ts"): texts $type after lupdate (ninja update_translations, then translate):" >&2
      grep -B2 "type=\"$type\"" "$copy" | grep '<source>' >&2 || true
      failures=$((failures + 1))
    fi
  done
done
((failures == 0)) || exit 1
echo "translations: every text of the sources in $# file(s), none unfinished"
