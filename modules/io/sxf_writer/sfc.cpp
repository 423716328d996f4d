/*
 * Turns a drawing into an SFC file and reads the features of such a file back. The export
 * registers the layer table, flattens the modelspace into lines, circles, arcs, points and texts
 * that carry numeric layer, colour, linetype and width codes, then picks scale and sheet and
 * writes one numbered feature block per item. The codes are one-based positions in tables which
 * the file repeats in the same order, so registration, flattening and output depend on one
 * another's order. An entity that fails is dropped and counted while the rest goes on. The reader
 * takes just the feature blocks and a few header marks, without rebuilding geometry.
 */
#include "modules/io/sxf_writer/sfc.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "core/base/user_error.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/tables.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/explode.h"
#include "dxf/geometry/hatch_geometry.h"
#include "dxf/geometry/make_path.h"
#include "dxf/io/codec.h"
#include "dxf/io/encode_rules.h"
#include "dxf/math/angles.h"
#include "dxf/math/bulge.h"
#include "dxf/math/ocs.h"
#include "dxf/named/table_rows.h"
#include "modules/io/sxf_writer/sxf_text.h"

namespace pelmio::sxf_writer {

using dxf::colors::RGB;

// The published predefined colours; the P21 writer refers to the same names
// and must agree with these values.
const std::vector<PreColour> PRE_COLOURS = {
    {"black", {0, 0, 0}},          {"red", {255, 0, 0}},          {"green", {0, 255, 0}},
    {"blue", {0, 0, 255}},         {"yellow", {255, 255, 0}},     {"magenta", {255, 0, 255}},
    {"cyan", {0, 255, 255}},       {"white", {255, 255, 255}},    {"deeppink", {192, 0, 128}},
    {"brown", {192, 128, 64}},     {"orange", {255, 128, 0}},     {"lightgreen", {128, 192, 128}},
    {"lightblue", {0, 128, 255}},  {"lavender", {128, 64, 255}},  {"lightgray", {192, 192, 192}},
    {"darkgray", {128, 128, 128}},
};

// The position plus one is the linetype code, and the file declares the fonts in this order. The
// codes returned by linetype_code point in here: 2 is "dashed", 4 "long dashed dotted", 7
// "dotted", 8 "chain". Moving an entry changes the look of every line that uses its code.
const std::vector<const char*> PRE_LINE_FONTS = {
    "continuous",          "dashed",
    "dashed spaced",       "long dashed dotted",
    "long dashed double-dotted", "long dashed triplicate-dotted",
    "dotted",              "chain",
    "chain double dash",   "dashed dotted",
    "double-dashed dotted", "dashed double-dotted",
    "double-dashed double-dotted", "dashed triplicate-dotted",
    "double-dashed triplicate-dotted",
};

// Ascending, with the code again being the position plus one. The tie rule of width_code, which
// favours the smaller width, rests on this order.
const std::vector<double> PRE_WIDTHS = {0.13, 0.18, 0.25, 0.35, 0.5, 0.7, 1.0, 1.4, 2.0};

namespace {

namespace ids = dxf::type_ids;

// Width and height are those of the sheet lying on its long side; build swaps them for portrait.
struct Sheet {
    const char* name;
    double w, h;
    const char* size_code;
};
// Sorted from small to large, because build takes the first sheet that fits. The automatic scale
// reads A0 as SHEETS[4], so a new or moved entry needs that index changed too.
constexpr Sheet SHEETS[] = {{"A4", 297, 210, "4"}, {"A3", 420, 297, "3"}, {"A2", 594, 420, "2"},
                            {"A1", 841, 594, "1"}, {"A0", 1189, 841, "0"}};
// Kept free on each of the four sides, hence the doubled subtraction wherever a sheet's usable
// size is worked out.
constexpr double MARGIN_MM = 10.0;
// Ascending, so the first entry that reaches the needed ratio is also the smallest one that does.
constexpr double STD_DENOMS[] = {1,   2,   5,   10,  20,  25,  30,  40,  50,   60,   75,   100,
                                 120, 150, 200, 250, 300, 400, 500, 600, 750, 1000, 1500, 2000};
// Modelspace entities have depth 0, so inserts and dimensions are expanded at depths 0 to 3 and
// counted as skipped at depth 4. The limit also ends the expansion of blocks that contain
// themselves.
constexpr int MAX_NESTING = 4;
// The one text font the file declares, which is why each text feature refers to font '1'.
constexpr const char* FONT_NAME = "ＭＳ ゴシック";
// Written by both the definition and the placement of the sub-figure; the two must carry the same
// name to belong together.
constexpr const char* SUBFIGURE = "-GLay-0-";

enum class Kind : std::uint8_t { Line, Circle, Arc, Point, Text };

// One flattened item in drawing units, before any scale or sheet offset. The meaning of v depends
// on the kind: a line holds x, y, x, y; a circle centre x, y and radius; an arc adds start and end
// in degrees; a point holds x, y; a text holds x, y, height, rotation in degrees and width factor.
// The codes start at 1, which is also the fallback when attributes cannot be read.
struct Primitive {
    Kind kind;
    double v[6] = {};
    std::string text;
    int layer = 1, colour = 1, linetype = 1, width = 1;
};

// fmod keeps the sign of its input, so negative remainders are lifted by a full turn: -90 becomes
// 270, 450 becomes 90 and 360 becomes 0.
double norm_deg(double a) {
    double r = std::fmod(a, 360.0);
    if (r < 0) r += 360.0;
    return r;
}

// Throwing hands the entity to flatten, which drops it. An infinite coordinate let through here
// would make the extents infinite, and with them the scale and the sheet size.
void require_finite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) throw std::runtime_error("座標が数値ではありません");
}

std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

