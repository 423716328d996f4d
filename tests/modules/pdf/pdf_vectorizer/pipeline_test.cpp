// The vector conversion run end to end on small PDFs made for the purpose:
// its stages and their reports, stops, failures, the drawing it saves, the
// two mends of the line sorting, and how it handles the answers of the
// later steps (given as fakes).
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/base/settings.h"
#include "dxf/document/loader.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "modules/io/files/safe_write.h"
#include "modules/pdf/pdf_vectorizer/pdf_vectorizer.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"
#include "tests/modules/pdf/pdf_vectorizer/pipeline_helpers.h"
#include "tests/settings_sandbox.h"

namespace pelmio::pdf_vectorizer {
namespace {

using test::PdfBuilder;
using test::TempDir;

// The size is in points, about 210 by 297 mm. This is the inside of a page entry, so tests can
// append more keys to it, such as /Rotate or /Resources.
const std::string A4 = "/MediaBox [0 0 595 842]";

/// A one-page PDF drawing `content`.
std::string one_page(const TempDir& tmp, const std::string& content, const std::string& entries = A4,
                     const std::string& name = "p.pdf") {
    // A second page written under the same name replaces the first, which does no harm in loops
    // where each conversion ends before the next page is written. Tests that want separate source
    // files pass their own name.
    PdfBuilder pdf;
    pdf.add_page(content, entries);
    return tmp.write(name, pdf);
}

// n is the denominator: 100 stands for 1:100. Giving the scale by hand keeps a test's expected
// lengths independent of how scales are detected.
ConvertOptions at_scale(double n) {
    ConvertOptions o;
    o.scale_override = n;
    return o;
}

/// The end points of the LINEs of a drawing, in real millimetres.
std::vector<std::pair<dxf::Vec3, dxf::Vec3>> line_ends(const dxf::Document& doc) {
    // Start and end are kept as drawn and not sorted, so the tests on turned pages can check the
    // direction of a line too.
    std::vector<std::pair<dxf::Vec3, dxf::Vec3>> out;
    for (const dxf::EntityPtr& e : doc.modelspace().query_type("LINE")) out.push_back({vec(e, "start"), vec(e, "end")});
    return out;
}

// ---- stages and their reports ----------------------------------------------

TEST(PdfConvertPipeline, ReportsEachStageWithItsMessageAndPercentage) {
    TempDir tmp;
    const std::string pdf = one_page(tmp, "1 w 100 100 m 300 100 l S");
    const Converted plain = run(pdf, tmp.dir / "a.dxf", at_scale(100));
    ASSERT_TRUE(plain.result.success) << plain.result.error.value_or("");
    // The whole list is compared, so an extra, missing or reordered report fails. 78, 85 and 88
    // are absent because regions, dimension snapping and the take-over are all off by default.
    EXPECT_EQ(plain.reports, (std::vector<Report>{{MSG_OPEN, 5},
                                                  {MSG_SCALE, 10},
                                                  {MSG_PREPARE, 15},
                                                  {MSG_PATHS, 20},
                                                  {MSG_SNAP, 40},
                                                  {MSG_GAPS, 55},
                                                  {MSG_ENTITIES, 70},
                                                  {MSG_TEXT, 80},
                                                  {MSG_SHAPE, 83},
                                                  {MSG_SAVE, 90},
                                                  {MSG_DONE, 100}}));
    // The list above uses the same constants as the converter and would still match if their text
    // changed. These two lines pin the wording itself.
    EXPECT_EQ(std::string(MSG_OPEN), "PDFを開いています...");
    EXPECT_EQ(std::string(MSG_DONE), "完了");

    ConvertOptions all = at_scale(100);
    // Each of these three options adds one report: regions 78, dimension snapping 85, and the
    // dashes 88, since keeping them needs the take-over step.
    all.extract_regions = true;
    all.enable_dim_snap = true;
    all.keep_dashes = true;
    // The fakes make the optional steps answer at once with fixed results, so the run shows just
    // the order in which the converter calls on them.
    Fakes fakes;
    fakes.shape->on = true;
    const Converted full = run(pdf, tmp.dir / "b.dxf", all, fakes.stages());
    ASSERT_TRUE(full.result.success);
    std::vector<int> percents;
    for (const Report& r : full.reports) percents.push_back(r.second);
    // These are the eleven plain percentages with 78, 85 and 88 put in their places. The messages
    // are then picked by position: index 7 is 78, 9 is 83, 10 is 85 and 11 is 88.
    EXPECT_EQ(percents, (std::vector<int>{5, 10, 15, 20, 40, 55, 70, 78, 80, 83, 85, 88, 90, 100}));
    EXPECT_EQ(full.reports[7].first, "閉領域を生成中...");
    EXPECT_EQ(full.reports[9].first, "形の自己採点中... (PDF の描画と重ねて比較)");
    EXPECT_EQ(full.reports[10].first, "寸法拘束を適用中...");
    EXPECT_EQ(full.reports[11].first, "PDF のレイヤ・線種・線の太さを引き継ぎ中...");

    // the self-check switched off by its argument or its switch is skipped with its report
    ConvertOptions no_shape = all;
    // The stage itself is still on here, so the missing report can only come from the option.
    // Further down it is the other way round: the option asks and the stage's own enabled()
    // refuses.
    no_shape.shape_check = false;
    const Converted without = run(pdf, tmp.dir / "c.dxf", no_shape, fakes.stages());
    EXPECT_EQ(std::count_if(without.reports.begin(), without.reports.end(), [](const Report& r) { return r.second == 83; }), 0);
    EXPECT_FALSE(without.result.stats.contains("shape_check"));
    fakes.shape->on = false;
    const Converted disabled = run(pdf, tmp.dir / "d.dxf", all, fakes.stages());
    EXPECT_FALSE(disabled.result.stats.contains("shape_check"));
}

TEST(PdfConvertPipeline, StopsAtTheReportThatAsksAndWritesNothing) {
    TempDir tmp;
    const std::string pdf = one_page(tmp, "1 w 100 100 m 300 100 l S");
    // stopped at the first report: the file is not even opened
    {
        ConvertOptions o;
        o.progress_callback = [](const std::string&, int) { return true; };
        // The source does not exist, so an attempt to open it would come back as an opening error.
        // Getting "cancelled" instead shows that the stop is obeyed first.
        const ConversionResult r = PdfVectorizer().convert((tmp.dir / "missing.pdf").string(),
                                                           (tmp.dir / "x.dxf").string(), o);
        EXPECT_TRUE(r.cancelled);
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.error, std::optional<std::string>("cancelled"));
    }
    // stopped at any later report: an existing output stays as it was
    const std::filesystem::path out = tmp.dir / "kept.dxf";
    for (int stop_at : {10, 15, 20, 40, 55, 70, 80, 90}) {
        // The old content is written afresh for every stop, so a round that did overwrite the file
        // cannot hide behind the next one. The unnamed stream closes at the end of the statement,
        // before the conversion starts.
        std::ofstream(out, std::ios::trunc) << "old";
        ConvertOptions o = at_scale(50);
        // The callback says stop at one percentage and lets the others pass, so each round ends at
        // a different stage.
        o.progress_callback = [stop_at](const std::string&, int percent) { return percent == stop_at; };
        const ConversionResult r = PdfVectorizer().convert(pdf, out.string(), o);
        EXPECT_TRUE(r.cancelled) << stop_at;
        EXPECT_EQ(r.error, std::optional<std::string>("cancelled")) << stop_at;
        EXPECT_EQ(read_all(out), "old") << stop_at;
        // No backup may appear either: moving the old file aside belongs to the save, which a
        // stopped run never reaches.
        EXPECT_FALSE(std::filesystem::exists(out.string() + ".bak")) << stop_at;
    }
    // The loop always had an old file in place. With it gone, a stop at the report just before
    // saving must not leave a new one behind.
    std::filesystem::remove(out);
    ConvertOptions o = at_scale(50);
    o.progress_callback = [](const std::string&, int percent) { return percent == 90; };
    PdfVectorizer().convert(pdf, out.string(), o);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(PdfConvertPipeline, FailuresTheUserCanActOnComeBackAsErrors) {
    TempDir tmp;
    PdfBuilder three;
    for (int i = 0; i < 3; ++i) three.add_page("1 w 100 100 m 300 100 l S", A4);
    const std::string pdf = tmp.write("three.pdf", three);
    struct Case {
        std::string pdf;
        int page;
        std::optional<pdf_scale::TwoPointCalibration> calibration;
        std::string error;
    };
    // Three pages make 0 to 2 the valid indices, and 5 and -1 lie on either side. The calibration
    // names the same point twice, so there is no paper distance to divide the 1000 by.
    const std::vector<Case> cases = {
        {pdf, 5, std::nullopt, "ページ番号が範囲外です (0〜2)"},
        {pdf, -1, std::nullopt, "ページ番号が範囲外です (0〜2)"},
        {pdf, 0, pdf_scale::TwoPointCalibration{100, 100, 100, 100, 1000}, "キャリブレーションの2点が近すぎます"},
    };
    for (const Case& c : cases) {
        ConvertOptions o;
        o.page_index = c.page;
        o.calibration = c.calibration;
        const std::filesystem::path out = tmp.dir / "out.dxf";
        const ConversionResult r = PdfVectorizer().convert(c.pdf, out.string(), o);
        EXPECT_FALSE(r.success);
        EXPECT_FALSE(r.cancelled);
        EXPECT_EQ(r.error, std::optional<std::string>(c.error));
        // The output path is filled in on failure as well, so a caller can name the file that was
        // not written.
        EXPECT_EQ(r.out_path, out.string());
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    const ConversionResult missing = PdfVectorizer().convert((tmp.dir / "none.pdf").string(),
                                                             (tmp.dir / "none.dxf").string());
    ASSERT_TRUE(missing.error);
    // rfind with position 0 tests for a prefix. What follows the prefix is the reason for the
    // failure and is left open here.
    EXPECT_EQ(missing.error->rfind("PDF を開けませんでした: ", 0), 0u) << *missing.error;

    // a target that is a folder fails the save and says so
    std::filesystem::create_directories(tmp.dir / "folder.dxf");
    // The page itself converts without trouble. The existing folder of that name is what the saved
    // file cannot replace, so the error comes from the last stage.
    const ConversionResult save = PdfVectorizer().convert(pdf, (tmp.dir / "folder.dxf").string(), at_scale(1));
    EXPECT_FALSE(save.success);
    ASSERT_TRUE(save.error);
    EXPECT_EQ(save.error->rfind("DXF 保存失敗: ", 0), 0u) << *save.error;
}

// ---- the drawing -----------------------------------------------------------

TEST(PdfConvertPipeline, SavesAnR2010DrawingInMillimetresWithTheScaleRecords) {
    TempDir tmp;
    const std::string pdf = one_page(tmp, "1 w 100 100 m 300 100 l S");
    const std::filesystem::path out = tmp.dir / "sub" / "dir" / "out.dxf";  // missing folders are made
    const Converted r = run(pdf, out, at_scale(100));
    ASSERT_TRUE(r.result.success);
    EXPECT_EQ(r.result.out_path, out.string());
    EXPECT_EQ(r.result.scale_factor, 100);
    EXPECT_EQ(r.result.scale_confidence, "high");
    EXPECT_EQ(r.result.scale_source, "手動指定 1:100.0");
    // The size is the page in points, turned into millimetres and multiplied by the scale: 595 pt
    // is about 209.9 mm on paper and 20990 mm in the drawing.
    EXPECT_NEAR(r.result.real_size_mm.first, 595 * PT_TO_MM * 100, 1e-6);
    EXPECT_NEAR(r.result.real_size_mm.second, 842 * PT_TO_MM * 100, 1e-6);
    ASSERT_TRUE(r.doc);
    EXPECT_EQ(r.doc->dxfversion(), dxf::R2010);
    // 4 is the DXF code for millimetres. Without it a CAD program has to guess the unit when the
    // drawing is inserted into another.
    EXPECT_EQ(std::get<std::int64_t>(*r.doc->header().get("$INSUNITS")), 4);
    EXPECT_EQ(std::get<std::string>(*r.doc->header().get("$DWGCODEPAGE")), "ANSI_932");
    // The record keeps its separators when the later fields are empty, so a reader can split it by
    // position whatever was found.
    EXPECT_EQ(r.doc->header().custom_get("PELMIO_SCALE"), std::optional<std::string>("100|high|||"));
    EXPECT_EQ(r.doc->header().custom_get("PELMIO_SCALE_SOURCE"), std::optional<std::string>("手動指定 1:100.0"));
    const auto lines = line_ends(*r.doc);
    ASSERT_EQ(lines.size(), 1u);
    // PDF and DXF both count y upwards from the bottom, so nothing is mirrored: 100 pt becomes
    // about 3527.8 mm on both axes.
    EXPECT_NEAR(lines[0].first.x, 100 * PT_TO_MM * 100, 1e-6);
    EXPECT_NEAR(lines[0].first.y, 100 * PT_TO_MM * 100, 1e-6);
    EXPECT_NEAR(lines[0].second.x, 300 * PT_TO_MM * 100, 1e-6);
    // These counters must be present even when they are zero, so that code reading the statistics
    // need not test for each key.
    for (const char* key : {"pdf_paths", "line_raw", "fill_paths_skipped", "fill_hatches", "fill_hatch_white_skipped",
                            "quad_items", "endpoints_merged_clusters", "gap_bridged", "line_after_merge",
                            "line_entities", "rect_lwpolyline", "circle_entities", "arc_entities", "total_ms"})
        EXPECT_TRUE(r.result.stats.contains(key)) << key;
    EXPECT_FALSE(r.result.stats.contains("merge_tol_scale"));  // k is 1 at 1:100
    EXPECT_FALSE(r.result.is_empty);
}

TEST(PdfConvertPipeline, ScannedPageSavesAnEmptyDrawingWithTheWarningLast) {
    TempDir tmp;
    PdfBuilder pdf;
    // A single grey pixel serves as the scan. The page content stretches it over the whole sheet,
    // so the page paints something yet holds no path and no text.
    const int image = pdf.add_stream("\x80", "/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                             "/ColorSpace /DeviceGray /BitsPerComponent 8");
    pdf.add_page("q 595 0 0 842 0 0 cm /Im1 Do Q",
                 A4 + " /Resources << /XObject << /Im1 " + std::to_string(image) + " 0 R >> >>");
    const Converted r = run(tmp.write("scan.pdf", pdf), tmp.dir / "scan.dxf");
    ASSERT_TRUE(r.result.success);
    EXPECT_TRUE(r.result.is_empty);
    ASSERT_FALSE(r.result.warnings.empty());
    // The warning about an empty result comes after any others, and so it is looked for at the
    // back.
    EXPECT_EQ(r.result.warnings.back().rfind("図形・テキストが1件も抽出されませんでした。", 0), 0u);
    ASSERT_TRUE(r.doc);
    EXPECT_EQ(r.doc->modelspace().size(), 0u);
    EXPECT_EQ(r.result.scale_confidence, "none");
}

TEST(PdfConvertPipeline, PageOfFillsOnlyIsEmptyWithOrWithoutHatches) {
    TempDir tmp;
    // Three filled paths: a rectangle, a triangle, and a square whose final b operator fills it
    // and also strokes it in black.
    const std::string pdf = one_page(tmp, "0.5 g 100 100 200 100 re f 0.2 g 100 300 m 300 300 l 200 400 l h f "
                                          "0 G 0.5 g 1 w 100 500 100 100 re b");
    // The three filled paths are counted either as skipped or as hatched, so the two numbers add
    // up to 3 in each case.
    struct Case {
        const char* name;
        bool fill_hatch;
        bool fake;
        int skipped, hatches;
    };
    for (const Case& c : {Case{"defaults", false, false, 3, 0}, Case{"fake hatcher", true, true, 0, 3},
                          Case{"the real hatcher", true, false, 0, 3}}) {
        ConvertOptions o = at_scale(100);
        o.fill_hatch = c.fill_hatch;
        Fakes fakes;
        // A default ConversionStages brings no fake, so the third case runs the hatching the
        // module has of its own. It must give the same counts as the fake.
        const Converted r = run(pdf, tmp.dir / "fills.dxf", o, c.fake ? fakes.stages() : ConversionStages{});
        ASSERT_TRUE(r.result.success) << c.name;
        EXPECT_EQ(r.result.stats["fill_paths_skipped"], c.skipped) << c.name;
        EXPECT_EQ(r.result.stats["fill_hatches"], c.hatches) << c.name;
        // The statistic is checked against the saved file, which catches a hatch that was counted
        // but never written.
        EXPECT_EQ(r.doc->modelspace().query_type("HATCH").size(), static_cast<std::size_t>(c.hatches)) << c.name;
        if (c.fill_hatch) {
            // the outlined square keeps its outline as lines after its hatch
            EXPECT_EQ(r.result.stats["line_entities"], 4) << c.name;
            EXPECT_FALSE(r.result.is_empty) << c.name;
        } else {
            // its outline is stroked in black, another colour than the grey fill: kept as lines
            EXPECT_EQ(r.result.stats["line_entities"], 4) << c.name;
        }
    }
    // fills alone, hatched or not, leave a page with nothing of its own
    const std::string only_fills = one_page(tmp, "0.5 g 100 100 200 100 re f 0.2 g 100 300 m 300 300 l 200 400 l h f",
                                            A4, "fills.pdf");
    for (bool hatch : {false, true}) {
        ConvertOptions o = at_scale(100);
        o.fill_hatch = hatch;
        Fakes fakes;
        const Converted r = run(only_fills, tmp.dir / "only.dxf", o, fakes.stages());
        ASSERT_TRUE(r.result.success);
        // is_empty does not mean that the model space is empty: with hatching on, two hatches are
        // saved and the page still counts as having no content of its own.
        EXPECT_TRUE(r.result.is_empty) << hatch;
        EXPECT_EQ(r.result.stats["fill_paths_skipped"], hatch ? 0 : 2);
        EXPECT_EQ(r.result.stats["fill_hatches"], hatch ? 2 : 0);
        EXPECT_EQ(r.doc->modelspace().size(), hatch ? 2u : 0u);
    }
}

TEST(PdfConvertPipeline, OutlineOfADroppedFillStaysWhenItsColourDiffers) {
    TempDir tmp;
    struct Case {
        const char* name;
        std::string content;
        int lines;
        // Null goes with the cases that expect no lines. The loop that compares layers then has
        // nothing to run over, so the null is never used.
        const char* layer;  ///< of the kept lines
    };
    for (const Case& c : {Case{"grey wall outlined in black", "0 G 0.5 g 1 w 100 100 200 50 re B", 4, "PDF_000000_035"},
                          Case{"outline in the fill colour", "0.5 G 0.5 g 1 w 100 100 200 50 re B", 0, nullptr},
                          Case{"fill only", "0.5 g 100 100 200 50 re f", 0, nullptr}}) {
        const Converted r = run(one_page(tmp, c.content), tmp.dir / "o.dxf", at_scale(100));
        ASSERT_TRUE(r.result.success) << c.name;
        // The fill is dropped and counted in all three cases. Whether its outline survives is a
        // separate decision, made by comparing the stroke colour with the fill colour.
        EXPECT_EQ(r.result.stats["fill_paths_skipped"], 1) << c.name;
        const auto lines = r.doc->modelspace().query_type("LINE");
        EXPECT_EQ(lines.size(), static_cast<std::size_t>(c.lines)) << c.name;
        for (const dxf::EntityPtr& e : lines) EXPECT_EQ(e->layer(), c.layer) << c.name;
    }
    // with the area fills taken the outline goes on in any colour
    ConvertOptions keep = at_scale(100);
    // This is the second case from above, which gave no lines. With the area fills taken nothing
    // is skipped, and the same outline comes out as four lines.
    keep.extract_area_fills = true;
    const Converted r = run(one_page(tmp, "0.5 G 0.5 g 1 w 100 100 200 50 re B"), tmp.dir / "k.dxf", keep);
    EXPECT_EQ(r.result.stats["fill_paths_skipped"], 0);
    EXPECT_EQ(r.doc->modelspace().query_type("LINE").size(), 4u);
}

TEST(PdfConvertPipeline, LineLayerNamesTheWidthPaintedOnPaper) {
    // The last part of the name is the width in hundredths of a millimetre, rounded and padded to
    // three digits: 0.1 pt is 0.035 mm and gives 004, 1 pt is 0.353 mm and gives 035, and 100 pt
    // needs four digits.
    EXPECT_EQ(line_layer_name(0, 0.1), "PDF_000000_004");
    EXPECT_EQ(line_layer_name(0xFF8000, 1.0), "PDF_FF8000_035");
    EXPECT_EQ(line_layer_name(0x0000FF, 100.0), "PDF_0000FF_3528");
    TempDir tmp;
    // The transformed and untransformed cases describe the same stroke. Under the 0.06 matrix x
    // runs from 1000 * 0.06 = 60 to 300, and the width is 24 * 0.06 = 1.44 pt, or 0.51 mm. A width
    // of 0 counts as 0.1 pt, with or without a matrix.
    struct Case {
        const char* name;
        std::string content;
        const char* layer;
        double width_mm;
    };
    // the A3 mechanical sheet draws its 0.51 mm lines as width 24 under a 0.06 matrix
    for (const Case& c : {Case{"transformed", "q 0.06 0 0 0.06 0 0 cm 24 w 1000 1000 m 5000 1000 l S Q",
                               "PDF_000000_051", 24 * 0.06 * PT_TO_MM},
                          Case{"untransformed", "1.44 w 60 60 m 300 60 l S", "PDF_000000_051", 1.44 * PT_TO_MM},
                          Case{"hairline under a transform", "q 0.06 0 0 0.06 0 0 cm 0 w 1000 1000 m 5000 1000 l S Q",
                               "PDF_000000_004", 0.1 * PT_TO_MM},
                          Case{"hairline", "0 w 60 60 m 300 60 l S", "PDF_000000_004", 0.1 * PT_TO_MM},
                          Case{"plain", "1 w 60 60 m 300 60 l S", "PDF_000000_035", PT_TO_MM}}) {
        ConvertOptions o = at_scale(1);
        // The triples carry a width only when line weights are asked for. The layer name shows the
        // width in any case, but rounded, while the triple has it in full.
        o.keep_lineweights = true;
        Fakes fakes;
        const Converted r = run(one_page(tmp, c.content), tmp.dir / "w.dxf", o, fakes.stages());
        ASSERT_TRUE(r.result.success) << c.name;
        const auto lines = r.doc->modelspace().query_type("LINE");
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0]->layer(), c.layer) << c.name;
        // A fatal check, because the lines after it read element 0.
        ASSERT_EQ(fakes.attributes->geometry.size(), 1u) << c.name;
        ASSERT_TRUE(fakes.attributes->geometry[0].triple.width_mm) << c.name;
        EXPECT_NEAR(*fakes.attributes->geometry[0].triple.width_mm, c.width_mm, 1e-6) << c.name;
    }
}

TEST(PdfConvertPipeline, PathsOfOneColourAndWidthShareOneLayer) {
    TempDir tmp;
    // Width and colour are graphics state and carry over, so the second line is a hairline in
    // black like the first although it sets neither. Only the third differs, and three paths must
    // give two layers.
    const Converted r = run(one_page(tmp, "0 w 100 100 m 300 100 l S 100 200 m 300 200 l S "
                                    "1 0 0 RG 1 w 100 300 m 300 300 l S"),
                      tmp.dir / "l.dxf", at_scale(10));
    ASSERT_TRUE(r.result.success);
    std::vector<std::string> names;
    // Only the layers made for line work matter here, so the standard layers and the one for text
    // are passed over.
    for (const dxf::RowPtr& row : r.doc->layers().rows())
        if (row->name().rfind("PDF_", 0) == 0 && row->name() != "PDF_TEXT") names.push_back(row->name());
    EXPECT_EQ(names, (std::vector<std::string>{"PDF_000000_004", "PDF_FF0000_035"}));
    EXPECT_EQ(r.doc->modelspace().query_layer("PDF_000000_004").size(), 2u);
    // Black is the colour value 0. The comparison with a filled optional tells it apart from a
    // layer that has no true colour at all.
    EXPECT_EQ(dxf::Layer(r.doc->find_layer("PDF_000000_004")).true_color(), std::optional<std::int64_t>(0));
    EXPECT_EQ(dxf::Layer(r.doc->find_layer("PDF_FF0000_035")).true_color(), std::optional<std::int64_t>(0xFF0000));
    // The lines carry the colour themselves besides their layer. The expected value is spelled as
    // a 64-bit integer because a DxfValue holding another number type would not compare equal.
    for (const dxf::EntityPtr& e : r.doc->modelspace().query_layer("PDF_FF0000_035"))
        EXPECT_EQ(e->get("true_color"), std::optional<dxf::DxfValue>(std::int64_t{0xFF0000}));
}

TEST(PdfConvertPipeline, ShortPiecesGoUnlessTheNoiseFilterIsOff) {
    TempDir tmp;
    // pieces of 0.1, 0.5 and 2 points, far apart
    const std::string pdf = one_page(tmp, "1 w 100 100 m 100.1 100 l S 100 300 m 100.5 300 l S 100 500 m 102 500 l S");
    struct Case {
        const char* name;
        bool filter;
        std::optional<double> min_pt;
        int lines;
    };
    for (const Case& c : {Case{"default 0.15 pt", true, std::nullopt, 2}, Case{"1 pt", true, 1.0, 1},
                          Case{"off", false, 5.0, 3}}) {
        ConvertOptions o = at_scale(100);
        o.noise_filter = c.filter;
        // In the last case the limit is 5 pt, more than any of the pieces, yet all three stay: the
        // switch overrules the limit.
        o.noise_min_pt = c.min_pt;
        const Converted r = run(pdf, tmp.dir / "n.dxf", o);
        // Equal raw and final counts show that the filter works before the raw lines are counted
        // and that no later stage loses one.
        EXPECT_EQ(r.result.stats["line_raw"], c.lines) << c.name;
        EXPECT_EQ(r.result.stats["line_entities"], c.lines) << c.name;
    }
}

TEST(PdfConvertPipeline, GapMergeJoinsDashesOnlyOfOnePatternWhenDashesAreKept) {
    TempDir tmp;
    struct Case {
        const char* name;
        const char* second;  ///< the dash array of the second piece
        bool keep_dashes;
        int lines;
    };
    for (const Case& c : {Case{"same pattern", "[6 3]", true, 1}, Case{"other pattern", "[2 2]", true, 2},
                          Case{"solid beside dashed", "[]", true, 2}, Case{"dashes not kept", "[2 2]", false, 1}}) {
        // The pieces lie on one straight line with a gap of 0.5 pt, from 200 to 200.5. The
        // geometry never changes between the cases, so the dash arrays and the option alone decide
        // whether they join.
        const std::string pdf = one_page(tmp, std::string("1 w [6 3] 0 d 100 100 m 200 100 l S ") + c.second +
                                                  " 0 d 200.5 100 m 300 100 l S");
        ConvertOptions o = at_scale(100);
        o.keep_dashes = c.keep_dashes;
        Fakes fakes;
        const Converted r = run(pdf, tmp.dir / "g.dxf", o, fakes.stages());
        ASSERT_TRUE(r.result.success) << c.name;
        EXPECT_EQ(r.result.stats["line_raw"], 2) << c.name;
        EXPECT_EQ(r.result.stats["line_after_merge"], c.lines) << c.name;
        // Closing one gap turns two lines into one, so bridged gaps and remaining lines add up to
        // the two raw pieces.
        EXPECT_EQ(r.result.stats["gap_bridged"], 2 - c.lines) << c.name;
    }
}

TEST(PdfConvertPipeline, MergeToleranceShrinksBelowOneToTwenty) {
    TempDir tmp;
    const std::string pdf = one_page(tmp, "1 w 100 100 m 300 100 l S");
    struct Case {
        const char* name;
        // An empty scale leaves the converter to look for one on a page that offers none. An empty
        // k means that the statistic must be missing.
        std::optional<double> scale;
        std::optional<double> k;
    };
    // Below 1:20 the factor is the scale divided by 20: 1 / 20 = 0.05 and 10 / 20 = 0.5. At 1:20
    // it reaches 1 and is no longer reported. A page with no scale found gets the smaller 0.01,
    // not the 0.05 of a given 1:1.
    for (const Case& c : {Case{"1:1 given", 1.0, 0.05}, Case{"nothing found", std::nullopt, 0.01},
                          Case{"1:10", 10.0, 0.5}, Case{"1:20", 20.0, std::nullopt}}) {
        ConvertOptions o;
        o.scale_override = c.scale;
        const Converted r = run(pdf, tmp.dir / "k.dxf", o);
        ASSERT_TRUE(r.result.success) << c.name;
        if (c.k)
            EXPECT_EQ(r.result.stats["merge_tol_scale"], *c.k) << c.name;
        else
            EXPECT_FALSE(r.result.stats.contains("merge_tol_scale")) << c.name;
    }
}

TEST(PdfConvertPipeline, OverwritingKeepsTheOldFileAsBak) {
    TempDir tmp;
    const std::filesystem::path out = tmp.dir / "same.dxf";
    ASSERT_TRUE(run(one_page(tmp, "1 w 100 100 m 300 100 l S", A4, "a.pdf"), out, at_scale(1)).result.success);
    const std::string first = read_all(out);
    // The second page draws a different line, so the two files differ and the backup can be told
    // from the new drawing.
    const Converted second = run(one_page(tmp, "1 w 100 100 m 300 400 l S", A4, "b.pdf"), out, at_scale(1));
    ASSERT_TRUE(second.result.success);
    EXPECT_EQ(read_all(out.string() + ".bak"), first);
    EXPECT_NE(read_all(out), first);

    // The switch is read from the application's settings and not from the options, so it has to be
    // stored there before the conversion runs.
    QSettings(SETTINGS_ORGANISATION, SETTINGS_APPLICATION).setValue(KEY_MAKE_BAK, false);
    // The backup of the previous run is still there and has to go first, or the check below would
    // find it.
    std::filesystem::remove(out.string() + ".bak");
    ASSERT_TRUE(run(one_page(tmp, "1 w 100 100 m 300 100 l S", A4, "c.pdf"), out, at_scale(1)).result.success);
    EXPECT_FALSE(std::filesystem::exists(out.string() + ".bak"));
    // Removes the key again, so that tests running later in the same process see the default and
    // not the switched-off value.
    QSettings(SETTINGS_ORGANISATION, SETTINGS_APPLICATION).remove(KEY_MAKE_BAK);
}

// ---- pages drawn in other ways ---------------------------------------------

TEST(PdfConvertPipeline, TurnedPageLiesInTheDrawingAsItIsDisplayed) {
    TempDir tmp;
    // near the top-left corner of the unturned page, running right
    const Converted r = run(one_page(tmp, "1 w 100 700 m 200 700 l S", A4 + " /Rotate 90"), tmp.dir / "t.dxf", at_scale(100));
    ASSERT_TRUE(r.result.success);
    const double k = PT_TO_MM * 100;
    // A quarter turn swaps the sides of the page, so the real width comes from the 842 pt side.
    EXPECT_NEAR(r.result.real_size_mm.first, 842 * k, 1e-6);
    EXPECT_NEAR(r.result.real_size_mm.second, 595 * k, 1e-6);
    // turned clockwise the corner is the top-right one, and the line runs down
    const auto lines = line_ends(*r.doc);
    ASSERT_EQ(lines.size(), 1u);
    // Turning clockwise takes (x, y) to (y, 595 - x): the start (100, 700) lands on (700, 495) and
    // the end (200, 700) on (700, 395).
    EXPECT_NEAR(lines[0].first.x, 700 * k, 1e-6);
    EXPECT_NEAR(lines[0].first.y, 495 * k, 1e-6);
    EXPECT_NEAR(lines[0].second.x, 700 * k, 1e-6);
    EXPECT_NEAR(lines[0].second.y, 395 * k, 1e-6);
}

TEST(PdfConvertPipeline, ContentDrawnSidewaysKeepsItsPlace) {
    TempDir tmp;
    // The matrix takes (x, y) to (595 - y, x), so (100, 100) goes to (495, 100) and (200, 100) to
    // (495, 200). The page itself has no /Rotate here; the turn is in the content and must be
    // applied once.
    const Converted r = run(one_page(tmp, "q 0 1 -1 0 595 0 cm 1 w 100 100 m 200 100 l S Q"), tmp.dir / "s.dxf",
                      at_scale(1));
    const auto lines = line_ends(*r.doc);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].first.x, 495 * PT_TO_MM, 1e-6);
    EXPECT_NEAR(lines[0].first.y, 100 * PT_TO_MM, 1e-6);
    EXPECT_NEAR(lines[0].second.x, 495 * PT_TO_MM, 1e-6);
    EXPECT_NEAR(lines[0].second.y, 200 * PT_TO_MM, 1e-6);
}

