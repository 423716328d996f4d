# pelmio_library(NAME DIR [PUBLIC deps...] [PCH headers...] [EXCLUDE files...])
# One static library per folder, built from every .cpp below DIR but the EXCLUDE ones. A folder that
# has no sources yet becomes an interface library so the tree always configures.
function(pelmio_library name dir)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PCH;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${ARG_EXCLUDE})
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC})
    if(ARG_PCH)
      target_precompile_headers(${name} PRIVATE ${ARG_PCH})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC})
  endif()
endfunction()

# pelmio_test(NAME DIR [QT_APP] LIBS libs...)
# One GoogleTest binary per area, every *_test.cpp below DIR. QT_APP gives it
# the shared main that creates a QApplication (window-layer tests only).
function(pelmio_test name dir)
  cmake_parse_arguments(ARG "QT_APP" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  if(ARG_QT_APP)
    target_link_libraries(${name} PRIVATE pelmio_test_main_qt)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    PELMIO_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    PELMIO_CORPUS_DIR="${PELMIO_CORPUS_DIR}")
  gtest_discover_tests(${name}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()
