#pragma once
// Walls and pipe runs: a chain of clicked points (a wall's centre line or one
// of its faces) turned into 2 to 16 parallel lines at given spacings. Corners
// are mitred so that the faces of a wall meet exactly, a very sharp corner is
// cut rather than let its mitre run far away, points on a straight run are
// dropped, open ends may be closed by caps and the chain may be closed into a
// ring. The same call draws the ghost under the cursor and the final shape, so
// the two always agree. Unit-free; never changes its input.
//
// Sides follow the offset's convention (modules/edit/offset_geom): a positive
// distance lies to the left of the direction of travel. The lines are built
// here, all sides in one pass, with the offset's vector helpers.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/user_error.h"
#include "dxf/math/shapes.h"
#include "dxf/math/vec.h"

namespace pelmio::double_line {

using dxf::Vec2;

inline constexpr const char* JUSTIFY_CENTER = "center";
inline constexpr const char* JUSTIFY_LEFT = "left";
inline constexpr const char* JUSTIFY_RIGHT = "right";
/// The justification keys; their index is the number a stored value may give.
inline constexpr std::array<const char*, 3> JUSTIFIES{JUSTIFY_CENTER, JUSTIFY_LEFT, JUSTIFY_RIGHT};

/// A justification key and the label the user sees for it.
struct JustifyLabel {
    const char* key;
    const char* label;
};
/// The labels in the order of JUSTIFIES.
inline constexpr std::array<JustifyLabel, 3> JUSTIFY_LABELS{{
    {JUSTIFY_CENTER, "中心振り分け"},
    {JUSTIFY_LEFT, "左側に寄せる"},
    {JUSTIFY_RIGHT, "右側に寄せる"},
}};
/// The label of a justification key (of "center" for anything else).
std::string justify_label(std::string_view key);

/// The spacing the tool starts with, in millimetres.
inline constexpr double DEFAULT_WIDTH = 150.0;
/// A mitre point stays closer than this many distances to its corner; a
/// sharper corner is cut.
inline constexpr double MITER_LIMIT = 10.0;
/// Below this sine of the turn (going on forwards) a point lies on a straight run.
inline constexpr double COLLINEAR_SIN = 1e-09;
inline constexpr int MIN_COUNT = 2;
inline constexpr int MAX_COUNT = 16;

/// A refusal of the geometry; the message is a complete Japanese sentence.
class DoubleLineError : public UserError {
public:
    using UserError::UserError;
};

using Line = std::vector<Vec2>;
/// The straight line across an open end, from the left line to the right.
using Cap = dxf::Segment;

struct DoubleLineResult {
    Line left;
    Line right;
    /// A closed line does not repeat its first point at its end.
    bool closed = false;
    /// The start cap and the end cap of an open shape when caps were asked for.
    std::vector<Cap> caps;
};

struct MultiLineResult {
    /// From the leftmost line to the rightmost.
    std::vector<Line> lines;
    bool closed = false;
    std::vector<Cap> caps;
};

/// A justification key from a key, a label or a number given as text
/// (truncated toward zero: 0, 1, 2 index JUSTIFIES); "center" for nothing and
/// for anything else, infinite numbers included. Never fails.
std::string normalize_justify(std::optional<std::string_view> value);
/// The same for a number.
std::string normalize_justify(double value);

/// (left distance, right distance) of the two outer lines for the full width.
std::pair<double, double> side_offsets(double width, std::string_view justify);

/// The points with repeats dropped (a point within the tolerance of the last
/// kept one), and for a ring a last point that repeats the first. Throws
/// DoubleLineError for a coordinate that is not a finite number.
std::vector<Vec2> clean_points(const std::vector<Vec2>& points, bool closed = false);

/// The two lines of a wall `width` wide. Throws DoubleLineError.
DoubleLineResult build_double_line(const std::vector<Vec2>& points, double width,
                                   std::string_view justify = JUSTIFY_CENTER, bool closed = false,
                                   bool caps = false);

/// The count − 1 spacings between neighbouring lines: checked, a short list
/// padded with its last value, a long one cut. Throws DoubleLineError.
std::vector<double> normalize_spacings(const std::vector<double>& spacings, int count);

/// The signed distance of every line, leftmost first, for the given spacings.
std::vector<double> line_offsets(const std::vector<double>& spacings, std::string_view justify = JUSTIFY_CENTER);

/// `count` lines `spacing` apart, or at the per-line `spacings` (line 1 to 2,
/// 2 to 3, …) when given, justified on the full width. Throws DoubleLineError.
MultiLineResult build_multiline(const std::vector<Vec2>& points, double spacing, int count = 2,
                                std::string_view justify = JUSTIFY_CENTER, bool closed = false, bool caps = false,
                                const std::optional<std::vector<double>>& spacings = std::nullopt);

} // namespace pelmio::double_line
