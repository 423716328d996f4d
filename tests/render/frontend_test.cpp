/*
 * Renders small drawings built in memory into Qt scenes and checks which entities got items, in
 * what colour, where and on which layer. The tests find items by the entity handle stored in the
 * item data, and read missing blocks and broken entities from properties of the scene. Others
 * check how a background is judged dark, which fonts replace CAD fonts, and the glyph outlines of
 * the Qt engine. The last test renders the layouts of a directory of real DXF files.
 */
#include <gtest/gtest.h>

#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <cmath>
#include <filesystem>

#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "dxf/draw/recording_backend.h"
#include "dxf/entities/factories.h"
#include "dxf/text/font_manager.h"
#include "render/frontend.h"
#include "render/qt_backend.h"
#include "render/qt_font_engine.h"
#include "tests/corpus_dir.h"
#include "tests/test_paths.h"

using namespace pelmio;
using dxf::Vec3;

namespace {

// Sets the attributes of the INSERT directly, so the block it names need not exist; the
// missing-block test depends on that.
dxf::EntityPtr add_insert_at(dxf::BlockLayout& space, const std::string& block, Vec3 at = {}) {
    dxf::EntityPtr e = space.doc()->new_entity("INSERT");
    e->set("name", block);
    e->set("insert", at);
    space.add_entity(e);
    return e;
}

// A property that was never set also reads as an empty list, so an empty result does not show that
// the renderer left its mark.
QStringList mark(const QGraphicsScene& scene, const char* name) { return scene.property(name).toStringList(); }

/// Items of a scene that carry `handle`.
QList<QGraphicsPathItem*> items_of(const QGraphicsScene& scene, const std::string& handle) {
    // Items with the handle that are not path items are passed over, so the sizes checked in the
    // tests count paths only.
    QList<QGraphicsPathItem*> out;
    for (QGraphicsItem* item : scene.items())
        if (item->data(ITEM_HANDLE_KEY).toString() == QString::fromStdString(handle))
            if (auto* p = dynamic_cast<QGraphicsPathItem*>(item)) out.append(p);
    return out;
}

} // namespace

// Leading # signs are dropped, however many, and digits after the sixth are ignored, so
// "#1e1e1eff" is judged as 1e1e1e. Fewer than six digits ("#12345"), a non-hex digit ("#12zz56")
// or an empty string counts as not dark.
TEST(IsDarkBg, JudgesTheFirstSixHexDigits) {
    struct Case { const char* bg; bool dark; };
    for (const Case& c : {Case{"#1e1e1e", true}, Case{"#FFFFFF", false}, Case{"#12345", false}, Case{"#12zz56", false},
                          Case{"#1e1e1eff", true}, Case{"##000000", true}, Case{"", false}}) {
        EXPECT_EQ(is_dark_background(c.bg), c.dark) << c.bg;
    }
    EXPECT_EQ(render_config("#1e1e1e").color_policy, dxf::ColorPolicy::BLACK_WHITE_EXCHANGE);
    EXPECT_EQ(render_config("#ffffff").color_policy, dxf::ColorPolicy::AS_STORED);
    EXPECT_EQ(render_config().lineweight_policy, dxf::LineweightPolicy::RELATIVE);
}

TEST(RenderToScene, MissingBlocksAreSkippedAndListedOncePerReference) {
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    auto line = dxf::add_line(ms, {0, 0, 0}, {10, 0, 0});
    add_insert_at(ms, "NOWHERE");
    add_insert_at(ms, "NOWHERE", {5, 5, 0});
    auto parent = doc->blocks().new_block("PARENT");
    auto inner = dxf::add_line(*parent, {0, 0, 0}, {0, 10, 0});
    add_insert_at(*parent, "ALSO_MISSING");
    auto ref = add_insert_at(ms, "PARENT", {100, 0, 0});

    auto scene = render_to_scene(*doc);
    // Repeats are kept: two references to NOWHERE give two entries. The name missing inside PARENT
    // comes last because it is met only when the PARENT reference, added after the others, is
    // drawn.
    EXPECT_EQ(mark(*scene, "pelmio_missing_block_refs"), (QStringList{"NOWHERE", "NOWHERE", "ALSO_MISSING"}));
    EXPECT_TRUE(mark(*scene, "pelmio_broken_entities").isEmpty());
    EXPECT_EQ(items_of(*scene, line->handle()).size(), 1);
    // The parent's other contents are drawn, picked as the reference.
    EXPECT_EQ(items_of(*scene, ref->handle()).size(), 1);
    (void)inner;
}

