// The quick colour workflow on files: presets applied to a loaded drawing,
// DXF written over itself with or without a backup, JWW never written.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/user_error.h"
#include "core/commands/property_commands.h"
#include "dxf/document/document.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "modules/io/color_presets/workflow_engine.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "tests/corpus_dir.h"
#include "tests/test_paths.h"

using namespace pelmio;

namespace {

// A file that cannot be opened gives an empty array, the same answer as an empty file.
QByteArray read_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::string utf8(const QString& text) { return text.toStdString(); }

// The name must match exactly, emoji included. An unknown name throws instead of giving an empty
// preset, which would colour nothing and let some tests pass for the wrong reason.
ColorPreset builtin(const std::string& name) {
    for (const ColorPreset& p : builtin_presets())
        if (p.name == name) return p;
    throw std::logic_error("no built-in preset " + name);
}

/// Layers 0, WALL (ACI 3) and DOOR (true colour), a by-layer line on each,
/// and a red line on WALL; saved to `path`.
void write_plan(const QString& path) {
    auto doc = dxf::new_document();
    doc->layers().add("WALL");
    dxf::Layer(doc->layers().get("WALL")).set_color(3);
    doc->layers().add("DOOR");
    dxf::Layer(doc->layers().get("DOOR")).set_true_color(0x336699);
    dxf::BlockLayout& msp = doc->modelspace();
    for (const char* layer : {"0", "WALL", "DOOR"}) dxf::add_line(msp, {0, 0, 0}, {1, 0, 0}, {{"layer", std::string(layer)}});
    // The only entity with a colour of its own, so a preset that recolours by-layer entities must
    // pass it over.
    dxf::add_line(msp, {0, 1, 0}, {1, 1, 0}, {{"layer", std::string("WALL")}, {"color", std::int64_t{1}}});
    dxf::saveas(*doc, std::filesystem::u8path(utf8(path)));
}

std::optional<std::int64_t> layer_rgb(dxf::Document& doc, const std::string& name) {
    return dxf::Layer(doc.layers().get(name)).true_color();
}

/// The plan written to a temporary folder and loaded.
struct LoadedPlan {
    // The member order matters: `path` is built from `dir`, so `dir` must come first. Being first,
    // it is also destroyed last, after the engine.
    QTemporaryDir dir;
    QString path = dir.filePath("plan.dxf");
    WorkflowEngine engine;
    LoadedPlan() {
        write_plan(path);
        engine.load(utf8(path));
    }
};

/// A writable copy of a corpus drawing in `dir`.
QString corpus_copy(const QTemporaryDir& dir, const char* name) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile::copy(QString::fromStdString(test::corpus_file(std::string("dxf/") + name).string()), path);
    // A copy can carry the source's permissions, and a read-only corpus file would then make the
    // save over the copy fail.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

} // namespace

