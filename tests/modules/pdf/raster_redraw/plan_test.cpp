// A scanned copy of a real plan against the vector conversion of the same
// page: its dimension labels read by Tesseract, gated against the vector
// conversion's axes and solved, and the vector geometry drawn back over the
// scan leaving mostly lettering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>

#include <opencv2/imgproc.hpp>

#include "dxf/entities/attr_keys.h"
#include "dxf/math/angles.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "modules/pdf/ocr_jp/ocr_jp.h"
#include "modules/pdf/pdf_image_cleaner/pdf_image_cleaner.h"
#include "modules/pdf/pdf_vectorizer/pdf_vectorizer.h"
#include "modules/pdf/raster_redraw/residuals.h"
#include "modules/pdf/raster_redraw/solve.h"
#include "tests/corpus_dir.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"

namespace pelmio::raster_redraw {
namespace plan_test {

using dxf::Vec2;

constexpr const char* PLAN = "pdf/ajc_02_kanseikei_floor-plans.pdf";
constexpr int DPI = 300;
constexpr double SCALE = 100.0;
/// The sheet's millimetres per scan pixel at 1:100.
const double MM_PER_PX = 25.4 / DPI * SCALE;

/// The vector conversion of the plan in scan pixels: its straight lines and
/// its arcs and circles (centre and radius in pixels, angles in degrees
/// counter-clockwise with y up).
struct VectorPage {
    std::vector<dxf::Segment> lines;
    std::vector<dxf::Arc> arcs;
};

VectorPage vector_page(const std::string& pdf, const test::TempDir& tmp) {
    pdf_vectorizer::ConvertOptions options;
    options.scale_override = SCALE;
    options.shape_check = false;
    const std::string out = (tmp.dir / "vector.dxf").string();
    const pdf_vectorizer::ConversionResult r = pdf_vectorizer::PdfVectorizer().convert(pdf, out, options);
    EXPECT_TRUE(r.success) << r.error.value_or("");
    // Where the helper that made the scan put the page.
    pdf_backend::PdfDocument doc = pdf_backend::open(pdf);
    const pdf_backend::Rect rect = doc.load_page(0).rect();
    const cv::Size sheet = test::a3_pixels(DPI);
    const double zoom = std::min(sheet.width / rect.width(), sheet.height / rect.height());
    const double ox = (sheet.width - std::min(sheet.width, static_cast<int>(std::lround(rect.width() * zoom)))) / 2;
    const double oy = (sheet.height - std::min(sheet.height, static_cast<int>(std::lround(rect.height() * zoom)))) / 2;
    const double k = zoom / (pdf_backend::PT_TO_MM * SCALE);
    const auto pixel = [&](const Vec2& mm) { return Vec2{ox + mm.x * k, oy + rect.height() * zoom - mm.y * k}; };
    VectorPage page;
    const auto dxf = load_dxf(out);
    for (const dxf::EntityPtr& e : dxf->modelspace()) {
        const std::string type = e->dxftype();
        if (type == "LINE") {
            page.lines.push_back({pixel(e->get_point(dxf::keys::line.START).xy()),
                                  pixel(e->get_point(dxf::keys::line.END).xy())});
        } else if (type == "ARC" || type == "CIRCLE") {
            const auto& keys = dxf::keys::circle_keys(e->type_id());
            dxf::Arc a{pixel(e->get_point(keys.CENTER).xy()), e->get_double(keys.RADIUS, 0.0) * k, 0.0, dxf::TAU};
            if (type == "ARC") {
                a = dxf::Arc::ccw(a.center, a.radius, e->get_double(keys.START_ANGLE, 0.0) * dxf::DEG,
                                  e->get_double(keys.END_ANGLE, 0.0) * dxf::DEG);
            }
            page.arcs.push_back(a);
        }
    }
    return page;
}

/// Axis clusters of the vector lines at `factor` × their pixel positions:
/// axis-parallel lines of 100 px or more, positions within 2 px merged.
std::vector<AxisCluster> clusters_of(const VectorPage& page, const std::string& axis, double factor) {
    std::vector<std::pair<double, double>> found;  // position, length
    for (const dxf::Segment& s : page.lines) {
        const double along = axis == "h" ? std::abs(s.b.x - s.a.x) : std::abs(s.b.y - s.a.y);
        const double across = axis == "h" ? std::abs(s.b.y - s.a.y) : std::abs(s.b.x - s.a.x);
        if (across > 0.5 || along < 100.0) continue;
        found.emplace_back((axis == "h" ? s.a.y + s.b.y : s.a.x + s.b.x) / 2 * factor, along * factor);
    }
    std::sort(found.begin(), found.end());
    std::vector<AxisCluster> out;
    double sum = 0.0;
    for (std::size_t k = 0; k < found.size(); ++k) {
        const bool joins = !out.empty() && found[k].first - out.back().pos_px <= 2.0;
        if (!joins) {
            out.push_back(AxisCluster{axis, found[k].first, 0.0, {}, 0.0, static_cast<int>(out.size())});
            sum = 0.0;
        }
        AxisCluster& c = out.back();
        sum += found[k].first * found[k].second;
        c.support_px += found[k].second;
        c.pos_px = sum / c.support_px;
    }
    return out;
}

cv::Mat grey_of(const cv::Mat& image) {
    if (image.channels() == 1) return image;
    cv::Mat grey;
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

cv::Mat ink_of(const cv::Mat& grey) {
    cv::Mat ink;
    cv::compare(grey, 160, ink, cv::CMP_LT);
    return ink / 255;
}

/// What the redraw hands the dimension readers: the ink without specks
/// under 25 px² and, as the readers' picture, that ink black on white.
struct ReaderInput {
    cv::Mat ink, picture;
};

ReaderInput reader_input(const cv::Mat& grey) {
    const cv::Mat ink = ink_of(grey);
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
    std::vector<std::uint8_t> keep(n, 0);
    for (int c = 1; c < n; ++c) keep[c] = stats.at<int>(c, cv::CC_STAT_AREA) >= 25 ? 1 : 0;
    ReaderInput in{cv::Mat::zeros(ink.size(), CV_8U), cv::Mat()};
    for (int r = 0; r < ink.rows; ++r) {
        const int* l = labels.ptr<int>(r);
        std::uint8_t* o = in.ink.ptr<std::uint8_t>(r);
        for (int c = 0; c < ink.cols; ++c) o[c] = keep[l[c]];
    }
    in.picture = 255 - in.ink * 255;
    return in;
}

TEST(RedrawRealPlan, DimensionsReadAndGatedAndTheVectorGeometryLeavesLettering) {
    PELMIO_REQUIRE_CORPUS();
    if (!ocr_jp::tesseract_usable()) GTEST_SKIP() << "Tesseract with jpn and eng is not installed";
    test::TempDir tmp;
    const std::string pdf = test::corpus_file(PLAN).string();
    const VectorPage vec = vector_page(pdf, tmp);
    ASSERT_GT(vec.lines.size(), 500u);
    const cv::Mat& clean = test::clean_plan_scan(test::corpus_dir().string(), DPI);
    ASSERT_FALSE(clean.empty());

    struct Sheet {
        const char* name;
        cv::Mat grey;
        double factor;      // pixel positions against the clean scan
    };
    cv::Mat reduced;
    cv::resize(clean, reduced, cv::Size(), 0.7071, 0.7071, cv::INTER_AREA);
    // The degraded scan was fed in turned 1.5°; the redraw works on the
    // page after deskew, which turns it back.
    // A degraded page is cleaned first, keeping its line colours.
    pdf_image_cleaner::PdfImageCleaner cleaner(pdf_image_cleaner::CleaningPreset::PRESERVE_LINES_RECOVER, false);
    const cv::Mat degraded = grey_of(cleaner.clean_array(test::turned_clockwise(test::degraded_plan(clean, DPI), -1.5)));
    const Sheet sheets[] = {{"clean", clean, 1.0}, {"degraded", degraded, 1.0}, {"reduced to A4", reduced, 0.7071}};
    for (const Sheet& sheet : sheets) {
        SCOPED_TRACE(sheet.name);
        const ReaderInput in = reader_input(sheet.grey);
        nlohmann::json stats;
        const std::vector<DimCandidate> cands = collect_dim_candidates(in.ink, in.picture, DPI, std::nullopt, &stats);
        std::set<double> values;
        for (const DimCandidate& c : cands) values.insert(c.value);
        std::vector<AxisCluster> v = clusters_of(vec, "v", sheet.factor), h = clusters_of(vec, "h", sheet.factor);
        const GateResult g = gate_dims(cands, v, h, std::nullopt, DPI);
        const double expected = MM_PER_PX / sheet.factor;
        std::cout << "[redraw plan] " << sheet.name << ": " << cands.size() << " candidates, tess_read "
                  << stats["tess_read"] << ", gate " << g.stats.dump() << ", clusters " << v.size() << " v / "
                  << h.size() << " h, expected " << expected << " mm/px, values";
        for (const double value : values) std::cout << " " << value;
        std::cout << "\n";
        EXPECT_EQ(stats["tess_read"], static_cast<int>(cands.size()));
        int written = 0;
        for (const double value : {910.0, 1365.0, 1820.0, 2730.0, 3185.0, 4095.0, 5915.0, 6370.0, 7370.0, 9100.0})
            written += static_cast<int>(values.count(value));
        EXPECT_GE(written, 2);
        // The clean and the reduced sheet print every line at least a pen
        // wide, so their labels measure and the gate keeps the sheet's scale
        // (the reduced copy's from the labels' own span, not the title's).
        // The degraded sheet, cleaned, may keep nothing; what it keeps must
        // still be the sheet's scale.
        const bool degraded_sheet = std::string(sheet.name) == "degraded";
        if (!degraded_sheet) {
            ASSERT_TRUE(g.scale.has_value());
        }
        if (g.scale) {
            EXPECT_NEAR(*g.scale, expected, (degraded_sheet ? 0.02 : sheet.factor < 1 ? 0.01 : 0.005) * expected);
        }
        std::vector<DimConstraint> cons_v, cons_h;
        for (const DimConstraint& c : g.constraints) (c.axis == "v" ? cons_v : cons_h).push_back(c);
        const double s = g.scale.value_or(expected);
        const AxisSolveReport rv = solve_axis(v, cons_v, s), rh = solve_axis(h, cons_h, s);
        std::cout << "[redraw plan] " << sheet.name << ": solve v " << rv.residual_mm << " mm over "
                  << rv.n_constraints << ", h " << rh.residual_mm << " mm over " << rh.n_constraints << "\n";
        EXPECT_LE(rv.residual_mm, 10.0);
        EXPECT_LE(rh.residual_mm, 10.0);
    }

    // The vector conversion's geometry drawn back over the clean scan: what
    // it leaves is the lettering (texts are not drawn).
    RedrawResult res;
    res.scale_mm_per_px = MM_PER_PX;
    const double top = clean.rows * MM_PER_PX;
    const auto mm = [&](const Vec2& p) { return Vec2{p.x * MM_PER_PX, top - p.y * MM_PER_PX}; };
    for (const dxf::Segment& s : vec.lines) res.lines_mm.push_back({{mm(s.a), mm(s.b)}, "solid"});
    for (const dxf::Arc& a : vec.arcs)
        res.arcs_mm.push_back({dxf::Arc{mm(a.center), a.radius * MM_PER_PX, a.start, a.sweep}, "solid"});
    const cv::Mat ink = ink_of(clean);
    const cv::Mat left = unexplained_ink(ink, geometry_mask(res, clean.size(), 1.0));
    const std::vector<cv::Rect> regions = residual_regions(left, 1.0, 1000);
    int lettering = 0;
    for (const cv::Rect& r : regions) lettering += looks_like_text(left, r, 1.0) ? 1 : 0;
    // Lettering is left in character-sized pieces; a line the geometry
    // missed would leave a piece of 90 px or more.
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(left, labels, stats, centroids, 8, CV_32S);
    long long small = 0, total = 0;
    for (int c = 1; c < n; ++c) {
        const int area = stats.at<int>(c, cv::CC_STAT_AREA);
        total += area;
        if (std::max(stats.at<int>(c, cv::CC_STAT_WIDTH), stats.at<int>(c, cv::CC_STAT_HEIGHT)) < 90) small += area;
    }
    std::cout << "[redraw plan] residual " << total << " of " << cv::countNonZero(ink) << " ink px, "
              << static_cast<double>(small) / std::max(1LL, total) << " in character-sized pieces, " << regions.size()
              << " regions, " << lettering << " lettering\n";
    EXPECT_LT(total, 0.35 * cv::countNonZero(ink));
    EXPECT_GT(small, 0.9 * total);
    EXPECT_GT(lettering, 0.3 * regions.size());  // the rest are mostly single characters
}

TEST(RedrawRealPlan, MechanicalSheetsNeverFail) {
    PELMIO_REQUIRE_CORPUS();
    for (const char* name : {"pdf/mech_waterscope-cartridge_A3.pdf", "pdf/mech_edocr2_Aufspannung_Ecke.pdf"}) {
        SCOPED_TRACE(name);
        const cv::Mat grey = test::clean_scan(test::corpus_file(name).string(), 0, 200);
        const ReaderInput in = reader_input(grey);
        std::vector<DimCandidate> cands;
        EXPECT_NO_THROW(cands = collect_dim_candidates(in.ink, in.picture, 200));
        const GateResult g = gate_dims(cands, {}, {}, std::nullopt, 200);
        EXPECT_FALSE(g.scale);
        EXPECT_EQ(g.stats["n_cands"], static_cast<int>(cands.size()));
        std::cout << "[redraw plan] " << name << ": " << cands.size() << " candidates\n";
    }
}

} // namespace plan_test
} // namespace pelmio::raster_redraw