/// The SFC linetype code of a DXF linetype name.
int linetype_code(std::string_view raw) {
    // Compiled once, on the first call, as building a regex is costly. The first match wins, so
    // the order matters: DASHDOT must meet its own rule (8) before the loose DASH rule at the end,
    // which would make it 2. CENTER2 gives 4, and an empty name matches the first rule and gives
    // 1.
    static const std::vector<std::pair<std::regex, int>> rules = [] {
        const auto icase = std::regex::ECMAScript | std::regex::icase;
        return std::vector<std::pair<std::regex, int>>{
            {std::regex("^(CONTINUOUS|BYLAYER|BYBLOCK|SOLID)?$", icase), 1},
            {std::regex("HIDDEN|DASHED2?X?2?", icase), 2},
            {std::regex("^DOT", icase), 7},
            {std::regex("CENTER", icase), 4},
            {std::regex("PHANTOM", icase), 5},
            {std::regex("DASHDOT|CHAIN|一点鎖", icase), 8},
            {std::regex("DIVIDE|二点鎖", icase), 9},
            {std::regex("DASH", icase), 2},
        };
    }();
    const std::string name = trim(raw);
    for (const auto& [re, code] : rules)
        if (std::regex_search(name, re)) return code;
    // An unknown name is drawn as a continuous line instead of failing the entity.
    return 1;
}

/// The width code of a lineweight in 1/100 mm: the nearest standard width,
/// the smaller on a tie; 1 for 0 and negative values.
int width_code(std::int64_t lineweight) {
    if (lineweight <= 0) return 1;
    const double mm = static_cast<double>(lineweight) / 100.0;
    int best = 0;
    // The 1e-12 keeps rounding noise from deciding a tie. A lineweight of 30 is 0.30 mm, equally
    // far from 0.25 and 0.35; the later 0.35 is not closer by more than the tolerance, so 0.25
    // stays and the code is 3.
    for (int i = 1; i < static_cast<int>(PRE_WIDTHS.size()); ++i)
        if (std::abs(PRE_WIDTHS[i] - mm) < std::abs(PRE_WIDTHS[best] - mm) - 1e-12) best = i;
    return best + 1;
}

/// The RGB of an ACI number as SXF reads it: 7 (white on a dark screen) is
/// black on paper; the sign of a switched-off layer is ignored.
RGB aci_rgb(std::int64_t aci) {
    const int n = static_cast<int>(std::llabs(aci));
    // Numbers 0 and above 255 have no palette colour to look up here and come out black like 7.
    if (n == 7 || n == 0 || n > 255) return {0, 0, 0};
    return dxf::colors::aci_to_rgb(n);
}

// What an entity inherits from its layer. A negative lineweight means that the layer sets none,
// which width_code turns into code 1.
struct LayerProps {
    RGB rgb;
    int linetype = 1;
    std::int64_t lineweight = -1;
};

/// The state of one export: code tables, primitives and counts.
class Exporter {
public:
    // Both references are kept, so the document and the result must outlive the exporter. Names,
    // counts and warnings go straight into the result, where they remain even if a later step
    // fails.
    Exporter(const dxf::Document& doc, SfcExportResult& result) : doc_(doc), result_(result) {}

    void register_table_layers();
    void flatten_modelspace();
    /// The whole file, encoded.
    Chunks build(const std::string& file_name, const SfcOptions& options);
    const std::vector<Primitive>& primitives() const { return prims_; }

private:
    void flatten(const dxf::Entity& e, int depth);
    void flatten_entity(const dxf::Entity& e, int depth);
    void add_line(const dxf::Entity& src, dxf::Vec3 a, dxf::Vec3 b);
    void add_ocs_arc(const dxf::Entity& src, const dxf::OCS& ocs, dxf::Vec3 centre_ocs, double r, double a0,
                     double a1, bool full);
    void add_text(const dxf::Entity& src, dxf::Vec3 at, double height, double rotation, double wf,
                  const std::string& text);
    void add_points_chain(const dxf::Entity& src, const std::vector<dxf::Vec3>& pts, bool close);
    Primitive& push(const dxf::Entity& src, Kind kind);
    const LayerProps& layer_props(std::string_view name);
    int layer_code(std::string_view name);
    int colour_code(RGB rgb);
    /// Counts go into a log first, so that what a failing entity counted can be taken back.
    void count(std::string key) { count_log_.push_back(std::move(key)); }

    const dxf::Document& doc_;
    SfcExportResult& result_;
    // In drawing order, which is also the order of the features in the file.
    std::vector<Primitive> prims_;
    // Keyed by the sanitized name, so names that differ just in characters that sanitize changes
    // or drops share one code.
    std::unordered_map<std::string, int> layer_codes_;
    // Keyed by the raw name, since the lookup in the LAYER table needs it unsanitized.
    std::unordered_map<std::string, LayerProps> layer_cache_;
    std::unordered_map<std::string, int> linetype_cache_;
    // Colours beyond the 16 predefined ones; the entry at index i has code i + 17.
    std::vector<RGB> user_;
    // Holds the keys of the current top-level entity until flatten adds them to the result's
    // counts.
    std::vector<std::string> count_log_;
    /// The visibility argument of each registered layer, by code − 1.
    std::vector<std::string> hidden_;
    bool colour_overflow_warned_ = false;
    bool layer_overflow_warned_ = false;
};

void Exporter::register_table_layers() {
    for (const dxf::RowPtr& row : doc_.table("LAYER")) {
        const std::string name = sanitize(row->name());
        if (name.empty()) continue;
        // The first of several rows with the same sanitized name decides the code and the
        // visibility.
        if (layer_codes_.count(name)) continue;
        if (static_cast<int>(result_.layer_names.size()) >= MAX_LAYERS) {
            result_.warnings.push_back("レイヤ257個目以降は先頭レイヤへ集約 (SXF上限256)");
            layer_overflow_warned_ = true;
            break;
        }
        // A layer whose row cannot be read is still registered, as visible, so its entities keep
        // their own layer.
        bool hidden = false;
        try {
            dxf::Layer layer(row);
            hidden = !layer.is_on() || layer.is_frozen();
        } catch (const std::exception& e) {
            std::cerr << "[sxf] layer '" << name << "' unreadable: " << e.what() << '\n';
        }
        // The name is added before the code is taken from the size, which makes codes start at 1.
        // Each name needs exactly one entry in hidden_ beside it, because build reads the two
        // lists by the same index.
        result_.layer_names.push_back(name);
        layer_codes_[name] = static_cast<int>(result_.layer_names.size());
        hidden_.push_back(hidden ? "0" : "1");
    }
}

