#include "modules/pdf/raster_redraw/pipeline.h"

#include <cxxabi.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <future>
#include <mutex>
#include <memory>
#include <typeinfo>

#include <opencv2/imgproc.hpp>

#include "core/base/job_context.h"
#include "core/base/log.h"
#include "core/base/user_error.h"
#include "modules/pdf/local_http/local_http.h"
#include "modules/pdf/ocr_jp/ocr_jp.h"
#include "modules/pdf/pdf_image_cleaner/pdf_image_cleaner.h"
#include "modules/pdf/raster_deskew_plus/raster_deskew_plus.h"
#include "modules/pdf/raster_redraw/frame.h"
#include "modules/pdf/raster_redraw/output.h"
#include "modules/pdf/raster_redraw/verify.h"
#include "modules/pdf/raster_vectorizer/page_gray.h"
#include "modules/pdf/raster_vectorizer/raster_result.h"
#include "modules/pdf/raster_vectorizer/title_scale.h"
#include "modules/pdf/vellumix_pipeline/page_assessment.h"

namespace pelmio::raster_redraw {

namespace {

constexpr const char* CANCELLED = "キャンセルされました";
/// A page narrower than this (pixels) holds no drawing to redraw.
constexpr int MIN_PAGE_SIDE_PX = 32;
/// A page with less paper than this share is black, not a drawing.
constexpr double MIN_PAPER_SHARE = 0.05;
/// The confidence a measured skew needs before the page is turned.
constexpr double DESKEW_MIN_CONFIDENCE = 0.05;
/// Grey below this is ink on any paper: yellowed or stained paper, a faint
/// grid and the haze the cleaner judges all stay well above it (the ink
/// threshold is 160).
constexpr int PLAIN_INK_LEVEL = 100;

/// Divided rather than multiplied back, so that 0.144 prints as 0.144.
double round_to(double v, double unit) { return std::round(v / unit) / std::round(1.0 / unit); }

std::string type_name(const std::exception& e) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? name.get() : typeid(e).name();
}

/// The engine's name as the user knows it.
std::string engine_label(const std::string& backend) {
    return backend == ocr_jp::BACKEND_TESSERACT ? "Tesseract" : backend;
}

std::string denom_text(double d) { return std::to_string(static_cast<long long>(std::llround(d))); }

/// The stage checks of one run.
class Stages {
public:
    explicit Stages(const RedrawProgress& progress) : _progress(progress) {}
    void check(const std::string& message, int percent) const {
        if (_progress && _progress(message, percent)) throw RedrawCancelled();
    }

private:
    const RedrawProgress& _progress;
};

bool in_band(double pos, double band, double extent) { return band <= pos && pos <= extent - band; }

/// The reads by the OCR engine that run beside the geometry: the title band
/// from the page as first rendered, and the whole page as levelled. Each read is what
/// it would be alone, so the result does not depend on which ends first.
/// When the title band states no scale, its read falls back to the texts
/// of the whole page; when the run reads that very picture (a page neither
/// cleaned nor turned), the title takes the run's read instead of reading
/// the page a second time. A run that ends early stops the page read and
/// waits for both, so that no read outlives the pictures of its run.
class BackgroundReads {
public:
    BackgroundReads() : same_page_(same_page_told_.get_future().share()) {}
    BackgroundReads(const BackgroundReads&) = delete;
    BackgroundReads& operator=(const BackgroundReads&) = delete;
    ~BackgroundReads() {
        job_.cancel();
        tell_same_page(false);
        if (title_.valid()) title_.wait();
        if (page_.valid()) page_.wait();
#if defined(__GLIBC__)
        // What the reading threads freed stays with their own heaps, which
        // the next run's main thread does not reuse: handed back, it does
        // not lift the next run's peak.
        malloc_trim(0);
#endif
    }

    void start_title(const cv::Mat& first, int dpi) {
        title_ = std::async(std::launch::async, [this, first, dpi]() -> std::optional<double> {
            try {
                const std::string engine = ocr_jp::select_backend();
                if (engine.empty()) return std::nullopt;
                return raster_vectorizer::scale_from_title_bands(
                           first, 0.14, engine, raster_vectorizer::title_band_ocr(engine, dpi),
                           [this](const cv::Mat& page) { return page_texts_for_title(page); })
                    .first;
            } catch (const std::exception& e) {
                log_line("redraw", std::string("表題欄の OCR に失敗: ") + e.what());
                return std::nullopt;
            }
        });
    }
    std::optional<double> title() { return title_.valid() ? title_.get() : std::nullopt; }