TEST(PdfConvertPipeline, CurvesBecomeCirclesAndArcsWhereTheyFit) {
    TempDir tmp;
    // a circle of radius 50 pt about (200, 400) in four pieces, and a quarter arc of radius 40 pt
    const double c = 50 * 0.5522847498;
    std::ostringstream s;
    s << "1 w 250 400 m 250 " << 400 + c << " " << 200 + c << " 450 200 450 c " << 200 - c << " 450 150 " << 400 + c
      << " 150 400 c 150 " << 400 - c << " " << 200 - c << " 350 200 350 c " << 200 + c << " 350 250 " << 400 - c
      << " 250 400 c S ";
    const double a = 40 * 0.5522847498;
    // The arc runs from (440, 600) to (400, 640) about (400, 600), which is from 0 to 90 degrees
    // counter-clockwise, the direction in which DXF stores arcs.
    s << "440 600 m 440 " << 600 + a << " " << 400 + a << " 640 400 640 c S";
    ConvertOptions o = at_scale(1);
    const Converted r = run(one_page(tmp, s.str()), tmp.dir / "c.dxf", o);
    ASSERT_TRUE(r.result.success);
    const auto circles = r.doc->modelspace().query_type("CIRCLE");
    const auto arcs = r.doc->modelspace().query_type("ARC");
    ASSERT_EQ(circles.size(), 1u);
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_NEAR(num(circles[0], "radius"), 50 * PT_TO_MM, 0.01);
    EXPECT_NEAR(vec(circles[0], "center").x, 200 * PT_TO_MM, 0.01);
    EXPECT_NEAR(vec(circles[0], "center").y, 400 * PT_TO_MM, 0.01);
    EXPECT_NEAR(num(arcs[0], "radius"), 40 * PT_TO_MM, 0.01);
    EXPECT_NEAR(num(arcs[0], "start_angle"), 0, 0.5);
    EXPECT_NEAR(num(arcs[0], "end_angle"), 90, 0.5);
    EXPECT_EQ(r.result.stats["circle_entities"], 1);
    EXPECT_EQ(r.result.stats["arc_entities"], 1);
    // No lines may remain: a curve that became a circle or an arc must not be drawn a second time
    // as short pieces.
    EXPECT_EQ(r.result.stats["line_entities"], 0);

    o.reconstruct_arcs = false;
    const Converted flat = run(one_page(tmp, s.str(), A4, "f.pdf"), tmp.dir / "f.dxf", o);
    EXPECT_EQ(flat.doc->modelspace().query_type("CIRCLE").size(), 0u);
    // The page has five curve pieces. More than 8 lines shows that they were really flattened and
    // not replaced by one chord each.
    EXPECT_GT(flat.doc->modelspace().query_type("LINE").size(), 8u);
}

