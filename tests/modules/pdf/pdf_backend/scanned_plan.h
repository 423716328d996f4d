#pragma once
// Scanned drawings made from real vector pages, for the raster tests and
// benchmarks: a page rendered through the access layer onto an A3 sheet at
// 300 or 200 dpi, degraded in code the way old scans are (turned, noisy,
// specked, blurred, yellowed, blueprinted, over a faint grid) and wrapped as
// an image-only PDF. A page is drawn plain or as it comes off paper
// (Ink::Printed): a plotter or printer puts a hairline down as the thinnest
// pen of the drafting width series, 0.13 mm, dark, where a plain render
// leaves it a fraction of a pixel, a light anti-aliased grey that no scan of
// a print shows. Rendering an A3 page takes a while, so each page is
// rendered once per program.
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <zlib.h>

#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "tests/modules/pdf/pdf_backend/pdf_builder.h"

namespace pelmio::test {

/// An A3 landscape sheet in pixels at `dpi`: 4961 × 3508 at 300 dpi.
inline cv::Size a3_pixels(int dpi) {
    return {static_cast<int>(420.0 / 25.4 * dpi + 0.5), static_cast<int>(297.0 / 25.4 * dpi + 0.5)};
}

/// The narrowest stroke of a printed sheet in millimetres on paper.
constexpr double PRINTED_MIN_LINE_MM = 0.13;

/// How the page's strokes come out: as the file draws them, or no thinner
/// than a printed sheet shows them.
enum class Ink { Plain, Printed };

/// Page `page` of the PDF at `pdf_path`, rendered to fit an A3 landscape
/// sheet at `dpi` and centred on it, as a blue-green-red picture; with
/// Ink::Printed every stroke at least PRINTED_MIN_LINE_MM wide. Rendered
/// once per program for each file, page, dpi and ink.
inline const cv::Mat& clean_scan_colour(const std::string& pdf_path, int page, int dpi, Ink ink = Ink::Plain) {
    static std::mutex lock;
    static std::map<std::string, cv::Mat> made;
    const std::string key = pdf_path + "#" + std::to_string(page) + "@" + std::to_string(dpi) +
                            (ink == Ink::Printed ? "p" : "");
    std::lock_guard<std::mutex> guard(lock);
    auto found = made.find(key);
    if (found != made.end()) return found->second;
    pdf_backend::PdfDocument doc = pdf_backend::open(pdf_path);
    const pdf_backend::PdfPage p = doc.load_page(page);
    const pdf_backend::Rect r = p.rect();
    const cv::Size sheet = a3_pixels(dpi);
    const double zoom = std::min(sheet.width / r.width(), sheet.height / r.height());
    const pdf_backend::Pixmap pix =
        ink == Ink::Printed ? p.get_pixmap_min_line(pdf_backend::Matrix::zoom(zoom), PRINTED_MIN_LINE_MM / 25.4 * dpi)
                            : p.get_pixmap(pdf_backend::Matrix::zoom(zoom));
    const cv::Mat rgb(pix.height, pix.width, CV_8UC3, const_cast<std::uint8_t*>(pix.samples.data()),
                      static_cast<std::size_t>(pix.stride));
    cv::Mat out(sheet, CV_8UC3, cv::Scalar::all(255));
    const int w = std::min(pix.width, sheet.width);
    const int h = std::min(pix.height, sheet.height);
    cv::Mat place = out(cv::Rect((sheet.width - w) / 2, (sheet.height - h) / 2, w, h));
    cv::cvtColor(rgb(cv::Rect(0, 0, w, h)), place, cv::COLOR_RGB2BGR);
    return made.emplace(key, out).first->second;
}

/// The same sheet in grey, the clean scan the degradations start from.
inline cv::Mat clean_scan(const std::string& pdf_path, int page, int dpi, Ink ink = Ink::Plain) {
    cv::Mat grey;
    cv::cvtColor(clean_scan_colour(pdf_path, page, dpi, ink), grey, cv::COLOR_BGR2GRAY);
    return grey;
}

/// The clean grey scan at `dpi` of the printed corpus floor plan below
/// `corpus` (its first page), made once per program; empty when the corpus
/// lacks it.
inline const cv::Mat& clean_plan_scan(const std::string& corpus, int dpi) {
    static std::mutex lock;
    static std::map<std::string, cv::Mat> made;
    const std::string pdf = corpus + "/pdf/ajc_02_kanseikei_floor-plans.pdf";
    std::lock_guard<std::mutex> guard(lock);
    auto found = made.find(pdf + "@" + std::to_string(dpi));
    if (found != made.end()) return found->second;
    std::FILE* probe = std::fopen(pdf.c_str(), "rb");
    cv::Mat scan;
    if (probe) {
        std::fclose(probe);
        cv::cvtColor(clean_scan_colour(pdf, 0, dpi, Ink::Printed), scan, cv::COLOR_BGR2GRAY);
    }
    return made.emplace(pdf + "@" + std::to_string(dpi), scan).first->second;
}

/// The ink of clean_plan_scan (grey below 160) as a 0/1 mask, made once a
/// process; empty when the corpus is missing.
inline const cv::Mat& clean_plan_ink(const std::string& corpus, int dpi) {
    static std::mutex lock;
    static std::map<std::string, cv::Mat> made;
    const cv::Mat& grey = clean_plan_scan(corpus, dpi);
    std::lock_guard<std::mutex> guard(lock);
    auto found = made.find(corpus + "@" + std::to_string(dpi));
    if (found != made.end()) return found->second;
    cv::Mat ink;
    if (!grey.empty()) {
        cv::compare(grey, 160, ink, cv::CMP_LT);
        ink /= 255;
    }
    return made.emplace(corpus + "@" + std::to_string(dpi), ink).first->second;
}

/// The picture turned `degrees` clockwise on screen about its centre, same
/// size, the uncovered corners white: what a sheet fed in at a slant gives.
inline cv::Mat turned_clockwise(const cv::Mat& image, double degrees) {
    const cv::Point2f centre(image.cols / 2.0f, image.rows / 2.0f);
    cv::Mat out;
    cv::warpAffine(image, out, cv::getRotationMatrix2D(centre, -degrees, 1.0), image.size(), cv::INTER_LINEAR,
                   cv::BORDER_CONSTANT, cv::Scalar::all(255));
    return out;
}

/// Gaussian sensor noise of `sigma` grey levels, the same for the same seed.
inline cv::Mat with_noise(const cv::Mat& image, double sigma, std::uint64_t seed = 8) {
    cv::Mat noise(image.size(), CV_MAKETYPE(CV_16S, image.channels()));
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, sigma);
    cv::Mat wide;
    image.convertTo(wide, noise.type());
    wide += noise;
    cv::Mat out;
    wide.convertTo(out, image.type());
    return out;
}

