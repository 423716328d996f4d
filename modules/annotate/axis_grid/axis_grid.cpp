/*
 * Finds the axis lines of a plan and draws them with labelled bubbles. Detection measures the
 * extents of the drawn lines first, then gathers candidates from three readings: circles holding a
 * short label near the edge, midlines between paired wall faces, and the break points of the
 * outermost dimension row. Candidates of one orientation are merged by position, filtered by score
 * or by the presence of a bubble, and labelled. Generation turns such a result into entities and
 * records their handles, which removal needs later to find the same entities again. A small
 * service class at the end passes calls on to these functions.
 */
#include "modules/annotate/axis_grid/axis_grid.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "core/base/log.h"
#include "core/history/edit_transaction.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/tables.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/entities/factories.h"
#include "dxf/errors.h"
#include "dxf/model/type_ids.h"
#include "dxf/named/table_rows.h"
#include "modules/annotate/dim_drive/dim_drive.h"

namespace pelmio::axis_grid {
namespace {

namespace T = dxf::type_ids;

// Lines on these two layers are kept out of the body box. Counted in, a line drawn outside the
// plan would push the box outwards, and the bubbles at the edge would then seem to lie inside it.
constexpr std::string_view REDRAW_DIM_LAYER = "PELMIO_REDRAW_DIM";
constexpr std::string_view REDRAW_TODO_LAYER = "PELMIO_REDRAW_TODO";

bool finite(dxf::Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Bubble and wall detection skip this layer, so a grid drawn by an earlier run is not read back as
// evidence for the next one.
bool on_axis_layer(const dxf::Entity& e) { return e.layer() == AXIS_LAYER; }

// Accepts "X1", "Y-12", "AB3", "C" and "12", but not "X123" or "ab". The Unicode option lets \d
// match full-width digits too, while [A-Z] still means the plain capitals. Callers trim the text
// first, because the pattern is anchored at both ends.
const QRegularExpression& label_re() {
    static const QRegularExpression re(QStringLiteral("^(?:[XYxy×]\\s*-?\\s*\\d{1,2}|[A-Z]{1,2}\\d?|\\d{1,2})$"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

/// Code points, not bytes: a full-width digit is one character.
int char_count(const QString& text) { return static_cast<int>(text.toUcs4().size()); }

// Order among candidates at the same position: bubble, wall, then the rest, including a candidate
// without sources. The merge starts its axis from the first of them.
int kind_rank(const AxisCand& c) {
    const std::string& s = c.sources.empty() ? std::string() : c.sources.front();
    return s == "bubble" ? 0 : s == "wall" ? 1 : 2;
}

/// A label and the estimated centre of its text.
struct LabelAt {
    dxf::Vec2 centre;
    std::string text;
};

/// Label centres bucketed in square cells, so that each circle looks only
/// at the cells it covers.
class LabelGrid {
public:
    // The label list is held by reference, so it must outlive the grid and stay unchanged while
    // the grid is in use.
    LabelGrid(const std::vector<LabelAt>& labels, double cell) : _labels(labels), _cell(cell) {
        for (std::size_t i = 0; i < labels.size(); ++i) _cells[key(cell_of(labels[i].centre.x), cell_of(labels[i].centre.y))].push_back(i);
    }
    /// The first label (in model-space order) within `reach` of `c`.
    std::optional<std::size_t> first_within(dxf::Vec2 c, double reach) const {
        // The square around the circle decides which cells are visited; the exact distance test in
        // consider then drops labels in its corners.
        const std::int64_t x0 = cell_of(c.x - reach), x1 = cell_of(c.x + reach);
        const std::int64_t y0 = cell_of(c.y - reach), y1 = cell_of(c.y + reach);
        std::optional<std::size_t> best;
        const auto consider = [&](std::size_t i) {
            const dxf::Vec2 p = _labels[i].centre;
            // Keeping the smallest index makes the answer independent of the order in which cells
            // are visited, so the cell walk and the full scan agree.
            if (std::hypot(p.x - c.x, p.y - c.y) <= reach && (!best || i < *best)) best = i;
        };
        // A circle far larger than the cells would visit many empty cells; all labels are fewer then.
        if ((x1 - x0 + 1) * (y1 - y0 + 1) > static_cast<std::int64_t>(_labels.size())) {
            for (std::size_t i = 0; i < _labels.size(); ++i) consider(i);
            return best;
        }
        for (std::int64_t gx = x0; gx <= x1; ++gx)
            for (std::int64_t gy = y0; gy <= y1; ++gy)
                if (const auto it = _cells.find(key(gx, gy)); it != _cells.end())
                    for (std::size_t i : it->second) consider(i);
        return best;
    }

private:
    // Rounds down rather than towards zero, so with a cell of 10 the values -5 and 5 land in cells
    // -1 and 0 instead of sharing one.
    std::int64_t cell_of(double v) const { return static_cast<std::int64_t>(std::floor(v / _cell)); }
    static std::uint64_t key(std::int64_t x, std::int64_t y) {
        // Two cells may get the same key and then share a bucket. That costs a few extra distance
        // tests but cannot give a wrong label, since each index is checked against its real
        // centre.
        return (static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull) ^ static_cast<std::uint64_t>(y);
    }
    const std::vector<LabelAt>& _labels;
    double _cell;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> _cells;
};

/// The axis tolerance of the dimension-driven edit for the drawing's scale.
double axis_tolerance(double denom) { return dim_drive::scale_tolerances_for(denom).first; }

// Repeated kinds are kept, so the list shows how many candidates stand behind an axis. The score
// does not follow its length.
void append_sources(AxisCand& axis, const AxisCand& c) {
    for (const std::string& s : c.sources) axis.sources.push_back(s);
}

} // namespace

bool is_axis_label(std::string_view text) {
    const QString stripped = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
    return !stripped.isEmpty() && label_re().match(stripped).hasMatch();
}

// The box of the finite LINE ends and LWPOLYLINE vertices in model space, as left, bottom, right,
// top. The bulge of a polyline arc is not counted, just its vertices. Without a usable point the
// result is empty.
std::optional<std::array<double, 4>> body_bbox(const dxf::Document& doc) {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    const auto take = [&](dxf::Vec2 p) {
        // A single infinite coordinate would stretch the box without limit, so such points are
        // dropped one by one and the entity's other points still count.
        if (!finite(p)) return;
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    };
    for (const EntityPtr& e : doc.modelspace()) {
        try {
            const dxf::TypeId t = e->type_id();
            if (t != T::LINE && t != T::LWPOLYLINE) continue;
            const std::string_view layer = e->layer();
            if (layer == AXIS_LAYER || layer == REDRAW_DIM_LAYER || layer == REDRAW_TODO_LAYER) continue;
            if (t == T::LINE) {
                take(e->get_point(dxf::keys::line.START).xy());
                take(e->get_point(dxf::keys::line.END).xy());
            } else if (const auto* lw = dynamic_cast<const dxf::LWPolyline*>(e.get())) {
                for (const dxf::LwVertex& v : lw->vertices()) take({v.x, v.y});
            }
        } catch (const std::exception&) {
            log_caught("axis", "an entity could not be read for the drawing's body; it is left out");
        }
    }
    // The limits start inverted at plus and minus infinity, so they remain inverted when no point
    // was taken.
    if (!(x0 <= x1)) return std::nullopt;
    return std::array<double, 4>{x0, y0, x1, y1};
}

double estimate_scale_denom(const dxf::Document& doc) { return dim_drive::estimate_scale_denom(doc); }

// Twice the axis tolerance of the scale, but not below the fixed minimum, which decides when the
// scale's tolerance is small.
double merge_tolerance(double scale_denom) { return std::max(MERGE_TOL_MIN_MM, 2.0 * axis_tolerance(scale_denom)); }

// A candidate needs a circle at the edge of the body with a label near its centre. Texts and
// circles are gathered in one pass and matched afterwards, so their order in the drawing does not
// matter. One label can serve several circles.
std::vector<AxisCand> find_bubbles(const dxf::Document& doc, const std::array<double, 4>& body) {
    const auto [bx0, by0, bx1, by1] = body;
    std::vector<LabelAt> labels;
    struct Circle { dxf::Vec2 c; double r; };
    std::vector<Circle> circles;
    for (const EntityPtr& e : doc.modelspace()) {
        try {
            const dxf::TypeId t = e->type_id();
            if ((t != T::TEXT && t != T::CIRCLE) || on_axis_layer(*e)) continue;
            if (t == T::CIRCLE) {
                const dxf::Vec2 c = e->get_point(dxf::keys::circle.CENTER).xy();
                const double r = e->get_double(dxf::keys::circle.RADIUS, 0.0);
                if (finite(c) && std::isfinite(r) && r > 0.0) circles.push_back({c, r});
                continue;
            }
            const std::string_view raw = e->get_text(dxf::keys::text.TEXT);
            const QString text = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())).trimmed();
            if (text.isEmpty() || !label_re().match(text).hasMatch()) continue;
            const dxf::Vec2 at = e->get_point(dxf::keys::text.INSERT).xy();
            const double h = e->get_double(dxf::keys::text.HEIGHT, 0.0);
            if (!finite(at) || !std::isfinite(h)) continue;
            // Assumes a left-aligned text whose characters are 0.6 of the height wide: "X1" with
            // height 300 inserted at (0, 0) has its centre at (180, 150).
            const dxf::Vec2 centre{at.x + 0.3 * h * char_count(text), at.y + 0.5 * h};
            if (finite(centre)) labels.push_back({centre, text.toStdString()});
        } catch (const std::exception&) {
            log_caught("axis", "a text or circle could not be read for the bubbles; it is left out");
        }
    }
    std::vector<AxisCand> out;
    if (labels.empty() || circles.empty()) return out;
    std::vector<double> radii;
    radii.reserve(circles.size());
    for (const Circle& c : circles) radii.push_back(c.r);
    // Puts the middle radius in place without a full sort; for an even count it is the upper of
    // the two. Just the copied radii are reordered, not the circles.
    std::nth_element(radii.begin(), radii.begin() + static_cast<std::ptrdiff_t>(radii.size() / 2), radii.end());
    // A circle searches 1.1 radii to each side, so one of median size spans exactly one cell width
    // and touches at most two cells per direction. The lower limit keeps the cell size above zero.
    const LabelGrid grid(labels, std::max(2.2 * radii[radii.size() / 2], 1e-6));
    for (const Circle& c : circles) {
        const std::optional<std::size_t> inside = grid.first_within(c.c, 1.1 * c.r);
        if (!inside) continue;
        AxisCand cand;
        // A centre above the top edge, or less than one radius below it, counts as being at the
        // top; the other edges work alike. Top and bottom are tested first, so a circle at a
        // corner gives a vertical axis. Circles deeper inside the body are passed over.
        if (c.c.y > by1 - c.r || c.c.y < by0 + c.r) cand.orient = "v", cand.pos = c.c.x;
        else if (c.c.x < bx0 + c.r || c.c.x > bx1 - c.r) cand.orient = "h", cand.pos = c.c.y;
        else continue;
        cand.score = SCORE_BUBBLE;
        cand.label = labels[*inside].text;
        cand.sources = {"bubble"};
        out.push_back(std::move(cand));
    }
    return out;
}

// Each pair of parallel faces gives one candidate on its midline: faces at 1000 and 1150 give
// thickness 150 and position 1075. The candidate also carries the stretch both faces share, which
// later limits the length of the drawn axis.
std::vector<AxisCand> wall_centers(const dxf::Document& doc, double axis_tol) {
    std::vector<std::pair<dxf::Vec2, dxf::Vec2>> lines;
    for (const EntityPtr& e : doc.modelspace()) {
        try {
            if (e->type_id() != T::LINE || on_axis_layer(*e)) continue;
            const dxf::Vec2 a = e->get_point(dxf::keys::line.START).xy(), b = e->get_point(dxf::keys::line.END).xy();
            if (finite(a) && finite(b)) lines.emplace_back(a, b);
        } catch (const std::exception&) {
            log_caught("axis", "a line could not be read for the wall pairs; it is left out");
        }
    }
    std::vector<AxisCand> out;
    const auto [mx, my] = dim_drive::build_axis_models(lines, axis_tol);
    for (const dim_drive::AxisModel* model : {&mx, &my}) {
        for (const auto& [i, j] : model->pairs) {
            const double p = std::min(model->pos[i], model->pos[j]), q = std::max(model->pos[i], model->pos[j]);
            const double thickness = q - p;
            // The common stretch of both faces: 0 to 4000 and 500 to 5000 give 500 to 4000. Faces
            // that do not overlap give a negative length, which the span test below rejects.
            const double lo = std::max(model->lo[i], model->lo[j]), hi = std::min(model->hi[i], model->hi[j]);
            if (thickness < WALL_STRUCT_MIN_MM || hi - lo < WALL_MIN_SPAN_MM) continue;
            AxisCand cand;
            // The x model holds positions along x, and a line at a fixed x runs vertically.
            cand.orient = model->axis == 'x' ? "v" : "h";
            cand.pos = (p + q) / 2.0;
            cand.score = thickness >= WALL_THICK_MM ? SCORE_WALL_THICK : SCORE_WALL;
            cand.sources = {"wall"};
            cand.lo = lo;
            cand.hi = hi;
            out.push_back(std::move(cand));
        }
    }
    return out;
}

// Reads the dimension points of the row farthest from the middle of the body, separately for
// horizontal and vertical dimensions. Horizontal ones measure along x, so their points mark
// vertical axes, and the reverse for vertical ones.
std::vector<AxisCand> outer_chain_breaks(const dxf::Document& doc, const std::array<double, 4>& body) {
    struct Entry { double row; double a; double b; };
    std::vector<Entry> horizontal, vertical;
    for (const EntityPtr& e : doc.modelspace()) {
        try {
            if (e->type_id() != T::DIMENSION) continue;
            const dxf::keys::DimensionKeys& k = dxf::keys::dimension;
            // The low three bits hold the dimension type and the higher bits are flags, so 32 and
            // 160 both read as 0, a linear dimension; 1 is an aligned one.
            const std::int64_t kind = e->get_int(k.DIMTYPE, 0) & 7;
            if (kind != 0 && kind != 1) continue;
            if (!e->has(k.DEFPOINT) || !e->has(k.DEFPOINT2) || !e->has(k.DEFPOINT3)) continue;
            const dxf::Vec2 d1 = e->get_point(k.DEFPOINT).xy(), d2 = e->get_point(k.DEFPOINT2).xy(),
                            d3 = e->get_point(k.DEFPOINT3).xy();
            if (!finite(d1) || !finite(d2) || !finite(d3)) continue;
            // Folds directions that differ by a half turn: 270 and -90 both become 90. Dimensions
            // more than about one degree off horizontal or vertical are left out.
            double a = std::fmod(e->get_double(k.ANGLE, 0.0), 180.0);
            if (!std::isfinite(a)) continue;
            if (a < 0) a += 180.0;
            if (a < 1.0 || a > 179.0) horizontal.push_back({d1.y, d2.x, d3.x});
            else if (std::abs(a - 90.0) < 1.0) vertical.push_back({d1.x, d2.y, d3.y});
        } catch (const std::exception&) {
            log_caught("axis", "a dimension could not be read for the dimension rows; it is left out");
        }
    }
    const auto [bx0, by0, bx1, by1] = body;
    std::vector<AxisCand> out;
    const auto outer_row = [&](std::vector<Entry> entries, double extent, double centre, const char* orient) {
        if (entries.empty()) return;
        std::sort(entries.begin(), entries.end(), [](const Entry& l, const Entry& r) {
            return l.row != r.row ? l.row < r.row : (l.a != r.a ? l.a < r.a : l.b < r.b);
        });
        // The 200 is the effective minimum; the hundredth of the extent takes over above 20000, so
        // an extent of 30000 gives 300.
        const double tol = std::max({30.0, 0.01 * extent, 200.0});
        std::vector<std::vector<Entry>> rows{{entries.front()}};
        for (std::size_t k = 1; k < entries.size(); ++k) {
            // The distance is taken from the previous entry, not from the row's first. With a
            // tolerance of 200, entries at 0, 150 and 300 form one row. This relies on the sort
            // above.
            if (std::abs(entries[k].row - rows.back().back().row) <= tol) rows.back().push_back(entries[k]);
            else rows.push_back({entries[k]});
        }
        const std::vector<Entry>* outer = nullptr;
        double farthest = -1.0;
        for (const auto& row : rows) {
            double sum = 0.0;
            for (const Entry& en : row) sum += en.row;
            const double distance = std::abs(sum / static_cast<double>(row.size()) - centre);
            // The strict comparison keeps the earlier row on a tie, which is the one with the
            // smaller coordinate.
            if (distance > farthest) farthest = distance, outer = &row;
        }
        // A lone dimension is not taken for a chain, and the next row inwards is not tried in its
        // place.
        if (!outer || outer->size() < 2) return;
        for (const Entry& en : *outer) {
            // Neighbouring dimensions share a point, so the same position often appears twice
            // here; the merge joins such doubles without adding their score again.
            for (double pos : {en.a, en.b}) {
                AxisCand cand;
                cand.orient = orient;
                cand.pos = pos;
                cand.score = SCORE_CHAIN;
                cand.sources = {"chain"};
                out.push_back(std::move(cand));
            }
        }
    };
    // Rows of horizontal dimensions are stacked along y, hence the height and the y centre; the
    // next call uses the width and the x centre.
    outer_row(std::move(horizontal), by1 - by0, (by0 + by1) / 2.0, "v");
    outer_row(std::move(vertical), bx1 - bx0, (bx0 + bx1) / 2.0, "h");
    return out;
}

// Joins candidates closer than the tolerance into one axis, in a single pass over sorted
// positions. Orientation is not looked at, so the caller must pass candidates of one orientation.
// The result is in ascending order.
std::vector<AxisCand> merge_candidates(std::vector<AxisCand> candidates, double tol) {
    // Must come before the sort: a NaN position would break the ordering that the comparison has
    // to provide.
    std::erase_if(candidates, [](const AxisCand& c) { return !std::isfinite(c.pos); });
    std::stable_sort(candidates.begin(), candidates.end(), [](const AxisCand& a, const AxisCand& b) {
        return a.pos != b.pos ? a.pos < b.pos : kind_rank(a) < kind_rank(b);
    });
    std::vector<AxisCand> merged;
    for (AxisCand& c : candidates) {
        // Measured from the axis's current mean, which moves with each candidate taken in, not
        // from the last candidate.
        if (merged.empty() || std::abs(c.pos - merged.back().pos) > tol) {
            merged.push_back(std::move(c));
            continue;
        }
        AxisCand& axis = merged.back();
        const double weight = axis.score + c.score;
        // The mean is weighted by score: an axis of score 2 at 1000 and a candidate of score 1 at
        // 1030 meet at 1010. It must be computed before the score below grows.
        if (weight > 0.0) axis.pos = (axis.pos * axis.score + c.pos * c.score) / weight;
        const bool new_kind = !c.sources.empty() &&
                              std::find(axis.sources.begin(), axis.sources.end(), c.sources.front()) == axis.sources.end();
        // A kind of evidence raises the score once. Ten dimension points at one place count like
        // one, while a wall joined by a chain point adds up both scores.
        if (new_kind) axis.score += c.score;
        append_sources(axis, c);
        if (axis.label.empty()) axis.label = c.label;
        // The drawn stretch grows to cover all joined walls. Candidates without a stretch leave it
        // as it is, and an axis with none at all is later drawn across the whole body.
        if (c.lo && c.hi) {
            axis.lo = axis.lo ? std::min(*axis.lo, *c.lo) : *c.lo;
            axis.hi = axis.hi ? std::max(*axis.hi, *c.hi) : *c.hi;
        }
    }
    return merged;
}

// Fills in missing labels in list order and skips those already taken: "X1", blank, "X3", blank
// become X1, X2, X3, X4. Labels read from the drawing are left alone, even when two are equal.
void auto_labels(std::vector<AxisCand>& axes, const std::string& prefix) {
    std::unordered_set<std::string> used;
    for (const AxisCand& a : axes)
        if (!a.label.empty()) used.insert(a.label);
    int next = 1;
    for (AxisCand& a : axes) {
        if (!a.label.empty()) continue;
        while (used.contains(prefix + std::to_string(next))) ++next;
        a.label = prefix + std::to_string(next);
        used.insert(a.label);
        ++next;
    }
}

// Without a body there is nothing to place axes against, so the result comes back with a reason
// and no axes. The three candidate counts are taken before merging and filtering, so they can far
// exceed the number of axes.
AxisGridResult detect_axes(const dxf::Document& doc, bool strict) {
    AxisGridResult result;
    result.stats.strict = strict;
    const std::optional<std::array<double, 4>> body = body_bbox(doc);
    if (!body) {
        result.stats.reason = "no_body";
        return result;
    }
    result.body = *body;
    result.scale_denom = estimate_scale_denom(doc);
    const std::vector<AxisCand> bubbles = find_bubbles(doc, *body);
    const double t = axis_tolerance(result.scale_denom);
    const std::vector<AxisCand> walls = wall_centers(doc, t);
    const std::vector<AxisCand> chains = outer_chain_breaks(doc, *body);
    result.stats.n_bubble = static_cast<int>(bubbles.size());
    result.stats.n_wall = static_cast<int>(walls.size());
    result.stats.n_chain = static_cast<int>(chains.size());
    const double tol = merge_tolerance(result.scale_denom);
    const auto [x0, y0, x1, y1] = *body;
    const auto accept = [&](const char* orient, double lo, double hi, const std::string& prefix) {
        std::vector<AxisCand> mine;
        for (const auto* list : {&bubbles, &walls, &chains})
            for (const AxisCand& c : *list)
                if (c.orient == orient) mine.push_back(c);
        std::vector<AxisCand> kept;
        for (AxisCand& a : merge_candidates(std::move(mine), tol)) {
            const bool has_bubble = std::find(a.sources.begin(), a.sources.end(), "bubble") != a.sources.end();
            // Strict mode asks for a bubble whatever the score; otherwise the summed score of the
            // different kinds decides.
            const bool enough = strict ? has_bubble : a.score >= SCORE_ACCEPT_RELAXED;
            // Filtering comes before labelling, so a rejected axis uses up no number. The
            // tolerance lets an axis stand slightly outside the body.
            if (enough && a.pos >= lo - tol && a.pos <= hi + tol) kept.push_back(std::move(a));
        }
        auto_labels(kept, prefix);
        std::stable_sort(kept.begin(), kept.end(), [](const AxisCand& a, const AxisCand& b) { return a.pos < b.pos; });
        return kept;
    };
    result.axes_v = accept("v", x0, x1, "X");
    result.axes_h = accept("h", y0, y1, "Y");
    result.stats.n_axes_v = static_cast<int>(result.axes_v.size());
    result.stats.n_axes_h = static_cast<int>(result.axes_h.size());
    return result;
}

// Draws a line, a circle and a label per axis. A given detection is copied and used as it is, and
// strict then has no effect. With no axes it returns before touching the drawing.
AxisGridResult generate(dxf::Document& doc, const AxisGridResult* detected, bool strict) {
    AxisGridResult result = detected ? *detected : detect_axes(doc, strict);
    if (result.axes_v.empty() && result.axes_h.empty()) return result;
    const std::string layer(AXIS_LAYER);
    // Layer and linetype are added just when missing, so an existing layer keeps its colour. The
    // linetype's first number is the length of the whole pattern: 1.25 + 0.25 + 0.25 + 0.25 = 2.0.
    if (!doc.layers().has(layer)) dxf::Layer(doc.layers().add(layer)).set_color(AXIS_COLOR);
    if (!doc.linetypes().has("CENTER"))
        dxf::add_linetype(doc, "CENTER", {2.0, 1.25, -0.25, 0.25, -0.25}, "Center ____ _ ____ _ ____");
    // Paper sizes times the scale denominator give model sizes: at 1:100 a paper size of 5 becomes
    // 500. The linetype scale uses the same factor so that the dashes suit the plot.
    const double k = result.scale_denom;
    const double r = BUBBLE_R_PAPER * k, e = EXTEND_PAPER * k, h = LABEL_H_PAPER * k;
    const auto [x0, y0, x1, y1] = result.body;
    dxf::BlockLayout& space = doc.modelspace();
    std::vector<std::string> handles;
    // A grid that fails halfway leaves none of its parts behind.
    EditTransaction edit("axis");
    // Each new entity must pass through here right after it is added; one that does not is missing
    // from the handles and stays behind on a rollback. The callback holds its own copy of the
    // pointer.
    const auto keep = [&](const EntityPtr& added) {
        handles.push_back(added->handle());
        edit.on_rollback("a part of a failed axis grid", [&space, added] { space.delete_entity(added); });
    };
    const auto bubble = [&](const AxisCand& axis, dxf::Vec3 centre) {
        keep(dxf::add_circle(space, centre, r, {{"layer", layer}}));
        const int n = char_count(QString::fromStdString(axis.label));
        EntityPtr text;
        try {
            // Horizontal 1 and vertical 2 mean centre and middle, for which the align point is the
            // anchor.
            text = dxf::add_text(space, axis.label,
                                 {{"layer", layer}, {"height", h}, {"halign", std::int64_t{1}}, {"valign", std::int64_t{2}},
                                  {"insert", centre}, {"align_point", centre}});
        } catch (const std::exception&) {
            log_caught("axis", "a bubble label could not be centred; it stands at its estimated corner");
            // Reverses the centre estimate of find_bubbles: half the assumed width to the left and
            // half the height down.
            const dxf::Vec3 corner{centre.x - 0.3 * h * n, centre.y - h / 2.0, 0.0};
            text = dxf::add_text(space, axis.label, {{"layer", layer}, {"height", h}, {"insert", corner}});
        }
        keep(text);
    };
    const dxf::DxfAttribs line_attribs{{"layer", layer}, {"linetype", std::string("CENTER")}, {"ltscale", k}};
    for (const AxisCand& axis : result.axes_v) {
        if (!std::isfinite(axis.pos)) continue;
        const double lo = axis.lo.value_or(y0), hi = axis.hi.value_or(y1);
        keep(dxf::add_line(space, {axis.pos, lo - e, 0}, {axis.pos, hi + e, 0}, line_attribs));
        // The centre lies one radius beyond the line's end, so the circle touches it: with hi
        // 10000, e 1000 and r 500 the line ends at 11000 and the centre is at 11500.
        bubble(axis, {axis.pos, hi + e + r, 0});
    }
    for (const AxisCand& axis : result.axes_h) {
        if (!std::isfinite(axis.pos)) continue;
        const double lo = axis.lo.value_or(x0), hi = axis.hi.value_or(x1);
        keep(dxf::add_line(space, {lo - e, axis.pos, 0}, {hi + e, axis.pos, 0}, line_attribs));
        // Horizontal axes carry their bubble at the left end, so the extension and radius are
        // subtracted.
        bubble(axis, {lo - e - r, axis.pos, 0});
    }
    edit.commit();
    result.handles = std::move(handles);
    result.stats.n_entities = static_cast<int>(result.handles.size());
    return result;
}

// Returns how many entities were really deleted. Handles that no longer exist are passed over, and
// so is an entity since moved to another layer. A failed deletion is logged and the rest still go.
int remove_generated(dxf::Document& doc, const std::vector<std::string>& handles) {
    // What generation drew is told by handle and layer alone.
    const std::unordered_set<std::string> wanted(handles.begin(), handles.end());
    // Gathered first and deleted afterwards, because deleting while walking model space would
    // change the list under the loop.
    std::vector<EntityPtr> victims;
    for (const EntityPtr& e : doc.modelspace()) {
        if (wanted.count(e->handle()) && e->layer() == AXIS_LAYER) victims.push_back(e);
    }
    int removed = 0;
    for (const EntityPtr& e : victims) {
        try {
            doc.modelspace().delete_entity(e);
            ++removed;
        } catch (const std::exception&) {
            log_caught("axis", "a generated axis entity could not be removed");
        }
    }
    return removed;
}

namespace {

class FeatureAxisGridService : public AxisGridService {
public:
    std::shared_ptr<DetectedAxes> generate(dxf::Document& doc, std::shared_ptr<DetectedAxes> axes) override {
        // The new result is complete before it is assigned, so a failed generation leaves the
        // caller's object unchanged. On success the same object then holds the handles. The
        // qualified name is needed, as the member function hides the free one.
        if (!axes) throw dxf::DxfValueError("通り芯が検出されていません。");
        *axes = axis_grid::generate(doc, axes.get());
        return axes;
    }
    int remove_generated(dxf::Document& doc, const std::vector<std::string>& handles) override {
        return axis_grid::remove_generated(doc, handles);
    }
};

} // namespace

void install_axis_grid_service() { set_axis_grid_service(std::make_shared<FeatureAxisGridService>()); }

} // namespace pelmio::axis_grid
