/*
 * Tests how a translation model is chosen for the machine and fetched from a local Ollama server.
 * Hardware figures come from a probe that can be replaced for the whole process, and server
 * answers from a small HTTP server run by the test. Picking joins the two: the installed names are
 * read from the server, unsuitable ones are dropped, and the best one for the measured hardware is
 * returned. A test that sets a probe has to reset it to null, or later tests in the same process
 * would see its figures.
 */
#include "verbamill/model_picker.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <stdexcept>

#include "tests/fake_http_server.h"

namespace pelmio::verbamill {
namespace model_picker_test {

using test::FakeHttpServer;
using test::FakeReply;
using test::FakeRequest;

// The core count is fixed at 8, which is where the "CPU 8スレッド" in the expected summaries comes
// from.
HardwareProfile profile(double ram, double vram, std::string gpu = {}) {
    HardwareProfile p;
    p.ram_gb = ram;
    p.vram_gb = vram;
    p.gpu_name = std::move(gpu);
    p.cpu_cores = 8;
    return p;
}

std::string tags_reply(const std::vector<std::string>& names) {
    nlohmann::json models = nlohmann::json::array();
    // The inner braces form a key and value pair, so each element becomes an object such as
    // {"name": "qwen3:4b"}.
    for (const std::string& n : names) models.push_back({{"name", n}});
    return test::http_reply(200, nlohmann::json{{"models", models}}.dump());
}

// With 32 GB of memory and 16 GB on the card the answer is the 12b model, since the 30b one is not
// runnable there. When nothing is runnable, as with 4 GB or with no figures at all, the smallest
// model is still returned, so callers that care must ask runnable() themselves.
TEST(ModelPicker, RecommendsTheHighestRunnableTier) {
    struct Case { double ram; double vram; const char* expected; };
    for (const Case& c : {Case{32, 16, "gemma4:12b"}, Case{8, 0, "qwen3:4b"}, Case{4, 0, "qwen3:1.7b"},
                          Case{16, 0, "qwen3.5:9b"}, Case{64, 24, "qwen3:30b"}, Case{0, 0, "qwen3:1.7b"}}) {
        EXPECT_STREQ(recommend_model(profile(c.ram, c.vram)).name, c.expected) << c.ram << "/" << c.vram;
    }
    const HardwareProfile big = profile(32, 16);
    EXPECT_TRUE(fits_on_gpu(*spec_for("gemma4:12b"), big));
    EXPECT_FALSE(fits_on_gpu(*spec_for("qwen3:30b"), big));
    EXPECT_FALSE(runnable(*spec_for("qwen3:30b"), big));
    // Nothing runs on 4 GiB, yet the smallest model is still answered.
    EXPECT_FALSE(runnable(*spec_for("qwen3:1.7b"), profile(4, 0)));
    // A tag outside the catalogue gives a null pointer; the dereferences above are limited to
    // names the catalogue holds.
    EXPECT_EQ(spec_for("qwen3:14b"), nullptr);
}

// A runnable catalogue model comes first, so gemma4:12b beats qwen3:14b, which has no entry.
// Failing that, another installed model is taken if it can translate: alpha:2b wins over zeta:1b
// although it is listed later. Embedding and code models are left out even when nothing else is
// installed, and then there is no answer.
TEST(ModelPicker, BestInstalledPrefersRunnableCatalogueTiersAndDropsEmbeddings) {
    const HardwareProfile high = profile(32, 16);
    struct Case { std::vector<std::string> installed; std::optional<std::string> expected; };
    for (const Case& c : {Case{{"qwen3:14b", "gemma4:12b"}, "gemma4:12b"},
                          Case{{"nomic-embed-text:latest", "qwen3:14b"}, "qwen3:14b"},
                          Case{{"nomic-embed-text:latest", "qwen2.5-coder:7b"}, std::nullopt},
                          Case{{"zeta:1b", "alpha:2b", "qwen3:30b"}, "alpha:2b"},  // 30b not runnable here
                          Case{{"qwen3:4b", "qwen3:1.7b", "qwen3.5:9b"}, "qwen3.5:9b"},
                          Case{{}, std::nullopt}}) {
        EXPECT_EQ(best_installed(c.installed, high), c.expected) << c.installed.size();
    }
    // The name is matched without regard to case and also in the middle of a tag, as
    // "mxbai-EMBED-large" shows.
    for (const char* tag : {"bge-m3", "mxbai-EMBED-large", "all-minilm", "multilingual-e5-large", "gte-base",
                            "starcoder2", "codellama:7b", "sqlcoder", "deepseek-coder", "code-llama"})
        EXPECT_FALSE(is_translation_model(tag)) << tag;
    EXPECT_TRUE(is_translation_model("gemma4:12b"));
}

TEST(ModelPicker, ProfileSummaryAndPercent) {
    // Sizes are rounded to whole GB, 31.6 to 32 and 11.8 to 12, and video memory of 0 is shown as
    // having no GPU.
    EXPECT_EQ(profile(31.6, 0).summary(), "メモリ 32GB ／ GPUなし（CPU推論） ／ CPU 8スレッド");
    EXPECT_EQ(profile(16, 11.8, "RTX 4070").summary(), "メモリ 16GB ／ RTX 4070 12GB ／ CPU 8スレッド");
    struct Case { double completed; double total; int expected; };
    // The percentage is cut, not rounded (199 of 200 is 99.5 and gives 99), and capped at 100 when
    // more than the total is reported. A total of zero or less gives 0 and avoids the division.
    for (const Case& c : {Case{50, 200, 25}, Case{300, 200, 100}, Case{10, 0, 0}, Case{10, -5, 0}, Case{199, 200, 99}})
        EXPECT_EQ((PullProgress{"pulling", c.completed, c.total}.percent()), c.expected) << c.completed << "/" << c.total;
}

TEST(ModelPicker, TheProbeIsMeasuredOnceUntilRefreshed) {
    std::atomic<int> calls = 0;
    // The probe refers to the local counter, so it has to be removed before this test ends.
    set_hardware_probe([&] { ++calls; return profile(8, 0); });
    EXPECT_EQ(detect_hardware().ram_gb, 8);
    detect_hardware();
    // The second call above was answered from the stored measurement; only the call with `true`
    // measures again.
    EXPECT_EQ(calls, 1);
    detect_hardware(true);
    EXPECT_EQ(calls, 2);
    set_hardware_probe(nullptr);
    // The real reading on this machine: memory and processors are found.
    const HardwareProfile here = detect_hardware();
    EXPECT_GT(here.ram_gb, 0.5);
    EXPECT_GT(here.cpu_cores, 0);
    EXPECT_EQ(here.vram_gb, 0.0);
}

// The refused forms are a host that merely begins with "localhost", https to the loopback address,
// another machine on the network, and a different scheme. The query functions answer as if no
// server were there, while pull_model throws std::invalid_argument and names the address.
TEST(ModelPicker, EveryAddressPassesTheLoopbackGuard) {
    for (const char* bad : {"http://localhost.evil.example:11434", "https://127.0.0.1:11434", "http://10.0.0.2:11434",
                            "ftp://localhost"}) {
        EXPECT_TRUE(installed_model_names(bad, 0.5).empty()) << bad;
        EXPECT_FALSE(is_running(bad, 0.5)) << bad;
        EXPECT_EQ(pick_translation_model(std::nullopt, bad, 0.5), std::nullopt) << bad;
        try {
            pull_model("qwen3:4b", bad);
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), std::string("翻訳エンジンの接続先は localhost のみ許可されます: ") + bad);
        }
    }
}

