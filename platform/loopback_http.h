#pragma once
// A small blocking HTTP/1.1 client for servers on this machine (the local
// language-model server, a local vision model). It talks to the loopback
// interface only, never through a proxy and never follows a redirect, so no
// document text can leave the machine by a setting or an answer. It blocks
// the calling thread (meant for a worker): the timeout limits connecting and
// every single read, and an optional cancel query is polled every 100 ms.
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmio::platform {

inline constexpr std::size_t HTTP_BODY_CAP = 8 * 1024 * 1024;

struct HttpRequest {
    std::string method = "GET";
    /// "127.0.0.1", "localhost", "::1" or "[::1]"; any other host is refused.
    std::string host = "127.0.0.1";
    int port = 80;
    std::string path = "/";
    std::vector<std::pair<std::string, std::string>> headers;
    /// Sent with a Content-Length when not empty (or when the method is POST).
    std::string body;
    /// Limit of connecting and of each read, in milliseconds.
    int timeout_ms = 120000;
    /// A body larger than this fails.
    std::size_t max_body = HTTP_BODY_CAP;
    /// Polled every 100 ms while waiting; true ends the request.
    std::function<bool()> cancelled;
};

struct HttpResponse {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    /// The first header of that name (compared without regard to case), or empty.
    std::string header(std::string_view name) const;
};

class HttpError : public std::runtime_error {
public:
    enum class Kind { NotLoopback, Connect, Timeout, Cancelled, TooLarge, Protocol };
    HttpError(Kind kind, const std::string& message) : std::runtime_error(message), _kind(kind) {}
    Kind kind() const { return _kind; }

private:
    Kind _kind;
};

/// Whether the host names the loopback interface (IPv4, IPv6 or localhost, any case).
bool is_loopback_host(std::string_view host);

/// Sends the request and reads the whole answer; any status comes back as
/// it is (a 302 is not followed). Throws HttpError for everything else.
HttpResponse http_request(const HttpRequest& request);

} // namespace pelmio::platform