TEST(PdfConvertPipeline, AClipCutsWhatItHides) {
    TempDir tmp;
    // The line runs from x = 50 to 300 at half the height of a clip that covers 100 to 200, so
    // both ends have to be cut.
    const Converted r = run(one_page(tmp, "q 100 100 100 100 re W n 1 w 50 150 m 300 150 l S Q"), tmp.dir / "c.dxf",
                      at_scale(1));
    const auto lines = line_ends(*r.doc);
    ASSERT_EQ(lines.size(), 1u);
    // the clip is taken with the half line width the stroke reaches beyond it
    EXPECT_NEAR(std::min(lines[0].first.x, lines[0].second.x), 100 * PT_TO_MM, 0.5 * PT_TO_MM);
    // Smaller and larger x are compared, not start and end, because cutting may leave the line in
    // either direction.
    EXPECT_NEAR(std::max(lines[0].first.x, lines[0].second.x), 200 * PT_TO_MM, 0.5 * PT_TO_MM);
}

TEST(PdfConvertPipeline, TriplesCarryOnlyWhatTheOptionsAsk) {
    TempDir tmp;
    PdfBuilder pdf;
    const int wall = pdf.add("<< /Type /OCG /Name (Walls) >>");
    // The name is written in hexadecimal as UTF-16 with its byte order mark FEFF, which is how PDF
    // stores text beyond its own one-byte encoding.
    const int door = pdf.add("<< /Type /OCG /Name <FEFF5EFA5177> >>");  // 建具
    // The catalog has to list both groups; a group that is merely defined as an object is not a
    // layer of the document.
    pdf.catalog_entries = "/OCProperties << /OCGs [" + std::to_string(wall) + " 0 R " + std::to_string(door) +
                          " 0 R] /D << >> >>";
    // The marked content names its layer by the short keys /W and /D, which the page's /Properties
    // resolve to the two groups. The first line is dashed and 1 pt wide, the second solid and 2 pt
    // wide.
    pdf.add_page("/OC /W BDC 1 w [6 3] 0 d 100 100 m 300 100 l S EMC "
                 "/OC /D BDC 2 w [] 0 d 100 200 m 300 200 l S EMC",
                 A4 + " /Resources << /Properties << /W " + std::to_string(wall) + " 0 R /D " + std::to_string(door) +
                     " 0 R >> >>");
    const std::string file = tmp.write("ocg.pdf", pdf);

    // all three off: the take-over never runs and no entity gets a layer, linetype or width of its own
    {
        Fakes fakes;
        const Converted r = run(file, tmp.dir / "off.dxf", at_scale(1), fakes.stages());
        EXPECT_EQ(fakes.attributes->calls, 0);
        for (const Report& report : r.reports) EXPECT_NE(report.second, 88);
        for (const dxf::EntityPtr& e : r.doc->modelspace()) {
            // The layer names built from colour and width stay in use when no PDF layers are asked
            // for.
            EXPECT_EQ(e->layer().rfind("PDF_", 0), 0u);
            EXPECT_FALSE(e->get("linetype"));
            EXPECT_FALSE(e->get("lineweight"));
        }
    }
    struct Case {
        const char* name;
        bool layers, dashes, widths;
    };
    for (const Case& c : {Case{"layers", true, false, false}, Case{"dashes", false, true, false},
                          Case{"widths", false, false, true}, Case{"all", true, true, true}}) {
        ConvertOptions o = at_scale(1);
        o.use_pdf_layers = c.layers;
        o.keep_dashes = c.dashes;
        o.keep_lineweights = c.widths;
        // New fakes for each case start their call counter at 0, so one call means one take-over
        // in this very run.
        Fakes fakes;
        const Converted r = run(file, tmp.dir / "on.dxf", o, fakes.stages());
        ASSERT_TRUE(r.result.success) << c.name;
        EXPECT_EQ(fakes.attributes->calls, 1) << c.name;
        // The factor turns points of the page into drawing units. At 1:1 that is the bare point
        // size in millimetres.
        EXPECT_EQ(fakes.attributes->units_per_pt, PT_TO_MM) << c.name;
        // The triples come in the order the lines are drawn on the page, so element 0 is the
        // dashed wall line and element 1 the solid door line.
        ASSERT_EQ(fakes.attributes->geometry.size(), 2u) << c.name;
        const AttrTriple& dashed = fakes.attributes->geometry[0].triple;
        const AttrTriple& solid = fakes.attributes->geometry[1].triple;
        EXPECT_EQ(dashed.pdf_layer, c.layers ? std::optional<std::string>("Walls") : std::nullopt) << c.name;
        EXPECT_EQ(solid.pdf_layer, c.layers ? std::optional<std::string>("建具") : std::nullopt) << c.name;
        // The PDF array [6 3] becomes 6 and -3, the gap being negative. The solid line has no
        // pattern at all, even when dashes are asked for.
        EXPECT_EQ(dashed.dashes, c.dashes ? std::optional<pdf_layers::DashPattern>({6, -3}) : std::nullopt) << c.name;
        EXPECT_FALSE(solid.dashes) << c.name;
        EXPECT_EQ(solid.width_mm.has_value(), c.widths) << c.name;
        EXPECT_EQ(r.result.stats["fake_take_over"], 1) << c.name;  // the take-over's statistics join
    }
}

