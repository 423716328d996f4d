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
#include <vector>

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

    // Reading a large file in stretches on several threads. A stretch begins
    // at a code line and ends where the next one begins; its reader decodes
    // as this one does and counts lines from the stretch's start.

    /// Byte offset of the code line of the tag read last, when this reader
    /// reads ASCII bytes (not for coordinates it had to put in order).
    std::optional<std::size_t> tag_offset() const noexcept;
    /// The bytes read (empty over a line source).
    std::string_view bytes() const noexcept;
    /// Lines consumed so far (ASCII and line sources).
    std::size_t lines_read() const noexcept;
    /// A reader of the tags of bytes()[begin, end) alone (ASCII bytes only,
    /// else DxfValueError).
    TagReader stretch(std::size_t begin, std::size_t end) const;
    /// Goes on reading at the code line at `offset` of bytes(), which has
    /// `lines_before` lines before it; whatever was read ahead is dropped.
    void resume_at(std::size_t offset, std::size_t lines_before);
    /// Reports `done` bytes of bytes() read to this thread's read progress.
    void report_progress(std::size_t done) const;

private:
    struct Impl;
    explicit TagReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

/// The likely starts of objects in ASCII DXF bytes, for cutting a section
/// into stretches: offsets in (begin, end), at least `every` bytes apart,
/// of a code line "0" (blanks allowed) at the start of a line whose value
/// line begins with a capital letter. Only likely: a value line may look
/// the same. The reader of the stretch before a cut proves the cut by ending
/// exactly there.
std::vector<std::size_t> likely_object_starts(std::string_view bytes, std::size_t begin, std::size_t end,
                                              std::size_t every);

/// The offset of the first likely "0 ENDSEC" code line at or after `begin`
/// (as likely_object_starts judges lines), or the end of the bytes.
std::size_t likely_section_end(std::string_view bytes, std::size_t begin);

/// Convenience: all tags of `bytes`.
Tags read_tags(std::string_view bytes, std::string_view encoding,
               DecodeErrors errors = DecodeErrors::Strict);

} // namespace pelmio::dxf