int Exporter::layer_code(std::string_view raw) {
    const std::string name = sanitize(raw.empty() ? std::string_view("0") : raw);
    const auto it = layer_codes_.find(name);
    if (it != layer_codes_.end()) return it->second;
    // With the table full, or a name of which sanitize leaves nothing, the entity goes to the
    // first layer.
    if (name.empty() || static_cast<int>(result_.layer_names.size()) >= MAX_LAYERS) return 1;
    // A layer that entities use but the table does not list is appended on first use and counts as
    // visible.
    result_.layer_names.push_back(name);
    hidden_.push_back("1");
    const int code = static_cast<int>(result_.layer_names.size());
    layer_codes_[name] = code;
    return code;
}

const LayerProps& Exporter::layer_props(std::string_view name) {
    const std::string key(name);
    const auto it = layer_cache_.find(key);
    if (it != layer_cache_.end()) return it->second;
    // Black, continuous and no lineweight: what a layer without a table row gives. If reading the
    // row throws midway, the values already read stay and the others keep these defaults.
    LayerProps p{{0, 0, 0}, 1, -1};
    if (const dxf::RowPtr row = doc_.table("LAYER").find(name)) {
        try {
            dxf::Layer layer(row);
            // A true colour takes precedence over the layer's colour number.
            if (const auto tc = layer.true_color()) {
                p.rgb = dxf::colors::int_to_rgb(*tc);
            } else {
                p.rgb = aci_rgb(layer.color());
            }
            p.linetype = linetype_code(row->get_text(dxf::keys::common.LINETYPE, "CONTINUOUS"));
            p.lineweight = layer.lineweight();
        } catch (const std::exception& e) {
            std::cerr << "[sxf] layer '" << key << "' unreadable: " << e.what() << '\n';
        }
    }
    // Missing and unreadable layers are cached as well, so an unreadable one is reported once by
    // this method and not per entity. The returned reference survives later insertions, since
    // unordered_map does not move its elements.
    return layer_cache_.emplace(key, p).first->second;
}

int Exporter::colour_code(RGB rgb) {
    // Predefined colours are searched first, so pure red is always code 2 and never takes up a
    // user entry.
    for (std::size_t i = 0; i < PRE_COLOURS.size(); ++i)
        if (PRE_COLOURS[i].rgb == rgb) return static_cast<int>(i) + 1;
    for (std::size_t i = 0; i < user_.size(); ++i)
        if (user_[i] == rgb) return static_cast<int>(i) + 17;
    // Sixteen codes are predefined, so the first user colour makes the size 1 and gets code 17.
    // The test runs before the insertion and keeps the highest code at MAX_COLOUR_CODE.
    if (static_cast<int>(user_.size()) + 16 < MAX_COLOUR_CODE) {
        user_.push_back(rgb);
        return static_cast<int>(user_.size()) + 16;
    }
    // SXF knows no colour code past 256: the nearest colour already written stands in
    if (!colour_overflow_warned_) {
        result_.warnings.push_back("色数がSXF上限256を超えたため、以降の色は最も近い既出の色で出力");
        colour_overflow_warned_ = true;
    }
    // The squared distance is enough for comparing, and at most 3 × 255² = 195075, well within a
    // long.
    auto dist = [&](RGB c) {
        const long dr = c.r - rgb.r, dg = c.g - rgb.g, db = c.b - rgb.b;
        return dr * dr + dg * dg + db * db;
    };
    // Strict comparisons keep the earlier candidate on a tie, so a predefined colour wins over an
    // equally near user colour.
    int best = 1;
    long best_d = dist(PRE_COLOURS[0].rgb);
    for (std::size_t i = 1; i < PRE_COLOURS.size(); ++i)
        if (dist(PRE_COLOURS[i].rgb) < best_d) best_d = dist(PRE_COLOURS[i].rgb), best = static_cast<int>(i) + 1;
    for (std::size_t i = 0; i < user_.size(); ++i)
        if (dist(user_[i]) < best_d) best_d = dist(user_[i]), best = static_cast<int>(i) + 17;
    return best;
}

// Adds a primitive with the entity's own attributes, or the layer's where the entity defers to it,
// and logs its count. The caller fills in v through the returned reference, which must be used
// before the next push, as growth of the vector can move the elements.
Primitive& Exporter::push(const dxf::Entity& src, Kind kind) {
    Primitive p;
    p.kind = kind;
    const std::string_view layer_name = src.layer().empty() ? std::string_view("0") : src.layer();
    p.layer = layer_code(layer_name);
    // Unreadable attributes do not cost the geometry: the primitive is still added, and the codes
    // not yet set remain 1, that is black, continuous and 0.13 mm.
    try {
        const LayerProps& lp = layer_props(layer_name);
        RGB rgb{0, 0, 0};
        const auto tc = src.attribs().get_int(dxf::keys::common.TRUE_COLOR.in(src.schema()));
        if (tc) {
            rgb = dxf::colors::int_to_rgb(*tc);
        } else {
            const std::int64_t aci = src.get_int(dxf::keys::common.COLOR, 256);
            // 256 stands for the layer's colour and 0 for the block's. Both take the colour of the
            // entity's own layer, because no insert is passed down to this point.
            rgb = (aci == 0 || aci == 256) ? lp.rgb : aci_rgb(aci);
        }
        p.colour = colour_code(rgb);
        const std::string lt(src.get_text(dxf::keys::common.LINETYPE, "BYLAYER"));
        if (lt.empty()) {
            p.linetype = lp.linetype;
        } else {
            std::string upper = lt;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (upper == "BYLAYER" || upper == "BYBLOCK") {
                p.linetype = lp.linetype;
            } else {
                // Each distinct name runs through the regex rules once; large drawings repeat a
                // few names many times.
                auto it = linetype_cache_.find(lt);
                if (it == linetype_cache_.end()) it = linetype_cache_.emplace(lt, linetype_code(lt)).first;
                p.linetype = it->second;
            }
        }
        std::int64_t lw = src.get_int(dxf::keys::common.LINEWEIGHT, -1);
        // Negative values are the "by layer", "by block" and "default" marks, not widths, so the
        // layer's value replaces them.
        if (lw < 0) lw = lp.lineweight;
        p.width = width_code(lw);
    } catch (const std::exception& e) {
        std::cerr << "[sxf] attributes of a " << src.dxftype() << " unreadable: " << e.what() << '\n';
    }
    prims_.push_back(std::move(p));
    count(kind == Kind::Line     ? "line"
          : kind == Kind::Circle ? "circle"
          : kind == Kind::Arc    ? "arc"
          : kind == Kind::Point  ? "point"
                                 : "text");
    return prims_.back();
}

