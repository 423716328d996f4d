#pragma once
// Patterns over OCR text, where \d and \s stand for every Unicode decimal
// digit and blank (full-width digits and the ideographic space among them).
#include <QRegularExpression>
#include <QString>

namespace pelmio::ocr_jp {

inline QRegularExpression unicode_pattern(const char* pattern) {
    return QRegularExpression(QString::fromUtf8(pattern), QRegularExpression::UseUnicodePropertiesOption);
}

} // namespace pelmio::ocr_jp
