# Runs formwyn-render on the golden lesson and compares its output with the expected page.
execute_process(
  COMMAND ${TOOL} ${GOLDEN}/lesson.html ${GOLDEN}/lesson.xml --page 2 --total 3
  OUTPUT_FILE ${OUT}
  ERROR_VARIABLE err
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "formwyn-render failed (${rc}): ${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${GOLDEN}/lesson.expected.html
  RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "formwyn-render printed ${OUT}, which differs from lesson.expected.html")
endif()
