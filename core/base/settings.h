#pragma once
// The per-user settings store (organisation "Norvang", application "Pelmio")
// and the one reading of truth values that every boolean key goes through.
#include <QString>
#include <QVariant>
#include <string_view>

namespace pelmio {

inline constexpr const char* SETTINGS_ORGANISATION = "Norvang";
inline constexpr const char* SETTINGS_APPLICATION = "Pelmio";

/// Reads a stored truth value: "1/true/yes/on" and "0/false/no/off" in any
/// case and with blanks around; anything else gives `fallback`.
bool as_bool(std::string_view text, bool fallback);
inline bool as_bool(const char* text, bool fallback) { return as_bool(std::string_view(text ? text : ""), fallback); }
bool as_bool(const QVariant& value, bool fallback);

/// Reads one key of the settings store; absent keys give `fallback`.
QVariant setting_value(const QString& key, const QVariant& fallback = {});
bool setting_bool(const QString& key, bool fallback);
void set_setting(const QString& key, const QVariant& value);

} // namespace pelmio