TEST(RenderToScene, DimensionWithoutItsBlockIsDrawnAnewOrListedByJapaneseName) {
    auto doc = dxf::new_document();
    // A linear dimension whose picture is gone is drawn from its definition points.
    auto linear = doc->new_entity("DIMENSION");
    // The geometry attribute names the block that holds the ready-made picture of the dimension;
    // no such block is created here.
    linear->set("geometry", std::string("*D_MISSING"));
    linear->set("defpoint", dxf::Vec3{0, 10, 0});
    linear->set("defpoint2", dxf::Vec3{0, 0, 0});
    linear->set("defpoint3", dxf::Vec3{100, 0, 0});
    doc->modelspace().add_entity(linear);
    // A kind that cannot be drawn anew is listed as broken.
    auto unknown = doc->new_entity("DIMENSION");
    unknown->set("geometry", std::string("*D_GONE"));
    // 7 is no DXF dimension kind, so the definition points cannot be interpreted.
    unknown->set("dimtype", std::int64_t{7});
    doc->modelspace().add_entity(unknown);
    auto scene = render_to_scene(*doc, "#ffffff");
    EXPECT_FALSE(items_of(*scene, linear->handle()).isEmpty());
    EXPECT_EQ(mark(*scene, "pelmio_broken_entities"), QStringList{"寸法"});
    EXPECT_TRUE(items_of(*scene, unknown->handle()).isEmpty());
    EXPECT_FALSE(doc->blocks().find("*D_MISSING")) << "drawing must not add blocks to the drawing";
}

TEST(RenderToScene, Aci7IsWhiteOnDarkAndBlackOnWhite) {
    auto doc = dxf::new_document();
    auto line = dxf::add_line(doc->modelspace(), {0, 0, 0}, {10, 0, 0}, {{"color", std::int64_t{7}}});
    // This line sets no colour and takes that of layer 0, so the same result is expected whether
    // colour 7 is explicit or inherited.
    auto bylayer = dxf::add_line(doc->modelspace(), {0, 5, 0}, {10, 5, 0});
    for (const auto& [bg, expected] : {std::pair{"#1e1e1e", QColor(255, 255, 255)}, std::pair{"#ffffff", QColor(0, 0, 0)}}) {
        auto scene = render_to_scene(*doc, bg);
        for (const auto& e : {line, bylayer}) {
            auto items = items_of(*scene, e->handle());
            ASSERT_EQ(items.size(), 1) << bg;
            EXPECT_EQ(items[0]->pen().color(), expected) << bg;
        }
    }
    // Without screen contrast the front end's own exchange does the same.
    for (const auto& [bg, expected] : {std::pair{"#1e1e1e", "#ffffff"}, std::pair{"#ffffff", "#000000"}}) {
        // The final false turns screen contrast off, and the recording backend keeps the
        // properties of each primitive as the front end passed them on, so the colour is checked
        // before Qt is involved.
        dxf::RenderContext ctx(doc.get());
        dxf::RecordingBackend out;
        PelmioFrontend fe(ctx, out, render_config(bg), false);
        fe.draw_layout(*doc->layouts().modelspace());
        ASSERT_FALSE(out.records.empty());
        for (const dxf::Record& r : out.records) EXPECT_EQ(r.props.color, expected) << bg;
    }
}

TEST(RenderToScene, ColoursAreAdjustedForContrastOnTheCanvas) {
    auto doc = dxf::new_document();
    auto blue = dxf::add_line(doc->modelspace(), {0, 0, 0}, {1, 0, 0}, {{"color", std::int64_t{5}}});
    auto scene = render_to_scene(*doc, "#1e1e1e");
    // ACI 5 is pure blue, #0000ff. On the dark canvas red and green rise from 0 to 0x74 while blue
    // stays at full strength, so it is lighter but still blue.
    EXPECT_EQ(items_of(*scene, blue->handle()).at(0)->pen().color(), QColor("#7474ff"));
}

