/*
 * Traces a gray page into lines, arcs and polylines and delivers them in world millimetres,
 * together with plain segments. GraphPath::run masks the text, traces the centreline graph, fits
 * primitives and drops the sheet border; with `regularize` it also straightens the page, reads
 * texts, pairs dimensions and snaps the geometry to them. Everything stays in pixels until to_mm,
 * because those steps may still change the scale. The free functions at the end hold the rules for
 * scale, arcs and border, and a separate axis correction for finished primitives.
 */
#include "modules/pdf/raster_convert/graph_path.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>

#include <opencv2/imgproc.hpp>

#include "dxf/math/angles.h"
#include "modules/annotate/dim_constraints/dim_constraints.h"
#include "modules/pdf/centerline_graph/centerline_graph.h"
#include "modules/pdf/graph_primitives/graph_primitives.h"
#include "modules/pdf/graph_redraw/regularize.h"
#include "modules/pdf/graph_redraw/texts_boxes.h"
#include "modules/pdf/raster_convert/raster_writer.h"
#include "modules/pdf/raster_deskew_plus/raster_deskew_plus.h"
#include "modules/pdf/raster_vectorizer/skeleton.h"
#include "modules/pdf/raster_vectorizer/title_scale.h"

namespace pelmio::raster_convert {

namespace rv = raster_vectorizer;
namespace gd = graph_dimensions;
using graph_prim_types::ArcPrim;
using graph_prim_types::DimRecord;
using graph_prim_types::GraphPrims;
using graph_prim_types::LinePrim;
using graph_prim_types::PointF;
using graph_prim_types::PolyPrim;
using graph_redraw::TextItem;

namespace {

// In the default rounding mode halves go to the even neighbour: 0.25 to one decimal gives 0.2.
double rounded(double v, int decimals) {
    const double f = std::pow(10.0, decimals);
    return std::nearbyint(v * f) / f;
}

// An entry already stored under the prefixed key is overwritten; anything but an object adds
// nothing.
void copy_prefixed(nlohmann::json& to, const nlohmann::json& from, const std::string& prefix) {
    if (!from.is_object()) return;
    for (auto it = from.begin(); it != from.end(); ++it) to[prefix + it.key()] = *it;
}

/// Everything the "redraw2" steps hold in pixels.
struct PixelScene {
    // Coordinates are page pixels with y downward; to_mm flips them.
    std::vector<LinePrim> lines;
    std::vector<ArcPrim> arcs;
    std::vector<PolyPrim> polys;
    // Geometry the regularisation set aside for checking. It is painted for the coverage and moved
    // by the snap like the rest, but it adds nothing to the plain segments.
    std::vector<LinePrim> check_lines;
    std::vector<PolyPrim> check_polys;
    std::vector<TextItem> texts;
    // Every pairing outcome, mismatches included; only "confirmed" and "corrected" ones are drawn
    // as dimensions.
    std::vector<DimRecord> records;
};

bool arc_in_border_band(const ArcPrim& a, double w, double h) {
    std::vector<dxf::Vec2> probes = {a.p_start, a.p_mid, a.p_end};
    // The three points of a full circle need not show how far it reaches, so its leftmost,
    // rightmost, top and bottom points are probed too.
    if (a.full) {
        probes.push_back({a.cx - a.r, a.cy});
        probes.push_back({a.cx + a.r, a.cy});
        probes.push_back({a.cx, a.cy - a.r});
        probes.push_back({a.cx, a.cy + a.r});
    }
    return rv::prim_in_border_band(probes, w, h);
}

// Tests the vertices only, not the stretches between them.
bool poly_in_border_band(const PolyPrim& p, double w, double h) {
    std::vector<dxf::Vec2> probes;
    probes.reserve(p.pts.size());
    for (const PointF& q : p.pts) probes.push_back({q[0], q[1]});
    return rv::prim_in_border_band(probes, w, h);
}

/// Paints the pixel geometry for the coverage measure.
void paint(cv::Mat& canvas, const PixelScene& s, bool with_width) {
    // A stroke is at least one pixel wide, so a width of 0.4 still leaves a trace; 2.6 becomes 3.
    // Without widths everything is drawn one pixel thin.
    const auto thickness = [with_width](double w) {
        return with_width ? std::max(1, static_cast<int>(std::nearbyint(w))) : 1;
    };
    const auto pt = [](double x, double y) {
        return cv::Point(static_cast<int>(std::nearbyint(x)), static_cast<int>(std::nearbyint(y)));
    };
    const auto polyline = [&](const std::vector<PointF>& pts, int t) {
        std::vector<cv::Point> p;
        p.reserve(pts.size());
        for (const PointF& q : pts) p.push_back(pt(q[0], q[1]));
        // A lone point draws nothing.
        if (p.size() >= 2) cv::polylines(canvas, p, false, 255, t, cv::LINE_8);
    };
    for (const auto* lines : {&s.lines, &s.check_lines})
        for (const LinePrim& l : *lines) cv::line(canvas, pt(l.p0.x, l.p0.y), pt(l.p1.x, l.p1.y), 255, thickness(l.width_px));
    for (const ArcPrim& a : s.arcs) polyline(a.sample_pts(64), thickness(a.width_px));
    for (const auto* polys : {&s.polys, &s.check_polys})
        for (const PolyPrim& p : *polys) polyline(p.pts, thickness(p.width_px));
    for (const DimRecord& r : s.records) {
        // The pieces of these dimension lines were trimmed from `lines`, so they are painted from
        // the records; otherwise their ink would count as missed. A record lacking an end or a
        // position cannot be drawn.
        if ((r.status != "confirmed" && r.status != "corrected") || !r.p1 || !r.p2 || !r.line_pos) continue;
        const bool h = r.orient == "h";
        // For a horizontal dimension `p1` and `p2` are x values and `line_pos` is y; for a
        // vertical one the roles swap.
        const cv::Point a = h ? pt(*r.p1, *r.line_pos) : pt(*r.line_pos, *r.p1);
        const cv::Point b = h ? pt(*r.p2, *r.line_pos) : pt(*r.line_pos, *r.p2);
        cv::line(canvas, a, b, 255, with_width ? 2 : 1);
    }
}

/// How near a rendered pixel ink must lie to count as drawn, and a drawn
/// pixel to ink to count as found there.
constexpr double COVERAGE_TOL_PX = 3.0;

struct Coverage {
    // Share of the structure ink that lies near the drawing.
    double ink_recall = 0.0;
    // Share of the drawn centreline pixels that lie near ink.
    double vec_precision = 0.0;
    /// Non-zero on the pixels within the tolerance of the drawing.
    cv::Mat near_drawing;
};

// Draws the scene twice. With real widths it answers how much ink is covered, so the flanks of
// thick strokes count; as thin centrelines it answers how much of the drawing rests on ink, so a
// width rounded up costs nothing. The second question uses the ink before masking, because a line
// may rightly run where text was removed. With 9000 of 10000 ink pixels near the drawing the
// recall is 0.9.
Coverage measure_coverage(const PixelScene& s, const cv::Mat& ink, const cv::Mat& ink_raw, int band) {
    cv::Mat wide = cv::Mat::zeros(ink.size(), CV_8U), centre = cv::Mat::zeros(ink.size(), CV_8U);
    paint(wide, s, true);
    paint(centre, s, false);
    Coverage c;
    c.near_drawing = graph_redraw::ink_within(wide, COVERAGE_TOL_PX);
    cv::Mat near_ink = graph_redraw::ink_within(ink_raw, COVERAGE_TOL_PX);
    // Keeps the row pointers below within bounds; the precision then comes out as 0.
    if (near_ink.size() != ink.size()) near_ink = cv::Mat::zeros(ink.size(), CV_8U);  // no ink before masking
    long long ink_n = 0, ink_near = 0, vec_n = 0, vec_near = 0;
    // The border band is left out on all four sides, since primitives there were dropped and their
    // ink would count as missed.
    for (int y = band; y < ink.rows - band; ++y) {
        const auto* structure = ink.ptr<std::uint8_t>(y);
        const auto* line = centre.ptr<std::uint8_t>(y);
        const auto* to_drawing = c.near_drawing.ptr<std::uint8_t>(y);
        const auto* to_ink = near_ink.ptr<std::uint8_t>(y);
        for (int x = band; x < ink.cols - band; ++x) {
            if (structure[x]) {
                ++ink_n;
                ink_near += to_drawing[x] != 0;
            }
            if (line[x]) {
                ++vec_n;
                vec_near += to_ink[x] != 0;
            }
        }
    }
    // Zero also stands for "nothing to measure", which avoids a division by zero.
    c.ink_recall = ink_n ? static_cast<double>(ink_near) / static_cast<double>(ink_n) : 0.0;
    c.vec_precision = vec_n ? static_cast<double>(vec_near) / static_cast<double>(vec_n) : 0.0;
    return c;
}

// The box is carried along unchanged: redraw_steps later finds the text of a dimension record by
// comparing boxes.
std::vector<gd::DimTextItem> label_items(const std::vector<TextItem>& texts) {
    std::vector<gd::DimTextItem> out;
    out.reserve(texts.size());
    for (const TextItem& t : texts) out.push_back({t.text, t.rot, t.bbox});
    return out;
}

// Looks for ASCII digits only; full-width digits are multi-byte in UTF-8 and do not match.
bool has_digit(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One trace of one page. It refers to the caller's image and options, and run() moves the
// statistics out, so an object serves for a single run.
class GraphPath {
public:
    GraphPath(const cv::Mat& gray, double px_to_mm, const GraphPathOptions& o) : gray_(gray), k_(px_to_mm), o_(o) {}

    GraphPathResult run() {
        const auto started = std::chrono::steady_clock::now();
        // These are shallow copies that share the caller's pixels; later steps replace them and
        // leave the input image alone.
        cv::Mat page = gray_, text_page = o_.gray_text;
        if (o_.regularize) {
            if (cancelled("傾きを補正中...", 4)) return cancel();
            try {
                const raster_deskew_plus::DeskewResult d = raster_deskew_plus::deskew(page, 15.0);
                stats_["redraw2_deskew_deg"] = rounded(d.angle, 2);
                // The text page must turn exactly when the line page did, or the boxes of the
                // texts would no longer lie beside their lines.
                const bool turned = raster_deskew_plus::applies_rotation({d.angle, d.confidence}, 0.05);
                if (turned && !text_page.empty()) text_page = raster_deskew_plus::rotate_image(text_page, d.angle);
                // Assigned last, so an exception above leaves the page unturned and the run goes
                // on with it.
                page = d.image;
            } catch (const std::exception& e) {
                std::cerr << "[raster] 傾き補正に失敗したため元の向きのまま続けます: " << e.what() << '\n';
            }
        }
        // Text boxes are used as coordinates of `page`, so a text page of another size is useless
        // and the line page is read instead.
        if (text_page.empty() || text_page.size() != page.size()) text_page = page;
        const int h = page.rows, w = page.cols;

        if (cancelled("文字を除去中...", 5)) return cancel();
        // `ink` has the text masked and is what gets traced; `ink_before` still has it and serves
        // wherever real ink is the evidence.
        const rv::StructureInk split = rv::masked_structure_ink(page);
        stats_["graph_text_removed"] = split.stats.value("text_removed", 0);
        stats_["graph_wavy_restored"] = split.stats.value("wavy_restored", 0);

        centerline_graph::TraceOptions trace_options;
        trace_options.progress_callback = o_.progress_callback;
        const centerline_graph::TraceResult traced = centerline_graph::trace_centerline_graph(split.ink, trace_options);
        if (traced.stats.value("cancelled", false)) return cancel();
        copy_prefixed(stats_, traced.stats, "graph_");

        if (cancelled("プリミティブへ分類中...", 88)) return cancel();
        graph_primitives::FitOptions fit;
        // The page diagonal, for instance 5000 for 3000 by 4000 pixels.
        fit.image_diag_px = std::hypot(static_cast<double>(h), static_cast<double>(w));
        fit.ink_raw = split.ink_before;
        GraphPrims prims = graph_primitives::fit_primitives(traced.paths, fit);
        copy_prefixed(stats_, prims.stats, "graph_");
        // Done before the redraw steps, so the sheet's frame takes no part in aligning lines or
        // pairing dimensions.
        stats_["graph_border_dropped"] = drop_frame(prims, w, h);

        PixelScene scene{std::move(prims.lines), std::move(prims.arcs), std::move(prims.polys), {}, {}, {}, {}};
        PixelScene before_snap;
        std::vector<TextItem> all_texts;
        if (o_.regularize) {
            // False means cancelled; every other outcome leaves a complete scene.
            if (!redraw_steps(scene, split, text_page, before_snap, all_texts)) return cancel();
        } else {
            // Without a snap the coverage is measured on the scene itself.
            before_snap = scene;
        }

        GraphPathResult out;
        // Has to follow redraw_steps, which may have replaced `k_`; converting earlier would write
        // the drawing at the old scale.
        rv::PrimsMm mm = to_mm(scene, out.segments, h);

        if (o_.compute_coverage && cv::countNonZero(split.ink) > 0) {
            if (cancelled("線カバレッジを計測中...", 94)) return cancel();
            const int band = static_cast<int>(rv::BORDER_BAND_FRAC * std::min(h, w));
            // Measured before the snap, because the snap moves lines to their written lengths and
            // thereby off the scanned ink, which would look like poor tracing.
            const Coverage c = measure_coverage(before_snap, split.ink, split.ink_before, band);
            stats_["line_coverage"] = {{"ink_recall", rounded(c.ink_recall, 4)},
                                       {"vec_precision", rounded(c.vec_precision, 4)}};
            if (o_.regularize) {
                // Reuses `near_drawing` from the coverage, so the boxes exist only when coverage
                // was measured. All texts read are passed, including those that became dimensions.
                const std::vector<graph_redraw::TodoBox> boxes =
                    graph_redraw::residual_todo_boxes(split.ink, c.near_drawing, all_texts, band);
                std::vector<dxf::Box> todo;
                // Flipping y swaps the edges: the lower pixel edge b[3] gives ymin. With h = 1000
                // and k_ = 10, the box 100, 200, 300, 400 becomes x 1000 to 3000 and y 6000 to
                // 8000.
                for (const graph_redraw::TodoBox& b : boxes)
                    todo.push_back({b[0] * k_, (h - b[3]) * k_, b[2] * k_, (h - b[1]) * k_});
                stats_["redraw2_todo_boxes"] = static_cast<int>(todo.size());
                // Stored even when empty, which tells "searched, nothing found" from "not
                // searched".
                mm.todo = std::move(todo);
            }
        }
        stats_["graph_total_sec"] =
            rounded(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 1);
        out.prims_mm = std::move(mm);
        out.stats = std::move(stats_);
        return out;
    }

private:
    bool cancelled(const char* message, int percent) const {
        return o_.progress_callback && o_.progress_callback(message, percent);
    }
    // Carries the flag alone; statistics gathered so far are dropped, and run_graph_modes tests
    // the flag before using anything else.
    static GraphPathResult cancel() {
        GraphPathResult r;
        r.stats = {{"cancelled", true}};
        return r;
    }

    // Returns how many primitives of the three kinds were removed.
    static int drop_frame(GraphPrims& p, int w, int h) {
        const std::size_t before = p.lines.size() + p.arcs.size() + p.polys.size();
        std::erase_if(p.lines, [&](const LinePrim& l) { return line_in_border_band(l.p0, l.p1, w, h); });
        std::erase_if(p.arcs, [&](const ArcPrim& a) { return arc_in_border_band(a, w, h); });
        std::erase_if(p.polys, [&](const PolyPrim& q) { return poly_in_border_band(q, w, h); });
        return static_cast<int>(before - (p.lines.size() + p.arcs.size() + p.polys.size()));
    }

    /// Regularisation, texts, scale, pairing, trimming and snap; false when cancelled.
    bool redraw_steps(PixelScene& s, const rv::StructureInk& split, const cv::Mat& text_page,
                                            PixelScene& before_snap, std::vector<TextItem>& all_texts) {
        if (cancelled("直交・整列・接合を正規化中...", 90)) return false;
        GraphPrims fitted;
        // The scene is emptied here and refilled from the regularised result below.
        fitted.lines = std::move(s.lines);
        fitted.arcs = std::move(s.arcs);
        fitted.polys = std::move(s.polys);
        graph_redraw::Regularized reg = graph_redraw::regularize_prims(fitted, split.ink_before);
        copy_prefixed(stats_, reg.stats, "redraw2_");
        s.lines = std::move(reg.prims.lines);
        s.arcs = std::move(reg.prims.arcs);
        s.polys = std::move(reg.prims.polys);
        s.check_lines = std::move(reg.prims.check_lines);
        s.check_polys = std::move(reg.prims.check_polys);

        if (cancelled("文字を読み取り中... (OCR)", 92)) return false;
        graph_redraw::RealizedTexts read = graph_redraw::realize_texts(text_page);
        copy_prefixed(stats_, read.stats, "redraw2_");
        // The full list is kept apart, because `s.texts` later loses the labels that turn into
        // dimensions.
        all_texts = read.items;

        // Paper millimetres per pixel, so `k_ / m` is the scale denominator: at 300 dpi a `k_` of
        // 8.467 means 1:100. When no scale was found before, it is 1.
        const double m = 25.4 / o_.dpi;
        const double current = k_ / m;
        bool text_scale = false;
        // A notation in the drawing says what scale the sheet was drawn at;
        // a scale the user typed, or one the labels measured on this very
        // copy, says what it is now. A sheet copied reduced still carries
        // its "1/100", and taking that over the labels would write every
        // wall 29 % short.
        if (o_.scale_source != "manual" && o_.scale_source != "dimension") {
            std::vector<std::string> texts;
            for (const TextItem& t : read.items) texts.push_back(t.text);
            // A notation close to the current scale yields nothing, so `text_scale` stays false
            // and the ladder below may still be tried.
            if (const std::optional<double> set = text_vote_denom(rv::scale_from_text_items(texts), current)) {
                k_ = m * *set;
                stats_["redraw2_scale_from_text"] = *set;
                text_scale = true;
            }
        }

        if (cancelled("寸法を実測検算中...", 93)) return false;
        const std::vector<gd::DimTextItem> labels = label_items(read.items);
        // Pairings at other scales measure against the same ink.
        const gd::DimInk label_ink(split.ink_before);
        // Runs after the notation was considered, since written lengths are compared with pixel
        // distances through `k_`.
        gd::Pairing pairing = gd::pair_dimensions(s.lines, labels, label_ink, o_.dpi, k_);
        if (ladder_wanted(pairing, o_.scale_source, text_scale)) {
            const auto pair_at = [&](double denom) {
                return gd::pair_dimensions(s.lines, labels, label_ink, o_.dpi, m * denom);
            };
            if (std::optional<LadderChoice> pick = scale_ladder(pairing, k_ / m, pair_at)) {
                // Scale and pairing are replaced together; records paired at one scale would be
                // wrong beside a `k_` of another.
                k_ = m * pick->denom;
                pairing = std::move(pick->pairing);
                stats_["redraw2_scale_from_dims"] = pick->denom;
            }
        }
        // Written even when nothing changed; correct_graph_scale decides whether the difference
        // matters.
        stats_["redraw2_scale_denom"] = rounded(k_ / m, 3);
        copy_prefixed(stats_, pairing.stats, "redraw2_");

        // Waits for the final pairing, because only its records tell which line pieces belong to
        // dimensions.
        auto [trimmed, n_trimmed] = gd::trim_dim_line_pieces(s.lines, pairing.records);
        s.lines = std::move(trimmed);
        stats_["redraw2_dim_lines_trimmed"] = n_trimmed;

        // Labels that became dimensions leave the texts; mismatches stay,
        // flagged for checking.
        for (const TextItem& t : read.items) {
            // The record carries the box of the label it came from, so equal boxes identify the
            // text exactly.
            const auto rec = std::find_if(pairing.records.begin(), pairing.records.end(),
                                          [&](const DimRecord& r) { return r.bbox == t.bbox; });
            if (rec != pairing.records.end() && (rec->status == "confirmed" || rec->status == "corrected")) continue;
            TextItem kept = t;
            // The flag sends the text to the check layer in to_mm.
            if (rec != pairing.records.end() && rec->status == "mismatch") kept.suspicious = true;
            s.texts.push_back(std::move(kept));
        }
        s.records = std::move(pairing.records);

        if (cancelled("寸法どおりに引き直し中...", 94)) return false;
        // Taken after trimming and before the snap: this copy is what the coverage is measured on.
        before_snap = s;
        std::vector<dim_constraints::TextItem> boxes;
        boxes.reserve(s.texts.size());
        // The snap gets only the boxes of the texts, in the same order as `s.texts`, so results
        // can be matched by index.
        for (const TextItem& t : s.texts) boxes.push_back({t.bbox, {}});
        auto [moved, snap] = dim_constraints::snap_to_dimensions(s.lines, s.arcs, s.polys, s.check_lines,
                                                                 s.check_polys, boxes, s.records, k_);
        // add_dimension_summary looks for the value "applied" here.
        stats_["redraw2_snap"] = snap.reason;
        stats_["redraw2_snap_constraints"] = static_cast<int>(snap.constraints.size());
        stats_["redraw2_snap_max_shift_px"] = rounded(snap.max_shift_px, 1);
        stats_["redraw2_snap_inconsistent"] = snap.inconsistent;
        // Otherwise the moved geometry is ignored and the scene stays equal to `before_snap`.
        if (snap.applied) {
            s.lines = std::move(moved.lines);
            s.arcs = std::move(moved.arcs);
            s.polys = std::move(moved.polys);
            s.check_lines = std::move(moved.check_lines);
            s.check_polys = std::move(moved.check_polys);
            // Only the boxes come back; wording and flags stay with the scene's own items.
            for (std::size_t i = 0; i < s.texts.size() && i < moved.text_items.size(); ++i)
                s.texts[i].bbox = moved.text_items[i].bbox;
            s.records = std::move(moved.dim_records);
        }
        return true;
    }

    // Converts the scene with the final `k_` and fills `segments` alongside. Positions are world
    // millimetres, but stroke widths stay paper millimetres: 3 pixels at 300 dpi are 0.254 mm at
    // any scale.
    rv::PrimsMm to_mm(const PixelScene& s, std::vector<dxf::Segment>& segments, int h) const {
        const double k = k_, paper = 25.4 / o_.dpi, denom = k_ / paper;
        // Moves the origin to the lower left corner with y upward: with h = 1000 and k = 10, pixel
        // (100, 200) becomes (1000, 8000).
        const auto P = [k, h](double x, double y) { return dxf::Vec2{x * k, (h - y) * k}; };
        const auto add_samples = [&](const ArcPrim& a) {
            // In the plain segments a curve becomes a chain of chords, even where `prims_mm` keeps
            // a true arc or circle.
            const std::vector<PointF> pts = a.sample_pts(48);
            for (std::size_t i = 1; i < pts.size(); ++i)
                segments.push_back({P(pts[i - 1][0], pts[i - 1][1]), P(pts[i][0], pts[i][1])});
        };
        rv::PrimsMm mm;
        for (const LinePrim& l : s.lines) {
            mm.lines.push_back({P(l.p0.x, l.p0.y), P(l.p1.x, l.p1.y), l.width_px * paper, l.linetype});
            segments.push_back({mm.lines.back().start, mm.lines.back().end});
        }
        for (const ArcPrim& a : s.arcs) {
            const dxf::Vec2 c = P(a.cx, a.cy);
            if (a.full) {
                mm.circles.push_back({c, a.r * k, a.width_px * paper});
            } else {
                // Angles are taken from converted points, after y was flipped, so they already
                // count counterclockwise.
                const auto angle = [&c](const dxf::Vec2& p) { return std::atan2(p.y - c.y, p.x - c.x) * dxf::RAD_TO_DEG; };
                const auto [start, end] = ccw_arc_angles(angle(P(a.p_start.x, a.p_start.y)), angle(P(a.p_mid.x, a.p_mid.y)),
                                                         angle(P(a.p_end.x, a.p_end.y)));
                mm.arcs.push_back({c, a.r * k, start, end, a.width_px * paper});
            }
            add_samples(a);
        }
        const auto poly_mm = [&](const PolyPrim& p, bool with_segments) {
            std::vector<dxf::Vec2> pts;
            pts.reserve(p.pts.size());
            for (const PointF& q : p.pts) pts.push_back(P(q[0], q[1]));
            if (with_segments)
                for (std::size_t i = 1; i < pts.size(); ++i) segments.push_back({pts[i - 1], pts[i]});
            return pts;
        };
        for (const PolyPrim& p : s.polys) mm.polys.push_back({poly_mm(p, true), p.width_px * paper, p.closed});
        // Mode "graph" ends here and leaves the optional lists unset.
        if (!o_.regularize) return mm;

        if (!s.check_lines.empty() || !s.check_polys.empty()) {
            // Both lists are created as soon as either has content, so a reader finds them
            // together or not at all.
            mm.check_lines.emplace();
            mm.check_polys.emplace();
            for (const LinePrim& l : s.check_lines)
                mm.check_lines->push_back({P(l.p0.x, l.p0.y), P(l.p1.x, l.p1.y), l.width_px * paper});
            // Passing false keeps geometry that is still to be checked out of the plain segments.
            for (const PolyPrim& p : s.check_polys) mm.check_polys->push_back({poly_mm(p, false), p.width_px * paper});
        }
        if (!s.texts.empty()) {
            mm.texts.emplace();
            for (const TextItem& t : s.texts) {
                // The order matters: a suspicious text goes to the check layer even if it is a
                // numeric pattern, and a pattern without a digit counts as ordinary text.
                const char* layer = t.suspicious                               ? REDRAW_CHECK_LAYER
                                    : t.kind == "pattern" && has_digit(t.text) ? REDRAW_DIM_LAYER
                                                                               : REDRAW_TEXT_LAYER;
                // The insertion point is the lower left corner of the box, since b[3] is its lower
                // edge in pixels. The height is found on paper and scaled up: 2.5 mm at 1:100 is
                // written as 250.
                mm.texts->push_back({P(t.bbox[0], t.bbox[3]), text_paper_height_mm(t.bbox, t.rot, o_.dpi) * denom, t.text,
                                     t.rot == 90 ? 90 : 0, layer});
            }
        }
        if (!s.records.empty()) {
            mm.dims.emplace();
            for (const DimRecord& r : s.records) {
                if ((r.status != "confirmed" && r.status != "corrected") || !r.p1 || !r.p2 || !r.line_pos) continue;
                // Sorting makes `p1` the left end, or for a vertical dimension the lower one: the
                // larger pixel y lies further down the page.
                const double a = std::min(*r.p1, *r.p2), b = std::max(*r.p1, *r.p2), lp = *r.line_pos;
                rv::PrimsMm::Dim d;
                const bool horizontal = r.orient == "h";
                d.p1 = horizontal ? P(a, lp) : P(lp, b);
                d.p2 = horizontal ? P(b, lp) : P(lp, a);
                // The measured points lie on the dimension line itself, so its base point is
                // simply one of them.
                d.base = d.p1;
                d.angle = horizontal ? 0 : 90;
                d.text = r.text;
                d.status = r.status;
                d.corrected_from = r.corrected_from;
                mm.dims->push_back(std::move(d));
            }
        }
        return mm;
    }

    const cv::Mat& gray_;
    // World millimetres per pixel. It starts as the caller's value, and redraw_steps may replace
    // it from a notation or from the dimensions.
    double k_;
    const GraphPathOptions& o_;
    nlohmann::json stats_ = nlohmann::json::object();
};

} // namespace

// A box 46 pixels high at 300 dpi gives 40 * 25.4 / 300 * 0.62 = 2.1 mm. Very small boxes count as
// 4 pixels, and the result is held between 1.2 and 4.0 mm. For text turned by 90 degrees the box
// width is the character height.
double text_paper_height_mm(const std::array<int, 4>& bbox, int rot, double dpi) {
    // The character height less the reader's padding, shrunk to the letters' body.
    const double bh = rot == 90 ? bbox[2] - bbox[0] : bbox[3] - bbox[1];
    return std::clamp(std::max(bh - 6.0, 4.0) * 25.4 / dpi * 0.62, 1.2, 4.0);
}

// Orders the two ends so that the counterclockwise sweep passes the middle point. Ends 0 and 180
// with middle 90 stay (0, 180); with middle 270 they become (180, 0).
std::pair<double, double> ccw_arc_angles(double a0, double am, double a1) {
    const auto ccw = [](double from, double to) {
        // fmod keeps the sign, so going from 350 to 10 gives -340, which is lifted to 20.
        const double d = std::fmod(to - from, 360.0);
        return d < 0 ? d + 360.0 : d;
    };
    if (ccw(a0, am) <= ccw(a0, a1)) return {a0, a1};
    return {a1, a0};
}

// The midpoint tells a line that runs along the edge from one that crosses the sheet between two
// borders.
bool line_in_border_band(const dxf::Vec2& p0, const dxf::Vec2& p1, double w, double h) {
    const dxf::Vec2 probes[] = {p0, {(p0.x + p1.x) / 2.0, (p0.y + p1.y) / 2.0}, p1};
    return rv::prim_in_border_band(probes, w, h);
}

// Returns a value only when the scale should change. At a current 1:100 a vote of 104 lies within
// 5 % and is ignored, while 50 is taken.
std::optional<double> text_vote_denom(std::optional<double> vote, double current) {
    if (!vote) return std::nullopt;
    if (std::abs(*vote - current) <= 0.05 * std::max(current, 1e-9)) return std::nullopt;
    return vote;
}

// Other scales are tried only when neither title, labels nor notation gave one and the first
// pairing did badly. With 20 numeric labels fewer than 5 confirmed is bad; with 4 labels, fewer
// than 3. Below 4 labels there is too little to vote with.
bool ladder_wanted(const gd::Pairing& first, const std::string& scale_source, bool text_scale_found) {
    const int numeric = first.stats.value("dim_numeric", 0), confirmed = first.stats.value("dim_confirmed", 0);
    return scale_source == "none" && !text_scale_found && numeric >= 4 &&
           confirmed < std::max(3.0, 0.25 * numeric);
}

// Repeats the pairing at each standard denominator and keeps the one confirming most labels.
std::optional<LadderChoice> scale_ladder(const gd::Pairing& first, double current,
                                         const std::function<gd::Pairing(double)>& pair_at) {
    const int numeric = first.stats.value("dim_numeric", 0), confirmed = first.stats.value("dim_confirmed", 0);
    std::optional<LadderChoice> best;
    // Starting below zero lets the first candidate in even with no confirmation; the test at the
    // end sorts out weak winners.
    int best_confirmed = -1;
    for (const double denom : LADDER_DENOMS) {
        // The current scale was already measured by `first`, so anything within 2 % of it is not
        // paired again.
        if (std::abs(denom - current) <= 0.02 * current) continue;
        gd::Pairing p = pair_at(denom);
        const int n = p.stats.value("dim_confirmed", 0);
        // A strict comparison: on a tie the earlier entry of the list stays.
        if (n > best_confirmed) {
            best_confirmed = n;
            best = LadderChoice{denom, std::move(p)};
        }
    }
    // The winner must confirm at least 3 labels, 40 % of the numeric ones, and twice as many as
    // before. With 10 labels and 2 confirmed at first, 4 is enough and 3 is not.
    if (!best || best_confirmed < std::max(3.0, 0.4 * numeric) || best_confirmed < 2 * confirmed) return std::nullopt;
    return best;
}

GraphPathResult graph_segments_from_image(const cv::Mat& gray, double px_to_mm, const GraphPathOptions& options) {
    return GraphPath(gray, px_to_mm, options).run();
}

// Stretches finished primitives by separate factors for x and y, measured from the page's lower
// left corner. Stroke widths, text heights and angles keep their values.
rv::PrimsMm apply_axis_correction_to_prims(const rv::PrimsMm& prims, double kx, double ky) {
    rv::PrimsMm out = prims;
    const auto S = [kx, ky](const dxf::Vec2& p) { return dxf::Vec2{p.x * kx, p.y * ky}; };
    for (auto& l : out.lines) {
        l.start = S(l.start);
        l.end = S(l.end);
    }
    for (auto& p : out.polys)
        for (auto& q : p.points) q = S(q);
    // With equal factors circles stay circles, so one factor serves for the radius.
    if (std::abs(kx - ky) <= 1e-9) {
        for (auto& a : out.arcs) {
            a.centre = S(a.centre);
            a.radius *= kx;
        }
        for (auto& c : out.circles) {
            c.centre = S(c.centre);
            c.radius *= kx;
        }
    } else {
        // A stretched circle is an ellipse: its points are stretched instead.
        out.arcs.clear();
        // The lists are emptied in the copy, and the loops below read the untouched originals in
        // `prims`.
        out.circles.clear();
        for (const auto& a : prims.arcs) {
            // An arc from 350 to 10 gives -340 and is lifted to a sweep of 20 degrees. Equal
            // angles mean a full turn, not an empty arc.
            double sweep = std::fmod(a.end_angle - a.start_angle, 360.0);
            if (sweep < 0) sweep += 360.0;
            if (sweep == 0.0) sweep = 360.0;
            rv::PrimsMm::Poly p{{}, a.width, false};
            for (int i = 0; i < 48; ++i) {
                // Dividing by 47 for 48 points puts the first and the last exactly on the arc's
                // two ends.
                const double t = (a.start_angle + sweep * i / 47.0) * dxf::DEG;
                // The point is computed on the true circle first and stretched afterwards;
                // stretching centre and radius alone could not give an ellipse.
                p.points.push_back({(a.centre.x + a.radius * std::cos(t)) * kx, (a.centre.y + a.radius * std::sin(t)) * ky});
            }
            out.polys.push_back(std::move(p));
        }
        for (const auto& c : prims.circles) {
            rv::PrimsMm::Poly p{{}, c.width, true};
            for (int i = 0; i < 63; ++i) {
                // Dividing by 63 leaves the closing point out of the loop; the first point is
                // repeated afterwards, so the outline closes exactly on itself with 64 points.
                const double t = dxf::TAU * i / 63.0;
                p.points.push_back({(c.centre.x + c.radius * std::cos(t)) * kx, (c.centre.y + c.radius * std::sin(t)) * ky});
            }
            p.points.push_back(p.points.front());
            out.polys.push_back(std::move(p));
        }
    }
    if (out.check_lines)
        for (auto& l : *out.check_lines) {
            l.start = S(l.start);
            l.end = S(l.end);
        }
    if (out.check_polys)
        for (auto& p : *out.check_polys)
            for (auto& q : p.points) q = S(q);
    // Only the insertion point moves.
    if (out.texts)
        for (auto& t : *out.texts) t.insert = S(t.insert);
    if (out.dims)
        for (auto& d : *out.dims) {
            d.p1 = S(d.p1);
            d.p2 = S(d.p2);
            d.base = S(d.base);
        }
    // Positive factors keep each minimum below its maximum; a negative one would swap them.
    if (out.todo)
        for (auto& b : *out.todo) b = {b.xmin * kx, b.ymin * ky, b.xmax * kx, b.ymax * ky};
    return out;
}

} // namespace pelmio::raster_convert