TEST(PdfConvertPipeline, HatchesAndTextsOnPdfLayersReachTheTakeOver) {
    TempDir tmp;
    PdfBuilder pdf;
    const int room = pdf.add("<< /Type /OCG /Name (Rooms) >>");
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    pdf.catalog_entries = "/OCProperties << /OCGs [" + std::to_string(room) + " 0 R] /D << >> >>";
    // The page holds two pairs of a fill and a word. The first pair stands between BDC and EMC and
    // belongs to the layer, and the second is drawn after it, on no layer.
    pdf.add_page("/OC /R BDC 0.5 g 100 100 200 100 re f BT /F1 10 Tf 120 150 Td (Hall) Tj ET EMC "
                 "0.5 g 100 300 200 100 re f BT /F1 10 Tf 120 350 Td (Yard) Tj ET",
                 A4 + " /Resources << /Properties << /R " + std::to_string(room) + " 0 R >> /Font << /F1 " +
                     std::to_string(font) + " 0 R >> >>");
    const std::string file = tmp.write("rooms.pdf", pdf);
    ConvertOptions o = at_scale(100);
    // Both options are needed: without hatching there is no hatch to hand over, and without the
    // PDF layers the fake hatcher passes on no layer name.
    o.fill_hatch = true;
    o.use_pdf_layers = true;
    Fakes fakes;
    const Converted r = run(file, tmp.dir / "rooms.dxf", o, fakes.stages());
    ASSERT_TRUE(r.result.success);
    // only what lies on a PDF layer is handed over with its name
    ASSERT_EQ(fakes.attributes->hatches.size(), 1u);
    EXPECT_EQ(fakes.attributes->hatches[0].ocg, "Rooms");
    ASSERT_EQ(fakes.attributes->texts.size(), 1u);
    EXPECT_EQ(fakes.attributes->texts[0].ocg, "Rooms");
    EXPECT_EQ(std::get<std::string>(*fakes.attributes->texts[0].entity->get("text")), "Hall");
    // The page strokes nothing, so no line, circle or arc can reach the take-over.
    EXPECT_TRUE(fakes.attributes->geometry.empty());
}