    /// Starts the page read of `gray`; `as_first_rendered` when it is the
    /// very picture the title read has.
    void start_page(const cv::Mat& gray, bool as_first_rendered) {
        page_ = std::async(std::launch::async, [gray, this] {
                    std::vector<PageText> texts;
                    try {
                        for (const ocr_jp::OcrTextBox& box : ocr_jp::read_page(gray, 0.75, &job_))
                            texts.push_back({box.bbox, box.text, box.rot});
                    } catch (const std::exception& e) {
                        log_line("redraw", std::string("ページの OCR に失敗: ") + e.what());
                        texts.clear();
                    }
                    return texts;
                }).share();
        tell_same_page(as_first_rendered);
    }
    /// Says that the page is not read (no engine), so the title reads its own.
    void no_page_read() { tell_same_page(false); }
    bool page_started() const { return page_.valid(); }
    std::vector<PageText> page() { return page_.valid() ? page_.get() : std::vector<PageText>{}; }

private:
    void tell_same_page(bool same) {
        std::lock_guard<std::mutex> guard(told_lock_);
        if (told_) return;
        told_ = true;
        same_page_told_.set_value(same);
    }

    std::vector<std::string> page_texts_for_title(const cv::Mat& page) {
        std::vector<std::string> texts;
        if (same_page_.get() && page_.valid()) {
            for (const PageText& t : page_.get()) texts.push_back(t.text);
            return texts;
        }
        if (job_.is_cancelled()) return texts;
        return raster_vectorizer::page_texts(page);
    }

