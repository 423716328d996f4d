// The preset file: built-in presets on first start, the order of the store,
// import and export, and files that cannot be read as they should.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/base/user_error.h"
#include "modules/io/color_presets/preset_store.h"

using namespace pelmio;

namespace {

// Exercises the preset store against real files in temporary folders, comparing the names it holds
// in memory with the JSON on disk. A store reads its file when constructed, falls back to the
// built-in presets when there is nothing usable, and writes the file again after changes. The
// helpers read and write raw bytes, so the tests can plant broken content and see exactly what was
// saved. Each test has its own folder and shares no files with the others.
QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE works only in a function returning void and leaves just this helper, so the calling
// test goes on after a failure. The file is closed on return, before a store opens it.
void write_all(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Taken from the code's own list, so tests using it follow a change to the built-ins; the
// first-start test spells the names out.
std::vector<std::string> builtin_names() {
    std::vector<std::string> names;
    for (const ColorPreset& p : builtin_presets()) names.push_back(p.name);
    return names;
}

/// The names in a preset file, in file order.
std::vector<std::string> names_in_file(const QString& path) {
    std::vector<std::string> names;
    const QByteArray bytes = read_all(path);
    // Text that is not JSON, or an entry without a name, throws here and fails the calling test.
    for (const auto& object : nlohmann::json::parse(bytes.begin(), bytes.end()))
        names.push_back(object.at("name").get<std::string>());
    return names;
}

std::string s(const QString& text) { return text.toStdString(); }

} // namespace

TEST(PresetStore, FirstStartWritesTheFiveBuiltInsInOrder) {
    QTemporaryDir dir;
    const QString file = dir.filePath("Documents/dxf_editor_presets.json");
    // The variable has to be set before the store is constructed without a path, and it is removed
    // right afterwards so that later tests are not redirected.
    qputenv("PELMIO_PRESET_FILE", file.toUtf8());
    QDir().mkpath(dir.filePath("Documents"));
    const PresetStore store;
    qunsetenv("PELMIO_PRESET_FILE");
    EXPECT_EQ(store.path(), s(file));
    const std::vector<std::string> expected = {"📄 すべて黒 (印刷用)", "🎨 控えめグレー (薄い)", "🎨 青系統一",
                                               "🎨 赤強調 (チェック用)", "🔄 ByLayer 復元 (元色に戻す)"};
    EXPECT_EQ(store.names(), expected);
    EXPECT_EQ(names_in_file(file), expected);
    // The file is indented by two, keeps its Japanese as it is and its members in order.
    const QString text = QString::fromUtf8(read_all(file));
    EXPECT_TRUE(text.contains(QStringLiteral("  {\n    \"name\": \"📄 すべて黒 (印刷用)\",\n    \"layer_colors\": {\n      \"*\": [")))
        << s(text);
    EXPECT_TRUE(text.contains(QStringLiteral("\"layer_colors\": {},\n    \"flatten\": false"))) << s(text);
    EXPECT_TRUE(store.get("📄 すべて黒 (印刷用)")->flatten);
    EXPECT_EQ(store.get("🎨 青系統一")->layer_colors.at("*"), (ColorTriple{60, 100, 180}));
}

TEST(PresetStore, AnEmptyArrayIsReplacedByTheBuiltIns) {
    QTemporaryDir dir;
    const QString file = dir.filePath("presets.json");
    write_all(file, "[]");
    // An empty array is valid JSON, so it is not treated as damage: the built-ins are written
    // without a notice.
    PresetStore store(s(file));
    EXPECT_EQ(store.names(), builtin_names());
    EXPECT_EQ(names_in_file(file), builtin_names());
    EXPECT_EQ(store.take_notice(), "");
    // One file in the folder means that nothing was moved aside.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST(PresetStore, AnUnreadableFileIsMovedAsideToAFreeNameAndReportedOnce) {
    QTemporaryDir dir;
    const QString file = dir.filePath("presets.json");
    // Not JSON, an object instead of an array, and an array of nothing usable.
    for (const QByteArray& broken : {QByteArray("[{\"name\": \"mine\", "), QByteArray("{\"name\": \"mine\"}"),
                                     QByteArray("[1, \"two\"]"), QByteArray("\xff\xfe[")}) {
        // An older file already moved aside keeps its name too.
        write_all(dir.filePath("presets.unreadable.json"), "older");
        write_all(file, broken);
        PresetStore store(s(file));
        EXPECT_EQ(store.names(), builtin_names());
        const std::string notice = store.take_notice();
        // The first name for a moved file is already taken by the older one, so the number 2 is
        // used.
        EXPECT_NE(notice.find("presets.unreadable2.json"), std::string::npos) << notice;
        // Taking the notice clears it, so a second call gives an empty string.
        EXPECT_EQ(store.take_notice(), "");
        // The moved file must keep the broken content byte for byte, as it is the user's data.
        EXPECT_EQ(read_all(dir.filePath("presets.unreadable2.json")), broken);
        EXPECT_EQ(read_all(dir.filePath("presets.unreadable.json")), "older");
        EXPECT_EQ(names_in_file(file), builtin_names());
        // Frees the name for the next round, which again expects the number 2.
        QFile::remove(dir.filePath("presets.unreadable2.json"));
    }
}

TEST(PresetStore, BadColoursAndMembersOfTheWrongTypeAreSkipped) {
    QTemporaryDir dir;
    const QString file = dir.filePath("presets.json");
    write_all(file, R"([
      {"name": "mixed", "flatten": "yes", "layer_colors": {
         "OK": [1, 2, 3], "SHORT": [1, 2], "LONG": [1, 2, 3, 4], "HIGH": [1, 2, 256], "LOW": [-1, 0, 0],
         "REAL": [1.5, 2, 3], "TEXT": "red", "NESTED": [[1], 2, 3], "EMPTY": []}},
      {"name": 7, "layer_colors": [1, 2, 3], "flatten": true},
      "not a preset",
      {"name": "later"}
    ])");
    PresetStore store(s(file));
    // Of the four entries just the bare string is dropped. The object whose name is a number stays
    // with an empty name, and "later" stays although it has no other members.
    EXPECT_EQ(store.names(), (std::vector<std::string>{"mixed", "", "later"}));
    const ColorPreset mixed = *store.get("mixed");
    // A colour needs exactly three whole numbers from 0 to 255. SHORT and LONG have the wrong
    // count, HIGH has 256, LOW has -1 and REAL has 1.5, so OK alone remains.
    EXPECT_EQ(mixed.layer_colors, (std::map<std::string, ColorTriple>{{"OK", {1, 2, 3}}}));
    // The text "yes" is not a boolean, so flatten takes its default, false.
    EXPECT_FALSE(mixed.flatten);
    const ColorPreset unnamed = *store.get("");
    EXPECT_TRUE(unnamed.layer_colors.empty());
    EXPECT_TRUE(unnamed.flatten);
    // Skipped members cause no notice, unlike a file in which nothing is usable.
    EXPECT_EQ(store.take_notice(), "");
}

