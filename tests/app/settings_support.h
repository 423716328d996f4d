/*
 * The constructor writes pairs of key and value to the program's own QSettings store and remembers
 * the keys for the destructor to remove; a value stored earlier is not put back.
 */
#pragma once
// Settings written for one test and removed again when it ends.
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <initializer_list>
#include <utility>

#include "core/base/settings.h"

namespace settings_test {

class StoredSettings {
public:
    explicit StoredSettings(std::initializer_list<std::pair<const char*, QVariant>> values) {
        QSettings s(pelmio::SETTINGS_ORGANISATION, pelmio::SETTINGS_APPLICATION);
        for (const auto& [key, value] : values) {
            s.setValue(key, value);
            keys_.append(key);
        }
    }
    ~StoredSettings() {
        QSettings s(pelmio::SETTINGS_ORGANISATION, pelmio::SETTINGS_APPLICATION);
        for (const QString& key : keys_) s.remove(key);
    }
    // A copy would remove the same keys while the first object's test still needs them.
    StoredSettings(const StoredSettings&) = delete;
    StoredSettings& operator=(const StoredSettings&) = delete;

private:
    QStringList keys_;
};

} // namespace settings_test
