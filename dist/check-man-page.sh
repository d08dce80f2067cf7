#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check-man-page.sh CLI MANPAGE: the man page stays true to `CLI --help`. Every option, every
# command (with its action: "session show") and every option value ("deleted", "ask") that the
# help names must be in the page; an option the page names must still exist; and the page must
# render without a warning from groff.
set -euo pipefail
cli=$1
page=$2

command -v groff >/dev/null || { echo "groff is missing (package groff-base)" >&2; exit 1; }

help=$("$cli" --help)
# The page's text with troff's escapes undone: \- is a hyphen, \fB...\fP only changes the font.
text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\f\[[A-Z]*\]//g' -e 's/\\[c&]//g' "$page")

failures=0
missing() {
  echo "ornavel-cli --help names $1, the man page does not" >&2
  failures=$((failures + 1))
}

options=$(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u)
for option in $options; do
  grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" <<<"$text" || missing "the option $option"
done

# "ornavel-cli session show FILE" -> "session show": the words after the program's name up to the
# first option or placeholder.
commands=$(awk '$1 == "ornavel-cli" { words = ""
                 for (i = 2; i <= NF && $i ~ /^[a-z]+$/; ++i) words = words (words ? " " : "") $i
                 if (words) print words }' <<<"$help" | sort -u)
[ -n "$commands" ] || { echo "no commands found in the usage of ornavel-cli --help" >&2; exit 1; }
while read -r command; do
  grep -qE -- "^\.B[A-Z]* ornavel-cli $command( |$)" <<<"$text" ||
    missing "the command \"$command\" (no synopsis line)"
  grep -qE -- "^\.B $command( |$)" <<<"$text" || missing "the command \"$command\" (no entry under COMMANDS)"
done <<<"$commands"

# Choices such as deleted|formatted|advanced.
values=$(grep -oE '[a-z]+(\|[a-z]+)+' <<<"$help" | tr '|' '\n' | sort -u)
for value in $values; do
  grep -qw -- "$value" <<<"$text" || missing "the value \"$value\""
done

# Options the page documents that the program no longer has.
for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$text" | sort -u); do
  if ! grep -qx -- "$option" <<<"$options" && [ "$option" != --help ]; then
    echo "the man page names $option, ornavel-cli --help does not" >&2
    failures=$((failures + 1))
  fi
done

warnings=$(groff -man -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  echo "groff warns about $page:" >&2
  echo "$warnings" >&2
  failures=$((failures + 1))
fi

if ((failures)); then
  echo "$failures problem(s) in $page" >&2
  exit 1
fi
echo "$page: $(wc -w <<<"$options") options, $(wc -l <<<"$commands") commands, $(wc -w <<<"$values") values checked"
