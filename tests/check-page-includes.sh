#!/usr/bin/env bash
# The main program's folders build on each other in one order: the shell (app/shell), the
# pages on it (app/pages), the program on both (app/morlune). Fails, naming the lines, when
# a source under app/shell or app/pages (their tests and fuzz targets too) includes a file
# of a folder that builds on its own: nothing there includes a file of app/morlune, and
# nothing under app/shell a file of app/pages.
# Each include is resolved to the files it can name, the way the compiler finds them: a
# quoted name first from the including file's own folder (the file found there is the one
# compiled); otherwise, and for a <name>, from any folder of the source tree, since any of
# them could be on the include path. ".." steps and symbolic links are followed to the real
# file. An include through a macro (#include NAME) is resolved through the tree's
# "#define NAME <file>" or "#define NAME \"file\"" lines; a macro the tree does not define
# is an outside library's (FT_FREETYPE_H).
# Usage: check-page-includes.sh SOURCE_DIR
set -euo pipefail
root=${1:?usage: check-page-includes.sh SOURCE_DIR}
cd "$root"
for folder in app/shell app/pages app/morlune; do
  [ -d "$folder" ] || { echo "no $folder: wrong SOURCE_DIR?"; exit 2; }
done
# Lists go through files: bash reads a pipe a byte at a time.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# level=the place of PATH's folder in the order (0 shell, 1 pages, 2 program; -1 elsewhere).
level_of() {
  case $1 in
    app/shell/*) level=0 ;;
    app/pages/*) level=1 ;;
    app/morlune/*) level=2 ;;
    *) level=-1 ;;
  esac
}

# The tree's files, build trees and hidden folders aside, each by the path it is reached
# through (links followed), and the real path of each: those lying under the pages or the
# program, the folders a source may be refused.
find -L . \( -path './build*' -o -path './.*' \) -prune -o -type f -print0 >"$scratch/files" 2>/dev/null || true
xargs -0 -r realpath -z --relative-to=. -- <"$scratch/files" >"$scratch/real"
mapfile -d '' -t tree_files <"$scratch/files"
mapfile -d '' -t tree_real <"$scratch/real"
declare -A upper_by_name=()   # file name -> "level<TAB>path<TAB>real path" lines
declare -a upper_count=(0 0 0)
for i in "${!tree_files[@]}"; do
  level_of "${tree_real[$i]}"
  [ "$level" -gt 0 ] || continue
  path=${tree_files[$i]#./}
  upper_by_name[${path##*/}]+="$level"$'\t'"$path"$'\t'"${tree_real[$i]}"$'\n'
  upper_count[$level]=$((upper_count[level] + 1))
done
[ "${upper_count[1]}" -gt 0 ] || { echo "no files under app/pages: wrong SOURCE_DIR?"; exit 2; }
[ "${upper_count[2]}" -gt 0 ] || { echo "no files under app/morlune: wrong SOURCE_DIR?"; exit 2; }

# Macros that name a file: NAME -> its <file> or "file" (one per line).
declare -A macro_files=()
define_re='^[[:space:]]*#[[:space:]]*define[[:space:]]+([A-Za-z_][A-Za-z0-9_]*)[[:space:]]+([<"][^">]*[">])'
xargs -0 -r grep -hIE "$define_re" -- <"$scratch/files" >"$scratch/defines" || true
while IFS= read -r line; do
  [[ $line =~ $define_re ]] && macro_files[${BASH_REMATCH[1]}]+="${BASH_REMATCH[2]}"$'\n'
done <"$scratch/defines"

# normalised=PATH with "." and "name/.." steps taken out; ".." steps left at its start
# climb from a folder the check does not know and are dropped.
normalise() {
  local -a parts out=()
  local part
  IFS=/ read -r -a parts <<<"$1"
  for part in "${parts[@]}"; do
    case $part in
      '' | .) ;;
      ..) [ ${#out[@]} -gt 0 ] && unset 'out[${#out[@]}-1]' ;;
      *) out+=("$part") ;;
    esac
  done
  local IFS=/
  normalised="${out[*]}"
}

status=0
refuse() {  # source line include resolved-file
  echo "$1:$2 includes $3 ($4)"
  status=1
}

# Includes found in the including file's folder, resolved together at the end.
own_sources=() own_lines=() own_includes=() own_paths=()
# An include: the file from the own folder when a quoted name is found there, else every
# file of a later folder that the name can reach from some folder of the tree.
check_include() {  # source line spelled "name" or <name>
  local source=$1 line=$2 spelled=$3
  local name=${spelled:1:${#spelled}-2}
  [ -n "$name" ] || return 0
  if [ "${spelled:0:1}" = '"' ] && [ -e "${source%/*}/$name" ]; then
    own_sources+=("$source") own_lines+=("$line") own_includes+=("$name") own_paths+=("${source%/*}/$name")
    return 0
  fi
  local normalised=$name tail
  case /$name/ in */./* | */../* | *//*) normalise "$name" ;; esac
  tail=$normalised
  [ -n "$tail" ] || return 0
  local entries=${upper_by_name[${tail##*/}]:-} entry path level
  [ -n "$entries" ] || return 0
  level_of "$source"
  local own_level=$level
  while IFS=$'\t' read -r level path entry; do
    [ -n "$path" ] || continue
    if [ "$level" -gt "$own_level" ] && [[ "/$path" == */"$tail" ]]; then
      refuse "$source" "$line" "$name" "$entry"
      return 0
    fi
  done <<<"$entries"
}

include_re='^[[:space:]]*#[[:space:]]*(include|include_next|import)[[:space:]]*(["<][^">]*[">]|[A-Za-z_][A-Za-z0-9_]*)'
# One grep over every source: "file:line:text" for each line that may hold an include.
find app/shell app/pages -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.cxx' \
  -o -name '*.h' -o -name '*.hh' -o -name '*.hpp' -o -name '*.hxx' -o -name '*.inl' \
  -o -name '*.ipp' -o -name '*.inc' -o -name '*.tcc' \) -print0 |
  xargs -0 -r grep -nHE '#.*(include|import)' >"$scratch/includes" || true
while IFS= read -r hit; do
  source=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  directive=${rest#*:}
  # Comments before the directive's name count as spaces.
  while [[ $directive =~ ^(.*)/\*([^*]|\*+[^*/])*\*+/(.*)$ ]]; do
    directive="${BASH_REMATCH[1]} ${BASH_REMATCH[3]}"
  done
  [[ $directive =~ $include_re ]] || continue
  spelled=${BASH_REMATCH[2]}
  case $spelled in
    '"'* | '<'*) check_include "$source" "$line" "$spelled" ;;
    *)
      while IFS= read -r value; do
        [ -n "$value" ] && check_include "$source" "$line" "$value"
      done <<<"${macro_files[$spelled]:-}" ;;
  esac
done <"$scratch/includes"

if [ ${#own_paths[@]} -gt 0 ]; then
  printf '%s\0' "${own_paths[@]}" | xargs -0 realpath -z --relative-to=. -- >"$scratch/own"
  mapfile -d '' -t own_real <"$scratch/own"
  for i in "${!own_paths[@]}"; do
    level_of "${own_real[$i]}"
    target_level=$level
    level_of "${own_sources[$i]}"
    if [ "$target_level" -gt "$level" ]; then
      refuse "${own_sources[$i]}" "${own_lines[$i]}" "${own_includes[$i]}" "${own_real[$i]}"
    fi
  done
fi

[ $status -eq 0 ] &&
  echo "no source under app/shell or app/pages includes a file of a folder that builds on its own"
exit $status
