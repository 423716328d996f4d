#pragma once
// Keeps the settings store of a test program in a folder of its own, so the
// tests neither read nor change the user's settings (the backup switch among
// them). Including this header registers the sandbox once per program.
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmio::test {

class SettingsSandbox : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, _dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, _dir.path());
    }

private:
    QTemporaryDir _dir;
};

inline ::testing::Environment* const settings_sandbox = ::testing::AddGlobalTestEnvironment(new SettingsSandbox);

} // namespace pelmio::test