    JobContext job_;
    std::promise<bool> same_page_told_;
    std::shared_future<bool> same_page_;
    std::mutex told_lock_;
    bool told_ = false;
    std::future<std::optional<double>> title_;
    std::shared_future<std::vector<PageText>> page_;
};

void run(RedrawResult& res, const std::string& pdf_path, int page, int dpi, double caller_denom,
         const std::string& vlm, const RedrawProgress& progress) {
    const Stages stages(progress);
    if (dpi <= 0) throw UserError("解像度 (dpi) は正の値を指定してください。");
    const double f = resolution_factor(dpi);

    // 1. The page as first rendered; the title band is read from this one.
    stages.check("画像を読み込み中...", 3);
    cv::Mat first = raster_vectorizer::load_page_gray(pdf_path, page, dpi);
    if (first.empty() || std::min(first.rows, first.cols) < MIN_PAGE_SIDE_PX)
        throw UserError("ページが小さすぎて清書できません。");
    if (cv::countNonZero(first >= raster_vectorizer::INK_THRESHOLD) < MIN_PAPER_SHARE * first.total())
        throw UserError("ページがほぼ全面黒く、図面として読み取れません。");
    BackgroundReads reads;
    // The title band is read beside the rest, only when the caller gave no scale.
    if (!(caller_denom > 0.0)) reads.start_title(first, dpi);

    // 2. Degradation, and the cleaner for a page that needs it. The cleaned
    // page is a picture of its own: the first render stays as it was for
    // the title band.
    cv::Mat gray = first;
    {
        cv::Mat bgr;
        cv::cvtColor(first, bgr, cv::COLOR_GRAY2BGR);
        const double score = vellumix_pipeline::estimate_degradation_at(bgr, dpi);
        res.stats["degradation_score"] = round_to(score, 0.001);
        if (score >= raster_vectorizer::DEGRADATION_CLEAN_THRESHOLD) {
            stages.check("劣化画像をクリーニング中...", 8);
            pdf_image_cleaner::PdfImageCleaner cleaner(pdf_image_cleaner::CleaningPreset::PRESERVE_LINES_RECOVER,
                                                       false);
            const cv::Mat cleaned = cleaner.clean_array(bgr);
            if (cleaned.channels() == 3) {
                cv::Mat cleaned_gray;
                cv::cvtColor(cleaned, cleaned_gray, cv::COLOR_BGR2GRAY);
                gray = cleaned_gray;
            } else {
                gray = cleaned;
            }
            res.stats["auto_clean_applied"] = true;
        }
    }

    // 3. Level. The cleaner's closing of the paper with a 2 × 2 square takes
    // every stroke one pixel wide, and a printed hairline is one black
    // pixel between two grey ones: on a page cleaned for its specks the
    // hairline walls, sashes and dimension lines would be gone. What is
    // plainly dark on the page as rendered is ink whatever the cleaner
    // says; it is levelled with the page.
    const bool cleaned_page = res.stats.value("auto_clean_applied", false);
    cv::Mat plain_dark;
    {
        raster_deskew_plus::DeskewResult levelled =
            raster_deskew_plus::deskew(gray, 10.0, false, DESKEW_MIN_CONFIDENCE);
        res.stats["deskew_deg"] = round_to(levelled.angle, 0.001);
        if (cleaned_page) {
            const raster_deskew_plus::SkewMeasure skew{levelled.angle, levelled.confidence};
            const cv::Mat as_rendered = raster_deskew_plus::applies_rotation(skew, DESKEW_MIN_CONFIDENCE)
                                            ? raster_deskew_plus::rotate_image(first, skew.angle)
                                            : first;
            plain_dark = (as_rendered < PLAIN_INK_LEVEL) / 255;
        }
        gray = levelled.image;
    }
    // Only the title read needs the first render now, and it holds its own
    // reference: the page is not kept through the run a second time.
    const bool as_first_rendered = first.size() == gray.size() && cv::countNonZero(first != gray) == 0;
    first.release();
    const int W = gray.cols, H = gray.rows;

    // 4. Ink, and the OCR source picture (ink black on white). The
    // cleaner's own ink stays beside it for the lettering mask, which
    // hairlines would join to the lettering they touch, and for the
    // verification, whose passes bridge gaps over any ink in line and
    // would run a wall on along the hairline extension lines of the
    // dimensions.
    cv::Mat ink = (gray < raster_vectorizer::INK_THRESHOLD) / 255;
    cv::Mat cleaned_ink;
    if (!plain_dark.empty()) {
        cleaned_ink = despeckle(ink, f, 25.0);
        cv::bitwise_or(ink, plain_dark, ink);
        plain_dark.release();
    }
    ink = despeckle(ink, f, 25.0);
    const cv::Mat& judged_ink = cleaned_ink.empty() ? ink : cleaned_ink;
    const cv::Mat ocr_src = 255 - ink * 255;

    // 5. Page OCR. The page is read beside the later stages and its texts
    // are placed last. The read starts once the circles are found: beside
    // the full page's circle transform the two passes' memory would take
    // the run past its bound.
    res.stats["ocr_texts"] = -1;
    const std::string backend = ocr_jp::select_backend();
    if (!backend.empty()) {
        stages.check("注記を読み取り中... (" + engine_label(backend) + ")", 15);
    } else {
        reads.no_page_read();
    }

    // 6. Structure ink and dash chains.
    stages.check("構造と破線を認識中...", 20);
    // The lettering mask goes by a component's box: a short wall or a
    // window's sash standing free is the size of a character, and a line in
    // the top band of the page the size of a title. A straight stroke long
    // enough to make a cluster on its own is no lettering all the same.
    const cv::Mat structure = redraw_structure(judged_ink, ink, f);
    const std::vector<DashChain> chains = find_dash_chains(ink, f, false);
    res.stats["dash_chains"] = static_cast<int>(chains.size());

    // 7. Lines, bucketed and clustered; the border band is the sheet's edge.
    stages.check("線を抽出中...", 32);
    const std::vector<dxf::Segment> segments = hough_segments(structure, f);
    res.stats["hough_segments"] = static_cast<int>(segments.size());
    const auto [hs, vs, ds] = bucket_segments(segments);
    const double band = BORDER_BAND_FRAC * std::min(W, H);
    std::vector<AxisCluster> h_clusters, v_clusters;
    for (AxisCluster& c : cluster_positions(hs, "h", f, structure))
        if (in_band(c.pos_px, band, H)) h_clusters.push_back(std::move(c));
    for (AxisCluster& c : cluster_positions(vs, "v", f, structure))
        if (in_band(c.pos_px, band, W)) v_clusters.push_back(std::move(c));

    // 8. Runs from the real ink.
    stages.check("実インクでランを判定中...", 45);
    for (std::vector<AxisCluster>* clusters : {&h_clusters, &v_clusters}) {
        std::vector<AxisCluster> kept;
        for (AxisCluster& c : *clusters) {
            scan_cluster_runs(structure, c, f);
            if (!c.runs.empty()) kept.push_back(std::move(c));
        }
        *clusters = merge_split_clusters(std::move(kept), f);
    }

    // 9–10. Dashed lines into the clusters; clusters numbered by position.
    add_dash_chains(h_clusters, v_clusters, chains, f, W, H, band);
    for (std::vector<AxisCluster>* clusters : {&h_clusters, &v_clusters}) {
        std::stable_sort(clusters->begin(), clusters->end(),
                         [](const AxisCluster& a, const AxisCluster& b) { return a.pos_px < b.pos_px; });
        for (std::size_t k = 0; k < clusters->size(); ++k) (*clusters)[k].index = static_cast<int>(k);
    }
    res.stats["h_clusters"] = static_cast<int>(h_clusters.size());
    res.stats["v_clusters"] = static_cast<int>(v_clusters.size());

    // 11. Diagonals and circles.
    const std::vector<dxf::Segment> diagonals = merge_diag_segments(ds, f);
    const std::vector<dxf::Circle> circles = guard_circles(res, detect_circles(structure, f, h_clusters, v_clusters));
    res.stats["diag_lines"] = static_cast<int>(diagonals.size());
    res.stats["circles"] = static_cast<int>(circles.size());
    if (!backend.empty()) reads.start_page(gray, as_first_rendered);

    // 12. Title scale (only when the caller gave none) and the vision model.
    stages.check("寸法を読み取り中...", 58);
    const std::optional<double> title = reads.title();
    std::optional<std::string> model;
    if (vlm != "off") {
        local_http::VlmConfig config = local_http::vlm_config();
        config.vlm = vlm;
        model = local_http::vlm_pick_model(config);
    }
    res.stats["vlm_model"] = model.value_or("none");

    // 13. Dimension constraints.
    GateResult gate;
    try {
        nlohmann::json reading = nlohmann::json::object();
        const std::vector<DimCandidate> cands = collect_dim_candidates(ink, ocr_src, dpi, model, &reading, progress);
        gate = gate_dims(cands, v_clusters, h_clusters, title, dpi);
        for (auto it = reading.begin(); it != reading.end(); ++it) gate.stats[it.key()] = it.value();
        res.stats["dim_calib"] = gate.stats;
    } catch (const RedrawCancelled&) {
        throw;
    } catch (const std::exception& e) {
        gate = GateResult{};
        res.stats["dim_calib"] = {{"error", e.what()}};
    }

    // 14. Scale.
    decide_scale(res, gate.scale, caller_denom, title, dpi, gate.constraints);
    res.stats["n_dim_constraints"] = static_cast<int>(gate.constraints.size());
    const double s = res.scale_mm_per_px;
    res.page_size_mm = {W * s, H * s};
    const double top = H * s;

    // 15. Axis solve.
    stages.check("座標を解いています (寸法拘束LSQ)...", 72);
    std::vector<DimConstraint> v_cons, h_cons;
    for (const DimConstraint& c : gate.constraints) (c.axis == "v" ? v_cons : h_cons).push_back(c);
    const AxisSolveReport solve_v = solve_axis(v_clusters, v_cons, s);
    const AxisSolveReport solve_h = solve_axis(h_clusters, h_cons, s);
    res.stats["solve_v"] = {{"residual_mm", solve_v.residual_mm}, {"n_constraints", solve_v.n_constraints}};
    res.stats["solve_h"] = {{"residual_mm", solve_h.residual_mm}, {"n_constraints", solve_h.n_constraints}};

    // 16. Axis lines with their ends on the perpendicular clusters.
    const auto axis_lines = [&](const std::vector<AxisCluster>& clusters, const std::vector<AxisCluster>& perp) {
        for (const AxisCluster& c : clusters)
            for (const AxisRun& r : c.runs) {
                const double e0 = snap_end(r.lo, c.pos_px, perp, f, s);
                const double e1 = snap_end(r.hi, c.pos_px, perp, f, s);
                if (e1 <= e0) continue;
                RedrawResult::LineMeta meta;
                meta.axis = RedrawResult::LineMeta::Axis{c.axis, c.pos_px, r.lo, r.hi};
                const dxf::Segment line = c.axis == "h" ? dxf::Segment{{e0, top - c.pos_mm}, {e1, top - c.pos_mm}}
                                                        : dxf::Segment{{c.pos_mm, top - e0}, {c.pos_mm, top - e1}};
                append_line(res, {line, r.style}, meta);
            }
    };
    axis_lines(h_clusters, v_clusters);
    axis_lines(v_clusters, h_clusters);

    // 17. Diagonals and circles.
    for (const dxf::Segment& d : diagonals)
        append_line(res, {{{d.a.x * s, top - d.a.y * s}, {d.b.x * s, top - d.b.y * s}}, "solid"});
    for (const dxf::Circle& c : circles) res.circles_mm.push_back({{c.center.x * s, top - c.center.y * s}, c.radius * s});

    // 18. Dimensions between the solved clusters.
    const auto by_index = [](const std::vector<AxisCluster>& clusters, int index) -> const AxisCluster* {
        for (const AxisCluster& c : clusters)
            if (c.index == index) return &c;
        return nullptr;
    };
    for (const DimConstraint& c : gate.constraints) {
        const std::vector<AxisCluster>& clusters = c.axis == "v" ? v_clusters : h_clusters;
        const AxisCluster* ci = by_index(clusters, c.i);
        const AxisCluster* cj = by_index(clusters, c.j);
        if (!ci || !cj) continue;
        RedrawResult::Dim dim;
        if (c.axis == "v") {
            const double y = top - c.line_px * s;
            dim = {{ci->pos_mm, y}, {cj->pos_mm, y}, {(ci->pos_mm + cj->pos_mm) / 2.0, y}, 0.0, c.value_mm};
        } else {
            const double x = c.line_px * s;
            dim = {{x, top - ci->pos_mm}, {x, top - cj->pos_mm}, {x, top - (ci->pos_mm + cj->pos_mm) / 2.0}, 90.0,
                   c.value_mm};
        }
        res.dims_mm.push_back(dim);
    }

    // 19. Verify and refine.
    try {
        res.stats["verify"] = verify_and_refine(res, structure, judged_ink, ocr_src, f, model, VERIFY_MAX_ITER, progress);
        const auto open = std::count_if(res.todo_regions.begin(), res.todo_regions.end(), [](const auto& t) {
            return t.kind == "element" || t.kind == "unknown";
        });
        if (open > 0)
            res.warnings.push_back("未回収の図形候補が " + std::to_string(open) +
                                   " 領域あります — PELMIO_REDRAW_TODO レイヤの枠を確認してください (文字/シミは枠のラベルで区別)。");
        if (!res.check_lines.empty())
            res.warnings.push_back("実インクの支持が弱い線 " + std::to_string(res.check_lines.size()) +
                                   " 本を PELMIO_REDRAW_CHECK レイヤに隔離しました — レイヤ選択でまとめて確認/削除できます。");
    } catch (const RedrawCancelled&) {
        throw;
    } catch (const std::exception& e) {
        res.stats["verify"] = {{"error", e.what()}};
    }

    // 20. Frame.
    try {
        res.frame = build_frame_template(res);
    } catch (const std::exception& e) {
        log_line("redraw", std::string("図枠を作れません: ") + e.what());
    }

    // 21. Underlay.
    try {
        std::vector<std::uint8_t> png = encode_underlay_png(build_underlay_png(gray, ink, f));
        if (!png.empty()) res.underlay_png = std::move(png);
    } catch (const std::exception& e) {
        log_line("redraw", std::string("下絵を作れません: ") + e.what());
    }

    // 22–23. Page texts, then all texts thinned where they overlap.
    std::vector<PageText> page_texts;
    if (reads.page_started()) {
        page_texts = reads.page();
        res.stats["ocr_texts"] = static_cast<int>(page_texts.size());
    }
    const std::vector<RedrawResult::Text> placed = place_page_texts(page_texts, s, res.scale_denom, H);
    res.stats["ocr_texts_emitted"] = static_cast<int>(placed.size());
    res.texts_mm.insert(res.texts_mm.end(), placed.begin(), placed.end());
    res.stats["texts_overlap_dropped"] = thin_overlapping_texts(res.texts_mm);

    // 24.
    res.stats["lines"] = static_cast<int>(res.lines_mm.size());
    res.stats["arcs"] = static_cast<int>(res.arcs_mm.size());
    res.success = true;
}

} // namespace

