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
# Only an include naming one of these file names can be a frame header.
declare -A frame_names=()
for header in "${frame_headers[@]}"; do frame_names[${header##*/}]=1; done

include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^">]*)[">]'
status=0
# One grep over every source: "file:line:directive" for each include line.
while IFS= read -r hit; do
  source=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  directive=${rest#*:}
  [[ $directive =~ $include_re ]] || continue
  included=${BASH_REMATCH[1]}
  [ -n "${frame_names[${included##*/}]:-}" ] || continue
  [ -e "$(dirname "$source")/$included" ] && continue
  for header in "${frame_headers[@]}"; do
    if [[ "/$header" == */"$included" ]]; then
      echo "$source:$line includes $included ($header)"
      status=1
      break
    fi
  done
done < <(find app/pages -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.hpp' \) \
           -not -path '*/tests/*' -not -path '*/fuzz/*' -print0 |
         xargs -0 -r grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' || true)

[ $status -eq 0 ] && echo "no source under app/pages includes a header of app/shell/frame"
exit $status
