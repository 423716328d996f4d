#pragma once
// Text helpers the SXF writers share: code page 932 with "?" for what it
// lacks, cutting UTF-8 at a character, the file name without folders.
#include <string>
#include <string_view>
#include <vector>

#include "modules/io/sxf_writer/sfc.h"

namespace pelmio::sxf_writer {

/// Encoded file content in pieces, so a large file is never copied whole.
using Chunks = std::vector<std::string>;

/// A number with the given decimals; a value that rounds to zero has no sign.
std::string fixed(double v, int decimals);

/// How one SXF form writes its exchange header.
struct HeaderForm {
    const char* description;  ///< "SCADEC level2 feature_mode" …
    const char* indent;       ///< before the first and last line of each record
    const char* field_indent; ///< before the other lines of FILE_NAME
    const char* api;          ///< "SCADEC_API_Ver2.02" …
    const char* stamp_format; ///< the local time as QDateTime writes it
};

/// "ISO-10303-21;" through "DATA;" with CR LF line ends; author, organisation
/// and application sanitized and escaped, so every header string is valid.
std::string exchange_header(const HeaderForm& form, const std::string& file_name, const SfcOptions& options);

/// Writes the bytes over `path` through safe_write without a backup, so a
/// failure leaves any older file whole. Throws as safe_write does.
void write_file_safely(const std::string& path, const Chunks& bytes);

/// The text when code page 932 holds all of it; else each missing character
/// as "?" and the warning "<what>『<first 12 characters>…』に Shift_JIS 外の文字 → 置換".
std::string sjis_or_replace(const std::string& text, std::vector<std::string>& warnings, std::string_view what);
/// True when every byte of the text is ASCII.
bool is_ascii(std::string_view text);
/// The whole text in code page 932, each character it lacks as "?".
std::string encode_cp932(std::string_view text);
/// Text built in UTF-8 and kept encoded in code page 932 ("?" for what it
/// lacks): what is written is encoded a piece at a time, so a large file
/// never stands in memory twice.
class Cp932Sink {
public:
    /// Where text goes; call `step` after appending.
    std::string& text() { return pending_; }
    /// Encodes what was appended once enough has gathered.
    void step() {
        if (pending_.size() >= CHUNK) flush();
    }
    /// The encoded pieces of everything appended.
    Chunks take() {
        flush();
        return std::move(chunks_);
    }

private:
    static constexpr std::size_t CHUNK = std::size_t{1} << 20;
    void flush();
    std::string pending_;
    Chunks chunks_;
};

/// At most `n` characters of the text, never half a character.
std::string utf8_prefix(std::string_view text, std::size_t n);
/// The last component of a path ("a/b/c.sfc" → "c.sfc").
std::string base_name(const std::string& path);

} // namespace pelmio::sxf_writer