void Exporter::add_line(const dxf::Entity& src, dxf::Vec3 a, dxf::Vec3 b) {
    require_finite({a.x, a.y, b.x, b.y});
    Primitive& p = push(src, Kind::Line);
    p.v[0] = a.x, p.v[1] = a.y, p.v[2] = b.x, p.v[3] = b.y;
}

// Angles are in degrees in the entity's own coordinate system, the centre too. Everything is
// checked before push, so a bad arc leaves no half-filled primitive.
void Exporter::add_ocs_arc(const dxf::Entity& src, const dxf::OCS& ocs, dxf::Vec3 centre_ocs, double r, double a0,
                           double a1, bool full) {
    const dxf::Vec3 c = ocs.to_wcs(centre_ocs);
    require_finite({c.x, c.y, r, a0, a1});
    // SXF radii are positive lengths; a damaged file may hold others
    if (!(r > 0.0)) throw std::runtime_error("半径が正ではありません");
    if (full) {
        Primitive& p = push(src, Kind::Circle);
        p.v[0] = c.x, p.v[1] = c.y, p.v[2] = r;
        return;
    }
    double s = a0, e = a1;
    if (!ocs.is_wcs()) {
        // the arc's ends seen in the world; a view from below reverses the sweep
        const dxf::Vec3 ds = ocs.angle_to_wcs_direction(a0), de = ocs.angle_to_wcs_direction(a1);
        s = std::atan2(ds.y, ds.x) * dxf::RAD_TO_DEG;
        e = std::atan2(de.y, de.x) * dxf::RAD_TO_DEG;
        // With the extrusion (0,0,-1) the x axis is mirrored and an angle a is seen as 180 - a. An
        // arc from 0 to 90 gives the ends 180 and 90; swapped, it runs counterclockwise from 90 to
        // 180, which is the same curve. Without the swap the other three quarters would be drawn.
        if (ocs.uz().z < 0) std::swap(s, e);
    }
    Primitive& p = push(src, Kind::Arc);
    p.v[0] = c.x, p.v[1] = c.y, p.v[2] = r, p.v[3] = norm_deg(s), p.v[4] = norm_deg(e);
}

void Exporter::add_text(const dxf::Entity& src, dxf::Vec3 at, double height, double rotation, double wf,
                        const std::string& text) {
    const std::string line = trim(text);
    // A blank text yields neither a primitive nor a count, and is not an error.
    if (line.empty()) return;
    require_finite({at.x, at.y, height, rotation, wf});
    Primitive& p = push(src, Kind::Text);
    p.v[0] = at.x, p.v[1] = at.y, p.v[2] = height, p.v[3] = rotation, p.v[4] = wf;
    p.text = line;
}

void Exporter::add_points_chain(const dxf::Entity& src, const std::vector<dxf::Vec3>& pts, bool close) {
    for (std::size_t i = 1; i < pts.size(); ++i) add_line(src, pts[i - 1], pts[i]);
    // The closing line is left out when the ends already meet, which would give it no length, and
    // for two points, where it would run back over the only segment.
    if (close && pts.size() > 2 && !pts.front().is_close(pts.back())) add_line(src, pts.back(), pts.front());
}

void Exporter::flatten_modelspace() {
    for (const dxf::EntityPtr& e : doc_.modelspace()) flatten(*e, 0);
}

// Guards one entity. A nested part that fails is caught at its own depth, so an insert loses that
// part and keeps the others. Parts of a POLYLINE go to flatten_entity directly, so one bad segment
// drops the whole polyline.
void Exporter::flatten(const dxf::Entity& e, int depth) {
    // Marks the state to return to. Layer and user colour entries made by a failing entity are
    // kept, since codes are positions and earlier primitives rely on them.
    const std::size_t before = prims_.size(), counted = count_log_.size();
    try {
        flatten_entity(e, depth);
    } catch (const std::exception&) {
        // what the entity wrote before it failed goes with it
        prims_.resize(before);
        count_log_.resize(counted);
        // Logged after the rollback, or it would be taken back as well.
        count("error_" + e.dxftype());
    }
    // Only the top level moves the log into the counts. Clearing it deeper down would invalidate
    // the positions that the outer calls hold for their own rollback.
    if (depth > 0) return;
    for (const std::string& key : count_log_) ++result_.counts[key];
    count_log_.clear();
}