TEST(PdfConvertPipeline, TextWithoutAUnicodeMapStillConverts) {
    TempDir tmp;
    PdfBuilder pdf;
    // The codes 65 and 66, the letters A and B in the content, are mapped to glyph names that say
    // nothing about a character. Text in this font therefore cannot be read back reliably.
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
                             "/Differences [65 /g001 /g002] >> >>");
    const int plain = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    pdf.add_page("BT /F1 10 Tf 100 700 Td (AB) Tj ET BT /F2 10 Tf 100 600 Td (Plan 1) Tj ET",
                 A4 + " /Resources << /Font << /F1 " + std::to_string(font) + " 0 R /F2 " + std::to_string(plain) +
                     " 0 R >> >>");
    const Converted r = run(tmp.write("u.pdf", pdf), tmp.dir / "u.dxf", at_scale(100));
    ASSERT_TRUE(r.result.success);
    EXPECT_FALSE(r.result.is_empty);
    const auto texts = r.doc->modelspace().query_type("TEXT");
    // What the first font's text turns into is left open, so one text or more is accepted. The
    // word in the second font must come through unharmed.
    ASSERT_GE(texts.size(), 1u);
    bool plan = false;
    for (const dxf::EntityPtr& t : texts) {
        EXPECT_EQ(t->layer(), "PDF_TEXT");
        plan = plan || std::get<std::string>(*t->get("text")) == "Plan 1";
    }
    EXPECT_TRUE(plan);
    EXPECT_EQ(r.result.stats["text_entities"], texts.size());
}

