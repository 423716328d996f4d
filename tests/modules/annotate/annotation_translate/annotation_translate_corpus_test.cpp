// Real drawings translated dictionary-only: every recipe becomes an entity on
// TRANSLATED, and a second run collects the same sources, never the translations.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "core/commands/recipe.h"
#include "modules/annotate/annotation_translate/annotation_translate.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "dxf/document/document.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/entities/factories.h"
#include "modules/io/jww_reader/jww_convert.h"
#include "modules/io/version_save/export_version.h"
#include "modules/pdf/pdf_vectorizer/pdf_vectorizer.h"
#include "tests/corpus_dir.h"
#include "verbamill/core.h"

namespace pelmio::annotation_translate {
namespace annotation_translate_corpus_test {

/// A user table in `dir` that adds 室外機.
std::string write_user_table(const std::filesystem::path& dir) {
    const std::string table = (dir / "glossary.tsv").string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller loads the table from the returned path. Binary mode keeps the UTF-8 bytes and the
    // "\n" line ends as written on any platform.
    std::ofstream(table, std::ios::binary) << "ja\ten\tvi\n室外機\toutdoor unit\tdàn nóng\n";
    return table;
}

// Both targets run on one document: the "vi" pass starts with the English translations and their
// disclaimer already in modelspace, which is what puts the collecting filter to the test.
TEST(AnnotationTranslateCorpus, RealDrawingsTranslateTwiceWithoutTakingTheirTranslations) {
    PELMIO_REQUIRE_CORPUS();
    struct Case { const char* file; };
    for (const Case& c : {Case{"dxf/text_alignments.dxf"}, Case{"dxf/text_oblique_rotate.dxf"},
                          Case{"dxf/mtext_complex_inline_codes.dxf"}, Case{"jww/ezjww_2blocks.jww"}}) {
        const std::string path = test::corpus_file(c.file).string();
        const std::unique_ptr<dxf::Document> doc =
            std::string(c.file).starts_with("jww/") ? read_jww(path) : load_dxf(path);
        ASSERT_TRUE(doc) << c.file;
        // Taken before anything is added, so this list is the reference for the later comparison.
        // Both targets are built from it, never from a fresh collection.
        const std::vector<dxf::EntityPtr> first = collect_text_entities(*doc);
        ASSERT_FALSE(first.empty()) << c.file;
        for (const std::string target : {"en", "vi"}) {
            const TranslationRun run = build_translation_specs(first, target);
            // Each source ends as either translated or skipped, so the two counts must add up to
            // the total. No engine is passed, which is why the machine count has to stay zero.
            EXPECT_EQ(run.stats.translated + run.stats.skipped, run.stats.total) << c.file;
            EXPECT_EQ(run.stats.machine, 0) << c.file;
            // On the second target the layer is already there and the call changes nothing, so it
            // can stand inside the loop.
            ensure_translated_layer(*doc);
            for (const TranslationRecipe& r : run.recipes) {
                const dxf::EntityPtr made = run_recipe(doc->modelspace(), r.method, r.args, r.keywords);
                EXPECT_EQ(made->layer(), "TRANSLATED") << c.file;
            }
            // With no recipes there is no disclaimer, so a drawing without a single dictionary hit
            // gets none. When one is made it is a text too, and the check below also proves that
            // it is not collected as a source.
            if (const auto d = build_disclaimer_spec(run.recipes, target))
                run_recipe(doc->modelspace(), d->method, d->args, d->keywords);
            // The vectors hold pointers, so this compares entity identity and order, not just
            // equal wording.
            EXPECT_EQ(collect_text_entities(*doc), first) << c.file << " " << target;
        }
    }
}

} // namespace annotation_translate_corpus_test
} // namespace pelmio::annotation_translate

