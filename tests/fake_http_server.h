#pragma once
// A scripted HTTP server on 127.0.0.1 (a port the system picks) for the
// tests of the loopback clients: each request is answered with the raw bytes
// a handler returns, optionally late, never ending or left hanging, so the
// clients meet the faults real servers show. One connection at a time, on a
// thread of its own.
#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelmio::test {

struct FakeRequest {
    std::string method;
    std::string path;
    std::string head;
    std::string body;
};

struct FakeReply {
    FakeReply(std::string raw = {}, int delay_ms = 0, bool hang = false, std::string endless = {}, int drip_ms = 0)
        : raw(std::move(raw)), delay_ms(delay_ms), hang(hang), endless(std::move(endless)), drip_ms(drip_ms) {}
    /// Bytes sent as they are: status line, headers and body.
    std::string raw;
    /// Waited before sending.
    int delay_ms = 0;
    /// After `raw`, the connection stays open until the client leaves.
    bool hang = false;
    /// After `raw`, these bytes are sent again and again until the client leaves.
    std::string endless;
    /// Waited between two sendings of `endless`: a server that drips its answer.
    int drip_ms = 0;
};

/// A complete answer with a Content-Length.
inline std::string http_reply(int status, const std::string& body, const std::string& content_type = "application/json") {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + content_type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

/// The body sent in chunks of the given sizes.
inline std::string chunked_reply(int status, const std::string& body, std::size_t chunk) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (std::size_t pos = 0; pos < body.size(); pos += chunk) {
        const std::string piece = body.substr(pos, chunk);
        char size[32];
        std::snprintf(size, sizeof size, "%zx", piece.size());
        out += std::string(size) + "\r\n" + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

class FakeHttpServer {
public:
    using Handler = std::function<FakeReply(const FakeRequest&)>;

    explicit FakeHttpServer(Handler handler) : _handler(std::move(handler)) {
        std::promise<int> port;
        std::future<int> ready = port.get_future();
        _thread = std::thread([this, p = std::move(port)]() mutable { run(p); });
        _port = ready.get();
    }
    ~FakeHttpServer() {
        _stop = true;
        _thread.join();
    }
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    int port() const { return _port; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    std::vector<FakeRequest> requests() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _requests;
    }

private:
    void run(std::promise<int>& port) {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port.set_value(server.serverPort());
        while (!_stop) {
            if (!server.waitForNewConnection(20)) continue;
            QTcpSocket* socket = server.nextPendingConnection();
            serve(*socket);
            socket->abort();
            delete socket;
        }
    }

    bool connected(QTcpSocket& socket) { return socket.state() == QAbstractSocket::ConnectedState; }

    void serve(QTcpSocket& socket) {
        QByteArray data;
        QElapsedTimer clock;
        clock.start();
        qsizetype end = -1;
        std::size_t length = 0;
        while (!_stop && clock.elapsed() < 5000) {
            if (socket.bytesAvailable() == 0) socket.waitForReadyRead(20);
            data += socket.readAll();
            if (end < 0 && (end = data.indexOf("\r\n\r\n")) >= 0) {
                const QByteArray head = data.left(end).toLower();
                const qsizetype at = head.indexOf("content-length:");
                if (at >= 0) length = std::stoul(head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toStdString());
            }
            if (end >= 0 && static_cast<std::size_t>(data.size()) >= end + 4 + length) break;
            if (!connected(socket) && socket.bytesAvailable() == 0) return;
        }
        if (end < 0) return;
        FakeRequest request;
        request.head = data.left(end).toStdString();
        const std::string first = request.head.substr(0, request.head.find("\r\n"));
        request.method = first.substr(0, first.find(' '));
        request.path = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
        request.body = data.mid(end + 4, static_cast<qsizetype>(length)).toStdString();
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _requests.push_back(request);
        }
        const FakeReply reply = _handler(request);
        clock.restart();
        while (!_stop && clock.elapsed() < reply.delay_ms && connected(socket)) socket.waitForReadyRead(20);
        if (!connected(socket)) return;
        socket.write(reply.raw.data(), static_cast<qint64>(reply.raw.size()));
        socket.waitForBytesWritten(2000);
        while (!_stop && !reply.endless.empty() && connected(socket)) {
            socket.write(reply.endless.data(), static_cast<qint64>(reply.endless.size()));
            socket.waitForBytesWritten(50);
            QElapsedTimer drip;
            drip.start();
            while (!_stop && connected(socket) && drip.elapsed() < reply.drip_ms) socket.waitForReadyRead(20);
        }
        while (!_stop && reply.hang && connected(socket)) {
            socket.waitForReadyRead(20);
            socket.readAll();
        }
        socket.disconnectFromHost();
        if (connected(socket)) socket.waitForDisconnected(200);
    }

    Handler _handler;
    std::thread _thread;
    std::atomic<bool> _stop{false};
    int _port = 0;
    mutable std::mutex _mutex;
    std::vector<FakeRequest> _requests;
};

/// A local model server's answers for a client that picks a vision model:
/// one model, "gemma3:12b", that says it sees pictures; every chat is
/// answered at once with the message text `chat` gives for the request.
inline FakeHttpServer::Handler vision_model_handler(std::function<std::string(const FakeRequest&)> chat) {
    return [chat = std::move(chat)](const FakeRequest& request) {
        using nlohmann::json;
        if (request.path == "/api/tags")
            return FakeReply{http_reply(200, json{{"models", {{{"name", "gemma3:12b"}, {"size", 1}}}}}.dump())};
        if (request.path == "/api/show")
            return FakeReply{
                http_reply(200, json{{"capabilities", {"vision"}}, {"details", {{"family", "gemma3"}}}}.dump())};
        return FakeReply{http_reply(200, json{{"message", {{"content", chat(request)}}}}.dump())};
    };
}

/// The address of a loopback port that was just free and is closed now: a server that does not run.
inline std::string closed_port_url() {
    int port = 0;
    {
        FakeHttpServer gone([](const FakeRequest&) { return FakeReply{}; });
        port = gone.port();
    }
    return "http://127.0.0.1:" + std::to_string(port);
}

} // namespace pelmio::test
