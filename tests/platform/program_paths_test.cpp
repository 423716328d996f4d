/*
 * Checks the private temporary folder and the replacing of whole files, on a real file system. The
 * fixture points the environment at a throwaway folder, so the lookup builds its per-user folder
 * there and the tests can inspect its mode or put something in its way beforehand. Both functions
 * report trouble by value: an empty path from one, a non-empty message from the other.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/program_paths.h"

using namespace pelmio::platform;

namespace {

/// XDG_RUNTIME_DIR unset and the system temporary folder moved into a test folder.
struct PrivateTemp : ::testing::Test {
    // The expected path carries the user id, so two users sharing one temporary folder get
    // separate folders.
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        saved_runtime = qgetenv("XDG_RUNTIME_DIR");
        saved_tmpdir = qgetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", tmp.path().toUtf8());
        own = tmp.filePath(QStringLiteral("pelmio-%1").arg(getuid()));
    }
    void TearDown() override {
        qputenv("XDG_RUNTIME_DIR", saved_runtime);
        qputenv("TMPDIR", saved_tmpdir);
    }
    static int mode_of(const QString& path) {
        // lstat looks at the entry itself; stat would follow a link and report the mode of its
        // target.
        struct stat info {};
        lstat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 0777;
    }
    QTemporaryDir tmp;
    QByteArray saved_runtime, saved_tmpdir;
    QString own;
};

} // namespace

TEST_F(PrivateTemp, MadeForThisUserAlone) {
    EXPECT_EQ(private_temp_dir(), own);
    EXPECT_EQ(mode_of(own), 0700);
    // One that another program left open to all is closed again.
    ASSERT_EQ(chmod(QFile::encodeName(own).constData(), 0777), 0);
    EXPECT_EQ(private_temp_dir(), own);
    EXPECT_EQ(mode_of(own), 0700);
}

TEST_F(PrivateTemp, APlantedLinkOrFileIsRefused) {
    QTemporaryDir elsewhere;
    // The link leads to a real folder, so a check that followed links would accept it.
    ASSERT_TRUE(QFile::link(elsewhere.path(), own));
    QString error;
    EXPECT_EQ(private_temp_dir(&error), QString());
    EXPECT_FALSE(error.isEmpty());
    // Removes the link, not the folder it points to, and frees the name for the plain file.
    ASSERT_TRUE(QFile::remove(own));
    QFile plain(own);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_EQ(private_temp_dir(), QString());
}

TEST_F(PrivateTemp, TheRuntimeFolderComesFirst) {
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EXPECT_EQ(private_temp_dir(), QDir::cleanPath(runtime.path()));
    // The fallback folder must not be created as a side effect when the runtime folder is used.
    EXPECT_FALSE(QFileInfo::exists(own));
}

TEST(ReplaceFile, WritesWholeFilesOverTheOld) {
    QTemporaryDir dir;
    EXPECT_EQ(replace_file(dir.path(), "r.txt", "exit=3\n"), QString());
    EXPECT_EQ(replace_file(dir.path(), "r.txt", "exit=0\n"), QString());
    QFile f(dir.filePath("r.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("exit=0\n"));
    // The parent folder is missing and is not created; the call answers with a message.
    EXPECT_FALSE(replace_file(dir.filePath("none/deeper"), "r.txt", "x").isEmpty());
}
