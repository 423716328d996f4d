#pragma once
// The built-in glossary document as the program carries it: the JSON text's
// UTF-8 bytes as one zlib stream in base64 (written by
// scripts/gen-verbamill-blob.py from assets/verbamill/glossary.json). The
// count and the digest describe the blob for the generator's check; loading
// does not read them.
namespace pelmio::verbamill {

extern const char* const SOURCE_VERSION;
extern const int ENTRY_COUNT;
/// SHA-256 of the JSON bytes, 64 lower-case hexadecimal digits.
extern const char* const SHA256;
extern const char* const DICT_BLOB;

} // namespace pelmio::verbamill