/// A `fraction` of the pixels turned to black dust.
inline cv::Mat with_specks(const cv::Mat& image, double fraction, std::uint64_t seed = 2) {
    cv::Mat out = image.clone();
    cv::RNG rng(seed);
    const auto count = static_cast<std::int64_t>(fraction * image.total());
    for (std::int64_t i = 0; i < count; ++i) {
        const int x = rng.uniform(0, image.cols);
        const int y = rng.uniform(0, image.rows);
        if (out.channels() == 1)
            out.at<std::uint8_t>(y, x) = 0;
        else
            out.at<cv::Vec3b>(y, x) = cv::Vec3b(0, 0, 0);
    }
    return out;
}

/// An out-of-focus scan: a Gaussian blur of `sigma` pixels.
inline cv::Mat blurred(const cv::Mat& image, double sigma) {
    cv::Mat out;
    cv::GaussianBlur(image, out, cv::Size(0, 0), sigma);
    return out;
}

inline cv::Mat as_colour(const cv::Mat& image) {
    if (image.channels() == 3) return image.clone();
    cv::Mat out;
    cv::cvtColor(image, out, cv::COLOR_GRAY2BGR);
    return out;
}

/// Yellowed paper: the LAB b of every pixel raised by `b_shift`.
inline cv::Mat yellowed(const cv::Mat& image, int b_shift) {
    cv::Mat lab;
    cv::cvtColor(as_colour(image), lab, cv::COLOR_BGR2Lab);
    std::vector<cv::Mat> ch;
    cv::split(lab, ch);
    ch[2].convertTo(ch[2], CV_8U, 1.0, b_shift);
    cv::merge(ch, lab);
    cv::Mat out;
    cv::cvtColor(lab, out, cv::COLOR_Lab2BGR);
    return out;
}