TEST(WorkflowEngine, AllBlackGivesLayersAndByLayerEntitiesBlack) {
    LoadedPlan plan;
    WorkflowEngine& engine = plan.engine;
    const std::vector<CommandPtr> done = engine.apply_preset(builtin("📄 すべて黒 (印刷用)"));
    // The order is part of the result: the layers' command first, then the one for the entities.
    ASSERT_EQ(done.size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<BatchLayerColorCommand>(done[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<FlattenColorCommand>(done[1]));
    // The colour is packed as 0xRRGGBB, so black is 0. A layer with no true colour gives an empty
    // optional, which is not equal to 0 and fails here.
    for (const char* layer : {"0", "WALL", "DOOR"}) EXPECT_EQ(layer_rgb(*engine.doc, layer), 0) << layer;
    int black = 0;
    for (const dxf::EntityPtr& e : engine.doc->modelspace()) {
        // The red line on WALL must keep its index 1 and gain no true colour.
        if (e->color() == 1) {
            EXPECT_FALSE(e->has("true_color"));
            continue;
        }
        // A by-layer line no longer holds the by-layer index 256 afterwards; the true colour 0
        // gives it its black.
        EXPECT_EQ(e->color(), 0);
        EXPECT_EQ(std::get<std::int64_t>(*e->get("true_color")), 0);
        ++black;
    }
    // One by-layer line each on 0, WALL and DOOR; the red one is not counted.
    EXPECT_EQ(black, 3);
}

TEST(WorkflowEngine, TheStarColoursEveryLayerTheMapDoesNotName) {
    LoadedPlan plan;
    WorkflowEngine& engine = plan.engine;
    // The key "wall" has to reach layer WALL, so names match without regard to case, and a named
    // layer wins over the star. With the last member false, only the layer command comes back.
    const std::vector<CommandPtr> done =
        engine.apply_preset({"mine", {{"*", {10, 20, 30}}, {"wall", {200, 0, 0}}}, false});
    ASSERT_EQ(done.size(), 1u);
    // 200 is 0xC8, so {200, 0, 0} packs to 0xC80000; likewise {10, 20, 30} packs to 0x0A141E.
    EXPECT_EQ(layer_rgb(*engine.doc, "WALL"), 0xC80000);
    EXPECT_EQ(layer_rgb(*engine.doc, "0"), 0x0A141E);
    EXPECT_EQ(layer_rgb(*engine.doc, "DOOR"), 0x0A141E);
    EXPECT_EQ(std::dynamic_pointer_cast<BatchLayerColorCommand>(done[0])->_old_colors.size(), 3u);
}

TEST(WorkflowEngine, ThePresetWithoutColoursRunsNothing) {
    LoadedPlan plan;
    WorkflowEngine& engine = plan.engine;
    // Comparing the whole written text catches a change anywhere in the drawing, not just in its
    // colours.
    const std::string before = dxf::write_string(*engine.doc);
    EXPECT_TRUE(engine.apply_preset(builtin("🔄 ByLayer 復元 (元色に戻す)")).empty());
    EXPECT_EQ(dxf::write_string(*engine.doc), before);
}

TEST(WorkflowEngine, WithoutADrawingEveryStepRefusesInJapanese) {
    WorkflowEngine engine;
    // True only for a UserError that carries the Japanese message. A step that returns gives
    // false, and an exception not derived from UserError escapes and fails the test.
    const auto refuses = [](const std::function<void()>& step) {
        try {
            step();
        } catch (const UserError& e) {
            return std::string(e.what()).find("図面が読み込まれていません") != std::string::npos;
        }
        return false;
    };
    EXPECT_TRUE(refuses([&] { engine.apply_preset(builtin("🎨 青系統一")); }));
    EXPECT_TRUE(refuses([&] { engine.save("/tmp/never.dxf"); }));
    EXPECT_TRUE(refuses([&] { engine.save_inplace(true); }));
}

TEST(WorkflowEngine, AFailedLoadKeepsTheDrawingLoadedBefore) {
    LoadedPlan plan;
    WorkflowEngine& engine = plan.engine;
    const dxf::Document* before = engine.doc.get();
    // The new drawing may replace the old one only after its load has succeeded, so both the
    // pointer and the path must still be those of the plan.
    EXPECT_ANY_THROW(engine.load(utf8(plan.dir.filePath("missing.dxf"))));
    EXPECT_EQ(engine.doc.get(), before);
    EXPECT_EQ(engine.filepath, utf8(plan.path));
}

TEST(WorkflowEngine, ADxfIsWrittenOverItselfWithABackupOnlyWhenAsked) {
    QTemporaryDir dir;
    const QString path = dir.filePath("plan.dxf");
    for (const bool backup : {true, false}) {
        // Written anew in each round, because the round before saved its recoloured drawing to
        // this path.
        write_plan(path);
        // The first round leaves a backup behind, which would make the second round's check for
        // none fail.
        QFile::remove(path + ".bak");
        const QByteArray before = read_bytes(path);
        WorkflowEngine engine;
        engine.load(utf8(path));
        engine.apply_preset(builtin("🎨 赤強調 (チェック用)"));
        EXPECT_EQ(engine.save_inplace(backup), utf8(path));
        EXPECT_EQ(QFile::exists(path + ".bak"), backup);
        if (backup) {
            EXPECT_EQ(read_bytes(path + ".bak"), before);
        }
        EXPECT_EQ(engine.doc->filename(), std::filesystem::u8path(utf8(path)));
        // Asserted, because the next line dereferences it.
        ASSERT_TRUE(engine.last_save);
        EXPECT_EQ(engine.last_save->bak_path.has_value(), backup);
        // Read back from disk, so this proves the save and not just the drawing in memory;
        // 0xDC1E1E is 220, 30, 30.
        EXPECT_EQ(layer_rgb(*load_dxf(utf8(path)), "WALL"), 0xDC1E1E);
    }
}

TEST(WorkflowEngine, AJwwSourceIsNeverWrittenAndGetsAFreeDxfName) {
    QTemporaryDir dir;
    const QString jww = dir.filePath("plan.jww");
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(PELMIO_TEST_DATA_DIR) + QStringLiteral("/jww/every_class_420.jww"), jww));
    const QByteArray original = read_bytes(jww);
    std::vector<std::string> written;
    // Each run has a new engine but the same folder, so only the files already there can push the
    // name on: plan.dxf, then plan_色編集.dxf, then plan_色編集2.dxf.
    for (int run = 0; run < 3; ++run) {
        WorkflowEngine engine;
        engine.load(utf8(jww));
        engine.apply_preset(builtin("📄 すべて黒 (印刷用)"));
        written.push_back(engine.save_inplace(true));
        EXPECT_FALSE(WorkflowEngine::same_file(written.back(), utf8(jww)));
        EXPECT_EQ(layer_rgb(*load_dxf(written.back()), "0"), 0);
    }
    EXPECT_EQ(written, (std::vector<std::string>{utf8(dir.filePath("plan.dxf")), utf8(dir.filePath("plan_色編集.dxf")),
                                                 utf8(dir.filePath("plan_色編集2.dxf"))}));
    EXPECT_EQ(read_bytes(jww), original);
    // No backup of the JWW either, although every run asked for one.
    EXPECT_FALSE(QFile::exists(jww + ".bak"));
}

