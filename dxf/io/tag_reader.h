#pragma once
// Reading the tag stream of a DXF file: a pull reader over ASCII or binary
// bytes, or over lines that a caller supplies, plus a cheap look at the
// header to choose the encoding before reading.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dxf/io/codec.h"
#include "dxf/io/tags.h"

namespace pelmio::dxf {

/// Lines of text, one at a time, already decoded to UTF-8, without their
/// line ends. The reader uses nothing else of it.
class LineSource {
public:
    virtual ~LineSource() = default;
    /// Puts the next line into `line` and returns true, or returns false at
    /// the end.
    virtual bool next_line(std::string& line) = 0;
};

/// The lines of ASCII DXF bytes (LF, CR LF or a stray CR end a line; a UTF-8
/// BOM is skipped), decoded with an encoding. The bytes must outlive it.
/// DecodeErrors::Fallback falls back to the code page that $DWGCODEPAGE names.
class DecodedLineSource final : public LineSource {
public:
    DecodedLineSource(std::string_view bytes, std::string_view encoding,
                      DecodeErrors errors = DecodeErrors::Strict);
    bool next_line(std::string& line) override;
    /// 1-based number of the line returned last.
    std::size_t line_number() const noexcept { return line_; }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
    std::size_t line_ = 0;
    Codec codec_;
    DecodeErrors errors_;
};

/// What the first part of a file tells before it is read.
struct DxfHeaderInfo {
    bool binary = false;
    /// "$ACADVER" value ("AC1009"), empty when absent.
    std::string acadver;
    /// "$DWGCODEPAGE" value as written ("ANSI_932"), empty when absent.
    std::string dwgcodepage;
};

/// Looks at the HEADER section of ASCII or binary DXF bytes without decoding
/// them (stops at its ENDSEC). Never throws.
DxfHeaderInfo sniff_header(std::string_view bytes) noexcept;

/// The library's own choice of encoding: "utf-8" from R2007 (AC1021) on,
/// else the encoding of $DWGCODEPAGE (cp1252 when absent or unknown).
std::string default_encoding(const DxfHeaderInfo& info);

/// The line without the blanks and tabs around it, as the reader takes values.
std::string_view trim_blanks(std::string_view line) noexcept;
/// The group code of a code line as the reader reads it (blanks around, a
/// leading '+'); nothing when the line is not a code.
std::optional<int> parse_group_code(std::string_view line) noexcept;

/// Reads a whole file into memory; throws DxfError (Japanese-free library
/// text naming the path) when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& path);

/// How far reads of DXF bytes on this thread have come: called every few tens
/// of thousands of tags with (bytes consumed, bytes in all). Set for the span
/// of one read by a caller that shows progress (see ReadProgressScope); reads
/// on other threads, and reads from a line source, report nothing.
using ReadProgress = std::function<void(std::size_t done, std::size_t total)>;

/// Sets the read progress of this thread while it lives, and restores the one before.
class ReadProgressScope {
public:
    explicit ReadProgressScope(ReadProgress progress);
    ~ReadProgressScope();
    ReadProgressScope(const ReadProgressScope&) = delete;
    ReadProgressScope& operator=(const ReadProgressScope&) = delete;

private:
    ReadProgress _previous;
};

/// Pull reader of tags. Points (10/20/30 and the other coordinate codes) come
/// out as one point tag. Code lines may have blanks or tabs around the
/// number. Failures throw DxfStructureError (bad code line, missing value
/// line or coordinate), DxfValueError (a coordinate that is not a finite
/// number) or DxfDecodeError (strict decoding); each message names the line
/// (ASCII) or byte offset (binary).
class TagReader {
public:
    /// Over bytes that outlive the reader; binary DXF is recognised by its
    /// sentinel and read as such. DecodeErrors::Fallback falls back to the
    /// code page that $DWGCODEPAGE names.
    TagReader(std::string_view bytes, std::string_view encoding,
              DecodeErrors errors = DecodeErrors::Strict);
    /// Over a caller's line source (which must outlive the reader).
    explicit TagReader(LineSource& source);
    /// Over a file read into memory (owned by the reader).
    static TagReader open(const std::filesystem::path& path, std::string_view encoding,
                          DecodeErrors errors = DecodeErrors::Strict);

    TagReader(TagReader&&) noexcept;
    TagReader& operator=(TagReader&&) noexcept;
    ~TagReader();

    /// Reads the next tag into `out` (reusing its storage); false at the end
    /// of the data.
    bool next(Tag& out);
    /// 1-based line of the code line of the tag read last (binary: the byte
    /// offset of its code).
    std::size_t line_number() const noexcept;
    bool is_binary() const noexcept;
    /// Switches the encoding for the values still to come.
    void set_encoding(std::string_view encoding);

    /// Reads every remaining tag.
    Tags read_all();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// Convenience: all tags of `bytes`.
Tags read_tags(std::string_view bytes, std::string_view encoding,
               DecodeErrors errors = DecodeErrors::Strict);

} // namespace pelmio::dxf