// ---- the answers of the later steps ------------------------------------------

TEST(PdfConvertPipeline, RegionAnswersBecomeEntitiesWarningsAndStatistics) {
    TempDir tmp;
    // A square closed with h and a rectangle: two outlines of four sides, the eight lines the fake
    // must receive.
    const std::string pdf = one_page(tmp, "1 w 100 100 m 300 100 l 300 300 l 100 300 l h S 50 50 100 50 re S");
    ConvertOptions o = at_scale(100);
    o.extract_regions = true;
    o.region_bridge_openings = true;

    Fakes fakes;
    // The fake's answer need not fit the page. The test is about what the converter does with an
    // answer, so two triangles and one bridge 900 mm long will do.
    fakes.regions->outcome.success = true;
    fakes.regions->outcome.polygons = {{{0, 0}, {10, 0}, {10, 10}}, {{20, 0}, {30, 0}, {30, 10}}};
    fakes.regions->outcome.stats = {{"faces", 7}};
    fakes.regions->outcome.bridges = {{{0, 0}, {900, 0}}};
    // The same warning is given twice on purpose; it must appear once in the result.
    fakes.regions->outcome.warnings = {"閉領域の注意", "閉領域の注意"};
    const Converted ok = run(pdf, tmp.dir / "r.dxf", o, fakes.stages());
    ASSERT_TRUE(ok.result.success);
    // the engine gives a rectangle as four lines
    EXPECT_EQ(fakes.regions->request.lines.size(), 8u);
    EXPECT_EQ(fakes.regions->request.max_segments, 60000);
    EXPECT_TRUE(fakes.regions->request.bridge_openings);
    EXPECT_EQ(fakes.regions->request.scale_factor, 100);
    // This is the number returned by add_regions_to_modelspace, which in the fake is the number of
    // polygons it was given.
    EXPECT_EQ(ok.result.stats["region_polygons"], 2);
    EXPECT_EQ(ok.result.stats["region_stats"], (nlohmann::json{{"faces", 7}}));
    EXPECT_EQ(ok.result.stats["region_bridges"], 1);
    const auto bridges = ok.doc->modelspace().query_layer("PELMIO_BRIDGE");
    ASSERT_EQ(bridges.size(), 1u);
    // The bridge has no colour of its own, so it follows the layer, and recolouring the layer is
    // enough to make these made-up borders stand out.
    EXPECT_FALSE(bridges[0]->get("true_color"));
    EXPECT_EQ(dxf::Layer(ok.doc->find_layer("PELMIO_BRIDGE")).true_color(), std::optional<std::int64_t>(0xFF8C00));
    EXPECT_EQ(std::count(ok.result.warnings.begin(), ok.result.warnings.end(),
                         "開口部ブリッジ: 1 本の仮境界を PELMIO_BRIDGE レイヤに追加 (ドア等の開口を閉鎖。実在の線ではありません)"),
              1);
    EXPECT_EQ(std::count(ok.result.warnings.begin(), ok.result.warnings.end(), "閉領域の注意"), 1);

    // Clears polygons, bridges and statistics of the first answer, so anything found after the
    // failing run would have to come from that run.
    fakes.regions->outcome = {};
    fakes.regions->outcome.error = "線分が多すぎます";
    // The converter builds a warning from the error with this same prefix. As the stage already
    // gives that sentence itself, it must not show up twice.
    fakes.regions->outcome.warnings = {"閉領域化スキップ: 線分が多すぎます", "別の注意"};
    const Converted failed = run(pdf, tmp.dir / "r.dxf", o, fakes.stages());
    // A failure is reported as a count of 0, not as a missing key, while the stage's own
    // statistics are left out.
    EXPECT_EQ(failed.result.stats["region_polygons"], 0);
    EXPECT_FALSE(failed.result.stats.contains("region_stats"));
    EXPECT_EQ(std::count(failed.result.warnings.begin(), failed.result.warnings.end(),
                         "閉領域化スキップ: 線分が多すぎます"),
              1);
    EXPECT_EQ(std::count(failed.result.warnings.begin(), failed.result.warnings.end(), "別の注意"), 1);

    // An exception from the stage must cost no more than the regions: its text becomes a warning
    // and the drawing is still saved.
    fakes.regions->raise = true;
    const Converted raised = run(pdf, tmp.dir / "r.dxf", o, fakes.stages());
    ASSERT_TRUE(raised.result.success);
    EXPECT_EQ(raised.result.stats["region_polygons"], 0);
    EXPECT_NE(std::find(raised.result.warnings.begin(), raised.result.warnings.end(), "閉領域化で例外: region boom"),
              raised.result.warnings.end());
}