void Exporter::flatten_entity(const dxf::Entity& e, int depth) {
    namespace k = dxf::keys;
    // Maps entity coordinates to world coordinates. Lines, points and the MTEXT insertion point
    // are stored in world coordinates already and are used without it.
    const dxf::OCS ocs(e.get_point(k::common.EXTRUSION, dxf::Z_AXIS));
    switch (e.type_id()) {
    case ids::LINE:
        add_line(e, e.get_point(k::line.START), e.get_point(k::line.END));
        return;
    case ids::LWPOLYLINE: {
        const auto& lw = static_cast<const dxf::LWPolyline&>(e);
        const auto& v = lw.vertices();
        const bool closed = (e.get_int(k::lwpolyline.FLAGS, 0) & 1) != 0;
        const double elevation = e.get_double(k::lwpolyline.ELEVATION, 0.0);
        const std::size_t n = v.size();
        // A closed polyline has as many edges as vertices, the last one returning to vertex 0
        // through the modulo below. Two closed vertices do have two edges: with bulge 1 on both
        // they form a circle from two half circles.
        const std::size_t edges = closed ? n : (n ? n - 1 : 0);
        // The n > 1 test keeps a closed polyline of one vertex from giving a line from the vertex
        // to itself.
        for (std::size_t i = 0; i < edges && n > 1; ++i) {
            const dxf::LwVertex& a = v[i];
            const dxf::LwVertex& b = v[(i + 1) % n];
            const dxf::Vec2 pa{a.x, a.y}, pb{b.x, b.y};
            if (std::abs(a.bulge) >= 1e-9) {
                // The bulge belongs to the edge that starts at its vertex. When no arc can be made
                // from it, control falls through to the straight line below.
                if (const auto arc = dxf::bulge_to_arc(pa, pb, a.bulge)) {
                    add_ocs_arc(e, ocs, dxf::Vec3(arc->center, elevation), arc->radius,
                                arc->start_angle * dxf::RAD_TO_DEG, arc->end_angle * dxf::RAD_TO_DEG, false);
                    continue;
                }
            }
            add_line(e, ocs.to_wcs(pa, elevation), ocs.to_wcs(pb, elevation));
        }
        return;
    }
    case ids::POLYLINE:
        for (const dxf::EntityPtr& part : dxf::virtual_entities(e)) flatten_entity(*part, depth);
        return;
    case ids::CIRCLE:
        add_ocs_arc(e, ocs, e.get_point(k::circle.CENTER), e.get_double(k::circle.RADIUS, 0.0), 0, 0, true);
        return;
    case ids::ARC:
        add_ocs_arc(e, ocs, e.get_point(k::arc.CENTER), e.get_double(k::arc.RADIUS, 0.0),
                    e.get_double(k::arc.START_ANGLE, 0.0), e.get_double(k::arc.END_ANGLE, 360.0), false);
        return;
    case ids::POINT: {
        const dxf::Vec3 p = e.get_point(k::point.LOCATION);
        require_finite({p.x, p.y});
        Primitive& prim = push(e, Kind::Point);
        prim.v[0] = p.x, prim.v[1] = p.y;
        return;
    }
    case ids::TEXT: {
        const dxf::Vec3 at = ocs.to_wcs(e.get_point(k::text.INSERT));
        double rot = e.get_double(k::text.ROTATION, 0.0);
        // The rotation is measured in the entity's own plane, so for another extrusion it is taken
        // from the direction that it has in the world.
        if (!ocs.is_wcs()) {
            const dxf::Vec3 d = ocs.angle_to_wcs_direction(rot);
            rot = std::atan2(d.y, d.x) * dxf::RAD_TO_DEG;
        }
        double wf = e.get_double(k::text.WIDTH, 1.0);
        // A width factor of zero would collapse the text to the minimum width, so it is read as
        // the normal factor.
        if (wf == 0.0) wf = 1.0;
        add_text(e, at, e.get_double(k::text.HEIGHT, 2.5), rot, wf, std::string(e.get_text(k::text.TEXT)));
        return;
    }
    case ids::MTEXT: {
        const auto* mt = dynamic_cast<const dxf::MText*>(&e);
        if (!mt) throw std::runtime_error("MTEXT without its text");
        const dxf::Vec3 at = e.get_point(k::mtext.INSERT);
        const double h = e.get_double(k::mtext.CHAR_HEIGHT, 2.5);
        double rot = e.get_double(k::mtext.ROTATION, 0.0);
        // The direction vector takes precedence over the rotation angle. One with almost no x and
        // y part has no angle on the sheet, and the rotation then stays in force.
        if (e.has(k::mtext.TEXT_DIRECTION)) {
            const dxf::Vec3 d = e.get_point(k::mtext.TEXT_DIRECTION);
            if (std::hypot(d.x, d.y) > 1e-12) rot = std::atan2(d.y, d.x) * dxf::RAD_TO_DEG;
        } else if (!ocs.is_wcs()) {
            const dxf::Vec3 d = ocs.angle_to_wcs_direction(rot);
            rot = std::atan2(d.y, d.x) * dxf::RAD_TO_DEG;
        }
        // each further line steps down across the text's own direction
        const double rad = rot * dxf::DEG;
        // For rotation 0 this is (0,-1), for rotation 90 it is (1,0).
        const dxf::Vec3 down{std::sin(rad), -std::cos(rad), 0.0};
        std::istringstream lines(mt->plain_text());
        std::string line;
        int k_line = 0;
        while (std::getline(lines, line)) {
            // Lines are 1.5 heights apart: at height 2.5 the third line lies 7.5 below the
            // insertion point. A blank line writes nothing but still advances k_line, so gaps
            // between paragraphs are preserved.
            add_text(e, at + down * (1.5 * h * k_line), h, rot, 1.0, line);
            ++k_line;
        }
        return;
    }
    case ids::ELLIPSE:
    case ids::SPLINE: {
        const std::size_t before = prims_.size();
        add_points_chain(e, dxf::make_path(e).flattening(1.0), false);
        // The chords are counted as lines by push; this adds one more count per curve, and just
        // when something was written.
        if (prims_.size() > before) count(e.type_id() == ids::ELLIPSE ? "ellipse_approx" : "spline_approx");
        return;
    }
    case ids::HATCH: {
        const std::size_t before = prims_.size();
        for (const dxf::Path& path : dxf::hatch_paths(e)) {
            // Each loop is closed on its own; joining the loops into one chain would draw lines
            // between them.
            for (const dxf::Path& loop : path.sub_paths()) add_points_chain(e, loop.flattening(1.0), true);
        }
        if (prims_.size() > before) count("hatch_boundary_only");
        return;
    }
    case ids::INSERT:
    case ids::DIMENSION:
    case ids::ARC_DIMENSION:
    case ids::LARGE_RADIAL_DIMENSION:
        // Tested before the parts are made, so a skipped insert costs no expansion.
        if (depth >= MAX_NESTING) {
            count("skipped_" + e.dxftype());
            return;
        }
        for (const dxf::EntityPtr& part : dxf::virtual_entities(e)) flatten(*part, depth + 1);
        return;
    default:
        count("skipped_" + e.dxftype());
        return;
    }
}

// Text arguments stand between \' pairs, while numbers and codes use plain quotes. The content
// must have been through sanitize, because a quote or backslash inside would break the argument
// list.
std::string str_arg(const std::string& s) { return "\\'" + s + "\\'"; }
std::string num_arg(double v, int decimals = 6) { return "'" + fixed(v, decimals) + "'"; }
std::string int_arg(long long v) { return "'" + std::to_string(v) + "'"; }

