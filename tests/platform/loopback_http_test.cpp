/*
 * Runs the loopback HTTP client against a fake server inside the test, which answers with raw
 * reply bytes, some of them broken on purpose. Successful requests are checked on both sides: what
 * the server received and what the client made of the reply. Failures are expected as an
 * HttpError, whose kind tells callers what went wrong. Timing tests also bound how long a failing
 * call may take.
 */
#include "platform/loopback_http.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "tests/fake_http_server.h"

namespace pelmio::platform {
namespace loopback_http_test {

using test::FakeHttpServer;
using test::FakeReply;
using test::FakeRequest;

// Gives a request for the port the fake server listens on; the 2-second timeout keeps a broken
// test from hanging.
HttpRequest to(const FakeHttpServer& server, const std::string& path = "/") {
    HttpRequest request;
    request.port = server.port();
    request.path = path;
    request.timeout_ms = 2000;
    return request;
}

TEST(LoopbackHttp, ReadsEveryBodyFraming) {
    // The body is 5000 ASCII bytes and one character of three bytes in UTF-8, 5003 in all. A
    // length counted in characters would come out two short.
    const std::string body = std::string(5000, 'x') + "終";
    struct Case { const char* name; std::string raw; };
    for (const Case& c : {Case{"length", test::http_reply(200, body)},
                          Case{"chunked", test::chunked_reply(200, body, 777)},
                          Case{"until close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body}}) {
        FakeHttpServer server([&](const FakeRequest&) { return FakeReply{c.raw}; });
        const HttpResponse response = http_request(to(server));
        EXPECT_EQ(response.status, 200) << c.name;
        EXPECT_EQ(response.body, body) << c.name;
    }
}

TEST(LoopbackHttp, SendsTheRequestAsGiven) {
    FakeHttpServer server([](const FakeRequest&) { return FakeReply{test::http_reply(200, "{}")}; });
    HttpRequest request = to(server, "/api/chat");
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = "{\"a\":\"平面図\"}";
    http_request(request);
    // Must be an ASSERT, since the next line indexes the first recorded request.
    ASSERT_EQ(server.requests().size(), 1u);
    const FakeRequest got = server.requests()[0];
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.path, "/api/chat");
    EXPECT_EQ(got.body, request.body);
    EXPECT_NE(got.head.find("Content-Type: application/json"), std::string::npos);
    EXPECT_NE(got.head.find("Host: 127.0.0.1:" + std::to_string(server.port())), std::string::npos);
}

TEST(LoopbackHttp, GivesEveryStatusBackAndFollowsNoRedirect) {
    int hits = 0;
    FakeHttpServer server([&](const FakeRequest&) {
        ++hits;
        return FakeReply{"HTTP/1.1 302 Found\r\nLocation: http://example.com/\r\nContent-Length: 0\r\n\r\n"};
    });
    const HttpResponse response = http_request(to(server));
    EXPECT_EQ(response.status, 302);
    // The server wrote "Location" and the lookup asks for "location", so header names have to
    // match without regard to case.
    EXPECT_EQ(response.header("location"), "http://example.com/");
    EXPECT_EQ(hits, 1);
}

TEST(LoopbackHttp, RefusesEveryHostOffTheLoopbackInterface) {
    for (const char* host : {"example.com", "10.0.0.1", "localhost.example.com", "0.0.0.0", "", "127.0.0.2"}) {
        HttpRequest request;
        request.host = host;
        request.port = 80;
        try {
            http_request(request);
            // Reached only when no exception was thrown, which is a failure in itself.
            ADD_FAILURE() << host;
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), HttpError::Kind::NotLoopback) << host;
        }
    }
    for (const char* host : {"127.0.0.1", "LOCALHOST", "::1", "[::1]"}) EXPECT_TRUE(is_loopback_host(host)) << host;
}

TEST(LoopbackHttp, FailsWithTheKindOfEachFault) {
    const std::string big(64 * 1024, 'b');
    struct Case { const char* name; FakeReply reply; std::size_t cap; HttpError::Kind kind; };
    for (const Case& c : {
             Case{"cut body", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten."}, HTTP_BODY_CAP, HttpError::Kind::Protocol},
             Case{"cut chunk", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n64\r\nabc"}, HTTP_BODY_CAP, HttpError::Kind::Protocol},
             Case{"not http", {"SSH-2.0-OpenSSH\r\n\r\n"}, HTTP_BODY_CAP, HttpError::Kind::Protocol},
             Case{"declared too large", {test::http_reply(200, big)}, 1024, HttpError::Kind::TooLarge},
             Case{"chunks too large", {test::chunked_reply(200, big, 4096)}, 1024, HttpError::Kind::TooLarge},
             Case{"endless", {"HTTP/1.1 200 OK\r\n\r\n", 0, false, big}, HTTP_BODY_CAP, HttpError::Kind::TooLarge},
             Case{"silent", {"", 0, true}, HTTP_BODY_CAP, HttpError::Kind::Timeout},
             Case{"stalls in the body", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab", 0, true}, HTTP_BODY_CAP,
                  HttpError::Kind::Timeout},
         }) {
        FakeHttpServer server([&](const FakeRequest&) { return c.reply; });
        HttpRequest request = to(server);
        // Short, because the two stalling cases have to run the whole timeout out; the bound below
        // then shows that the wait really ended near it.
        request.timeout_ms = 300;
        // The cap differs by case: the 64 KiB body breaks a cap of 1024 whether its size is
        // declared up front or only adds up chunk by chunk.
        request.max_body = c.cap;
        QElapsedTimer clock;
        clock.start();
        try {
            http_request(request);
            ADD_FAILURE() << c.name;
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.name << ": " << error.what();
        }
        EXPECT_LT(clock.elapsed(), 2000) << c.name;
    }
}

TEST(LoopbackHttp, AClosedPortFailsToConnect) {
    int port = 0;
    {
        // A server is started only to obtain a free port and is destroyed at the end of this
        // block, so nothing listens there when the request goes out.
        FakeHttpServer gone([](const FakeRequest&) { return FakeReply{}; });
        port = gone.port();
    }
    HttpRequest request;
    request.port = port;
    request.timeout_ms = 1000;
    try {
        http_request(request);
        ADD_FAILURE();
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::Connect) << error.what();
    }
}

TEST(LoopbackHttp, ACancelEndsAHangingRequestWithin200Ms) {
    FakeHttpServer server([](const FakeRequest&) { return FakeReply{"", 0, true}; });
    HttpRequest request = to(server);
    request.timeout_ms = 60000;
    QElapsedTimer clock;
    clock.start();
    qint64 cancelled_at = -1;
    request.cancelled = [&] {
        // The first poll at or after 300 ms notes the time and cancels; every later poll keeps
        // answering true. The delay is thus counted from the moment the client was told, not from
        // the 300 ms mark.
        if (clock.elapsed() >= 300 && cancelled_at < 0) cancelled_at = clock.elapsed();
        return cancelled_at >= 0;
    };
    try {
        http_request(request);
        ADD_FAILURE();
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::Cancelled);
    }
    // Still -1 if the client never polled after 300 ms; the subtraction below would then mean
    // nothing.
    ASSERT_GE(cancelled_at, 0);
    EXPECT_LT(clock.elapsed() - cancelled_at, 200);
}

} // namespace loopback_http_test
} // namespace pelmio::platform
