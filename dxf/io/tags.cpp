#include "dxf/io/tags.h"

#include <charconv>
#include <cmath>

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
