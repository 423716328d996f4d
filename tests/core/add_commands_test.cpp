// The adding commands: recipes through the library's factories, the font edit
// made with a new text, dimensions, hatches, point display and the stand-in
// services of the axis grid and images.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "core/command_history.h"
#include "core/commands/add_commands.h"
#include "core/commands/property_commands.h"
#include "core_fixtures.h"
#include "dxf/document/writer.h"

namespace pelmio {
namespace {

using namespace pelmio::testing;

/// A font edit that makes "EDITED" the current text style and puts the old one
/// back, and counts both.
class AddStyleEdit : public StyleEdit {
public:
    void apply(dxf::Document& doc) override {
        ++applied;
        old = doc.header().get("$TEXTSTYLE");
        doc.header().set("$TEXTSTYLE", std::string("EDITED"));
    }
    void revert(dxf::Document& doc) override {
        ++reverted;
        if (old) doc.header().set("$TEXTSTYLE", *old);
    }
    std::optional<dxf::DxfValue> old;
    int applied = 0;
    int reverted = 0;
};

/// Arguments for every construction operation the dispatcher knows.
std::map<std::string, RecipeArgs> recipe_cases(dxf::Document& doc) {
    doc.blocks().new_block("DOOR");
    const dxf::PointList square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    return {
        {"add_line", {dxf::Vec3{0, 0, 0}, dxf::Vec3{1, 0, 0}}},
        {"add_point", {dxf::Vec3{1, 2, 0}}},
        {"add_circle", {dxf::Vec3{0, 0, 0}, 2.0}},
        {"add_arc", {dxf::Vec3{0, 0, 0}, 2.0, 0.0, 90.0}},
        {"add_ellipse", {dxf::Vec3{0, 0, 0}, dxf::Vec3{3, 0, 0}, 0.5}},
        {"add_spline", {dxf::PointList{{0, 0}, {1, 1}, {2, 0}, {3, 1}}}},
        {"add_lwpolyline", {square}},
        {"add_polyline2d", {square}},
        {"add_polyline3d", {square}},
        {"add_text", {std::string("通り芯")}},
        {"add_mtext", {std::string("一行目\\P二行目")}},
        {"add_blockref", {std::string("DOOR"), dxf::Vec3{5, 5, 0}}},
        {"add_solid", {square}},
        {"add_trace", {square}},
        {"add_3dface", {square}},
        {"add_hatch", {std::int64_t{3}}},
        {"add_xline", {dxf::Vec3{0, 0, 0}, dxf::Vec3{1, 0, 0}}},
        {"add_ray", {dxf::Vec3{0, 0, 0}, dxf::Vec3{0, 1, 0}}},
        {"add_leader", {dxf::PointList{{0, 0}, {5, 5}, {8, 5}}}},
        {"add_image", {std::string("0"), dxf::Vec3{0, 0, 0}, dxf::Vec3{4, 3, 0}, dxf::Vec3{400, 300, 0}}},
        {"add_viewport", {dxf::Vec3{0, 0, 0}, dxf::Vec3{10, 10, 0}, dxf::Vec3{0, 0, 0}, 10.0}},
    };
}

TEST(AddEntityDirect, EveryRecipeRunsUndoesAndRedoesWithTheLaterCommandsRebound) {
    for (const std::string& name : recipe_names()) {
        SCOPED_TRACE(name);
        auto doc = make_drawing();
        add_layer(*doc, "A-WALL", false);
        const auto cases = recipe_cases(*doc);
        auto it = cases.find(name);
        ASSERT_NE(it, cases.end()) << "no arguments for " << name;
        RecipeKeywords kw;
        kw.dxfattribs["color"] = std::int64_t{3};
        CommandHistory h;
        auto add = std::make_shared<AddEntityDirectCommand>(doc.get(), name, it->second, kw);
        h.execute(add);
        ASSERT_EQ(h.top(), add);
        ASSERT_TRUE(add->entity);
        EXPECT_EQ(add->entity->color(), 3);
        EXPECT_EQ(add->description(), name);
        const std::string type = add->entity->dxftype();
        auto relayer = std::make_shared<ChangeEntityLayerCommand>(add->entity, "A-WALL");
        h.execute(relayer);

        h.undo();
        h.undo();
        EXPECT_EQ(add->entity, nullptr);
        EXPECT_EQ(doc->modelspace().size(), 0u);
        h.redo();
        h.redo();
        ASSERT_TRUE(add->entity);
        EXPECT_TRUE(add->entity->is_alive());
        EXPECT_EQ(add->entity->dxftype(), type);
        EXPECT_EQ(relayer->entity, add->entity);
        EXPECT_EQ(add->entity->layer(), "A-WALL");
        EXPECT_EQ(doc->modelspace().size(), 1u);
    }
}

TEST(AddEntityDirect, AFailingRecipeLeavesTheDrawingAsItWasAndRevertsTheFontEdit) {
    struct Case {
        const char* what;
        std::string method;
        RecipeArgs args;
        std::string attribute;
    };
    const std::vector<Case> cases = {
        {"unknown operation", "add_cloud", {dxf::Vec3{}}, ""},
        {"point where a number belongs", "add_circle", {dxf::Vec3{}, dxf::Vec3{}}, ""},
        {"missing argument", "add_line", {dxf::Vec3{}}, ""},
        {"unknown attribute", "add_line", {dxf::Vec3{}, dxf::Vec3{1, 0, 0}}, "no_such_attribute"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = make_drawing();
        add_line(*doc, {0, 0}, {1, 1});
        const std::string before = dxf::write_string(*doc);
        RecipeKeywords kw;
        if (!c.attribute.empty()) kw.dxfattribs[c.attribute] = std::int64_t{1};
        auto edit = std::make_shared<AddStyleEdit>();
        auto add = std::make_shared<AddEntityDirectCommand>(doc.get(), c.method, c.args, kw);
        add->font_edit = edit;
        CommandHistory h;
        EXPECT_ANY_THROW(h.execute(add));
        EXPECT_FALSE(h.can_undo());
        EXPECT_EQ(add->entity, nullptr);
        EXPECT_EQ(edit->applied, 1);
        EXPECT_EQ(edit->reverted, 1);
        EXPECT_EQ(dxf::write_string(*doc), before);
    }
}

TEST(AddEntityDirect, AFontEditMovesTheStartOfAnAlignedTextAndUndoRevertsIt) {
    auto doc = make_drawing();
    RecipeKeywords kw;
    kw.dxfattribs["halign"] = std::int64_t{1};
    kw.dxfattribs["align_point"] = dxf::Vec3{10, 5, 0};
    kw.dxfattribs["insert"] = dxf::Vec3{10, 5, 0};
    kw.dxfattribs["height"] = 2.5;

    // Without a font edit the stored insertion point is left alone.
    auto plain = std::make_shared<AddEntityDirectCommand>(doc.get(), "add_text", RecipeArgs{std::string("ABC")}, kw);
    plain->execute();
    EXPECT_EQ(std::get<dxf::Vec3>(*plain->entity->get("insert")).x, 10.0);

    auto edit = std::make_shared<AddStyleEdit>();
    auto add = std::make_shared<AddEntityDirectCommand>(doc.get(), "add_text", RecipeArgs{std::string("ABC")}, kw);
    add->font_edit = edit;
    add->execute();
    const dxf::Vec3 start = std::get<dxf::Vec3>(*add->entity->get("insert"));
    EXPECT_LT(start.x, 10.0);  // centred on the alignment point: it starts to its left
    EXPECT_EQ(std::get<dxf::Vec3>(*add->entity->get("align_point")).x, 10.0);
    EXPECT_EQ(std::get<std::string>(*doc->header().get("$TEXTSTYLE")), "EDITED");
    add->undo();
    EXPECT_EQ(std::get<std::string>(*doc->header().get("$TEXTSTYLE")), "Standard");
    EXPECT_EQ(edit->reverted, 1);
    add->execute();
    EXPECT_EQ(std::get<std::string>(*doc->header().get("$TEXTSTYLE")), "EDITED");
    EXPECT_EQ(edit->applied, 2);
}

} // namespace
} // namespace pelmio
