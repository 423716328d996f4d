/*
 * Converts between the number written in a dimension and a double, and reads the value a user
 * types. Dimension text goes through numeric_form, which reduces it to ASCII digits and
 * separators; dim_value parses that form or falls back to the measured geometry, and format_like
 * takes the old text's grouping style from it. Typed input has its own path, where "2.350" is 2.35
 * and not 2350. The functions keep no state between calls.
 */
#include "modules/annotate/dim_drive/dim_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>

#include <QChar>
#include <QList>
#include <QString>

#include "core/base/log.h"
#include "core/base/number_format.h"
#include "core/edit/dim_transform.h"
#include "dxf/dimensions/measurement.h"
#include "dxf/entities/attr_keys.h"
#include "modules/annotate/dim_drive/dim_drive.h"

namespace pelmio::dim_drive {

namespace {

/// Whole ASCII text as a decimal number; nothing unless all of it is read.
std::optional<double> read_double(std::string_view ascii, std::chars_format format) {
    if (ascii.empty()) return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value, format);
    if (error != std::errc() || end != ascii.data() + ascii.size()) return std::nullopt;
    return value;
}

QString trimmed_qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
}

} // namespace

std::optional<std::string> numeric_form(std::string_view text) {
    std::string out;
    for (const char32_t c : trimmed_qt(text).toUcs4()) {
        if (QChar::isSpace(c)) continue;
        if (c == U',' || c == U'.') {
            out += static_cast<char>(c);
        } else if (QChar::isDigit(c)) {
            out += static_cast<char>('0' + QChar::digitValue(c));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

bool is_thousands_group(std::string_view s) {
    const auto digits = [](std::string_view part) {
        for (char c : part)
            if (c < '0' || c > '9') return false;
        return true;
    };
    const std::size_t sep = s.find_first_of(",.");
    // The order of the tests matters: a missing separator is npos, which fails sep <= 3 before
    // substr could throw on it. "2,350" passes with sep 1 and size 5; "1,234,567" fails on its
    // size.
    return sep >= 1 && sep <= 3 && s.size() == sep + 4 && digits(s.substr(0, sep)) && digits(s.substr(sep + 1));
}

std::optional<double> parse_typed_number(std::string_view text) {
    std::string ascii;
    for (const char32_t c : trimmed_qt(text).toUcs4()) {
        if (QChar::isDigit(c)) ascii += static_cast<char>('0' + QChar::digitValue(c));
        else if (c < 0x80) ascii += static_cast<char>(c);
        else return std::nullopt;
    }
    // A plus is dropped only before something other than a sign: "+-5" keeps it and is refused,
    // where stripping would let it through as -5.
    std::string_view body = ascii;
    // The reader takes no leading plus of its own.
    if (body.size() > 1 && body.front() == '+' && body[1] != '-' && body[1] != '+') body.remove_prefix(1);
    return read_double(body, std::chars_format::general);
}

std::optional<double> dim_value(const dxf::Entity& dimension) {
    const std::string_view text = dimension.get_text(dxf::keys::dimension_keys(dimension.type_id()).TEXT);
    const QString trimmed = trimmed_qt(text);
    // Empty text and "<>" hold no number of their own and go on to the measurement, as does text
    // like "W=900", which numeric_form rejects.
    if (!trimmed.isEmpty() && trimmed != QStringLiteral("<>")) {
        if (const std::optional<std::string> ascii = numeric_form(text)) {
            if (is_thousands_group(*ascii)) {
                const std::size_t sep = ascii->find_first_of(",.");
                return read_double(ascii->substr(0, sep) + ascii->substr(sep + 1), std::chars_format::fixed);
            }
            // Outside a single group, commas are dropped and a period is the decimal point:
            // "1,234,567" gives 1234567 and "12.5" gives 12.5.
            std::string plain;
            for (char c : *ascii)
                if (c != ',') plain += c;
            return read_double(plain, std::chars_format::fixed);
        }
    }
    try {
        const int kind = dimtype_kind(dimension);
        std::optional<double> measured;
        if (std::find(DIM_LENGTH_KINDS.begin(), DIM_LENGTH_KINDS.end(), kind) != DIM_LENGTH_KINDS.end())
            measured = dim_length_value(dimension);
        else
            measured = dxf::get_measurement(dimension);
        if (measured && std::isfinite(*measured)) return measured;
    } catch (const std::exception&) {
        log_caught("dim_drive", "a dimension's measurement could not be read");
    }
    return std::nullopt;
}

std::string format_like(double value, std::string_view existing) {
    if (!std::isfinite(value)) return format_general(value);
    // nearbyint takes a half to the even neighbour in the default rounding mode, so 2350.5 becomes
    // 2350; llround alone would give 2351.
    const long long v = std::llround(std::nearbyint(value));
    const std::optional<std::string> ascii = numeric_form(existing);
    if (ascii && is_thousands_group(*ascii) && v >= 1000) {
        const char sep = (*ascii)[ascii->find_first_of(",.")];
        char buf[48];
        // The zero padding keeps the group at three digits: 12005 after "1.820" is 12 and 5,
        // written "12.005".
        std::snprintf(buf, sizeof buf, "%lld%c%03lld", v / 1000, sep, v % 1000);
        return buf;
    }
    if (ascii && !ascii->empty()) return std::to_string(v);
    return format_thousands(static_cast<double>(v), 0);
}

} // namespace pelmio::dim_drive
