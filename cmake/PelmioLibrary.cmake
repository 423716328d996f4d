include(UnityAlone)

# pelmio_batches(TARGET SOURCES...)
# Compiles the target's sources in batches of PELMIO_BATCH_SIZE: each batch is
# a generated file that includes its sources by their path below the source
# root, so a batch parses the headers its files share once. The paths are
# relative so that the batch files, and what the compiler cache keys them
# by, are the same in every clone of the project. Files listed in
# PELMIO_UNITY_ALONE (cmake/UnityAlone.cmake) compile on their own. Thirty-two
# files a batch parse the window and document headers half as often as
# sixteen did; the largest targets (the window, its tests, the DXF library)
# still make four to eight batches each, enough to keep two cores busy.
set(PELMIO_BATCH_SIZE 32)
function(pelmio_batches target)
  set(chunks "")
  foreach(file ${ARGN})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${file})
    if(relative IN_LIST PELMIO_UNITY_ALONE OR NOT file MATCHES "\\.cpp$")
      continue()
    endif()
    set_source_files_properties(${file} PROPERTIES HEADER_FILE_ONLY ON)
    list(APPEND chunks "#include \"${relative}\"\n")
  endforeach()
  pelmio_write_batches(batch_files "${CMAKE_CURRENT_BINARY_DIR}/${target}_batches" ${chunks})
  target_sources(${target} PRIVATE ${batch_files})
endfunction()

# pelmio_write_batches(OUT FOLDER CHUNK...)
# Writes the text chunks (each a file's include) into FOLDER/batch_N.cpp,
# PELMIO_BATCH_SIZE chunks to a file, and puts the files' paths into OUT.
function(pelmio_write_batches out folder)
  set(batch "")
  set(count 0)
  set(index 0)
  set(written "")
  foreach(chunk ${ARGN})
    string(APPEND batch "${chunk}")
    math(EXPR count "${count} + 1")
    if(count EQUAL PELMIO_BATCH_SIZE)
      file(CONFIGURE OUTPUT "${folder}/batch_${index}.cpp" CONTENT "${batch}")
      list(APPEND written "${folder}/batch_${index}.cpp")
      math(EXPR index "${index} + 1")
      set(batch "")
      set(count 0)
    endif()
  endforeach()
  if(count GREATER 0)
    file(CONFIGURE OUTPUT "${folder}/batch_${index}.cpp" CONTENT "${batch}")
    list(APPEND written "${folder}/batch_${index}.cpp")
  endif()
  # GCC warns of a class whose member has a type from an anonymous namespace
  # when the class is not in the file being compiled, which guards headers;
  # in a batch every source is such an included file, and the warning named
  # each of their private implementation classes at every rebuild.
  set_source_files_properties(${written} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
  set(${out} ${written} PARENT_SCOPE)
endfunction()

# pelmio_library(NAME DIR [PUBLIC deps...] [EXCLUDE files...])
# One static library per folder, built from every .cpp below DIR but the EXCLUDE ones. A folder that
# has no sources yet becomes an interface library so the tree always configures.
# The files compile in batches (see pelmio_batches). There are no precompiled headers: a batch parses
# only what its files include, and a precompiled Qt or window header (300 to
# 480 MB) made each batch slower, twice as slow with several compilers at once.
# A shared precompiled standard library saved 1 to 2 s a feature library or
# test batch, but the second clone's build then missed the cache's direct
# mode and took 4.4 min instead of 1.
function(pelmio_library name dir)
  cmake_parse_arguments(ARG "" "" "PUBLIC;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${ARG_EXCLUDE})
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC})
    pelmio_batches(${name} ${sources})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC})
  endif()
endfunction()

# The test code itself is compiled lightly optimised and without debug
# information (the libraries it tests keep theirs): a third less compile
# time, and a failed check names its file and line all the same.
set(PELMIO_TEST_CODE_FLAGS $<$<CONFIG:RelWithDebInfo,Release>:-Og -g0>)

# The window-layer programs run their neighbouring suites in one process
# until it holds this many tests (see cmake/TestSuites.cmake): a CTest test of
# some 20 window tests takes a few seconds, short enough for the scheduler.
set(PELMIO_QT_TESTS_PER_PROCESS 20)

# pelmio_test(NAME DIR... [QT_APP] [GROUP n] LIBS libs...)
# One GoogleTest binary per area, every *_test.cpp below each DIR. QT_APP gives
# it the shared main that creates a QApplication (window-layer tests only).
# GROUP n runs neighbouring suites in one process until it holds n tests, for
# programs whose suites share costly fixtures made once per process.
# The test files compile in batches, which parses the headers they share
# once per batch instead of once per file; folders that include the same
# headers are best given to one binary.
function(pelmio_test name)
  cmake_parse_arguments(ARG "QT_APP" "GROUP" "LIBS" ${ARGN})
  set(sources "")
  foreach(dir ${ARG_UNPARSED_ARGUMENTS})
    file(GLOB_RECURSE dir_sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
    list(APPEND sources ${dir_sources})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  if(ARG_QT_APP)
    target_link_libraries(${name} PRIVATE pelmio_test_main_qt)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} pelmio_test_paths GTest::gtest GTest::gmock)
  target_compile_options(${name} PRIVATE ${PELMIO_TEST_CODE_FLAGS})
  pelmio_batches(${name} ${sources})
  if(ARG_GROUP)
    pelmio_discover_tests(${name} GROUP ${ARG_GROUP})
  elseif(ARG_QT_APP)
    # Each process of these builds a QApplication and its fonts first.
    pelmio_discover_tests(${name} GROUP ${PELMIO_QT_TESTS_PER_PROCESS})
  else()
    pelmio_discover_tests(${name})
  endif()
endfunction()

# Lists a test binary's suites for CTest when the tests run (not when the
# binary is linked), one CTest test per suite; see cmake/TestSuites.cmake.
# GROUP n lets neighbouring suites share one process until it holds n tests.
function(pelmio_discover_tests name)
  cmake_parse_arguments(ARG "" "GROUP" "" ${ARGN})
  if(NOT ARG_GROUP)
    set(ARG_GROUP 1)
  endif()
  set(listed "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_by_${ARG_GROUP}.cmake")
  set(runner "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
  file(GENERATE OUTPUT "${runner}" CONTENT
"execute_process(COMMAND \"${CMAKE_COMMAND}\" \"-DEXE=$<TARGET_FILE:${name}>\" \"-DOUT=${listed}\"
  \"-DGROUP=${ARG_GROUP}\" -P \"${PROJECT_SOURCE_DIR}/cmake/TestSuites.cmake\")
include(\"${listed}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${runner}")
endfunction()