TEST(PdfConvertPipeline, AStopAskedDuringTheRegionsEndsTheRunAtTheTextStage) {
    TempDir tmp;
    ConvertOptions o = at_scale(100);
    o.extract_regions = true;
    // Once set, the flag stays set, so the callback answers stop to every report after the one
    // that raised it, as a cancel button would.
    bool stop = false;
    std::vector<int> seen;
    o.progress_callback = [&](const std::string& message, int percent) {
        seen.push_back(percent);
        if (message == "閉領域: 面を探しています") stop = true;
        return stop;
    };
    Fakes fakes;
    // With this text set, the fake reports at 79 percent through the converter's callback. It
    // gives up when told to stop, and returns an error instead of polygons.
    fakes.regions->report = "閉領域: 面を探しています";
    const ConversionResult r = PdfVectorizer().convert(one_page(tmp, "1 w 100 100 m 300 100 l S"),
                                                       (tmp.dir / "r.dxf").string(), o, fakes.stages());
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(fakes.regions->report_answer, std::optional<bool>(true));
    // The run goes on past 79: the stop ends the region step, and the next report, at 80, is the
    // one whose answer ends the conversion. Nothing follows it.
    EXPECT_EQ(seen, (std::vector<int>{5, 10, 15, 20, 40, 55, 70, 78, 79, 80}));
    // The step's early end is recorded like any other region failure, although the run as a whole
    // counts as cancelled.
    EXPECT_NE(std::find(r.warnings.begin(), r.warnings.end(), "閉領域化スキップ: stopped"), r.warnings.end());
    EXPECT_FALSE(std::filesystem::exists(tmp.dir / "r.dxf"));
}

TEST(PdfConvertPipeline, ShapeCheckAnswersGoToStatisticsHeaderAndWarnings) {
    TempDir tmp;
    const std::string pdf = one_page(tmp, "1 w 100 100 m 300 100 l S");
    Fakes fakes;
    fakes.shape->on = true;
    // One figure is fractional and the other whole. The warning has to print them as 80.5% and
    // 12%, with no added decimal.
    fakes.shape->answer = {{"grade", "low"}, {"recall_pct", 80.5}, {"surplus_pct", 12}};
    const Converted low = run(pdf, tmp.dir / "s.dxf", at_scale(100), fakes.stages());
    ASSERT_TRUE(low.result.success);
    EXPECT_EQ(low.result.stats["shape_check"], fakes.shape->answer);
    EXPECT_EQ(low.doc->header().custom_get("PELMIO_SHAPE"), std::optional<std::string>("fake|low"));
    EXPECT_NE(std::find(low.result.warnings.begin(), low.result.warnings.end(),
                        "形の自己採点: 低 (再現 80.5% / 余剰 12%) — PDF の見た目と差があります。元 PDF と重ねて確認してください"),
              low.result.warnings.end());
    EXPECT_EQ(fakes.shape->request.scale_factor, 100);
    // The check gets the page size in points and the scale beside it, so the size must not arrive
    // already scaled.
    EXPECT_EQ(fakes.shape->request.page_width_pt, 595);
    EXPECT_EQ(fakes.shape->request.page_height_pt, 842);
    EXPECT_EQ(fakes.shape->entities_seen, 1u);  // graded before anything later moved

    fakes.shape->raise = true;
    const Converted raised = run(pdf, tmp.dir / "s.dxf", at_scale(100), fakes.stages());
    ASSERT_TRUE(raised.result.success);
    // A check that throws leaves a full answer with the grade "none" and empty figures, so readers
    // find the same keys as usual. The exception type std::invalid_argument is reported under the
    // name ValueError.
    EXPECT_EQ(raised.result.stats["shape_check"],
              (nlohmann::json{{"grade", "none"}, {"recall_pct", nullptr}, {"surplus_pct", nullptr},
                              {"reason", "ValueError: shape boom"}}));
    // The header value is made from that replacement answer, so the file itself records that the
    // check gave no grade.
    EXPECT_EQ(raised.doc->header().custom_get("PELMIO_SHAPE"), std::optional<std::string>("fake|none"));
}

