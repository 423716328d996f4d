#include "modules/pdf/local_http/local_http.h"

#include <QElapsedTimer>

#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

#include "core/base/user_error.h"
#include "tests/fake_http_server.h"

namespace pelmio::local_http {
namespace opener_test {

using test::FakeHttpServer;
using test::FakeReply;
using test::FakeRequest;

Lookup from(std::map<std::string, std::string> values) {
    return [values](const std::string& name) -> std::optional<std::string> {
        const auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(LocalUrl, AcceptsOnlyThisMachineWithoutUserInformation) {
    struct Case { const char* url; bool local; };
    for (const Case& c : {Case{"http://127.0.0.1:11434/api/tags", true}, Case{"http://LOCALHOST:8080", true},
                          Case{"https://[::1]:443/x", true}, Case{"http://localhost", true},
                          Case{"http://localhost.example.com:11434", false}, Case{"http://127.0.0.1.nip.io/", false},
                          Case{"http://localhostx/", false}, Case{"http://user@127.0.0.1:11434/", false},
                          Case{"http://user:secret@localhost/", false}, Case{"http://@127.0.0.1/", false},
                          Case{"ftp://127.0.0.1/", false}, Case{"http://127.0.0.1:99999/", false},
                          Case{"http://127.0.0.1:port/", false}, Case{"http://10.0.0.5:11434", false},
                          Case{"127.0.0.1:11434", false}, Case{"", false}}) {
        EXPECT_EQ(is_local_url(c.url), c.local) << c.url;
    }
}

TEST(LocalUrl, RequireTrimsOrRefusesInJapanese) {
    EXPECT_EQ(require_local_url("  http://127.0.0.1:11434/ "), "http://127.0.0.1:11434");
    try {
        require_local_url("http://user@127.0.0.1:11434");
        FAIL() << "user information was accepted";
    } catch (const UserError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Ollama の接続先は同じマシン (localhost) のみ許可されます: http://user@127.0.0.1:11434");
    }
}

TEST(VlmConfig, EnvironmentWinsOverSettingsAndOnlyThePortCounts) {
    struct Case { std::map<std::string, std::string> env, settings; std::string url, vlm; };
    for (const Case& c : {
             Case{{}, {}, "http://127.0.0.1:11434", ""},
             Case{{{"OLLAMA_HOST", "  "}}, {}, "http://127.0.0.1:11434", ""},
             Case{{{"OLLAMA_HOST", "192.168.3.7:12000"}}, {}, "http://127.0.0.1:12000", ""},
             Case{{{"OLLAMA_HOST", "http://gpu-box.example.com:12000/"}}, {}, "http://127.0.0.1:12000", ""},
             Case{{{"OLLAMA_HOST", "https://0.0.0.0"}}, {}, "http://127.0.0.1:11434", ""},
             Case{{{"OLLAMA_HOST", "localhost:notaport"}}, {}, "http://127.0.0.1:11434", ""},
             Case{{{"OLLAMA_HOST", "localhost:70000"}}, {}, "http://127.0.0.1:11434", ""},
             Case{{{"OLLAMA_HOST", ":12001"}, {"PELMIO_VLM", " off "}},
                  {{SETTING_OLLAMA_HOST, ":13000"}, {SETTING_VLM, "gemma3:12b"}}, "http://127.0.0.1:12001", "off"},
             Case{{{"PELMIO_VLM", ""}}, {{SETTING_OLLAMA_HOST, ":13000"}, {SETTING_VLM, "gemma3:12b"}},
                  "http://127.0.0.1:13000", "gemma3:12b"},
         }) {
        const VlmConfig config = vlm_config(from(c.env), from(c.settings));
        EXPECT_EQ(vlm_base_url(config), c.url) << config.ollama_host;
        EXPECT_EQ(config.vlm, c.vlm) << config.ollama_host;
    }
}

TEST(VlmConfig, ReadsTheProcessEnvironment) {
    ::setenv("OLLAMA_HOST", "example.org:12345", 1);
    ::setenv("PELMIO_VLM", "OFF", 1);
    const VlmConfig config = vlm_config();
    ::unsetenv("OLLAMA_HOST");
    ::unsetenv("PELMIO_VLM");
    EXPECT_EQ(vlm_base_url(config), "http://127.0.0.1:12345");
    EXPECT_EQ(config.vlm, "OFF");
}

TEST(OpenLocal, RefusesOtherHostsWithoutContactingThem) {
    FakeHttpServer server([](const FakeRequest&) { return FakeReply{test::http_reply(200, "{}")}; });
    for (const std::string& url : {"http://user@127.0.0.1:" + std::to_string(server.port()) + "/",
                                   "http://127.0.0.1.example.com:" + std::to_string(server.port()) + "/"})
        EXPECT_THROW(open_local(url, 1.0), UserError) << url;
    EXPECT_TRUE(server.requests().empty());
}

TEST(OpenLocal, SendsTheRequestAndLeavesRedirectsUnfollowed) {
    FakeHttpServer server([](const FakeRequest& request) {
        if (request.path == "/moved") return FakeReply{"HTTP/1.1 302 Found\r\nLocation: http://10.0.0.1/\r\nContent-Length: 0\r\n\r\n"};
        return FakeReply{test::http_reply(200, request.method + " " + request.body)};
    });
    LocalRequest request;
    request.url = "http://localhost:" + std::to_string(server.port()) + "/api/show?x=1";
    request.method = "POST";
    request.body = "{\"model\":\"m\"}";
    const platform::HttpResponse answer = open_local(request, 2.0);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "POST {\"model\":\"m\"}");
    EXPECT_EQ(server.requests().at(0).path, "/api/show?x=1");
    EXPECT_EQ(open_local(server.base_url() + "/moved", 2.0).status, 302);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(OpenLocal, HoldsADrippingHangingOrLateAnswerToTheWholeTimeOut) {
    struct Case { const char* name; FakeReply reply; };
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n";
    for (const Case& c : {Case{"hanging", FakeReply{head + "{\"a\":", 0, true}},
                          Case{"dripping", FakeReply{head, 0, false, " ", 50}},
                          Case{"late", FakeReply{test::http_reply(200, "{}"), 3000}}}) {
        FakeHttpServer server([&](const FakeRequest&) { return c.reply; });
        QElapsedTimer clock;
        clock.start();
        EXPECT_THROW(open_local(server.base_url() + "/api/tags", 0.4), platform::HttpError) << c.name;
        EXPECT_GE(clock.elapsed(), 350) << c.name;
        EXPECT_LT(clock.elapsed(), 2000) << c.name;
    }
}

TEST(OpenLocal, StopsAnEndlessBodyAtTheCap) {
    FakeHttpServer server([](const FakeRequest&) {
        return FakeReply{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 0, false, std::string(65536, ' ')};
    });
    try {
        open_local(server.base_url() + "/api/tags", 10.0);
        FAIL() << "an endless body was read to its end";
    } catch (const platform::HttpError& error) {
        EXPECT_EQ(error.kind(), platform::HttpError::Kind::TooLarge);
    }
}

} // namespace opener_test
} // namespace pelmio::local_http
