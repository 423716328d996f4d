/*
 * Runs the Ollama engine against a fake HTTP server in the same process and checks both what it
 * sends and what it makes of the reply. A handler given to the server picks its answer from the
 * request, telling a first translation from a terminology post-edit by the system prompt. The
 * tests then read the recorded requests, the result text and the warnings. Later tests cover
 * address checks at construction, server faults, the timeout and cancelling.
 */
#include "verbamill/ollama_engine.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/fake_http_server.h"

namespace pelmio::verbamill {
namespace ollama_engine_test {

using test::FakeHttpServer;
using test::FakeReply;
using test::FakeRequest;

std::string chat_answer(const std::string& content) {
    return test::http_reply(200, nlohmann::json{{"message", {{"role", "assistant"}, {"content", content}}}}.dump());
}

nlohmann::json body_of(const FakeRequest& request) { return nlohmann::json::parse(request.body); }
// Relies on the order of the messages: index 0 is the system prompt, index 1 the user text.
std::string system_of(const FakeRequest& request) { return body_of(request)["messages"][0]["content"]; }
std::string user_of(const FakeRequest& request) { return body_of(request)["messages"][1]["content"]; }
// The phrase is the one mark that separates the two kinds of request, so rewording it in the
// engine's post-edit prompt makes the fake servers below answer post-edits as first translations.
bool is_post_edit(const FakeRequest& request) { return system_of(request).find("terminology editor") != std::string::npos; }

// The added slash lets the path check for "/api/chat" show that a base URL ending in a slash does
// not give a double one. The timeout is in seconds.
OllamaEngine engine_for(const FakeHttpServer& server, const std::string& model = "qwen3:14b", double timeout = 5) {
    OllamaOptions options;
    options.base_url = server.base_url() + "/";
    options.model = model;
    options.timeout = timeout;
    return OllamaEngine(options);
}

TEST(OllamaEngine, TermsCostASecondRequestThatEditsTheTranslation) {
    FakeHttpServer server([](const FakeRequest& r) {
        return FakeReply{chat_answer(is_post_edit(r) ? "Build on the foundation." : "Build on the base.")};
    });
    OllamaEngine engine = engine_for(server);
    const TranslationResult plain = engine.translate("基礎の上に建てる", "ja", "en", nullptr, nullptr);
    EXPECT_EQ(plain.text, "Build on the base.");
    EXPECT_EQ(server.requests().size(), 1u);
    const TermMap terms = {{"基礎", "foundation"}};
    const TranslationResult edited = engine.translate("基礎の上に建てる", "ja", "en", &terms, nullptr);
    EXPECT_EQ(edited.text, "Build on the foundation.");
    EXPECT_EQ(edited.engine, "ollama:qwen3:14b");
    EXPECT_TRUE(edited.warnings.empty());
    ASSERT_EQ(server.requests().size(), 3u);
    // Index 0 is the plain call, 1 the first pass of the second call and 2 its post-edit, whose
    // user message is the first pass's English and not the Japanese source.
    const FakeRequest post = server.requests()[2];
    EXPECT_NE(system_of(post).find("  \"基礎\" → \"foundation\""), std::string::npos);
    EXPECT_EQ(user_of(post), "Build on the base.");
    // The chat request: its fields in order, the think flag, the loopback path.
    const FakeRequest first = server.requests()[0];
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.path, "/api/chat");
    // rfind with position 0 tests for a prefix. The model must come before the messages, an order
    // a plain nlohmann::json object would not keep, since it sorts its keys and "messages" sorts
    // before "model".
    EXPECT_EQ(first.body.rfind("{\"model\":\"qwen3:14b\",\"messages\":[", 0), 0u) << first.body;
    EXPECT_NE(first.body.find("\"stream\":false,\"options\":{\"temperature\":0.2},\"think\":false}"), std::string::npos)
        << first.body;
    EXPECT_NE(first.body.find("基礎の上に建てる"), std::string::npos);
}

TEST(OllamaEngine, OnlyQwen3PromptsEndWithNoThink) {
    FakeHttpServer server([](const FakeRequest& r) { return FakeReply{chat_answer(is_post_edit(r) ? "wall" : "wall")}; });
    const TermMap terms = {{"壁", "wall"}};
    struct Case { const char* model; bool no_think; };
    // The match ignores letter case and takes qwen3.5 along with qwen3.
    for (const Case& c : {Case{"qwen3.5:9b", true}, Case{"QWEN3:4b", true}, Case{"gemma4:12b", false}}) {
        const std::size_t before = server.requests().size();
        engine_for(server, c.model).translate("壁", "ja", "en", &terms, nullptr);
        const std::vector<FakeRequest> requests = server.requests();
        ASSERT_EQ(requests.size(), before + 2) << c.model;
        for (std::size_t i = before; i < requests.size(); ++i) {
            const std::string system = system_of(requests[i]);
            // The directive with its newline is 10 characters long; the size test comes first
            // because a shorter prompt would make the subtraction wrap around.
            const bool ends = system.size() >= 10 && system.substr(system.size() - 10) == "\n/no_think";
            EXPECT_EQ(ends, c.no_think) << c.model << " request " << i;
        }
    }
}

TEST(OllamaEngine, AServerThatRejectsTheThinkFlagIsAskedAgainWithTheDirective) {
    FakeHttpServer server([](const FakeRequest& r) {
        // Rejects by the presence of the field, so the retry passes only if it leaves "think" out
        // altogether, whatever its value.
        if (body_of(r).contains("think")) return FakeReply{test::http_reply(400, "{\"error\":\"unknown field think\"}")};
        return FakeReply{chat_answer("floor plan")};
    });
    const TranslationResult r = engine_for(server).translate("平面図です", "ja", "en", nullptr, nullptr);
    EXPECT_EQ(r.text, "floor plan");
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(user_of(server.requests()[1]), "平面図です\n/no_think");
    EXPECT_EQ(r.warnings, std::vector<std::string>{
                              "server rejected 'think: false' (HTTP 400); retried with /no_think prompt directive"});
}

TEST(OllamaEngine, StripsThinkingFromReplies) {
    struct Case { const char* reply; const char* expected; };
    // A closed block is cut out wherever it stands, in any letter case. A closing tag with no
    // opening drops all before it, an opening with no closing drops all after it, and the ends are
    // trimmed.
    for (const Case& c : {Case{"<think>reasoning\nmore</think>\n\nfloor plan", "floor plan"},
                          Case{"<THINK>a</Think>floor <think>b</think>plan", "floor plan"},
                          Case{"half of it</think> floor plan ", "floor plan"},
                          Case{" floor plan<think>unfinished", "floor plan"}})
        EXPECT_EQ(strip_think(c.reply), c.expected) << c.reply;
    FakeHttpServer server([](const FakeRequest&) { return FakeReply{chat_answer("<think>only thinking</think>")}; });
    const TranslationResult r = engine_for(server).translate("平面図です", "ja", "en", nullptr, nullptr);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(r.warnings, std::vector<std::string>{"engine returned an empty translation"});
}

TEST(OllamaEngine, ThePostEditKeepsTheRawTranslationWhenItsReplyLooksWrong) {
    const std::string raw = "abcdefghij";  // 10 characters
    struct Case { std::string reply; int status; std::string expected; const char* warning; };
    // With 10 raw characters, a reply of 4 or 25 is taken and one of 3 or 26 is refused, so the
    // limits of 0.4 and 2.5 times the raw length are themselves allowed. A 500 here costs only the
    // edit, while on the first request it throws.
    for (const Case& c : {
             Case{std::string(25, 'x'), 200, std::string(25, 'x'), nullptr},
             Case{std::string(26, 'x'), 200, raw, "terminology post-edit output looked corrupted; kept raw translation"},
             Case{std::string(4, 'x'), 200, std::string(4, 'x'), nullptr},
             Case{std::string(3, 'x'), 200, raw, "terminology post-edit output looked corrupted; kept raw translation"},
             Case{"<think>x</think>", 200, raw, "terminology post-edit returned empty; kept raw translation"},
             Case{"", 500, raw, "terminology post-edit failed; wording not enforced"},
         }) {
        FakeHttpServer server([&](const FakeRequest& r) {
            if (!is_post_edit(r)) return FakeReply{chat_answer(raw)};
            return FakeReply{c.status == 200 ? chat_answer(c.reply) : test::http_reply(c.status, "boom")};
        });
        const TermMap terms = {{"壁", "wall"}};
        const TranslationResult r = engine_for(server).translate("壁", "ja", "en", &terms, nullptr);
        EXPECT_EQ(r.text, c.expected) << c.reply;
        EXPECT_EQ(r.warnings, c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{}) << c.reply;
    }
}

TEST(OllamaEngine, PromptsCarryAtMost600CharactersOfContext) {
    // The leading blank must be trimmed before the 600 are counted: counted in, it would leave
    // 596, which is 54 lines of 11 and 2 more, and the block would end in "li" and not "line4a".
    std::string context = "\n\n  ";
    for (int i = 0; i < 100; ++i) context += "line" + std::to_string(i % 10) + "abcd\n\n";  // 10 characters and a blank line
    // A gemma model gets no /no_think line, so the context block runs to the end of the prompt and
    // the checks on its tail hold.
    const std::string prompt = system_prompt("ja", "vi", "gemma4:12b", &context);
    EXPECT_NE(prompt.find("from Japanese into Vietnamese."), std::string::npos);
    const std::size_t start = prompt.find("Context from the surrounding document");
    ASSERT_NE(start, std::string::npos);
    const std::string block = prompt.substr(prompt.find('\n', start) + 1);
    // 600 characters of "lineNabcd\n\n" hold 54 whole lines and "line4a"; blank lines go.
    EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 54);
    EXPECT_EQ(block.find("\n\n"), std::string::npos);
    EXPECT_EQ(block.substr(0, 12), "  line0abcd\n");
    EXPECT_EQ(block.substr(block.size() - 9), "\n  line4a");
    const std::string blank = "   ";
    EXPECT_EQ(system_prompt("ja", "en", "gemma4:12b", &blank).find("Context"), std::string::npos);
}

