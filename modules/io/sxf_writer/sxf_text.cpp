#include "modules/io/sxf_writer/sxf_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <QDateTime>

#include "dxf/io/codec.h"
#include "dxf/io/encode_rules.h"
#include "modules/io/files/safe_write.h"

namespace pelmio::sxf_writer {

namespace {

/// Each character of the failing run becomes one "?".
dxf::EncodeResult question_marks(const dxf::EncodeFailure& failure, bool* failed) {
    if (failed) *failed = true;
    std::size_t pos = failure.start, n = 0;
    while (pos < failure.end) {
        dxf::next_code_point(failure.text, pos);
        ++n;
    }
    return {std::string(n, '?'), failure.end};
}

} // namespace

bool is_ascii(std::string_view text) {
    std::size_t i = 0;
    // eight bytes at a time: any high bit is a character beyond ASCII
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080ull) return false;
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

std::string encode_cp932(std::string_view text) {
    thread_local dxf::Codec codec("cp932");
    const auto rule = [](const dxf::EncodeFailure& f) { return question_marks(f, nullptr); };
    // whether this converter keeps printable ASCII and line ends byte for byte
    static const bool ascii_kept = [] {
        std::string ascii = "\t\r\n";
        for (char c = 0x20; c < 0x7F; ++c) ascii += c;
        return dxf::Codec("cp932").encode(ascii) == ascii;
    }();
    if (!ascii_kept) return codec.encode(text, rule);
    // SXF files are nearly all ASCII, which code page 932 keeps byte for byte:
    // only the runs of other characters go through the converter
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
        out.append(text.substr(pos, end - pos));
        if (end == text.size()) break;
        pos = end;
        while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) ++end;
        codec.encode_append(text.substr(pos, end - pos), out, rule);
        pos = end;
    }
    return out;
}

void Cp932Sink::flush() {
    if (pending_.empty()) return;
    chunks_.push_back(is_ascii(pending_) ? std::move(pending_) : encode_cp932(pending_));
    // the next piece gets its room at once: grown by doubling, each piece was
    // copied on the way and kept up to twice the room it filled
    pending_ = std::string();
    pending_.reserve(CHUNK + CHUNK / 16);
}

std::string sjis_or_replace(const std::string& text, std::vector<std::string>& warnings, std::string_view what) {
    if (is_ascii(text)) return text;
    thread_local dxf::Codec codec("cp932");
    bool failed = false;
    const std::string bytes =
        codec.encode(text, [&](const dxf::EncodeFailure& f) { return question_marks(f, &failed); });
    if (!failed) return text;
    warnings.push_back(std::string(what) + "『" + utf8_prefix(text, 12) + "…』に Shift_JIS 外の文字 → 置換");
    return codec.decode(bytes, dxf::DecodeErrors::Preserve);
}

std::string utf8_prefix(std::string_view text, std::size_t n) {
    std::size_t pos = 0;
    for (std::size_t k = 0; k < n && pos < text.size(); ++k) dxf::next_code_point(text, pos);
    return std::string(text.substr(0, pos));
}

namespace {

/// `v` with `decimals` places as the exact binary value rounds, written into
/// `buf`, when one multiplication decides it: v × 10^decimals is off the true
/// product by at most half its ulp, so unless it lies within an ulp of a half
/// the nearest integer is the rounded value. Nothing (nullptr) otherwise, and
/// for magnitudes where the ulp reaches a quarter. Writing a P21 file formats
/// some ten million numbers, and the general conversion is most of their cost.
char* fixed_by_product(double v, int decimals, char* buf) {
    static constexpr double POW10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    static constexpr std::uint64_t IPOW10[] = {1ULL,
                                               10ULL,
                                               100ULL,
                                               1000ULL,
                                               10000ULL,
                                               100000ULL,
                                               1000000ULL,
                                               10000000ULL,
                                               100000000ULL,
                                               1000000000ULL,
                                               10000000000ULL,
                                               100000000000ULL,
                                               1000000000000ULL,
                                               10000000000000ULL,
                                               100000000000000ULL,
                                               1000000000000000ULL};
    if (decimals < 0 || decimals > 15) return nullptr;
    const double product = v * POW10[decimals];
    if (!(std::abs(product) < 0x1p50)) return nullptr;
    const double below = std::floor(product);
    const double above_half = product - below - 0.5;  // exact: both are within a factor two
    const double ulp = std::nextafter(std::abs(product), INFINITY) - std::abs(product);
    if (std::abs(above_half) <= ulp) return nullptr;
    const double rounded = above_half > 0.0 ? below + 1.0 : below;
    const auto magnitude = static_cast<std::uint64_t>(std::abs(rounded));
    char* out = buf;
    if (std::signbit(v)) *out++ = '-';  // as the general conversion writes it, also for a rounded zero
    out = std::to_chars(out, out + 24, magnitude / IPOW10[decimals]).ptr;
    if (decimals > 0) {
        *out++ = '.';
        std::uint64_t places = magnitude % IPOW10[decimals];
        for (int k = decimals - 1; k >= 0; --k) {
            out[k] = static_cast<char>('0' + places % 10);
            places /= 10;
        }
        out += decimals;
    }
    return out;
}

} // namespace

std::string fixed(double v, int decimals) {
    if (v == 0.0 || !std::isfinite(v)) v = 0.0;
    char buf[64];
    std::string s;
    if (const char* end = fixed_by_product(v, decimals, buf)) {
        s.assign(buf, static_cast<std::size_t>(end - buf));
    } else {
        const auto [end2, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
        s = ec == std::errc() ? std::string(buf, end2) : std::string("0");
    }
    // a value that rounds to zero is written without a sign
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

std::string exchange_header(const HeaderForm& form, const std::string& file_name, const SfcOptions& options) {
    const std::string stamp =
        QDateTime::currentDateTime().toString(QString::fromLatin1(form.stamp_format)).toStdString();
    auto field = [](const std::string& s) { return p21_name_escape(sanitize(s)); };
    const std::string in = form.indent, fin = form.field_indent;
    std::string out = "ISO-10303-21;\r\nHEADER;\r\n";
    out += std::string("FILE_DESCRIPTION(('") + form.description + "'),\r\n";
    out += in + "'2;1');\r\n";
    out += "FILE_NAME('" + p21_name_escape(file_name) + "',\r\n";
    out += fin + "'" + stamp + "',\r\n";
    out += fin + "('" + field(options.author) + "'),\r\n";
    out += fin + "('" + field(options.org) + "'),\r\n";
    out += fin + "'" + form.api + "',\r\n";
    out += fin + "'" + field(options.app_name) + "',\r\n";
    out += in + "'');\r\n";
    out += "FILE_SCHEMA(('ASSOCIATIVE_DRAUGHTING'));\r\nENDSEC;\r\nDATA;\r\n";
    return out;
}

void write_file_safely(const std::string& path, const Chunks& bytes) {
    safe_write(
        path,
        [&](const std::string& tmp) {
            std::ofstream os(tmp, std::ios::binary | std::ios::trunc);
            for (const std::string& piece : bytes) os.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            os.close();
            if (!os) throw std::runtime_error("ファイルに書き込めません: " + tmp);
        },
        false);
}

std::string base_name(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

} // namespace pelmio::sxf_writer