TEST(ModelPicker, PicksFromTheServersTagsAndHonoursAnInstalledPreference) {
    set_hardware_probe([] { return profile(32, 16); });
    FakeHttpServer server([](const FakeRequest& r) {
        EXPECT_EQ(r.path, "/api/tags");
        return FakeReply{tags_reply({"qwen3:14b", "gemma4:12b", ""})};
    });
    // The slash added to the address must not double up in the path, which the server checks to be
    // exactly "/api/tags". The empty name in its reply is dropped.
    EXPECT_EQ(installed_model_names(server.base_url() + "/"), (std::vector<std::string>{"qwen3:14b", "gemma4:12b"}));
    EXPECT_TRUE(is_running(server.base_url()));
    EXPECT_EQ(pick_translation_model(std::nullopt, server.base_url()), "gemma4:12b");
    // An installed preference is returned as it is, although qwen3:14b is not in the catalogue.
    // The next line prefers a model that is not installed and gets the best installed one instead.
    EXPECT_EQ(pick_translation_model("qwen3:14b", server.base_url()), "qwen3:14b");
    EXPECT_EQ(pick_translation_model("qwen3:4b", server.base_url()), "gemma4:12b");
    set_hardware_probe(nullptr);
    // A closed port: nothing installed, not running, no pick.
    const std::string closed = test::closed_port_url();
    EXPECT_TRUE(installed_model_names(closed, 1).empty());
    EXPECT_FALSE(is_running(closed, 1));
    EXPECT_EQ(pick_translation_model(std::nullopt, closed, 1), std::nullopt);
}