std::vector<dxf::Circle> guard_circles(RedrawResult& res, std::vector<dxf::Circle> circles) {
    if (static_cast<int>(circles.size()) <= CIRCLE_GUARD) return circles;
    res.stats["circles_suppressed"] = static_cast<int>(circles.size());
    res.warnings.push_back("円の検出を見送り: " + std::to_string(circles.size()) +
                           "個は窓ハッチ等の質感の誤認とみられます (実在の円記号は通常数十個以下)。");
    return {};
}

void add_dash_chains(std::vector<AxisCluster>& h_clusters, std::vector<AxisCluster>& v_clusters,
                     const std::vector<DashChain>& chains, double f, double width_px, double height_px,
                     double band_px) {
    for (const DashChain& chain : chains) {
        const bool h = chain.axis == "h";
        if (!in_band(chain.pos, band_px, h ? height_px : width_px)) continue;
        std::vector<AxisCluster>& clusters = h ? h_clusters : v_clusters;
        const auto near = std::find_if(clusters.begin(), clusters.end(), [&](const AxisCluster& c) {
            return std::abs(c.pos_px - chain.pos) <= CLUSTER_POS_TOL_PX * f;
        });
        if (near != clusters.end()) {
            near->runs.push_back({chain.lo, chain.hi, "dashed"});
        } else {
            AxisCluster c;
            c.axis = chain.axis;
            c.pos_px = chain.pos;
            c.runs.push_back({chain.lo, chain.hi, "dashed"});
            clusters.push_back(std::move(c));
        }
    }
}