TEST(OllamaEngine, IsAvailableWhenTheModelOrItsFamilyIsInstalled) {
    FakeHttpServer server([](const FakeRequest& r) {
        EXPECT_EQ(r.path, "/api/tags");
        return FakeReply{test::http_reply(200, R"({"models":[{"name":"qwen3:14b"},{"name":""},{"name":"gemma4:12b"}]})")};
    });
    struct Case { const char* model; bool available; };
    // A name without a tag matches any installed tag of that family, while a name with a tag needs
    // that very tag: qwen3:14b does not stand in for qwen3:4b.
    for (const Case& c : {Case{"qwen3", true}, Case{"qwen3:14b", true}, Case{"qwen3:4b", false}, Case{"gemma4", true},
                          Case{"llama3", false}})
        EXPECT_EQ(engine_for(server, c.model).is_available(), c.available) << c.model;
    int port = 0;
    {
        // The inner scope ends before the check, so the port has just lost its listener; a failed
        // connection must give false, not an exception.
        FakeHttpServer gone([](const FakeRequest&) { return FakeReply{}; });
        port = gone.port();
    }
    OllamaOptions down;
    down.base_url = "http://localhost:" + std::to_string(port);
    EXPECT_FALSE(OllamaEngine(down).is_available());
}

TEST(OllamaEngine, RefusesAddressesOffTheLoopbackInterface) {
    struct Case { const char* url; const char* message; };
    // The scheme is judged first, which is why the first two cases get the other message. Beyond a
    // foreign host, https, a user part and a port above 65535 are refused too, and localhost must
    // be the whole host name, not its beginning.
    for (const Case& c : {
             Case{"localhost:11434", "base_url must be an http(s) URL, got 'localhost:11434'"},
             Case{"ftp://127.0.0.1", "base_url must be an http(s) URL, got 'ftp://127.0.0.1'"},
             Case{"http://example.com:11434", "翻訳エンジンの接続先は localhost のみ許可されます: http://example.com:11434"},
             Case{"https://127.0.0.1:11434", "翻訳エンジンの接続先は localhost のみ許可されます: https://127.0.0.1:11434"},
             Case{"http://localhost.example.com", "翻訳エンジンの接続先は localhost のみ許可されます: http://localhost.example.com"},
             Case{"http://user@127.0.0.1:11434", "翻訳エンジンの接続先は localhost のみ許可されます: http://user@127.0.0.1:11434"},
             Case{"http://127.0.0.1:99999", "翻訳エンジンの接続先は localhost のみ許可されます: http://127.0.0.1:99999"},
         }) {
        OllamaOptions options;
        options.base_url = c.url;
        try {
            OllamaEngine engine(options);
            ADD_FAILURE() << c.url;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    for (const char* url : {"http://127.0.0.1:11434/", "HTTP://LOCALHOST:11434", "http://[::1]:11434", "http://localhost"}) {
        OllamaOptions options;
        options.base_url = url;
        EXPECT_NO_THROW(OllamaEngine{options}) << url;
    }
}

TEST(OllamaEngine, ServerFaultsBecomeErrorsWithinTheTimeout) {
    const std::string huge(9 * 1024 * 1024, 'x');
    struct Case { const char* name; FakeReply reply; std::string message_start; };
    // A complete reply with a bad status is an API error; one that is cut short, late or too large
    // counts as unreachable. The redirect to another host is reported and not followed.
    for (const Case& c : {
             Case{"500", {test::http_reply(500, std::string(300, 'e'))}, "Ollama API error 500 at http://127.0.0.1:"},
             Case{"302", {"HTTP/1.1 302 Found\r\nLocation: http://example.com/\r\nContent-Length: 0\r\n\r\n"},
                  "Ollama API error 302 at "},
             Case{"cut", {"HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n{\"message\":"}, "Ollama API unreachable at "},
             Case{"late", {chat_answer("late"), 1500}, "Ollama API unreachable at "},
             Case{"over the cap", {test::http_reply(200, huge)}, "Ollama API unreachable at "},
             Case{"endless", {"HTTP/1.1 200 OK\r\n\r\n", 0, false, std::string(65536, 'z')}, "Ollama API unreachable at "},
         }) {
        FakeHttpServer server([&](const FakeRequest&) { return c.reply; });
        QElapsedTimer clock;
        clock.start();
        try {
            engine_for(server, "qwen3:14b", 0.4).translate("壁です", "ja", "en", nullptr, nullptr);
            ADD_FAILURE() << c.name;
        } catch (const EngineUnavailable& error) {
            EXPECT_EQ(std::string(error.what()).rfind(c.message_start, 0), 0u) << c.name << ": " << error.what();
            if (std::string(c.name) == "500") {
                // The first ": " comes after the URL, because the colons inside it are followed by
                // a slash or the port. Of the 300 bytes in the body, 200 are kept in the message.
                EXPECT_EQ(std::string(error.what()).substr(std::string(error.what()).find(": ") + 2), std::string(200, 'e'));
            }
        }
        // 1400 ms lies under the 1500 ms of the late reply, so passing shows that the 0.4 second
        // timeout ended that wait.
        EXPECT_LT(clock.elapsed(), 1400) << c.name;
    }
    // A reply that is not JSON is the parse error itself; a chunked body is read whole.
    FakeHttpServer garbage([](const FakeRequest&) { return FakeReply{test::http_reply(200, "<html>")}; });
    EXPECT_THROW(engine_for(garbage).translate("壁です", "ja", "en", nullptr, nullptr), nlohmann::json::parse_error);
    const std::string answer = nlohmann::json{{"message", {{"content", "a wall"}}}}.dump();
    FakeHttpServer chunked([&](const FakeRequest&) { return FakeReply{test::chunked_reply(200, answer, 5)}; });
    EXPECT_EQ(engine_for(chunked).translate("壁です", "ja", "en", nullptr, nullptr).text, "a wall");
}

TEST(OllamaEngine, ACancelEndsAHangingRequestWithin200Ms) {
    FakeHttpServer server([](const FakeRequest&) { return FakeReply{"", 0, true}; });
    QElapsedTimer clock;
    clock.start();
    qint64 cancelled_at = -1;
    OllamaOptions options;
    options.base_url = server.base_url();
    // The engine must poll this while it waits. It holds back for 300 ms so that the request is
    // already hanging, then notes the time once and stays true, which makes the later difference
    // the delay after the cancel.
    options.cancelled = [&] {
        if (clock.elapsed() >= 300 && cancelled_at < 0) cancelled_at = clock.elapsed();
        return cancelled_at >= 0;
    };
    EXPECT_THROW(OllamaEngine(options).translate("壁です", "ja", "en", nullptr, nullptr), TranslationCancelled);
    ASSERT_GE(cancelled_at, 0);
    EXPECT_LT(clock.elapsed() - cancelled_at, 200);
}

} // namespace ollama_engine_test
} // namespace pelmio::verbamill
