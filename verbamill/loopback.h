#pragma once
// The loopback guard of every server address the package talks to: no
// document text leaves the machine.
#include <string>

namespace pelmio::verbamill {

struct LoopbackAddress {
    /// The address without trailing slashes.
    std::string base;
    std::string host;
    int port = 80;
    /// The path after the host ("" or "/prefix"), put before every request path.
    std::string prefix;
};

/// Accepts only plain HTTP to 127.0.0.1, localhost or [::1] (any case, any
/// port); otherwise throws std::invalid_argument with
/// "翻訳エンジンの接続先は localhost のみ許可されます: " and the address as given.
LoopbackAddress require_localhost(const std::string& address);

} // namespace pelmio::verbamill
