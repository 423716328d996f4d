#include "core/base/number_format.h"

#include <cmath>
#include <cstdio>

namespace pelmio {

std::string format_thousands(double value, int decimals) {
    if (decimals < 0) decimals = 0;
    // printf rounds from the exact binary value and sends exact halves to
    // the even digit in the default rounding mode, which is the rule wanted.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    const std::string s(buf);
    if (!std::isfinite(value)) return s;
    const std::size_t start = (s[0] == '-') ? 1 : 0;
    const std::size_t dot = s.find('.');
    const std::size_t int_end = dot == std::string::npos ? s.size() : dot;
    std::string out(s, 0, start);
    for (std::size_t i = start; i < int_end; ++i) {
        if (i > start && (int_end - i) % 3 == 0) out += ',';
        out += s[i];
    }
    out.append(s, int_end, std::string::npos);
    return out;
}

std::string format_general(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", value);
    return buf;
}

} // namespace pelmio