void decide_scale(RedrawResult& res, std::optional<double> s_dim, double caller_denom,
                  std::optional<double> title_denom, double dpi, std::vector<DimConstraint>& constraints) {
    const double paper = 25.4 / dpi;
    if (s_dim && *s_dim > 0.0) {
        const double measured = round_to(*s_dim / paper, 0.1);
        const auto far_from = [&](double known) {
            return known > 0.0 && std::abs(measured - known) > SCALE_MISMATCH_SHARE * known;
        };
        // The scale the page states otherwise: the user's, else the title's.
        const double known = caller_denom > 0.0 ? caller_denom : title_denom.value_or(0.0);
        if (far_from(known) && static_cast<int>(constraints.size()) < MIN_OVERRULING_CONSTRAINTS) {
            // One or two readings against a stated scale: a misread label is
            // far likelier than a copy off by a fifth, which shows in many labels.
            const bool typed = caller_denom > 0.0;
            res.warnings.push_back(std::string(typed ? "指定縮尺" : "表題縮尺") + " 1:" + denom_text(known) +
                                   " と寸法実測 1:" + denom_text(measured) + " が乖離 — 寸法" +
                                   std::to_string(constraints.size()) + "個だけの読み取りは採らず、" +
                                   (typed ? "指定縮尺" : "表題縮尺") + "で清書しています。");
            constraints.clear();
            res.scale_mm_per_px = paper * known;
            res.scale_denom = known;
            res.scale_source = typed ? "manual" : "ocr";
            return;
        }
        res.scale_mm_per_px = *s_dim;
        res.scale_denom = measured;
        res.scale_source = "dimension";
        if (caller_denom > 0.0 && far_from(caller_denom))
            res.warnings.push_back("指定縮尺 1:" + denom_text(caller_denom) + " と寸法実測 1:" + denom_text(measured) +
                                   " が乖離 — 実測 (書かれた寸法) で清書しています。");
        if (title_denom && far_from(*title_denom))
            res.warnings.push_back("表題縮尺 1:" + denom_text(*title_denom) + " と寸法実測 1:" + denom_text(measured) +
                                   " が乖離 — 縮小/拡大コピーの疑い。実測 (書かれた寸法) で清書しています。");
        return;
    }
    if (caller_denom > 0.0) {
        res.scale_mm_per_px = paper * caller_denom;
        res.scale_denom = caller_denom;
        res.scale_source = "manual";
        return;
    }
    if (title_denom && *title_denom > 0.0) {
        res.scale_mm_per_px = paper * *title_denom;
        res.scale_denom = *title_denom;
        res.scale_source = "ocr";
        return;
    }
    res.scale_mm_per_px = paper;
    res.scale_denom.reset();
    res.scale_source = "none";
    res.warnings.push_back("縮尺が決められません (寸法拘束0・表題OCR不成立)。紙寸(1:1)で清書します。");
}

