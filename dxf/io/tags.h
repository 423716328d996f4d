#pragma once
// A DXF tag: one (group code, value) pair. Values are kept as the decoded
// UTF-8 text of the file so that what is not understood is written back as it
// was read; points (10/20/30 and the other coordinate codes) are compiled into
// one tag with their numbers parsed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/math/vec.h"

namespace pelmio::dxf {

enum class TagKind : std::uint8_t {
    String,
    Double,
    Int16,
    Int32,
    Int64,
    Bool,
    Handle,
    Binary,
    Point,
};

/// The value kind of a group code, by the standard code ranges.
TagKind tag_kind(int code) noexcept;

/// True for the x code of a compiled point (10–18, 110–112, 210–213,
/// 1010–1013). Asked for every tag read, so it is inline.
inline bool is_point_code(int code) noexcept {
    return (code >= 10 && code <= 18) || (code >= 110 && code <= 112) || (code >= 210 && code <= 213) ||
           (code >= 1010 && code <= 1013);
}

/// A plain decimal of up to 19 digits ("0.0", "-12.5", "77969.09976126613",
/// as a writer of shortest doubles writes them), read to the double nearest
/// its exact value, as a full parse reads it. False for anything else (more
/// digits, an exponent, blanks, a sign '+'), which takes the full parse.
bool read_short_decimal(std::string_view s, double& out) noexcept;

struct Tag {
    int code = 0;
    /// Decoded text of the value (for points: empty).
    std::string value;
    /// The coordinates of a point tag.
    Vec3 point{};
    /// Whether a point tag carried its z (30-range) line.
    bool has_z = false;

    Tag() = default;
    Tag(int c, std::string v) : code(c), value(std::move(v)) {}
    Tag(int c, Vec3 p, bool z = true) : code(c), point(p), has_z(z) {}

    TagKind kind() const noexcept { return tag_kind(code); }
    bool is_point() const noexcept { return is_point_code(code); }
    /// Numeric value; throws DxfValueError when the text is not a number.
    double as_double() const;
    std::int64_t as_int() const;
    /// The same for a value that may not be a number: nullopt then.
    std::optional<double> parsed_double() const noexcept;
    std::optional<std::int64_t> parsed_int() const noexcept;
    bool operator==(const Tag& o) const;
};

using Tags = std::vector<Tag>;

} // namespace pelmio::dxf
