// The redraw written into a drawing: the faint underlay picture, the
// picture beside the DXF file (never over an earlier drawing's picture) and
// first in the model space, and the geometry on its layers, read back by
// the independent reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "dxf/document/blocks.h"
#include "dxf/document/tables.h"
#include "dxf/document/writer.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/named/images.h"
#include "dxf/named/table_rows.h"
#include "modules/pdf/raster_redraw/frame.h"
#include "modules/pdf/raster_redraw/output.h"
#include "modules/state/image_attach/image_attach.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"
#include "tests/modules/pdf/raster_convert/independent_check.h"

namespace pelmio::raster_redraw {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> png_of(const cv::Mat& m) {
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(cv::imencode(".png", m, out));
    return out;
}

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> layers_of(const dxf::Document& doc, const std::string& type) {
    std::vector<std::string> out;
    for (const dxf::EntityPtr& e : doc.modelspace())
        if (e->dxftype() == type) out.emplace_back(e->get_text(dxf::keys::common.LAYER));
    return out;
}

/// A page of 1:100 at 300 dpi, A3: every kind of output once or more.
RedrawResult full_result() {
    RedrawResult r;
    r.scale_denom = 100.0;
    r.scale_mm_per_px = 25.4 / 300 * 100;
    r.page_size_mm = {42000, 29700};
    for (int i = 0; i < 10; ++i)
        r.lines_mm.push_back({{{1000.0 * i, 5000}, {1000.0 * i + 800, 5000}}, i == 3 || i == 7 ? "dashed" : "solid"});
    r.check_lines = {7, 8};  // a dashed and a solid check line
    r.circles_mm = {{{3000, 3000}, 150}, {{3500, 3000}, 150}};
    r.dims_mm = {{{2000, 8000}, {7915, 8000}, {4000, 8600}, 0.0, 5915}};
    r.todo_regions = {{{100, 100, 900, 700}, {}, "element"}, {{100, 100, 900, 700}, {}, "text"},
                      {{100, 100, 900, 700}, {}, "stain"}};
    r.hatches_mm = {{"rect", {}, 0.0, {10000, 10000, 12000, 11000}}};
    for (int i = 0; i < 3; ++i) r.texts_mm.push_back({{5000.0, 12000.0 + 500 * i}, 250, "洋室" + std::to_string(i), i == 1 ? std::optional<int>(90) : std::nullopt});
    r.frame = build_frame_template(r);
    return r;
}

TEST(RedrawUnderlay, AFaintPictureWithoutSpecksEdgesAndTitleBand) {
    cv::Mat grey(400, 500, CV_8U, cv::Scalar(250));
    cv::Mat ink = cv::Mat::zeros(grey.size(), CV_8U);
    const auto put = [&](cv::Rect r, int value) {
        grey(r).setTo(value);
        ink(r).setTo(1);
    };
    put({100, 100, 60, 2}, 0);    // 120 px²: kept, 0 → 165
    put({100, 200, 60, 2}, 100);  // grey 100 → 200
    put({300, 100, 7, 8}, 0);     // 56 px²: a speck at 300 dpi
    put({10, 150, 60, 2}, 0);     // within 8 % of the left edge (40 px)
    put({100, 10, 60, 2}, 0);     // within 8 % of the top (32 px)
    put({100, 360, 60, 2}, 0);    // in the bottom 11 % (44 px): the title block
    put({200, 300, 60, 2}, 0);    // just above the title band
    const cv::Mat u = build_underlay_png(grey, ink, 1.0);
    ASSERT_EQ(u.size(), grey.size());
    EXPECT_EQ(u.at<std::uint8_t>(100, 120), 165);
    EXPECT_EQ(u.at<std::uint8_t>(200, 120), 200);
    EXPECT_EQ(u.at<std::uint8_t>(103, 303), 255);
    EXPECT_EQ(u.at<std::uint8_t>(150, 30), 255);
    EXPECT_EQ(u.at<std::uint8_t>(150, 50), 165);  // the same stroke past the edge band
    EXPECT_EQ(u.at<std::uint8_t>(10, 120), 255);
    EXPECT_EQ(u.at<std::uint8_t>(360, 120), 255);
    EXPECT_EQ(u.at<std::uint8_t>(300, 220), 165);
    EXPECT_EQ(cv::countNonZero(u != 255), 3 * 120 + 30 * 2);
    // At 150 dpi the least dot kept is a quarter: the 56 px² component stays.
    EXPECT_EQ(build_underlay_png(grey, ink, 0.5).at<std::uint8_t>(103, 303), 165);
    // An A3 page at 300 dpi comes down to 2500 pixels on its longer side.
    const cv::Mat a3 = build_underlay_png(cv::Mat(3508, 4961, CV_8U, cv::Scalar(255)), cv::Mat::zeros(3508, 4961, CV_8U), 1.0);
    EXPECT_EQ(a3.cols, 2500);
    EXPECT_EQ(a3.rows, 1767);
    EXPECT_THROW(build_underlay_png(grey, ink(cv::Rect(0, 0, 10, 10)), 1.0), std::invalid_argument);
    EXPECT_TRUE(build_underlay_png(cv::Mat(), cv::Mat(), 1.0).empty());
    EXPECT_EQ(build_underlay_png(cv::Mat(1, 1, CV_8U, cv::Scalar(0)), cv::Mat::ones(1, 1, CV_8U), 1.0).at<std::uint8_t>(0, 0), 255);
    const cv::Mat all = build_underlay_png(cv::Mat::zeros(100, 100, CV_8U), cv::Mat::ones(100, 100, CV_8U), 1.0);
    EXPECT_EQ(all.at<std::uint8_t>(50, 50), 165);
    EXPECT_EQ(all.at<std::uint8_t>(95, 50), 255);
}

TEST(RedrawUnderlay, ReducedPixelForPixelAsOpenCvAreaInterpolation) {
    // Sparse strokes and specks of every grey on white, dark runs across
    // the cuts between output pixels and whole dark rows and columns at the
    // borders; ratios near 2 as at A3, barely below 1 (slivers under a
    // thousandth), large, and whole on one axis only; whole on both goes
    // to OpenCV's own integer averaging.
    struct Case {
        cv::Size from, to;
        double ink;
    };
    cv::RNG rng(101);
    for (const Case& c : {Case{{621, 439}, {313, 221}, 0.02}, Case{{497, 351}, {250, 176}, 0.3},
                          Case{{1000, 9}, {999, 8}, 0.05}, Case{{307, 211}, {29, 17}, 0.1},
                          Case{{400, 301}, {200, 150}, 0.05}, Case{{400, 300}, {200, 150}, 0.05},
                          Case{{64, 48}, {1, 1}, 0.5}}) {
        cv::Mat picture(c.from, CV_8U, cv::Scalar(255));
        for (int r = 0; r < picture.rows; ++r)
            for (int x = 0; x < picture.cols; ++x)
                if (rng.uniform(0.0, 1.0) < c.ink) picture.at<std::uint8_t>(r, x) = static_cast<std::uint8_t>(rng.uniform(0, 256));
        picture.row(0).setTo(0);
        picture.col(picture.cols - 1).setTo(90);
        cv::line(picture, {0, picture.rows / 2}, {picture.cols - 1, picture.rows / 3}, cv::Scalar(40), 2);
        cv::Mat expected;
        cv::resize(picture, expected, c.to, 0, 0, cv::INTER_AREA);
        const cv::Mat reduced = reduce_paper_by_area(picture, c.to);
        ASSERT_EQ(reduced.size(), c.to);
        EXPECT_EQ(cv::countNonZero(reduced != expected), 0) << c.from << " to " << c.to;
    }
    EXPECT_THROW(reduce_paper_by_area(cv::Mat(10, 10, CV_8U), {11, 5}), std::invalid_argument);
    EXPECT_THROW(reduce_paper_by_area(cv::Mat(10, 10, CV_8UC3), {5, 5}), std::invalid_argument);
}

TEST(RedrawUnderlay, PngIsGreyInkOnAClearSheetThatLooksTheSameOverWhite) {
    // Paper, the lightest and darkest ink the picture holds, a grey darker
    // than the ink tone (opaque) and black.
    // The second row holds them in reverse: each pixel differs from its
    // left and upper neighbours as it does nowhere in the first.
    const std::vector<int> greys = {255, 254, 200, 166, 129, 128, 60, 0};
    const int n = static_cast<int>(greys.size());
    cv::Mat picture(2, n, CV_8U);
    for (int k = 0; k < n; ++k) {
        picture.at<std::uint8_t>(0, k) = static_cast<std::uint8_t>(greys[static_cast<std::size_t>(k)]);
        picture.at<std::uint8_t>(1, n - 1 - k) = static_cast<std::uint8_t>(greys[static_cast<std::size_t>(k)]);
    }
    const std::vector<std::uint8_t> png = encode_underlay_png(picture);
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png[24], 8) << "8 bits a sample";
    EXPECT_EQ(png[25], 4) << "a grey-scale picture with alpha";
    const cv::Mat decoded = cv::imdecode(png, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(decoded.type(), CV_8UC4);
    ASSERT_EQ(decoded.size(), picture.size());
    for (int k = 0; k < n; ++k)
        EXPECT_EQ(decoded.at<cv::Vec4b>(1, n - 1 - k), decoded.at<cv::Vec4b>(0, k)) << "the same grey in either row: " << greys[static_cast<std::size_t>(k)];
    for (std::size_t k = 0; k < greys.size(); ++k) {
        const cv::Vec4b px = decoded.at<cv::Vec4b>(0, static_cast<int>(k));
        EXPECT_TRUE(px[0] == px[1] && px[1] == px[2]) << "grey ink: " << greys[k];
        const double a = px[3] / 255.0;
        EXPECT_NEAR(255.0 * (1.0 - a) + px[0] * a, greys[k], 0.6) << "over white paper: " << greys[k];
        // Over a dark canvas (33) the picture's ink (never darker than the
        // ink tone) shows lighter than the canvas, the more the darker it was.
        if (greys[k] < 255 && greys[k] >= UNDERLAY_INK_GREY) {
            EXPECT_GT(33.0 * (1.0 - a) + px[0] * a, 33.0 + 0.7 * (255 - greys[k]) - 1.0) << greys[k];
        }
    }
    EXPECT_EQ(decoded.at<cv::Vec4b>(0, 0)[3], 0) << "paper is clear";
    EXPECT_EQ(decoded.at<cv::Vec4b>(0, 6), cv::Vec4b(60, 60, 60, 255)) << "darker than the ink tone: opaque";
    EXPECT_TRUE(encode_underlay_png(cv::Mat()).empty());
    EXPECT_TRUE(encode_underlay_png(cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(0))).empty());
}