TEST(PresetStore, ReplacingByNameKeepsThePlaceAndEveryChangeIsWritten) {
    QTemporaryDir dir;
    const QString file = dir.filePath("presets.json");
    PresetStore store(s(file));
    store.add({"mine", {{"WALL", {1, 2, 3}}}, false});
    // This name is already a built-in, so it is replaced where it stands and the expected list
    // grows by "mine" alone.
    store.add({"🎨 青系統一", {{"*", {9, 9, 9}}}, false});
    std::vector<std::string> expected = builtin_names();
    expected.push_back("mine");
    EXPECT_EQ(store.names(), expected);
    EXPECT_EQ(names_in_file(file), expected);
    // A second store opened on the same file shows that the new colour was saved and not just held
    // in memory.
    EXPECT_EQ(PresetStore(s(file)).get("🎨 青系統一")->layer_colors.at("*"), (ColorTriple{9, 9, 9}));

    // Removing a name that is not there still writes the file.
    QFile::remove(file);
    store.remove("absent");
    EXPECT_EQ(names_in_file(file), expected);
    store.remove("mine");
    expected.pop_back();
    EXPECT_EQ(names_in_file(file), expected);
}

TEST(PresetStore, ImportTakesNamedObjectsAndExportWritesTheStore) {
    QTemporaryDir dir;
    PresetStore store(s(dir.filePath("presets.json")));
    const QString import = dir.filePath("import.json");
    write_all(import, R"json([{"name": "A", "layer_colors": {"*": [1, 1, 1]}}, {"layer_colors": {}},
                          {"name": "", "flatten": true}, {"name": "📄 すべて黒 (印刷用)", "flatten": false}])json");
    // Two of the four objects count: A is new and the black preset replaces a built-in. The one
    // without a name and the one with an empty name are passed over.
    EXPECT_EQ(store.import_json(s(import)), 2);
    EXPECT_FALSE(store.get("📄 すべて黒 (印刷用)")->flatten);
    EXPECT_EQ(store.names().back(), "A");
    EXPECT_EQ(names_in_file(dir.filePath("presets.json")), store.names());

    const QString exported = dir.filePath("export.json");
    // Five built-ins plus A make six; the replaced preset adds none.
    EXPECT_EQ(store.export_json(s(exported)), 6);
    EXPECT_EQ(read_all(exported), read_all(dir.filePath("presets.json")));

    // For an import, an object instead of an array is an error raised to the caller; nothing is
    // moved aside or replaced by built-ins.
    write_all(import, "{\"name\": \"A\"}");
    EXPECT_THROW(store.import_json(s(import)), UserError);
    EXPECT_THROW(store.import_json(s(dir.filePath("missing.json"))), UserError);
    EXPECT_THROW(store.export_json(s(dir.filePath("no/such/folder/export.json"))), UserError);
    // The failed imports and the failed export leave the store with the same six presets.
    EXPECT_EQ(store.names().size(), 6u);
}
