/*
 * Runs the search as a loop of stages over a changing rectangle. find_boundary shares one GEOS
 * context and one PieceSource between the stages, so an entity read for one rectangle is not read
 * again for the next. Each turn collects the pieces in the rectangle, gives them to a new
 * HatchStage and lets the status decide: return, narrow around the click or double the rectangle.
 * Narrowing ends with the first doubling, so the search cannot swing between two sizes. Failures
 * leave through one lambda that fills in reason, message and time.
 */
#include "modules/draw/hatch_boundary/hatch_boundary.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include <cxxabi.h>

#include "dxf/document/entity_types.h"
#include "dxf/entities/attr_keys.h"
#include "modules/geom/geos_handle/geos_handle.h"
#include "modules/draw/hatch_boundary/stage.h"

namespace pelmio::hatch_boundary {

namespace {

namespace tids = dxf::type_ids;

const char* const MSG_NOT_FOUND = "囲まれた範囲が見つかりません。線の端が離れている所があるかもしれません";
const char* const MSG_LIMITED = "見えている範囲の近くでは、囲まれた範囲が見つかりません。図形が多いので、その外は調べていません。"
                                "線の端が離れている所があるかもしれません";
const char* const MSG_ON_LINE = "線の上をクリックしました。囲まれた範囲の内側をクリックしてください";
const char* const MSG_TOO_MANY = "図形が多すぎます。拡大してからクリックしてください";
const char* const MSG_NO_GEOMETRY = "境界を探す部分が使う幾何ライブラリ GEOS を読み込めないため、囲まれた範囲を探せません。";
const char* const MSG_ERROR = "境界を探している途中で計算に失敗しました";

// A reason without a line of its own falls through to the not-found text, so a new reason code
// needs an entry here to be told apart.
const char* message_of(const std::string& reason) {
    if (reason == "limited") return MSG_LIMITED;
    if (reason == "on_line") return MSG_ON_LINE;
    if (reason == "too_many") return MSG_TOO_MANY;
    if (reason == "no_geometry") return MSG_NO_GEOMETRY;
    if (reason == "error") return MSG_ERROR;
    return MSG_NOT_FOUND;
}

// Corners may come in any order: (10, 0) and (2, 5) become (2, 0) and (10, 5). The width and
// containment tests in find_boundary rely on min coming before max.
Box normalised(const Box& b) {
    return {std::min(b.xmin, b.xmax), std::min(b.ymin, b.ymax), std::max(b.xmin, b.xmax), std::max(b.ymin, b.ymax)};
}

// Shared edges count as covered, so a rectangle equal to the full extent already makes its stage
// the last one.
bool covers(const Box& outer, const Box& inner) {
    return outer.xmin <= inner.xmin && outer.ymin <= inner.ymin && outer.xmax >= inner.xmax && outer.ymax >= inner.ymax;
}

Box around(Vec2 c, double w, double h) { return {c.x - w / 2.0, c.y - h / 2.0, c.x + w / 2.0, c.y + h / 2.0}; }

/// The readable name of an exception's type.
std::string kind_of(const std::exception& e) {
    // The demangled text comes from malloc and must go back through free, which also accepts the
    // null of a failed call. Cutting after the last :: turns std::runtime_error into
    // runtime_error.
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : typeid(e).name();
    std::free(name);
    const std::size_t colon = out.rfind("::");
    return colon == std::string::npos ? out : out.substr(colon + 2);
}

} // namespace

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

BoundaryResult find_boundary(const std::vector<EntityPtr>& entities, Vec2 point, const BoundaryOptions& options,
                             const SecondsClock& clock) {
    const double started = clock();
    BoundaryResult result;
    // Works on the shared result by reference, so the stage, segment and bridge counts gathered so
    // far go out with the failure.
    const auto fail = [&](const std::string& reason, std::string detail = {}) {
        result.ok = false;
        result.reason = reason;
        result.message = message_of(reason);
        result.detail = std::move(detail);
        result.elapsed = clock() - started;
        return result;
    };

    // Declared outside the try block below so that the context outlives the stages using it. Being
    // built first, it also reports a library that does not load when the click itself is unusable.
    std::unique_ptr<GeosContext> ctx;
    try {
        ctx = std::make_unique<GeosContext>();
    } catch (const std::exception& e) {
        return fail("no_geometry", e.what());
    }
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return fail("not_found");

    try {
        // Twice the segment budget is the most entities a query may offer, 60000 for the default
        // of 30000; above that pieces_in gives up before reading them.
        PieceSource source(entities, options.query, options.visible_layers, options.max_block_entities,
                       2 * options.max_segments, options.extra);

        // A given extent wins over the measured one. Without either, full stays empty, no stage
        // counts as last, and an empty neighbourhood leads to more doubling until time or stages
        // run out.
        std::optional<Box> full = options.extent ? std::optional<Box>(normalised(*options.extent)) : source.extent();
        if (full) {
            // The extent is stretched to hold the click, then padded by a millionth of its
            // diagonal: 300 by 400 has the diagonal 500 and gains 0.0005 on each side.
            full = Box{std::min(full->xmin, point.x), std::min(full->ymin, point.y), std::max(full->xmax, point.x),
                       std::max(full->ymax, point.y)};
            const double pad = std::max(std::hypot(full->width(), full->height()) * 1e-6, 1e-9);
            full = Box{full->xmin - pad, full->ymin - pad, full->xmax + pad, full->ymax + pad};
        }

        std::optional<Box> rect;
        if (options.view_rect) {
            const Box v = normalised(*options.view_rect);
            if (v.width() > 0 && v.height() > 0) {
                // The click must lie strictly inside the view. On or beyond its edge, a square
                // around the click with the view's longer side is used instead: 200 by 200 for a
                // view of 200 by 100.
                if (point.x > v.xmin && point.x < v.xmax && point.y > v.ymin && point.y < v.ymax) {
                    rect = v;
                } else {
                    const double half = std::max(v.width(), v.height()) / 2.0;
                    rect = Box{point.x - half, point.y - half, point.x + half, point.y + half};
                }
            }
        }
        if (!rect) rect = full;
        if (!rect) return fail("not_found");

        bool grown = false;
        int shrinks = 0;
        for (int stage_no = 1; stage_no <= MAX_STAGES; ++stage_no) {
            const bool last = full && covers(*rect, *full);
            double allow = std::min(options.max_stage_seconds, options.time_budget - (clock() - started));
            // The first stage runs whatever time is left; a later one is not started with less
            // than 0.05 s.
            if (stage_no >= 2 && allow < 0.05) return fail(shrinks > 0 ? "too_many" : "limited");
            // While narrowing, a stage gets 0.3 s at most, which leaves time for the smaller ones
            // after it; once the rectangle has grown, the cap is gone.
            if (shrinks > 0 && !grown) allow = std::min(allow, SHRINK_STAGE_SECONDS);

            std::string_view status;
            std::unique_ptr<HatchStage> stage;
            std::optional<std::vector<const BoundaryPiece*>> pieces = source.pieces_in(*rect);
            if (!pieces) {
                status = TOO_MANY;
            } else {
                Box work = *rect;
                // The last stage is widened to the full boxes of its pieces, so that an extent
                // given too small cuts none of them. rect follows, so a narrowing after this
                // starts from the widened size.
                if (last && !pieces->empty()) {
                    for (const BoundaryPiece* p : *pieces)
                        work = Box{std::min(work.xmin, p->box.xmin), std::min(work.ymin, p->box.ymin),
                                   std::max(work.xmax, p->box.xmax), std::max(work.ymax, p->box.ymax)};
                    rect = work;
                }
                // The pieces are pointers into the source's store, which the next pieces_in may
                // move. The stage lives for one turn of the loop and is gone by then.
                stage = std::make_unique<HatchStage>(*ctx, std::move(*pieces), work, point, options.gap_tolerance,
                                                 options.max_segments, allow, !last);
                status = stage->run();
                result.segments = stage->n_segments;
                result.bridges = stage->n_bridges;
            }
            result.stages = stage_no;
            result.skipped_block_entities = source.skipped_block_entities;

            // A narrowing keeps a quarter of each side, a sixteenth of the area: 1000 by 800
            // becomes 250 by 200, then 62.5 by 50.
            if (status == TOO_MANY && !grown && shrinks < MAX_SHRINKS) {
                const Box next = around(point, rect->width() * SHRINK_FACTOR, rect->height() * SHRINK_FACTOR);
                if (next.width() > 0 && next.height() > 0) {
                    rect = next;
                    ++shrinks;
                    continue;
                }
            }
            if (status == FOUND) {
                auto [outer, islands] = stage->paths(options.keep_islands);
                // Two vertices are enough for a region, since two bulged edges can enclose one;
                // fewer cannot.
                if (outer.size() < 2) return fail("not_found");
                double area = path_area(outer);
                for (const BulgePath& island : islands) area -= path_area(island);
                result.ok = true;
                result.reason.clear();
                result.message.clear();
                result.outer = std::move(outer);
                result.islands = std::move(islands);
                result.area = std::max(0.0, area);
                result.elapsed = clock() - started;
                return result;
            }
            if (status == ON_LINE) return fail("on_line");
            // After a doubling without any narrowing, the nearer area was examined in full, so the
            // reason is limited and not too_many.
            if (status == TOO_MANY) return fail(stage_no == 1 || shrinks > 0 ? "too_many" : "limited");
            if (last) return fail("not_found");
            // Grows about the rectangle's own centre, not the click, so the new rectangle contains
            // the old one and the click stays inside.
            rect = around(rect->center(), rect->width() * 2.0, rect->height() * 2.0);
            grown = true;
        }
        return fail(shrinks > 0 ? "too_many" : "limited");
    } catch (const std::exception& e) {
        return fail("error", kind_of(e) + ": " + e.what());
    }
}

std::vector<EntityPtr> index_blind_entities(const std::vector<EntityPtr>& entities, std::size_t max_curves) {
    std::vector<EntityPtr> out, curves;
    for (const EntityPtr& e : entities) {
        if (!e) continue;
        try {
            switch (e->type_id()) {
            case tids::LWPOLYLINE:
                if (const auto* lw = dynamic_cast<const dxf::LWPolyline*>(e.get())) {
                    const auto& v = lw->vertices();
                    const bool closed = (e->get_int(dxf::keys::lwpolyline.FLAGS, 0) & 1) != 0;
                    // A closed polyline has an edge from the last vertex back to the first, an
                    // open one does not: four vertices give four edges or three. The bulge of an
                    // open polyline's last vertex is therefore ignored.
                    const std::size_t edges = v.empty() ? 0 : (closed ? v.size() : v.size() - 1);
                    for (std::size_t i = 0; i < edges; ++i)
                        if (std::abs(v[i].bulge) > 1e-12) {
                            out.push_back(e);
                            break;
                        }
                }
                break;
            case tids::POLYLINE:
                for (const EntityPtr& sub : e->sub_entities())
                    if (sub && sub->type_id() == tids::VERTEX && std::abs(sub->get_double(dxf::keys::vertex.BULGE, 0.0)) > 1e-12) {
                        out.push_back(e);
                        break;
                    }
                break;
            case tids::INSERT:
                // Missing, zero or negative counts act as 1, so a plain reference gives 1 and is
                // left to the index.
                if (std::max<std::int64_t>(1, e->get_int(dxf::keys::insert.ROW_COUNT, 1)) *
                        std::max<std::int64_t>(1, e->get_int(dxf::keys::insert.COLUMN_COUNT, 1)) > 1)
                    out.push_back(e);
                break;
            case tids::ELLIPSE:
            case tids::SPLINE:
                curves.push_back(e);
                break;
            default:
                break;
            }
        } catch (const std::exception&) {
            continue; // an entity that cannot be read is left to its index box
        }
    }
    // The curves go in all together or not at all; above the limit they are left to the index,
    // because the extras are considered with every query.
    if (curves.size() <= max_curves) out.insert(out.end(), curves.begin(), curves.end());
    return out;
}

} // namespace pelmio::hatch_boundary
