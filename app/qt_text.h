#pragma once
// The one conversion of the library's UTF-8 texts into the window's texts.
#include <QString>

#include <string_view>

namespace pelmio {

inline QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace pelmio