TEST(PdfConvertPipeline, DimensionSnapAnswersBecomeOneWarningEachAndTheRecord) {
    TempDir tmp;
    const std::string pdf = one_page(tmp, "1 w 100 100 m 300 100 l S");
    ConvertOptions o = at_scale(100);
    o.enable_dim_snap = true;
    Fakes fakes;
    fakes.snap->answer.applied = true;
    fakes.snap->answer.reason = "applied";
    fakes.snap->answer.n_constraints = 12;
    // The figures are chosen to show the rounding in the warning: 35.4 is printed as 35 mm without
    // decimals and 0.354 as 0.35 with two.
    fakes.snap->answer.max_shift_mm = 35.4;
    fakes.snap->answer.max_shift_paper_mm = 0.354;
    fakes.snap->answer.residual_med_pct_before = 1.2;
    fakes.snap->answer.residual_med_pct_after = 0.3;
    // More contradictions than are shown: the first 20 become warnings, numbered 0 to 19, and the
    // other five are left out.
    for (int i = 0; i < 25; ++i) fakes.snap->answer.inconsistent.push_back("矛盾 " + std::to_string(i));
    const Converted applied = run(pdf, tmp.dir / "d.dxf", o, fakes.stages());
    ASSERT_TRUE(applied.result.success);
    const auto& w = applied.result.warnings;
    const auto first = std::find(w.begin(), w.end(), "寸法拘束を適用: 12 本・最大移動 35mm (紙寸 0.35mm)・残差中央 1.2% → 0.3%");
    ASSERT_NE(first, w.end());
    // Makes sure that first + 20 still lies inside the list before it is read.
    ASSERT_GE(w.end() - first, 21);
    EXPECT_EQ(*(first + 1), "記載寸法の矛盾 (拘束から除外): 矛盾 0");
    EXPECT_EQ(*(first + 20), "記載寸法の矛盾 (拘束から除外): 矛盾 19");
    EXPECT_EQ(std::count_if(w.begin(), w.end(), [](const std::string& s) { return s.rfind("記載寸法の矛盾", 0) == 0; }),
              20);
    EXPECT_EQ(applied.result.stats["dim_snap"], (nlohmann::json{{"fake", "applied"}}));
    EXPECT_EQ(applied.doc->header().custom_get("PELMIO_DIM_SNAP"), std::optional<std::string>("fake|applied"));
    EXPECT_EQ(fakes.snap->request.scale_factor, 100);

    // A fresh answer has applied unset, so the converter reports that nothing was applied and
    // gives the reason in brackets.
    fakes.snap->answer = {};
    fakes.snap->answer.reason = "no_records";
    const Converted skipped = run(pdf, tmp.dir / "d.dxf", o, fakes.stages());
    EXPECT_NE(std::find(skipped.result.warnings.begin(), skipped.result.warnings.end(),
                        "寸法拘束は適用しませんでした (no_records)"),
              skipped.result.warnings.end());

    fakes.snap->raise = true;
    const Converted raised = run(pdf, tmp.dir / "d.dxf", o, fakes.stages());
    ASSERT_TRUE(raised.result.success);
    EXPECT_NE(std::find(raised.result.warnings.begin(), raised.result.warnings.end(), "寸法拘束の適用に失敗: snap boom"),
              raised.result.warnings.end());
    // With an exception there is no answer to summarise, so the statistic is missing altogether.
    // This differs from a step that ran and declined, as in the test of the contested scale.
    EXPECT_FALSE(raised.result.stats.contains("dim_snap"));
}

TEST(PdfConvertPipeline, ContestedScaleKeepsTheSnapFromRunningAndFilesTheCheck) {
    TempDir tmp;
    const std::string pdf = one_page(tmp, "1 w 100 100 m 300 100 l S");
    Fakes fakes;
    fakes.scale.dimensions = [](const pdf_scale::ScalePage&) { return std::optional<pdf_scale::DimCalibration>(); };
    // The title block is asked twice, the second time about hidden text, so this one source leaves
    // two warnings. Neither keeps the search from going on to the next source.
    fakes.scale.title_block = [](const pdf_scale::ScalePage&, bool) -> pdf_scale::TitleBlockReading {
        throw std::runtime_error("title boom");
    };
    // The only source that answers. Its 50 therefore becomes the scale, with the low confidence of
    // a guess.
    fakes.scale.grid_pitch = [](const pdf_scale::ScalePage&) { return std::optional<double>(50); };
    // The check judges the scale already chosen and gets it as an argument. Its failure does not
    // change the 50 but makes it contested.
    fakes.scale.residual_check = [](const pdf_scale::ScalePage&, double scale, int) {
        pdf_scale::DimResidualCheck c;
        c.verdict = "fail";
        c.scale = scale;
        c.residual_med_pct = 4.5;
        c.residual_max_pct = 9.0;
        return std::optional<pdf_scale::DimResidualCheck>(c);
    };
    // No override is set here, because the faked sources have to decide the scale.
    ConvertOptions o;
    o.enable_dim_snap = true;
    const Converted r = run(pdf, tmp.dir / "c.dxf", o, fakes.stages());
    ASSERT_TRUE(r.result.success);
    EXPECT_EQ(r.result.scale_factor, 50);
    EXPECT_EQ(r.result.scale_confidence, "low");  // a grid pitch is a low guess, and a failed check keeps it low
    EXPECT_EQ(r.result.stats["dim_residual_check"]["verdict"], "fail");
    EXPECT_EQ(r.result.stats["dim_residual_check"]["residual_med_pct"], 4.5);
    // the snap is not asked; its answer says why
    EXPECT_EQ(fakes.snap->request.msp, nullptr);
    EXPECT_EQ(r.result.stats["dim_snap"], (nlohmann::json{{"fake", "scale_contested"}}));
    const auto& w = r.result.warnings;
    EXPECT_NE(std::find(w.begin(), w.end(), "寸法拘束は適用しませんでした (scale_contested)"), w.end());
    // the scale's own warnings come first, in the order they arose
    ASSERT_GE(w.size(), 2u);
    ASSERT_GE(w.size(), 3u);
    // The two title block warnings arise while the scale is sought, the third from the check made
    // afterwards.
    EXPECT_EQ(w[0], "タイトルブロック検出 で例外が発生したためスキップ: title boom");
    EXPECT_EQ(w[1], "タイトルブロック検出(非表示文字) で例外が発生したためスキップ: title boom");
    EXPECT_EQ(w[2].rfind("縮尺の最終検算: ", 0), 0u) << w[2];
    // The figures are written in their shortest form, so 9.0 appears as 9.
    EXPECT_EQ(r.doc->header().custom_get("PELMIO_DIM_CHECK"), std::optional<std::string>("fail|4.5|9|0|"));
}

TEST(PdfConvertPipeline, FailedTakeOverIsAWarningAndTheDrawingIsSavedAnyway) {
    TempDir tmp;
    ConvertOptions o = at_scale(100);
    // One of the three take-over options is enough to make the step run; without any of them the
    // fake could not throw.
    o.keep_lineweights = true;
    Fakes fakes;
    fakes.attributes->raise = true;
    const Converted r = run(one_page(tmp, "1 w 100 100 m 300 100 l S"), tmp.dir / "a.dxf", o, fakes.stages());
    ASSERT_TRUE(r.result.success);
    EXPECT_EQ(r.result.stats["pdf_attributes_error"], "ValueError: take-over boom");
    // The warning must say that the lines stay on their former layers, since the take-over comes
    // after they were drawn. It is the last one because saving adds none.
    EXPECT_EQ(r.result.warnings.back(),
              "PDF のレイヤ・線種・線の太さの引き継ぎに失敗しました (図形は従来のレイヤのまま保存します): "
              "ValueError: take-over boom");
    // The file is read back to show that the line is really in it and that the failed step cost no
    // geometry.
    EXPECT_EQ(r.doc->modelspace().query_type("LINE").size(), 1u);
}

} // namespace
} // namespace pelmio::pdf_vectorizer
