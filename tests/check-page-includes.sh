#!/usr/bin/env bash
# The frame (app/shell/frame) builds on the pages (app/pages), never the other way: fails,
# naming the lines, when a source of the pages (their tests and fuzz targets aside)
# includes a header found under app/shell/frame. An include the including file's own
# folder holds is its own.
# Usage: check-page-includes.sh SOURCE_DIR
set -euo pipefail
root=${1:?usage: check-page-includes.sh SOURCE_DIR}
cd "$root"

mapfile -t frame_headers < <(find app/shell/frame -type f \( -name '*.h' -o -name '*.hpp' \) | sort)
[ ${#frame_headers[@]} -gt 0 ] || { echo "no headers under app/shell/frame: wrong SOURCE_DIR?"; exit 2; }

status=0
while IFS= read -r -d '' source; do
  while IFS=: read -r line directive; do
    included=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^">]*)[">].*/\1/' <<<"$directive")
    [ -e "$(dirname "$source")/$included" ] && continue
    for header in "${frame_headers[@]}"; do
      if [[ "/$header" == */"$included" ]]; then
        echo "$source:$line includes $included ($header)"
        status=1
        break
      fi
    done
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$source" || true)
done < <(find app/pages -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.hpp' \) \
           -not -path '*/tests/*' -not -path '*/fuzz/*' -print0)

[ $status -eq 0 ] && echo "no source under app/pages includes a header of app/shell/frame"
exit $status