/// The drawing-relative width of a text: half a unit for Latin letters, one
/// for the rest, times height and width factor; at least half the height.
double text_width(const std::string& text, double h, double wf) {
    double units = 0.0;
    std::size_t pos = 0;
    while (pos < text.size()) units += dxf::next_code_point(text, pos) < 0x100 ? 0.5 : 1.0;
    return std::max(units * h * wf, h / 2.0);
}

// Writes features one block each, with instance numbers rising by ten: #10, #20, #30. The marker
// lines and the " = " after the number must stay exactly so, as parse_sfc looks for them
// literally.
struct Block {
    Cp932Sink& sink;
    long long number = 0;
    void add(const char* feature, std::initializer_list<std::string> args) {
        std::string& out = sink.text();
        number += 10;
        out += "/*SXF\r\n#";
        out += std::to_string(number);
        out += " = ";
        out += feature;
        out += '(';
        bool first = true;
        for (const std::string& a : args) {
            if (!first) out += ',';
            out += a;
            first = false;
        }
        out += ")\r\nSXF*/\r\n\r\n";
        sink.step();
    }
};

// Needs at least one primitive; without any the extents stay infinite. Flattening must be
// finished, because the user colours are written ahead of the primitives that refer to them.
Chunks Exporter::build(const std::string& file_name, const SfcOptions& options) {
    // extents
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    auto ext = [&](double x, double y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    };
    for (const Primitive& p : prims_) {
        switch (p.kind) {
        case Kind::Line: ext(p.v[0], p.v[1]), ext(p.v[2], p.v[3]); break;
        case Kind::Circle:
        // An arc counts with its full circle, so the sheet may be larger than the arc alone needs.
        case Kind::Arc: ext(p.v[0] - p.v[2], p.v[1] - p.v[2]), ext(p.v[0] + p.v[2], p.v[1] + p.v[2]); break;
        case Kind::Point:
        // A text counts with its insertion point only; its length does not widen the extents.
        case Kind::Text: ext(p.v[0], p.v[1]); break;
        }
    }
    // The floor keeps a single point, or a purely horizontal or vertical line, from having a zero
    // extent.
    const double w = std::max(x1 - x0, 1e-6), h = std::max(y1 - y0, 1e-6);

    double denom = options.scale_denom;
    // Zero, a negative value and NaN all fail this test and ask for the automatic scale.
    if (!(denom > 0.0)) {
        const double usable_long = SHEETS[4].w - 2 * MARGIN_MM, usable_short = SHEETS[4].h - 2 * MARGIN_MM;
        // The largest of the four ratios makes the drawing fit A0 whichever way the sheet is
        // turned. The usable area is 1169 × 821, so 20000 × 10000 needs 20000 / 821 = 24.4 and
        // gets 1:25.
        const double need = std::max({w / usable_long, h / usable_short, w / usable_short, h / usable_long});
        // Stays in force when even the coarsest standard scale is too fine; the free sheet size
        // further down then takes the drawing.
        denom = 2000;
        for (double d : STD_DENOMS) {
            if (d >= need) {
                denom = d;
                break;
            }
        }
    }
    result_.scale_denom = denom;

    const double pw = w / denom, ph = h / denom;
    const char* size_code = "9";
    bool found = false;
    for (const Sheet& s : SHEETS) {
        // Lying is tried before standing for each size. At 1:25 the 20000 × 10000 drawing measures
        // 800 × 400; A2 offers 574 × 400 and is too short, while A1 offers 821 × 574 and is taken.
        if (pw <= s.w - 2 * MARGIN_MM && ph <= s.h - 2 * MARGIN_MM) {
            result_.sheet_name = s.name, result_.sheet_wh = {s.w, s.h}, result_.portrait = false;
        } else if (pw <= s.h - 2 * MARGIN_MM && ph <= s.w - 2 * MARGIN_MM) {
            result_.sheet_name = s.name, result_.sheet_wh = {s.h, s.w}, result_.portrait = true;
        } else {
            continue;
        }
        size_code = s.size_code;
        found = true;
        break;
    }
    // The free size is the drawing plus its margins, so this case cannot fail to fit.
    if (!found) {
        result_.sheet_name = "自由";
        result_.sheet_wh = {pw + 2 * MARGIN_MM, ph + 2 * MARGIN_MM};
        result_.portrait = false;
        result_.warnings.push_back("1:" + fixed(denom, 0) + " では標準用紙に収まらないため自由サイズ (" +
                                   fixed(result_.sheet_wh.first, 0) + "×" + fixed(result_.sheet_wh.second, 0) +
                                   "mm) で出力");
    }
    // Centres the drawing: 800 × 400 on A1 leaves 20.5 at the sides and 97 above and below.
    const double ox = (result_.sheet_wh.first - pw) / 2.0, oy = (result_.sheet_wh.second - ph) / 2.0;
    const bool sfig = options.sfig_mode;
    result_.sfig_mode = sfig;
    result_.locate_ratio = sfig ? 1.0 / denom : 0.0;
    // In sub-figure mode the coordinates keep their drawing size and the placement feature applies
    // scale and offset; otherwise each coordinate gets both here. The right edge of the 20000 wide
    // example is written as 20000 in the first case and as 20000 / 25 + 20.5 = 820.5 in the
    // second.
    const double k = sfig ? 1.0 : 1.0 / denom;
    const double dx = sfig ? 0.0 : ox, dy = sfig ? 0.0 : oy;
    // Subtracting the lower left corner of the extents moves the drawing to the origin, so large
    // survey coordinates do not reach the file.
    auto X = [&](double x) { return (x - x0) * k + dx; };
    auto Y = [&](double y) { return (y - y0) * k + dy; };

    static constexpr HeaderForm FORM{"SCADEC level2 feature_mode", "        ", "        ", "SCADEC_API_Ver2.02",
                                     "yyyy-MM-ddTHH:mm:ss"};
    Cp932Sink sink;
    sink.text() = exchange_header(FORM, file_name, options) + "\r\n";
    Block b{sink};
    // The tables have no explicit codes, their order gives them: the 16 predefined colours first,
    // then the user colours from 17 on, as colour_code numbered them.
    for (const PreColour& c : PRE_COLOURS) b.add("pre_defined_colour_feature", {str_arg(c.name)});
    for (const RGB& c : user_) b.add("user_defined_colour_feature", {int_arg(c.r), int_arg(c.g), int_arg(c.b)});
    b.add("text_font_feature", {str_arg(FONT_NAME)});
    for (const char* lf : PRE_LINE_FONTS) b.add("pre_defined_font_feature", {str_arg(lf)});
    for (double wd : PRE_WIDTHS) b.add("width_feature", {num_arg(wd)});

    for (const Primitive& p : prims_) {
        const std::string L = int_arg(p.layer), C = int_arg(p.colour), T = int_arg(p.linetype),
                          W = int_arg(p.width);
        switch (p.kind) {
        case Kind::Line:
            b.add("line_feature",
                  {L, C, T, W, num_arg(X(p.v[0])), num_arg(Y(p.v[1])), num_arg(X(p.v[2])), num_arg(Y(p.v[3]))});
            break;
        case Kind::Circle:
            b.add("circle_feature", {L, C, T, W, num_arg(X(p.v[0])), num_arg(Y(p.v[1])), num_arg(p.v[2] * k)});
            break;
        case Kind::Arc:
            // The radius is scaled, the angles are not, since scaling is equal in both directions.
            b.add("arc_feature", {L, C, T, W, num_arg(X(p.v[0])), num_arg(Y(p.v[1])), num_arg(p.v[2] * k), "'0'",
                                  num_arg(p.v[3]), num_arg(p.v[4])});
            break;
        case Kind::Point:
            b.add("point_marker_feature",
                  {L, C, num_arg(X(p.v[0])), num_arg(Y(p.v[1])), "'3'", "'0.000000'", "'1.000000'"});
            break;
        case Kind::Text: {
            // The width below is measured on this replaced text, so it matches the characters that
            // are really written.
            const std::string text = sjis_or_replace(sanitize(p.text), result_.warnings, "文字");
            const double hh = p.v[2] * k;
            b.add("text_string_feature",
                  {L, C, "'1'", str_arg(text), num_arg(X(p.v[0])), num_arg(Y(p.v[1])), num_arg(hh),
                   num_arg(text_width(text, hh, p.v[4])), "'0.000000'", num_arg(p.v[3]), "'0.000000'", "'1'",
                   "'1'"});
            break;
        }
        }
    }
    if (sfig) {
        b.add("sfig_org_feature", {str_arg(SUBFIGURE), "'1'"});
        // The ratio needs 14 decimals. With six, 1/300 would be 0.003333, and a length of 300000
        // would come out as 999.9 instead of 1000.
        b.add("sfig_locate_feature", {"'0'", str_arg(SUBFIGURE), num_arg(ox), num_arg(oy), "'0.00000000000000'",
                                      num_arg(1.0 / denom, 14), num_arg(1.0 / denom, 14)});
    }
    b.add("drawing_sheet_feature",
          {str_arg("sheet"), std::string("'") + size_code + "'", result_.portrait ? "'0'" : "'1'",
           "'" + fixed(std::nearbyint(result_.sheet_wh.first), 0) + "'",
           "'" + fixed(std::nearbyint(result_.sheet_wh.second), 0) + "'"});
    int hidden = 0;
    // The order must stay that of layer_names, as the primitives above already refer to layers by
    // position.
    for (std::size_t i = 0; i < result_.layer_names.size(); ++i) {
        std::string name = sjis_or_replace(result_.layer_names[i], result_.warnings, "レイヤ名");
        name = utf8_prefix(name, 250);
        if (hidden_[i] == "0") ++hidden;
        b.add("layer_feature", {str_arg(name), "'" + hidden_[i] + "'"});
    }
    if (hidden > 0)
        result_.warnings.push_back("非表示レイヤ " + std::to_string(hidden) +
                                   " 面は SXF でも非表示として出力 (図形は保持・受け側CADで表示に切替可能)");

    result_.layers = static_cast<int>(result_.layer_names.size());
    result_.user_colours = user_;

    sink.text() += "ENDSEC;\r\nEND-ISO-10303-21;\r\n";
    return sink.take();
}

} // namespace