/// A diazo blueprint: the ink blue on a light, slightly blue ground.
inline cv::Mat blueprint(const cv::Mat& grey) {
    cv::Mat out(grey.size(), CV_8UC3);
    const cv::Vec3d paper(246, 240, 232);  // blue, green, red
    const cv::Vec3d ink(165, 70, 35);
    for (int r = 0; r < grey.rows; ++r) {
        const std::uint8_t* g = grey.ptr<std::uint8_t>(r);
        auto* o = out.ptr<cv::Vec3b>(r);
        for (int c = 0; c < grey.cols; ++c) {
            const double t = g[c] / 255.0;
            for (int k = 0; k < 3; ++k) o[c][k] = cv::saturate_cast<std::uint8_t>(ink[k] + (paper[k] - ink[k]) * t);
        }
    }
    return out;
}

/// Graph paper under the drawing: one-pixel lines of grey `level` every
/// `step_mm` millimetres, under the ink (the darker value wins).
inline cv::Mat with_grid(const cv::Mat& image, int dpi, double step_mm, int level) {
    cv::Mat grid(image.size(), image.type(), cv::Scalar::all(255));
    const double step = step_mm / 25.4 * dpi;
    for (double x = step; x < image.cols; x += step)
        cv::line(grid, {static_cast<int>(x), 0}, {static_cast<int>(x), image.rows - 1}, cv::Scalar::all(level));
    for (double y = step; y < image.rows; y += step)
        cv::line(grid, {0, static_cast<int>(y)}, {image.cols - 1, static_cast<int>(y)}, cv::Scalar::all(level));
    cv::Mat out;
    cv::min(image, grid, out);
    return out;
}

/// An old scan of a clean sheet: fed in turned 1.5°, the paper yellowed,
/// out of focus, noisy and specked.
inline cv::Mat old_scan(const cv::Mat& clean_grey) {
    const cv::Mat page = blurred(yellowed(turned_clockwise(clean_grey, 1.5), 20), 1.5);
    return with_specks(with_noise(page, 8.0), 0.002);
}

/// The same old scan of the plan drawn on graph paper (a faint grid every
/// 5 mm, which turns with the sheet): the hardest page the tests make.
inline cv::Mat degraded_plan(const cv::Mat& clean_grey, int dpi) {
    return old_scan(with_grid(clean_grey, dpi, 5.0, 150));
}

/// An image-only PDF: one page per picture (grey or blue-green-red), each of
/// the picture's size at `dpi`, showing it as one Flate-compressed image
/// filling the page.
inline std::string image_only_pdf(const std::vector<cv::Mat>& images, int dpi) {
    PdfBuilder pdf;
    for (const cv::Mat& image : images) {
        cv::Mat samples;
        if (image.channels() == 3)
            cv::cvtColor(image, samples, cv::COLOR_BGR2RGB);
        else
            samples = image.isContinuous() ? image : image.clone();
        const uLong raw = static_cast<uLong>(samples.total() * samples.elemSize());
        std::string packed(compressBound(raw), '\0');
        uLongf packed_size = static_cast<uLongf>(packed.size());
        if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, samples.data, raw, 1) != Z_OK)
            throw std::runtime_error("the picture could not be compressed");
        packed.resize(packed_size);
        const double w_pt = image.cols * 72.0 / dpi;
        const double h_pt = image.rows * 72.0 / dpi;
        const int picture = pdf.add_stream(
            packed, "/Type /XObject /Subtype /Image /Width " + std::to_string(image.cols) + " /Height " +
                        std::to_string(image.rows) + " /ColorSpace " +
                        (image.channels() == 3 ? "/DeviceRGB" : "/DeviceGray") +
                        " /BitsPerComponent 8 /Filter /FlateDecode");
        char box[160];
        std::snprintf(box, sizeof box, "/MediaBox [0 0 %.6f %.6f]", w_pt, h_pt);
        char draw[160];
        std::snprintf(draw, sizeof draw, "q %.6f 0 0 %.6f 0 0 cm /Im0 Do Q", w_pt, h_pt);
        pdf.add_page(draw,
                     std::string(box) + " /Resources << /XObject << /Im0 " + std::to_string(picture) + " 0 R >> >>");
    }
    return pdf.bytes();
}

/// An image-only PDF of one page showing `image`.
inline std::string image_only_pdf(const cv::Mat& image, int dpi) { return image_only_pdf(std::vector<cv::Mat>{image}, dpi); }

} // namespace pelmio::test
