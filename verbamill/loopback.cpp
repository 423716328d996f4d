/*
 * Splits a server address into base, host, port and path prefix, and throws unless it is plain
 * HTTP to a loopback name. Checks run on a lower-case copy, while base and prefix keep the
 * caller's spelling.
 */
#include "verbamill/loopback.h"

#include <algorithm>
#include <stdexcept>

#include "verbamill/text_util.h"

namespace pelmio::verbamill {

LoopbackAddress require_localhost(const std::string& address) {
    const auto refuse = [&]() -> LoopbackAddress {
        throw std::invalid_argument("翻訳エンジンの接続先は localhost のみ許可されます: " + address);
    };
    std::string base = address;
    while (!base.empty() && base.back() == '/') base.pop_back();
    const std::string lowered = lower_ascii(base);
    const std::string scheme = "http://";
    if (lowered.rfind(scheme, 0) != 0) return refuse();
    const std::string rest = lowered.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    LoopbackAddress out;
    out.base = base;
    out.prefix = slash == std::string::npos ? std::string() : base.substr(scheme.size() + slash);
    std::string port;
    // The IPv6 form is tested first, since its own colons would mislead the search for the port.
    if (authority.rfind("[::1]", 0) == 0) {
        out.host = "::1";
        port = authority.substr(5);
    } else {
        const std::size_t colon = authority.find(':');
        out.host = authority.substr(0, colon);
        port = colon == std::string::npos ? std::string() : authority.substr(colon);
        if (out.host != "127.0.0.1" && out.host != "localhost") return refuse();
    }
    // `port` still includes its colon, so "localhost:" and "[::1]x" are refused. At most five
    // digits keeps stoi within range.
    if (!port.empty()) {
        const std::string digits = port.substr(1);
        if (port[0] != ':' || digits.empty() || digits.size() > 5 ||
            !std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
            return refuse();
        out.port = std::stoi(digits);
        if (out.port < 1 || out.port > 65535) return refuse();
    }
    return out;
}

} // namespace pelmio::verbamill