std::string f(double v) { return fixed(v, 6); }

// Keeps text from breaking the quoted arguments: a quote becomes ’ and a backslash becomes ￥, both
// of which still read naturally. Control characters, line breaks included, are dropped because a
// feature must stay on one line. Bytes from 0x80 up pass unchanged, so UTF-8 sequences stay whole.
std::string sanitize(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\'') {
            out += "\u2019";
        } else if (c == '\\') {
            out += "\uFFE5";
        } else if (u >= 0x20 && u != 0x7F) {
            out += c;
        }
    }
    return out;
}

// Characters outside ASCII go into hexadecimal groups, four digits each in an X2 group and eight
// in an X4 group. Neighbours of the same kind share a group: "A図" becomes A\X2\56F3\X0\. Quotes
// and backslashes in the ASCII part are doubled.
std::string p21_name_escape(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    // 0 plain ASCII, 2 inside an X2 group, 4 inside an X4 group
    int mode = 0;
    char hex[16];
    while (pos < text.size()) {
        const char32_t cp = dxf::next_code_point(text, pos);
        const int want = cp < 0x80 ? 0 : cp > 0xFFFF ? 4 : 2;
        if (want != mode) {
            if (mode != 0) out += "\\X0\\";
            if (want == 2) out += "\\X2\\";
            if (want == 4) out += "\\X4\\";
            mode = want;
        }
        if (want == 0) {
            if (cp == '\'') out += "''";
            else if (cp == '\\') out += "\\\\";
            else out += static_cast<char>(cp);
        } else {
            std::snprintf(hex, sizeof hex, want == 2 ? "%04X" : "%08X", static_cast<unsigned>(cp));
            out += hex;
        }
    }
    // Text that ends inside a group still needs its closing mark.
    if (mode != 0) out += "\\X0\\";
    return out;
}

