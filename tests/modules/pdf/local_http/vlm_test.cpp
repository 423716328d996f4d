#include "modules/pdf/local_http/local_http.h"

#include <QByteArray>
#include <QTcpServer>

#include <map>
#include <mutex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "tests/fake_http_server.h"

namespace pelmio::local_http {
namespace vlm_test {

using nlohmann::json;
using test::FakeHttpServer;
using test::FakeReply;
using test::FakeRequest;

/// A port nothing listens on.
int closed_port() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const int port = server.serverPort();
    server.close();
    return port;
}

struct Model {
    std::string name;
    json size;
    json show;  ///< the /api/show answer; null answers 500
};

/// An Ollama stand-in: its model list and each model's details.
FakeReply ollama(const std::vector<Model>& models, const FakeRequest& request) {
    if (request.path == "/api/tags") {
        json list = json::array();
        for (const Model& m : models) list.push_back(json{{"name", m.name}, {"size", m.size}});
        return FakeReply{test::http_reply(200, json{{"models", list}}.dump())};
    }
    if (request.path == "/api/show") {
        const std::string name = json::parse(request.body).value("model", "");
        for (const Model& m : models)
            if (m.name == name && !m.show.is_null()) return FakeReply{test::http_reply(200, m.show.dump())};
        return FakeReply{test::http_reply(500, "{\"error\":\"no\"}")};
    }
    return FakeReply{test::http_reply(404, "{}")};
}

json caps(std::vector<std::string> capabilities, const std::string& family = "gemma3") {
    return json{{"capabilities", capabilities}, {"details", {{"family", family}}}};
}

VlmConfig at(int port, const std::string& vlm, const std::string& host = "127.0.0.1") {
    return VlmConfig{host + ":" + std::to_string(port), vlm};
}

TEST(VlmPickModel, ChoosesByNamePriorityAndVision) {
    const json vision = caps({"completion", "vision"});
    struct Case {
        const char* what;
        std::vector<Model> models;
        std::string vlm;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"priority order", {{"qwen2.5vl:7b", 5, vision}, {"gemma3:12b", 8, vision}}, "auto", "gemma3:12b"},
        {"empty means auto", {{"qwen3.5:4b", 5, vision}}, "", "qwen3.5:4b"},
        {"priority trusted without details", {{"gemma3:27b", 5, nullptr}}, "auto", "gemma3:27b"},
        {"mllama refused", {{"llama3.2-vision:11b", 5, caps({"vision"}, "MLLama")}}, "auto", std::nullopt},
        {"smallest vision model outside the list",
         {{"big-eye", 9000000000LL, vision}, {"small-eye", 1000, vision}, {"tiny-embed", 10, caps({"embedding"})},
          {"blind", 20, caps({"completion"})}, {"no-details", 5, nullptr}, {"", 1, vision}, {"sizeless", "", vision}},
         "auto", "sizeless"},
        {"size decides", {{"big-eye", 9000000000LL, vision}, {"small-eye", 1000, vision}, {"blind", 20, caps({})}},
         "auto", "small-eye"},
        {"embedding only never", {{"embed-text", 10, caps({"embedding"})}}, "auto", std::nullopt},
        {"named and installed", {{"gemma3:12b", 8, vision}, {"my-eye", 9, nullptr}}, "my-eye", "my-eye"},
        {"named but missing", {{"gemma3:12b", 8, vision}}, "other-eye", std::nullopt},
        {"AUTO is a name", {{"gemma3:12b", 8, vision}}, "AUTO", std::nullopt},
        {"nothing installed", {}, "auto", std::nullopt},
    };
    for (const Case& c : cases) {
        FakeHttpServer server([&](const FakeRequest& request) { return ollama(c.models, request); });
        EXPECT_EQ(vlm_pick_model(at(server.port(), c.vlm)), c.expected) << c.what;
        EXPECT_EQ(server.requests().at(0).path, "/api/tags") << c.what;
    }
}

TEST(VlmPickModel, ReachesOnlyTheLoopbackPortOfOllamaHost) {
    FakeHttpServer server([](const FakeRequest& request) {
        return ollama({{"gemma3:12b", 8, caps({"vision"})}}, request);
    });
    EXPECT_EQ(vlm_pick_model(at(server.port(), "auto", "http://gpu-box.example.com")), "gemma3:12b");
    EXPECT_EQ(server.requests().size(), 2u);  // the list and the details
}

TEST(VlmPickModel, OffContactsNothing) {
    FakeHttpServer server([](const FakeRequest& request) { return ollama({{"gemma3:12b", 8, nullptr}}, request); });
    for (const char* off : {"off", "OFF", " Off "}) EXPECT_EQ(vlm_pick_model(at(server.port(), off)), std::nullopt);
    EXPECT_TRUE(server.requests().empty());
}

TEST(VlmPickModel, NoServerOrABrokenListGivesNone) {
    EXPECT_EQ(vlm_pick_model(at(closed_port(), "auto")), std::nullopt);
    for (const std::string& raw : {test::http_reply(200, "{\"models\": [{\"name\": \"gemma3:12b\""),
                                   test::http_reply(503, "busy"), std::string("garbage\r\n\r\n")}) {
        FakeHttpServer server([&](const FakeRequest&) { return FakeReply{raw}; });
        EXPECT_EQ(vlm_pick_model(at(server.port(), "auto")), std::nullopt) << raw;
    }
}

