// Every test of this binary runs against a settings store and per-user
// folders in a temporary folder, never against the real user's.
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/base/settings.h"
#include "platform/user_folders.h"

namespace {

class UserSandbox : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        const QString root = dir_.path();
        // Each format has its own search path, and a QSettings built from organisation and
        // application names uses the native one.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + "/settings");
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root + "/settings");
        for (const char* name : {"LOCALAPPDATA", "APPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"})
            qputenv(name, (root + "/" + name).toUtf8());
        qputenv("TMPDIR", (root + "/tmp").toUtf8());
        // QDir::tempPath only names the folder, so it must exist before a test creates files
        // there.
        QDir().mkpath(root + "/tmp");
        // A value inherited from the shell must not change how the tests run.
        qunsetenv("PELMIO_RENDER");
    }
    static QString root() { return instance_ ? instance_->dir_.path() : QString(); }
    UserSandbox() { instance_ = this; }

private:
    QTemporaryDir dir_;
    static inline UserSandbox* instance_ = nullptr;
};

// The initialiser runs before main, so the environment is registered before the tests start.
// GoogleTest owns and deletes it, which also removes the temporary folder.
[[maybe_unused]] ::testing::Environment* const sandbox = ::testing::AddGlobalTestEnvironment(new UserSandbox);

} // namespace

TEST(UserSandbox, SettingsAndFoldersLiveInTheTemporaryFolder) {
    const QString root = UserSandbox::root();
    ASSERT_FALSE(root.isEmpty());
    QSettings settings(pelmio::SETTINGS_ORGANISATION, pelmio::SETTINGS_APPLICATION);
    EXPECT_TRUE(settings.fileName().startsWith(root)) << settings.fileName().toStdString();
    // The temporary folder may be reached through a symbolic link, so both spellings of its path
    // are accepted.
    EXPECT_TRUE(pelmio::platform::data_dir().startsWith(QDir(root).canonicalPath()) ||
                pelmio::platform::data_dir().startsWith(root));
    EXPECT_TRUE(QDir::tempPath().startsWith(QDir(root).canonicalPath()) || QDir::tempPath().startsWith(root));
}