TEST(RenderToScene, XlineIsDrawnAcrossTheRoughExtent) {
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    // This line alone sets the extent, x 0 to 100 and y 0 to 50. The xline, though based at x =
    // -500, is cut to 0..100, and the ray runs from its start at x = 50 to 100.
    dxf::add_line(ms, {0, 0, 0}, {100, 50, 0});
    auto xl = dxf::add_xline(ms, {-500, 25, 0}, {1, 0, 0});
    auto ray = dxf::add_ray(ms, {50, 10, 0}, {1, 0, 0});
    auto scene = render_to_scene(*doc);
    const auto xl_items = items_of(*scene, xl->handle());
    ASSERT_EQ(xl_items.size(), 1);
    EXPECT_EQ(xl_items[0]->path().boundingRect(), QRectF(QPointF(0, 25), QPointF(100, 25)));
    const auto ray_items = items_of(*scene, ray->handle());
    ASSERT_EQ(ray_items.size(), 1);
    EXPECT_EQ(ray_items[0]->path().boundingRect(), QRectF(QPointF(50, 10), QPointF(100, 10)));
    // An infinite line that widened the scene, for instance back to its base point at -500, would
    // exceed this; the one unit above 100 is slack.
    EXPECT_LE(scene->itemsBoundingRect().width(), 101.0);
}

TEST(RenderToScene, InfiniteLinesAloneUseTheFallbackLength) {
    auto doc = dxf::new_document();
    auto xl = dxf::add_xline(doc->modelspace(), {10, 0, 0}, {1, 0, 0});
    auto ray = dxf::add_ray(doc->modelspace(), {0, 5, 0}, {0, 1, 0});
    auto scene = render_to_scene(*doc);
    // With no finite entity there is no extent to cut to, so 1000 units are drawn in each
    // direction: the xline runs both ways and gets 2000, the ray one way and gets 1000.
    EXPECT_DOUBLE_EQ(items_of(*scene, xl->handle()).at(0)->path().boundingRect().width(), 2000.0);
    EXPECT_DOUBLE_EQ(items_of(*scene, ray->handle()).at(0)->path().boundingRect().height(), 1000.0);
}

TEST(RenderToScene, HiddenHandlesAndHiddenLayersAreLeftOut) {
    auto doc = dxf::new_document();
    doc->layers().add("WALL");
    auto& ms = doc->modelspace();
    auto a = dxf::add_line(ms, {0, 0, 0}, {1, 0, 0});
    auto b = dxf::add_line(ms, {0, 1, 0}, {1, 1, 0}, {{"layer", std::string("WALL")}});
    auto ghost = dxf::add_line(ms, {0, 2, 0}, {1, 2, 0}, {{"layer", std::string("GHOST")}});
    const HandleSet hidden{a->handle()};
    auto scene = render_to_scene(*doc, BG_COLOR, nullptr, &hidden);
    EXPECT_TRUE(items_of(*scene, a->handle()).isEmpty());
    EXPECT_EQ(items_of(*scene, b->handle()).size(), 1);
    // The first count is already zero, so this shows that a render without the hidden set draws
    // the line again: hiding belongs to one call and does not change the drawing.
    EXPECT_EQ(items_of(*scene, a->handle()).size() + items_of(*render_to_scene(*doc), a->handle()).size(), 1);

    // The second list names hidden layers and wins over the first: WALL is in both and disappears.
    // Names match regardless of case, and GHOST is hidden although it has no entry in the layer
    // table.
    scene = render_to_scene(*doc, BG_COLOR, nullptr, nullptr, ShownLayers({"0", "WALL"}, {"wall", "ghost"}));
    EXPECT_TRUE(items_of(*scene, b->handle()).isEmpty());
    EXPECT_TRUE(items_of(*scene, ghost->handle()).isEmpty());
    EXPECT_EQ(items_of(*scene, a->handle()).size(), 1);
    // A name outside the table stays drawn when a plain name list leaves it out.
    scene = render_to_scene(*doc, BG_COLOR, nullptr, nullptr, std::vector<std::string>{"0"});
    EXPECT_EQ(items_of(*scene, ghost->handle()).size(), 1);
    // WALL is in the layer table, so leaving it out of the plain list hides it, unlike GHOST.
    EXPECT_TRUE(items_of(*scene, b->handle()).isEmpty());
}

TEST(RenderToScene, ItemsCarryHandleAndLayer) {
    auto doc = dxf::new_document();
    doc->layers().add("壁");
    auto c = dxf::add_circle(doc->modelspace(), {0, 0, 0}, 5, {{"layer", std::string("壁")}});
    auto scene = render_to_scene(*doc);
    auto items = items_of(*scene, c->handle());
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->data(ITEM_LAYER_KEY).toString(), QStringLiteral("壁"));
    // A radius of 5 gives a width of 10; the tolerance allows for a circle approximated by curves.
    EXPECT_NEAR(items[0]->path().boundingRect().width(), 10.0, 0.01);
}

