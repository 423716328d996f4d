// Text in the large-drawing scene: a generated drawing of texts turned,
// mirrored, stretched, fitted and placed through blocks, laid across several
// tiles, must look the same by the heavy road as by the light road.
#include <gtest/gtest.h>

#include <QGraphicsScene>
#include <QImage>

#include <iostream>
#include <memory>
#include <string>

#include "dxf/document/document.h"
#include "render/frontend.h"
#include "render/heavy_scene/heavy_scene.h"
#include "render/layer_visibility.h"
#include "render/qt_font_engine.h"
#include "tests/render/road_pictures.h"

using namespace pelmio;
using dxf::Vec3;

namespace {

constexpr int TEXT_PICTURE_SIDE = 600;
/// The scene's extent: eight tiles of 100 across, so the texts below straddle tile borders.
const SceneExtent EXTENT{0, 0, 800, 800};

dxf::EntityPtr add_text(dxf::BlockLayout& space, const std::string& text, Vec3 at, double height = 20.0) {
    dxf::EntityPtr e = space.doc()->new_entity("TEXT");
    e->set("text", text);
    e->set("insert", at);
    e->set("height", height);
    space.add_entity(e);
    return e;
}

/// Texts of every placement a drawing uses, in a 4 × 4 grid over (0, 0)–(400, 400).
std::unique_ptr<dxf::Document> text_drawing() {
    auto doc = dxf::new_document();
    dxf::BlockLayout& ms = doc->modelspace();
    const char* words[] = {"通り芯 X1", "寸法線", "壁芯 120", "開口部 W9", "仕上げ é"};
    int n = 0;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col, ++n) {
            dxf::EntityPtr t = add_text(ms, words[n % 5], {col * 100.0 + 60, row * 100.0 + 50, 0});
            t->set("color", std::int64_t{n % 6 + 1});
            switch (n % 8) {
            case 1: t->set("rotation", 30.0); break;
            case 2: t->set("rotation", 180.0); break;
            case 3: t->set("text_generation_flag", std::int64_t{2}); break; // mirrored left to right
            case 4: t->set("text_generation_flag", std::int64_t{4}); break; // upside down
            case 5:
                t->set("width", 0.6);
                t->set("oblique", 15.0);
                break;
            case 6: // fitted between two points
                t->set("halign", std::int64_t{5});
                t->set("align_point", Vec3{col * 100.0 + 100, row * 100.0 + 50, 0});
                break;
            case 7: t->set("rotation", 270.0); break;
            default: break;
            }
        }
    // The same word through a mirrored, turned block reference.
    auto block = doc->blocks().new_block("表札");
    add_text(*block, "表札 A1", {0, 0, 0}, 15.0);
    dxf::EntityPtr ref = doc->new_entity("INSERT");
    ref->set("name", std::string("表札"));
    ref->set("insert", Vec3{250, 375, 0});
    ref->set("xscale", -1.0);
    ref->set("rotation", 20.0);
    ms.add_entity(ref);
    // A text and its mirror image over each other: one fill of the same pen
    // holds both, and neither may cut a hole in the other.
    add_text(ms, "■■■", {20, 10, 0}, 15.0);
    add_text(ms, "■■■", {60, 10, 0}, 15.0)->set("text_generation_flag", std::int64_t{2});
    return doc;
}

} // namespace

TEST(HeavyText, TiledTextLooksAsTheLightRoadDrawsIt) {
    install_render_fonts();
    auto doc = text_drawing();
    std::unique_ptr<QGraphicsScene> light = render_to_scene(*doc, BG_COLOR);
    HeavyScene heavy(*doc, render_config(BG_COLOR), EXTENT);
    heavy.emit_all();
    heavy.assemble(doc_visible_layers(*doc));
    ASSERT_EQ(heavy.tiles, TILES_MIN);
    const QRectF view(-20, -20, 440, 440);
    const QImage a = test::picture(*light, view, TEXT_PICTURE_SIDE);
    const QImage b = test::picture(heavy.scene(), view, TEXT_PICTURE_SIDE);
    const int ink = test::inked(a);
    ASSERT_GT(ink, 5000) << "the texts are drawn large enough to compare";
    const int differing = test::unmatched(a, b) + test::unmatched(b, a);
    std::cerr << "[test] " << differing << " differing of " << ink << " drawn pixels\n";
    EXPECT_LE(differing, 20 + ink / 50);
}
