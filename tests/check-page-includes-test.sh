#!/usr/bin/env bash
# check-page-includes.sh over a copy of the tree's shell, pages and program: in each case a
# few lines go first into a page source (after a setup step, which may write a source of
# its own), and the check must refuse them, naming the line and the file of the later
# folder reached, or let them through.
# Usage: check-page-includes-test.sh SOURCE_DIR
set -euo pipefail
src=$(cd "${1:?usage: check-page-includes-test.sh SOURCE_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/app"
for folder in shell pages morlune; do cp -r "$src/app/$folder" "$work/tree/app/$folder"; done
page=app/pages/content/src/ContentAdapters.cpp
cp "$work/tree/$page" "$work/page.orig"

bypass='#include "../../../morlune/src/MainFrm.h"'
# verdict | text the output holds | setup run in the copy | lines put first (\n between)
cases=(
  'pass|includes a file of|:|'
  "refuse|$page:1 includes ../../../morlune/src/MainFrm.h (app/morlune/src/MainFrm.h)|:|$bypass"
  "refuse|$page:2 includes|:|// a first line\n$bypass"
  'refuse|(app/morlune/src/MainFrm.h)|:|#include "../src/../../../morlune/src/MainFrm.h"'
  'refuse|(app/morlune/src/MainFrm.h)|:|#  include <morlune/src/MainFrm.h>'
  'refuse|(app/morlune/src/MainFrm.h)|:|#include "MainFrm.h"'
  'pass|includes a file of|touch app/pages/content/src/MainFrm.h|#include "MainFrm.h"'
  'refuse|includes frame/MainFrm.h (app/morlune/src/MainFrm.h)|ln -s ../../../morlune/src app/pages/content/src/frame|#include "frame/MainFrm.h"'
  'refuse|(app/morlune/src/MainFrmBars.cpp)|:|#include "../../../morlune/src/MainFrmBars.cpp"'
  'refuse|(app/morlune/src/MainFrm.h)|:|/* why */ # /* here */ include "../../../morlune/src/MainFrm.h"'
  'refuse|(app/morlune/src/MainFrm.h)|:|#import "../../../morlune/src/MainFrm.h"'
  'refuse|(app/morlune/src/ZyFrameWorkApp.h)|:|#define FRAME_APP "../../../morlune/src/ZyFrameWorkApp.h"\n#include FRAME_APP'
  'pass|includes a file of|:|// #include "../../../morlune/src/MainFrm.h"\n#include FT_FREETYPE_H'
  'refuse|app/pages/content/include/contentview/Extra.hpp:1 includes|printf "%s\n" "#include \"../../../../morlune/src/ZyFrameWorkApp.h\"" >app/pages/content/include/contentview/Extra.hpp|'
  'refuse|app/pages/content/tests/Extra.cpp:1 includes|printf "%s\n" "#include \"../../../morlune/src/MainFrm.h\"" >app/pages/content/tests/Extra.cpp|'
  # A page may include the shell's files; the shell may include neither the pages' nor the
  # program's, through "..", a bare name, a link or a macro, in its tests too.
  'pass|includes a file of|:|#include "WebBrowseView.h"\n#include "viewlogic/PageHistory.h"'
  'refuse|app/shell/views/src/Extra.cpp:1 includes ../../../pages/tree/wx/ItemTreeView.h (app/pages/tree/wx/ItemTreeView.h)|printf "%s\n" "#include \"../../../pages/tree/wx/ItemTreeView.h\"" >app/shell/views/src/Extra.cpp|'
  'refuse|app/shell/views/src/Extra.cpp:1 includes ItemTreeView.h (app/pages/tree/wx/ItemTreeView.h)|printf "%s\n" "#include \"ItemTreeView.h\"" >app/shell/views/src/Extra.cpp|'
  'pass|includes a file of|touch app/shell/views/src/ItemTreeView.h; printf "%s\n" "#include \"ItemTreeView.h\"" >app/shell/views/src/Extra.cpp|'
  'refuse|includes frame/MainFrm.h (app/morlune/src/MainFrm.h)|ln -s ../../../morlune/src app/shell/views/src/frame; printf "%s\n" "#include \"frame/MainFrm.h\"" >app/shell/views/src/Extra.cpp|'
  'refuse|app/shell/core/src/Extra.cpp:2 includes coursetree/ItemTreeLogic.h (app/pages/tree/include/coursetree/ItemTreeLogic.h)|printf "%s\n" "#define TREE_LOGIC <coursetree/ItemTreeLogic.h>" "#include TREE_LOGIC" >app/shell/core/src/Extra.cpp|'
  'refuse|app/shell/ui/tests/Extra.cpp:1 includes contentview/PageSound.h (app/pages/content/include/contentview/PageSound.h)|printf "%s\n" "#include \"contentview/PageSound.h\"" >app/shell/ui/tests/Extra.cpp|'
)

failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r verdict expected setup first <<<"$entry"
  rm -rf "$work/case"
  cp -al "$work/tree" "$work/case"  # links: the setup and the page below write new files only
  rm "$work/case/$page"
  (cd "$work/case" && eval "$setup")
  { printf '%b\n' "$first"; cat "$work/page.orig"; } >"$work/case/$page"
  status=0
  output=$(bash "$src/tests/check-page-includes.sh" "$work/case" 2>&1) || status=$?
  got=pass
  [ "$status" -eq 0 ] || got=refuse
  if [ "$status" -gt 1 ] || [ "$got" != "$verdict" ] || [[ $output != *"$expected"* ]]; then
    echo "FAILED: $first (setup: $setup): expected $verdict with \"$expected\", got status $status:"
    echo "$output"
    failed=1
  fi
done
[ $failed -eq 0 ] && echo "all ${#cases[@]} cases as expected"
exit $failed
