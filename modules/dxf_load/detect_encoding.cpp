/*
 * Tells UTF-8 from CP932 by strict validation, and recognises JWW data by its first eight bytes. A
 * UTF-8 byte order mark decides at once; otherwise the bytes go through a Utf8Validator, and the
 * first invalid byte makes the answer "cp932". Files are read in chunks, so the validator carries
 * a half-read character from one feed to the next. A file that cannot be read gives "auto", or
 * false from the JWW test, instead of an exception.
 */
#include "modules/dxf_load/detect_encoding.h"

#include "core/base/log.h"
#include "modules/files/file_steps.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace pelmio {

// need_ counts the continuation bytes still owed and lo_/hi_ bound the next one. They outlive the
// call, so a character split between two feeds is still checked; after a failure every later feed
// returns false.
bool Utf8Validator::feed(std::string_view bytes) noexcept {
    if (!ok_) return false;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        if (need_ == 0) {
            // Runs of ASCII are the common case in DXF: skip them eight at a time.
            while (end - p >= 8) {
                std::uint64_t word;
                std::memcpy(&word, p, 8);
                // The mask tests the top bit of all eight bytes at once, whatever the byte order;
                // one non-ASCII byte sends the block to the byte-wise path.
                if (word & 0x8080808080808080ULL) break;
                p += 8;
            }
            if (p == end) break;
            const std::uint8_t b = *p++;
            if (b < 0x80) continue;
            // Lead bytes C0 and C1 could only start overlong forms, so they fall to the final
            // else, as do stray continuation bytes.
            if (b >= 0xC2 && b <= 0xDF) {
                need_ = 1;
            } else if (b == 0xE0) {
                need_ = 2;
                // E0 9F BF would spell U+07FF, which fits in two bytes, so the second byte must
                // start at A0.
                lo_ = 0xA0;
            } else if (b == 0xED) {
                need_ = 2;
                hi_ = 0x9F; // no surrogates
            } else if (b >= 0xE1 && b <= 0xEF) {
                need_ = 2;
            } else if (b == 0xF0) {
                need_ = 3;
                lo_ = 0x90;
            } else if (b >= 0xF1 && b <= 0xF3) {
                need_ = 3;
            } else if (b == 0xF4) {
                need_ = 3;
                hi_ = 0x8F; // nothing above U+10FFFF
            } else {
                ok_ = false;
                return false;
            }
        } else {
            const std::uint8_t b = *p++;
            if (b < lo_ || b > hi_) {
                ok_ = false;
                return false;
            }
            --need_;
            // Only the first continuation byte has a narrowed range; later ones accept the full 80
            // to BF.
            lo_ = 0x80;
            hi_ = 0xBF;
        }
    }
    return true;
}

namespace {

constexpr std::string_view UTF8_BOM{"\xEF\xBB\xBF"};

} // namespace

std::string detect_encoding(const std::string& path) noexcept {
    try {
        std::ifstream in(path_from_utf8(path), std::ios::binary);
        if (!in) return "auto";
        char bom[3] = {};
        in.read(bom, 3);
        const std::size_t got = static_cast<std::size_t>(in.gcount());
        if (in.bad()) return "auto";
        if (std::string_view(bom, got) == UTF8_BOM) return "utf-8";
        Utf8Validator check;
        // The stream is not rewound, so these first bytes must be fed before the chunks.
        if (!check.feed({bom, got})) return "cp932";
        std::vector<char> chunk(DETECT_CHUNK);
        while (in) {
            in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            const std::size_t n = static_cast<std::size_t>(in.gcount());
            if (in.bad()) return "auto";
            if (n == 0) break;
            if (!check.feed({chunk.data(), n})) return "cp932";
        }
        // feed accepts data that stops inside a character, so finish() has to agree as well.
        return check.finish() ? "utf-8" : "cp932";
    } catch (...) { // boundary: promises noexcept; a file that cannot be read leaves the choice to the reader
        log_caught("load_dxf", "the encoding of " + path + " could not be told");
        return "auto";
    }
}

std::string detect_encoding_of(std::string_view bytes) noexcept {
    if (bytes.substr(0, 3) == UTF8_BOM) return "utf-8";
    Utf8Validator check;
    return check.feed(bytes) && check.finish() ? "utf-8" : "cp932";
}

bool looks_like_jww(const std::string& path) noexcept {
    try {
        std::ifstream in(path_from_utf8(path), std::ios::binary);
        if (!in) return false;
        char head[8] = {};
        in.read(head, 8);
        return in.gcount() == 8 && std::memcmp(head, "JwwData.", 8) == 0;
    } catch (...) { // boundary: promises noexcept; a file that cannot be read is no JWW file
        log_caught("load_dxf", "the JWW test could not read " + path);
        return false;
    }
}

} // namespace pelmio
