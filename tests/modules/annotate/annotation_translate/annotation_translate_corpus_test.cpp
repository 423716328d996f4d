// Real drawings translated dictionary-only: every recipe becomes an entity on
// TRANSLATED, and a second run collects the same sources, never the translations.
#include <gtest/gtest.h>

#include "core/commands/recipe.h"
#include "modules/annotate/annotation_translate/annotation_translate.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "modules/io/jww_reader/jww_convert.h"
#include "tests/corpus_dir.h"

namespace pelmio::annotation_translate {
namespace annotation_translate_corpus_test {

TEST(AnnotationTranslateCorpus, RealDrawingsTranslateTwiceWithoutTakingTheirTranslations) {
    PELMIO_REQUIRE_CORPUS();
    struct Case { const char* file; };
    for (const Case& c : {Case{"dxf/text_alignments.dxf"}, Case{"dxf/text_oblique_rotate.dxf"},
                          Case{"dxf/mtext_complex_inline_codes.dxf"}, Case{"jww/ezjww_2blocks.jww"}}) {
        const std::string path = test::corpus_file(c.file).string();
        const std::unique_ptr<dxf::Document> doc =
            std::string(c.file).starts_with("jww/") ? read_jww(path) : load_dxf(path);
        ASSERT_TRUE(doc) << c.file;
        const std::vector<dxf::EntityPtr> first = collect_text_entities(*doc);
        ASSERT_FALSE(first.empty()) << c.file;
        for (const std::string target : {"en", "vi"}) {
            const TranslationRun run = build_translation_specs(first, target);
            EXPECT_EQ(run.stats.translated + run.stats.skipped, run.stats.total) << c.file;
            EXPECT_EQ(run.stats.machine, 0) << c.file;
            ensure_translated_layer(*doc);
            for (const TranslationRecipe& r : run.recipes) {
                const dxf::EntityPtr made = run_recipe(doc->modelspace(), r.method, r.args, r.keywords);
                EXPECT_EQ(made->layer(), "TRANSLATED") << c.file;
            }
            if (const auto d = build_disclaimer_spec(run.recipes, target))
                run_recipe(doc->modelspace(), d->method, d->args, d->keywords);
            EXPECT_EQ(collect_text_entities(*doc), first) << c.file << " " << target;
        }
    }
}

} // namespace annotation_translate_corpus_test
} // namespace pelmio::annotation_translate
