// A theme toggle on a large drawing: its scene takes the new colours in place
// instead of being drawn again, colour 7 comes out white on the dark canvas
// and black on the light one, and what an edit draws after the toggle takes
// the colours of the canvas it is drawn on. The reference is always a scene
// drawn afresh on the same background.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "app/canvas/raster.h"
#include "app/window/scene_controller.h"
#include "app/theme/theme_controller.h"
#include "core/commands/add_commands.h"
#include "documents_support.h"
#include "render/heavy_scene/heavy_road.h"
#include "render/heavy_scene/heavy_scene.h"
#include "render/lod.h"
#include "tests/support/fake_dialog_host.h"

using namespace pelmio;

// Named, not anonymous: the fixture is the base of the tests' classes.
namespace theme_recolour_test {

struct RoadGuard {
    RoadGuard() { install_heavy_road(); }
    ~RoadGuard() { set_heavy_road({}); }
};

/// Lines enough for the large-drawing road, by turns in colour 7 (by layer
/// 0), blue (too dark for the dark canvas) and yellow (too light for the
/// light one).
void write_coloured_lines(const QString& path, long long lines) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray text = "0\nSECTION\n2\nENTITIES\n";
    for (long long i = 0; i < lines; ++i) {
        text += "0\nLINE\n8\n0\n";
        if (i % 3 == 1) text += "62\n5\n";
        if (i % 3 == 2) text += "62\n2\n";
        text += "10\n" + QByteArray::number(i) + "\n20\n0\n11\n" + QByteArray::number(i) + "\n21\n1\n";
    }
    f.write(text + "0\nENDSEC\n0\nEOF\n");
}

/// The colours the bundles of a large-drawing scene paint with.
std::set<QString> bundle_colours(const HeavyScene& heavy) {
    std::set<QString> out;
    for (const std::unique_ptr<Bundle>& b : heavy.bundles())
        if (!b->empty()) out.insert(b->pen.color().name(QColor::HexArgb));
    return out;
}

/// The colours of the drawing drawn afresh on `background`.
std::set<QString> fresh_colours(const dxf::Document& doc, const QColor& background) {
    HeavyScene fresh(doc, render_config(background.name().toStdString()));
    fresh.emit_all();
    fresh.assemble();
    return bundle_colours(fresh);
}

const QString OPAQUE_WHITE = QStringLiteral("#ffffffff");
const QString OPAQUE_BLACK = QStringLiteral("#ff000000");

struct ThemeRecolour : ::testing::Test {
    RoadGuard road;
    QTemporaryDir dir;
    docs_test::Boxes boxes;
    std::unique_ptr<MainWindow> w;

    void SetUp() override {
        w = docs_test::window_in(dir);
        pelmio::fake_dialogs(*w).box = boxes.hook();
        w->theme().theme_image_root = dir.path();
        w->theme().set_canvas_bg_override(std::nullopt);
        const QString path = dir.filePath(QStringLiteral("coloured.dxf"));
        write_coloured_lines(path, LOD_MERGE_MIN_LINES + 1000);
        w->opening().open_path_sync(path);
        ASSERT_TRUE(w->document());
        ASSERT_TRUE(w->scene().shown_scene());
        ASSERT_TRUE(heavy_renderer_of(w->scene().shown_scene().get()));
    }
    HeavyScene& heavy() const { return *heavy_renderer_of(w->scene().shown_scene().get()); }
};

} // namespace theme_recolour_test

using namespace theme_recolour_test;

TEST_F(ThemeRecolour, TheSceneTakesTheColoursOfEachBackgroundInPlace) {
    ASSERT_EQ(w->theme().current_theme(), QStringLiteral("dark"));
    const QGraphicsScene* shown = w->scene().shown_scene().get();
    const std::set<QString> dark = bundle_colours(heavy());
    EXPECT_TRUE(dark.count(OPAQUE_WHITE));
    EXPECT_FALSE(dark.count(OPAQUE_BLACK));

    w->theme().toggle_theme();
    EXPECT_EQ(w->scene().shown_scene().get(), shown);
    const std::set<QString> light = bundle_colours(heavy());
    EXPECT_EQ(light, fresh_colours(*w->document(), w->theme().canvas_bg()));
    EXPECT_TRUE(light.count(OPAQUE_BLACK));
    EXPECT_FALSE(light.count(OPAQUE_WHITE));
    EXPECT_EQ(w->scene().shown_scene()->backgroundBrush().color(), w->theme().canvas_bg());
    for (const auto& [key, scene] : w->scene().lod_scene_cache()) {
        EXPECT_EQ(key.second, w->theme().canvas_bg().name());
        EXPECT_EQ(scene.get(), shown);
    }

    w->theme().toggle_theme();
    EXPECT_EQ(w->scene().shown_scene().get(), shown);
    EXPECT_EQ(bundle_colours(heavy()), dark);
}

TEST_F(ThemeRecolour, WhatAnEditDrawsAfterTheToggleFollowsTheNewBackground) {
    w->theme().toggle_theme();
    const QGraphicsScene* shown = w->scene().shown_scene().get();
    // A line of colour 7 far from the others, added as the line tool adds one.
    DocumentContext* ctx = w->context();
    ctx->cmd_history.execute(std::make_shared<AddEntityDirectCommand>(
        w->document(), "add_line", RecipeArgs{dxf::Vec3{-500, -500, 0}, dxf::Vec3{-400, -500, 0}}, RecipeKeywords{}));
    w->scene().refresh();
    EXPECT_EQ(w->scene().shown_scene().get(), shown);
    EXPECT_EQ(bundle_colours(heavy()), fresh_colours(*w->document(), w->theme().canvas_bg()));
    EXPECT_FALSE(bundle_colours(heavy()).count(OPAQUE_WHITE));
}

TEST_F(ThemeRecolour, AChosenBackgroundIsTakenInPlaceToo) {
    const QGraphicsScene* shown = w->scene().shown_scene().get();
    for (const char* colour : {"#F7F7F2", "#303B46", "#E4E9ED"}) {
        w->theme().set_canvas_bg(QString::fromLatin1(colour));
        EXPECT_EQ(w->scene().shown_scene().get(), shown) << colour;
        EXPECT_EQ(bundle_colours(heavy()), fresh_colours(*w->document(), QColor(QString::fromLatin1(colour))))
            << colour;
    }
    w->theme().set_canvas_bg(std::nullopt);
}
