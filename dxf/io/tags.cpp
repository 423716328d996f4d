#include "dxf/io/tags.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dxf/errors.h"
#include "dxf/io/tag_reader.h"

namespace pelmio::dxf {

TagKind tag_kind(int code) noexcept {
    if (code == 5 || code == 105 || (code >= 320 && code <= 369) || (code >= 390 && code <= 399) ||
        code == 480 || code == 481 || code == 1005) {
        return TagKind::Handle;
    }
    if ((code >= 310 && code <= 319) || code == 1004) return TagKind::Binary;
    if (is_point_code(code)) return TagKind::Point;
    if ((code >= 10 && code <= 59) || (code >= 110 && code <= 149) || (code >= 210 && code <= 239) ||
        (code >= 460 && code <= 469) || (code >= 1010 && code <= 1059)) {
        return TagKind::Double;
    }
    if ((code >= 60 && code <= 79) || (code >= 170 && code <= 179) || (code >= 270 && code <= 289) ||
        (code >= 370 && code <= 389) || (code >= 400 && code <= 409) || code == 1060 || code == 1070) {
        return TagKind::Int16;
    }
    if ((code >= 90 && code <= 99) || (code >= 420 && code <= 429) || (code >= 440 && code <= 459) ||
        code == 1071) {
        return TagKind::Int32;
    }
    if (code >= 160 && code <= 169) return TagKind::Int64;
    if (code >= 290 && code <= 299) return TagKind::Bool;
    return TagKind::String;
}

namespace {

// The value of eight ASCII digits, or false when they are not all digits.
bool eight_digits(const char* p, std::uint64_t& out) noexcept {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native != std::endian::little) w = __builtin_bswap64(w);
    // Each byte 0x30..0x39: its high half is 3, and adding 6 keeps it 3.
    if ((w & 0xF0F0F0F0F0F0F0F0ull) != 0x3030303030303030ull ||
        ((w + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) != 0x3030303030303030ull) {
        return false;
    }
    w -= 0x3030303030303030ull;
    // Pairs, then fours, then the eight: the first byte is the highest digit.
    w = (w * 10) + (w >> 8);
    w = (((w & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
         (((w >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
    out = w;
    return true;
}

// The digits at p as one number, multiplied onto `digits`; returns where they end.
const char* read_digits(const char* p, const char* e, std::uint64_t& digits) noexcept {
    std::uint64_t eight = 0;
    while (e - p >= 8 && eight_digits(p, eight)) {
        digits = digits * 100000000u + eight;
        p += 8;
    }
    for (; p < e; ++p) {
        const unsigned d = static_cast<unsigned char>(*p) - '0';
        if (d > 9) break;
        digits = digits * 10 + d;
    }
    return p;
}

} // namespace

namespace {

// The double nearest to digits / 10^fraction (ties to even), for digits of
// 2^53 and more: the quotient is taken in integers to 54 bits, and the
// remainder and the bits shifted out decide the rounding, as a full parse
// rounds the exact value.
double divide_exactly(std::uint64_t digits, int fraction) noexcept {
    std::uint64_t divisor = 1;
    for (int i = 0; i < fraction; ++i) divisor *= 10;
    const int digits_bits = 64 - std::countl_zero(digits);
    const int divisor_bits = 64 - std::countl_zero(divisor);
    // Enough bits to the left that the quotient has at least 54.
    const int shift = std::max(0, 55 - digits_bits + divisor_bits);
    const unsigned __int128 numerator = static_cast<unsigned __int128>(digits) << shift;
    auto quotient = static_cast<std::uint64_t>(numerator / divisor);
    bool sticky = numerator % divisor != 0;
    const int extra = (64 - std::countl_zero(quotient)) - 54;
    if (extra > 0) {
        sticky = sticky || (quotient & ((std::uint64_t{1} << extra) - 1)) != 0;
        quotient >>= extra;
    }
    // quotient: 53 bits of mantissa, then the rounding bit.
    std::uint64_t mantissa = quotient >> 1;
    if ((quotient & 1) && (sticky || (mantissa & 1))) ++mantissa;
    return std::ldexp(static_cast<double>(mantissa), extra + 1 - shift);
}

} // namespace

bool read_short_decimal(std::string_view s, double& out) noexcept {
    static constexpr double POW10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                       1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
    constexpr std::uint64_t EXACT = std::uint64_t{1} << 53;
    const char* p = s.data();
    const char* const e = p + s.size();
    const bool negative = p < e && *p == '-';
    if (negative) ++p;
    // More than 19 digits in all may overflow on the way; they are refused below.
    std::uint64_t digits = 0;
    const char* const whole = p;
    p = read_digits(p, e, digits);
    const std::ptrdiff_t whole_count = p - whole;
    if (whole_count == 0) return false;
    std::ptrdiff_t fraction = 0;
    if (p < e) {
        if (*p != '.') return false;
        const char* const after_point = ++p;
        p = read_digits(p, e, digits);
        fraction = p - after_point;
        if (p != e || fraction == 0) return false;
    }
    if (whole_count + fraction > 19) return false;
    // Below 2^53 the digits and the power of ten are exact doubles, and one
    // division rounds as the exact quotient would.
    const double v = digits < EXACT ? static_cast<double>(digits) / POW10[fraction]
                                    : divide_exactly(digits, static_cast<int>(fraction));
    out = negative ? -v : v;
    return true;
}

namespace {

/// The whole of `text` (blanks and a leading '+' aside) as a number of type T.
template <typename T>
std::optional<T> whole_number(std::string_view text) noexcept {
    std::string_view s = trim_blanks(text);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    T v{};
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

} // namespace

std::optional<double> Tag::parsed_double() const noexcept {
    // Most values are short decimals, which need no full parse.
    double quick = 0.0;
    if (read_short_decimal(value, quick)) return quick;
    const std::optional<double> v = whole_number<double>(value);
    if (v && !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::optional<std::int64_t> Tag::parsed_int() const noexcept { return whole_number<std::int64_t>(value); }

double Tag::as_double() const {
    if (const std::optional<double> v = parsed_double()) return *v;
    throw DxfValueError("invalid floating point value in group code " + std::to_string(code) + ": '" + value + "'");
}

std::int64_t Tag::as_int() const {
    if (const std::optional<std::int64_t> v = parsed_int()) return *v;
    throw DxfValueError("invalid integer value in group code " + std::to_string(code) + ": '" + value + "'");
}

bool Tag::operator==(const Tag& o) const {
    if (code != o.code) return false;
    if (is_point()) return point == o.point && has_z == o.has_z;
    return value == o.value;
}

} // namespace pelmio::dxf