namespace {

/// The arguments of a feature as views into `text`: split at the commas
/// outside parentheses and quoted strings (a \' pair opens and closes a
/// string, a lone quote runs to the next one).
std::vector<std::string_view> split_arg_views(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size() && text[i + 1] == '\'') {
            in_string = !in_string;
            ++i;
            continue;
        }
        if (in_string) continue;
        if (c == '\'') {
            // Jumps to the closing quote, so commas in between do not split. Without a closing
            // quote the character counts as ordinary and the scan goes on.
            const std::size_t close = text.find('\'', i + 1);
            if (close != std::string_view::npos) i = close;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == ',' && depth == 0) {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    const std::string_view last = text.substr(start);
    // A blank tail is no argument, so empty text gives an empty list and "a," gives one entry; an
    // empty argument between two commas is kept.
    if (last.find_first_not_of(" \t") != std::string_view::npos) out.push_back(last);
    return out;
}

} // namespace

// Copies the pieces, so unlike the views they may outlive the text they came from.
std::vector<std::string> split_args(std::string_view text) {
    std::vector<std::string> out;
    for (const std::string_view arg : split_arg_views(text)) out.emplace_back(arg);
    return out;
}

SfcExportResult export_sfc(const dxf::Document& doc, const std::string& path, const SfcOptions& options) {
    SfcExportResult result;
    result.sfig_mode = options.sfig_mode;
    try {
        Exporter ex(doc, result);
        // Must run before flattening. Layers first met on an entity are registered as visible, and
        // a known name is skipped here, so in the other order the hidden state of switched-off
        // layers would be lost.
        ex.register_table_layers();
        ex.flatten_modelspace();
        // Checked before build, which cannot work out extents from nothing, and before the target
        // file is touched. The counts of skipped and failed entities are still in the result.
        if (ex.primitives().empty()) {
            result.error = "書き出せる図形がありません";
            return result;
        }
        const Chunks bytes = ex.build(base_name(path), options);
        write_file_safely(path, bytes);
        result.path = path;
        result.success = true;
    } catch (const UserError& e) {
        result.error = std::string("書き込みエラー: ") + e.what();
    } catch (const std::exception& e) {
        result.error = std::string("SFC出力エラー: ") + e.what();
    }
    return result;
}

// Collects the features with their numbers and notes which header and end marks were found. A file
// that cannot be opened gives the default result, and lines that do not look like a feature are
// passed over without an error.
SfcParse parse_sfc(const std::string& path) {
    SfcParse out;
    std::ifstream is(path, std::ios::binary | std::ios::ate);
    if (!is) return out;
    // read in one piece: a stream copy of a file of a million features costs
    // its size twice over
    std::string raw(static_cast<std::size_t>(std::max<std::streamoff>(is.tellg(), 0)), '\0');
    is.seekg(0);
    is.read(raw.data(), static_cast<std::streamsize>(raw.size()));
    // Cuts the buffer to what was really read, so a short read leaves no zero bytes at its end.
    raw.resize(static_cast<std::size_t>(is.gcount()));
    out.end_ok = raw.find("END-ISO-10303-21;") != std::string::npos;
    dxf::Codec codec("cp932");
    // Declared outside the loop because line may be a view into it for the rest of the pass.
    std::string decoded;
    std::size_t start = 0;
    int line_no = 0;
    bool in_block = false;
    // The <= gives a last pass for text after the final line break. Where no line break is left,
    // end is the size and start moves past it, which ends the loop.
    while (start <= raw.size()) {
        std::size_t end = raw.find('\n', start);
        if (end == std::string::npos) end = raw.size();
        std::string_view line(raw.data() + start, end - start);
        // a line of ASCII reads as it is; code page 932 never puts a line end
        // inside a character, so the others decode line by line
        if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            decoded = codec.decode(line, dxf::DecodeErrors::Preserve);
            line = decoded;
        }
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Compared as a whole, so a leading blank or byte order mark makes the header fail.
        if (line_no == 0) out.header_ok = line == "ISO-10303-21;";
        if (line_no < 12 && line.find("ASSOCIATIVE_DRAUGHTING") != std::string_view::npos) out.schema_ok = true;
        if (line_no < 6 && line.find("SCADEC level2 feature_mode") != std::string_view::npos) out.level_ok = true;
        ++line_no;
        start = end + 1;
        std::string_view s = line;
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
        if (s == "/*SXF") {
            in_block = true;
            continue;
        }
        if (s == "SXF*/") {
            in_block = false;
            continue;
        }
        // Comments and header lines outside the blocks are ignored, even if they begin with #.
        if (!in_block || s.size() < 2 || s[0] != '#') continue;
        std::size_t i = 1;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        // Needs at least one digit and exactly one blank on each side of the equals sign, as Block
        // writes it.
        if (i == 1 || s.compare(i, 3, " = ") != 0) continue;
        long long number = 0;
        std::from_chars(s.data() + 1, s.data() + i, number);
        std::size_t j = i + 3, name_start = j;
        while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
        // With "(" at j and ")" at the end, j is at least one short of the last position, so the
        // length s.size() - j - 2 below cannot wrap around. An empty pair gives length 0.
        if (j == name_start || j >= s.size() || s[j] != '(' || s.back() != ')') continue;
        SfcFeature feature{std::string(s.substr(name_start, j - name_start)), {}};
        const std::vector<std::string_view> args = split_arg_views(s.substr(j + 1, s.size() - j - 2));
        feature.args.reserve(args.size());
        for (std::string_view a : args) {
            // blanks trimmed, then the quotes and backslashes around the value
            const auto tb = a.find_first_not_of(" \t\r\n");
            a = tb == std::string_view::npos ? std::string_view() : a.substr(tb, a.find_last_not_of(" \t\r\n") - tb + 1);
            // Strips both quoting styles at once: \'black\' becomes black and '0.130000' becomes
            // 0.130000. An argument of quotes alone becomes an empty string and keeps its position
            // in the list.
            const auto b = a.find_first_not_of("\\'");
            feature.args.emplace_back(b == std::string_view::npos ? std::string_view()
                                                                  : a.substr(b, a.find_last_not_of("\\'") - b + 1));
        }
        // Both lists grow together, so numbers[i] belongs to features[i].
        out.numbers.push_back(number);
        out.features.push_back(std::move(feature));
    }
    return out;
}

} // namespace pelmio::sxf_writer
