/*
 * Wraps three compile-time path macros in functions, so including code needs no such definitions.
 */
#include "tests/test_paths.h"

namespace pelmio::test {

const char* test_data_dir() { return PELMIO_BUILD_TEST_DATA_DIR; }
const char* configured_corpus_dir() { return PELMIO_BUILD_CORPUS_DIR; }
const char* app_binary() { return PELMIO_BUILD_APP_BINARY; }

} // namespace pelmio::test
