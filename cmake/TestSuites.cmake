# Lists the test suites of one GoogleTest program as CTest tests named
# program:Suite, one test per suite: the program starts once for a whole suite instead of once for every
# test, which for the window tests (a second of start-up each) was most of the
# test run.
# With -DGROUP=<n> neighbouring suites share a process until it holds at
# least n tests or its name 100 characters, named program:SuiteA+SuiteB+...:
# for the programs whose every process builds a QApplication, its fonts and
# a first window (about 0.15 s of CPU each), which over the window tests' 342
# suites was a fifth of their time, and for those whose suites share a
# fixture made once per process.
# Run as a script by the CTest file of the program's folder:
#   cmake -DEXE=<program> -DOUT=<tests.cmake> [-DGROUP=<n>] -P TestSuites.cmake
# The list is made again only when the program or this script is newer than it.
cmake_policy(VERSION 3.25)
if(EXISTS "${OUT}" AND "${OUT}" IS_NEWER_THAN "${EXE}" AND "${OUT}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
  return()
endif()
if(NOT GROUP)
  set(GROUP 1)
endif()
if(NOT EXISTS "${EXE}")
  file(WRITE "${OUT}" "add_test([==[${EXE}_NOT_BUILT]==] ${EXE}_NOT_BUILT)\n")
  return()
endif()
get_filename_component(program "${EXE}" NAME)
execute_process(COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen "${EXE}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  # A program that cannot list its tests fails as a test of its own, with why.
  string(REPLACE "]==]" "" errors "${errors}")
  file(WRITE "${OUT}" "add_test([==[${program}.listing]==] ${CMAKE_COMMAND} -E echo [==[${program} could not list its tests (${status}): ${errors}]==])\n"
    "set_tests_properties([==[${program}.listing]==] PROPERTIES WILL_FAIL FALSE PASS_REGULAR_EXPRESSION [==[^$]==])\n")
  return()
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(text "")
set(names "")
set(filter "")
set(count 0)
# add_group(): one CTest test for the suites gathered so far.
macro(add_group)
  if(count GREATER 0)
    string(APPEND text "add_test([==[${program}:${names}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n")
    string(APPEND text "set_tests_properties([==[${program}:${names}]==] PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)\n")
  endif()
  set(names "")
  set(filter "")
  set(count 0)
endmacro()
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    # A group also ends before its name passes 100 characters: CTest pads
    # every line of its report to the longest name.
    string(LENGTH "${names}+${suite}" longer)
    if(count GREATER_EQUAL GROUP OR (count GREATER 0 AND longer GREATER 100))
      add_group()
    endif()
    if(suite MATCHES "^DISABLED_")
      set(suite "")
    elseif(count EQUAL 0)
      set(names "${suite}")
      set(filter "${suite}.*")
    else()
      string(APPEND names "+${suite}")
      string(APPEND filter ":${suite}.*")
    endif()
  elseif(line MATCHES "^  [^ ]" AND NOT suite STREQUAL "")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
add_group()
file(WRITE "${OUT}" "${text}")
