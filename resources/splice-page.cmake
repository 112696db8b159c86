# cmake -DSOURCE=FILE -DPARTS=DIR -DOUTPUT=FILE -P splice-page.cmake
# Writes SOURCE to OUTPUT with every "<!--#include NAME-->" replaced by the file NAME of
# PARTS (its last line end dropped, as the marker's line keeps its own). Pieces are not
# searched for further markers. A marker naming no piece fails the build.
foreach(var SOURCE PARTS OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "splice-page: ${var} is not set")
  endif()
endforeach()
file(READ "${SOURCE}" content)
string(REGEX MATCHALL "<!--#include [^>]*-->" markers "${content}")
list(REMOVE_DUPLICATES markers)
foreach(marker IN LISTS markers)
  string(REGEX REPLACE "^<!--#include ([A-Za-z0-9_.-]+)-->$" "\\1" name "${marker}")
  if(name STREQUAL marker OR NOT EXISTS "${PARTS}/${name}")
    message(FATAL_ERROR "splice-page: ${SOURCE}: \"${marker}\" names no piece of ${PARTS}")
  endif()
  file(READ "${PARTS}/${name}" piece)
  string(REGEX REPLACE "\n$" "" piece "${piece}")
  string(REPLACE "${marker}" "${piece}" content "${content}")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${content}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