double snap_end(double e, double p, const std::vector<AxisCluster>& perpendicular, double f, double s) {
    const double reach = JOIN_TOL_PX * f;
    const AxisCluster* best = nullptr;
    double best_d = reach + 1.0;
    for (const AxisCluster& c : perpendicular) {
        const bool crosses = std::any_of(c.runs.begin(), c.runs.end(),
                                         [&](const AxisRun& r) { return r.lo - reach <= p && p <= r.hi + reach; });
        if (!crosses) continue;
        const double d = std::abs(c.pos_px - e);
        if (d < best_d) {
            best_d = d;
            best = &c;
        }
    }
    return best ? best->pos_mm : e * s;
}

std::vector<RedrawResult::Text> place_page_texts(const std::vector<PageText>& texts, double s,
                                                 std::optional<double> denom, double height_px) {
    const double sp = s > 0.0 ? s : 1.0;
    const double d = denom.value_or(1.0);
    std::vector<RedrawResult::Text> out;
    for (const PageText& t : texts) {
        const auto [x0, y0, x1, y1] = t.bbox;
        RedrawResult::Text text;
        double h = 0.0;
        if (t.rotation == 90) {
            h = std::max(TEXT_MIN_BOX_PX, (x1 - x0) - TEXT_BOX_PAD_PX) * sp * TEXT_HEIGHT_FACTOR;
            text.insert = {x1 * sp, height_px * sp - y1 * sp};
        } else {
            h = std::max(TEXT_MIN_BOX_PX, (y1 - y0) - TEXT_BOX_PAD_PX) * sp * TEXT_HEIGHT_FACTOR;
            text.insert = {x0 * sp, height_px * sp - y1 * sp};
        }
        text.height = std::max(1.0, std::clamp(h, TEXT_MIN_PAPER_MM * d, TEXT_MAX_PAPER_MM * d));
        text.text = t.text;
        text.rotation = t.rotation;
        out.push_back(std::move(text));
    }
    return out;
}

