#pragma once
// Text encodings of DXF files. Every string inside the library is UTF-8; a
// byte that does not decode may be carried as a "preserved byte", the code
// point U+DC80..U+DCFF (byte + 0xDC00) in generalised UTF-8, so that a writer
// can give back exactly the byte that was read.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace pelmio::dxf {

struct EncodeFailure;
struct EncodeResult;

/// What a decoder does with a byte sequence that does not decode.
enum class DecodeErrors : std::uint8_t {
    Strict,   ///< throw DxfDecodeError
    Preserve, ///< keep each such byte as U+DC80..U+DCFF
    /// Code pages: as Preserve. UTF-8: what is not UTF-8 is decoded through
    /// the codec's fallback code page (see Codec::set_fallback), so that the
    /// text holds only characters and can be written as UTF-8 again.
    Fallback,
};

/// The library's name for an encoding ("utf-8", "cp932", "shift_jis",
/// "latin-1", "cp874", "cp936", "cp949", "cp950", "cp1250".."cp1258",
/// "johab"), accepting the usual spellings ("UTF8", "Shift-JIS", "latin1",
/// "windows-1252", ...). Empty when the name is unknown.
std::string normalize_encoding(std::string_view name);

/// True when the encoding is a DXF code page, i.e. it has a $DWGCODEPAGE
/// value of its own ("cp932" yes; "utf-8" and "latin-1" no).
bool is_supported_codepage(std::string_view encoding);

/// $DWGCODEPAGE value -> encoding ("ANSI_932" -> "cp932", "DOS932",
/// "BIG5", "GB2312", "KSC5601", "JOHAB" aliases; any case). Unknown or empty
/// gives "cp1252".
std::string codepage_to_encoding(std::string_view dwgcodepage);

/// Encoding -> $DWGCODEPAGE value ("cp932" -> "ANSI_932"). Unknown, utf-8
/// and latin-1 give "ANSI_1252".
std::string encoding_to_codepage(std::string_view encoding);

/// True when every converter the library knows opens in this ICU build.
/// Names whose converter is missing (johab in small ICU data) are reported in
/// `missing` (comma separated) when given.
bool check_codecs(std::string* missing = nullptr);

/// Whether `encoding` (any accepted spelling) can be opened here.
bool is_codec_available(std::string_view encoding);

/// A converter between one encoding and UTF-8 (ICU ucnv underneath; a
/// lookup table for single-byte code pages; no ICU at all for UTF-8).
/// A Codec holds converter state: use one per thread. It is cheap to make.
class Codec {
public:
    /// Throws DxfValueError for an unknown or unavailable encoding.
    explicit Codec(std::string_view encoding);
    ~Codec();
    Codec(Codec&&) noexcept;
    Codec& operator=(Codec&&) noexcept;
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

    /// The normalised name ("cp932").
    const std::string& name() const noexcept;
    bool is_utf8() const noexcept;
    /// True when ASCII text encodes to the same bytes (so it can be copied as it is).
    bool ascii_identity() const noexcept;
    /// The code page that DecodeErrors::Fallback reads UTF-8 text through
    /// where it is not UTF-8 (cp1252 until set). A value without any
    /// multi-byte UTF-8 character decodes whole through it (code-page text,
    /// whose trail bytes may look like ASCII); otherwise each run of bytes
    /// that is not UTF-8 does, a UTF-16 surrogate pair written as two
    /// three-byte sequences becomes its character, and a byte the code page
    /// lacks becomes the Latin-1 character of that byte. Throws DxfValueError
    /// for an unknown encoding.
    void set_fallback(std::string_view encoding);

    /// Decodes `bytes` into UTF-8, appending to `out`. Strict mode throws
    /// DxfDecodeError at the first byte that does not decode.
    void decode_append(std::string_view bytes, std::string& out, DecodeErrors errors);
    std::string decode(std::string_view bytes, DecodeErrors errors);

    /// Encodes UTF-8 `text` (preserved bytes allowed). Each run of
    /// characters that the encoding lacks, and each preserved byte, goes to
    /// the encode rule (see encode_rules.h); with no rule given, the current
    /// default rule applies.
    std::string encode(std::string_view text);
    std::string encode(std::string_view text, const std::function<EncodeResult(const EncodeFailure&)>& rule);
    void encode_append(std::string_view text, std::string& out,
                       const std::function<EncodeResult(const EncodeFailure&)>& rule);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// One-shot helpers (make a Codec per call).
std::string decode(std::string_view bytes, std::string_view encoding, DecodeErrors errors);
std::string encode(std::string_view text, std::string_view encoding);

// Generalised UTF-8 helpers used across the library.

/// Appends code point `cp` (any value up to 0x10FFFF, surrogates included)
/// as (generalised) UTF-8.
void append_utf8(std::string& out, char32_t cp);

/// UTF-16 bytes (little- or big-endian, no byte-order mark) as UTF-8; a lone
/// surrogate or an odd last byte becomes U+FFFD, and `ok`, when given, turns
/// false at the first such fault.
std::string utf16_bytes_to_utf8(std::string_view bytes, bool big_endian, bool* ok = nullptr);

/// Reads one code point from `s` at `pos` and advances `pos`. A byte that is
/// not part of a well-formed sequence reads as itself + 0xDC00 (a preserved
/// byte), so no input stops the caller. Surrogates encoded as three bytes
/// (ED A0..BF xx) are read as their code point.
char32_t next_code_point(std::string_view s, std::size_t& pos) noexcept;

/// True for U+DC80..U+DCFF.
constexpr bool is_preserved_byte(char32_t cp) noexcept { return cp >= 0xDC80 && cp <= 0xDCFF; }

} // namespace pelmio::dxf
