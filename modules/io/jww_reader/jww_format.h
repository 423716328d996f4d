#pragma once
// Reading Jw_cad's JWW drawings: the bytes of its MFC archive, the document
// header with its version branches, the class tags before every object and
// the eight record classes, into a JwwDrawing that the converter turns into
// DXF. No windowing toolkit and no shared state: files can be read on
// several threads at once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/user_error.h"

namespace pelmio {

/// Every format problem of a JWW file; the message is a complete Japanese
/// sentence shown unchanged.
class JwwError : public UserError {
public:
    using UserError::UserError;
};

/// The file's signature, its first 8 bytes.
inline constexpr std::string_view JWW_SIGNATURE = "JwwData.";
/// Block definitions inside block definitions deeper than this are refused:
/// the reader recurses, and a hostile file must not exhaust the stack.
inline constexpr int JWW_MAX_BLOCK_NESTING = 64;

/// The common first part of every record. `pen_width` is stored from version 351 on.
struct JwwBase {
    std::uint32_t group = 0;
    std::uint8_t pen_style = 1;
    std::uint16_t pen_color = 1;
    std::uint16_t pen_width = 0;
    std::uint16_t layer = 0;
    std::uint16_t glayer = 0;
    std::uint16_t flags = 0;
};

struct Sen {
    JwwBase base;
    double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
};

/// Circle, arc or ellipse; angles in radians.
struct Enko {
    JwwBase base;
    double cx = 0.0, cy = 0.0, r = 0.0, start = 0.0, sweep = 0.0, tilt = 0.0, ratio = 1.0;
    std::uint32_t full = 0;
};

struct Ten {
    JwwBase base;
    double x = 0.0, y = 0.0;
    std::uint32_t kariten = 0;
    std::uint32_t code = 0;
    double angle = 0.0;
    double scale = 1.0;
};

/// Text; the angle in degrees, (x1, y1) the lower-left corner of its frame.
struct Moji {
    JwwBase base;
    double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
    std::uint32_t shu = 0;
    double size_x = 0.0, size_y = 0.0, kankaku = 0.0, angle_deg = 0.0;
    std::string font;
    std::string text;
};

/// A filled quadrilateral, points in outline order; `rgb` only with pen colour 10.
struct Solid {
    JwwBase base;
    std::array<std::pair<double, double>, 4> points{};
    std::optional<std::uint32_t> rgb;
};

struct BlockRef {
    JwwBase base;
    double x = 0.0, y = 0.0, sx = 1.0, sy = 1.0, rot = 0.0;
    std::uint32_t number = 0;
};

/// A dimension: its line and value, and from version 420 its extension lines and points.
struct Sunpou {
    JwwBase base;
    Sen sen;
    Moji moji;
    std::uint16_t sxf_mode = 0;
    std::optional<Sen> ho1;
    std::optional<Sen> ho2;
    std::vector<Ten> tens;
};

struct BlockDef;

/// One object of a list. Texts, dimensions and block definitions are held
/// by pointer so that the common records stay small: a drawing of a million
/// lines holds a million of them.
using JwwRecord = std::variant<Sen, Enko, Ten, std::unique_ptr<Moji>, Solid, BlockRef, std::unique_ptr<Sunpou>,
                               std::unique_ptr<BlockDef>>;

/// The common part of any record.
const JwwBase& base_of(const JwwRecord& record);

struct BlockDef {
    JwwBase base;
    std::uint32_t number = 0;
    std::uint32_t referred = 0;
    /// The decoded name up to the first "@@".
    std::string name;
    std::vector<JwwRecord> entities;
};

struct LayerGroup {
    std::uint32_t state = 3;
    std::uint32_t write_lay = 0;
    double scale = 1.0;
    std::uint32_t protect = 0;
    std::array<std::uint32_t, 16> lay_state{3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    std::array<std::uint32_t, 16> lay_protect{};
    std::string name;
    std::array<std::string, 16> lay_names;
};

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

/// Paper width and height in mm of a paper size code; unknown codes give A3.
std::pair<double, double> paper_size(int zumen);

struct JwwDrawing {
    int version = 0;
    std::string memo;
    int zumen = 3;
    int write_glay = 0;
    int bitmap_first = 0;
    int reverse_draw = 0;
    int text_last = 0;
    int print_layer_order = 0;
    int print_color_order = 0;
    std::array<LayerGroup, 16> groups;
    std::map<int, Rgb> pen_rgb;
    std::map<int, int> pen_width;
    std::vector<JwwRecord> entities;
    std::map<std::uint32_t, std::unique_ptr<BlockDef>> blocks;
    /// Objects read per class name, and "list_gap".
    std::map<std::string, long long> counts;
    std::vector<std::string> warnings;

    std::pair<double, double> paper() const { return paper_size(zumen); }
    /// The group's scale denominator; 1.0 out of range or when not above 0.
    double scale_of(long long group) const;
};

/// Parses the bytes of one JWW file; one parser serves one parse. The bytes
/// must outlive the parser.
class JwwParser {
public:
    explicit JwwParser(std::string_view data);
    /// Throws JwwError for every format problem; nothing partial is returned.
    JwwDrawing parse();

private:
    std::string_view _data;
};

/// Reads and parses a file. JwwError for format problems; an unreadable
/// file throws a UserError of its own.
JwwDrawing parse_jww(const std::string& path);

/// Strict cp932, and on failure cp932 with U+FFFD for each byte that does not decode.
std::string decode_cp932(std::string_view bytes);

/// The plain text of a Jw_cad text (superscripts, subscripts, ㎡ and ㎥);
/// nothing for an image placement record ("^@...").
std::optional<std::string> jw_text_to_plain(std::string_view text);

} // namespace pelmio
