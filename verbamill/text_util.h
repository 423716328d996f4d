#pragma once
// UTF-8 helpers the translation package shares: trimming as the engines and
// the glossary mean it (Unicode white space, the ideographic space included),
// code-point counts and case folding.
#include <string>
#include <string_view>
#include <vector>

namespace pelmio::verbamill {

/// Decodes one code point at `pos` and moves `pos` past it; an invalid byte gives U+FFFD and one byte.
char32_t next_code_point(std::string_view text, std::size_t& pos);
/// The code points of a UTF-8 text.
std::u32string to_code_points(std::string_view text);
/// UTF-8 of one code point appended to `out`.
void append_utf8(std::string& out, char32_t c);
/// Whether the code point is Unicode white space (ASCII blanks, NBSP, U+3000 and the other space separators).
bool is_space(char32_t c);
/// The text without surrounding white space.
std::string_view trim(std::string_view text);
/// How many code points the text holds.
std::size_t length_in_chars(std::string_view text);
/// The first `count` code points of the text.
std::string first_chars(std::string_view text, std::size_t count);
/// Bytes read as UTF-8 with every undecodable byte replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);
/// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);
/// Full Unicode case folding, so that capitals and lower case meet.
std::string case_fold(std::string_view text);
/// ASCII letters lowered, everything else as it is.
std::string lower_ascii(std::string_view text);
/// The whole file's bytes; throws std::runtime_error when it cannot be read.
std::string read_file_bytes(const std::string& path);
/// The text split at line feeds (an empty text gives one empty line).
std::vector<std::string> split_lines(std::string_view text);

} // namespace pelmio::verbamill
