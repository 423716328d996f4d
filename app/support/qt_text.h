#pragma once
// The window's small text helpers: the one conversion of the library's UTF-8
// texts into the window's texts, and counts as the window shows them.
#include <QString>

#include <string_view>

#include "core/base/number_format.h"

namespace pelmio {

inline QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// Digits with "," every three places.
inline QString with_thousands(long long n) {
    QString digits = QString::number(n < 0 ? -n : n);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char(','));
    return n < 0 ? QLatin1Char('-') + digits : digits;
}

/// One decimal place, as prompts and notes show lengths and seconds.
inline QString one_decimal(double v) { return QString::number(v, 'f', 1); }

/// One decimal place with "," every three places, as the dynamic input
/// shows a length.
inline QString one_decimal_with_thousands(double v) { return QString::fromStdString(format_thousands(v, 1)); }

} // namespace pelmio
