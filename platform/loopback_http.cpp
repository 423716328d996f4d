/*
 * Runs one HTTP/1.1 exchange over a fresh TCP socket and blocks until the answer is complete or an
 * HttpError is thrown. http_request checks host and port before a socket exists, sends head and
 * body together, then reads until the blank line that ends the header. Bytes read past that line
 * stay in the connection's buffer, and the body code goes on from there: by chunks, by a stated
 * length, or until the server closes. Connecting, sending and reading share one wait loop, which
 * is where timeout and cancellation are noticed.
 */
#include "platform/loopback_http.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>

#include <algorithm>
#include <cctype>
#include <optional>

namespace pelmio::platform {
namespace {

constexpr int POLL_MS = 100;
// Bounds the buffer while the end of the header has not been found, so a server that never sends
// the blank line cannot make it grow on.
constexpr qsizetype HEADER_CAP = 64 * 1024;

std::string lower(std::string_view text) {
    std::string out(text);
    // std::tolower is undefined for negative values other than EOF, so a char above 127 has to
    // pass through unsigned char first.
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

std::string trimmed(std::string_view text) {
    const auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::optional<QHostAddress> loopback_address(std::string_view host) {
    const std::string name = lower(host);
    if (name == "127.0.0.1" || name == "localhost") return QHostAddress(QHostAddress::LocalHost);
    if (name == "::1" || name == "[::1]") return QHostAddress(QHostAddress::LocalHostIPv6);
    return std::nullopt;
}

/// One connection: its socket, what has been read and not yet used, and the waiting rules.
class Connection {
public:
    // Keeps a reference to the request, which must therefore outlive the connection.
    explicit Connection(const HttpRequest& request) : _request(request) {
        // Without this the socket would follow the application-wide proxy.
        _socket.setProxy(QNetworkProxy::NoProxy);
    }

    // connectToHost only starts the attempt; the wait drives it. Being unconnected after that
    // start means that the attempt failed, so it is reported at once instead of running into the
    // timeout.
    void open(const QHostAddress& address) {
        _socket.connectToHost(address, static_cast<quint16>(_request.port));
        wait([&] { return _socket.state() == QAbstractSocket::ConnectedState; },
             [&](int slice) { _socket.waitForConnected(slice); },
             [&] {
                 if (_socket.state() == QAbstractSocket::UnconnectedState)
                     throw HttpError(HttpError::Kind::Connect, "cannot connect to " + where() + ": " +
                                                                   _socket.errorString().toStdString());
             },
             "connecting to");
    }

    void send(const QByteArray& data) {
        // The socket buffers what it is given, so a short count means an error and not a full
        // buffer. The bytes leave during the wait below.
        if (_socket.write(data) != data.size())
            throw HttpError(HttpError::Kind::Connect, "cannot send to " + where() + ": " + _socket.errorString().toStdString());
        wait([&] { return _socket.bytesToWrite() == 0; }, [&](int slice) { _socket.waitForBytesWritten(slice); },
             [&] {
                 if (_socket.state() != QAbstractSocket::ConnectedState)
                     throw HttpError(HttpError::Kind::Connect, "connection to " + where() + " closed while sending");
             },
             "sending to");
    }

    /// Reads what arrives next into the buffer; false when the server has closed the connection.
    bool read_more() {
        // Set only when no byte is left to read, so data that arrived before the server closed is
        // still delivered; false then means that nothing more will come.
        bool closed = false;
        wait([&] { return _socket.bytesAvailable() > 0 || closed; }, [&](int slice) { _socket.waitForReadyRead(slice); },
             [&] { closed = _socket.bytesAvailable() == 0 && _socket.state() != QAbstractSocket::ConnectedState; },
             "waiting for an answer from");
        if (closed) return false;
        buffer += _socket.readAll();
        return true;
    }

    QByteArray buffer;

private:
    std::string where() const { return _request.host + ":" + std::to_string(_request.port); }

    /// Waits in slices of at most 100 ms until `done`, polling the cancel query; the timeout restarts per wait.
    template <class Done, class Step, class Check>
    void wait(Done done, Step step, Check check, const char* doing) {
        // Started anew for each wait, so timeout_ms limits one step and not the whole request: an
        // answer that arrives in many pieces may take longer in total.
        QElapsedTimer since;
        since.start();
        while (true) {
            // Has to run before done(): the check of read_more sets the flag that its done()
            // reads. As done() comes before the cancel query and the timeout, a step that has
            // finished still counts even if either is due.
            check();
            if (done()) return;
            if (_request.cancelled && _request.cancelled())
                throw HttpError(HttpError::Kind::Cancelled, "request to " + where() + " cancelled");
            const qint64 left = _request.timeout_ms - since.elapsed();
            if (left <= 0)
                throw HttpError(HttpError::Kind::Timeout, std::string("timed out ") + doing + " " + where() + " after " +
                                                              std::to_string(_request.timeout_ms) + " ms");
            // The last slice is shortened to what is left: a timeout of 250 ms waits at most 100,
            // 100 and 50 ms.
            step(static_cast<int>(std::min<qint64>(POLL_MS, left)));
        }
    }

    const HttpRequest& _request;
    QTcpSocket _socket;
};

void parse_head(const QByteArray& head, HttpResponse& response) {
    // Splitting at the line feed alone leaves a carriage return at the end of a line; trimmed
    // takes it off.
    const QList<QByteArray> lines = head.split('\n');
    const std::string status_line = trimmed(lines.value(0).toStdString());
    // "HTTP/1.1 200 OK"
    if (status_line.rfind("HTTP/", 0) != 0 || status_line.size() < 12 || status_line[8] != ' ')
        throw HttpError(HttpError::Kind::Protocol, "not an HTTP answer: " + status_line.substr(0, 80));
    // In "HTTP/1.1 200 OK" index 8 is the blank and 9 to 11 hold "200". The length check above
    // guarantees these three characters.
    const std::string code = status_line.substr(9, 3);
    // With three digits and nothing else, std::stoi below can neither throw nor meet a sign.
    if (!std::all_of(code.begin(), code.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        throw HttpError(HttpError::Kind::Protocol, "bad HTTP status line: " + status_line.substr(0, 80));
    response.status = std::stoi(code);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const std::string line = trimmed(lines[i].toStdString());
        if (line.empty()) continue;
        // Only the first colon splits, so a value may hold colons itself.
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) throw HttpError(HttpError::Kind::Protocol, "bad HTTP header line: " + line.substr(0, 80));
        // Repeated names are kept in the order of arrival; HttpResponse::header then answers with
        // the first.
        response.headers.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    }
}

void too_large(std::size_t cap) {
    throw HttpError(HttpError::Kind::TooLarge, "answer larger than " + std::to_string(cap) + " bytes");
}

/// The chunked body: size lines in hexadecimal, each chunk followed by CRLF, a zero chunk and trailers at the end.
std::string read_chunked(Connection& c, std::size_t cap) {
    std::string body;
    // Start of the unused part of c.buffer. For "4\r\nWiki\r\n0\r\n\r\n" the size line moves it to
    // 3, the chunk is bytes 3 to 6, and its CRLF takes it to 9. There the buffer is cut and
    // counting starts at 0 again.
    qsizetype pos = 0;
    // Takes one line without its CRLF and moves pos past it, reading more as needed. It works with
    // offsets because a read may move the buffer's memory. The limit of 1024 bytes applies to a
    // line whose end has not arrived yet.
    const auto line = [&]() -> std::string {
        qsizetype end;
        while ((end = c.buffer.indexOf("\r\n", pos)) < 0) {
            if (c.buffer.size() - pos > 1024) throw HttpError(HttpError::Kind::Protocol, "chunk size line too long");
            if (!c.read_more()) throw HttpError(HttpError::Kind::Protocol, "connection closed inside a chunked body");
        }
        std::string text = c.buffer.mid(pos, end - pos).toStdString();
        pos = end + 2;
        return text;
    };
    while (true) {
        const std::string size_line = trimmed(line());
        // Drops a chunk extension: "1a;name=x" leaves "1a", which is 26 bytes. Without a semicolon
        // the whole line is taken.
        std::string digits = size_line.substr(0, size_line.find(';'));
        digits = trimmed(digits);
        // Fifteen hexadecimal digits are 60 bits, so std::stoull cannot overflow. The digit test
        // also keeps out the sign and the "0x" prefix that it would accept.
        if (digits.empty() || digits.size() > 15 || !std::all_of(digits.begin(), digits.end(), [](char ch) {
                return std::isxdigit(static_cast<unsigned char>(ch)) != 0;
            }))
            throw HttpError(HttpError::Kind::Protocol, "bad chunk size: " + size_line.substr(0, 40));
        const std::size_t size = std::stoull(digits, nullptr, 16);
        if (size == 0) {
            // Trailers are read and dropped; without any, the first line is already the empty one.
            while (!line().empty()) {}  // trailers up to the empty line
            return body;
        }
        // Tested on the announced size, before the chunk is read, so an oversized chunk is refused
        // without being buffered first.
        if (body.size() + size > cap) too_large(cap);
        // Waits for two bytes more than the chunk, so that its CRLF is there for the check below.
        while (c.buffer.size() - pos < static_cast<qsizetype>(size + 2))
            if (!c.read_more()) throw HttpError(HttpError::Kind::Protocol, "connection closed inside a chunk");
        body.append(c.buffer.constData() + pos, size);
        if (c.buffer.mid(pos + static_cast<qsizetype>(size), 2) != "\r\n")
            throw HttpError(HttpError::Kind::Protocol, "chunk not followed by CRLF");
        pos += static_cast<qsizetype>(size) + 2;
        // Drop what is used so that the buffer stays small.
        c.buffer.remove(0, pos);
        pos = 0;
    }
}

} // namespace

std::string HttpResponse::header(std::string_view name) const {
    // A missing header and one with an empty value give the same result.
    const std::string wanted = lower(name);
    for (const auto& [key, value] : headers)
        if (lower(key) == wanted) return value;
    return {};
}

bool is_loopback_host(std::string_view host) { return loopback_address(host).has_value(); }

HttpResponse http_request(const HttpRequest& request) {
    const std::optional<QHostAddress> address = loopback_address(request.host);
    if (!address) throw HttpError(HttpError::Kind::NotLoopback, "only the loopback interface is allowed, not " + request.host);
    // Must come before Connection::open narrows the port to 16 bits, where 65616 would turn into
    // 80.
    if (request.port <= 0 || request.port > 65535)
        throw HttpError(HttpError::Kind::Connect, "bad port " + std::to_string(request.port));

    // An IPv6 address needs brackets before a port is added: "::1" with port 8080 becomes
    // "[::1]:8080". A host already written with brackets stays as it is.
    std::string host_header = request.host.find(':') != std::string::npos && request.host.front() != '['
                                  ? "[" + request.host + "]"
                                  : request.host;
    std::string head = request.method + " " + (request.path.empty() ? "/" : request.path) + " HTTP/1.1\r\n";
    head += "Host: " + host_header + ":" + std::to_string(request.port) + "\r\n";
    // Asks the server to close after this answer, which is what ends a body that has neither a
    // length nor chunks.
    head += "Connection: close\r\n";
    for (const auto& [key, value] : request.headers) head += key + ": " + value + "\r\n";
    // An empty POST or PUT still states a length of 0, so the server can tell that no body
    // follows.
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT")
        head += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
    head += "\r\n";

    Connection c(request);
    c.open(*address);
    c.send(QByteArray::fromStdString(head + request.body));

    qsizetype head_end;
    while ((head_end = c.buffer.indexOf("\r\n\r\n")) < 0) {
        if (c.buffer.size() > HEADER_CAP) throw HttpError(HttpError::Kind::Protocol, "HTTP header larger than 64 KiB");
        if (!c.read_more())
            throw HttpError(HttpError::Kind::Protocol, c.buffer.isEmpty() ? "connection closed without an answer"
                                                                          : "connection closed inside the HTTP header");
    }
    HttpResponse response;
    parse_head(c.buffer.left(head_end), response);
    c.buffer.remove(0, head_end + 4);

    // These answers end with their header even if it names a length, as an answer to HEAD may do.
    // Reading on would wait for bytes that never come.
    const bool no_body = request.method == "HEAD" || response.status / 100 == 1 || response.status == 204 ||
                         response.status == 304;
    if (no_body) return response;
    // Asked before Content-Length because HTTP gives chunked coding precedence when an answer
    // carries both.
    if (lower(response.header("Transfer-Encoding")).find("chunked") != std::string::npos) {
        response.body = read_chunked(c, request.max_body);
        return response;
    }
    const std::string length_text = response.header("Content-Length");
    if (!length_text.empty()) {
        // At most 15 digits fit 64 bits, so std::stoull cannot throw, and a sign is refused here.
        if (length_text.size() > 15 || !std::all_of(length_text.begin(), length_text.end(), [](char ch) {
                return ch >= '0' && ch <= '9';
            }))
            throw HttpError(HttpError::Kind::Protocol, "bad Content-Length: " + length_text.substr(0, 40));
        const std::size_t length = std::stoull(length_text);
        if (length > request.max_body) too_large(request.max_body);
        // Part of the body may already lie in the buffer from the header reads. Bytes beyond the
        // stated length are left out of the result.
        while (static_cast<std::size_t>(c.buffer.size()) < length)
            if (!c.read_more())
                throw HttpError(HttpError::Kind::Protocol, "connection closed after " + std::to_string(c.buffer.size()) +
                                                               " of " + std::to_string(length) + " body bytes");
        response.body.assign(c.buffer.constData(), length);
        return response;
    }
    // Neither length nor chunks: the body ends when the server closes.
    while (true) {
        // Tested before each read, so a body of exactly max_body bytes passes and one byte more
        // fails.
        if (static_cast<std::size_t>(c.buffer.size()) > request.max_body) too_large(request.max_body);
        if (!c.read_more()) break;
    }
    response.body = c.buffer.toStdString();
    return response;
}

} // namespace pelmio::platform
