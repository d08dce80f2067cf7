#!/usr/bin/env bash
# Holds the core's shape: each folder includes only from the folders below it, and the state of a
# recovery lives in objects, never in process-wide globals. Run by the test command (as a CTest).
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

[ $status -eq 0 ] && echo "layers and globals: ok"
exit $status