TEST(Fonts, ShxNamesMapToTheJapaneseTrueTypeFont) {
    install_render_fonts();
    // The names vary in case, in the leading @ and in having the .shx ending; none of these may
    // affect the substitution.
    for (const char* name : {"ROMANS", "@JISKAN.shx", "extfont2.SHX", "@HZTXT_EUC"})
        EXPECT_EQ(dxf::font_manager().shx_substitute(name), std::optional<std::string>("msgothic.ttc")) << name;
    EXPECT_EQ(dxf::font_manager().fallback_font(), "MS Gothic");
    EXPECT_FALSE(platform_font_family(QStringLiteral("MS Gothic")).isEmpty());
    // The file name and the full-width Japanese family name must lead to the same installed
    // family, whichever one this platform provides.
    EXPECT_EQ(platform_font_family(QStringLiteral("msgothic.ttc")), platform_font_family(QStringLiteral("ＭＳ ゴシック")));
}

TEST(Fonts, QtEngineOutlinesJapaneseText) {
    QtFontEngine engine;
    const dxf::FontFace face = dxf::font_manager().face_for_file("msgothic.ttc");
    EXPECT_TRUE(engine.has_glyph(face, U'壁'));
    const auto glyphs = engine.glyph_paths(face, "壁 A", 10.0);
    // Three characters give two paths, so positions in this list are not character positions: the
    // A is at index 1.
    EXPECT_EQ(glyphs.size(), 2u); // the space gives no path
    const double wide = engine.advance(face, "壁", 10.0), narrow = engine.advance(face, "A", 10.0);
    EXPECT_GT(wide, narrow);
    EXPECT_GT(narrow, 0.0);
    const dxf::FontMetrics m = engine.metrics(face, 10.0);
    // The size given to the engine is the height of capitals, not the em size, which is why the
    // ascender comes out above 10.
    EXPECT_DOUBLE_EQ(m.cap_height, 10.0);
    EXPECT_GT(m.ascender, 10.0);
    // Y points up: a capital stands on the baseline and reaches about the cap height.
    const auto box = glyphs[1].bbox();
    // With Y pointing down the A would lie roughly between -10 and 0 and fail these bounds. The
    // margins allow for small differences between fonts in how a capital meets the baseline and
    // cap height.
    EXPECT_GT(box.extmin().y, -0.5);
    EXPECT_LT(box.extmin().y, 1.0);
    EXPECT_NEAR(box.extmax().y, 10.0, 1.0);
}

// Every layout of every real file becomes a scene whose items each name an
// entity of the drawing (picking and selection go by that handle) and lie at
// finite places.
TEST(RenderCorpus, EveryCorpusFileRendersIntoItemsOfItsEntities) {
    PELMIO_REQUIRE_CORPUS();
    install_render_fonts();
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(PELMIO_CORPUS_DIR) / "dxf";
    int rendered = 0;
    qsizetype items = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".dxf") continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::unique_ptr<dxf::Document> doc;
        // The strict reader goes first and recovery is tried only when it throws. If both throw,
        // doc stays null and the file is skipped below.
        try {
            doc = dxf::read_file(entry.path());
        } catch (const std::exception&) {
            try {
                doc = dxf::recover(entry.path()).doc;
            } catch (const std::exception&) {
            }
        }
        if (!doc) continue; // unreadable files are the reader's concern
        for (const dxf::LayoutPtr& layout : doc->layouts().in_tab_order()) {
            auto scene = render_to_scene(*doc, BG_COLOR, layout.get());
            ASSERT_TRUE(scene);
            // Checked for being valid, not for being empty: the list has to be set even when no
            // block is missing.
            EXPECT_TRUE(scene->property("pelmio_missing_block_refs").isValid());
            for (QGraphicsItem* item : scene->items()) {
                const std::string handle = item->data(ITEM_HANDLE_KEY).toString().toStdString();
                // Content drawn through a block reference carries the handle of the reference, so
                // the handle still has to be found in the entity database.
                EXPECT_TRUE(doc->entitydb().get(handle)) << layout->name() << ": item of '" << handle << "'";
                const QRectF box = item->sceneBoundingRect();
                EXPECT_TRUE(std::isfinite(box.left()) && std::isfinite(box.top()) && std::isfinite(box.right()) &&
                            std::isfinite(box.bottom()))
                    << layout->name() << ": item of " << handle;
            }
            items += scene->items().size();
        }
        ++rendered;
    }
    // Files that cannot be read are skipped without failing, so this lower bound keeps the test
    // from passing when few or none were rendered.
    EXPECT_GT(rendered, 60);
    EXPECT_GT(items, 0);
}
