# Shared build settings and helper functions for every folder of the tree.

set(MORLUNE_DEMO_DIR ${CMAKE_BINARY_DIR}/demo CACHE INTERNAL "Demo program folder")
set(MORLUNE_LSAN_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/tests/lsan.supp)
# Where the road tests leave their pictures: the program's build folder.
set(MORLUNE_SCREENSHOTS_DIR ${CMAKE_BINARY_DIR}/app/morlune/screenshots)

if(MORLUNE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "MORLUNE_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  set(MORLUNE_TESTS OFF CACHE BOOL "" FORCE)
  # Undefined behaviour stops the run whatever UBSAN_OPTIONS says (clang's "undefined"
  # holds float-cast-overflow).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -g1 -O1)
  add_link_options(-fsanitize=address,undefined)
elseif(MORLUNE_SANITIZE STREQUAL "address")
  # Line tables are all a sanitizer report needs; full debug info made the tree a third
  # larger and its build slower. g++'s "undefined" leaves out float-cast-overflow (a double
  # out of an integer's range); without -fno-sanitize-recover it is printed and the run
  # still exits 0.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow -g1)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
  # Its programs are linked at a fixed address: a position-independent one carried some
  # 400,000 relocations of the sanitizer's tables of globals (about a quarter of a test
  # program's size, some 400 MB over the tree), each applied again at every start.
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -no-pie")
elseif(MORLUNE_SANITIZE STREQUAL "thread")
  # -O1 and line tables: what a race report needs, compiled in little more than half the
  # time -O2 -g takes.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g1 -O1)
  add_link_options(-fsanitize=thread)
elseif(NOT MORLUNE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "MORLUNE_SANITIZE must be address, thread or empty")
endif()

# The test trees compile their sources in batches (one translation unit of several files):
# the toolkit's and the test framework's headers, most of each file's compile time, are
# read once a batch instead of once a file. A tree configured with -DCMAKE_UNITY_BUILD=OFF
# compiles file by file (the Release tree always does).
if((MORLUNE_FUZZ OR NOT MORLUNE_SANITIZE STREQUAL "") AND NOT DEFINED CMAKE_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
endif()
# Sixteen files a batch: the sanitizer tree's build took 14 % less processor time than in
# batches of eight (19.4 against 22.5 minutes), and more than that made larger units that
# cost more again (one batch a target: 21.1).
if(NOT DEFINED CMAKE_UNITY_BUILD_BATCH_SIZE)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
endif()
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # A file of a batch is no longer the main file: g++ would warn on every test fixture
  # kept in an unnamed namespace.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

if(MORLUNE_TESTS)
  find_package(GTest REQUIRED)
endif()

# The windows (the program, the views on wxWidgets and their GUI tests) are built in the
# sanitizer and release trees only: the fuzz tree has no window code to fuzz, and the
# thread tree runs the threaded logic tests alone.
if(MORLUNE_FUZZ OR MORLUNE_SANITIZE STREQUAL "thread")
  set(MORLUNE_WINDOWS OFF)
else()
  set(MORLUNE_WINDOWS ON)
endif()

# Environment every test runs with: sanitizer options and a quiet, headless audio backend.
set(MORLUNE_TEST_ENV
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_odr_violation=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "LSAN_OPTIONS=suppressions=${MORLUNE_LSAN_SUPPRESSIONS}:print_suppressions=0"
  "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1"
  "TONVALE_AUDIO=null"
  "MORLUNE_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data"
  "MORLUNE_DEMO=${MORLUNE_DEMO_DIR}")

# morlune_add_test(NAME name SOURCES ... LIBS ... [THREADED] [LABELS label])
# A GoogleTest executable, run whole as one test of its own name: a process a test case
# would cost more than the cases themselves (the sanitizers' start and leak check), and
# its output names each case that fails. In the ThreadSanitizer tree only THREADED tests
# are built; the target threaded_tests builds them and what they need (see
# morlune_add_run_targets). Its labels: "threaded" and the LABELS given for THREADED ones,
# else the LABELS given or "unit".
function(morlune_add_test)
  cmake_parse_arguments(T "THREADED" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT MORLUNE_TESTS)
    return()
  endif()
  if(MORLUNE_SANITIZE STREQUAL "thread" AND NOT T_THREADED)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(T_THREADED)
    set_property(GLOBAL APPEND PROPERTY MORLUNE_THREADED_TESTS ${T_NAME})
  endif()
  if(T_THREADED)
    set(labels threaded ${T_LABELS})
  elseif(T_LABELS)
    set(labels ${T_LABELS})
  else()
    set(labels unit)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${MORLUNE_TEST_ENV}" LABELS "${labels}")
  morlune_test_cost(${T_NAME})
endfunction()

# GUI tests run each on its own X server (tests/run-gui-test.sh) with its own work and
# desktop folders, so they run in parallel with each other and with the other tests; their
# waits are on trace lines and files, bounded generously for a loaded machine.
set(MORLUNE_GUI_RUNNER ${CMAKE_SOURCE_DIR}/tests/run-gui-test.sh)
function(morlune_gui_test_properties name timeout)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${MORLUNE_TEST_ENV}" LABELS gui TIMEOUT ${timeout})
  morlune_test_cost(${name})
endfunction()

# morlune_add_gui_test(NAME name SOURCES ... LIBS ...): a GUI test, one test a program, under
# its own X server (Xvfb, tests/run-gui-test.sh) with the desktop folders in a scratch folder;
# it finds the headers of its folder's tests/ and the shared GUI test support.
function(morlune_add_gui_test)
  cmake_parse_arguments(G "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT MORLUNE_TESTS)
    return()
  endif()
  add_executable(${G_NAME} ${G_SOURCES})
  target_include_directories(${G_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/app/shell/ui/tests)
  target_link_libraries(${G_NAME} PRIVATE ${G_LIBS} GTest::gtest)
  add_test(NAME ${G_NAME} COMMAND ${MORLUNE_GUI_RUNNER} $<TARGET_FILE:${G_NAME}>)
  morlune_gui_test_properties(${G_NAME} 300)
endfunction()

# morlune_add_road_test(NAME name SCRIPT script [WM_SCREEN | SCREEN screen] ARGS ... [LABELS ...]):
# a road test of the program: tests/SCRIPT of the calling folder under its own X server, given
# the program and `ARGS`; with WM_SCREEN on a 1280x800 screen (the scripts that run openbox
# and take screenshots), or on the screen SCREEN names (WIDTHxHEIGHTxDEPTH).
function(morlune_add_road_test)
  cmake_parse_arguments(R "WM_SCREEN" "NAME;SCRIPT;SCREEN" "ARGS;LABELS" ${ARGN})
  if(NOT MORLUNE_TESTS)
    return()
  endif()
  add_test(NAME ${R_NAME}
    COMMAND ${MORLUNE_GUI_RUNNER} ${CMAKE_CURRENT_SOURCE_DIR}/tests/${R_SCRIPT} $<TARGET_FILE:Morlune> ${R_ARGS})
  # A road test missing from the table of test times (below) costs 60.
  set_tests_properties(${R_NAME} PROPERTIES COST 60)
  morlune_gui_test_properties(${R_NAME} 600)
  set_property(TEST ${R_NAME} APPEND PROPERTY LABELS road ${R_LABELS})
  # The program with its crash reporter and its demo folder, and the tools named in the
  # arguments.
  string(REGEX MATCHALL "\\$<TARGET_FILE:[^>]+>" tools "${R_ARGS}")
  list(TRANSFORM tools REPLACE "^\\$<TARGET_FILE:([^>]+)>$" "\\1")
  morlune_road_test_needs(Morlune Faultline demo_data demo_resources demo_languages demo_halvane demo_temp ${tools})
  if(R_SCREEN)
    set_property(TEST ${R_NAME} APPEND PROPERTY ENVIRONMENT MORLUNE_GUI_SCREEN=${R_SCREEN})
  elseif(R_WM_SCREEN)
    set_property(TEST ${R_NAME} APPEND PROPERTY ENVIRONMENT MORLUNE_GUI_SCREEN=1280x800x24)
  endif()
endfunction()

# How long the longer tests take in the sanitizer tree during the test command on the 8-core
# build machine, in seconds. ctest starts the most costly tests first, and a fresh tree has
# no timings of its own: without these a 20-second test could start last and stretch the
# run. The road tests (and the two update tests labelled "road" with them) run apart from
# the others (scripts/test.sh), so the two groups are only compared within themselves. A test not listed costs nothing (a road test 60).
set(MORLUNE_TEST_SECONDS
  # road tests
  morlune_learner_road_test=368 morlune_lesson_speech_test=245 morlune_narrow_pages_test=232
  morlune_page_leave_test=226 morlune_language_switch_test=170 morlune_lesson_controls_test=165
  morlune_characters_road_test=159 morlune_close_test=147 morlune_stale_views_test=140
  morlune_panes_test=137 morlune_course_road_test=124 morlune_smoke_test=122
  morlune_frame_clicks_test=110 morlune_page_look_test=105 morlune_close_wm_test=100
  morlune_page_race_test=73 morlune_plugin_road_test=72 morlune_wm_screenshot_test=62
  morlune_history_road_test=100
  morlune_update_check_test=60 morlune_expose_test=44 morlune_frame_messages_test=38
  morlune_course_text_test=34 morlune_wm_small_screen_test=38 morlune_engine_end_test=40
  morlune_study_kept_test=70 morlune_study_close_test=60 update_restart_kill_tests=120
  update_slow_line_tests=66
  # the others
  update_hostile_server_tests=36 update_data_package_tests=36
  lexmora_tests=40 strokeview_gui_test=24 browser_view_gui_test=23 lexmora_tool_commands=22
  update_dialog_gui_test=22 update_tests=20 characterpages_tests=19 update_https_road_tests=17
  shellcommon_net_tests=17 lesson_page_gui_test=14
  lexmora_memory_tests=14 recordview_gui_test=13 page_include_check_test=17
  sample_plugin_gui_test=11 shellui_gui_options=11 demo_folder_tests=11 content_view_gui_test=11
  morlune_crash_report_test=10 contentview_gui_test=10 morlune_fetch_tests=10 tonvale_tools=9
  shellui_gui_messagebox=9 update_online_tests=9 feedback_gui_test=8 morlune_glyph_tests=8
  shellui_controls_gui_test=7 controls_gui_test=7 crash_probe_test=6 coursetree_gui_test=6
  morlune_strokes_tests=5)

# morlune_test_cost(name): the test's COST from that table (morlune_add_test and the GUI tests
# call it; a test added by hand calls it after add_test).
function(morlune_test_cost name)
  foreach(entry IN LISTS MORLUNE_TEST_SECONDS)
    if(entry MATCHES "^${name}=([0-9]+)$")
      set_tests_properties(${name} PROPERTIES COST ${CMAKE_MATCH_1})
    endif()
  endforeach()
endfunction()

# morlune_add_fuzzer(NAME name SOURCES ... LIBS ... CORPUS dir RUNS n)
# With MORLUNE_FUZZ: a libFuzzer binary that the test command runs over a copy of its
# seed corpus for RUNS inputs from the fixed seed MORLUNE_FUZZ_SEED, the same inputs on
# every run of one commit (RUNS: about 4 s of one core of the build machine); the
# exploratory script (scripts/fuzz-explore.sh) runs it for minutes from random seeds. In
# the other trees: the same entry point behind a small driver that replays every seed
# file, so that the sanitizer tree checks the seeds too.
function(morlune_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS;RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_RUNS MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "morlune_add_fuzzer(${F_NAME}): RUNS, the inputs the test command tries, is missing")
  endif()
  if(MORLUNE_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY MORLUNE_FUZZ_TARGETS ${F_NAME})
    set_property(GLOBAL APPEND PROPERTY MORLUNE_FUZZ_LIST "${F_NAME}\t$<TARGET_FILE:${F_NAME}>\t${F_CORPUS}\n")
    add_test(NAME ${F_NAME}
      COMMAND ${CMAKE_COMMAND} -E env ${MORLUNE_TEST_ENV}
              ${CMAKE_SOURCE_DIR}/scripts/run-fuzzer.sh $<TARGET_FILE:${F_NAME}> ${F_CORPUS}
              ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}-corpus ${F_RUNS} ${MORLUNE_FUZZ_SEED})
    set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz)
  elseif(MORLUNE_TESTS AND NOT MORLUNE_SANITIZE STREQUAL "thread")
    add_executable(${F_NAME}_seeds ${F_SOURCES} ${CMAKE_SOURCE_DIR}/tests/fuzz_seed_driver.cpp)
    target_link_libraries(${F_NAME}_seeds PRIVATE ${F_LIBS})
    add_test(NAME ${F_NAME}_seeds COMMAND ${F_NAME}_seeds ${F_CORPUS})
    set_tests_properties(${F_NAME}_seeds PROPERTIES ENVIRONMENT "${MORLUNE_TEST_ENV}" LABELS seeds)
  endif()
endfunction()

# morlune_add_bench(NAME name SOURCES ... LIBS ...): a Google Benchmark executable.
function(morlune_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT MORLUNE_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()

# morlune_library_header(target): a library's public include folder.
function(morlune_public_include target dir)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${dir}>)
endfunction()

# morlune_threaded_test_needs(target...): the programs a test labelled "threaded" by hand
# (not through morlune_add_test) runs, so that the ThreadSanitizer tree builds them.
function(morlune_threaded_test_needs)
  set_property(GLOBAL APPEND PROPERTY MORLUNE_THREADED_TESTS ${ARGN})
endfunction()

# morlune_road_test_needs(target...): what the tests labelled "road" run (the program, its
# demo folder, the tools their scripts call).
function(morlune_road_test_needs)
  set_property(GLOBAL APPEND PROPERTY MORLUNE_ROAD_TEST_TARGETS ${ARGN})
endfunction()

# threaded_tests and fuzz_targets: what the ThreadSanitizer and fuzz trees run, with what
# those link and depend on, so that those trees build nothing else (scripts/test.sh).
# road_test_programs: what the road tests run, so that the test command can start them
# while the rest of the tree builds; they also run from the folder "road-tests" of the
# tree, which holds only a pointer to the tree's tests, so that two ctest runs at once
# keep their logs apart.
# Called once, after every folder has added its targets.
function(morlune_add_run_targets)
  file(WRITE ${CMAKE_BINARY_DIR}/road-tests/CTestTestfile.cmake "subdirs(\"${CMAKE_BINARY_DIR}\")\n")
  # The fuzz targets, one a line (name, binary, seed folder, tab-separated), for
  # scripts/fuzz-explore.sh.
  get_property(fuzz_list GLOBAL PROPERTY MORLUNE_FUZZ_LIST)
  if(fuzz_list)
    string(REPLACE ";" "" fuzz_list "${fuzz_list}")
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets.txt CONTENT "${fuzz_list}")
  endif()
  foreach(pair "threaded_tests;MORLUNE_THREADED_TESTS" "fuzz_targets;MORLUNE_FUZZ_TARGETS"
               "road_test_programs;MORLUNE_ROAD_TEST_TARGETS")
    list(GET pair 0 name)
    list(GET pair 1 property)
    get_property(targets GLOBAL PROPERTY ${property})
    add_custom_target(${name})
    if(targets)
      list(REMOVE_DUPLICATES targets)
      add_dependencies(${name} ${targets})
    endif()
  endforeach()
endfunction()
