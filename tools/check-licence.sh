#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source file we write says its licence in its first line (after a script's #! line):
#   // SPDX-License-Identifier: GPL-3.0-or-later    (C++)
#   # SPDX-License-Identifier: GPL-3.0-or-later     (CMake, shell, Python)
# The camera samples under tests/fixtures/ keep their own licences (their NOTICE). Run by the test
# command (as a CTest), so a new file cannot leave it out.
set -euo pipefail
cd "$(dirname "$0")/.."

# The tracked and the new (not ignored) files of a git tree; every file outside build folders
# of an unpacked source tree.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  list() { git ls-files --cached --others --exclude-standard; }
else
  list() { find . -path './build*' -prune -o -type f -print | sed 's|^\./||'; }
fi

spdx='SPDX-License-Identifier: GPL-3.0-or-later'
status=0
while IFS= read -r file; do
  [ -f "$file" ] || continue  # deleted, not yet committed
  case $file in
    tests/fixtures/*) continue ;;
    *.cpp | *.h) expected="// $spdx" ;;
    *.sh | *.py | *.cmake | CMakeLists.txt | */CMakeLists.txt) expected="# $spdx" ;;
    *) continue ;;
  esac
  first=$(head -n1 "$file")
  [[ $first == '#!'* ]] && first=$(sed -n 2p "$file")
  if [ "$first" != "$expected" ]; then
    echo "$file: the first line is not \"$expected\""
    status=1
  fi
done < <(list)

[ $status -eq 0 ] && echo "licence headers: ok"
exit $status