/// A chat stand-in that answers each request with the next reply of its script.
class ChatServer {
public:
    explicit ChatServer(std::vector<std::string> script)
        : _script(std::move(script)), _server([this](const FakeRequest&) {
              std::lock_guard<std::mutex> lock(_mutex);
              const std::string raw = _next < _script.size() ? _script[_next] : _script.back();
              ++_next;
              return FakeReply{raw};
          }) {}
    std::string url() const { return _server.base_url(); }
    std::vector<json> bodies() const {
        std::vector<json> out;
        for (const FakeRequest& r : _server.requests()) out.push_back(json::parse(r.body));
        return out;
    }
    const FakeHttpServer& server() const { return _server; }

private:
    std::vector<std::string> _script;
    std::size_t _next = 0;
    std::mutex _mutex;
    FakeHttpServer _server;
};

std::string answer(const std::string& content) {
    return test::http_reply(200, json{{"message", {{"role", "assistant"}, {"content", content}}}}.dump());
}

TEST(VlmChat, SendsOnePictureAndTheQuestionAsAsciiJson) {
    ChatServer server({answer("  9,500 \n")});
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0, 255, 7};
    EXPECT_EQ(vlm_chat("eye:1", "寸法は?", png, 2.0, server.url()), "9,500");
    const FakeRequest sent = server.server().requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/api/chat");
    EXPECT_NE(sent.head.find("Content-Type: application/json"), std::string::npos);
    EXPECT_TRUE(std::all_of(sent.body.begin(), sent.body.end(), [](char ch) { return (ch & 0x80) == 0; }));
    EXPECT_NE(sent.body.find("\\u5bf8\\u6cd5"), std::string::npos);
    const json body = json::parse(sent.body);
    EXPECT_EQ(body["model"], "eye:1");
    EXPECT_EQ(body["stream"], false);
    EXPECT_EQ(body["think"], false);
    EXPECT_EQ(body["options"]["temperature"], 0);
    ASSERT_EQ(body["messages"].size(), 1u);
    EXPECT_EQ(body["messages"][0]["role"], "user");
    EXPECT_EQ(body["messages"][0]["content"], "寸法は?");
    ASSERT_EQ(body["messages"][0]["images"].size(), 1u);
    const std::string b64 = body["messages"][0]["images"][0];
    EXPECT_EQ(b64, "iVBORwD/Bw==");
}

TEST(VlmChat, RetriesA400OnceWithoutThink) {
    ChatServer server({test::http_reply(400, "{\"error\":\"unknown field think\"}"), answer("1820")});
    EXPECT_EQ(vlm_chat("eye:2", "q", {1}, 2.0, server.url()), "1820");
    const std::vector<json> bodies = server.bodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_TRUE(bodies[0].contains("think"));
    EXPECT_FALSE(bodies[1].contains("think"));
    EXPECT_EQ(bodies[1]["messages"], bodies[0]["messages"]);

    ChatServer twice({test::http_reply(400, "{}"), test::http_reply(400, "{}"), answer("never asked")});
    EXPECT_EQ(vlm_chat("eye:2", "q", {1}, 2.0, twice.url()), std::nullopt);
    EXPECT_EQ(twice.server().requests().size(), 2u);
}

TEST(VlmChat, ErrorLoadingModelMarksTheModelAndThrows) {
    const std::string text = "{\"error\":\"ERROR LOADING MODEL: llama runner process has terminated " + std::string(300, 'x') + "\"}";
    ChatServer server({test::http_reply(500, text)});
    try {
        vlm_chat("heavy-eye:90b", "q", {1}, 2.0, server.url());
        FAIL() << "no load error";
    } catch (const VlmLoadError& error) {
        EXPECT_EQ(std::string(error.what()), "heavy-eye:90b: " + text.substr(0, 160));
    }
    EXPECT_TRUE(vlm_is_unloadable("heavy-eye:90b"));

    // The next choice passes over it, by name and automatically.
    FakeHttpServer models([](const FakeRequest& request) {
        return ollama({{"heavy-eye:90b", 1, caps({"vision"})}, {"light-eye", 2, caps({"vision"})}}, request);
    });
    EXPECT_EQ(vlm_pick_model(at(models.port(), "heavy-eye:90b")), std::nullopt);
    EXPECT_EQ(vlm_pick_model(at(models.port(), "auto")), "light-eye");
}

TEST(VlmChat, OtherFailuresGiveNothing) {
    struct Case { const char* what; FakeReply reply; std::optional<std::string> expected; };
    for (const Case& c : {Case{"500 without the load text", FakeReply{test::http_reply(500, "{\"error\":\"out of memory\"}")}, std::nullopt},
                          Case{"404", FakeReply{test::http_reply(404, "{}")}, std::nullopt},
                          Case{"broken JSON", FakeReply{test::http_reply(200, "{\"message\": {\"content\": \"12")}, std::nullopt},
                          Case{"no content", FakeReply{test::http_reply(200, "{\"message\": {}}")}, std::string()},
                          Case{"slow", FakeReply{answer("100"), 2000}, std::nullopt},
                          Case{"endless", FakeReply{"HTTP/1.1 200 OK\r\n\r\n{", 0, false, "  "}, std::nullopt}}) {
        FakeHttpServer server([&](const FakeRequest&) { return c.reply; });
        EXPECT_EQ(vlm_chat("calm-eye", "q", {1}, 0.3, server.base_url()), c.expected) << c.what;
    }
    EXPECT_FALSE(vlm_is_unloadable("calm-eye"));
    EXPECT_EQ(vlm_chat("calm-eye", "q", {1}, 0.3, "http://127.0.0.1:" + std::to_string(closed_port())), std::nullopt);
}

} // namespace vlm_test
} // namespace pelmio::local_http
