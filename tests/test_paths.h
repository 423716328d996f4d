#pragma once
// Where the tests find their fixtures, the public corpus and the editor
// program. The folders are this build's, so they are kept in one small object
// of their own: the compiler cache can then share every other test object
// between clones of the project in different folders.

namespace pelmio::test {

/// tests/data of the source tree.
const char* test_data_dir();
/// The corpus folder this build was configured with (dxf/ and dwg/ below it).
const char* configured_corpus_dir();
/// The editor program this build made.
const char* app_binary();

} // namespace pelmio::test

#define PELMIO_TEST_DATA_DIR (::pelmio::test::test_data_dir())
#define PELMIO_CORPUS_DIR (::pelmio::test::configured_corpus_dir())
#define PELMIO_APP_BINARY (::pelmio::test::app_binary())
