#pragma once
// What a drawing file is before it is read: its text encoding as far as the
// bytes tell (valid UTF-8 or not) and whether it carries the JWW signature.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelmio {

/// Bytes fed to the detector at a time; a file is never held whole.
inline constexpr std::size_t DETECT_CHUNK = 1048576;

/// A UTF-8 check fed piece by piece: a sequence split between two pieces is
/// fine. Overlong forms, surrogates and values above U+10FFFF are errors,
/// and so is a sequence still open at finish().
class Utf8Validator {
public:
    /// False from the first bad byte on.
    bool feed(std::string_view bytes) noexcept;
    /// True when everything fed was valid and no sequence is left open.
    bool finish() const noexcept { return ok_ && need_ == 0; }

private:
    bool ok_ = true;
    int need_ = 0;
    std::uint8_t lo_ = 0x80;
    std::uint8_t hi_ = 0xBF;
};

/// "utf-8" for a byte-order mark, a pure-ASCII or a valid UTF-8 file;
/// "cp932" at the first byte that is not UTF-8; "auto" when the file cannot
/// be read. Never throws.
std::string detect_encoding(const std::string& path) noexcept;

/// The same answer for a file already read into memory: "utf-8" or "cp932".
std::string detect_encoding_of(std::string_view bytes) noexcept;

/// True when the first 8 bytes are "JwwData."; an unreadable file gives false.
bool looks_like_jww(const std::string& path) noexcept;

} // namespace pelmio
