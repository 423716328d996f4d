/*
 * Converts one PDF page into line segments in world millimetres and reports failure in the result
 * instead of throwing. convert_raster_page records the source data and runs one Conversion, which
 * renders the page in gray, may clean it, settles the scale, and then extracts by mode. The scale
 * has to come before the extraction, because every extractor works with `px_to_mm`. The "skeleton"
 * and "faceline" segments then go through a shared merge and join, while the graph modes finish
 * the result themselves. All steps write into the same result, so statistics gathered before a
 * failure survive it.
 */
#include "modules/pdf/raster_convert/raster_convert.h"

#include <cxxabi.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <random>
#include <typeinfo>

#include <opencv2/imgproc.hpp>

#include "core/base/user_error.h"
#include "modules/pdf/pdf_image_cleaner/pdf_image_cleaner.h"
#include "modules/pdf/raster_convert/graph_modes.h"
#include "modules/pdf/raster_convert/vision_labels.h"
#include "modules/pdf/raster_deskew_plus/raster_deskew_plus.h"
#include "modules/pdf/raster_vectorizer/page_gray.h"
#include "modules/pdf/raster_vectorizer/post_merges.h"
#include "modules/pdf/raster_vectorizer/skeleton.h"
#include "modules/pdf/raster_vectorizer/stroke_restore.h"
#include "modules/pdf/raster_vectorizer/title_scale.h"
#include "modules/pdf/vellumix_pipeline/page_assessment.h"
#include "modules/pdf/vellumix_pipeline/vellumix_pipeline.h"
#include "platform/program_paths.h"