namespace pelmio::annotation_translate {
namespace annotation_translate_corpus_test {

TEST(AnnotationTranslateSave, VietnameseTonesTravelThroughR12AsEscapesAndComeBack) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "pelmio_vi_r12";
    std::filesystem::create_directories(dir);
    const std::string table = write_user_table(dir);
    // The run borrows the glossary through a raw pointer below, so this object has to outlive the
    // call that builds the recipes.
    const RunGlossary glossary = load_run_glossary(table);
    const auto doc = dxf::new_document(dxf::R2010);
    // The first text is known only from the user table and the second from the built-in
    // dictionary, so two recipes show that both sources are consulted.
    const std::vector<dxf::EntityPtr> texts = {dxf::add_text(doc->modelspace(), "室外機", {{"height", 5.0}}),
                                               dxf::add_text(doc->modelspace(), "平面図", {{"height", 5.0}})};
    const TranslationRun run = build_translation_specs(texts, "vi", nullptr, glossary.glossary.get());
    ASSERT_EQ(run.recipes.size(), 2u);
    ensure_translated_layer(*doc);
    std::vector<std::string> written;
    for (const TranslationRecipe& r : run.recipes)
        written.emplace_back(run_recipe(doc->modelspace(), r.method, r.args, r.keywords)->get_text(dxf::keys::text.TEXT));
    // Recipes keep the order of the source texts, so index 0 belongs to 室外機.
    EXPECT_EQ(written[0], "dàn nóng");
    for (const char* version : {"R12", "R2000", "R2010"}) {
        const std::string out = (dir / (std::string(version) + ".dxf")).string();
        export_document_as_version(*doc, out, version);
        std::ifstream in(out, std::ios::binary);
        // The extra parentheses around the first iterator are needed: without them the line would
        // declare a function instead of a string.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // R12 and R2000 must contain the escape. R2010 must not, because it stores the character
        // itself as UTF-8.
        const bool legacy = std::string(version) != "R2010";
        // à is U+00E0: a legacy code page file carries it as an escape.
        EXPECT_EQ(bytes.find("\\U+00E0") != std::string::npos, legacy) << version;
        const std::unique_ptr<dxf::Document> back = load_dxf(out);
        ASSERT_TRUE(back) << version;
        std::vector<std::string> read;
        for (const dxf::EntityPtr& e : collect_text_entities(*back)) read.push_back(entity_text(*e));
        std::vector<std::string> translated;
        for (const dxf::EntityPtr& e : back->modelspace())
            if (e && e->layer() == "TRANSLATED") translated.emplace_back(entity_text(*e));
        // Compares wording and order after the reload. The R12 and R2000 files hold an escape
        // where `written` holds à, so equality here shows that loading decodes it.
        EXPECT_EQ(translated, written) << version;
    }
    std::filesystem::remove_all(dir);
}

} // namespace annotation_translate_corpus_test
} // namespace pelmio::annotation_translate

namespace pelmio::annotation_translate {
namespace annotation_translate_corpus_test {

TEST(AnnotationTranslateCorpus, AConvertedPlanIsTranslatedFromTheDictionaryAndTheUserTable) {
    PELMIO_REQUIRE_CORPUS();
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "pelmio_plan_translate";
    std::filesystem::create_directories(dir);
    const std::string dxf_path = (dir / "plan.dxf").string();
    pdf_vectorizer::ConvertOptions options;
    options.shape_check = false;
    // The conversion writes its result to dxf_path, and the plan is then read back from that file
    // by the normal loader.
    const auto converted = pdf_vectorizer::PdfVectorizer().convert(
        test::corpus_file("pdf/ajc_02_kanseikei_floor-plans.pdf").string(), dxf_path, options);
    ASSERT_FALSE(converted.error);
    const std::unique_ptr<dxf::Document> plan = load_dxf(dxf_path);
    ASSERT_TRUE(plan);
    const std::vector<dxf::EntityPtr> texts = collect_text_entities(*plan);
    // Returns two views of one run: how many text entities were translated, and the set of
    // distinct source wordings that have an English entry. The set comes from direct lookups, so
    // it doesn't depend on the recipes. A word drawn five times adds five to the texts but one to
    // the set.
    const auto translated_sources = [&](const verbamill::Glossary* glossary) {
        const TranslationRun run = build_translation_specs(texts, "en", nullptr, glossary);
        EXPECT_EQ(run.stats.machine, 0);
        EXPECT_EQ(run.stats.translated + run.stats.skipped, static_cast<int>(texts.size()));
        std::set<std::string> sources;
        for (const dxf::EntityPtr& e : texts)
            if (verbamill::default_glossary().lookup(entity_text(*e), "en") ||
                (glossary && glossary->lookup(entity_text(*e), "en")))
                sources.insert(entity_text(*e));
        return std::make_pair(run.stats.translated, sources);
    };
    const auto [built_in, words] = translated_sources(nullptr);
    // The plan writes its labels alone; 平面図 only with its scale ("平面図 S:1/100"), which needs the engine.
    for (const char* word : {"洋室", "階段", "玄関", "廊下", "縮尺", "工事名"}) EXPECT_TRUE(words.count(word)) << word;
    EXPECT_FALSE(words.count("平面図 S:1/100"));
    EXPECT_LT(built_in, static_cast<int>(texts.size()) / 2);  // most of a plan's texts are not fixed terms
    const std::string table = write_user_table(dir);
    const RunGlossary user = load_run_glossary(table);
    const auto [with_user, user_words] = translated_sources(user.glossary.get());
    EXPECT_TRUE(user_words.count("室外機"));
    // The user table only adds a term, so the count can rise only if the plan really contains 室外機
    // as a text of its own.
    EXPECT_GT(with_user, built_in);
    std::filesystem::remove_all(dir);
}

} // namespace annotation_translate_corpus_test
} // namespace pelmio::annotation_translate
