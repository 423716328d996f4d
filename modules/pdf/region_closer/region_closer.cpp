/*
 * Turns the line records of a drawing into closed polygons, and in a separate call writes such
 * polygons to the modelspace. close_regions first asks the GEOS probe, then hands over to run and
 * turns whatever it throws into a result. run carries one list of lines through selection,
 * straightening, extension, bridging and openings, each stage reading what the earlier ones left,
 * and polygonizes it at the end. A second list gathers the added boundaries for the caller. The
 * probe's outcome lasts for the life of the program, though tests may override it.
 */
#include "modules/pdf/region_closer/region_closer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <exception>
#include <mutex>
#include <thread>

#include "core/base/log.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "modules/geom/geos_handle/geos_handle.h"
#include "modules/pdf/region_closer/face_filter.h"
#include "modules/pdf/region_closer/free_ends.h"
#include "modules/pdf/region_closer/gap_bridging.h"
#include "modules/pdf/region_closer/polygonize.h"
#include "modules/pdf/region_closer/straighten.h"

namespace pelmio::region_closer {

namespace {

constexpr const char* CANCELLED = "閉領域化がキャンセルされました";
constexpr double RASTER_BRIDGE_ANGLE_TOL_DEG = 6.0;
constexpr double OPENING_LATERAL_TOL_MM = 40.0;
constexpr double OPENING_ANGLE_TOL_DEG = 12.0;

struct GeosProbe {
    bool available = false;
    std::string error;
};

// Whether a context can be made is a property of the installed program; it
// is tried once, the first time anyone asks, from whichever thread.
const GeosProbe& real_probe() {
    // A throw out of the initialiser would leave the static unset and the attempt would be
    // repeated on the next call, so the failure is caught and stored as text.
    static const GeosProbe probe = [] {
        GeosProbe p;
        try {
            geos::GeosContext ctx;
            p.available = true;
        } catch (const std::exception& e) {
            p.error = e.what();
        }
        return p;
    }();
    return probe;
}

std::mutex& seam_mutex() {
    static std::mutex m;
    return m;
}
std::optional<std::string>& seam_error() {
    static std::optional<std::string> e;
    return e;
}
// Read before the mutex is touched, so ordinary runs never wait for the lock.
std::atomic<bool> seam_on{false};

GeosProbe current_probe() {
    if (seam_on.load()) {
        std::lock_guard lock(seam_mutex());
        // The override may have been withdrawn between the flag and the lock; an empty optional
        // then leads on to the real probe. The text is copied while the lock is held.
        if (seam_error()) return {false, *seam_error()};
    }
    return real_probe();
}

// Works byte by byte. The cast is required: toupper on a negative char is undefined, and the bytes
// of Japanese names can be negative.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

void merge(Stats& into, const Stats& from) {
    for (const auto& [k, v] : from.items()) into[k] = v;
}

// Packs red, green and blue, each from 0 to 255, into 24 bits: {0, 200, 120} gives 200 * 256 + 120
// = 51320.
std::int64_t rgb(const std::array<int, 3>& c) { return (c[0] << 16) | (c[1] << 8) | c[2]; }

// A report, or a stage given `progress`, may throw RegionCancelled, which passes through to
// close_regions; the partial result is lost with it. The percentages reported here climb from 58
// to 76, so a new stage needs a number that fits its place.
RegionResult run(const std::vector<LineRecord>& lines, const RegionOptions& opt) {
    RegionResult result;
    const ProgressFn& progress = opt.progress_callback;

    report(progress, "閉領域: 境界線を選別中...", 58);
    const Selection sel = select_boundary_segments(lines, opt.rect_buffer);
    Stats selection = Stats::object();
    selection["boundary_segments"] = sel.segments.size();
    selection["excluded_aux_entities"] = sel.excluded_aux_entities;
    selection["rect_edges_added"] = sel.rect_edges_added;
    if (sel.segments.empty()) {
        result.success = true;
        result.stats = selection;
        result.stats["polygons"] = 0;
        result.warnings.push_back("境界候補の線分が0件 (閉領域なし)");
        return result;
    }
    if (opt.max_segments && sel.segments.size() > *opt.max_segments) {
        result.success = true;
        result.stats = selection;
        result.stats["polygons"] = 0;
        result.warnings.push_back("境界線分が " + std::to_string(sel.segments.size()) + " 本で上限 " +
                                  std::to_string(*opt.max_segments) + " を超過。閉領域化をスキップ (重すぎる図面)");
        return result;
    }

    const bool raster = opt.raster_px_to_mm > 0;
    const double px = opt.raster_px_to_mm;
    const double snap_tol = raster ? RASTER_SNAP_TOL_PX * px : compute_snap_tol_mm(opt.scale_factor, opt.grid_pitch_mm);
    const double extend_dist = raster ? RASTER_EXTEND_DIST_PX * px : compute_extend_dist_mm(opt.scale_factor);
    const double min_area = opt.min_polygon_area_mm2.value_or(MIN_POLYGON_AREA_MM2);

    std::optional<std::size_t> polygons_before;
    if (opt.measure_before) {
        report(progress, "閉領域: 延長前を計測中...", 59);
        // Measured on the bare selection with the same tolerance and smallest area as the final
        // run, so that the two counts differ through the stages alone.
        polygons_before = polygonize_segments(sel.segments, snap_tol, min_area).regions.size();
    }

    std::vector<Segment> segments = sel.segments;
    std::vector<Segment> straightened;
    Stats wavy = Stats::object();
    if (raster && opt.raster_collinear_bridge) {
        report(progress, "閉領域: 波線を直線化中...", 70);
        StraightenResult s = straighten_wavy_runs(segments, px);
        wavy = s.stats;
        if (!s.chords.empty()) {
            // The consumed pieces must leave the list as their chords come in, or the ragged line
            // would stay beside its straight replacement. The chords are copied into `kept` before
            // they are moved to `straightened`, as the move empties them.
            std::vector<Segment> kept;
            kept.reserve(segments.size() - s.consumed.size() + s.chords.size());
            for (std::size_t i = 0; i < segments.size(); ++i)
                if (!s.consumed.count(i)) kept.push_back(segments[i]);
            kept.insert(kept.end(), s.chords.begin(), s.chords.end());
            segments = std::move(kept);
            straightened = std::move(s.chords);
        }
    }

    std::vector<Segment> work = segments;
    Stats extension = Stats::object();
    if (opt.enable_extend) {
        StageResult ext = extend_free_ends(segments, extend_dist, extend_dist, EXTEND_ANGLE_TOL_DEG, progress);
        extension = ext.stats;
        work.insert(work.end(), ext.segments.begin(), ext.segments.end());
    } else {
        for (const char* k : {"free_ends", "free_end_welds", "free_end_tees", "extension_segments_added"})
            extension[k] = 0;
    }

    // The chords are already in `work` through `segments`, so they enter `bridges` directly;
    // passing them to append would put them into `work` twice.
    std::vector<Segment> bridges = straightened;
    auto append = [&](const std::vector<Segment>& more) {
        bridges.insert(bridges.end(), more.begin(), more.end());
        work.insert(work.end(), more.begin(), more.end());
    };
    Stats cbridge = Stats::object(), looptip = Stats::object(), openings = Stats::object();
    if (raster && opt.raster_collinear_bridge) {
        report(progress, "閉領域: 破断・開口を橋渡し中...", 72);
        // At 2 mm per pixel, 3 * 2 = 6 mm is raised to the 30 mm minimum; the pixel size takes
        // over above 10 mm.
        const double lateral = std::max(RASTER_CBRIDGE_LATERAL_PX * px, RASTER_CBRIDGE_LATERAL_MIN_MM);
        StageResult first = bridge_collinear_free_ends(work, 0.0, RASTER_CBRIDGE_MAX_GAP_MM, lateral,
                                                       RASTER_BRIDGE_ANGLE_TOL_DEG, RASTER_CBRIDGE_LONG_LEN_MM,
                                                       RASTER_CBRIDGE_LONG_GAP_MM, progress);
        cbridge = first.stats;
        // Goes in before the faces and the second pass are computed, so both see these gaps as
        // mended.
        append(first.segments);
        if (RASTER_LOOPTIP_PROTECTED) {
            report(progress, "閉領域: ループ先端を保護判定中...", 73);
            // The closed faces, the second pass and the reading of its
            // bridges' lines only read the line work: the faces are found on
            // a thread of their own meanwhile, and a failure of the faces or
            // the pass is raised as before, the faces' first.
            std::vector<std::vector<Vec2>> closed;
            // This and `closed` belong to the worker until the join; reading them earlier would be
            // a data race. They are declared ahead of the thread so that they outlive it.
            std::exception_ptr closed_failure;
            // `work` must stay unchanged until the join, since both threads read it. A jthread
            // joins in its destructor, so an exception that leaves this block early still waits
            // for the worker. Progress is reported from the calling thread alone: the worker gets
            // no callable.
            std::jthread faces_worker([&] {
                try {
                    closed = polygonize_segments(work, snap_tol, min_area).regions;
                } catch (...) {  // boundary: the worker thread's outcome, raised on this thread below
                    closed_failure = std::current_exception();
                }
            });
            StageResult second;
            std::exception_ptr second_failure;
            try {
                second = bridge_collinear_free_ends(
                    work, 0.0, RASTER_CBRIDGE_MAX_GAP_MM, lateral, RASTER_BRIDGE_ANGLE_TOL_DEG,
                    RASTER_CBRIDGE_LONG_LEN_MM, RASTER_CBRIDGE_LONG_GAP_MM, progress, /*enable_loop_tips=*/true,
                    /*pairs_require_loop=*/true, /*skip_landing=*/true, /*t_landing=*/true);
            } catch (...) {  // boundary: kept until the faces' worker has joined, then raised below
                // A cancellation lands here too and takes effect once the faces are finished.
                second_failure = std::current_exception();
            }
            // The filter's reading of the bridges' lines needs no faces, and
            // takes most of the time the faces take.
            std::optional<BridgeLineReadings> readings;
            if (!second_failure) {
                try {
                    // If this throws, the optional stays empty and the filter below gets a null
                    // pointer in place of the readings.
                    readings.emplace(second.segments, work);
                } catch (const std::exception&) {
                    log_caught("region", "the bridges' lines read ahead; the filter reads them itself");
                }
            }
            faces_worker.join();
            if (closed_failure) std::rethrow_exception(closed_failure);
            if (second_failure) std::rethrow_exception(second_failure);
            FaceFilterResult kept = filter_bridges_by_closed_faces(second.segments, closed, std::nullopt, std::nullopt,
                                                                   std::nullopt, &work,
                                                                   readings ? &*readings : nullptr);
            looptip["looptip_candidates"] = second.segments.size();
            looptip["looptip_kept"] = kept.retained.size();
            looptip["looptip_face_protected"] = kept.refused;
            looptip["looptip_pairs"] = second.stats.value("cbridge_pairs", 0);
            looptip["looptip_t_lands"] = second.stats.value("cbridge_t_lands", 0);
            append(kept.retained);
        }
    }

    if (opt.bridge_openings) {
        report(progress, "閉領域: 開口部をブリッジ中...", 74);
        // Runs in both modes, and last, so that it sees every line added so far. opening_bridges
        // counts from the end of `bridges`, so no stage after this one may append to that list.
        StageResult open = bridge_wall_openings(work, opt.bridge_min_gap_mm, opt.bridge_max_gap_mm,
                                                OPENING_LATERAL_TOL_MM, OPENING_ANGLE_TOL_DEG,
                                                opt.bridge_require_pair, progress);
        openings = open.stats;
        result.opening_bridges = open.segments.size();
        append(open.segments);
    }

    report(progress, "閉領域: ポリゴン化中...", 76);
    PolygonizeResult faces = polygonize_segments(work, snap_tol, min_area);

    result.success = true;
    result.polygons = std::move(faces.regions);
    result.bridges = std::move(bridges);
    // The order of the merges sets the order of the keys; a later value replaces an earlier one of
    // the same name, which keeps its place.
    Stats stats = selection;
    merge(stats, faces.stats);
    stats["snap_tol_mm"] = snap_tol;
    stats["extend_dist_mm"] = extend_dist;
    merge(stats, extension);
    merge(stats, wavy);
    merge(stats, cbridge);
    merge(stats, looptip);
    merge(stats, openings);
    if (polygons_before) {
        stats["polygons_before_extend"] = *polygons_before;
        stats["polygons_after_extend"] = result.polygons.size();
    }
    result.stats = std::move(stats);
    return result;
}

} // namespace

RegionResult RegionCloser::close_regions(const std::vector<LineRecord>& line_buffer,
                                         const RegionOptions& options) const {
    const GeosProbe probe = current_probe();
    if (!probe.available) {
        RegionResult r;
        r.error = "ジオメトリライブラリ (GEOS) がインストールされていないため、閉領域化をスキップしました (" +
                  probe.error + ")";
        r.warnings.push_back(*r.error);
        return r;
    }
    try {
        return run(line_buffer, options);
    } catch (const RegionCancelled&) {
        // RegionCancelled derives from std::runtime_error, so this handler must stand ahead of the
        // std::exception one, or a requested stop would be reported as a failure.
        RegionResult r;
        r.error = CANCELLED;
        r.warnings.push_back(CANCELLED);
        return r;
    } catch (const std::exception& e) {
        RegionResult r;
        r.error = std::string("閉領域化に失敗: ") + e.what();
        return r;
    } catch (...) {  // boundary: close_regions promises its callers never to throw
        log_line("region", "閉領域化で不明な例外");
        RegionResult r;
        r.error = "閉領域化に失敗: 不明なエラー";
        return r;
    }
}

int add_regions_to_modelspace(dxf::BlockLayout& msp, dxf::Document& doc,
                              const std::vector<std::vector<Vec2>>& polygons) {
    if (polygons.empty()) return 0;
    const std::int64_t colour = rgb(REGION_LAYER_COLOR);
    std::string layer = REGION_LAYER;
    if (const auto row = doc.layers().find(REGION_LAYER)) {
        layer = row->name();  // an existing layer keeps its own letter case
    } else {
        dxf::Layer(doc.layers().add(REGION_LAYER)).set_true_color(colour);
    }
    int added = 0;
    for (const std::vector<Vec2>& ring : polygons) {
        // Skipped rings are not counted, so the return value can be below polygons.size().
        if (ring.size() < 3) continue;
        dxf::PointList points;
        points.reserve(ring.size());
        for (const Vec2& p : ring) points.push_back({p.x, p.y});
        dxf::EntityPtr e = dxf::add_lwpolyline(msp, points, "xy", true);
        e->set_layer(layer);
        // The colour is set on the entity as well, because a layer that was already there keeps
        // its own colour, which may differ.
        e->attribs().set_int(dxf::ATTR_TRUE_COLOR, colour);
        ++added;
    }
    return added;
}

bool geos_available() { return current_probe().available; }

std::string geos_load_error() { return current_probe().error; }

std::string geos_version() { return GEOSversion(); }

void set_geos_probe_error_for_tests(std::optional<std::string> error) {
    // Flag and text change under one lock: a reader that sees the flag raised waits for the lock
    // until the text is in place.
    std::lock_guard lock(seam_mutex());
    seam_on.store(error.has_value());
    seam_error() = std::move(error);
}

double compute_snap_tol_mm(double scale_factor, std::optional<double> grid_pitch_mm) {
    // A scale below 1 counts as 1. 1:100 gives 100 * 0.08 = 8 mm, 1:20 gives 1.6 raised to 3 mm,
    // 1:1000 gives 80 cut to 40 mm.
    const double tol = std::clamp(std::max(1.0, scale_factor) * SNAP_TOL_PER_SCALE_MM, SNAP_TOL_MIN_MM, SNAP_TOL_MAX_MM);
    // A known pitch may only narrow the tolerance, and 2 % of it never
    // undercuts the scale's: the pitch is accepted for the day it is wanted.
    if (grid_pitch_mm && *grid_pitch_mm > 0) return std::min(tol, std::max(tol, 0.02 * *grid_pitch_mm));
    return tol;
}

double compute_extend_dist_mm(double scale_factor) {
    // 1:100 gives 100 * 0.18 = 18 mm, 1:20 gives 3.6 raised to 8 mm, 1:200 gives 36 cut to 30 mm.
    return std::clamp(std::max(1.0, scale_factor) * EXTEND_DIST_PER_SCALE_MM, EXTEND_DIST_MIN_MM, EXTEND_DIST_MAX_MM);
}

bool is_boundary_layer(std::string_view layer) {
    if (layer.empty()) return true;
    const std::string name = upper(layer);
    // A keyword matches anywhere in the name: "a-text-1" becomes "A-TEXT-1" and is excluded
    // through "TEXT".
    return std::none_of(EXCLUDE_LAYER_KEYWORDS.begin(), EXCLUDE_LAYER_KEYWORDS.end(),
                        [&](std::string_view k) { return name.find(upper(k)) != std::string::npos; });
}

Selection select_boundary_segments(const std::vector<LineRecord>& lines, const std::vector<RectRecord>& rects) {
    Selection sel;
    sel.segments.reserve(lines.size());
    // A page's lines come in long runs on one layer: its answer is kept
    // until the layer changes.
    const std::string* last_layer = nullptr;
    bool last_boundary = false;
    const auto boundary = [&](const std::string& layer) {
        if (!last_layer || layer != *last_layer) {
            // Points into `lines`, which outlives the loop; names are compared by value, so equal
            // names in different records count as one run.
            last_layer = &layer;
            last_boundary = is_boundary_layer(layer);
        }
        return last_boundary;
    };
    for (const LineRecord& l : lines) {
        if (!boundary(l.layer)) {
            ++sel.excluded_aux_entities;
            continue;
        }
        if (l.start.x == l.end.x && l.start.y == l.end.y) continue;
        sel.segments.push_back({l.start, l.end});
    }
    for (const RectRecord& r : rects) {
        if (!is_boundary_layer(r.layer)) {
            ++sel.excluded_aux_entities;
            continue;
        }
        for (std::size_t i = 0; i < r.vertices.size(); ++i) {
            // The modulo adds the closing edge: with four vertices, i = 3 joins vertex 3 to vertex
            // 0. An outline that does repeat its first vertex yields a zero-length edge there,
            // which the next line drops.
            const Vec2 a = r.vertices[i], b = r.vertices[(i + 1) % r.vertices.size()];
            if (a.x == b.x && a.y == b.y) continue;
            sel.segments.push_back({a, b});
            ++sel.rect_edges_added;
        }
    }
    return sel;
}

} // namespace pelmio::region_closer
