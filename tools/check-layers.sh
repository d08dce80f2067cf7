#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Holds the core's shape: each folder includes only from the folders below it, the state of a
# recovery lives in objects, never in process-wide globals, and every output goes through the one
# writer. Run by the test command (as a CTest).
set -euo pipefail
cd "$(dirname "$0")/.."

# folder: the folders its code may include from (itself always).
declare -A ALLOWED=(
  [platform]=""
  [log]="platform"
  [storage]="platform log"
  [tree]="platform log"
  [scan]="platform log storage tree"
  [fs]="platform log storage tree"
  [save]="platform log storage tree fs"
  [app]="platform log storage tree scan fs save"
  [pages]="platform log storage tree scan fs"
  [cli]="platform log storage tree scan fs save app pages"
  [gui]="platform log storage tree scan fs save app pages"
  [opendevice]="platform"
)

status=0
for folder in "${!ALLOWED[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r line; do
    file=${line%%:*}
    included=${line#*#include \"}
    included=${included%%/*}
    [ "$included" = "$folder" ] && continue
    if [[ " ${ALLOWED[$folder]} " != *" $included "* ]]; then
      echo "layer violation: $file includes from $included/ (${folder}/ may use: ${ALLOWED[$folder]:-nothing})"
      status=1
    fi
  done < <(grep -rHE '^#include "[^/"]+/' "$folder" --include='*.h' --include='*.cpp' || true)
done

# The state of a recovery is passed in; none of these process-wide globals may come back.
globals='\b(CurrentSource|CurrentReader|FoundRoot|ScannerRegistry|SessionOpened)\b|\b(SaveState|RunGate|ArchiveWriter|ActivityLog)\(\)|^(extern )?CSignatureTable SignatureTable\b'
if grep -rnE "$globals" platform log storage tree scan fs save app pages --include='*.h' --include='*.cpp'; then
  echo "process-wide recovery state found above: pass it in an object instead"
  status=1
fi

# Every file and folder is made through the one writer (platform/OutputFiles.h): nothing else
# opens for writing, creates, renames or removes.
writes='O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_TMPFILE|\bmkdir(at)?\(|ofstream|fopen\([^)]*"[wa+]|WriteOnly|ReadWrite|QSaveFile|mkpath|\brename(at2?)?\(|\bunlink(at)?\(|remove_all|create_director|mkdtemp|mkstemp|\blinkat\(|ftruncate|fchmod'
if grep -rnE "$writes" platform log storage tree scan fs save app pages cli gui opendevice \
    --include='*.h' --include='*.cpp' | grep -v '^platform/OutputFiles\.\(h\|cpp\):'; then
  echo "a write above goes around platform/OutputFiles.h: make it through COutputFolder/COutputFile"
  status=1
fi

[ $status -eq 0 ] && echo "layers, globals and writes: ok"
exit $status
