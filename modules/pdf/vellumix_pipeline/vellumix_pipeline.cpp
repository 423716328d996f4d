/*
 * Turns a PDF page or a picture file into a DXF drawing made of LINE entities. The page becomes a
 * blue-green-red image, passes through optional deskewing, grid removal and cleaning, and is then
 * reduced to one grey image on which text is whitened, lines are extracted and leftover curves are
 * traced. From the extraction on, results travel as a bundle of pixel segments that the later
 * steps straighten, merge, extend or thin out, and only the export converts them to millimetres.
 * Timings, counts and warnings gather in a shared result, which also carries the error when a step
 * throws.
 */
#include "modules/pdf/vellumix_pipeline/vellumix_pipeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/base/user_error.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "modules/io/files/safe_write.h"
#include "modules/pdf/background_grid_remove/background_grid_remove.h"
#include "modules/pdf/line_extract_hough/line_extract_hough.h"
#include "modules/pdf/orthogonal_grid_snap/orthogonal_grid_snap.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "modules/pdf/pdf_image_cleaner/pdf_image_cleaner.h"
#include "modules/pdf/pdf_vectorizer/geometry.h"
#include "modules/pdf/raster_deskew_plus/raster_deskew_plus.h"
#include "modules/pdf/vellumix_pipeline/page_assessment.h"
#include "modules/pdf/vellumix_types/border_band.h"
#include "modules/pdf/vellumix_types/page_image.h"
#include "modules/state/image_attach/codec_library.h"

