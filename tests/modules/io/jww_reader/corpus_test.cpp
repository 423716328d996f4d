/*
 * Reads real JWW files from the test corpus and compares them with known contents. Each file is
 * looked at in two stages: parse_jww gives the raw drawing, and read_jww gives the DXF document,
 * from which jww_stats takes the converter's counters. The block drawings are read twice more,
 * once with their references kept and once exploded, so that both results can be checked against
 * the same table.
 */
#include <gtest/gtest.h>

#include <set>

#include "modules/io/jww_reader/jww_convert.h"
#include "tests/corpus_dir.h"

namespace pelmio {
namespace {

std::string jww(const char* name) { return test::corpus_file(std::string("jww/") + name).string(); }

// Being a set, it merges equal texts, so count() on the result says whether a text is present and
// not how often.
std::set<std::string> text_contents(const dxf::Document& doc) {
    std::set<std::string> out;
    for (const dxf::EntityPtr& t : doc.modelspace().query_type("TEXT")) out.insert(std::get<std::string>(*t->get("text")));
    return out;
}

TEST(JwwCorpus, TheTemplateReadsItsFullHeaderAndCp932Texts) {
    PELMIO_REQUIRE_CORPUS();
    const JwwDrawing d = parse_jww(jww("JwwHelperSample_template.jww"));
    EXPECT_EQ(d.version, 700);
    EXPECT_EQ(d.zumen, 3);
    EXPECT_EQ(d.scale_of(0), 50.0);
    EXPECT_EQ(d.entities.size(), 6u);
    EXPECT_TRUE(d.blocks.empty());
    EXPECT_TRUE(d.warnings.empty());
    EXPECT_EQ(d.pen_rgb.at(1), (Rgb{0, 192, 192}));
    // The first entity must be a text, otherwise std::get throws. The reference points into d and
    // is valid as long as d is.
    const Moji& first = *std::get<std::unique_ptr<Moji>>(d.entities[0]);
    EXPECT_EQ(first.font, "ＭＳ ゴシック");
    EXPECT_EQ(first.text, "Printer_Orientation = 0");

    const auto doc = read_jww(jww("JwwHelperSample_template.jww"), true, true);
    const JwwStats stats = *jww_stats(*doc);
    EXPECT_EQ(stats.main_scale, 50.0);
    // This equals the six entities parsed above, so no text was lost in conversion.
    EXPECT_EQ(stats.counters.texts, 6);
    EXPECT_TRUE(doc->styles().has("JWW_ＭＳ_ゴシック"));
    EXPECT_EQ(doc->header().custom_get("PELMIO_JWW_MAIN_SCALE"), "1:50");
}

// The expected numbers for one drawing. lines, circles and inserts are compared with the
// converter's counters, and model_lines with model space after exploding.
struct BlockFile {
    const char* name;
    std::size_t blocks;
    std::vector<std::string> block_names;
    long long lines;
    long long circles;
    long long inserts;
    std::size_t model_lines;
    std::size_t model_circles;
};

TEST(JwwCorpus, UnicodeBlockDrawingsOpenWithTheirLayersBlocksAndTexts) {
    PELMIO_REQUIRE_CORPUS();
    const BlockFile files[] = {
        {"ezjww_2blocks.jww", 2, {"2lines", "2circles"}, 2, 2, 2, 2, 2},
        {"ezjww_copy-block.jww", 1, {"copy-block"}, 8, 0, 1, 8, 0},
        {"ezjww_sqr-circle-blocks.jww", 1, {"sqr-circle-blocks"}, 4, 2, 1, 4, 1},
    };
    for (const BlockFile& f : files) {
        // Puts the file name into failure messages. A failing ASSERT leaves the whole test, so the
        // files after it are then not checked.
        SCOPED_TRACE(f.name);
        const JwwDrawing d = parse_jww(jww(f.name));
        EXPECT_EQ(d.version, 700);
        ASSERT_EQ(d.blocks.size(), f.blocks);
        std::vector<std::string> names;
        for (const auto& [number, def] : d.blocks) names.push_back(def->name);
        // The expected names have to be listed in the iteration order of d.blocks.
        EXPECT_EQ(names, f.block_names);
        // The layer names are stored as UTF-16.
        EXPECT_EQ(d.groups[8].lay_names[0], "通り芯");
        EXPECT_EQ(d.groups[8].lay_names[14], "設備");

        const auto kept = read_jww(jww(f.name), false, true);
        const JwwStats stats = *jww_stats(*kept);
        EXPECT_EQ(stats.counters.lines, f.lines);
        EXPECT_EQ(stats.counters.circles, f.circles);
        EXPECT_EQ(stats.counters.inserts, f.inserts);
        EXPECT_EQ(stats.counters.blocks, static_cast<long long>(f.blocks));
        // The converter puts a numbered prefix before the stored name, as in JWW_0001_name, so the
        // name is searched for behind an underscore instead of compared whole.
        for (const std::string& n : f.block_names) {
            bool present = false;
            for (const dxf::BlockLayoutPtr& b : kept->blocks())
                present = present || b->name().find("_" + n) != std::string::npos;
            EXPECT_TRUE(present) << n;
        }
        EXPECT_EQ(text_contents(*kept).count("View_Direct2d = 1"), 1u);

        const auto exploded = read_jww(jww(f.name), true, true);
        EXPECT_EQ(exploded->modelspace().query_type("LINE").size(), f.model_lines);
        // Circles and arcs are added up, so a round shape counts whichever of the two types it
        // became.
        EXPECT_EQ(exploded->modelspace().query_type("CIRCLE").size() + exploded->modelspace().query_type("ARC").size(),
                  static_cast<std::size_t>(f.circles));
        EXPECT_TRUE(exploded->modelspace().query_type("INSERT").empty());
        // The number exploded equals the references counted in the kept reading, and no INSERT is
        // left over.
        EXPECT_EQ(jww_stats(*exploded)->counters.exploded, f.inserts);
    }
}

} // namespace
} // namespace pelmio
