// Text outlines measured with the Qt font engine against what the drawing
// front end draws with it: the pick box of a text must hold every glyph the
// screen shows, in the font its style names.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/text/text_anchor.h"
#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "dxf/draw/frontend.h"
#include "dxf/draw/recording_backend.h"
#include "dxf/draw/render_context.h"
#include "dxf/entities/factories.h"
#include "modules/geom/pick_geom/extents.h"
#include "render/qt_font_engine.h"
#include "tests/corpus_dir.h"

namespace pelmio {
namespace {

using dxf::Vec2;
using dxf::Vec3;

/// Where a point lies in the outline's own frame: (0, 0) lower left, (1, 1) upper right.
Vec2 in_box(const std::vector<Vec2>& box, const Vec3& p) {
    // Corner 0 is the origin, corner 1 the end of the base and corner 3 the top of the left side;
    // neither side may have zero length.
    const Vec2 o = box[0], u = box[1] - box[0], v = box[3] - box[0];
    const Vec2 d{p.x - o.x, p.y - o.y};
    // Each projection is divided by the squared side length, which gives a fraction of the side.
    // For a 10 by 2 box at the origin, (5, 1) gives 50 / 100 and 2 / 4, the centre. This holds
    // because the sides are at right angles.
    return {d.dot(u) / u.dot(u), d.dot(v) / v.dot(v)};
}

// A failed ASSERT ends only this helper, so the caller still goes on to the next file.
void expect_glyphs_inside(const std::string& file) {
    std::unique_ptr<dxf::Document> doc = dxf::read_file(test::corpus_file("dxf/" + file));
    dxf::RenderContext ctx(doc.get());
    dxf::RecordingBackend out;
    dxf::Frontend frontend(ctx, out);
    frontend.draw_layout(*doc->layouts().modelspace());

    std::map<std::string, std::vector<Vec3>> drawn; // entity handle → glyph points
    for (const dxf::Record& r : out.of_kind(dxf::Record::Kind::FILLED_PATHS))
        for (const dxf::Path& glyph : r.paths)
            for (const Vec3& p : glyph.flattening(0.001)) drawn[r.entity_handle].push_back(p);
    std::size_t texts = 0;
    for (const dxf::EntityPtr& e : doc->modelspace()) {
        if (e->dxftype() != "TEXT" && e->dxftype() != "MTEXT") continue;
        auto it = drawn.find(e->handle());
        // A text for which no filled paths were recorded has nothing to compare and is skipped;
        // the count checked at the end keeps the test from passing when that happens to all of
        // them.
        if (it == drawn.end()) continue;
        ++texts;
        const std::vector<Vec2> box = text_anchor::outline(*e);
        ASSERT_EQ(box.size(), 4u) << file << " " << e->handle();
        const double height = (box[3] - box[0]).magnitude();
        // The tolerance grows with the text but does not fall below 1e-6: a height of 250 allows
        // 2.5e-4.
        const double tol = 1e-6 * std::max(1.0, height);
        for (const Vec3& p : it->second) {
            const Vec2 at = in_box(box, p);
            const Vec2 width{(box[1] - box[0]).magnitude(), height};
            // The fractions are scaled back by the side lengths so that the tolerance is a
            // distance in drawing units. With a width of 50, at.x = 1.01 lies 0.5 units past the
            // right end.
            ASSERT_TRUE(at.x * width.x > -tol && (at.x - 1) * width.x < tol && at.y * height > -tol &&
                        (at.y - 1) * height < tol)
                << file << " " << e->handle() << " glyph point (" << p.x << ", " << p.y << ") lies outside";
        }
    }
    EXPECT_GT(texts, 0u) << file;
}

TEST(TextOutlineQt, EveryDrawnGlyphLiesInItsTextsOutline) {
    PELMIO_REQUIRE_CORPUS();
    // Installed before any drawing or measuring, so that both sides of the comparison use the same
    // fonts.
    install_render_fonts();
    for (const char* file : {"text_fonts.dxf", "text_alignments.dxf", "text_oblique_rotate.dxf", "text_negative_extrusion.dxf"})
        expect_glyphs_inside(file);
}

TEST(TextOutlineQt, APickBoxIsTheOutlineInTheStylesFont) {
    install_render_fonts();
    auto doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal);
    doc->styles().add("Mincho")->set("font", std::string("msmincho.ttc"));
    doc->styles().add("Sans")->set("font", std::string("arial.ttf"));
    std::vector<double> widths;
    for (const char* style : {"Mincho", "Sans"}) {
        const dxf::EntityPtr text =
            dxf::add_text(doc->modelspace(), "Wide WWW text", {{"style", std::string(style)}, {"height", 10.0}});
        const std::vector<Vec2> box = text_anchor::outline(*text);
        ASSERT_EQ(box.size(), 4u);
        const std::optional<Box> pick = entity_box(*text);
        ASSERT_TRUE(pick);
        EXPECT_NEAR(pick->xmin, std::min(box[0].x, box[3].x), 1e-9) << style;
        EXPECT_NEAR(pick->xmax, std::max(box[1].x, box[2].x), 1e-9) << style;
        EXPECT_NEAR(pick->ymin, std::min(box[0].y, box[1].y), 1e-9) << style;
        EXPECT_NEAR(pick->ymax, std::max(box[2].y, box[3].y), 1e-9) << style;
        widths.push_back(pick->xmax - pick->xmin);
    }
    // Two fonts, two widths: the box is measured in the style's own font.
    EXPECT_GT(std::abs(widths[0] - widths[1]), 1.0);
}

} // namespace
} // namespace pelmio
