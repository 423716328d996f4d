// Real drawings of the corpus written as SFC: every entity either written
// or counted as skipped, none failing, and what each file is known for.
#include <gtest/gtest.h>

#include "modules/io/dxf_load/load_dxf.h"
#include "modules/io/sxf_writer/sfc.h"
#include "sxf_fixtures.h"
#include "tests/corpus_dir.h"

namespace pelmio::sxf_writer {
namespace {

using namespace test;

// A key that was not counted reads as 0, so a kind of entity that is absent fails the comparison
// with a number instead of an exception.
int count_in(const SfcExportResult& r, const std::string& key) {
    const auto it = r.counts.find(key);
    return it == r.counts.end() ? 0 : it->second;
}

TEST(SfcCorpus, RealDrawingsAreWrittenWithoutFailures) {
    PELMIO_REQUIRE_CORPUS();
    struct Case {
        const char* file;
        // Lower bounds and not exact counts, so an exporter that writes more from the same drawing
        // still passes.
        std::vector<std::pair<std::string, int>> at_least;
    };
    const std::vector<Case> cases = {
        {"dxf/colors.dxf", {{"line", 80}, {"circle", 18}, {"text", 38}}},
        {"dxf/text_negative_extrusion.dxf", {{"text", 1}}},
        {"dxf/text_mirror_true_type_font.dxf", {{"text", 1}}},
        {"dxf/clockwise_arcs_hatch.dxf", {{"hatch_boundary_only", 1}, {"line", 1}}},
        {"dxf/hatches_1.dxf", {{"hatch_boundary_only", 1}}},
        {"dxf/dimension_in_block.dxf", {{"line", 1}, {"text", 1}}},
        {"dxf/custom_blocks.dxf", {{"line", 1}}},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        const auto doc = load_dxf(pelmio::test::corpus_file(c.file).string());
        SfcOptions o;
        o.sfig_mode = true;
        const SfcExportResult r = export_sfc(*doc, dir.file("out.sfc"), o);
        ASSERT_TRUE(r.success) << c.file << ": " << r.error;
        // Entities that fail are counted under error_ and their type, such as error_LINE, so no
        // key may begin that way.
        for (const auto& [key, n] : r.counts) EXPECT_NE(key.rfind("error_", 0), 0u) << c.file << " " << key << " " << n;
        for (const auto& [key, n] : c.at_least) EXPECT_GE(count_in(r, key), n) << c.file << " " << key;
        const SfcParse p = parse_sfc(dir.file("out.sfc"));
        EXPECT_TRUE(p.header_ok && p.schema_ok && p.level_ok && p.end_ok) << c.file;
        // Compares the report with the file itself: the number of text features read back must
        // equal the text counter.
        EXPECT_EQ(static_cast<int>(features_named(p, "text_string_feature").size()), count_in(r, "text")) << c.file;
    }
}

TEST(SfcCorpus, LayerNamesOutsideShiftJisBecomeQuestionMarksWithAWarning) {
    PELMIO_REQUIRE_CORPUS();
    TempFolder dir;
    // the drawing holds layers only: one line gives the export something to write
    const auto doc = load_dxf(pelmio::test::corpus_file("dxf/dxf_unicode.dxf").string());
    EXPECT_EQ(export_sfc(*doc, dir.file("empty.sfc")).error, "書き出せる図形がありません");
    dxf::add_line(doc->modelspace(), {0, 0, 0}, {10, 0, 0});
    const SfcExportResult r = export_sfc(*doc, dir.file("unicode.sfc"));
    ASSERT_TRUE(r.success) << r.error;
    int warned = 0;
    // The comparison adds as 0 or 1, so this counts the warnings that begin with the layer prefix.
    for (const std::string& w : r.warnings) warned += w.rfind("レイヤ名『", 0) == 0;
    int replaced = 0;
    for (const SfcFeature& f : features_named(parse_sfc(dir.file("unicode.sfc")), "layer_feature"))
        replaced += f.args[0].find('?') != std::string::npos;
    // At least one name must be affected, as the equality below would also hold for 0 and 0.
    EXPECT_GE(warned, 1);
    // One warning for each layer whose written name holds a question mark.
    EXPECT_EQ(replaced, warned);
}

} // namespace
} // namespace pelmio::sxf_writer
