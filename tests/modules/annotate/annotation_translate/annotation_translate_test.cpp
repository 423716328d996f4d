/*
 * Checks the translation of drawing texts on small documents built in memory, from collecting
 * sources and building recipes to running them through the entity factory. A scripted engine
 * replaces the language model, so placement, cleaning, cancelling and the loss of an engine can be
 * tested with exact results. Recipes are plain data, and the small accessors read their attributes
 * without creating an entity. Later tests cover the server address, the status texts and the user
 * glossary, and use a local fake HTTP server for the connection check. The switch that hides the
 * translation core is shared by the process and has to be reset by the test that sets it.
 */
#include "modules/annotate/annotation_translate/annotation_translate.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/commands/recipe.h"
#include "dxf/document/document.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "modules/geom/pick_geom/extents.h"
#include "tests/fake_http_server.h"
#include "verbamill/core.h"

namespace pelmio::annotation_translate {
namespace annotation_translate_test {

using dxf::DxfAttribs;
using dxf::Vec3;

/// An engine that answers "EN:<text>" and, from its `fail_from`-th request on, is gone.
struct FakeEngine : verbamill::TranslateEngine {
    // Counts every request, including those that throw, so a test can prove that a lost engine is
    // not asked again.
    int calls = 0;
    // 1 << 30 is far beyond the number of requests in any test here, so the engine stays up unless
    // a test lowers this.
    int fail_from = 1 << 30;
    std::string reply_suffix;
    std::string name() const override { return "fake"; }
    bool preserves_placeholders() const override { return false; }
    verbamill::TranslationResult translate(const std::string& text, const std::string&, const std::string&,
                                           const verbamill::TermMap*, const std::string*) override {
        // The counter is raised before the comparison: with fail_from = 3, requests 1 and 2 are
        // answered and request 3 throws, as does each one after it.
        if (++calls >= fail_from) throw verbamill::EngineUnavailable("server gone");
        verbamill::TranslationResult r;
        r.text = "EN:" + text + reply_suffix;
        r.engine = name();
        return r;
    }
};

// These accessors have no fallback: a missing key makes at() throw and a value of another type
// makes std::get throw, so a recipe lacking the attribute fails the test instead of passing on a
// default.
Vec3 insert_of(const TranslationRecipe& r) { return std::get<Vec3>(r.keywords.dxfattribs.at("insert")); }
double number_of(const TranslationRecipe& r, const char* key) { return std::get<double>(r.keywords.dxfattribs.at(key)); }
std::string text_of(const TranslationRecipe& r) { return std::get<std::string>(r.args.at(0)); }

TEST(AnnotationTranslate, PlacesEachTranslationBelowItsSourceInItsOwnFrame) {
    const auto owned = dxf::new_document(dxf::R2010);
    dxf::Document& doc = *owned;
    dxf::BlockLayout& msp = doc.modelspace();
    struct Case { std::function<dxf::EntityPtr()> make; Vec3 expected; double height; const char* method; };
    // "Below" is meant in the text's own frame. For the first case a step of 5 down, (0, -5),
    // turned by 90 degrees becomes (5, 0), so the insert moves from (100, 200) to (105, 200). The
    // unrotated text simply drops by 5. The MTEXT has two paragraphs, so its translation must
    // clear both lines and lands at -10. The last case expects y = 10 - 250 = -240.
    const std::vector<Case> cases = {
        {[&] { return dxf::add_text(msp, "平面図", {{"insert", Vec3{100, 200, 0}}, {"height", 5.0}, {"rotation", 90.0}}); },
         {105, 200, 0}, 5, "add_text"},
        {[&] { return dxf::add_text(msp, "平面図", {{"insert", Vec3{0, 0, 0}}, {"height", 5.0}}); }, {0, -5, 0}, 5, "add_text"},
        {[&] { return dxf::add_mtext(msp, "平面図\\P玄関", {{"insert", Vec3{0, 0, 0}}, {"char_height", 3.0}}); },
         {0, -10, 0}, 3, "add_mtext"},
        {[&] {
             // The height is removed after creation to get a text without one. The run must then
             // use 250 both as the height and as the step.
             dxf::EntityPtr e = dxf::add_text(msp, "平面図", {{"insert", Vec3{10, 10, 0}}});
             e->discard("height");
             return e;
         },
         {10, 10 - 250, 0}, 250, "add_text"},
    };
    for (const Case& c : cases) {
        const dxf::EntityPtr e = c.make();
        FakeEngine engine;
        const TranslationRun run = build_translation_specs({e}, "en", &engine);
        ASSERT_EQ(run.recipes.size(), 1u) << c.method;
        const TranslationRecipe& r = run.recipes[0];
        EXPECT_EQ(r.method, c.method);
        EXPECT_NEAR(insert_of(r).x, c.expected.x, 1e-9) << c.method << " " << c.expected.y;
        EXPECT_NEAR(insert_of(r).y, c.expected.y, 1e-9) << c.method << " " << c.expected.y;
        // TEXT keeps its size under "height" and MTEXT under "char_height", so the key follows the
        // recipe's method.
        EXPECT_EQ(number_of(r, r.method == "add_text" ? "height" : "char_height"), c.height);
        EXPECT_EQ(std::get<std::string>(r.keywords.dxfattribs.at("layer")), "TRANSLATED");
        // 平面図 is answered by the glossary alone, the two paragraphs by the engine.
        EXPECT_EQ(run.stats.glossary_exact, r.method == "add_text" ? 1 : 0);
        EXPECT_EQ(run.stats.machine, r.method == "add_text" ? 0 : 1);
    }
}

TEST(AnnotationTranslate, DisclaimerSitsBelowAndLeftOfTheRange) {
    // The two recipes differ in kind so that both size attributes, "height" and "char_height",
    // have to be read.
    TranslationRecipe a{"add_text", {std::string("a")}, {{{"insert", Vec3{0, 0, 0}}, {"height", 5.0}}, {}}};
    TranslationRecipe b{"add_mtext", {std::string("b")}, {{{"insert", Vec3{100, -20, 0}}, {"char_height", 10.0}}, {}}};
    const std::optional<TranslationRecipe> d = build_disclaimer_spec({a, b}, "en");
    ASSERT_TRUE(d);
    // x is the smaller of 0 and 100. y is the lowest insert, -20, less twice the larger size: -20
    // - 2 * 10 = -40. The disclaimer takes that larger size, 10, as its own height.
    EXPECT_EQ(insert_of(*d).x, 0);
    EXPECT_EQ(insert_of(*d).y, -40);
    EXPECT_EQ(number_of(*d, "height"), 10);
    EXPECT_EQ(text_of(*d), disclaimer_text("en"));
    EXPECT_NE(disclaimer_text("vi").find("Bản dịch máy"), std::string::npos);
    // Without any recipe there is no range to sit under, so nothing is built.
    EXPECT_FALSE(build_disclaimer_spec({}, "en"));
}

TEST(AnnotationTranslate, CollectsTextsButNotEarlierTranslationsOrBlanks) {
    const auto owned = dxf::new_document(dxf::R2010);
    dxf::Document& doc = *owned;
    dxf::BlockLayout& msp = doc.modelspace();
    // The layer filter compares case exactly: a source on "translated" is kept, while the one on
    // "TRANSLATED" counts as an earlier translation.
    const auto keep1 = dxf::add_text(msp, "玄関", {{"layer", std::string("translated")}});
    dxf::add_text(msp, "entrance", {{"layer", std::string("TRANSLATED")}});
    // The three bytes are the UTF-8 form of the ideographic space U+3000, which has to count as
    // blank just like the ASCII space and tab.
    dxf::add_text(msp, " \t\xE3\x80\x80 ", {});
    dxf::add_mtext(msp, "", {});
    dxf::add_line(msp, {0, 0, 0}, {1, 1, 0});
    // This text starts with a font code and braces, and still counts because 階段 remains once the
    // formatting is set aside.
    const auto keep2 = dxf::add_mtext(msp, "{\\fMS Gothic;階段}", {});
    EXPECT_EQ(collect_text_entities(doc), (std::vector<dxf::EntityPtr>{keep1, keep2}));
    // A selection narrows the result to its own entities, so keep1 must not appear although the
    // document holds it.
    const std::vector<dxf::EntityPtr> selection = {keep2};
    EXPECT_EQ(collect_text_entities(doc, &selection), selection);
}

TEST(AnnotationTranslate, ModelLineBreaksAndControlsAreCleanedForTheEntity) {
    struct Case { const char* raw; bool mtext; const char* expected; };
    // A run of line breaks becomes a single separator: one space in a TEXT, one "\P" in an MTEXT.
    // A tab turns into a space, other control characters vanish, and blanks at both ends are
    // trimmed. The bytes C2 85 encode the control character U+0085, which must be removed as a
    // whole, since dropping one byte would leave invalid UTF-8.
    for (const Case& c : {Case{"Floor\nplan", false, "Floor plan"}, Case{"Floor\r\n\r\nplan\x07", false, "Floor plan"},
                          Case{"Floor\r\nplan", true, "Floor\\Pplan"}, Case{"a\tb\x1b", true, "a b"},
                          Case{"\n x \n", false, "x"}, Case{"a\xC2\x85z", false, "az"}}) {
        EXPECT_EQ(clean_translation(c.raw, c.mtext), c.expected) << c.raw;
    }
    // Through a run: a two-line answer is one "\P" in an MTEXT and one line in a TEXT.
    const auto owned = dxf::new_document(dxf::R2010);
    dxf::Document& doc = *owned;
    FakeEngine engine;
    engine.reply_suffix = "\nsecond line";
    const auto m = dxf::add_mtext(doc.modelspace(), "自由な注記です", {});
    const auto t = dxf::add_text(doc.modelspace(), "自由な注記です", {});
    // Both entities carry the same wording, so any difference between the two results comes from
    // the entity kind alone.
    const TranslationRun run = build_translation_specs({m, t}, "en", &engine);
    ASSERT_EQ(run.recipes.size(), 2u);
    EXPECT_EQ(text_of(run.recipes[0]), "EN:自由な注記です\\Psecond line");
    EXPECT_EQ(text_of(run.recipes[1]), "EN:自由な注記です second line");
    EXPECT_EQ(run.stats.machine, 2);
}

TEST(AnnotationTranslate, AnEngineLostMidRunWarnsOnceAndGoesOnFromTheDictionary) {
    const auto owned = dxf::new_document(dxf::R2010);
    dxf::Document& doc = *owned;
    std::vector<dxf::EntityPtr> texts;
    // Traced with fail_from = 3: texts 1 and 2 are answered, and text 3 makes the failing request.
    // After that 平面図, 玄関 and 階段 still come from the dictionary, while texts 5, 7, 9 and 10 are
    // skipped without a request. That gives 2 + 3 = 5 recipes and, with text 3, 5 skipped.
    const char* words[] = {"自由文その一", "自由文その二", "自由文その三", "平面図", "自由文その五",
                           "玄関",         "自由文その七", "階段",         "自由文その九", "自由文その十"};
    for (const char* w : words) texts.push_back(dxf::add_text(doc.modelspace(), w, {{"height", 5.0}}));
    FakeEngine engine;
    engine.fail_from = 3;
    const TranslationRun run = build_translation_specs(texts, "en", &engine);
    EXPECT_EQ(engine.calls, 3);  // never asked again after it was lost
    ASSERT_EQ(run.recipes.size(), 5u);
    EXPECT_EQ(text_of(run.recipes[0]), "EN:自由文その一");
    EXPECT_EQ(text_of(run.recipes[1]), "EN:自由文その二");
    EXPECT_EQ(text_of(run.recipes[2]), "floor plan");
    EXPECT_EQ(run.stats.machine, 2);
    EXPECT_EQ(run.stats.glossary_exact, 3);
    EXPECT_EQ(run.stats.skipped, 5);
    ASSERT_EQ(run.stats.warnings.size(), 1u);
    // rfind with position 0 is a "starts with" test, so the wording after the engine's own message
    // stays free.
    EXPECT_EQ(run.stats.warnings[0].rfind("翻訳エンジン停止 → 辞書のみで続行: server gone", 0), 0u);
}

TEST(AnnotationTranslate, CancelStopsBeforeTheNextText) {
    const auto owned = dxf::new_document(dxf::R2010);
    dxf::Document& doc = *owned;
    const std::vector<dxf::EntityPtr> texts = {dxf::add_text(doc.modelspace(), "平面図", {}),
                                               dxf::add_text(doc.modelspace(), "玄関", {})};
    struct Case { int cancel_at; std::size_t recipes; };
    // The callback is asked before each text with its index. Stopping at 0 leaves no recipe.
    // Stopping at 1 keeps the one already built, so cancelling doesn't discard finished work.
    for (const Case& c : {Case{0, 0}, Case{1, 1}}) {
        const TranslationRun run =
            build_translation_specs(texts, "en", nullptr, nullptr, [&](int i, int total) {
                EXPECT_EQ(total, 2);
                return i >= c.cancel_at;
            });
        EXPECT_TRUE(run.stats.cancelled);
        EXPECT_EQ(run.recipes.size(), c.recipes);
    }
}

TEST(AnnotationTranslate, AWrappedMTextPushesItsTranslationBelowTheDrawnBox) {
    const auto owned = dxf::new_document(dxf::R2010);
    dxf::Document& doc = *owned;
    // One paragraph, but a narrow width wraps it onto several lines.
    const auto wrapped = dxf::add_mtext(doc.modelspace(), "平面図 平面図 平面図 平面図 平面図 平面図",
                                        {{"insert", Vec3{0, 0, 0}}, {"char_height", 3.0}, {"width", 12.0}});
    const auto box = text_box(*wrapped);
    ASSERT_TRUE(box);
    // Guards the premise: if the text fitted on one line, the check further down would no longer
    // tell the drawn box from a count of paragraphs.
    ASSERT_LT(box->ymin, -5.0) << "the fixture must wrap";
    FakeEngine engine;
    const TranslationRun run = build_translation_specs({wrapped}, "en", &engine);
    ASSERT_EQ(run.recipes.size(), 1u);
    // The translation starts one character height, 3.0, under the bottom of the drawn box. It also
    // keeps the source's width, so it wraps within the same column.
    EXPECT_NEAR(insert_of(run.recipes[0]).y, box->ymin - 3.0, 1e-9);
    EXPECT_EQ(number_of(run.recipes[0], "width"), 12.0);
}

TEST(AnnotationTranslate, TheLayerIsMadeOnceWithItsColour) {
    const auto owned = dxf::new_document(dxf::R2010);
    dxf::Document& doc = *owned;
    // The result tells whether the layer was created by this call: true the first time, false once
    // it exists.
    EXPECT_TRUE(ensure_translated_layer(doc));
    EXPECT_FALSE(ensure_translated_layer(doc));
    // The lower-case name still finds the layer, because the table lookup ignores case, unlike the
    // filter used when collecting texts.
    dxf::Layer layer(doc.layers().find("translated"));
    EXPECT_EQ(layer.true_color(), TRANSLATED_LAYER_RGB);
    EXPECT_EQ(TRANSLATED_LAYER_RGB, 0x00A8FF);
}

TEST(AnnotationTranslate, ServerAddressTakesOnlyThePortOfOllamaHost) {
    struct Case { const char* setting; const char* env; const char* expected; };
    for (const Case& c : {Case{"", nullptr, "http://127.0.0.1:11434"}, Case{"", "evil.example:12000", "http://127.0.0.1:12000"},
                          Case{"", "http://0.0.0.0:12001/", "http://127.0.0.1:12001"}, Case{"", "[::1]", "http://127.0.0.1:11434"},
                          Case{"", "localhost:99999", "http://127.0.0.1:11434"}, Case{"", "0.0.0.0", "http://127.0.0.1:11434"},
                          Case{"http://10.1.1.1:11434", "evil.example:12000", "http://10.1.1.1:11434"}}) {
        // The variable may be null here, and a null char pointer must not be streamed, hence the
        // "-".
        EXPECT_EQ(server_url(c.setting, c.env), c.expected) << c.setting << " " << (c.env ? c.env : "-");
    }
}

TEST(AnnotationTranslate, StatusTextsSayWhatToStartAndWhere) {
    const std::string off = engine_status_text(false, std::nullopt, nullptr, "http://127.0.0.1:11434");
    EXPECT_EQ(off.rfind("verbamill 導入済 / 辞書 v1.3.0 (298語 / en・vi)\nOllama: 未接続 — ", 0), 0u) << off;
    EXPECT_NE(off.find("接続先: http://127.0.0.1:11434"), std::string::npos);
    EXPECT_NE(engine_status_text(true).find("Ollama: 接続OK (モデル自動選定) — 自由文もLLM翻訳します"), std::string::npos);
    // An address off the loopback interface: the guard's message, dictionary-only.
    const EngineProbe refused = probe_engine_status("http://192.168.1.5:11434", 0.5);
    EXPECT_FALSE(refused.usable);
    EXPECT_NE(refused.status.find("翻訳エンジンの接続先は localhost のみ許可されます: http://192.168.1.5:11434"),
              std::string::npos);
    // Overrides the detection for the whole process. The checks up to the reset use EXPECT, which
    // doesn't leave the test, so the reset below is reached even when one of them fails.
    set_verbamill_available_for_tests(false);
    EXPECT_EQ(engine_status_text(true), "verbamill 未導入 — 翻訳は利用できません");
    EXPECT_FALSE(probe_engine_status("http://127.0.0.1:1").usable);
    EXPECT_EQ(make_default_engine("http://127.0.0.1:1"), nullptr);
    // Only the first line of the hint is compared, so the instructions after it can change freely.
    EXPECT_EQ(install_hint().substr(0, install_hint().find('\n')),
              "翻訳コア (verbamill) が見つからないため、図面注記の翻訳は利用できません。");
    set_verbamill_available_for_tests(std::nullopt);
}

TEST(AnnotationTranslate, TheUserTableJoinsTheGlossaryAndItsBadLinesAreNamed) {
    const std::string dir = ::testing::TempDir();
    const std::string path = dir + "/glossary.tsv";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fputs("ja\ten\tvi\n室外機\toutdoor unit\tdàn nóng\n\"broken\ten\n", f);
        std::fclose(f);
    }
    const RunGlossary run = load_run_glossary(path);
    EXPECT_EQ(run.user_terms, 1);
    ASSERT_EQ(run.user_warnings.size(), 1u);
    EXPECT_NE(run.user_warnings[0].find("line 3"), std::string::npos);
    EXPECT_EQ(glossary_summary(&run), "辞書 v1.3.0 (298語 / en・vi) + ユーザー辞書 1語");
    const auto owned = dxf::new_document(dxf::R2010);
    dxf::Document& doc = *owned;
    const auto t = dxf::add_text(doc.modelspace(), "室外機", {});
    const TranslationRun vi = build_translation_specs({t}, "vi", nullptr, run.glossary.get());
    ASSERT_EQ(vi.recipes.size(), 1u);
    EXPECT_EQ(text_of(vi.recipes[0]), "dàn nóng");
    // Missing or unreadable: the built-in glossary alone.
    const RunGlossary none = load_run_glossary(dir + "/absent.tsv");
    EXPECT_EQ(none.user_terms, 0);
    // Compares addresses: the fallback must be the shared built-in glossary itself, not a copy of
    // it.
    EXPECT_EQ(&*none.glossary, &verbamill::default_glossary());
}

TEST(AnnotationTranslate, RecipesRunThroughTheFactoryOntoTheLayer) {
    const auto owned = dxf::new_document(dxf::R2010);
    dxf::Document& doc = *owned;
    const auto t = dxf::add_text(doc.modelspace(), "平面図", {{"style", std::string("Standard")}, {"rotation", 30.0}});
    const TranslationRun run = build_translation_specs({t}, "en");
    ASSERT_EQ(run.recipes.size(), 1u);
    const TranslationRecipe& r = run.recipes[0];
    // Running the recipe proves that its method name, arguments and attributes are accepted by the
    // real factory, which the tests that only read recipes can't show.
    const dxf::EntityPtr made = run_recipe(doc.modelspace(), r.method, r.args, r.keywords);
    EXPECT_EQ(made->layer(), "TRANSLATED");
    EXPECT_EQ(made->get_text(dxf::keys::text.TEXT), "floor plan");
    EXPECT_EQ(made->get_double(dxf::keys::text.ROTATION, 0), 30.0);
    EXPECT_EQ(made->get_text(dxf::keys::text.STYLE), "Standard");
}

TEST(AnnotationTranslate, ASilentServerHoldsTheCheckForThePickOnly) {
    // Accepts every connection and never answers.
    test::FakeHttpServer silent([](const test::FakeRequest&) { return test::FakeReply{"", 0, true}; });
    // Started after the server is up, so only the probe is timed. elapsed() counts milliseconds,
    // so the limit is 4.5 seconds.
    QElapsedTimer clock;
    clock.start();
    const EngineProbe probe = probe_engine_status(silent.base_url());
    EXPECT_FALSE(probe.usable);
    EXPECT_LT(clock.elapsed(), 4500);
    EXPECT_NE(probe.status.find("Ollama: 未接続"), std::string::npos);
}

TEST(AnnotationTranslate, AServerWithAModelIsUsableAndNamesIt) {
    // The same model list answers every request whatever its path, so the one listed model is the
    // only one that can be picked.
    test::FakeHttpServer server([](const test::FakeRequest&) {
        return test::FakeReply{test::http_reply(200, "{\"models\":[{\"name\":\"qwen3:4b\"}]}")};
    });
    const EngineCheck check = check_default_engine(server.base_url(), 2.0, 9.0);
    EXPECT_TRUE(check.usable);
    ASSERT_TRUE(check.engine);
    EXPECT_EQ(check.engine->model(), "qwen3:4b");
    EXPECT_NE(probe_engine_status(server.base_url()).status.find("Ollama: 接続OK (qwen3:4b)"), std::string::npos);
}

} // namespace annotation_translate_test
} // namespace pelmio::annotation_translate
