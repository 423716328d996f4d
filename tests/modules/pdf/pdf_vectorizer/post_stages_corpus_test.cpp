// The public sample pages through whole conversions with the real later
// stages: the shape grade, the dimension snap's outcome, and what the fills
// and the take-over of layers, dashes and widths make of each page.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dxf/named/table_rows.h"
#include "modules/pdf/pdf_vectorizer/pdf_vectorizer.h"
#include "tests/corpus_dir.h"
#include "tests/modules/pdf/pdf_vectorizer/pipeline_helpers.h"

namespace pelmio::pdf_vectorizer {
namespace {

// Converts four sample PDF pages end to end and checks what the later stages leave behind. Each
// test fills in its options, calls convert_sample, stops if the conversion failed, prints the
// outcome and only then compares. The checks read two sides of the result: the statistics for
// grade, snap and width values, and the DXF document for layers, linetypes and hatches. The tests
// share only an output directory under the system temp path, where each writes to its own file
// name.
Converted convert_sample(const char* name, const char* out, ConvertOptions options) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "pelmio_pdf_post_stages_corpus";
    std::filesystem::create_directories(dir);
    return run(test::corpus_file(std::string("pdf/") + name).string(), dir / out, std::move(options));
}

// A missing key gives an empty list, so a comparison with expected widths fails instead of
// throwing.
std::vector<int> lineweights(const Converted& r) {
    return r.result.stats.value("lineweight_values", std::vector<int>{});
}

std::string grade(const Converted& r) { return r.result.stats["shape_check"].value("grade", std::string("?")); }

/// The outcome of each page as the closing note quotes it.
void print_outcome(const char* page, const Converted& r) {
    // "-" covers both a result without a document and a header without the property, so printing
    // needs neither.
    const std::string header = r.doc ? r.doc->header().custom_get("PELMIO_SHAPE").value_or("-") : "-";
    std::printf("[%s] scale 1:%g shape %s dim_snap %s lineweights %s header %s\n", page, r.result.scale_factor,
                r.result.stats["shape_check"].dump().c_str(),
                r.result.stats.value("dim_snap", nlohmann::json()).dump().c_str(),
                r.result.stats.value("lineweight_values", nlohmann::json()).dump().c_str(), header.c_str());
}

TEST(PdfConvertCorpusStages, FloorPlanGradesHighSnapsAndKeepsItsThreeWidths) {
    PELMIO_REQUIRE_CORPUS();
    ConvertOptions o;
    o.enable_dim_snap = true;
    o.keep_lineweights = true;
    const Converted r = convert_sample("ajc_02_kanseikei_floor-plans.pdf", "ajc_02.dxf", o);
    ASSERT_TRUE(r.result.success) << r.result.error.value_or("");
    print_outcome("ajc_02", r);
    // DXF lineweights are hundredths of a millimetre from a fixed list: 0.36 pt is 0.127 mm and
    // becomes 13, while 0.48 pt is 0.169 mm and lands on 18.
    EXPECT_EQ(grade(r), "high");
    // 0.12, 0.36 and 0.48 pt
    EXPECT_EQ(lineweights(r), (std::vector<int>{5, 13, 18}));
    const nlohmann::json snap = r.result.stats["dim_snap"];
    const std::string reason = snap.value("reason", std::string());
    // Either outcome passes, but each must be consistent: an applied snap has to show exact
    // records, a refusal has to appear among the warnings.
    if (reason == "applied") {
        EXPECT_TRUE(snap.value("applied", false));
        // Integer division still demands a strict majority: 7 records need 4 exact ones, 8 need 5.
        // Zero records fail, since 0 > 0 is false.
        EXPECT_GT(snap.value("n_records_exact", 0), snap.value("n_records", 0) / 2);
    } else {
        // a refusal is quoted to the user as it is
        EXPECT_NE(std::find(r.result.warnings.begin(), r.result.warnings.end(),
                            "寸法拘束は適用しませんでした (" + reason + ")"),
                  r.result.warnings.end())
            << reason;
    }
}

TEST(PdfConvertCorpusStages, SitePlanGradesHighWithNothingToSnap) {
    PELMIO_REQUIRE_CORPUS();
    ConvertOptions o;
    o.enable_dim_snap = true;
    const Converted r = convert_sample("ajc_01_shikichizu_site-plan.pdf", "ajc_01.dxf", o);
    ASSERT_TRUE(r.result.success) << r.result.error.value_or("");
    print_outcome("ajc_01", r);
    EXPECT_EQ(grade(r), "high");
    // The defaults, true here and -1 below, are the failing values, so a missing key cannot pass
    // for a page with nothing to snap.
    EXPECT_FALSE(r.result.stats["dim_snap"].value("applied", true));
    EXPECT_EQ(r.result.stats["dim_snap"].value("n_constraints", -1), 0);
}

TEST(PdfConvertCorpusStages, MechanicalPartKeepsItsDashPatternsAndWidths) {
    PELMIO_REQUIRE_CORPUS();
    ConvertOptions o;
    o.scale_override = 2;
    o.keep_dashes = true;
    o.keep_lineweights = true;
    const Converted r = convert_sample("mech_edocr2_Aufspannung_Ecke.pdf", "edocr2.dxf", o);
    ASSERT_TRUE(r.result.success) << r.result.error.value_or("");
    print_outcome("edocr2", r);
    for (const char* name : {"PDF_DASH_43p2_3p6_3p6_3p6", "PDF_DASH_18_3p6_3p6_3p6_3p6_3p6"})
        EXPECT_TRUE(r.doc->linetypes().has(name)) << name;
    // A linetype can sit in the table without any entity using it, so the names on the modelspace
    // entities are collected as well.
    std::set<std::string> used;
    for (const dxf::EntityPtr& e : r.doc->modelspace()) used.emplace(e->linetype());
    EXPECT_TRUE(used.count("PDF_DASH_43p2_3p6_3p6_3p6"));
    // the black line work keeps its three widths; the light grey sheet frame has wider ones of its own
    std::vector<int> black;
    for (const dxf::RowPtr& row : r.doc->layers())
        if (row->name().starts_with("PDF_000000_")) black.push_back(dxf::Layer(row).lineweight());
    // Sorting makes the check independent of table order. Duplicates stay, so exactly three black
    // layers must exist, one for each width.
    std::sort(black.begin(), black.end());
    EXPECT_EQ(black, (std::vector<int>{18, 25, 35}));
    const std::vector<int> all = lineweights(r);
    // Only membership is tested, because this list also holds the frame's widths.
    for (int w : {18, 25, 35}) EXPECT_TRUE(std::count(all.begin(), all.end(), w)) << w;
}

TEST(PdfConvertCorpusStages, WaterscopeSheetTakesItsLayersWidthsAndArrowheads) {
    PELMIO_REQUIRE_CORPUS();
    ConvertOptions o;
    o.scale_override = 1;
    o.use_pdf_layers = true;
    o.keep_lineweights = true;
    o.fill_hatch = true;
    const Converted r = convert_sample("mech_waterscope-cartridge_A3.pdf", "waterscope.dxf", o);
    ASSERT_TRUE(r.result.success) << r.result.error.value_or("");
    print_outcome("waterscope", r);
    for (const char* layer : {"Visible", "Border", "TitleBlock", "Dimensions", "Annotations"})
        EXPECT_TRUE(r.doc->layers().has(layer)) << layer;
    std::vector<int> given;
    for (const char* layer : {"Visible", "Border", "TitleBlock"})
        given.push_back(dxf::Layer(r.doc->layers().get(layer)).lineweight());
    // Values follow the order of the names in the loop: Visible 50, Border 25, TitleBlock 35.
    EXPECT_EQ(given, (std::vector<int>{50, 25, 35}));
    EXPECT_EQ(r.result.stats["fill_hatches"], 26);
    // Counts the entities themselves, so the reported statistic and the drawing have to agree on
    // 26.
    EXPECT_EQ(r.doc->modelspace().query_type("HATCH").size(), 26u);
    EXPECT_EQ(grade(r), "high");
}

} // namespace
} // namespace pelmio::pdf_vectorizer