namespace pelmio::vellumix_pipeline {

using vellumix_types::LineSegment;
using vellumix_types::LineSegmentBundle;
using vellumix_types::PipelineResult;

namespace {

using Clock = std::chrono::steady_clock;

double round3(double v) { return std::round(v * 1000.0) / 1000.0; }

// Uses the steady clock, so a change of the system time during a run cannot make a duration
// negative or too long.
double seconds_since(Clock::time_point start) {
    return round3(std::chrono::duration<double>(Clock::now() - start).count());
}

std::string lower(std::string s) {
    // The cast to unsigned char matters: paths are UTF-8, and std::tolower is undefined for the
    // negative values that bytes above 127 have where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

cv::Mat render_pdf_page(const std::string& path, double dpi, int page) {
    // the document's destructor closes it when a step below throws
    pdf_backend::PdfDocument doc = pdf_backend::open(path);
    // PDF units are 1/72 inch, so the zoom is dpi / 72: at 144 dpi a page 595 points wide comes
    // out about 1190 pixels wide. The samples are read after the document is closed, so the pixmap
    // has to hold them itself.
    const pdf_backend::Pixmap pix = doc.load_page(page).get_pixmap(pdf_backend::Matrix::zoom(dpi / 72.0), false);
    doc.close();
    // Only a header over the pixmap's samples, without a copy; the stride accounts for padding at
    // the row ends. The const_cast is there because cv::Mat takes a mutable pointer, and the
    // samples are only read. `pix` must outlive this header.
    const cv::Mat rgb(pix.height, pix.width, CV_MAKETYPE(CV_8U, pix.n), const_cast<std::uint8_t*>(pix.samples.data()),
                      static_cast<std::size_t>(pix.stride));
    cv::Mat bgr = vellumix_types::fresh_image(rgb.size(), CV_8UC3);
    cv::cvtColor(rgb, bgr, pix.n == 4 ? cv::COLOR_RGBA2BGR : cv::COLOR_RGB2BGR);
    return bgr;
}

// The end-point merge on the bundle's pixel ends, rebuilt in order with each
// segment's confidence and kind.
LineSegmentBundle merged_ends(const LineSegmentBundle& bundle, double tol_px, int& clusters) {
    // Segment i of the bundle becomes line i here, and the result is read back by the same index.
    // The merge must therefore keep both order and number of lines, or confidences and kinds would
    // land on the wrong segments.
    std::vector<dxf::Segment> lines;
    lines.reserve(bundle.segments.size());
    for (const LineSegment& s : bundle.segments) lines.push_back({{s.x1, s.y1}, {s.x2, s.y2}});
    pdf_vectorizer::SnapResult snapped = pdf_vectorizer::snap_endpoints_globally(std::move(lines), tol_px);
    LineSegmentBundle out;
    out.image_size = bundle.image_size;
    out.meta = bundle.meta;
    out.meta["endpoint_snap_merges"] = snapped.clusters;
    out.segments.reserve(bundle.segments.size());
    for (std::size_t i = 0; i < bundle.segments.size(); ++i) {
        const dxf::Segment& l = snapped.lines[i];
        out.segments.push_back({l.a.x, l.a.y, l.b.x, l.b.y, bundle.segments[i].confidence, bundle.segments[i].line_type});
    }
    clusters = snapped.clusters;
    return out;
}

} // namespace

// Takes a UTF-8 path and picks the reader by the extension, ignoring case. `dpi` and `page` matter
// for PDFs only; a picture keeps its own pixel size. A failed existence check is reported as
// NotFound too, because the error code overload does not throw.
cv::Mat load_image(const std::string& path, double dpi, int page) {
    const std::filesystem::path p = std::filesystem::u8path(path);
    std::error_code ec;
    if (!std::filesystem::exists(p, ec)) throw PipelineError("NotFound", "input not found: " + path);
    const std::string ext = lower(p.extension().string());
    if (ext == ".pdf") return render_pdf_page(path, dpi, page);
    static const char* const PICTURES[] = {".png", ".jpg", ".jpeg", ".tif", ".tiff", ".bmp"};
    if (std::find(std::begin(PICTURES), std::end(PICTURES), ext) == std::end(PICTURES))
        throw PipelineError("Unsupported", "unsupported file extension: " + ext);
    cv::Mat image = read_image_file(path, cv::IMREAD_COLOR);
    if (image.empty()) throw PipelineError("DecodeFailed", "failed to read image: " + path);
    return image;
}

// Works by subtraction: the known segments are painted out of the ink mask, and the outlines of
// what remains are simplified into short straight pieces. The image itself is not changed. Returns
// the number of segments added and of outlines simplified to at least two points.
std::pair<int, int> trace_residual_curves(const cv::Mat& image, LineSegmentBundle& bundle, double min_arc_len_px,
                                          double approx_eps_px, int erase_thickness_px, int max_segments) {
    vellumix_types::require_image(image);
    cv::Mat ink;
    cv::compare(vellumix_types::grey_of(image), 160, ink, cv::CMP_LT);
    for (const LineSegment& s : bundle.segments) {
        const cv::Point a(static_cast<int>(std::nearbyint(s.x1)), static_cast<int>(std::nearbyint(s.y1)));
        const cv::Point b(static_cast<int>(std::nearbyint(s.x2)), static_cast<int>(std::nearbyint(s.y2)));
        // Drawing with 0 erases from the mask. The thickness has to cover the stroke's width and
        // the small offset of the detected line, otherwise slivers along its edges are traced as
        // curves.
        cv::line(ink, a, b, cv::Scalar(0), erase_thickness_px);
    }
    std::vector<std::vector<cv::Point>> contours;
    // RETR_LIST returns the borders of holes as well as outer borders, so a ring yields two
    // contours, and a stroke is followed around its outline rather than along its centre.
    cv::findContours(ink, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    std::vector<LineSegment> added;
    int polylines = 0;
    for (const std::vector<cv::Point>& contour : contours) {
        if (static_cast<int>(added.size()) >= max_segments) break;
        // Measured as an open curve, as in the simplification below, so the gap from the last
        // point back to the first is neither counted nor drawn.
        if (cv::arcLength(contour, false) < min_arc_len_px) continue;
        std::vector<cv::Point> poly;
        cv::approxPolyDP(contour, poly, approx_eps_px, false);
        if (poly.size() < 2) continue;
        // Counted before short pieces are dropped, so an outline can count here and still add no
        // segment.
        ++polylines;
        for (std::size_t i = 1; i < poly.size() && static_cast<int>(added.size()) < max_segments; ++i) {
            const cv::Point d = poly[i] - poly[i - 1];
            // Drops pieces shorter than 6 pixels by comparing squares: an offset of (4, 4) gives
            // 32 and is skipped, (6, 0) gives 36 and stays.
            if (d.x * d.x + d.y * d.y < 36) continue;
            added.push_back({static_cast<double>(poly[i - 1].x), static_cast<double>(poly[i - 1].y),
                             static_cast<double>(poly[i].x), static_cast<double>(poly[i].y), 0.5, "curve"});
        }
    }
    // Appended after the loop, behind the existing segments, with the fixed confidence 0.5 and the
    // kind "curve" to tell them apart.
    bundle.segments.insert(bundle.segments.end(), added.begin(), added.end());
    return {static_cast<int>(added.size()), polylines};
}

// Pixel rows count downwards and DXF y upwards, so y is flipped about the image height before
// scaling: with height 1000 and 0.1 mm per pixel, row 200 lands at y = 80 mm. Without an image
// size the height is 0 and the drawing lies below the x axis, still the right way up.
void bundle_to_dxf(const LineSegmentBundle& bundle, const std::string& output_path, double px_to_mm,
                   const std::string& layer_name) {
    std::unique_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Standard);
    // The document encoding, the $DWGCODEPAGE header and the write option below must name the same
    // code page, since a reader decodes the text by what the header declares.
    doc->set_encoding("cp932");
    doc->header().set("$DWGCODEPAGE", std::string("ANSI_932"));
    if (!doc->layers().has(layer_name)) dxf::Layer(doc->layers().add(layer_name)).set_color(7);
    const double h = bundle.image_size ? bundle.image_size->second : 0.0;
    dxf::BlockLayout& msp = doc->modelspace();
    const dxf::DxfAttribs on_layer{{"layer", layer_name}};
    for (const LineSegment& s : bundle.segments)
        dxf::add_line(msp, {s.x1 * px_to_mm, (h - s.y1) * px_to_mm, 0.0}, {s.x2 * px_to_mm, (h - s.y2) * px_to_mm, 0.0},
                      on_layer);
    // The callback writes to the temporary path it is handed, not to `output_path`, and reports
    // failure by throwing.
    save_converted_dxf(output_path, [&](const std::string& temp) {
        std::ofstream out(std::filesystem::u8path(temp), std::ios::binary | std::ios::trunc);
        if (!out) throw UserError("書き込み用のファイルを開けませんでした: " + temp);
        dxf::WriteOptions options;
        options.encoding = "cp932";
        dxf::write(*doc, out, options);
        // Flushed before the check because buffered data may fail only when it reaches the disk,
        // for example when the disk is full.
        out.flush();
        if (!out) throw UserError("ファイルに書き込めませんでした: " + temp);
    });
}

// The order of steps matters: raster clean-up first, then extraction, then corrections on the
// vectors. `image` is passed by value but shares its pixels with the caller's cv::Mat, hence the
// ownership flag below.
LineSegmentBundle extract_page_lines(cv::Mat image, const Scenario1Options& opt, PipelineResult& result) {
    const vellumix_types::HugePagesForImages huge_pages;
    nlohmann::json& stats = result.stats;
    Clock::time_point t = Clock::now();
    // whether the page's pixels are this run's alone (a step made them), so
    // that later steps may change them where they lie; the caller's picture
    // is never written
    bool own = false;
    if (opt.enable_deskew) {
        const std::uint8_t* const given = image.data;
        raster_deskew_plus::DeskewResult d = raster_deskew_plus::deskew(std::move(image), 15.0);
        image = std::move(d.image);
        // A changed data pointer shows that deskewing made a new image. If the same buffer comes
        // back, the pixels still count as the caller's and the next step works on a copy.
        own = image.data != given;
        stats["deskew_angle_deg"] = round3(d.angle);
        stats["deskew_confidence"] = round3(d.confidence);
    } else {
        // Null rather than 0, so a skipped deskew can be told from a page found to be straight.
        stats["deskew_angle_deg"] = nullptr;
    }
    stats["deskew_time_sec"] = seconds_since(t);

    t = Clock::now();
    if (opt.enable_grid_remove) {
        if (own) {
            background_grid_remove::remove_in_place(image);
        } else {
            image = background_grid_remove::remove(image);
            own = true;
        }
    }
    stats["grid_remove_time_sec"] = seconds_since(t);

    t = Clock::now();
    bool clean = opt.enable_phase_d_clean == CleanSwitch::on;
    if (opt.enable_phase_d_clean == CleanSwitch::automatic) {
        const double score = estimate_degradation_at(image, opt.dpi);
        // Decided on the unrounded score: without specks, a median paper saturation of 12 scores
        // 0.6 × 12 / 60 = 0.12 and is cleaned, while 6 scores 0.06 and is not. A score of 0.0996
        // is recorded as 0.1 although no cleaning took place.
        clean = score >= 0.1;
        stats["degradation_score"] = round3(score);
        stats["auto_clean_applied"] = clean;
    }
    if (clean) {
        image = pdf_image_cleaner::PdfImageCleaner(opt.cleaning_preset, false).clean_array(image);
        own = true;
    }
    stats["phase_d_clean_time_sec"] = seconds_since(t);

    // From here on every step reads the page's grey, made once (the Hough
    // extraction and the curve trace each made their own), and the text is
    // whitened in it alone: nothing reads the colour page again, and white
    // stays white through the conversion to grey.
    t = Clock::now();
    cv::Mat grey = vellumix_types::grey_of(image);
    // Must be determined before the release below: a differing pointer means the conversion made
    // new pixels, while an equal one means `grey` still shares the page's buffer.
    const bool grey_own = own || grey.data != image.data;
    image.release();
    if (opt.enable_text_mask) {
        if (!grey_own) grey = grey.clone();
        stats["text_cc_removed"] = whiten_text_components(grey);
        stats["text_mask_time_sec"] = seconds_since(t);
    }

    t = Clock::now();
    LineSegmentBundle bundle = line_extract_hough::extract(grey, opt.min_line_length_px, 10, false);
    stats["lines_detected"] = bundle.size();
    stats["line_extract_time_sec"] = seconds_since(t);
    // Only a warning: the run goes on, and the curve trace may still add segments to the empty
    // bundle.
    if (bundle.segments.empty()) result.warnings.emplace_back("No lines detected. Check input quality and parameters.");

    t = Clock::now();
    if (opt.enable_orthogonal_snap) bundle = orthogonal_grid_snap::snap(bundle, opt.snap_tolerance_deg, false);
    stats["orthogonal_snap_time_sec"] = seconds_since(t);

    t = Clock::now();
    int merges = 0;
    if (opt.enable_endpoint_snap && !bundle.segments.empty()) {
        // Converts the tolerance from millimetres to pixels, the unit of the bundle: 0.5 mm at 0.1
        // mm per pixel gives 5 pixels. With a scale of zero or less the number is taken as pixels,
        // which avoids the division.
        const double tol = opt.px_to_mm > 0 ? opt.endpoint_snap_tol_mm / opt.px_to_mm : opt.endpoint_snap_tol_mm;
        bundle = merged_ends(bundle, tol, merges);
    }
    stats["endpoint_snap_merges"] = merges;
    stats["endpoint_snap_time_sec"] = seconds_since(t);

    if (opt.enable_curve_trace) {
        t = Clock::now();
        // Reads the grey after text whitening, so whitened lettering is not traced. The added
        // pieces come after both snaps and keep their traced ends.
        const auto [added, polylines] = trace_residual_curves(grey, bundle);
        stats["curve_segments_added"] = added;
        stats["curve_polylines"] = polylines;
        stats["curve_trace_time_sec"] = seconds_since(t);
    }

    if (opt.enable_border_mask && !bundle.segments.empty()) {
        // On vectors, after the curve trace: whitening a band of the image
        // would also cut walls that run close to the sheet edge.
        const double w = grey.cols, h = grey.rows;
        // 5% of the shorter side: a page of 3508 × 2480 pixels gets a band of 124 pixels.
        const double band = 0.05 * std::min(w, h);
        const std::size_t before = bundle.segments.size();
        std::erase_if(bundle.segments, [&](const LineSegment& s) {
            return vellumix_types::runs_in_border_band(s.x1, s.y1, s.x2, s.y2, w, h, band);
        });
        stats["border_segments_dropped"] = before - bundle.segments.size();
    }
    return bundle;
}

// Reports failures derived from std::exception through `result.error`, prefixed with their kind,
// instead of throwing. Statistics and warnings gathered before the failure stay in the result.
PipelineResult run_scenario1(const std::string& input_path, const std::string& output_path,
                             const Scenario1Options& opt) {
    PipelineResult result;
    nlohmann::json& stats = result.stats;
    const Clock::time_point start = Clock::now();
    try {
        const vellumix_types::HugePagesForImages huge_pages;
        Clock::time_point t = Clock::now();
        cv::Mat image = load_image(input_path, opt.dpi, opt.page);
        stats["load_time_sec"] = seconds_since(t);
        stats["image_size"] = {image.cols, image.rows};
        const LineSegmentBundle bundle = extract_page_lines(std::move(image), opt, result);

        t = Clock::now();
        const std::filesystem::path out = std::filesystem::u8path(output_path);
        // A bare file name has no parent path, and creating a directory from an empty path would
        // fail.
        if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path());
        bundle_to_dxf(bundle, output_path, opt.px_to_mm);
        stats["dxf_export_time_sec"] = seconds_since(t);
        // Set only once the export has returned, so an exception in an earlier step leaves it
        // untouched.
        result.success = true;
        result.output_path = output_path;
    } catch (const PipelineError& e) {
        result.error = e.kind + ": " + e.what();
    } catch (const UserError& e) {
        result.error = std::string("UserError: ") + e.what();
    } catch (const std::filesystem::filesystem_error& e) {
        result.error = std::string("FilesystemError: ") + e.what();
    } catch (const std::invalid_argument& e) {
        result.error = std::string("InvalidArgument: ") + e.what();
    } catch (const cv::Exception& e) {
        result.error = std::string("ImageError: ") + e.what();
    } catch (const std::exception& e) {
        // Has to stay the last handler: it matches every type derived from std::exception and
        // would hide the more specific ones if placed before them.
        result.error = std::string("Error: ") + e.what();
    }
    // Outside the try block, so failed runs get a total time as well.
    stats["total_time_sec"] = seconds_since(start);
    return result;
}

} // namespace pelmio::vellumix_pipeline