TEST(RedrawUnderlay, AClearPictureIsShownClearAndAnOpaqueOneOpaque) {
    test::TempDir tmp;
    RedrawResult r;
    r.page_size_mm = {420, 297};
    cv::Mat picture(30, 40, CV_8U, cv::Scalar(255));
    picture(cv::Rect(5, 5, 20, 2)).setTo(166);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> png;
        bool clear;
    };
    for (const Case& c : {Case{"clear", encode_underlay_png(picture), true}, Case{"grey", png_of(picture), false}}) {
        r.underlay_png = c.png;
        auto doc = dxf::new_document(dxf::R2010);
        ASSERT_TRUE(attach_underlay(*doc, r, (tmp.dir / (std::string(c.name) + ".dxf")).string())) << c.name;
        const dxf::EntityPtr image = *doc->modelspace().begin();
        const std::int64_t flags = image->get_int(dxf::keys::image.FLAGS, 0);
        EXPECT_EQ((flags & FLAG_USE_TRANSPARENCY) != 0, c.clear) << c.name;
        EXPECT_EQ(flags & (FLAG_SHOW_IMAGE | FLAG_SHOW_WHEN_NOT_ALIGNED), FLAG_SHOW_IMAGE | FLAG_SHOW_WHEN_NOT_ALIGNED);
    }
}

