// Fill paths as solid hatches: the outlines walked from the path's items, a
// ring's inner outline kept as the hole it is on the page, and one HATCH per
// painted area.
#include "modules/pdf/pdf_vectorizer/fill_hatch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/base/log.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/hatch.h"
#include "dxf/math/shapes.h"
#include "dxf/math/polygons.h"

namespace pelmio::pdf_vectorizer {
namespace {

using pdf_backend::PathItem;
using Kind = PathItem::Kind;

// The ring must hold at least one point, since the box starts from its first one; a default box
// could stretch to the origin.
dxf::Box box_of(const std::vector<Point>& ring) {
    dxf::Box b{ring[0].x, ring[0].y, ring[0].x, ring[0].y};
    for (const Point& p : ring) b = b.united(dxf::Vec2{p.x, p.y});
    return b;
}

/// Whether `p` lies inside the closed ring (crossing count).
bool inside(const std::vector<Point>& ring, const Point& p) {
    bool in = false;
    // j trails i by one vertex and starts at the last, so the closing edge is tested without the
    // first point being repeated.
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
        if (dxf::ray_crosses_edge({p.x, p.y}, {ring[i].x, ring[i].y}, {ring[j].x, ring[j].y})) in = !in;
    return in;
}

/// Above this many outlines in one path the nesting test, which compares
/// every pair, is left out and each outline is an area of its own.
constexpr std::size_t NESTING_MAX_OUTLINES = 4000;

} // namespace

// Gathers lines and curves into one open outline while each starts where the last ended; a gap, a
// rectangle, a quad or the end of the path closes it. Each outline returned has at least three
// points, which fill_areas needs because it reads their first point unasked.
std::vector<std::vector<Point>> fill_outlines(const pdf_backend::Drawing& path, const ToWorld& to_world,
                                              double chord_tol) {
    std::vector<std::vector<Point>> outlines;
    std::vector<Point> current;
    const auto close = [&] {
        // One or two points enclose nothing and are dropped. The clear also gives the moved-from
        // vector a known empty state for the next outline.
        if (current.size() >= 3) outlines.push_back(std::move(current));
        current.clear();
    };
    std::optional<PagePoint> last_end;  // page points, only after a line or a curve
    for (const PathItem& item : path.items) {
        const auto& p = item.p;
        switch (item.kind) {
        case Kind::rect: {
            close();
            const pdf_backend::Rect r = item.rect();
            outlines.push_back(
                {to_world(r.x0, r.y0), to_world(r.x1, r.y0), to_world(r.x1, r.y1), to_world(r.x0, r.y1)});
            // A line that happens to start on the rectangle's corner must open an outline of its
            // own.
            last_end.reset();
            break;
        }
        case Kind::quad: {
            close();
            const pdf_backend::Quad q = item.quad();
            outlines.push_back({to_world(q.ul), to_world(q.ur), to_world(q.lr), to_world(q.ll)});
            last_end.reset();
            break;
        }
        case Kind::line:
        case Kind::curve: {
            const PagePoint start = p[0];
            // Compared in page units, before to_world, so the tolerance does not change with the
            // drawing's scale.
            const bool joins =
                last_end && std::abs(start.x - last_end->x) <= 1e-6 && std::abs(start.y - last_end->y) <= 1e-6;
            if (!joins) {
                close();
                current.push_back(to_world(start));
            }
            if (item.kind == Kind::line) {
                current.push_back(to_world(p[1]));
                last_end = p[1];
            } else {
                std::vector<Point> flat;
                flatten_cubic_bezier(to_world(p[0]), to_world(p[1]), to_world(p[2]), to_world(p[3]), chord_tol, flat);
                // The curve's start already ends `current`, so the first flattened point is
                // skipped: five points add four.
                current.insert(current.end(), flat.begin() + (flat.empty() ? 0 : 1), flat.end());
                last_end = p[3];
            }
            break;
        }
        }
    }
    close();
    return outlines;
}

// Each area lists indices into `outlines`, its outer boundary first and its holes after. An
// outline with paint on both sides, or on neither, bounds nothing and appears in no area.
std::vector<std::vector<std::size_t>> fill_areas(const std::vector<std::vector<Point>>& outlines, bool even_odd) {
    const std::size_t n = outlines.size();
    std::vector<std::vector<std::size_t>> areas;
    if (n > NESTING_MAX_OUTLINES) {
        log_line("pdf_vectorizer", "a fill of " + std::to_string(n) + " outlines is hatched outline by outline");
        for (std::size_t i = 0; i < n; ++i) areas.push_back({i});
        return areas;
    }
    std::vector<dxf::Box> boxes;
    std::vector<double> size, sign;
    for (const auto& ring : outlines) {
        boxes.push_back(box_of(ring));
        const double a = dxf::signed_area(ring);
        size.push_back(std::abs(a));
        sign.push_back(a < 0 ? -1.0 : 1.0);
    }
    // the outlines each one lies in, and the smallest of them
    std::vector<std::vector<std::size_t>> containers(n);
    // The strictly larger size keeps equal copies from containing each other, and the box test
    // spares most crossing counts. Only the first vertex is tested, which decides for outlines
    // that do not cross.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            if (j != i && size[j] > size[i] && boxes[j].encloses(boxes[i]) && inside(outlines[j], outlines[i][0]))
                containers[i].push_back(j);
    // The winding is a sum of whole ones, exact in a double, so comparing it with 0.0 is reliable.
    const auto painted = [even_odd](double winding, std::size_t count) {
        return even_odd ? count % 2 == 1 : winding != 0.0;
    };
    enum class Role { outer, hole, none };
    std::vector<Role> role(n, Role::none);
    // An outline matters only where paint changes across it. With nonzero winding, an inner ring
    // turning like its outer goes from 1 to 2 and has no role; turning the other way it goes from
    // 1 to 0 and is a hole.
    for (std::size_t i = 0; i < n; ++i) {
        double outside = 0;
        for (std::size_t j : containers[i]) outside += sign[j];
        const bool in_painted = painted(outside + sign[i], containers[i].size() + 1);
        const bool out_painted = painted(outside, containers[i].size());
        if (in_painted && !out_painted) role[i] = Role::outer;
        else if (!in_painted && out_painted) role[i] = Role::hole;
    }
    std::vector<std::size_t> area_of(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        if (role[i] != Role::outer) continue;
        area_of[i] = areas.size();
        areas.push_back({i});
    }
    // A second pass, because a hole may come before its outer in the path. With even-odd squares
    // of area 100, 64, 36 and 16 nested in that order, the last is a hole and joins the 36, giving
    // {0, 1} and {2, 3}.
    for (std::size_t i = 0; i < n; ++i) {
        if (role[i] != Role::hole) continue;
        // the hole of the nearest outline around it that starts a painted area
        std::size_t best = n;
        for (std::size_t j : containers[i])
            if (role[j] == Role::outer && (best == n || size[j] < size[best])) best = j;
        if (best != n) areas[area_of[best]].push_back(i);
    }
    return areas;
}

FillOutcome emit_fill_hatch(const FillRequest& request) {
    FillOutcome out;
    const pdf_backend::Drawing& path = *request.path;
    const Rgb& fill = request.fill;
    const double mean = (fill[0] + fill[1] + fill[2]) / 3.0;
    // An infinite mean would pass the comparison alone, so only finite colours can count as white.
    if (std::isfinite(mean) && mean >= FILL_HATCH_WHITE_MEAN) {
        out.white_skipped = true;
        return out;
    }
    const double scale = request.scale_factor;
    const double chord_tol = std::max(CHORD_TOL_MM_PAPER * scale, 0.02 * scale);
    std::vector<std::vector<Point>> outlines = fill_outlines(path, *request.to_world, chord_tol);
    // Areas grow with the square of the scale: at 50 the paper limit is multiplied by 2500.
    const double min_area = FILL_HATCH_MIN_AREA_PAPER_MM2 * scale * scale;
    // Done before fill_areas, whose indices refer to the filtered list. A hole below the limit
    // goes too, so its area is painted over.
    std::erase_if(outlines,
                  [min_area](const std::vector<Point>& ring) { return std::abs(dxf::signed_area(ring)) < min_area; });
    if (outlines.empty()) return out;

    const int rgb = color_rgb_to_int(fill);
    char layer[32];
    std::snprintf(layer, sizeof layer, "PDF_FILL_%06X", static_cast<unsigned>(rgb) & 0xFFFFFFu);
    const dxf::DxfAttribs attribs{{"layer", std::string(layer)}, {"true_color", static_cast<std::int64_t>(rgb)}};
    const bool remember = request.use_pdf_layers && path.ocg && !path.ocg->empty();
    dxf::BlockLayout& msp = request.doc->modelspace();
    // A path that does not state its rule is filled even-odd.
    for (const std::vector<std::size_t>& area : fill_areas(outlines, path.even_odd.value_or(true))) {
        try {
            // The points are gathered before the document is touched, so a failure here leaves no
            // layer or hatch behind.
            std::vector<std::vector<dxf::Vec3>> paths(area.size());
            for (std::size_t k = 0; k < area.size(); ++k) {
                paths[k].reserve(outlines[area[k]].size());
                for (const Point& p : outlines[area[k]]) paths[k].push_back({p.x, p.y, 0.0});
            }
            request.layers->ensure(layer, rgb);
            auto hatch = dxf::add_hatch(msp, 256, attribs);
            // the outer boundary first, its holes after it
            for (std::size_t k = 0; k < paths.size(); ++k) {
                // Relies on fill_areas putting the outer boundary at index 0; another order would
                // flag a hole as external.
                const std::int64_t flags = k == 0 ? std::int64_t{dxf::HatchPath::External} : std::int64_t{0};
                hatch->add_polyline_path(paths[k], flags, true);
            }
            // Counted once all paths are in, so an area that throws is not included and the loop
            // goes on to the next.
            ++out.hatches;
            if (remember) out.layered.push_back({hatch, *path.ocg});
        } catch (const std::exception&) {
            log_caught("pdf_vectorizer", "one fill area was left without its hatch");
        }
    }
    return out;
}

} // namespace pelmio::pdf_vectorizer
