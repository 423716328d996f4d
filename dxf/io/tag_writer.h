#pragma once
// Writing the ASCII tag stream: codes right-aligned in three columns
// ("  0"), values encoded with a code page and an encode rule, CR LF line
// ends, shortest round-trip numbers.
#include <cstdint>
#include <string>
#include <string_view>

#include "dxf/io/codec.h"
#include "dxf/io/encode_rules.h"
#include "dxf/io/tags.h"

namespace pelmio::dxf {

/// How a line break inside a string value is written (no value ever holds
/// CR or LF in the file).
enum class LineBreaks : std::uint8_t {
    Caret,     ///< LF -> "^J", CR -> "^M" (CR LF -> "^J")
    Paragraph, ///< MTEXT: CR LF, LF or CR -> "\P"
};

/// Shortest text that reads back as the same double ("1.0", "0.1", "1e+20").
/// Throws DxfValueError for NaN and infinities.
std::string format_double(double value);

/// Appends ASCII DXF to a byte string.
class TagWriter {
public:
    /// `rule` empty: the process default rule (see encode_rules.h).
    TagWriter(std::string& out, std::string_view encoding, EncodeRule rule = {});

    void write(const Tag& tag);
    void write(const Tags& tags);
    /// A string value, encoded; line breaks replaced as `breaks` says.
    void write(int code, std::string_view value, LineBreaks breaks = LineBreaks::Caret);
    void write_double(int code, double value);
    void write_int(int code, std::int64_t value);
    /// x at `code`, y at code+10, z at code+20 when `with_z`.
    void write_point(int code, const Vec3& point, bool with_z = true);

    const std::string& encoding() const noexcept { return codec_.name(); }

private:
    void code_line(int code);
    void append(const char* begin, const char* end);
    std::string& out_;
    Codec codec_;
    EncodeRule rule_;
    std::string scratch_;
};

} // namespace pelmio::dxf