TEST(RedrawUnderlay, WrittenBesideTheDrawingNeverOverAnEarlierPicture) {
    test::TempDir tmp;
    RedrawResult r;
    r.page_size_mm = {42000, 29700};
    // No picture: nothing written, no layer.
    auto none = dxf::new_document(dxf::R2010);
    EXPECT_FALSE(attach_underlay(*none, r, (tmp.dir / "plan.dxf").string()));
    EXPECT_FALSE(none->layers().has(REDRAW_UNDERLAY_LAYER));
    EXPECT_TRUE(fs::is_empty(tmp.dir));

    r.underlay_png = png_of(cv::Mat(1767, 2500, CV_8U, cv::Scalar(200)));
    const std::string dxf_path = (tmp.dir / "plan.dxf").string();
    auto first = dxf::new_document(dxf::R2010);
    dxf::add_line(first->modelspace(), {0, 0, 0}, {10, 10, 0});  // drawn before the picture
    ASSERT_TRUE(attach_underlay(*first, r, dxf_path));
    const fs::path written = tmp.dir / "plan_下絵.png";
    ASSERT_TRUE(fs::exists(written));
    EXPECT_EQ(bytes_of(written), std::string(r.underlay_png->begin(), r.underlay_png->end()));
    const dxf::EntityPtr image = *first->modelspace().begin();
    ASSERT_EQ(image->dxftype(), "IMAGE");
    EXPECT_EQ(std::string(image->get_text(dxf::keys::common.LAYER)), REDRAW_UNDERLAY_LAYER);
    EXPECT_TRUE(dxf::Layer(first->layers().get(REDRAW_UNDERLAY_LAYER)).is_locked());
    EXPECT_EQ(stored_name_of(*image), "plan_下絵.png");
    EXPECT_EQ(resolve_image_path(stored_name_of(*image), tmp.dir.string()), written.string());
    const std::array<double, 4> box = image_bbox(*image);
    EXPECT_NEAR(box[0], 0.0, 1e-6);
    EXPECT_NEAR(box[1], 0.0, 1e-6);
    EXPECT_NEAR(box[2], 42000.0, 1e-6);
    EXPECT_NEAR(box[3], 29700.0, 1e-6);

    // The same name again (another redraw saved as plan.dxf): the first
    // picture stays as it was, the new one takes the next free name.
    RedrawResult again = r;
    again.underlay_png = png_of(cv::Mat(100, 140, CV_8U, cv::Scalar(100)));
    auto second = dxf::new_document(dxf::R2010);
    ASSERT_TRUE(attach_underlay(*second, again, dxf_path));
    EXPECT_EQ(bytes_of(written), std::string(r.underlay_png->begin(), r.underlay_png->end()));
    EXPECT_EQ(stored_name_of(**second->modelspace().begin()), "plan_下絵_2.png");
    EXPECT_TRUE(fs::exists(tmp.dir / "plan_下絵_2.png"));
    auto third = dxf::new_document(dxf::R2010);
    ASSERT_TRUE(attach_underlay(*third, again, dxf_path));
    EXPECT_EQ(stored_name_of(**third->modelspace().begin()), "plan_下絵_3.png");

    // The written drawing passes the independent reader with the picture first.
    add_redraw_to_doc(*first, full_result());
    {
        std::ofstream out(dxf_path, std::ios::binary);
        dxf::write(*first, out);
    }
    const int status = test::independent_check(
        dxf_path,
        "msp = list(doc.modelspace())\n"
        "assert msp[0].dxftype() == 'IMAGE' and msp[0].dxf.layer == 'PELMIO_REDRAW_UNDERLAY'\n"
        "assert msp[0].image_def.dxf.filename == 'plan_下絵.png', msp[0].image_def.dxf.filename\n"
        "assert doc.layers.get('PELMIO_REDRAW_UNDERLAY').is_locked()\n"
        "assert msp[1].dxftype() == 'LINE'\n");
    if (status == 77) GTEST_SKIP() << "no independent reader";
    EXPECT_EQ(status, 0);
}

