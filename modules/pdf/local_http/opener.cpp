#include <QElapsedTimer>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "core/base/trim.h"
#include "core/base/user_error.h"
#include "modules/pdf/local_http/local_http.h"

namespace pelmio::local_http {
namespace {

/// The parsed URL when it may be opened: http(s), a port that parses, no user information, a host of LOCAL_HOSTS.
std::optional<QUrl> local_url(const std::string& text) {
    const QUrl url(QString::fromStdString(trim_white_space(text)), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) return std::nullopt;
    // An empty user name ("http://@127.0.0.1/") is user information all the same.
    if (!url.userInfo().isEmpty() || url.authority(QUrl::FullyEncoded).contains(QLatin1Char('@'))) return std::nullopt;
    const std::string host = url.host().toStdString();
    if (std::find(LOCAL_HOSTS.begin(), LOCAL_HOSTS.end(), host) == LOCAL_HOSTS.end()) return std::nullopt;
    return url;
}

} // namespace

bool is_local_url(const std::string& url) { return local_url(url).has_value(); }

std::string require_local_url(const std::string& url) {
    if (!is_local_url(url)) throw UserError("Ollama の接続先は同じマシン (localhost) のみ許可されます: " + url);
    std::string out = trim_white_space(url);
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

platform::HttpResponse open_local(const LocalRequest& request, double timeout_s) {
    const std::optional<QUrl> url = local_url(request.url);
    if (!url) throw UserError("Ollama の接続先は同じマシン (localhost) のみ許可されます: " + request.url);
    platform::HttpRequest http;
    http.method = request.method;
    http.host = url->host().toStdString();
    http.port = url->port(url->scheme() == QLatin1String("https") ? 443 : 80);
    http.path = url->path(QUrl::FullyEncoded).toStdString();
    if (url->hasQuery()) http.path += "?" + url->query(QUrl::FullyEncoded).toStdString();
    http.headers = request.headers;
    http.body = request.body;
    // The client's time-out restarts at every read; a server that drips its
    // answer byte by byte is held to the whole request's limit by the cancel query.
    const qint64 limit_ms = static_cast<qint64>(std::clamp(timeout_s * 1000.0, 1.0, 2.0e9));
    http.timeout_ms = static_cast<int>(limit_ms);
    QElapsedTimer since;
    since.start();
    http.cancelled = [since, limit_ms] { return since.elapsed() >= limit_ms; };
    try {
        return platform::http_request(http);
    } catch (const platform::HttpError& error) {
        if (error.kind() != platform::HttpError::Kind::Cancelled) throw;
        throw platform::HttpError(platform::HttpError::Kind::Timeout,
                                  "no complete answer from " + request.url + " within " + std::to_string(limit_ms) + " ms");
    }
}

platform::HttpResponse open_local(const std::string& url, double timeout_s) {
    LocalRequest request;
    request.url = url;
    return open_local(request, timeout_s);
}

} // namespace pelmio::local_http