TEST(WorkflowEngine, SameFileComparesAbsolutePaths) {
    QTemporaryDir dir;
    const QString path = dir.filePath("plan.dxf");
    write_plan(path);
    // The folder "sub" is never created, so the ".." has to be resolved in the path's text,
    // without asking the disk.
    EXPECT_TRUE(WorkflowEngine::same_file(utf8(path), utf8(dir.path() + "/sub/../plan.dxf")));
    EXPECT_FALSE(WorkflowEngine::same_file(utf8(path), utf8(dir.filePath("plan2.dxf"))));
}

TEST(WorkflowEngine, RealDrawingsKeepTheirPresetColoursThroughASave) {
    PELMIO_REQUIRE_CORPUS();
    QTemporaryDir dir;
    for (const char* name : {"colors.dxf", "dxf_unicode.dxf"}) {
        const QString path = corpus_copy(dir, name);
        WorkflowEngine engine;
        engine.load(utf8(path));
        engine.apply_preset(builtin("🎨 青系統一"));
        engine.save_inplace(false);
        const auto reread = load_dxf(utf8(path));
        // Every layer of the table is checked, since the preset must reach them all; 0x3C64B4 is
        // 60, 100, 180.
        for (const dxf::RowPtr& row : reread->layers())
            EXPECT_EQ(dxf::Layer(row).true_color(), 0x3C64B4) << name << " " << row->name();
    }
}

TEST(WorkflowEngine, ColoursThatAnOldVersionCannotKeepAreRefusedBeforeAnyChange) {
    PELMIO_REQUIRE_CORPUS();
    QTemporaryDir dir;
    // DXF has true colours only from R2004 on, so neither an R12 nor an R2000 drawing can store
    // the preset's colours.
    for (const char* name : {"ASCII_R12.dxf", "mtext_columns_R2000.dxf"}) {
        const QString path = corpus_copy(dir, name);
        WorkflowEngine engine;
        engine.load(utf8(path));
        const std::string before = dxf::write_string(*engine.doc);
        EXPECT_THROW(engine.apply_preset(builtin("📄 すべて黒 (印刷用)")), UserError) << name;
        // The same text after the throw shows that the refusal comes before the first layer is
        // touched, so there is nothing to roll back.
        EXPECT_EQ(dxf::write_string(*engine.doc), before) << name;
        // Without colours nothing needs a true colour.
        EXPECT_TRUE(engine.apply_preset(builtin("🔄 ByLayer 復元 (元色に戻す)")).empty());
    }
}