TEST(ModelPicker, PullReportsProgressErrorsAndCancel) {
    // Five lines of which three count: the empty one and the one that is not JSON are skipped
    // without an error, leaving three progress reports.
    const std::string stream = "{\"status\":\"pulling manifest\"}\n\nnot json\n"
                               "{\"status\":\"downloading\",\"completed\":50,\"total\":200}\n"
                               "{\"status\":\"success\"}\n";
    struct Case { std::string body; int status; std::string error; };
    for (const Case& c : {Case{stream, 200, ""},
                          Case{"{\"status\":\"pulling manifest\"}\n{\"error\":\"pull model manifest: file does not exist\"}\n",
                               200, "Ollama がエラーを返しました: pull model manifest: file does not exist"},
                          Case{"{\"error\":\"bad\"}", 500, "Ollama API エラー 500: {\"error\":\"bad\"}"}}) {
        FakeHttpServer server([&](const FakeRequest& r) {
            EXPECT_EQ(r.path, "/api/pull");
            EXPECT_EQ(nlohmann::json::parse(r.body), (nlohmann::json{{"model", "qwen3:4b"}, {"stream", true}}));
            return FakeReply{test::http_reply(c.status, c.body, "application/x-ndjson")};
        });
        std::vector<PullProgress> seen;
        try {
            pull_model("qwen3:4b", server.base_url(), [&](const PullProgress& p) { seen.push_back(p); });
            // Reaching this line means that nothing was thrown, which is right only for the case
            // without an expected error. An unexpected exception in that case fails in the handler
            // below, where its text is compared with the empty string.
            EXPECT_TRUE(c.error.empty());
            ASSERT_EQ(seen.size(), 3u);
            EXPECT_EQ(seen[1].percent(), 25);
            EXPECT_EQ(seen[2].status, "success");
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), c.error);
        }
    }
    FakeHttpServer server([&](const FakeRequest&) { return FakeReply{test::http_reply(200, stream)}; });
    int lines = 0;
    try {
        // The first progress report raises `lines` to 1, the cancel function then returns true,
        // and pull_model stops with an exception before a second report. The count after the
        // handler confirms that.
        pull_model("qwen3:4b", server.base_url(), [&](const PullProgress&) { ++lines; }, [&] { return lines >= 1; });
        ADD_FAILURE() << "not cancelled";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "導入を中止しました。");
    }
    EXPECT_EQ(lines, 1);
    try {
        // Both callbacks may be empty. Only the start of the message is compared, because the port
        // varies.
        pull_model("qwen3:4b", test::closed_port_url(), {}, {}, 1);
        ADD_FAILURE() << "connected";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Ollama に接続できません（http://127.0.0.1:", 0), 0u) << error.what();
    }
}

TEST(ModelPicker, NoProgramIsRunToFindTheServer) {
    // Only a lookup: the answer is a path or nothing, never a started process.
    const std::optional<std::string> found = ollama_executable();
    // Either result passes, since the program need not be installed where the test runs; only an
    // empty path is wrong.
    if (found) {
        EXPECT_FALSE(found->empty());
    }
}

} // namespace model_picker_test
} // namespace pelmio::verbamill
