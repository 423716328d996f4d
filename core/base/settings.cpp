/*
 * Reads and writes the per-user settings and turns stored values into truth values. setting_bool
 * fetches the raw value through setting_value and hands it to the QVariant form of as_bool, which
 * decides numbers itself and passes other types on as text. The store is opened anew in each call,
 * so no state is kept here.
 */
#include "core/base/settings.h"

#include <QSettings>
#include <algorithm>
#include <cctype>
#include <string>

namespace pelmio {

bool as_bool(std::string_view text, bool fallback) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "1" || lower == "true" || lower == "yes" || lower == "on") return true;
    if (lower == "0" || lower == "false" || lower == "no" || lower == "off") return false;
    // Text is matched by word, not by number: " Yes " is true, but "2" gives the fallback, while a
    // stored integer 2 counts as true.
    return fallback;
}

bool as_bool(const QVariant& value, bool fallback) {
    if (!value.isValid() || value.isNull()) return fallback;
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong() != 0;
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble() != 0.0;
    default:
        break;
    }
    return as_bool(value.toString().toStdString(), fallback);
}

QVariant setting_value(const QString& key, const QVariant& fallback) {
    QSettings settings(SETTINGS_ORGANISATION, SETTINGS_APPLICATION);
    return settings.value(key, fallback);
}

bool setting_bool(const QString& key, bool fallback) {
    // No fallback is passed on, so an absent key arrives as an invalid value, which as_bool
    // answers with the fallback.
    return as_bool(setting_value(key), fallback);
}

void set_setting(const QString& key, const QVariant& value) {
    QSettings settings(SETTINGS_ORGANISATION, SETTINGS_APPLICATION);
    settings.setValue(key, value);
}

} // namespace pelmio
