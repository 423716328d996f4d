/*
 * Joins collinear lines that overlap or nearly touch into one, and builds the whole clean-up plan.
 * Lines are grouped by attributes and height, a grid with direction bins proposes pairs within
 * each group, and a union-find collects the pairs that pass into components. Each component is
 * then merged along its longest line, which either survives as it is or gives way to a
 * replacement. The plan first filters the entities, then searches duplicates, and offers only what
 * is left for joining; it lists removals and additions and changes no entity itself.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "core/base/log.h"
#include "core/base/user_error.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/math/angles.h"
#include "modules/edit/break_trim/curve.h"
#include "modules/state/cad_names/cad_names.h"
#include "modules/edit/overkill/overkill.h"
#include "modules/geom/pick_geom/entity_reads.h"

namespace pelmio::overkill {

namespace ids = dxf::type_ids;
using dxf::Vec2;
using dxf::Vec3;

namespace {

using dxf::PI;

/// One LINE prepared for joining; the direction points to +x, or to +y when not horizontal.
struct JoinLine {
    EntityPtr entity;
    // The ends stay in stored order and may run against (ux, uy), so positions along the line have
    // to be sorted with min and max.
    Vec2 p0, p1;
    double z = 0.0;
    double length = 0.0;
    double ux = 1.0, uy = 0.0;
    // Angle of the direction, held in [0, π).
    double theta = 0.0;
    // Rank among the lines accepted by find_joins; it breaks ties so that the result follows the
    // input order.
    int order = 0;
};

/// Signed distance of p from the line's carrier, positive to the left.
double offset_of(const JoinLine& l, Vec2 p) { return (p.x - l.p0.x) * -l.uy + (p.y - l.p0.y) * l.ux; }
/// Position of p along the line.
double position_of(const JoinLine& l, Vec2 p) { return (p.x - l.p0.x) * l.ux + (p.y - l.p0.y) * l.uy; }

// The longer line serves as the axis, because its direction is the better known; both ends of the
// shorter one must lie close to it. With equal lengths the first is the axis.
bool can_join(const JoinLine& first, const JoinLine& second, double tol) {
    const JoinLine& a = second.length > first.length ? second : first;
    const JoinLine& b = second.length > first.length ? first : second;
    // Directions near 0 and near π are almost parallel, so the difference is also measured the
    // other way round.
    const double d = std::abs(a.theta - b.theta);
    if (std::min(d, PI - d) > ANGLE_LIMIT) return false;
    if (!le(std::abs(offset_of(a, b.p0)), tol) || !le(std::abs(offset_of(a, b.p1)), tol)) return false;
    const double a0 = position_of(a, a.p0), a1 = position_of(a, a.p1);
    const double b0 = position_of(a, b.p0), b1 = position_of(a, b.p1);
    // Negative when the spans overlap. Example: 0 to 10 and 10.05 to 15 give max(0.05, -15) =
    // 0.05; 0 to 10 and 8 to 15 give -2.
    const double gap = std::max(std::min(b0, b1) - std::max(a0, a1), std::min(a0, a1) - std::max(b0, b1));
    return le(gap, tol);
}

/// Union-find over line numbers; a set's root is its earliest line.
class LineUnion {
public:
    explicit LineUnion(std::size_t n) : _parent(n) { std::iota(_parent.begin(), _parent.end(), 0); }
    std::size_t find(std::size_t i) {
        while (_parent[i] != i) {
            // Shortens the path by pointing each visited line at its grandparent; the root is
            // unaffected.
            _parent[i] = _parent[_parent[i]];
            i = _parent[i];
        }
        return i;
    }
    void join(std::size_t a, std::size_t b) {
        a = find(a);
        b = find(b);
        if (a == b) return;
        // The smaller number becomes the root, which keeps the earliest line on top.
        if (b < a) std::swap(a, b);
        _parent[b] = a;
    }

private:
    std::vector<std::size_t> _parent;
};

using Cell = std::pair<std::int64_t, std::int64_t>;

/// The cells the line passes, widened by the pad, into `out` (emptied first).
void cells_of(const JoinLine& l, double cell, double pad, std::vector<Cell>& out) {
    const double minx = std::min(l.p0.x, l.p1.x), maxx = std::max(l.p0.x, l.p1.x);
    const double miny = std::min(l.p0.y, l.p1.y), maxy = std::max(l.p0.y, l.p1.y);
    const std::int64_t c0 = cell_index(minx - pad, cell), c1 = cell_index(maxx + pad, cell);
    const std::int64_t r0 = cell_index(miny - pad, cell), r1 = cell_index(maxy + pad, cell);
    out.clear();
    // A small box, or one a single cell wide or high, is taken whole. In a larger box this would
    // waste cells: a diagonal over 11 x 11 cells passes some 21 of the 121.
    if ((c1 - c0 + 1) * (r1 - r0 + 1) <= 4 || c0 == c1 || r0 == r1) {
        for (std::int64_t c = c0; c <= c1; ++c)
            for (std::int64_t r = r0; r <= r1; ++r) out.emplace_back(c, r);
        return;
    }
    // Walked along the major axis: per column (or row) only the rows (or
    // columns) the line passes, widened by the pad.
    const bool x_major = std::abs(l.p1.x - l.p0.x) >= std::abs(l.p1.y - l.p0.y);
    const double u0 = x_major ? l.p0.x : l.p0.y, v0 = x_major ? l.p0.y : l.p0.x;
    // Dividing by the larger extent keeps the slope within ±1, and the divisor is not zero because
    // find_joins drops lines without length.
    const double slope = x_major ? (l.p1.y - l.p0.y) / (l.p1.x - l.p0.x) : (l.p1.x - l.p0.x) / (l.p1.y - l.p0.y);
    const double lo = x_major ? minx : miny, hi = x_major ? maxx : maxy;
    const std::int64_t m0 = x_major ? c0 : r0, m1 = x_major ? c1 : r1;
    for (std::int64_t m = m0; m <= m1; ++m) {
        // The stretch of the line over this column, widened by the pad; the clamp below stops it
        // at the line's ends, so that the slope is not carried on beyond them.
        const double a = std::max(static_cast<double>(m) * cell - pad, lo - pad);
        const double b = std::min(static_cast<double>(m + 1) * cell + pad, hi + pad);
        const double va = v0 + (std::clamp(a, lo, hi) - u0) * slope;
        const double vb = v0 + (std::clamp(b, lo, hi) - u0) * slope;
        const std::int64_t n0 = cell_index(std::min(va, vb) - pad, cell);
        const std::int64_t n1 = cell_index(std::max(va, vb) + pad, cell);
        for (std::int64_t n = n0; n <= n1; ++n) out.push_back(x_major ? Cell{m, n} : Cell{n, m});
    }
}

/// A line filed in one cell and direction bin, at its distance from the
/// cell centre. All entries sit in one array sorted by cell, bin and
/// distance, so that a bucket is a run of it: a million lines make no
/// allocation per bucket and no table to free.
struct BucketEntry {
    std::int64_t cx, cy;
    int bin;
    // Signed distance of the line from the cell centre along its own normal. Lines of almost the
    // same direction in one cell can be compared by it, since they share the centre.
    double d;
    std::uint32_t line;
};
// The line number as last criterion makes the order complete, so equal distances cannot change the
// result from run to run.
bool operator<(const BucketEntry& a, const BucketEntry& b) {
    if (a.cx != b.cx) return a.cx < b.cx;
    if (a.cy != b.cy) return a.cy < b.cy;
    if (a.bin != b.bin) return a.bin < b.bin;
    if (a.d != b.d) return a.d < b.d;
    return a.line < b.line;
}
bool same_cell(const BucketEntry& a, const BucketEntry& b) { return a.cx == b.cx && a.cy == b.cy; }
/// One bucket: the entries [begin, end) of one cell and bin, sorted by distance.
struct Bucket {
    // Points into an array owned elsewhere, which must not grow or be sorted again while the
    // bucket is in use.
    const BucketEntry* begin;
    const BucketEntry* end;
};

// Gives the sets of lines linked by can_join, directly or through others. The grid only proposes
// pairs, so its windows may be too wide but must not be too narrow. Expects at least one line,
// each with a length above zero.
LineUnion pair_up(const std::vector<JoinLine>& lines, double tol) {
    const std::size_t n = lines.size();
    LineUnion sets(n);
    double minx = std::numeric_limits<double>::infinity(), miny = minx, maxx = -minx, maxy = -minx;
    double total = 0.0, far = 0.0;
    for (const JoinLine& l : lines) {
        for (const Vec2& p : {l.p0, l.p1}) {
            minx = std::min(minx, p.x);
            maxx = std::max(maxx, p.x);
            miny = std::min(miny, p.y);
            maxy = std::max(maxy, p.y);
            far = std::max({far, std::abs(p.x), std::abs(p.y)});
        }
        total += l.length;
    }
    const double nd = static_cast<double>(n);
    // The mean length keeps the number of cells per line small, the mean area per line keeps the
    // number of lines per cell small, and the lower bounds keep a cell large next to the
    // tolerance.
    const double cell = std::max({total / nd, std::sqrt(std::max((maxx - minx) * (maxy - miny), 0.0) / nd),
                                  16.0 * tol, 1e-6});
    // Two lines that join can have a gap between them; widening both by twice the tolerance makes
    // them share a cell even then.
    const double pad = 2.0 * tol;
    // Rounding the count down makes a bin at least as wide as the angle limit, so lines within the
    // limit are in the same bin or in adjacent ones.
    const int bins = static_cast<int>(PI / ANGLE_LIMIT);
    const double bin_width = PI / bins;
    // Half the diagonal of a cell is about 0.7071 of its side; with the pad this bounds how far
    // from the centre a filed line passes.
    const double reach = 0.7072 * cell + pad;
    const double slack = 1e-9 * (cell + far + 1.0);
    std::vector<double> window(n);
    std::vector<std::uint32_t> long_lines;
    std::vector<BucketEntry> entries;
    entries.reserve(n + n / 2);
    std::vector<Cell> cells;
    for (std::uint32_t i = 0; i < n; ++i) {
        const JoinLine& l = lines[i];
        // How far the distances of two joinable lines can differ: the tolerance plus what their
        // angle adds over `reach`. If both ends of the shorter line lie within tol of the other,
        // the angle is at most asin(2 tol / length); for tol 0.1 and length 10 that is about 0.02.
        // The factor and `slack` allow for rounding, which grows with the coordinates.
        window[i] = (tol + reach * std::min(ANGLE_LIMIT, std::asin(std::min(1.0, 2.0 * tol / l.length)))) * 1.001 +
                    slack;
        // Filing a very long line would cost too many cells, so it is set aside and tested against
        // all lines at the end.
        if (l.length > MAX_CELLS_PER_LINE * cell) {
            long_lines.push_back(i);
            continue;
        }
        // An angle just below π can round up to one bin too many.
        const int bin = std::min(static_cast<int>(std::floor(l.theta / bin_width)), bins - 1);
        cells_of(l, cell, pad, cells);
        for (const auto& [cx, cy] : cells) {
            const Vec2 centre{(static_cast<double>(cx) + 0.5) * cell, (static_cast<double>(cy) + 0.5) * cell};
            // offset_of gives the centre as seen from the line; the minus turns it into the line
            // as seen from the centre.
            entries.push_back({cx, cy, bin, -offset_of(l, centre), i});
        }
    }
    std::sort(entries.begin(), entries.end());
    std::vector<Bucket> buckets;
    for (std::size_t b = 0; b < entries.size();) {
        // The entries are final by now, so pointers into them stay valid for the rest of the
        // function.
        std::size_t e = b + 1;
        while (e < entries.size() && same_cell(entries[e], entries[b]) && entries[e].bin == entries[b].bin) ++e;
        buckets.push_back({entries.data() + b, entries.data() + e});
        b = e;
    }

    // A pair already in one set is skipped, as joining it again would change nothing. This also
    // drops the repeats from lines that share several cells.
    const auto test = [&](std::uint32_t i, std::uint32_t j) {
        if (i == j || sets.find(i) == sets.find(j)) return;
        if (can_join(lines[i], lines[j], tol)) sets.join(i, j);
    };
    // Each line of `from` against the lines of `to` whose distance lies within its window.
    const auto sweep = [&](const Bucket& from, const Bucket& to) {
        // The window is that of the line in `from` and is sure to be wide enough only when this is
        // the shorter of the pair. Different buckets are therefore swept both ways; a bucket swept
        // against itself meets each pair from both sides.
        for (const BucketEntry* f = from.begin; f != from.end; ++f) {
            const double lo = f->d - window[f->line], hi = f->d + window[f->line];
            const BucketEntry* it =
                std::lower_bound(to.begin, to.end, lo, [](const BucketEntry& x, double v) { return x.d < v; });
            for (; it != to.end && it->d <= hi; ++it) test(f->line, it->line);
        }
    };
    std::vector<BucketEntry> flipped;
    std::size_t cell_first = 0; // the first bucket of the current cell
    for (std::size_t k = 0; k < buckets.size(); ++k) {
        const Bucket& bucket = buckets[k];
        if (!same_cell(*bucket.begin, *buckets[cell_first].begin)) cell_first = k;
        sweep(bucket, bucket);
        const int next = (bucket.begin->bin + 1) % bins;
        // The buckets of a cell follow each other in bin order.
        const std::size_t o = next != 0 ? k + 1 : cell_first;
        if (o >= buckets.size() || o == k || !same_cell(*buckets[o].begin, *bucket.begin) ||
            buckets[o].begin->bin != next)
            continue;
        const Bucket& other = buckets[o];
        if (next != 0) {
            sweep(bucket, other);
            sweep(other, bucket);
            continue;
        }
        // Directions near π and near 0 have opposite normals.
        flipped.assign(other.begin, other.end);
        // Example: a line one unit above the centre has distance +1 with direction 0, but about -1
        // with a direction just below π. Negating makes them comparable and reverses the order,
        // hence the new sort.
        for (BucketEntry& entry : flipped) entry.d = -entry.d;
        std::sort(flipped.begin(), flipped.end());
        const Bucket turned{flipped.data(), flipped.data() + flipped.size()};
        sweep(bucket, turned);
        sweep(turned, bucket);
    }
    for (const std::uint32_t i : long_lines)
        for (std::uint32_t j = 0; j < n; ++j) test(i, j);
    return sets;
}

// Merges a run that must contain `axis` itself, as the same object, since it is recognised by its
// address. The outermost ends along the axis become the ends of the result.
Joined joined(const JoinLine& axis, const std::vector<const JoinLine*>& run) {
    double low = std::numeric_limits<double>::infinity(), high = -low;
    Vec2 low_pt, high_pt;
    bool low_on_axis = false, high_on_axis = false;
    for (const JoinLine* l : run) {
        for (const Vec2& p : {l->p0, l->p1}) {
            const double s = position_of(axis, p);
            if (s < low) {
                low = s;
                low_pt = p;
                low_on_axis = l == &axis;
            }
            if (s > high) {
                high = s;
                high_pt = p;
                high_on_axis = l == &axis;
            }
        }
    }
    Joined out;
    std::vector<const JoinLine*> members = run;
    // The run comes in order of position; the members are handed on in input order.
    std::sort(members.begin(), members.end(), [](const JoinLine* a, const JoinLine* b) { return a->order < b->order; });
    for (const JoinLine* l : members) out.members.push_back(l->entity);
    const double a0 = position_of(axis, axis.p0), a1 = position_of(axis, axis.p1);
    // The axis already covers the run, so its entity stays untouched and no replacement is needed.
    if (low >= std::min(a0, a1) && high <= std::max(a0, a1)) {
        out.keep = axis.entity;
        return out;
    }
    // An end of the axis, or one lying practically on it, is used unchanged to avoid rounding;
    // another is projected. With an axis from (0, 0) to (10, 0), an end at (15, 0.05) becomes (15,
    // 0).
    const auto end_at = [&](Vec2 p, double s, bool on_axis) {
        if (on_axis || std::abs(offset_of(axis, p)) <= 1e-9 * std::max({1.0, std::abs(p.x), std::abs(p.y)})) return p;
        return Vec2{axis.p0.x + axis.ux * s, axis.p0.y + axis.uy * s};
    };
    const Vec2 a = end_at(low_pt, low, low_on_axis);
    const Vec2 b = end_at(high_pt, high, high_on_axis);
    ReplacementSpec spec;
    spec.method = "add_line";
    // Runs from the low to the high end, so the new line points along the axis direction,
    // whichever way the old ones were drawn. Height and attributes come from the axis.
    spec.args = {Vec3{a.x, a.y, axis.z}, Vec3{b.x, b.y, axis.z}};
    spec.keywords.dxfattribs = break_trim::carry_attribs(*axis.entity);
    out.spec = std::move(spec);
    return out;
}

// A component links lines through their neighbours, so its far members can stray from the axis:
// with tolerance 0.1 and offsets 0, 0.08 and 0.16 the third links to the second but not to the
// first. Each round therefore checks against one axis and leaves the rest to later rounds.
void merge_component(std::vector<const JoinLine*> lines, double tol, std::vector<Joined>& out) {
    std::sort(lines.begin(), lines.end(), [](const JoinLine* a, const JoinLine* b) {
        return a->length != b->length ? a->length > b->length : a->order < b->order;
    });
    struct Span {
        double lo, hi;
        const JoinLine* line;
    };
    while (lines.size() >= 2) {
        // The longest line left, since removing lines keeps the sort order. The reference survives
        // the removal below because `lines` holds only pointers.
        const JoinLine& axis = *lines.front();
        std::vector<Span> spans;
        for (const JoinLine* l : lines) {
            if (l != &axis && !(le(std::abs(offset_of(axis, l->p0)), tol) &&
                                le(std::abs(offset_of(axis, l->p1)), tol)))
                continue;
            const double s0 = position_of(axis, l->p0), s1 = position_of(axis, l->p1);
            spans.push_back({std::min(s0, s1), std::max(s0, s1), l});
        }
        std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
            if (a.lo != b.lo) return a.lo < b.lo;
            if (a.hi != b.hi) return a.hi < b.hi;
            return a.line->order < b.line->order;
        });
        std::vector<const JoinLine*> run;
        bool has_axis = false;
        double run_hi = -std::numeric_limits<double>::infinity();
        for (const Span& s : spans) {
            // A short span inside the run must not pull its end back: after 0 to 10 and 2 to 4 the
            // end stays 10, and 9 to 12 still belongs.
            if (run.empty() || le(s.lo - run_hi, tol)) {
                run.push_back(s.line);
                run_hi = std::max(run_hi, s.hi);
                has_axis = has_axis || s.line == &axis;
                continue;
            }
            // A gap after the axis ends the search; a run before it without the axis is dropped
            // here and stays in `lines` for a later round.
            if (has_axis) break;
            run = {s.line};
            run_hi = s.hi;
            has_axis = s.line == &axis;
        }
        if (run.size() >= 2) out.push_back(joined(axis, run));
        // The axis is in its own run, so each round removes at least one line and the loop ends.
        std::erase_if(lines, [&](const JoinLine* l) { return std::find(run.begin(), run.end(), l) != run.end(); });
        if (run.size() < 2) std::erase(lines, &axis);
    }
}

} // namespace

// Each result names its members and either the entity to keep or the replacement. Lines that join
// with nothing do not appear.
std::vector<Joined> find_joins(const std::vector<EntityPtr>& entities, double tol) {
    tol = std::max(tol, 0.0);
    // Step for the heights: only lines whose start heights round to the same step can join. With
    // 0.1, the heights 0.48 and 0.52 both give step 5. The lower bound prevents a division by zero
    // at tolerance 0.
    const double quantum = std::max(tol, 1e-9);
    std::vector<std::vector<JoinLine>> groups;
    std::unordered_map<GroupKey, std::size_t, GroupKeyHash> group_of;
    LayerKeys layers;
    int order = 0;
    for (const EntityPtr& entity : entities) {
        if (!entity || entity->type_id() != ids::LINE) continue;
        JoinLine line;
        GroupKey key;
        try {
            const Vec3 a = entity->get_point(dxf::keys::line.START, {});
            const Vec3 b = entity->get_point(dxf::keys::line.END, {});
            // A line that rises by more than the tolerance is left out, as joining works in the
            // plane at one height.
            if (!le(std::abs(a.z - b.z), tol)) continue;
            const double dx = b.x - a.x, dy = b.y - a.y;
            line.length = std::hypot(dx, dy);
            // A line no longer than the tolerance has no dependable direction, and the divisions
            // by the length need it above zero.
            if (line.length <= std::max(tol, 1e-12)) continue;
            line.entity = entity;
            line.p0 = {a.x, a.y};
            line.p1 = {b.x, b.y};
            line.z = a.z;
            line.ux = dx / line.length;
            line.uy = dy / line.length;
            // Lines drawn in opposite directions get the same unit vector this way, up to the wrap
            // between 0 and π.
            if (line.uy < 0.0 || (line.uy == 0.0 && line.ux < 0.0)) {
                line.ux = -line.ux;
                line.uy = -line.uy;
            }
            line.theta = std::atan2(line.uy, line.ux);
            // atan2 can round up to π itself, which would fall outside the range the direction
            // bins expect.
            if (!(line.theta >= 0.0 && line.theta < PI)) line.theta = 0.0;
            // The height step, held in range like a grid cell.
            key = GroupKey{ids::LINE, attr_key(*entity, layers), cell_index(std::nearbyint(a.z / quantum), 1.0)};
        } catch (const UserError&) {
            // A UserError ends the search with its own message, whereas another exception costs
            // only the line concerned.
            throw;
        } catch (const std::exception&) {
            log_caught("overkill", "a line could not be read for joining");
            continue;
        }
        // Counted only after a successful read, so skipped lines leave no holes.
        line.order = order++;
        const auto [it, fresh] = group_of.try_emplace(key, groups.size());
        if (fresh) groups.emplace_back();
        groups[it->second].push_back(std::move(line));
    }
    std::vector<Joined> out;
    for (const std::vector<JoinLine>& group : groups) {
        if (group.size() < 2) continue;
        LineUnion sets = pair_up(group, tol);
        std::vector<std::vector<const JoinLine*>> components;
        std::unordered_map<std::size_t, std::size_t> component_of;
        for (std::size_t i = 0; i < group.size(); ++i) {
            const auto [it, fresh] = component_of.try_emplace(sets.find(i), components.size());
            if (fresh) components.emplace_back();
            // Pointers into `group` are fine from here on, since the groups no longer change.
            components[it->second].push_back(&group[i]);
        }
        for (std::vector<const JoinLine*>& component : components)
            if (component.size() >= 2) merge_component(std::move(component), tol, out);
    }
    return out;
}

// Keeps living entities of the six supported kinds, in input order, unless their layer is blocked
// by the caller or listed in CONTRACT_LAYERS. Names are folded on both sides before comparing.
std::vector<EntityPtr> targets(const std::vector<EntityPtr>& entities, const std::vector<std::string>& blocked_layers) {
    std::unordered_set<std::string> blocked;
    for (const std::string& name : blocked_layers) blocked.insert(cad_names::name_key(name));
    for (const std::string_view name : CONTRACT_LAYERS) blocked.insert(cad_names::name_key(name));
    LayerKeys layers;
    std::vector<EntityPtr> out;
    for (const EntityPtr& entity : entities) {
        if (!entity || !entity->is_alive()) continue;
        const dxf::TypeId type = entity->type_id();
        if (type != ids::LINE && type != ids::ARC && type != ids::CIRCLE && type != ids::LWPOLYLINE &&
            type != ids::POINT && type != ids::TEXT)
            continue;
        const std::string_view layer = entity->layer();
        auto found = layers.find(std::string(layer));
        // Each layer name is folded once and remembered; an empty one counts as "0".
        if (found == layers.end()) found = layers.emplace(std::string(layer), cad_names::name_key(layer.empty() ? "0" : layer)).first;
        if (!blocked.contains(found->second)) out.push_back(entity);
    }
    return out;
}

// Duplicates go first, so that of two equal lines one is removed as a duplicate. With `duplicates`
// off they still meet in the join, where the longest line covers the others and is kept.
Plan plan(const std::vector<EntityPtr>& entities, double tol, bool duplicates, bool join,
          const std::vector<std::string>& blocked_layers) {
    // Checked before the clamp, because std::max would hand a NaN on.
    if (std::isnan(tol)) throw UserError("許容差が数値ではありません。数値を入力してください。");
    Plan out;
    out.tol = std::max(tol, 0.0);
    const std::vector<EntityPtr> chosen = targets(entities, blocked_layers);
    out.n_checked = static_cast<int>(chosen.size());
    if (duplicates) {
        out.remove = find_duplicates(chosen, out.tol);
        out.n_duplicates = static_cast<int>(out.remove.size());
    }
    if (join) {
        // An entity already marked for removal must not take part in a join, or it would be listed
        // twice.
        const std::unordered_set<const dxf::Entity*> gone = [&] {
            std::unordered_set<const dxf::Entity*> s;
            for (const EntityPtr& e : out.remove) s.insert(e.get());
            return s;
        }();
        std::vector<EntityPtr> rest;
        rest.reserve(chosen.size());
        for (const EntityPtr& e : chosen)
            if (!gone.contains(e.get())) rest.push_back(e);
        for (Joined& j : find_joins(rest, out.tol)) {
            // Three lines merged into one count as 3 in and 1 out, whether the one is a kept line
            // or a new one.
            out.n_join_in += static_cast<int>(j.members.size());
            out.n_join_out += 1;
            for (const EntityPtr& m : j.members)
                if (m != j.keep) out.remove.push_back(m);
            if (j.spec) out.add.push_back(std::move(*j.spec));
        }
    }
    return out;
}

// Example: 3 duplicates and 5 lines joined into 2 give "重複 3 件を削除・5 本を 2 本に連結"; a part with count
// 0 is left out together with the separator.
std::string Plan::summary() const {
    std::string out;
    if (n_duplicates != 0) out = "重複 " + std::to_string(n_duplicates) + " 件を削除";
    if (n_join_in != 0) {
        if (!out.empty()) out += "・";
        out += std::to_string(n_join_in) + " 本を " + std::to_string(n_join_out) + " 本に連結";
    }
    return out.empty() ? "整理するものはありません" : out;
}

} // namespace pelmio::overkill
