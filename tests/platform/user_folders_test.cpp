/*
 * Checks where the program looks for its data, settings and documents as environment variables
 * change. The fixture first clears each variable that could influence the answer and moves HOME
 * into a temporary folder, then each test sets just the ones it is about. The paths are read again
 * after every change, so the lookups must not cache. When the test ends, ScopedEnv puts the
 * machine's own values back.
 */
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "platform/user_folders.h"

namespace pf = pelmio::platform;

namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
public:
    void set(const char* name, const QString& value) {
        remember(name);
        qputenv(name, value.toUtf8());
    }
    void unset(const char* name) {
        remember(name);
        qunsetenv(name);
    }
    ~ScopedEnv() {
        // A variable that was unset before is unset again instead of being left as an empty
        // string.
        for (const auto& [name, value] : saved_) {
            if (value) qputenv(name.c_str(), *value);
            else qunsetenv(name.c_str());
        }
    }

private:
    void remember(const char* name) {
        // Only the value from before the first change counts. The fixture unsets APPDATA and a
        // test then sets it; saving again at that point would record the fixture's unset state and
        // lose the real value.
        if (saved_.count(name)) return;
        // nullopt stands for "was not set", which an empty QByteArray could not be told apart
        // from.
        saved_[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    }
    std::map<std::string, std::optional<QByteArray>> saved_;
};

class UserFolders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        root = QDir::cleanPath(tmp.path());
        // Without this, a developer's own settings would decide the results.
        for (const char* name : {"LOCALAPPDATA", "APPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR",
                                 "PELMIO_AUTOSAVE_DIR", "PELMIO_TEMPLATE_DIR", "PELMIO_FIGURES_DIR",
                                 "PELMIO_RECENT_FILE", "PELMIO_PRESET_FILE", "PELMIO_GLOSSARY_FILE"})
            env.unset(name);
        env.set("HOME", root + "/home");
    }
    QTemporaryDir tmp;
    QString root;
    ScopedEnv env;
};

} // namespace

// Runs on every platform: the Windows variables are honoured on Linux too. LOCALAPPDATA carries
// the data and autosave folders, APPDATA the templates, figures and glossary.
TEST_F(UserFolders, WindowsVariablesWinWhenSet) {
    env.set("LOCALAPPDATA", root + "/local");
    env.set("APPDATA", root + "/roaming");
    EXPECT_EQ(pf::data_dir(), root + "/local/.pelmio");
    EXPECT_EQ(pf::autosave_dir(), root + "/local/.pelmio/autosave");
    EXPECT_EQ(pf::pelmio_app_data_dir(), root + "/roaming/Pelmio");
    EXPECT_EQ(pf::templates_dir(), root + "/roaming/Pelmio/templates");
    EXPECT_EQ(pf::figures_dir(), root + "/roaming/Pelmio/figures");
    EXPECT_EQ(pf::user_glossary_path(), root + "/roaming/Pelmio/glossary.tsv");
}

#ifndef Q_OS_WIN
TEST_F(UserFolders, XdgFoldersStandInWhenTheWindowsVariablesAreUnset) {
    env.set("XDG_DATA_HOME", root + "/xdg-data");
    env.set("XDG_CONFIG_HOME", root + "/xdg-config");
    env.set("XDG_DOCUMENTS_DIR", root + "/docs");
    EXPECT_EQ(pf::local_app_data_dir(), root + "/xdg-data");
    EXPECT_EQ(pf::data_dir(), root + "/xdg-data/.pelmio");
    EXPECT_EQ(pf::pelmio_app_data_dir(), root + "/xdg-config/Pelmio");
    // Recent files and presets live in the documents folder, not beside the other settings.
    EXPECT_EQ(pf::recent_files_path(), root + "/docs/dxf_editor_recent.json");
    EXPECT_EQ(pf::preset_file_path(), root + "/docs/dxf_editor_presets.json");
}

// With the XDG variables cleared as well, the standard XDG defaults below HOME apply.
TEST_F(UserFolders, HomeFoldersWhenNothingIsSet) {
    EXPECT_EQ(pf::local_app_data_dir(), root + "/home/.local/share");
    EXPECT_EQ(pf::roaming_app_data_dir(), root + "/home/.config");
}
#endif

TEST_F(UserFolders, PelmioVariablesMoveTheirFolderOrFile) {
    env.set("LOCALAPPDATA", root + "/local");
    // The lookup is kept as a function pointer so that it can be called anew after each change of
    // the variable.
    struct Case { const char* var; QString value; QString (*read)(); QString expected; };
    const Case cases[] = {
        {"PELMIO_AUTOSAVE_DIR", "  " + root + "/as  ", pf::autosave_dir, root + "/as"},
        {"PELMIO_TEMPLATE_DIR", root + "/tpl", pf::templates_dir, root + "/tpl"},
        {"PELMIO_FIGURES_DIR", root + "/fig", pf::figures_dir, root + "/fig"},
        {"PELMIO_RECENT_FILE", root + "/r.json", pf::recent_files_path, root + "/r.json"},
        {"PELMIO_PRESET_FILE", root + "/p.json", pf::preset_file_path, root + "/p.json"},
        {"PELMIO_GLOSSARY_FILE", root + "/用語.csv", pf::user_glossary_path, root + "/用語.csv"},
    };
    for (const Case& c : cases) {
        env.set(c.var, c.value);
        EXPECT_EQ(c.read(), c.expected) << c.var;
        // The path must then fall back to some other place; which one is covered by the tests
        // above.
        env.set(c.var, "");  // empty counts as unset
        EXPECT_NE(c.read(), c.expected) << c.var;
    }
}

// Asking for a path has no side effects; not even the parent folder named by the variable may
// appear.
TEST_F(UserFolders, LookingUpAFolderNeverCreatesIt) {
    env.set("LOCALAPPDATA", root + "/local");
    EXPECT_FALSE(QDir(pf::data_dir()).exists());
    EXPECT_FALSE(QDir(root + "/local").exists());
}
