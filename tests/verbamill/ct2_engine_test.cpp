/*
 * Runs CT2Engine on temporary model folders with a scripted runtime in place of real models.
 * Models creates the folders and builds the engine, whose runtime factory hands out a
 * ScriptedRuntime; its translators echo each sentence behind a tag naming their direction, so the
 * result text shows the route taken. One Log per test counts loads and batch sizes and can supply
 * fixed answers. The runtime and translators hold it by reference, so it has to outlive the
 * engine. Sentence splitting and the removal of blanks in Japanese are also tested directly, and
 * the last test covers a machine without a runtime.
 */
#include "verbamill/ct2_engine.h"

#include <QTemporaryDir>

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "tests/fake_http_server.h"
#include "verbamill/core.h"

namespace pelmio::verbamill {
namespace ct2_engine_test {

/// Pieces are the text with blanks as the word mark; decoding joins them.
struct ScriptedPieces : SentencePieceModel {
    // Yields a single piece: "a b" becomes "▁a▁b". Going byte by byte is fine for UTF-8, because
    // the byte of a blank never occurs inside a longer character.
    std::vector<std::string> encode(const std::string& text) override {
        std::string piece = "▁";
        for (const char ch : text) piece += ch == ' ' ? std::string("▁") : std::string(1, ch);
        return {piece};
    }
    // The word marks stay in the joined string, so the blanks the tests expect in translated text
    // have to come from the engine's own handling of "▁".
    std::string decode(const std::vector<std::string>& pieces) override {
        std::string out;
        for (const std::string& p : pieces) out += p;
        return out;
    }
};

struct Log {
    std::map<std::string, int> loads;
    std::vector<std::size_t> batch_sizes;
    /// What a direction answers for a sentence, when scripted; else "[pair]" and the sentence.
    std::map<std::string, std::vector<std::string>> scripted;
};

/// Marks each sentence with the direction it went through.
struct ScriptedTranslator : Ct2Translator {
    // The initializer moves from the parameter, which hides the member of the same name; the body
    // would see the emptied parameter.
    ScriptedTranslator(std::string pair, Log& log) : pair(std::move(pair)), log(log) {}
    std::vector<std::vector<std::string>> translate_batch(const std::vector<std::vector<std::string>>& batch,
                                                          const Ct2SearchOptions& options) override {
        // These checks run on every batch, so each test that translates also verifies the search
        // options the engine passes.
        EXPECT_EQ(options.beam_size, 4);
        EXPECT_EQ(options.max_batch_size, 1024);
        log.batch_sizes.push_back(batch.size());
        std::vector<std::vector<std::string>> out;
        for (const std::vector<std::string>& tokens : batch) {
            EXPECT_EQ(tokens.back(), "</s>");
            // A scripted direction gives the same tokens for each sentence, whatever was sent.
            if (const auto it = log.scripted.find(pair); it != log.scripted.end()) {
                out.push_back(it->second);
                continue;
            }
            std::vector<std::string> hyp = {"<s>", "[" + pair + "]"};
            // Leaves out the final "</s>" of the input and puts a new one after the copy: {"▁壁",
            // "</s>"} in direction ja-en becomes {"<s>", "[ja-en]", "▁壁", "</s>"}. The engine must
            // remove the sentence marks again, as the expected texts contain none.
            hyp.insert(hyp.end(), tokens.begin(), tokens.end() - 1);
            hyp.emplace_back("</s>");
            out.push_back(hyp);
        }
        return out;
    }
    std::string pair;
    Log& log;
};

struct ScriptedRuntime : Ct2Runtime {
    explicit ScriptedRuntime(Log& log) : log(log) {}
    std::unique_ptr<Ct2Translator> load_translator(const std::filesystem::path& folder, const Ct2DeviceOptions& device) override {
        EXPECT_EQ(device.compute_type, "int8");
        // The last folder component is the direction, so a folder ending in "ja-en" gives "ja-en".
        const std::string pair = folder.filename().string();
        // Counting loads is what lets a test tell a cached translator from one that was loaded
        // again.
        ++log.loads[pair];
        return std::make_unique<ScriptedTranslator>(pair, log);
    }
    std::unique_ptr<SentencePieceModel> load_sentencepiece(const std::string&) override {
        return std::make_unique<ScriptedPieces>();
    }
    Log& log;
};

// The QTemporaryDir deletes its folder when this object goes, so it must live as long as the
// engine that reads from it.
struct Models {
    QTemporaryDir dir;
    std::filesystem::path root() const { return dir.path().toStdString(); }
    // Creates empty files, which is enough because the scripted runtime never opens them. Passing
    // false for one of the flags gives a folder that lacks that file.
    void add(const std::string& name, bool model = true, bool spm = true) {
        std::filesystem::create_directories(root() / name);
        if (model) std::ofstream(root() / name / "model.bin");
        if (spm) std::ofstream(root() / name / "source.spm");
    }
    CT2Engine engine(Log& log) const {
        Ct2Options options;
        options.models_dir = root();
        // The factory captures `log` by reference and may run long after this function has
        // returned.
        options.runtime = [&log] { return std::make_shared<ScriptedRuntime>(log); };
        return CT2Engine(options);
    }
};

TEST(CT2Engine, TranslatesThroughEnglishWhenNoDirectModelExists) {
    Models models;
    models.add("ja-en");
    models.add("en-vi");
    // A folder in capitals does not count as a direction. If it did, ja to vi would have a direct
    // model and the route through English would not be exercised.
    models.add("JA-VI");
    // Has no model.bin, so vi-ja must not show up among the available pairs.
    models.add("vi-ja", false);
    Log log;
    CT2Engine engine = models.engine(log);
    EXPECT_EQ(engine.available_pairs(), (std::set<std::string>{"en-vi", "ja-en"}));
    EXPECT_TRUE(engine.is_available());
    const TranslationResult r = engine.translate("平面図", "ja", "vi", nullptr, nullptr);
    EXPECT_EQ(r.engine, "ct2:ja-en+en-vi");
    // The tags read from the inside out: ja-en ran first, and en-vi then received "[ja-en] 平面図" as
    // its input.
    EXPECT_EQ(r.text, "[en-vi] [ja-en] 平面図");
    EXPECT_TRUE(r.machine_translated);
    EXPECT_EQ(r.warnings, std::vector<std::string>{
                              "pivot translation via en (ja->en->vi); quality may degrade vs. a direct model"});
    EXPECT_TRUE(engine.can_translate("ja", "vi"));
    // Equal source and target count as translatable although no folder for ko exists.
    EXPECT_TRUE(engine.can_translate("ko", "ko"));
    EXPECT_FALSE(engine.can_translate("en", "ja"));
    try {
        engine.translate("plan", "en", "ja", nullptr, nullptr);
        ADD_FAILURE();
    } catch (const EngineUnavailable& error) {
        EXPECT_EQ(std::string(error.what()), "no CT2 model for en->ja (available: ['en-vi', 'ja-en'])");
    }
}

// The first line holds two sentences and is sent as one batch of 2. The empty line is kept in the
// output but sends nothing, and the last line is a batch of 1 because the point in 1.5 does not
// end a sentence.
TEST(CT2Engine, TranslatesEachLineAsABatchOfSentences) {
    Models models;
    models.add("ja-en");
    Log log;
    CT2Engine engine = models.engine(log);
    const TranslationResult r = engine.translate("壁を立てる。床を張る。\n\n長さ1.5mの梁", "ja", "en", nullptr, nullptr);
    EXPECT_EQ(r.text, "[ja-en] 壁を立てる。 [ja-en] 床を張る。\n\n[ja-en] 長さ1.5mの梁");
    EXPECT_EQ(log.batch_sizes, (std::vector<std::size_t>{2, 1}));
    // Blank text needs no direction, so the engine name carries none.
    EXPECT_EQ(engine.translate("  ", "ja", "en", nullptr, nullptr).engine, "ct2");
    const TranslationResult same = engine.translate("壁", "ja", "ja", nullptr, nullptr);
    EXPECT_EQ(same.engine, "ct2:identity");
    EXPECT_FALSE(same.machine_translated);
}

// 。 ends a sentence with nothing after it, while the points inside "1.5" and "v1.2.3" do not
// split. Blanks between sentences are dropped, and a line of blanks gives an empty list, not one
// empty sentence.
TEST(CT2Engine, SplitsSentencesAtTheirEnds) {
    struct Case { const char* line; std::vector<std::string> sentences; };
    for (const Case& c : {Case{"壁を立てる。床を張る。", {"壁を立てる。", "床を張る。"}},
                          Case{"Length 1.5 m. Next!  Done?", {"Length 1.5 m.", "Next!", "Done?"}},
                          Case{"本当？ はい！", {"本当？", "はい！"}},
                          Case{"v1.2.3", {"v1.2.3"}},
                          Case{"   ", {}}})
        EXPECT_EQ(split_sentences(c.line), c.sentences) << c.line;
}

// A blank goes when Japanese stands on either side of it or when it lies just inside a bracket;
// between two Latin words or digits it stays. In "型 A 1 を 使う" only the blank between A and 1
// survives.
TEST(CT2Engine, RemovesSpacesALibraryLeftInJapaneseOutput) {
    struct Case { const char* text; const char* expected; };
    for (const Case& c : {Case{"これ は テスト です", "これはテストです"}, Case{"型 A 1 を 使う", "型A 1を使う"},
                          Case{"A 1", "A 1"}, Case{"( A )", "(A)"}})
        EXPECT_EQ(detok_cjk(c.text), c.expected) << c.text;
    Models models;
    models.add("en-ja");
    Log log;
    // The whole path for one answer: the marks "<s>", "<unk>" and "</s>" are removed, the rest
    // reads "これ は 型 A 1 です", and the blanks next to Japanese are then taken out.
    log.scripted["en-ja"] = {"<s>", "▁これ", "▁は", "▁型", "▁A", "▁1", "▁です", "<unk>", "</s>"};
    CT2Engine engine = models.engine(log);
    EXPECT_EQ(engine.translate("This is type A 1", "en", "ja", nullptr, nullptr).text, "これは型A 1です");
}

TEST(CT2Engine, TheSeventhDirectionPushesOutTheLeastRecentlyUsed) {
    Models models;
    const std::vector<std::string> pairs = {"ja-en", "ja-vi", "ja-ko", "ja-zh", "ja-id", "ja-pt", "ja-fr"};
    for (const std::string& p : pairs) models.add(p);
    Log log;
    CT2Engine engine = models.engine(log);
    // substr(3) cuts the target from the pair, "ja-vi" giving "vi". With seven directions and room
    // for six translators, the last call pushes out ja-en.
    for (const std::string& p : pairs) engine.translate("壁", "ja", p.substr(3), nullptr, nullptr);
    EXPECT_EQ(engine.cached_pairs(), std::vector<std::string>(pairs.begin() + 1, pairs.end()));
    // Using ja-vi makes it the newest; ja-en must load again and pushes out ja-ko.
    engine.translate("壁", "ja", "vi", nullptr, nullptr);
    engine.translate("壁", "ja", "en", nullptr, nullptr);
    EXPECT_EQ(log.loads["ja-en"], 2);
    EXPECT_EQ(log.loads["ja-vi"], 1);
    // The list runs from least to most recently used, so ja-vi stands near the end after its
    // second use and ja-en, just loaded, comes last.
    EXPECT_EQ(engine.cached_pairs(), (std::vector<std::string>{"ja-zh", "ja-id", "ja-pt", "ja-fr", "ja-vi", "ja-en"}));
}

TEST(CT2Engine, ADirectionWithoutASentencePieceModelIsUnavailable) {
    Models models;
    models.add("ja-en", true, false);
    Log log;
    CT2Engine engine = models.engine(log);
    try {
        engine.translate("壁", "ja", "en", nullptr, nullptr);
        ADD_FAILURE();
    } catch (const EngineUnavailable& error) {
        // rfind with position 0 tests for a prefix; the rest of the message is left out of the
        // comparison because the temporary folder differs on each run.
        EXPECT_EQ(std::string(error.what()).rfind("sentencepiece model not found in ", 0), 0u) << error.what();
    }
}

// options.runtime is left at its default here, so a model folder alone must not make the engine
// available.
TEST(CT2Engine, AFreshMachineRunsDictionaryOnly) {
    Models models;
    models.add("ja-en");
    Ct2Options options;
    options.models_dir = models.root();
    CT2Engine engine(options);
    EXPECT_FALSE(engine.is_available());
    try {
        engine.translate("壁です", "ja", "en", nullptr, nullptr);
        ADD_FAILURE();
    } catch (const EngineUnavailable& error) {
        EXPECT_EQ(std::string(error.what()), "ctranslate2 / sentencepiece are not installed");
    }
    EXPECT_FALSE(CT2Engine().is_available());
    // Neither the runtime nor a server: no default engine, and the glossary still answers.
    int port = 0;
    {
        // Started only to obtain a port number. The server is gone at the end of this block, so
        // the requests below go to a port where it no longer listens.
        test::FakeHttpServer gone([](const test::FakeRequest&) { return test::FakeReply{}; });
        port = gone.port();
    }
    OllamaOptions ollama;
    ollama.base_url = "http://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(make_default_engine("ct2", models.root(), ollama), nullptr);
    EXPECT_EQ(make_default_engine("ollama", models.root(), ollama), nullptr);
    OllamaOptions bad;
    bad.base_url = "http://192.168.0.10:11434";
    // A server address outside this machine is refused even though "ct2" was asked for, and with
    // an exception instead of the null result used for an engine that cannot be reached.
    EXPECT_THROW(make_default_engine("ct2", models.root(), bad), std::invalid_argument);
    EXPECT_EQ(translate_text("平面図", "en").text, "floor plan");
}

} // namespace ct2_engine_test
} // namespace pelmio::verbamill
