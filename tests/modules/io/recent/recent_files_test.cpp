/*
 * Tests the list of recently opened drawings against real files in temporary folders. Adding a
 * path resolves it, puts it first and saves the list as JSON, and a second RecentFiles on the same
 * file shows what was saved. The stored list comes from entries, while files leaves out paths that
 * no longer exist. Since adding also drops vanished paths, the tests create a real file before
 * they add it.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "modules/io/recent/recent_files.h"

using pelmio::RecentFiles;

namespace {

// Creates the file before asking for its canonical path, because Qt returns an empty one for a
// file that does not exist. The canonical form matches what the list stores, even when the
// temporary folder is reached through a link.
QString touch(const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("0\nEOF\n");
    return QFileInfo(path).canonicalFilePath();
}

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(RecentFiles, KeepsTenAbsolutePathsNewestFirst) {
    QTemporaryDir dir;
    RecentFiles recent(dir.filePath("recent.json"));
    QStringList added;
    // The expected order is built alongside: after the loop added runs from d11 down to d0, and
    // its head must equal the list.
    for (int i = 0; i < 12; ++i) {
        added.prepend(touch(dir, QStringLiteral("d%1.dxf").arg(i)));
        recent.add(added.first());
    }
    ASSERT_EQ(recent.entries().size(), RecentFiles::MAX_ITEMS);
    EXPECT_EQ(recent.entries(), added.mid(0, RecentFiles::MAX_ITEMS));
    for (const QString& path : recent.entries()) EXPECT_TRUE(QDir::isAbsolutePath(path)) << path.toStdString();

    // Re-adding a listed path moves it to the top without a duplicate.
    recent.add(added[5]);
    // This is d6.dxf, which stood sixth behind d11 to d7 and is now first.
    EXPECT_EQ(recent.entries().first(), added[5]);
    EXPECT_EQ(recent.entries().size(), RecentFiles::MAX_ITEMS);
    EXPECT_EQ(recent.entries().count(added[5]), 1);

    // The file holds the same list, and a new reader sees it.
    EXPECT_EQ(RecentFiles(dir.filePath("recent.json")).entries(), recent.entries());
}

TEST(RecentFiles, RelativePathsAndLinksAreResolved) {
    QTemporaryDir dir;
    const QString target = touch(dir, "real.dxf");
    ASSERT_TRUE(QFile::link(target, dir.filePath("link.dxf")));
    RecentFiles recent(dir.filePath("recent.json"));
    recent.add(dir.filePath("link.dxf"));
    const QString cwd = QDir::currentPath();
    // A relative path is resolved against the current folder, which is therefore changed for this
    // one call and put back before the check.
    QDir::setCurrent(dir.path());
    recent.add("real.dxf");
    QDir::setCurrent(cwd);
    // The link and the relative name lead to the same file, hence one entry.
    EXPECT_EQ(recent.entries(), QStringList{target});
}

TEST(RecentFiles, VanishedFilesAreHiddenAtOnceAndDroppedAtTheNextAdd) {
    QTemporaryDir dir;
    RecentFiles recent(dir.filePath("recent.json"));
    const QString a = touch(dir, "a.dxf"), b = touch(dir, "b.dxf"), c = touch(dir, "c.dxf");
    recent.add(a);
    recent.add(b);
    QFile::remove(a);
    EXPECT_EQ(recent.files(), QStringList{b});
    EXPECT_EQ(recent.entries(), (QStringList{b, a}));  // not changed by reading
    recent.add(c);
    EXPECT_EQ(recent.entries(), (QStringList{c, b}));
}

TEST(RecentFiles, RemoveWritesOnlyWhenSomethingWent) {
    QTemporaryDir dir;
    const QString file = dir.filePath("recent.json");
    RecentFiles recent(file);
    const QString a = touch(dir, "a.dxf"), b = touch(dir, "b.dxf");
    recent.add(a);
    recent.add(b);
    // With the file gone, its return shows that a write took place. Removing an unlisted path must
    // not bring it back; removing a must, with the list still held in memory.
    QFile::remove(file);
    recent.remove(dir.filePath("none.dxf"));
    EXPECT_FALSE(QFile::exists(file));
    recent.remove(a);
    EXPECT_EQ(RecentFiles(file).entries(), QStringList{b});
    recent.clear();
    EXPECT_EQ(read_all(file), QByteArray("[]"));
}

TEST(RecentFiles, FileFormatIsOneLineWithPlainUnicode) {
    const QStringList items{QStringLiteral("C:\\図面\\平面 \"1\".dxf"), QStringLiteral("/tmp/b.dxf")};
    // Backslashes and quotes are escaped, and entries are joined by a comma and a space. Reading
    // the result back has to give the same list.
    const QByteArray json = RecentFiles::to_json(items);
    EXPECT_EQ(json, QStringLiteral("[\"C:\\\\図面\\\\平面 \\\"1\\\".dxf\", \"/tmp/b.dxf\"]").toUtf8());
    EXPECT_FALSE(json.contains('\n'));
    EXPECT_FALSE(json.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(RecentFiles::from_json(json), items);
}

TEST(RecentFiles, UnreadableContentGivesAnEmptyListAndIsOverwritten) {
    struct Case { const char* bytes; QStringList expected; };
    // Content other than an array reads as an empty list. From the array the one non-empty string
    // survives; the number, the empty string, null and the nested list are skipped.
    for (const Case& c : {Case{"not json", {}}, Case{"{\"a\": 1}", {}}, Case{"\"x\"", {}},
                          Case{"[1, \"\", null, \"/a.dxf\", [\"/b\"]]", {"/a.dxf"}}}) {
        QTemporaryDir dir;
        const QString file = dir.filePath("recent.json");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        EXPECT_EQ(RecentFiles(file).entries(), c.expected) << c.bytes;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath("recent.json");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{broken");
    f.close();
    RecentFiles recent(file);
    const QString a = touch(dir, "a.dxf");
    // Adding to a list that could not be read replaces the broken file with valid JSON.
    recent.add(a);
    EXPECT_EQ(RecentFiles::from_json(read_all(file)), QStringList{a});
}

TEST(RecentFiles, EnvironmentVariableNamesTheFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath("sub/elsewhere.json");
    QDir().mkpath(dir.filePath("sub"));
    qputenv("PELMIO_RECENT_FILE", file.toUtf8());
    RecentFiles recent;
    // The path was taken in the constructor, so unsetting the variable here does not change where
    // the list is saved.
    qunsetenv("PELMIO_RECENT_FILE");
    EXPECT_EQ(recent.file(), file);
    recent.add(touch(dir, "a.dxf"));
    EXPECT_TRUE(QFile::exists(file));
}

TEST(FoldPath, WindowsRulesIgnoreCaseAndSlashDirection) {
    // The second argument switches the Windows rules on; without them a difference in case is a
    // different path.
    EXPECT_EQ(pelmio::fold_path("C:\\Plans\\A.DXF", true), pelmio::fold_path("c:/plans/a.dxf", true));
    EXPECT_NE(pelmio::fold_path("/plans/A.dxf", false), pelmio::fold_path("/plans/a.dxf", false));
}