int thin_overlapping_texts(std::vector<RedrawResult::Text>& texts) {
    std::vector<RedrawResult::Text> ordered;
    for (const auto& t : texts)
        if (t.rotation) ordered.push_back(t);
    for (const auto& t : texts)
        if (!t.rotation) ordered.push_back(t);
    const auto box_of = [](const RedrawResult::Text& t) {
        // Characters, not bytes: a Japanese character is three bytes.
        int chars = 0;
        for (unsigned char ch : t.text)
            if ((ch & 0xC0) != 0x80) ++chars;
        const double w = t.height * 0.7 * std::max(1, chars);
        if (t.rotation && *t.rotation == 90)
            return dxf::Box{t.insert.x - t.height, t.insert.y, t.insert.x, t.insert.y + w};
        return dxf::Box{t.insert.x, t.insert.y, t.insert.x + w, t.insert.y + t.height};
    };
    std::vector<RedrawResult::Text> kept;
    std::vector<dxf::Box> kept_boxes;
    int dropped = 0;
    for (auto& t : ordered) {
        const dxf::Box b = box_of(t);
        const bool overlaps = std::any_of(kept_boxes.begin(), kept_boxes.end(), [&](const dxf::Box& k) {
            const double ow = std::min(b.xmax, k.xmax) - std::max(b.xmin, k.xmin);
            const double oh = std::min(b.ymax, k.ymax) - std::max(b.ymin, k.ymin);
            if (ow <= 0.0 || oh <= 0.0) return false;
            const double smaller = std::min(b.width() * b.height(), k.width() * k.height());
            // Exactly the share (up to rounding) is still allowed.
            return ow * oh > TEXT_OVERLAP_SHARE * smaller * (1.0 + 1e-9);
        });
        if (overlaps) {
            ++dropped;
            continue;
        }
        kept_boxes.push_back(b);
        kept.push_back(std::move(t));
    }
    texts = std::move(kept);
    return dropped;
}

RedrawResult redraw_page(const std::string& pdf_path, int page, int dpi, double scale_denom, const std::string& vlm,
                         const RedrawProgress& progress) {
    RedrawResult res;
    try {
        run(res, pdf_path, page, dpi, scale_denom, vlm, progress);
    } catch (const RedrawCancelled&) {
        res.success = false;
        res.error = CANCELLED;
    } catch (const UserError& e) {
        res.success = false;
        res.error = e.what();
    } catch (const std::exception& e) {
        res.success = false;
        res.error = type_name(e) + ": " + e.what();
    } catch (...) {  // boundary: the redraw never throws; its failure is the result the window shows
        res.success = false;
        res.error = "不明なエラーで清書できませんでした。";
    }
    return res;
}

} // namespace pelmio::raster_redraw
