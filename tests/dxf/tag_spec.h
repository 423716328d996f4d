/*
 * Turns a compact text spec into a list of tags and prints tags in googletest's failure messages.
 * tags_of cuts the spec at each bar, reads the group code before the first blank, and lets
 * is_point_code choose between a text value and a point. googletest finds PrintTo by
 * argument-dependent lookup, so it has to stay in the namespace of Tag.
 */
#pragma once
// Tags written as text in tests, and shown readably when a comparison fails.
#include <algorithm>
#include <charconv>
#include <ostream>
#include <string>
#include <string_view>

#include "dxf/io/tags.h"

namespace pelmio::dxf {

inline void PrintTo(const Tag& t, std::ostream* os) {
    *os << t.code << ' ';
    if (t.is_point()) *os << '(' << t.point.x << ", " << t.point.y << (t.has_z ? ", " + std::to_string(t.point.z) : "") << ')';
    else *os << '\'' << t.value << '\'';
}

namespace test {

/// Tags from "code value" items separated by "|"; a point code takes "x,y[,z]".
inline Tags tags_of(std::string_view spec) {
    Tags out;
    while (!spec.empty()) {
        const std::size_t bar = spec.find('|');
        const std::string_view item = spec.substr(0, bar);
        spec = bar == std::string_view::npos ? std::string_view() : spec.substr(bar + 1);
        const std::size_t blank = std::min(item.find(' '), item.size());
        int code = 0;
        std::from_chars(item.data(), item.data() + blank, code);
        const std::string value(item.substr(std::min(blank + 1, item.size())));
        if (!is_point_code(code)) {
            out.emplace_back(code, value);
            continue;
        }
        double xyz[3] = {0, 0, 0};
        std::size_t n = 0, at = 0;
        // After the last part, at is one past the size, which ends the loop. "1,2" stops with n =
        // 2, so z stays 0.
        while (n < 3 && at <= value.size()) {
            const std::size_t comma = std::min(value.find(',', at), value.size());
            std::from_chars(value.data() + at, value.data() + comma, xyz[n++]);
            at = comma + 1;
        }
        out.emplace_back(code, Vec3{xyz[0], xyz[1], xyz[2]}, n == 3);
    }
    return out;
}

} // namespace test
} // namespace pelmio::dxf
