/*
 * Compares the redrawn geometry with the scanned ink, adds what was missed, and cleans, assembles
 * and scores the result. Control runs through verify_and_refine, which works on one RedrawResult
 * in place: recovery rounds, regions to check, annotation reading, dashed arcs, final passes,
 * object assembly, coverage, lines to check. The steps depend on their order, since each works on
 * the geometry and lists left by those before it. ExplainedMask and RegionFindings keep the
 * repeated rounds cheap by remembering what is already drawn and what a box has already yielded.
 * Detection runs in page pixels with y downwards, while results are stored in millimetres with y
 * upwards. Without a vision model, classification and annotation reading are left out and the
 * geometric steps still run.
 */
#include "modules/pdf/raster_redraw/verify.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <set>

#include <opencv2/imgproc.hpp>

#include "core/base/log.h"
#include "dxf/math/angles.h"
#include "modules/pdf/local_http/local_http.h"
#include "modules/pdf/raster_redraw/final_passes.h"
#include "modules/pdf/raster_redraw/frame.h"
#include "modules/pdf/raster_redraw/objects.h"
#include "modules/pdf/raster_redraw/residuals.h"
#include "modules/state/image_attach/codec_library.h"

namespace pelmio::raster_redraw {

namespace {

// With no positive scale, one pixel counts as one millimetre. The conversions in this file all
// take the scale from here, so positions stay consistent with one another even on an unscaled
// page.
double scale_or_one(const RedrawResult& res) { return res.scale_mm_per_px > 0.0 ? res.scale_mm_per_px : 1.0; }

// The intersection of two disjoint rectangles is an empty one, so callers test empty() before
// cropping.
cv::Rect inside_page(const cv::Rect& box, const cv::Mat& image) { return box & cv::Rect(0, 0, image.cols, image.rows); }

/// A pixel box (x, y, w, h) in drawing millimetres, lower left to upper right.
dxf::Box box_mm(const cv::Rect& r, double s, double ylim) {
    // The lower edge in pixels, y + h, becomes ymin because the y axis is turned over. With s =
    // 0.1 and ylim = 100, the box (200, 300, 50, 40) becomes x 20 to 25 and y 66 to 70.
    return {r.x * s, ylim - (r.y + r.height) * s, (r.x + r.width) * s, ylim - r.y * s};
}

// An encoder that reports failure and one that throws a cv::Exception both end as nullopt, so a
// single bad crop costs one answer and not the whole run.
std::optional<std::vector<std::uint8_t>> png_of(const cv::Mat& picture) {
    std::vector<std::uint8_t> png;
    try {
        if (!encode_image(".png", picture, png)) return std::nullopt;
    } catch (const cv::Exception& e) {
        log_line("redraw", std::string("PNG にできない切り抜き: ") + e.what());
        return std::nullopt;
    }
    return png;
}

/// One chat; a load error becomes no answer and sets `load_error`.
std::optional<std::string> ask(const std::string& model, const std::string& prompt, const cv::Mat& crop,
                               bool* load_error = nullptr) {
    // The picture is encoded first, so a crop that cannot become a PNG returns without contacting
    // the model and leaves `load_error` untouched.
    const auto png = png_of(crop);
    if (!png) return std::nullopt;
    try {
        // Only VlmLoadError is turned into a missing answer here; another exception from the chat
        // passes on to the caller.
        return local_http::vlm_chat(model, prompt, *png, VLM_CROP_TIMEOUT_S);
    } catch (const local_http::VlmLoadError& e) {
        log_line("redraw", std::string("視覚モデルを読み込めません: ") + e.what());
        if (load_error) *load_error = true;
        return std::nullopt;
    }
}

/// Whether a pixel line is inked along at least 75 % of its samples.
double structure_coverage(const cv::Mat& ink, const dxf::Segment& line, double f) {
    // Returns the share of samples that are inked; the caller compares it with the threshold.
    // There is about one sample per 6·f pixels and at least 8: at f = 1 a line of 600 px gets 100
    // samples, one of 20 px gets 8.
    const int n = std::max(8, static_cast<int>(line.length() / (6.0 * f)));
    int hits = 0;
    for (int k = 0; k < n; ++k) {
        const dxf::Vec2 p = line.at(n > 1 ? static_cast<double>(k) / (n - 1) : 0.0);
        const int x = static_cast<int>(std::lround(p.x)), y = static_cast<int>(std::lround(p.y));
        // Keeps the 5 × 5 window inside the image. A skipped sample still counts in n, so a line
        // running along the page edge scores lower.
        if (x < 2 || y < 2 || x >= ink.cols - 2 || y >= ink.rows - 2) continue;
        if (cv::countNonZero(ink(cv::Rect(x - 2, y - 2, 5, 5))) > 0) ++hits;
    }
    return static_cast<double>(hits) / n;
}

// Text height is 0.7 of the box, held between 1.8·d and 5·d and not below 1. With d = 50, a box
// 200 mm high gives 140, one of 100 mm gives 90 instead of 70, and one of 500 mm gives 250 instead
// of 350.
double annotation_height(double box_height_mm, double d) {
    return std::max(1.0, std::min(std::max(0.7 * box_height_mm, 1.8 * d), 5.0 * d));
}

// The comparison is exact, so a reply with extra words, other case or trailing punctuation does
// not count as a label.
bool is_label(const std::string& reply) {
    return std::find(ANNOT_VOCAB.begin(), ANNOT_VOCAB.end(), reply) != ANNOT_VOCAB.end();
}

// The presence of the key marks the page as an elevation, whatever number it holds. Writing this
// key on another kind of page would switch off arcs, stadiums and dispensers there.
bool elevation_page(const RedrawResult& res) { return res.stats.contains("circles_suppressed"); }

/// The residual with the frame zone cleared. The frame strip discards all
/// geometry there at the end, so the sheet border and the title block,
/// the largest residual regions of a framed sheet, would otherwise take
/// the region budget and leave the drawing's own door swings and strokes
/// unlooked at.
cv::Mat drawing_residual(const cv::Mat& residual) {
    // The output keeps the full page size, so boxes found in it need no offset. An empty drawing
    // area gives an all-zero picture and therefore no residual regions.
    const cv::Rect area = drawing_area_px(residual.cols, residual.rows);
    cv::Mat out = cv::Mat::zeros(residual.size(), residual.type());
    if (!area.empty()) residual(area).copyTo(out(area));
    return out;
}

/// The explained-ink mask of a result whose geometry the loop only adds to,
/// kept up to date by drawing the new strokes alone.
class ExplainedMask {
public:
    ExplainedMask(cv::Size shape, double f) : mask_(cv::Mat::zeros(shape, CV_8U)), f_(f) {}
    const cv::Mat& of(const RedrawResult& res) {
        // The mask can only gain strokes, so a list that has become shorter forces a redraw from
        // nothing. Only the list sizes are compared: geometry moved in place with unchanged counts
        // would go unnoticed, so this class must not be used after passes that edit existing
        // items.
        if (res.lines_mm.size() < drawn_.lines || res.circles_mm.size() < drawn_.circles ||
            res.arcs_mm.size() < drawn_.arcs || res.dims_mm.size() < drawn_.dims) {
            mask_.setTo(0);
            drawn_ = {};
        }
        // `drawn_` records how many items of each list are already in the mask, and the next call
        // continues from there. The returned reference is to the same matrix, which a later call
        // changes.
        drawn_ = draw_geometry(mask_, res, f_, drawn_);
        return mask_;
    }

private:
    cv::Mat mask_;
    double f_;
    DrawnGeometry drawn_;
};

/// What the ink of a residual region's box gives, asked once per box: the
/// inks stay as they are while the loop runs, so a box met again in a later
/// round or among the regions to check gives the same answers. Only the
/// admission of its arcs depends on the geometry found meanwhile.
class RegionFindings {
public:
    // Both inks are held by reference and must outlive this object and stay unchanged, or the
    // remembered answers no longer fit the picture.
    RegionFindings(const cv::Mat& ink_struct, const cv::Mat& ink_full, double f)
        : ink_struct_(ink_struct), ink_full_(ink_full), f_(f) {}
    bool lettering(const cv::Rect& box) {
        Found& found = at(box);
        if (!found.lettering) found.lettering = looks_like_text(ink_full_, box, f_);
        return *found.lettering;
    }
    const std::vector<dxf::Arc>& arcs(const cv::Rect& box) {
        Found& found = at(box);
        // An empty vector is stored as an answer too, so a box without arcs is not searched again.
        if (!found.arcs) found.arcs = detect_arc_in_region(ink_struct_, box, f_);
        return *found.arcs;
    }
    /// The region's lines with structure ink along enough of their length.
    const std::vector<dxf::Segment>& inked_lines(const cv::Rect& box) {
        // The optional tells "not asked yet" from "asked, nothing found"; it is filled with an
        // empty vector before the lines are tested.
        Found& found = at(box);
        if (!found.lines) {
            found.lines.emplace();
            for (const dxf::Segment& line : recover_lines_in_region(ink_struct_, box, f_))
                if (structure_coverage(ink_struct_, line, f_) >= VERIFY_LINE_MIN_COVERAGE) found.lines->push_back(line);
        }
        return *found.lines;
    }

private:
    struct Found {
        std::optional<bool> lettering;
        std::optional<std::vector<dxf::Arc>> arcs;
        std::optional<std::vector<dxf::Segment>> lines;
    };
    // The key is the exact box, so one shifted by a pixel is a new entry. std::map does not move
    // its nodes, which keeps the returned references valid while further boxes are added.
    Found& at(const cv::Rect& box) { return found_[{box.x, box.y, box.width, box.height}]; }
    const cv::Mat& ink_struct_;
    const cv::Mat& ink_full_;
    double f_;
    std::map<std::array<int, 4>, Found> found_;
};

} // namespace

// The prompt lists the same vocabulary that is_label checks replies against, so a new label needs
// adding in ANNOT_VOCAB alone.
std::string annotation_prompt() {
    std::string labels;
    for (const std::string& label : ANNOT_VOCAB) labels += (labels.empty() ? "" : ", ") + label;
    return "This crop shows a handwritten Japanese annotation from an old fuel-station blueprint. Which of these "
           "labels does it match: " +
           labels + " ? Reply with the exact matching label only, or ? if none match.";
}

// Converts the arc's centre and radius to millimetres, refuses it when a similar arc or circle
// exists, and otherwise stores it as an arc or a full circle. `height_px` must be the page height,
// since the y axis is turned over with it.
bool admit_region_arc(RedrawResult& res, const dxf::Arc& arc_px, const std::string& style, double height_px,
                      double f) {
    const double s = scale_or_one(res);
    const dxf::Vec2 c{arc_px.center.x * s, height_px * s - arc_px.center.y * s};
    const double r = arc_px.radius * s;
    const double tol_c = 10.0 * f * s, tol_r = 8.0 * f * s;
    // At f = 1 and s = 0.1 the centres may differ by 1 mm in x and in y, and the radii by 0.8 mm.
    // Sweep and style are not compared, so a second arc on the same circle is refused even if it
    // covers another part of it, and a dashed arc gives way to a solid one already there.
    const auto same = [&](const dxf::Vec2& c2, double r2) {
        return std::abs(c2.x - c.x) <= tol_c && std::abs(c2.y - c.y) <= tol_c && std::abs(r2 - r) <= tol_r;
    };
    for (const RedrawResult::ArcItem& a : res.arcs_mm)
        if (same(a.arc.center, a.arc.radius)) return false;
    // A ring found a second time must not become a second circle.
    for (const dxf::Circle& circle : res.circles_mm)
        if (same(circle.center, circle.radius)) return false;
    const double span_deg = std::abs(arc_px.sweep) / dxf::DEG;
    // A gap of up to 10 degrees is treated as a closed ring. The circle is stored without the
    // style.
    if (span_deg >= 350.0) {
        res.circles_mm.push_back({c, r});
    } else {
        // Stored sweeps are positive, so a negative one is begun from its other end: start 90°
        // with sweep −60° becomes start 30° with sweep 60°.
        const double from = arc_px.sweep >= 0.0 ? arc_px.start : arc_px.start + arc_px.sweep;
        res.arcs_mm.push_back({dxf::Arc{c, r, from, std::abs(arc_px.sweep)}, style});
    }
    return true;
}

// Returns one of three fixed words, or nullopt when the box lies off the page, the model gives no
// answer or the reply holds none of the words. The caller then leaves the region's kind as it was.
std::optional<std::string> vlm_classify_region(const cv::Mat& ocr_src, const cv::Rect& box, const std::string& model) {
    const cv::Rect inside = inside_page(box, ocr_src);
    if (inside.empty()) return std::nullopt;
    cv::Mat crop = ocr_src(inside).clone();
    // Shrinks the crop until its longer side is 420 px and does not enlarge smaller ones: 840 ×
    // 300 becomes 420 × 150.
    const double factor = std::min(1.0, 420.0 / std::max(crop.cols, crop.rows));
    if (factor < 0.99) cv::resize(crop, crop, cv::Size(), factor, factor, cv::INTER_AREA);
    auto reply = ask(model, CLASSIFY_PROMPT, crop);
    if (!reply) return std::nullopt;
    std::string lower = *reply;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    // The words are tried in this order, not in the order of the reply, so a reply naming both
    // "text" and "element" gives "element".
    for (const char* word : {"element", "text", "stain"})
        if (lower.find(word) != std::string::npos) return std::string(word);
    return std::nullopt;
}

// Finds word-like blobs in the ink that is not structure: neighbouring characters are closed into
// one component, then filtered by size, shape and ink density, and the largest are returned.
std::vector<AnnotationCandidate> collect_annotation_regions(const cv::Mat& ink_full, const cv::Mat& ink_struct,
                                                            double f, int max_regions) {
    if (ink_full.empty() || max_regions <= 0) return {};
    // The comparison yields a 0/255 mask, so the steps below do not depend on which nonzero value
    // the ink uses. Structure ink is removed only when both images have the same size, as the mask
    // operation needs equal sizes.
    cv::Mat text = (ink_full != 0);
    if (ink_struct.size() == ink_full.size()) text &= (ink_struct == 0);
    if (cv::countNonZero(text) == 0) return {};
    // Wide and low, so that gaps between characters of a row are bridged while separate rows tend
    // to stay apart. At f = 1 it is 14 × 3 px, at f = 2 it is 28 × 6 px.
    const cv::Size kernel(std::max(3, static_cast<int>(14.0 * f)), std::max(1, static_cast<int>(3.0 * f)));
    const cv::Mat words = close_in_place(text, cv::getStructuringElement(cv::MORPH_RECT, kernel));
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(words, labels, stats, centroids, 8, CV_32S);
    std::vector<AnnotationCandidate> out;
    // Label 0 is the background.
    for (int k = 1; k < n; ++k) {
        const int x = stats.at<int>(k, cv::CC_STAT_LEFT), y = stats.at<int>(k, cv::CC_STAT_TOP);
        const int w = stats.at<int>(k, cv::CC_STAT_WIDTH), h = stats.at<int>(k, cv::CC_STAT_HEIGHT);
        if (h < 12.0 * f || h > 70.0 * f || w < 18.0 * f) continue;
        if (static_cast<double>(w) / std::max(1, h) > 14.0) continue;
        // Density is counted in the ink before closing, since the closed blob would look much
        // fuller. A box of 100 × 20 px passes with 120 to 1500 inked pixels; thinner or fuller
        // ones are dropped.
        const double density = cv::countNonZero(text(cv::Rect(x, y, w, h))) / static_cast<double>(w * h);
        if (density < 0.06 || density > 0.75) continue;
        // The area is that of the closed component, not of the box or the raw ink, and it decides
        // the order below.
        out.push_back({{x, y, w, h}, stats.at<int>(k, cv::CC_STAT_AREA)});
    }
    // Equal areas keep their labelling order, so the same page asks the same crops.
    std::stable_sort(out.begin(), out.end(),
                     [](const AnnotationCandidate& a, const AnnotationCandidate& b) { return a.area > b.area; });
    if (static_cast<int>(out.size()) > max_regions) out.resize(max_regions);
    return out;
}

// Reads the "text" entries of the to-do list first, then the extra candidates, and returns how
// many texts were placed. An entry that was read leaves the to-do list; the others stay in their
// order.
int vlm_read_annotations(RedrawResult& res, const cv::Mat& ocr_src, const std::string& model, double f,
                         int max_regions, const std::vector<AnnotationCandidate>& extra_regions,
                         const AnnotationProgress& progress) {
    (void)f;
    const double d = res.scale_denom.value_or(1.0);
    const double s = scale_or_one(res);
    // Box positions are turned over with the height of `ocr_src`, so it must have the same size as
    // the ink images the boxes come from.
    const double ylim = ocr_src.rows * s;
    const std::string prompt = annotation_prompt();
    // Far above the limit of 2 tested in the second loop, so one load error counts as enough
    // failures by itself. A later answer sets the counter back to 0.
    constexpr int LOAD_FAILED = 1000;
    int failures = 0;
    const auto ask_region = [&](const cv::Rect& box) -> std::optional<std::string> {
        const cv::Rect inside = inside_page(box, ocr_src);
        if (inside.empty()) return std::nullopt;
        cv::Mat crop = ocr_src(inside).clone();
        // Enlarges low crops to 64 rows so small handwriting stays legible: 32 rows are doubled,
        // while 64 or more are left alone.
        const double factor = std::max(1.0, 64.0 / crop.rows);
        if (factor > 1.01) cv::resize(crop, crop, cv::Size(), factor, factor, cv::INTER_CUBIC);
        bool load_error = false;
        auto reply = ask(model, prompt, crop, &load_error);
        if (load_error) {
            failures = LOAD_FAILED;
        } else if (!reply) {
            ++failures;
        } else {
            // A reply outside the vocabulary also resets the counter, because it measures whether
            // the model responds and not whether it recognises the label.
            failures = 0;
        }
        return reply;
    };
    const auto has_box = [](const RedrawResult::TodoRegion& t) { return t.bbox_px[2] > 0 && t.bbox_px[3] > 0; };
    int text_entries = 0;
    for (const RedrawResult::TodoRegion& t : res.todo_regions)
        if (t.kind == "text" && has_box(t)) ++text_entries;
    // This is an upper bound. Occupied candidates are passed over without a tick and the second
    // loop can stop early, so the count shown may end below the total.
    const int total = std::min(max_regions, text_entries) + static_cast<int>(extra_regions.size());
    int done = 0;
    const auto tick = [&] {
        ++done;
        if (progress && progress(done, total)) throw RedrawCancelled();
    };

    int placed = 0;
    std::vector<RedrawResult::TodoRegion> kept;
    int asked = 0;
    for (RedrawResult::TodoRegion& t : res.todo_regions) {
        // Entries of another kind, without a usable box or beyond the reading budget are carried
        // over unasked.
        if (t.kind != "text" || !has_box(t) || asked >= max_regions) {
            kept.push_back(std::move(t));
            continue;
        }
        ++asked;
        tick();
        const auto reply = ask_region(cv::Rect(t.bbox_px[0], t.bbox_px[1], t.bbox_px[2], t.bbox_px[3]));
        if (reply && is_label(*reply)) {
            // The text is inserted at the lower left corner of the region's box in millimetres.
            res.texts_mm.push_back({{t.bbox_mm.xmin, t.bbox_mm.ymin},
                                    annotation_height(t.bbox_mm.ymax - t.bbox_mm.ymin, d), *reply, std::nullopt});
            ++placed;
            continue;
        }
        kept.push_back(std::move(t));
    }
    res.todo_regions = std::move(kept);

    for (const AnnotationCandidate& cand : extra_regions) {
        if (failures >= 2) break;
        const cv::Rect box(cand.bbox_px[0], cand.bbox_px[1], cand.bbox_px[2], cand.bbox_px[3]);
        const dxf::Box mm = box_mm(box, s, ylim);
        // A candidate with a text inserted inside its box or within 3·d of it is taken as already
        // labelled, including texts placed by the loop above. With d = 50 the margin is 150 mm.
        const double grow = 3.0 * d;
        const bool occupied = std::any_of(res.texts_mm.begin(), res.texts_mm.end(), [&](const RedrawResult::Text& t) {
            return t.insert.x >= mm.xmin - grow && t.insert.x <= mm.xmax + grow && t.insert.y >= mm.ymin - grow &&
                   t.insert.y <= mm.ymax + grow;
        });
        if (occupied) continue;
        tick();
        const auto reply = ask_region(box);
        if (!reply || !is_label(*reply)) continue;
        // Limits repeats of one reply: once two texts with the same wording exist, wherever they
        // came from, further candidates with it are dropped. The to-do entries above are not held
        // to this limit.
        const auto copies = std::count_if(res.texts_mm.begin(), res.texts_mm.end(),
                                          [&](const RedrawResult::Text& t) { return t.text == *reply; });
        if (copies >= 2) continue;
        res.texts_mm.push_back({{mm.xmin, mm.ymin}, annotation_height(mm.ymax - mm.ymin, d), *reply, std::nullopt});
        ++placed;
    }
    return placed;
}

nlohmann::json verify_and_refine(RedrawResult& res, const cv::Mat& ink_struct, const cv::Mat& ink_full,
                                 const cv::Mat& ocr_src, double f, const std::optional<std::string>& vlm_model,
                                 int max_iter, const RedrawProgress& progress) {
    nlohmann::json report = nlohmann::json::object();
    const double s = scale_or_one(res);
    const int H = ink_struct.rows, W = ink_struct.cols;
    const double ylim = H * s;
    const cv::Size shape = ink_struct.size();
    const auto to_mm = [&](const dxf::Vec2& p) { return dxf::Vec2{p.x * s, ylim - p.y * s}; };
    // Without a progress callback the answer is false, so nothing is cancelled.
    const auto say = [&](const std::string& message, int percent) {
        return progress ? progress(message, percent) : false;
    };

    // 1. Recovery rounds: what the geometry leaves unexplained, recovered
    // where the ink plainly holds an arc or a straight stroke.
    ExplainedMask explained(shape, f);
    RegionFindings findings(ink_struct, ink_full, f);
    // Every residual region of the geometry as it stands, largest first, or
    // nothing once geometry was added after they were taken.
    std::optional<std::vector<cv::Rect>> regions_now;
    int arcs_recovered = 0, lines_recovered = 0;
    report["iterations"] = 0;
    for (int round = 0; round < max_iter; ++round) {
        // A cancel here only ends the recovery rounds; the later steps still run on what has been
        // found. The model steps below throw instead.
        if (say("検証中... (照合パス " + std::to_string(round + 1) + ")", 82 + 4 * round)) break;
        // Asks for all regions and not just the 40 worked on, because the list is reused for the
        // regions to check when the round adds nothing.
        regions_now = residual_regions(drawing_residual(unexplained_ink(ink_struct, explained.of(res))), f,
                                       std::numeric_limits<int>::max());
        const std::vector<cv::Rect> regions(regions_now->begin(),
                                            regions_now->begin() + std::min<std::size_t>(40, regions_now->size()));
        report["iterations"] = round + 1;
        int added = 0;
        for (const cv::Rect& box : regions) {
            // Letter strokes would otherwise be recovered as short arcs and lines.
            if (findings.lettering(box)) continue;
            int arcs_here = 0;
            for (const dxf::Arc& arc : findings.arcs(box))
                if (admit_region_arc(res, arc, "solid", H, f)) ++arcs_here;
            if (arcs_here > 0) {
                arcs_recovered += arcs_here;
                added += arcs_here;
                // A box that gave a new arc gets no lines in this round, as the same ink could be
                // drawn twice. If the box comes back in a later round, its remembered arcs are
                // refused as duplicates and its lines get their turn.
                continue;
            }
            const std::vector<dxf::Segment>& kept = findings.inked_lines(box);
            // The limit is tested before a whole box is added, so the total may pass it by part of
            // one box: five lines added at one below the limit end four above it.
            if (kept.empty() || lines_recovered >= VERIFY_MAX_RECOVERED_LINES) continue;
            for (const dxf::Segment& line : kept) append_line(res, {{to_mm(line.a), to_mm(line.b)}, "solid"});
            lines_recovered += static_cast<int>(kept.size());
            added += static_cast<int>(kept.size());
        }
        if (added > 0) regions_now.reset();
        // With nothing added, the next round would see the same residual and find the same, so the
        // loop stops and `regions_now` stays valid for the next step.
        if (added == 0) break;
    }
    report["arcs_recovered"] = arcs_recovered;
    report["lines_recovered"] = lines_recovered;

    // 3. Regions to check, labelled as lettering or unknown, the model
    // telling figure, lettering and stain apart when there is one.
    {
        // The regions of the last round stand when that round added nothing.
        if (!regions_now)
            regions_now = residual_regions(drawing_residual(unexplained_ink(ink_struct, explained.of(res))), f, 24);
        std::vector<RedrawResult::TodoRegion> todo;
        // The cap is repeated here because a list left by the recovery rounds is not limited to
        // 24.
        for (std::size_t k = 0; k < regions_now->size() && k < 24; ++k) {
            const cv::Rect& box = (*regions_now)[k];
            todo.push_back({box_mm(box, s, ylim),
                            {box.x, box.y, box.width, box.height},
                            findings.lettering(box) ? "text" : "unknown"});
        }
        if (vlm_model) {
            // The model looks at no more than the first 8 regions, which are the largest, and
            // among them only at those not already marked as lettering.
            const std::size_t first = std::min<std::size_t>(8, todo.size());
            const int n_cls = static_cast<int>(std::count_if(
                todo.begin(), todo.begin() + first, [](const auto& t) { return t.kind == "unknown"; }));
            int k_done = 0;
            for (std::size_t k = 0; k < first; ++k) {
                if (todo[k].kind != "unknown") continue;
                ++k_done;
                if (say("残差領域をAI分類中 (" + std::to_string(k_done) + "/" + std::to_string(n_cls) + ")...", 83))
                    throw RedrawCancelled();
                const auto& b = todo[k].bbox_px;
                // A region the model calls "text" is read in the annotation step like one marked
                // by the ink test.
                if (auto kind = vlm_classify_region(ocr_src, cv::Rect(b[0], b[1], b[2], b[3]), *vlm_model))
                    todo[k].kind = *kind;
            }
        }
        // Must be stored before the annotation step, which takes its first regions from this list
        // and removes the ones it can read.
        res.todo_regions = std::move(todo);
    }

    // 4. Handwritten annotations, read from the closed vocabulary.
    if (vlm_model) {
        // A failure while reading annotations is recorded in the report and the geometry carries
        // on; a cancel is passed on by its own handler.
        try {
            const std::vector<AnnotationCandidate> candidates = collect_annotation_regions(ink_full, ink_struct, f);
            report["annot_candidates"] = static_cast<int>(candidates.size());
            report["annot_texts"] = vlm_read_annotations(
                res, ocr_src, *vlm_model, f, 10, candidates, [&](int d, int t) {
                    return say("注記をAI読取中 (" + std::to_string(d) + "/" + std::to_string(t) + ")...",
                               84 + static_cast<int>(5.0 * d / std::max(1, t)));
                });
        } catch (const RedrawCancelled&) {
            throw;
        } catch (const std::exception& e) {
            report["annot_error"] = e.what();
        }
    }

    // 5. Dashed arcs: a dashed line often ends where a dashed arc (a door
    // swing, a hidden outline) begins, and the structure ink has none of it.
    {
        say("破線の弧を回収中...", 90);
        const cv::Mat residual = unexplained_ink(ink_full, explained.of(res));
        // The search box reaches R to each side of a line's end: at f = 1 it is 180 × 180 px, less
        // where the page edge cuts it.
        const int R = static_cast<int>(90.0 * f);
        std::vector<cv::Point> remembered;
        std::vector<cv::Rect> boxes;
        // The two lists run in parallel by index, so the loop stops at the shorter one.
        for (std::size_t k = 0; k < res.lines_mm.size() && k < res.lines_meta.size(); ++k) {
            const auto& meta = res.lines_meta[k].axis;
            if (res.lines_mm[k].style != "dashed" || !meta) continue;
            const bool h = meta->axis == "h";
            // For a horizontal line lo and hi are x positions and pos_px is its y; for a vertical
            // line the roles are swapped.
            const dxf::Vec2 ends[2] = {h ? dxf::Vec2{meta->lo, meta->pos_px} : dxf::Vec2{meta->pos_px, meta->lo},
                                       h ? dxf::Vec2{meta->hi, meta->pos_px} : dxf::Vec2{meta->pos_px, meta->hi}};
            for (const dxf::Vec2& e : ends) {
                const int ex = static_cast<int>(std::lround(e.x)), ey = static_cast<int>(std::lround(e.y));
                const cv::Rect box = inside_page(cv::Rect(ex - R, ey - R, 2 * R, 2 * R), ink_full);
                if (box.empty()) continue;
                const bool near = std::any_of(remembered.begin(), remembered.end(), [&](const cv::Point& p) {
                    // Compares the upper left corners of the boxes. With R = 90, ends at x = 500
                    // and x = 560 on one row give corners 60 px apart, so the second is left out.
                    return std::abs(p.x - box.x) < R && std::abs(p.y - box.y) < R;
                });
                if (near) continue;
                // Remembered before the ink test, so a box with too little unexplained ink also
                // keeps its close neighbours from being looked at.
                remembered.push_back(box.tl());
                if (cv::countNonZero(residual(box)) < 120.0 * f * f) continue;
                boxes.push_back(box);
            }
        }
        int dashed_arcs = 0;
        // The boxes overlap and may show the same arc twice; admit_region_arc refuses the repeat,
        // and the count covers admitted arcs only.
        for (const cv::Rect& box : boxes)
            for (const dxf::Arc& arc : detect_arc_in_region(ink_full, box, f))
                if (admit_region_arc(res, arc, "dashed", H, f)) ++dashed_arcs;
        report["dashed_arcs"] = dashed_arcs;
    }

    // 6. An elevation has no arc symbols: what looked like arcs is lettering or texture.
    const bool elevation = elevation_page(res);
    if (elevation && !res.arcs_mm.empty()) {
        // This comes after both arc searches so that it clears their finds as well. Rings stored
        // as circles remain until the hatches have been made.
        const std::size_t n = res.arcs_mm.size();
        res.warnings.push_back("円弧の検出を見送り: " + std::to_string(n) +
                               "個は文字・質感の誤認とみられます (立面図に円弧記号はほぼありません)。");
        res.stats["arcs_suppressed"] = n;
        res.arcs_mm.clear();
    }

    // 7. Final passes.
    report["ortho_snapped"] = snap_near_ortho_diags(res, f, H);
    report["pos_refit"] = refit_axis_lines(res, ink_full, f);
    report["merged_away"] = merge_collinear_lines_mm(res, f, ink_full);
    report["junctions_closed"] = close_junctions_mm(res, f);
    // Runs after the snapping, merging and closing, and before object assembly, so the assembly
    // does not see the stripped frame geometry.
    report["frame_stripped"] = strip_frame_geometry(res, W, H, f);

    // 8. Object assembly, one guarded step.
    report["stadiums"] = 0;
    // The counters are set to 0 beforehand, so the report holds these keys even when a step throws
    // and the ones after it are not reached.
    report["hatched_circles"] = 0;
    report["hatch_regions"] = 0;
    report["dispensers"] = 0;
    try {
        if (!elevation) report["stadiums"] = assemble_stadiums(res, ink_full, f);
        // Hatching needs the circles, so it runs before an elevation's circles are cleared below.
        report["hatched_circles"] = hatch_circles(res, ink_full, f);
        report["hatch_regions"] = hatch_diag_clusters(res, f, ink_full);
        if (!elevation) report["dispensers"] = assemble_dispensers(res, ink_full, f);
    } catch (const RedrawCancelled&) {
        throw;
    } catch (const std::exception& e) {
        report["object_layer_error"] = e.what();
    }

    // 9. Circles left on an elevation are texture too; their hatches stay.
    if (elevation && !res.circles_mm.empty()) {
        // Adds to the count already there: 3 suppressed earlier and 2 now give 5. A value that is
        // not an integer counts as 0.
        const int before = res.stats["circles_suppressed"].is_number_integer() ? res.stats["circles_suppressed"].get<int>() : 0;
        res.stats["circles_suppressed"] = before + static_cast<int>(res.circles_mm.size());
        res.circles_mm.clear();
    }

    // 10. Coverage of the structure ink by the final geometry, over the
    // drawing's area: the sheet frame and title band were stripped on
    // purpose (the frame template stands for them), and their ink, often
    // a third of a sheet's strokes, is not the redraw's to explain.
    {
        cv::Rect area = drawing_area_px(W, H);
        if (area.empty()) area = cv::Rect(0, 0, W, H);
        // Drawn afresh and not taken from `explained`, because the passes above edit items in
        // place and that mask notices only changes in list sizes.
        const cv::Mat mask = geometry_mask(res, shape, f)(area);
        const cv::Mat ink = ink_struct(area);
        const int ink_px = cv::countNonZero(ink);
        const int covered = cv::countNonZero((ink != 0) & (mask != 0));
        // Rounded to three decimals: 1234 of 1500 pixels give 0.823. An area without structure ink
        // gives 0, not a division by zero.
        report["coverage"] = std::round(1000.0 * covered / std::max(1, ink_px)) / 1000.0;
    }

    // 11–12. Lines to check, and the over-long among them trimmed.
    {
        // The set joins both sources, so a line flagged twice is listed once and the indices come
        // out in ascending order.
        std::set<int> check;
        for (int k : line_support(res, ink_struct, ink_full, f)) check.insert(k);
        for (int k : flag_fold_lines(res, W, H, f)) check.insert(k);
        res.check_lines.assign(check.begin(), check.end());
    }
    // Runs once check_lines is filled and after the coverage was measured, so the reported
    // coverage is that of the untrimmed lines.
    report["overext_trimmed"] = trim_low_support_lines(res, ink_full, f);

    // These counts are taken last, so they describe the lists as they are handed back, after
    // trimming and after the read annotations have left the to-do list.
    report["low_support_lines"] = static_cast<int>(res.check_lines.size());
    report["todo_regions"] = static_cast<int>(res.todo_regions.size());
    report["todo_text"] = static_cast<int>(
        std::count_if(res.todo_regions.begin(), res.todo_regions.end(), [](const auto& t) { return t.kind == "text"; }));
    return report;
}

} // namespace pelmio::raster_redraw
