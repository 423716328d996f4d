// Symbols and figures placed into real drawings of the public corpus, saved,
// read by the independent DXF reader and reopened.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "modules/draw/symbol_library/figure_store.h"
#include "modules/draw/symbol_library/placement_scale.h"
#include "modules/draw/symbol_library/symbol_blocks.h"
#include "modules/io/clipboard/resource_hooks.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "modules/pdf/pdf_vectorizer/pdf_vectorizer.h"
#include "modules/state/coord_basis/coord_basis.h"
#include "tests/corpus_dir.h"

namespace {

using namespace pelmio;
using namespace pelmio::symbol_library;
namespace fs = std::filesystem;

// The process id keeps runs side by side apart, and `name` keeps the tests of one run apart. What
// an earlier call left under the same name is deleted, so a caller must be done with its files
// before asking for the name again.
fs::path placement_out_dir(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("pelmio_symbols_" + std::to_string(::getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

/// The independent reader over "SOURCE<TAB>WRITTEN" lines: 0 when every file
/// passes, 77 when the reader is missing.
int symbol_reader_status(const fs::path& manifest) {
    const fs::path script = fs::path(PELMIO_TEST_DATA_DIR).parent_path() / "interop" / "independent_reader.py";
    // Both output streams go to a log beside the manifest, which `expect_reader_passes` shows when
    // the reader fails.
    const int status = std::system(("/usr/bin/python3 " + script.string() + " " + manifest.string() + " > " +
                                    manifest.string() + ".log 2>&1")
                                       .c_str());
    // `system` returns a wait status, not the exit code, so 77 can only be recognised after
    // decoding. A command that did not exit normally gives -1, which counts as a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void expect_reader_passes(const fs::path& manifest) {
    const int status = symbol_reader_status(manifest);
    if (status == 77) return; // the reader is not installed: the round trip above still ran
    std::ifstream log(manifest.string() + ".log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << text;
}

// Counts over every block in the document's table, so an entity inside a symbol's or figure's
// definition is found as well as one placed directly.
std::size_t non_r12_entities(const dxf::Document& doc) {
    std::size_t n = 0;
    for (const dxf::BlockLayoutPtr& block : doc.blocks())
        for (const dxf::EntityPtr& e : *block) n += dxf::is_r12_entity_type(e->dxftype()) ? 0 : 1;
    return n;
}

/// Has the independent reader open every pair of `out`'s manifest and, when
/// the test has not failed, removes what it wrote.
void check_and_clear(const fs::path& out) {
    expect_reader_passes(out / "manifest.txt");
    // After a failure the written drawings, the manifest and the log stay on disk to be looked at.
    if (!::testing::Test::HasFailure()) {
        fs::remove_all(out);
        std::error_code ignored;
        fs::remove(out.parent_path(), ignored); // only when no other test left files there
    }
}

TEST(SymbolCorpus, EverySymbolAtThreeFactorsSurvivesSaveAndReopen) {
    PELMIO_REQUIRE_CORPUS();
    const fs::path out = placement_out_dir("symbols");
    std::ofstream manifest(out / "manifest.txt");
    for (const char* file : {"ASCII_R12.dxf", "Minimal_DXF_AC1009.dxf", "Minimal_DXF_AC1021.dxf", "custom_blocks.dxf",
                             "insert_bricscad_level_1.dxf"}) {
        const fs::path source = test::corpus_file(std::string("dxf/") + file);
        std::unique_ptr<dxf::Document> doc = load_dxf(source.string());
        // The names in the order they were made, 3 × 202 = 606 for each file. The second pass
        // below must loop in the same order, since it matches them by position alone.
        std::vector<std::string> names;
        double x = 0;
        for (double factor : {1.0, 100.0, 1 / 25.4}) {
            for (const Symbol* s : symbols()) {
                names.push_back(ensure_symbol_block(*doc, *s, factor));
                dxf::add_blockref(doc->modelspace(), names.back(), {x, 0, 0});
                // x is not reset between factors, so the references stand in one row, 10 apart.
                x += 10;
            }
        }
        const fs::path written = out / (fs::path(file).stem().string() + ".symbols.dxf");
        dxf::saveas(*doc, written);
        // One "source, tab, written" line per file, the form the reader expects. The paths are
        // absolute so that they do not depend on the working directory.
        manifest << fs::absolute(source).string() << '\t' << fs::absolute(written).string() << '\n';
        std::unique_ptr<dxf::Document> again = dxf::read_file(written);
        // In a legacy document the symbols may only be made of entities that R12 knows, so one of
        // a newer type left after saving fails here.
        if (clipboard::is_legacy_doc(*again)) {
            EXPECT_EQ(non_r12_entities(*again), 0u) << file;
        }
        // Taken before the symbols are requested again. Equal names alone would not show that
        // nothing was added; the unchanged count does.
        const std::size_t blocks = again->blocks().size();
        std::size_t i = 0;
        for (double factor : {1.0, 100.0, 1 / 25.4})
            for (const Symbol* s : symbols()) EXPECT_EQ(ensure_symbol_block(*again, *s, factor), names[i++]) << file << " " << s->id;
        EXPECT_EQ(again->blocks().size(), blocks) << file << ": placing again reuses every definition";
    }
    manifest.close();
    check_and_clear(out);
}

TEST(SymbolCorpus, FiguresFromRealDrawingsPlaceIntoR12AndR2018) {
    PELMIO_REQUIRE_CORPUS();
    const fs::path out = placement_out_dir("figures");
    // The figures go into a store of the test's own, inside the folder that is cleared at the end.
    // It has to last until the reader has run, because the manifest names the stored figure files
    // as sources.
    const std::string root = (out / "store").string();
    std::ofstream manifest(out / "manifest.txt");
    for (const char* file : {"dxf/custom_blocks.dxf", "dxf/dimension_in_block.dxf", "dxf/mtext_complex_inline_codes.dxf",
                             "dxf/hatches_1.dxf", "jww/ezjww_2blocks.jww", "jww/ezjww_sqr-circle-blocks.jww"}) {
        const fs::path source = test::corpus_file(file);
        std::unique_ptr<dxf::Document> doc = load_dxf(source.string());
        const UserFigure figure =
            save_user_figure(*doc, doc->modelspace().space().entities(), source.stem().string(), "corpus", {0, 0}, root);
        // An empty figure would let the comparisons below pass without showing anything.
        EXPECT_GT(figure.count, 0) << file;
        for (dxf::DxfVersion version : {dxf::R12, dxf::R2018}) {
            // Each version starts from a new, empty document, so the R2018 block cannot lean on
            // anything made for R12.
            std::unique_ptr<dxf::Document> target = dxf::new_document(version);
            // `n` is the number of entities put into the block. It is compared with the block read
            // back from disk, so an entity lost on saving shows up.
            const auto [name, n] = ensure_figure_block(*target, figure);
            dxf::add_blockref(target->modelspace(), name, {0, 0, 0});
            const fs::path written =
                out / (source.stem().string() + (version == dxf::R12 ? ".R12" : ".R2018") + ".figure.dxf");
            dxf::saveas(*target, written);
            manifest << fs::absolute(figure.path).string() << '\t' << fs::absolute(written).string() << '\n';
            std::unique_ptr<dxf::Document> again = dxf::read_file(written);
            // An assertion, since the next line dereferences the block.
            ASSERT_TRUE(again->blocks().find(name)) << file;
            EXPECT_EQ(again->blocks().get(name)->size(), static_cast<std::size_t>(n)) << file;
            // Asking again in the reopened drawing must recognise the block by what was saved in
            // the file and return the same name and count, not make a second definition.
            EXPECT_EQ(ensure_figure_block(*again, figure), (std::pair<std::string, int>{name, n})) << file;
            if (version == dxf::R12) {
                EXPECT_EQ(non_r12_entities(*again), 0u) << file;
            }
        }
    }
    // Closing flushes the last lines; the reader is a separate process and would otherwise see a
    // cut-off manifest.
    manifest.close();
    check_and_clear(out);
}

TEST(SymbolCorpus, JwwDrawingsAreNeverPaperCoordinates) {
    PELMIO_REQUIRE_CORPUS();
    for (const char* file : {"jww/ezjww_2blocks.jww", "jww/ezjww_sqr-circle-blocks.jww"}) {
        std::unique_ptr<dxf::Document> doc = load_dxf(test::corpus_file(file).string());
        EXPECT_FALSE(paper_coordinates_from_metadata(doc.get())) << file;
        doc->header().custom_append("PELMIO_SCALE", "1");
        // The answer must stay false even with a scale of 1 written into the header's custom
        // properties.
        EXPECT_FALSE(paper_coordinates_from_metadata(doc.get())) << file << " keeps its JWW scale";
    }
}

} // namespace

namespace {

// A converted drawing with the scale denominator its header suggests. The denominator is empty
// when the header gives no basis, or a basis without a hint.
struct ConvertedPlan {
    std::unique_ptr<pelmio::dxf::Document> doc;
    std::optional<double> denominator;
};

ConvertedPlan converted_plan(const char* pdf) {
    const fs::path out = placement_out_dir("pdf");
    const fs::path dxf = out / (fs::path(pdf).stem().string() + ".dxf");
    pdf_vectorizer::ConvertOptions options;
    options.shape_check = false;
    const auto result = pdf_vectorizer::PdfVectorizer().convert(test::corpus_file(pdf).string(), dxf.string(), options);
    EXPECT_FALSE(result.error) << pdf;
    ConvertedPlan plan;
    // Loaded before the folder is deleted below; from here on the caller works on the document in
    // memory.
    plan.doc = load_dxf(dxf.string());
    if (const auto guess = coord_basis::header_basis(*plan.doc)) plan.denominator = guess->denom_hint;
    fs::remove_all(out);
    std::error_code ignored;
    fs::remove(out.parent_path(), ignored);
    return plan;
}

TEST(SymbolCorpus, ConvertedPlansAreSizedByTheirScale) {
    PELMIO_REQUIRE_CORPUS();
    const Symbol& outlet = *find_symbol("EL_OUT1");
    const ConvertedPlan plan = converted_plan("pdf/ajc_02_kanseikei_floor-plans.pdf");
    EXPECT_FALSE(paper_coordinates_from_metadata(plan.doc.get()));
    // An empty optional is not equal to 100, so this checks both that a scale was found and that
    // it is 1:100. It is an assertion because the factor below is derived from it.
    ASSERT_EQ(plan.denominator, 100.0);
    // Model coordinates at 1:100: the outlet has to be drawn 100 times its paper size to plot at
    // that size.
    const double factor = symbol_scale(outlet, plan.denominator, false, std::nullopt, 1.0);
    EXPECT_DOUBLE_EQ(factor, 100);
    const auto sizes = placement_dimensions(outlet, factor, plan.denominator);
    // At factor 100 the 500 by 350 in the model stand for 5 by 3.5 in the symbol's own units.
    EXPECT_EQ(sizes.at("model"), (std::pair<double, double>{500, 350}));

    const ConvertedPlan part = converted_plan("pdf/mech_waterscope-cartridge_A3.pdf");
    EXPECT_TRUE(paper_coordinates_from_metadata(part.doc.get()));
    // In paper coordinates the drawing already has its plotted size, so the outlet goes in
    // unscaled.
    EXPECT_DOUBLE_EQ(symbol_scale(outlet, std::nullopt, true, std::nullopt), 1);
    // The door shrinks instead: at 1:50 the factor is 1 / 50 = 0.02, so a length of 900 becomes 18
    // on the sheet.
    EXPECT_DOUBLE_EQ(symbol_scale(*find_symbol("AR_DOOR1"), std::nullopt, true, 50.0), 0.02);
}

} // namespace
