#include "modules/io/dxf_load/detect_encoding.h"

#include "core/base/log.h"
#include "dxf/util/parallel.h"
#include "modules/io/files/file_steps.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

namespace pelmio {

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
                if (word & 0x8080808080808080ULL) break;
                p += 8;
            }
            if (p == end) break;
            const std::uint8_t b = *p++;
            if (b < 0x80) continue;
            if (b >= 0xC2 && b <= 0xDF) {
                need_ = 1;
            } else if (b == 0xE0) {
                need_ = 2;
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
            lo_ = 0x80;
            hi_ = 0xBF;
        }
    }
    return true;
}

namespace {

constexpr std::string_view UTF8_BOM{"\xEF\xBB\xBF"};

/// Bytes checked on the calling thread alone; a larger file is cut into
/// pieces checked side by side, as the check stands before the whole read.
constexpr std::size_t CHECK_ALONE_UP_TO = std::size_t{4} << 20;
constexpr std::size_t MOST_CHECK_THREADS = 4;

/// Whether all of `bytes` is UTF-8, checked in pieces on several threads.
/// Each piece begins at a byte that does not continue a sequence, so that
/// a sequence is never split: bytes that are UTF-8 are so piece by piece,
/// and a piece that is not, or ends inside a sequence, makes the whole not.
bool valid_utf8_in_pieces(std::string_view bytes) {
    const std::size_t threads =
        std::min<std::size_t>(MOST_CHECK_THREADS, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::size_t> cuts{0};
    for (std::size_t t = 1; t < threads; ++t) {
        std::size_t at = std::max(cuts.back(), bytes.size() / threads * t);
        // Four continuing bytes in a row are never UTF-8: the cut need not look further.
        for (int k = 0; k < 3 && at < bytes.size() && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80; ++k) ++at;
        cuts.push_back(at);
    }
    cuts.push_back(bytes.size());
    std::atomic<bool> failed{false};
    dxf::RangeSplit split = dxf::one_at_a_time(threads, threads, "the text check runs");
    split.stop = &failed;
    const std::exception_ptr error = dxf::try_for_ranges(split, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            Utf8Validator check;
            if (!check.feed(bytes.substr(cuts[i], cuts[i + 1] - cuts[i])) || !check.finish()) return false;
        }
        return true;
    });
    if (error) std::rethrow_exception(error);
    return !failed.load();
}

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
        if (!check.feed({bom, got})) return "cp932";
        std::vector<char> chunk(DETECT_CHUNK);
        while (in) {
            in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            const std::size_t n = static_cast<std::size_t>(in.gcount());
            if (in.bad()) return "auto";
            if (n == 0) break;
            if (!check.feed({chunk.data(), n})) return "cp932";
        }
        return check.finish() ? "utf-8" : "cp932";
    } catch (...) { // boundary: promises noexcept; a file that cannot be read leaves the choice to the reader
        log_caught("load_dxf", "the encoding of " + path + " could not be told");
        return "auto";
    }
}

std::string detect_encoding_of(std::string_view bytes) noexcept {
    if (bytes.substr(0, 3) == UTF8_BOM) return "utf-8";
    if (bytes.size() > CHECK_ALONE_UP_TO) {
        try {
            return valid_utf8_in_pieces(bytes) ? "utf-8" : "cp932";
        } catch (const std::exception& e) {
            log_line("load_dxf", std::string("the text check runs on one thread: ") + e.what());
        }
    }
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