TEST(RedrawUnderlay, ABrokenPictureOrAnUnwritableFolderAttachesNothing) {
    test::TempDir tmp;
    RedrawResult r;
    r.page_size_mm = {420, 297};
    std::vector<std::uint8_t> png = png_of(cv::Mat(10, 10, CV_8U, cv::Scalar(0)));
    png.resize(png.size() / 2);  // cut off: the header still reads
    r.underlay_png = png;
    auto doc = dxf::new_document(dxf::R2010);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(attach_underlay(*doc, r, (tmp.dir / "plan.dxf").string()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[redraw]"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(tmp.dir));
    EXPECT_EQ(doc->modelspace().size(), 0u);

    r.underlay_png = png_of(cv::Mat(10, 10, CV_8U, cv::Scalar(0)));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(attach_underlay(*doc, r, (tmp.dir / "missing" / "plan.dxf").string()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[redraw]"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(tmp.dir));
    EXPECT_FALSE(doc->layers().has(REDRAW_UNDERLAY_LAYER));
    // Without a drawing file name there is no folder to write beside.
    for (const char* path : {"", "/"}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(attach_underlay(*doc, r, path)) << path;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("[redraw]"), std::string::npos);
    }
    // A page without size cannot be covered.
    r.page_size_mm = {0, 0};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(attach_underlay(*doc, r, (tmp.dir / "plan.dxf").string()));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::is_empty(tmp.dir));
}

TEST(RedrawOutput, EveryKindLandsOnItsLayerAndIsCounted) {
    test::TempDir tmp;
    auto doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal);
    ASSERT_FALSE(doc->linetypes().has(DASHED_LINETYPE));
    const RedrawResult r = full_result();
    // 10 lines, 2 circles, 1 dimension, 1 element region (box and label),
    // 1 hatch, 3 texts, the frame's 14 lines and 11 texts.
    EXPECT_EQ(add_redraw_to_doc(*doc, r), 10 + 2 + 1 + 2 + 1 + 3 + 14 + 11);
    EXPECT_EQ(doc->modelspace().size(), 45u);  // and the rectangular hatch's outline
    const std::vector<std::string> lines = layers_of(*doc, "LINE");
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[0], REDRAW_LAYER);
    EXPECT_EQ(lines[3], REDRAW_DASH_LAYER);
    EXPECT_EQ(lines[7], REDRAW_CHECK_LAYER);
    EXPECT_EQ(lines[8], REDRAW_CHECK_LAYER);
    EXPECT_EQ(lines[10], REDRAW_FRAME_LAYER);
    EXPECT_EQ(layers_of(*doc, "LWPOLYLINE"), (std::vector<std::string>{REDRAW_TODO_LAYER, REDRAW_LAYER}));
    EXPECT_EQ(dxf::Layer(doc->layers().get(REDRAW_DIM_LAYER)).color(), 140);
    EXPECT_EQ(dxf::Layer(doc->layers().get(REDRAW_TEXT_LAYER)).color(), 5);
    EXPECT_EQ(dxf::Layer(doc->layers().get(REDRAW_CHECK_LAYER)).color(), 30);
    const dxf::Linetype dashed(doc->linetypes().get(DASHED_LINETYPE));
    EXPECT_EQ(dashed.description(), "Dashed __ __ __");
    EXPECT_DOUBLE_EQ(dashed.total_length(), 7.6);
    EXPECT_EQ(dashed.simplified_pattern(), (std::vector<double>{6.35, 1.25}));
    const fs::path path = tmp.dir / "redraw.dxf";
    {
        std::ofstream out(path, std::ios::binary);
        dxf::write(*doc, out);
    }
    const int status = test::independent_check(
        path,
        "msp = doc.modelspace()\n"
        "lines = msp.query('LINE')\n"
        "assert lines[3].dxf.linetype == 'DASHED' and lines[7].dxf.linetype == 'DASHED', lines[7].dxf.layer\n"
        "assert lines[8].dxf.linetype == 'BYLAYER'\n"
        "assert doc.linetypes.get('DASHED').dxf.description == 'Dashed __ __ __'\n"
        "dims = msp.query('DIMENSION')\n"
        "assert len(dims) == 1 and dims[0].dxf.layer == 'PELMIO_REDRAW_DIM'\n"
        "assert dims[0].get_geometry_block() is not None and len(dims[0].get_geometry_block()) > 0\n"
        "h = msp.query('HATCH')[0]\n"
        "assert h.dxf.pattern_name == 'ANSI31' and abs(h.dxf.pattern_scale - 168) < 1e-9, h.dxf.pattern_scale\n"
        "assert h.dxf.layer == 'PELMIO_REDRAW' and len(h.paths) == 1\n"
        "texts = msp.query('TEXT')\n"
        "assert len(texts) == 15\n"
        "todo = [t for t in texts if t.dxf.layer == 'PELMIO_REDRAW_TODO']\n"
        "assert [t.dxf.text for t in todo] == ['未回収: 図形?'] and abs(todo[0].dxf.height - 420) < 1e-9\n"
        "assert abs(todo[0].dxf.insert.y - (700 + 0.4 * 420)) < 1e-9\n"
        "own = [t for t in texts if t.dxf.layer == 'PELMIO_REDRAW_TEXT']\n"
        "assert [t.dxf.rotation for t in own] == [0, 90, 0]\n"
        "style = doc.styles.get(texts[0].dxf.style)\n"
        "assert style.dxf.font == 'msgothic.ttc', style.dxf.font\n"
        "assert style.get_xdata('ACAD')[0].value == 'MS Gothic'\n"
        "assert all(t.dxf.style == texts[0].dxf.style for t in texts)\n"
        "assert len(msp.query('CIRCLE')) == 2 and len(msp.query('*[layer==\"PELMIO_REDRAW_FRAME\"]')) == 25\n");
    if (status == 77) GTEST_SKIP() << "no independent reader";
    EXPECT_EQ(status, 0);
}