namespace pelmio::raster_convert {

namespace rv = raster_vectorizer;

namespace {

// Halves go away from zero: 0.0625 becomes 0.063.
double round3(double v) { return std::round(v * 1000.0) / 1000.0; }

// The comparison marks pixels darker than the threshold with 255; the division turns that into a
// mask of 0 and 1.
cv::Mat ink_of(const cv::Mat& gray) {
    cv::Mat ink;
    cv::compare(gray, rv::INK_THRESHOLD, ink, cv::CMP_LT);
    return ink / 255;
}

/// The readable name of an exception's type, for the result's error.
std::string kind_name(const std::exception& e) {
    int status = 0;
    // __cxa_demangle allocates its buffer with malloc, so it has to be released with free, not
    // delete.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                                std::free);
    // When demangling fails the raw type name is used, so the error text is not left without a
    // kind.
    std::string kind = status == 0 && name ? name.get() : typeid(e).name();
    // Cuts everything up to the last "::", so "std::runtime_error" is shown as "runtime_error".
    if (const auto colon = kind.rfind("::"); colon != std::string::npos) kind = kind.substr(colon + 2);
    return kind;
}

/// A file name of this user's temporary folder, removed with this object
/// whatever happened to the run that wrote it.
class TempDxf {
public:
    // Only makes up a name; the file itself appears when the pipeline writes to it. The counter
    // keeps names apart within this process, and the random number makes a clash with another
    // process unlikely.
    TempDxf() {
        QString why;
        const QString dir = platform::private_temp_dir(&why);
        if (dir.isEmpty()) throw UserError("一時フォルダを用意できませんでした: " + why.toStdString());
        static std::atomic<unsigned> counter{0};
        std::random_device random;
        path_ = std::filesystem::path(dir.toStdString()) /
                ("pelmio_faceline_" + std::to_string(random()) + "_" + std::to_string(++counter) + ".dxf");
    }
    ~TempDxf() {
        // The error_code overload does not throw when the file cannot be removed, which matters in
        // a destructor that may run while an exception is unwinding. A file that was not written
        // is no error either.
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    // A copy would name the same file, and the first of the two to die would remove it under the
    // other.
    TempDxf(const TempDxf&) = delete;
    TempDxf& operator=(const TempDxf&) = delete;
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

/// Only the entries a statistics reader can keep: numbers, texts, truth values, lists.
nlohmann::json plain_entries(const nlohmann::json& stats) {
    // Starting from an object makes the result {} rather than null when no entry passes. Nested
    // objects and nulls are the entries dropped.
    nlohmann::json out = nlohmann::json::object();
    for (auto it = stats.begin(); it != stats.end(); ++it)
        if (it->is_number() || it->is_string() || it->is_boolean() || it->is_array()) out[it.key()] = *it;
    return out;
}

// One run over one page. It holds references to the caller's path, options and result, so it must
// not outlive them; convert_raster_page uses it as a temporary.
class Conversion {
public:
    Conversion(const std::string& pdf, int page, const ConvertOptions& options, RasterConvertResult& r)
        : pdf_(pdf), page_(page), opt_(options), r_(r) {}

    void run() {
        const double dpi = opt_.dpi;
        const cv::Mat page_gray = rv::load_page_gray(pdf_, page_, dpi);
        cv::Mat cleaned = page_gray;
        const bool fixed = opt_.scale_denom > 0.0;
        // With a fixed scale, "faceline" and "redraw2" skip this block: `cleaned` stays the page
        // as rendered and "auto_clean_applied" is missing from the statistics, which
        // run_graph_modes reads as false. Without a fixed scale every mode comes through here,
        // because the scale decision reads the cleaned page.
        if (!fixed || opt_.mode == "skeleton" || opt_.mode == "graph") {
            const double score = vellumix_pipeline::estimate_degradation_at(page_gray, dpi);
            r_.stats["degradation_score"] = round3(score);
            r_.stats["auto_clean_applied"] = false;
            if (score >= rv::DEGRADATION_CLEAN_THRESHOLD) {
                if (cancelled("劣化画像をクリーニング中...", 8)) return cancel();
                cv::Mat colour;
                // The cleaner is handed three channels and may return one or three; either way
                // `cleaned` ends up as a single gray channel again.
                cv::cvtColor(page_gray, colour, cv::COLOR_GRAY2BGR);
                pdf_image_cleaner::PdfImageCleaner cleaner(pdf_image_cleaner::CleaningPreset::PRESERVE_LINES_RECOVER,
                                                           false);
                const cv::Mat out = cleaner.clean_array(colour);
                if (out.channels() == 1) cleaned = out;
                else cv::cvtColor(out, cleaned, cv::COLOR_BGR2GRAY);
                r_.stats["auto_clean_applied"] = true;
            }
        }

        std::optional<double> denom;
        if (fixed) {
            denom = opt_.scale_denom;
            r_.scale_source = "manual";
        } else {
            const ScaleVerdict v = decide(page_gray, cleaned);
            denom = v.denom;
            r_.scale_source = v.source;
            if (v.warning) r_.warnings.push_back(*v.warning);
        }
        // `scale_denom` stays empty when no scale was found, while `px_to_mm` then falls back to
        // 1:1, which is paper size. At 300 dpi a pixel is 25.4 / 300 = 0.0847 mm, and at 1:100 it
        // is 8.47 mm, so a page 3508 pixels wide measures 297 mm or about 29.7 m.
        r_.scale_denom = denom;
        r_.px_to_mm = 25.4 / dpi * denom.value_or(1.0);
        r_.page_size_mm = {page_gray.cols * r_.px_to_mm, page_gray.rows * r_.px_to_mm};

        std::vector<dxf::Segment> segments;
        cv::Mat gap_ink;
        if (opt_.mode == "skeleton") {
            auto [found, stats] = rv::skeleton_segments_from_image(cleaned, r_.px_to_mm, opt_.wall_close_px, 2.0, 4.0,
                                                                   opt_.progress_callback);
            // Merged before the cancel test, so a cancelled run still shows what the extraction
            // had counted.
            r_.stats.update(stats);
            if (stats.value("cancelled", false)) return cancel();
            // The border test works in millimetres and needs the page size computed above from the
            // same `px_to_mm`.
            auto [kept, dropped] = rv::drop_border_segments_mm(found, r_.page_size_mm.first, r_.page_size_mm.second);
            r_.stats["border_dropped"] = dropped;
            segments = std::move(kept);
            gap_ink = ink_of(cleaned);
        } else if (opt_.mode == "faceline") {
            // On false, faceline() has already put the reason into the result.
            if (!faceline(segments)) return;
            try {
                // Ink evidence for bridging gaps in the join below. If straightening throws,
                // `gap_ink` stays empty and the join goes on without it; the conversion does not
                // fail for that.
                gap_ink = ink_of(raster_deskew_plus::deskew(page_gray, 15.0).image);
            } catch (const std::exception& e) {
                std::cerr << "[raster] 直線化できないため墨の裏付けなしで結合します: " << e.what() << '\n';
            }
        } else if (opt_.mode == "graph" || opt_.mode == "redraw2") {
            // The initialisers are positional and must follow the field order of GraphModeInput.
            // These modes set segments, error and success themselves, so the merge and join below
            // are not applied to them.
            GraphModeInput in{opt_.mode, cleaned, page_gray, dpi, r_.px_to_mm, denom, fixed, opt_.progress_callback};
            run_graph_modes(in, r_);
            return;
        } else {
            r_.error = "不明なmode: " + opt_.mode;
            return;
        }

        // Parallel duplicates are merged first, and the join of collinear pieces works on what is
        // left. Both take `px_to_mm`, since the segments are already in millimetres.
        auto [merged, n_merged] = rv::merge_duplicate_parallel_segments(segments, r_.px_to_mm);
        r_.stats["dup_parallel_merged"] = n_merged;
        auto [joined, n_joined] = rv::consolidate_collinear_segments(merged, r_.px_to_mm, gap_ink);
        r_.stats["collinear_joined"] = n_joined;
        r_.segments_mm = std::move(joined);
        r_.stats["segments"] = r_.segments_mm.size();
        r_.success = true;
    }

private:
    // A callback returning true asks to stop; without a callback the run cannot be cancelled here.
    bool cancelled(const char* message, int percent) const {
        return opt_.progress_callback && opt_.progress_callback(message, percent);
    }
    void cancel() {
        r_.error = CANCELLED_MESSAGE;
        r_.stats["cancelled"] = true;
    }

    // Gathers both kinds of scale evidence, the title notation and the measured dimensions, and
    // leaves the choice to decide_raster_scale. What was read goes into the statistics whichever
    // wins.
    ScaleVerdict decide(const cv::Mat& page_gray, const cv::Mat& cleaned) {
        const double dpi = opt_.dpi;
        // The title band (the page as rendered) and the labels (the page as
        // cleaned) are independent: they are read side by side.
        const auto& title_reader = opt_.readers.title;
        // The task borrows `page_gray` and the reader by reference. That holds even if this
        // function leaves early, because the future of std::async waits for its task when
        // destroyed.
        std::future<std::pair<std::optional<double>, std::string>> title_read =
            std::async(std::launch::async, [&title_reader, &page_gray, dpi] {
                return title_reader ? title_reader(page_gray, dpi) : rv::detect_scale_ocr(page_gray, 0.14, dpi);
            });
        std::optional<double> measured;
        nlohmann::json calib;
        try {
            std::tie(measured, calib) =
                opt_.readers.calibrate ? opt_.readers.calibrate(cleaned, dpi, opt_.dim_vlm)
                                       : rv::calibrate_scale_from_dimensions(cleaned, dpi, 80, opt_.dim_vlm, {},
                                                                             vision_label_reader());
        } catch (const std::exception& e) {
            // A failed calibration counts as "nothing measured"; its message goes into
            // "dim_calib", and the title can still decide.
            measured.reset();
            calib = {{"reason", std::string("error: ") + e.what()}};
        }
        // Waits for the title reader. An exception thrown there is rethrown here and, unlike one
        // from the calibration, ends the conversion.
        const auto [title, raw] = title_read.get();
        r_.stats["scale_ocr_raw"] = raw;
        // Passed as a function, so the bottom edge is examined only if the decision asks for it. A
        // failure of the test counts as "not inked".
        const ScaleVerdict v = decide_raster_scale(title, measured, calib, [&cleaned] {
            try {
                return bottom_edge_inked(cleaned);
            } catch (const std::exception& e) {
                std::cerr << "[raster] 下端の切断判定に失敗しました: " << e.what() << '\n';
                return false;
            }
        });
        calib["verdict"] = v.verdict ? nlohmann::json(*v.verdict) : nlohmann::json(nullptr);
        r_.stats["dim_calib"] = calib;
        return v;
    }

    bool faceline(std::vector<dxf::Segment>& segments) {
        // Must live until the segments have been read back, as its destructor removes the file.
        const TempDxf temp;
        vellumix_pipeline::Scenario1Options o;
        o.page = page_;
        o.dpi = opt_.dpi;
        o.enable_phase_d_clean = vellumix_pipeline::CleanSwitch::automatic;
        o.enable_text_mask = true;
        o.enable_border_mask = true;
        o.enable_curve_trace = true;
        o.min_line_length_px = opt_.min_line_px;
        // The pipeline gets the factor settled in run(); the segments read back below are not
        // scaled again here.
        o.px_to_mm = r_.px_to_mm;
        const vellumix_types::PipelineResult run = vellumix_pipeline::run_scenario1(pdf_, temp.path(), o);
        // Stored before the success test, so a failed run keeps its figures, and under a key of
        // their own, so they cannot overwrite other entries.
        r_.stats["faceline"] = plain_entries(run.stats);
        if (!run.success) {
            r_.error = run.error.value_or("faceline変換に失敗しました");
            return false;
        }
        segments = rv::read_dxf_segments(temp.path());
        return true;
    }

    const std::string& pdf_;
    int page_;
    const ConvertOptions& opt_;
    RasterConvertResult& r_;
};

} // namespace

// Exceptions from the conversion end up in `error` as type and message, for example "UserError:
// ...". A cancelled run also returns normally, with its own message.
RasterConvertResult convert_raster_page(const std::string& pdf_path, int page, const ConvertOptions& options) {
    RasterConvertResult r;
    r.source_pdf = pdf_path;
    r.source_page = page;
    r.source_mode = options.mode;
    // Only the recorded value is rounded; the conversion itself uses the exact `options.dpi`.
    r.source_dpi = static_cast<int>(std::lround(options.dpi));
    try {
        Conversion(pdf_path, page, options, r).run();
    } catch (const std::exception& e) {
        r.success = false;
        r.error = kind_name(e) + ": " + e.what();
    } catch (...) {
        r.success = false;
        r.error = "不明なエラーで変換を中止しました。";
        std::cerr << "[raster] 不明な例外で変換を中止しました\n";
    }
    return r;
}

} // namespace pelmio::raster_convert
