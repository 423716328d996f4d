/*
 * Checks the route translate_text takes: an answer without an engine for blank text, equal
 * languages or an exact glossary match, and otherwise an engine call shaped by what the engine
 * declares. A scripted engine records each call and can be made to lose placeholders or throw,
 * which drives the repair steps. The last tests cover language detection, the disclaimer wording
 * and a glossary blob that fails to load; that one replaces the built-in blob and puts it back at
 * the end.
 */
#include "verbamill/core.h"

#include <functional>

#include <gtest/gtest.h>

#include "verbamill/dict_blob.h"

namespace pelmio::verbamill {
namespace translate_text_test {

/// An engine scripted per call; it records what it was given.
struct ScriptedEngine : TranslateEngine {
    // The defaults choose the locking route: placeholders kept, no term map and no context.
    bool keeps = true, terms = false, context = false;
    std::function<std::string(const std::string&, int call)> reply = [](const std::string& t, int) { return t; };
    // The term map is copied so that it can be read after the call; had_terms keeps a null pointer
    // apart from an empty map.
    struct Call { std::string text; bool had_terms; TermMap terms; bool had_context; };
    std::vector<Call> calls;
    std::vector<std::string> own_warnings;

    std::string name() const override { return "scripted"; }
    bool preserves_placeholders() const override { return keeps; }
    bool accepts_terms() const override { return terms; }
    bool accepts_context() const override { return context; }
    TranslationResult translate(const std::string& text, const std::string&, const std::string&, const TermMap* t,
                                const std::string* c) override {
        // Recorded before the reply runs, so the size already counts this call, the first being 1,
        // and a call whose script throws still shows up.
        calls.push_back({text, t != nullptr, t ? *t : TermMap{}, c != nullptr});
        TranslationResult r;
        r.text = reply(text, static_cast<int>(calls.size()));
        r.engine = name();
        r.warnings = own_warnings;
        return r;
    }
};

/// An engine that declares nothing: it keeps placeholders, takes no terms and no context.
struct BareEngine : TranslateEngine {
    TranslationResult translate(const std::string& text, const std::string&, const std::string&, const TermMap*,
                                const std::string*) override {
        TranslationResult r;
        r.text = "<" + text + ">";
        r.engine = "bare";
        return r;
    }
};

TEST(TranslateText, AnswersWithoutAnEngineWhereNoneIsNeeded) {
    struct Case { const char* text; const char* tgt; const char* src; const char* expected; const char* engine; };
    // Blank text and equal languages come out trimmed, and a glossary match ignores outer spaces
    // and the letter case of English. With "auto", "FLOOR PLAN" must first be seen as English for
    // the reverse lookup to find the Japanese.
    for (const Case& c : {Case{"平面図", "en", "ja", "floor plan", "glossary"},
                          Case{"  平面図 ", "en", "ja", "floor plan", "glossary"},
                          Case{"FLOOR PLAN", "ja", "en", "平面図", "glossary"},
                          Case{"floor plan", "vi", "en", "mặt bằng", "glossary"},
                          Case{"FLOOR PLAN", "ja", "auto", "平面図", "glossary"},
                          Case{"", "en", "auto", "", "empty"},
                          Case{" \n ", "en", "ja", "", "empty"},
                          Case{" 平面図 ", "ja", "ja", "平面図", "identity"}}) {
        TranslateOptions options;
        options.src = c.src;
        const TranslationResult r = translate_text(c.text, c.tgt, options);
        EXPECT_EQ(r.text, c.expected) << c.text;
        EXPECT_EQ(r.engine, c.engine) << c.text;
        EXPECT_FALSE(r.machine_translated) << c.text;
        EXPECT_TRUE(r.warnings.empty());
    }
    EXPECT_EQ(translate_text(" 平面図 ", "en").glossary_hits, std::vector<std::string>{"平面図"});
}

TEST(TranslateText, AFreeSentenceNeedsAnEngine) {
    try {
        translate_text("基礎の上に壁を立てる", "en");
        ADD_FAILURE();
    } catch (const EngineUnavailable& error) {
        EXPECT_EQ(std::string(error.what()),
                  "no translation engine given and the text is not an exact glossary match; provide an engine (e.g. "
                  "make_default_engine())");
    }
}

TEST(TranslateText, TermEnginesGetTheTermsAndOneRequest) {
    ScriptedEngine engine;
    engine.keeps = false;
    engine.terms = true;
    engine.context = true;
    engine.reply = [](const std::string&, int) { return "Build the wall on the foundation"; };
    TranslateOptions options;
    options.engine = &engine;
    options.context = "周辺の文";
    const TranslationResult r = translate_text("基礎の上に壁を立てる", "en", options);
    ASSERT_EQ(engine.calls.size(), 1u);
    EXPECT_TRUE(engine.calls[0].had_terms);
    EXPECT_TRUE(engine.calls[0].had_context);
    EXPECT_EQ(engine.calls[0].text, "基礎の上に壁を立てる");
    EXPECT_EQ(r.glossary_hits, (std::vector<std::string>{"基礎", "壁"}));
    EXPECT_TRUE(r.machine_translated);
    EXPECT_EQ(r.engine, "scripted");
    // No term in the text: no term map at all; an empty context is not passed.
    engine.calls.clear();
    options.context = "";
    translate_text("これはテストです", "en", options);
    ASSERT_EQ(engine.calls.size(), 1u);
    EXPECT_FALSE(engine.calls[0].had_terms);
    EXPECT_FALSE(engine.calls[0].had_context);
}

TEST(TranslateText, EachFlagSetDecidesWhatTheEngineIsGiven) {
    struct Case { bool keeps, terms, context; const char* src; const char* sent; bool had_terms; bool had_context;
                  std::vector<std::string> hits; };
    // Accepting terms wins over keeping placeholders: with both set, the text goes out whole with
    // a term map. With neither, no term reaches the engine and no hits are reported. Context
    // depends on its own flag alone. For 基礎の天端 the locking rows replace 基礎 with T0 and 天端 with T1
    // and leave の between them.
    for (const Case& c : {
             Case{true, false, false, "ja", "⟦T0⟧の⟦T1⟧", false, false, {"基礎", "天端"}},
             Case{true, false, true, "ja", "⟦T0⟧の⟦T1⟧", false, true, {"基礎", "天端"}},
             Case{false, false, false, "ja", "基礎の天端", false, false, {}},
             Case{false, true, false, "ja", "基礎の天端", true, false, {"基礎", "天端"}},
             Case{true, true, true, "ja", "基礎の天端", true, true, {"基礎", "天端"}},
             // Terms and locks are Japanese-keyed: another source goes as it is.
             Case{true, true, false, "en", "基礎の天端", false, false, {}},
         }) {
        ScriptedEngine engine;
        engine.keeps = c.keeps;
        engine.terms = c.terms;
        engine.context = c.context;
        TranslateOptions options;
        options.engine = &engine;
        options.src = c.src;
        options.context = "前後の文";
        const TranslationResult r = translate_text("基礎の天端", "vi", options);
        ASSERT_EQ(engine.calls.size(), 1u);
        EXPECT_EQ(engine.calls[0].text, c.sent);
        EXPECT_EQ(engine.calls[0].had_terms, c.had_terms);
        EXPECT_EQ(engine.calls[0].had_context, c.had_context);
        EXPECT_EQ(r.glossary_hits, c.hits);
        EXPECT_TRUE(r.machine_translated);
    }
}

TEST(TranslateText, LockedTermsComeBackAsTheGlossarySaysThem) {
    ScriptedEngine engine;
    // Intact placeholders, the rest "translated".
    engine.reply = [](const std::string& t, int) {
        std::string out = t;
        for (const auto& [ja, en] : std::vector<std::pair<std::string, std::string>>{{"と", " and "}, {"の", " of "}})
            for (std::size_t p; (p = out.find(ja)) != std::string::npos;) out.replace(p, ja.size(), en);
        return out;
    };
    TranslateOptions options;
    options.engine = &engine;
    // A repeated term gets a placeholder per occurrence, so T0 and T1 both restore to "foundation"
    // and the hits list it twice.
    const TranslationResult r = translate_text("基礎と基礎", "en", options);
    EXPECT_EQ(engine.calls.at(0).text, "⟦T0⟧と⟦T1⟧");
    EXPECT_EQ(r.text, "foundation and foundation");
    EXPECT_EQ(r.glossary_hits, (std::vector<std::string>{"基礎", "基礎"}));
    EXPECT_TRUE(r.warnings.empty());
    // An engine that declares nothing counts as keeping placeholders.
    BareEngine bare;
    options.engine = &bare;
    // The engine is sent ⟦T0⟧x and returns it in angle brackets; restoring adds a space between
    // the English word and the x, but none after the bracket.
    EXPECT_EQ(translate_text("基礎x", "en", options).text, "<foundation x>");
}

TEST(TranslateText, ADroppedPlaceholderIsTranslatedAgainWithoutLocking) {
    ScriptedEngine engine;
    engine.own_warnings = {"engine note"};
    // The first reply loses ⟦T0⟧, and the text of the second call replaces it whole, with nothing
    // of the first kept but its warnings.
    engine.reply = [](const std::string& t, int call) { return call == 1 ? std::string("⟦T1⟧ only") : "plain:" + t; };
    TranslateOptions options;
    options.engine = &engine;
    const TranslationResult r = translate_text("基礎と壁", "en", options);
    ASSERT_EQ(engine.calls.size(), 2u);
    EXPECT_EQ(engine.calls[1].text, "基礎と壁");
    EXPECT_EQ(r.text, "plain:基礎と壁");
    // Both calls return "engine note", yet it is listed once.
    ASSERT_EQ(r.warnings.size(), 3u);
    EXPECT_EQ(r.warnings[0], "engine note");
    EXPECT_EQ(r.warnings[1], "placeholder ⟦T0⟧ was lost by the engine (expected term: foundation)");
    EXPECT_EQ(r.warnings[2],
              "placeholder handling failed; re-translated without term locking (terminology is not enforced in this block)");
}

TEST(TranslateText, AFailedRepairKeepsTheRestoredTextAndTheScrubCleansIt) {
    ScriptedEngine engine;
    engine.reply = [](const std::string&, int call) -> std::string {
        // An exception from the repair must not reach the caller: the first reply, with its terms
        // put back, is used instead.
        if (call == 2) throw std::runtime_error("server gone");
        // Only T0 and T1 were handed out, so ⟦T7⟧ has no term. Restoring gives "foundation wall
        // and ⟦T7⟧ more"; the scrub then removes the token along with one of the spaces around it.
        return "⟦T0⟧ ⟦T1⟧ and ⟦T7⟧ more";
    };
    TranslateOptions options;
    options.engine = &engine;
    const TranslationResult r = translate_text("基礎と壁", "en", options);
    EXPECT_EQ(r.text, "foundation wall and more");
    EXPECT_EQ(r.warnings.back(), "residual placeholder tokens were stripped from the output");
    EXPECT_EQ(r.warnings.front(), "unresolved placeholder ⟦T7⟧ remained in output");
}

TEST(DetectLang, NamesTheScriptOfTheText) {
    struct Case { const char* text; const char* lang; };
    // One Japanese character is enough, even half-width or after Latin text; Vietnamese is told by
    // its accented letters in either case, and text without letters, or empty, falls back to
    // English.
    for (const Case& c : {Case{"Tiếng Việt", "vi"}, Case{"ｱ", "ja"}, Case{"12345", "en"}, Case{"", "en"},
                          Case{"ĐƯỜNG", "vi"}, Case{"floor plan", "en"}, Case{"A-1 平面図", "ja"}, Case{"#!?", "en"}})
        EXPECT_EQ(detect_lang(c.text), c.lang) << c.text;
}

TEST(Disclaimer, NamesTheSourceOnlyWhenTheTableKnowsIt) {
    EXPECT_EQ(disclaimer("ja", "en"), "※本訳文は機械翻訳による参考訳です。内容に相違がある場合は英語の原文を正とします。");
    // A source equal to the target, empty, automatic or not in the table gets the wording that
    // names no language.
    for (const char* src : {"ja", "", "auto", "ko"})
        EXPECT_EQ(disclaimer("ja", src), "※本訳文は機械翻訳による参考訳です。内容に相違がある場合は原文を正とします。") << src;
    EXPECT_EQ(disclaimer("vi", "en"),
              "Bản dịch này là bản dịch máy chỉ mang tính tham khảo. Nếu có sự khác biệt, bản gốc tiếng Anh là bản có giá trị chính thức.");
    try {
        disclaimer("fr");
        ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()), "unsupported disclaimer language: 'fr' (supported: ['en', 'ja', 'vi'])");
    }
    const std::string credit = attribution();
    EXPECT_EQ(std::count(credit.begin(), credit.end(), '\n'), 11);
}

TEST(DefaultGlossary, ADamagedBlobRaisesAndTheNextCallTriesAgain) {
    for (const char* damaged : {"not base64 !!", "AAAA", "eJzLSM3JyVcozy/KSQEAGgQEXQ==", "eJzLSM3JyVcozy/KSQEAGgsEXQ=="}) {
        // The replacement outlasts this loop. EXPECT_ANY_THROW does not leave the test, so the
        // reset after the loop is reached even when a check fails.
        set_builtin_blob_for_tests(damaged);
        EXPECT_ANY_THROW(default_glossary()) << damaged;
        // A second failure in a row shows that the first one left no half-built glossary behind.
        EXPECT_ANY_THROW(translate_text("平面図", "en")) << damaged;
    }
    // nullptr brings back the built-in blob; loading now works in the same process, so the earlier
    // failures were not remembered.
    set_builtin_blob_for_tests(nullptr);
    EXPECT_EQ(default_glossary().size(), static_cast<std::size_t>(ENTRY_COUNT));
    EXPECT_EQ(translate_text("平面図", "en").text, "floor plan");
}

} // namespace translate_text_test
} // namespace pelmio::verbamill