TEST(RedrawOutput, ExistingLayersAndLinetypeAreUsedAsTheyAre) {
    auto doc = dxf::new_document(dxf::R2010);
    dxf::Layer(doc->layers().add("pelmio_redraw")).set_color(3);
    if (doc->linetypes().has("Dashed"))
        dxf::Linetype(doc->linetypes().get("Dashed")).set_description("mine");
    else
        dxf::add_linetype(*doc, "Dashed", {2.0, 1.0, -1.0}, "mine");
    RedrawResult r;
    r.page_size_mm = {420, 297};
    r.lines_mm = {{{{0, 0}, {10, 0}}, "solid"}, {{{0, 5}, {10, 5}}, "dashed"}};
    // Only text and stain regions: the TODO layer exists but holds nothing.
    r.todo_regions = {{{0, 0, 1, 1}, {}, "text"}, {{0, 0, 1, 1}, {}, "stain"}};
    // A hatch that cannot be made and a dimension that cannot are skipped.
    r.hatches_mm = {{"circle", {50, 50}, 0.0, {}}, {"circle", {50, 50}, 10.0, {}}};
    r.dims_mm = {{{0, 0}, {NAN, 0}, {0, 5}, 0.0, 10}};
    r.arcs_mm = {{dxf::Arc{{0, 0}, 5, 0.0, dxf::PI / 2}, "dashed"}, {dxf::Arc{{0, 0}, 5, dxf::PI, -dxf::PI / 2}, "solid"}};
    testing::internal::CaptureStderr();
    EXPECT_EQ(add_redraw_to_doc(*doc, r), 2 + 2 + 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[redraw]"), std::string::npos);
    EXPECT_EQ(dxf::Layer(doc->layers().get(REDRAW_LAYER)).color(), 3);
    EXPECT_EQ(doc->layers().get(REDRAW_LAYER)->name(), "pelmio_redraw");
    EXPECT_EQ(layers_of(*doc, "LINE")[0], "pelmio_redraw");
    EXPECT_TRUE(doc->layers().has(REDRAW_TODO_LAYER));
    EXPECT_FALSE(doc->layers().has(REDRAW_CHECK_LAYER));
    EXPECT_FALSE(doc->layers().has(REDRAW_FRAME_LAYER));
    EXPECT_EQ(dxf::Linetype(doc->linetypes().get("DASHED")).description(), "mine");
    EXPECT_EQ(layers_of(*doc, "ARC"), (std::vector<std::string>{REDRAW_DASH_LAYER, "pelmio_redraw"}));
    // The clockwise arc is written as the same counter-clockwise part.
    std::vector<dxf::EntityPtr> arcs;
    for (const dxf::EntityPtr& e : doc->modelspace())
        if (e->dxftype() == "ARC") arcs.push_back(e);
    EXPECT_NEAR(arcs[1]->get_double(dxf::keys::arc.START_ANGLE, -1.0), 90.0, 1e-9);
    EXPECT_NEAR(arcs[1]->get_double(dxf::keys::arc.END_ANGLE, -1.0), 180.0, 1e-9);
    // An empty result still makes the three standing layers.
    auto empty = dxf::new_document(dxf::R2010);
    EXPECT_EQ(add_redraw_to_doc(*empty, RedrawResult{}), 0);
    for (const char* layer : {REDRAW_LAYER, REDRAW_DASH_LAYER, REDRAW_DIM_LAYER}) EXPECT_TRUE(empty->layers().has(layer));
}

} // namespace
} // namespace pelmio::raster_redraw
