# Lists the test suites of one GoogleTest program as CTest tests named
# program:Suite, one test per suite: the program starts once for a whole suite instead of once for every
# test, which for the window tests (a second of start-up each) was most of the
# test run.
# Run as a script by the CTest file of the program's folder:
#   cmake -DEXE=<program> -DOUT=<tests.cmake> -P TestSuites.cmake
# The list is made again only when the program is newer than it.
cmake_policy(VERSION 3.25)
if(EXISTS "${OUT}" AND "${OUT}" IS_NEWER_THAN "${EXE}")
  return()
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
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite MATCHES "^DISABLED_")
      string(APPEND text "add_test([==[${program}:${suite}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n")
      string(APPEND text "set_tests_properties([==[${program}:${suite}]==] PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)\n")
    endif()
  endif()
endforeach()
file(WRITE "${OUT}" "${text}")
