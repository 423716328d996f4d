// The adding commands: recipes through the library's factories, the font edit
// made with a new text, dimensions, hatches, point display and the axis grid
// drawn through its module.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "core/history/command_history.h"
#include "core/commands/add_commands.h"
#include "core/commands/property_commands.h"
#include "core_fixtures.h"
#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/document/writer.h"
#include "dxf/entities/colors.h"
#include "dxf/entities/hatch.h"
#include "dxf/named/images.h"
#include "modules/annotate/axis_grid/axis_grid.h"

namespace pelmio {
namespace {

using namespace pelmio::testing;

/// A font edit that makes "EDITED" the current text style and puts the old one
/// back, and counts both.
class HeaderStyleEdit : public StyleEdit {
public:
    // Reads the current style on each call rather than once at construction, so an apply that
    // follows a revert saves the value to restore afresh. The two counters let a test tell a
    // second apply from one that was never reverted.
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
    // The block has to exist before the add_blockref arguments are used, because that recipe
    // inserts DOOR by name. Building the argument table therefore changes the drawing it is given.
    doc.blocks().new_block("DOOR");
    const dxf::PointList square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The values are typed alternatives, so their spelling matters: 2.0 is a number,
    // std::int64_t{3} an integer and std::string("0") a text. A bare 2 or a plain literal could
    // pick another alternative or fail to compile.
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

// Walks the names the library itself reports, so a recipe added there without a row in
// recipe_cases stops this test at the lookup instead of going unnoticed. Each name gets a fresh
// drawing, which keeps the entity counts at 0 and 1.
TEST(AddEntityDirect, EveryRecipeRunsUndoesAndRedoesWithTheLaterCommandsRebound) {
    for (const std::string& name : dxf::recipe_names()) {
        SCOPED_TRACE(name);
        auto doc = make_drawing();
        add_layer(*doc, "A-WALL", false);
        const auto cases = recipe_cases(*doc);
        auto it = cases.find(name);
        ASSERT_NE(it, cases.end()) << "no arguments for " << name;
        RecipeKeywords kw;
        // The colour travels through the keyword attributes instead of the positional arguments,
        // so reading 3 back from the entity shows that both parts reach the recipe.
        kw.dxfattribs["color"] = std::int64_t{3};
        CommandHistory h;
        auto add = std::make_shared<AddEntityDirectCommand>(doc.get(), name, it->second, kw);
        h.execute(add);
        ASSERT_EQ(h.top(), add);
        ASSERT_TRUE(add->entity);
        EXPECT_EQ(add->entity->color(), 3);
        EXPECT_EQ(add->description(), name);
        const std::string type = add->entity->dxftype();
        // This command holds the entity the add has just made. After undo and redo that pointer
        // has to follow the add, or the layer change would act on an entity that is no longer in
        // the drawing.
        auto relayer = std::make_shared<ChangeEntityLayerCommand>(add->entity, "A-WALL");
        h.execute(relayer);

        // The first undo takes back the layer change and the second the entity itself. The add
        // then drops its pointer, so nothing can use the removed entity through it.
        h.undo();
        h.undo();
        EXPECT_EQ(add->entity, nullptr);
        EXPECT_EQ(doc->modelspace().size(), 0u);
        h.redo();
        h.redo();
        ASSERT_TRUE(add->entity);
        EXPECT_TRUE(add->entity->is_alive());
        EXPECT_EQ(add->entity->dxftype(), type);
        // The redone layer change must hold the same entity as the redone add. Checking the layer
        // as well proves that the change was run again on that entity, not just that the pointer
        // was swapped.
        EXPECT_EQ(relayer->entity, add->entity);
        EXPECT_EQ(add->entity->layer(), "A-WALL");
        EXPECT_EQ(doc->modelspace().size(), 1u);
    }
}

// The cases break at different points: the operation name, the type of an argument, the number of
// arguments and the attributes. In all four the font edit has already been applied when the recipe
// fails, so the command has to revert it exactly once before the exception leaves.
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
        // The whole written drawing serves as the reference, so a leftover entity or a header
        // variable still set to EDITED shows up as a difference. The line drawn before it gives
        // the drawing some content that must survive.
        const std::string before = dxf::write_string(*doc);
        RecipeKeywords kw;
        // An empty attribute name means the case fails for another reason and passes no extra
        // attribute.
        if (!c.attribute.empty()) kw.dxfattribs[c.attribute] = std::int64_t{1};
        auto edit = std::make_shared<HeaderStyleEdit>();
        auto add = std::make_shared<AddEntityDirectCommand>(doc.get(), c.method, c.args, kw);
        add->font_edit = edit;
        CommandHistory h;
        EXPECT_ANY_THROW(h.execute(add));
        // A command that throws must not enter the history, otherwise a later undo would try to
        // take back something that never happened.
        EXPECT_FALSE(h.can_undo());
        EXPECT_EQ(add->entity, nullptr);
        EXPECT_EQ(edit->applied, 1);
        EXPECT_EQ(edit->reverted, 1);
        EXPECT_EQ(dxf::write_string(*doc), before);
    }
}

// With a font edit the command works out the start of an aligned text anew, since the width
// depends on the font. Here the text is centred on x = 10, so its start has to move left of 10
// while the alignment point stays at 10.
TEST(AddEntityDirect, AFontEditMovesTheStartOfAnAlignedTextAndUndoRevertsIt) {
    auto doc = make_drawing();
    RecipeKeywords kw;
    kw.dxfattribs["halign"] = std::int64_t{1};
    kw.dxfattribs["align_point"] = dxf::Vec3{10, 5, 0};
    kw.dxfattribs["insert"] = dxf::Vec3{10, 5, 0};
    kw.dxfattribs["height"] = 2.5;

    // Without a font edit the stored insertion point is left alone.
    auto plain = std::make_shared<AddEntityDirectCommand>(doc.get(), "add_text", RecipeArgs{std::string("ABC")}, kw);
    // Commands are run directly here, without a history, so the test itself has to keep execute
    // and undo in matching order.
    plain->execute();
    EXPECT_EQ(std::get<dxf::Vec3>(*plain->entity->get("insert")).x, 10.0);

    auto edit = std::make_shared<HeaderStyleEdit>();
    auto add = std::make_shared<AddEntityDirectCommand>(doc.get(), "add_text", RecipeArgs{std::string("ABC")}, kw);
    add->font_edit = edit;
    add->execute();
    const dxf::Vec3 start = std::get<dxf::Vec3>(*add->entity->get("insert"));
    EXPECT_LT(start.x, 10.0);  // centred on the alignment point: it starts to its left
    EXPECT_EQ(std::get<dxf::Vec3>(*add->entity->get("align_point")).x, 10.0);
    EXPECT_EQ(std::get<std::string>(*doc->header().get("$TEXTSTYLE")), "EDITED");
    add->undo();
    // The edit's revert has to bring back the style that was current before execute, which in a
    // fresh drawing is Standard.
    EXPECT_EQ(std::get<std::string>(*doc->header().get("$TEXTSTYLE")), "Standard");
    EXPECT_EQ(edit->reverted, 1);
    // Running the command again after undo applies the edit a second time, which gives two applies
    // against one revert.
    add->execute();
    EXPECT_EQ(std::get<std::string>(*doc->header().get("$TEXTSTYLE")), "EDITED");
    EXPECT_EQ(edit->applied, 2);
}

// Undo has to take the text out before it reverts the font edit. When the removal fails, the
// revert must not run, since the text would stay in the drawing with the style it names taken
// away. The command also keeps its entity.
TEST(AddEntityDirect, AnUndoThatCannotTakeTheTextOutRaisesAndKeepsTheStyle) {
    auto doc = make_drawing();
    auto edit = std::make_shared<HeaderStyleEdit>();
    RecipeKeywords kw;
    kw.dxfattribs["height"] = 2.5;
    auto add = std::make_shared<AddEntityDirectCommand>(doc.get(), "add_text", RecipeArgs{std::string("ABC")}, kw);
    add->font_edit = edit;
    CommandHistory h;
    h.execute(add);
    // A separate pointer keeps hold of the text, so the checks after the failed undo can compare
    // it with the command's own pointer and ask whether it is still alive.
    const EntityPtr text = add->entity;
    ASSERT_TRUE(text);
    // The command loses its drawing, so the delete on undo fails.
    add->doc = nullptr;
    EXPECT_ANY_THROW(h.undo());
    add->doc = doc.get();
    EXPECT_EQ(edit->reverted, 0) << "the text still names the style";
    EXPECT_EQ(std::get<std::string>(*doc->header().get("$TEXTSTYLE")), "EDITED");
    EXPECT_EQ(add->entity, text);
    EXPECT_TRUE(text->is_alive());
}

// The third number of a point is the bulge of the segment that starts there, not a height. The
// third corner carries 0.5, which the hatch test looks for in vertices[2] to see that bulges reach
// the boundary path.
const std::vector<dxf::Vec3> SQUARE = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0.5}, {0, 10, 0}};

TEST(AddHatch, PatternScaleTransparencyAndPathsAreKeptInRange) {
    auto doc = make_drawing();
    struct Case {
        const char* what;
        std::string pattern;
        double scale;
        std::optional<double> transparency;
        std::vector<std::vector<dxf::Vec3>> islands;
        bool solid;
        double pattern_scale;
        double stored_transparency;
        std::vector<std::int64_t> path_flags;
    };
    // A stored transparency of -1 marks a case where the attribute must be absent. The path flags
    // are DXF bits: 1 external, 2 polyline and 16 outermost, so the outer boundary has 3 and the
    // island 18.
    const std::vector<Case> cases = {
        {"solid in lower case", "solid", 5.0, std::nullopt, {}, true, 1.0, -1, {1 | 2}},
        {"tiny scale", "ANSI31", 0.001, std::nullopt, {}, false, 0.01, -1, {1 | 2}},
        {"too transparent", "ANSI31", 2.0, 1.5, {}, false, 2.0, 0.9, {1 | 2}},
        {"island of one point", "ANSI31", 1.0, std::nullopt, {{{3, 3, 0}}}, false, 1.0, -1, {1 | 2}},
        {"real island", "ANSI31", 1.0, std::nullopt, {{{3, 3, 0}, {6, 3, 0}, {6, 6, 0}}}, false, 1.0, -1,
         {1 | 2, 16 | 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one drawing, so each must undo its own hatch for the count after the
        // loop to come out as zero.
        AddHatchCommand cmd(doc.get(), SQUARE, c.pattern, c.scale, "0", 30.0, c.islands, c.transparency);
        cmd.execute();
        auto hatch = std::dynamic_pointer_cast<dxf::Hatch>(cmd.entity);
        ASSERT_TRUE(hatch);
        EXPECT_EQ(hatch->is_solid(), c.solid);
        // A solid fill is checked by its colour instead of its scale, so the pattern_scale given
        // in that row is not read.
        if (c.solid) { EXPECT_EQ(hatch->color(), 7); }
        else EXPECT_DOUBLE_EQ(std::get<double>(hatch->get_or("pattern_scale", 1.0)), c.pattern_scale);
        if (c.stored_transparency >= 0) {
            // The fraction is stored as an integer with a limited number of steps, so 0.9 does not
            // come back exactly and is compared with a tolerance of 0.01.
            EXPECT_NEAR(*dxf::colors::transparency_to_float(std::get<std::int64_t>(*hatch->get("transparency"))),
                        c.stored_transparency, 0.01);
        } else {
            EXPECT_FALSE(hatch->has("transparency"));
        }
        ASSERT_EQ(hatch->paths.size(), c.path_flags.size());
        for (std::size_t i = 0; i < c.path_flags.size(); ++i) EXPECT_EQ(hatch->paths[i].flags, c.path_flags[i]);
        EXPECT_EQ(hatch->paths[0].vertices[2].bulge, 0.5);
        EXPECT_EQ(cmd.description(), "Hatch_" + c.pattern);
        cmd.undo();
        EXPECT_FALSE(hatch->is_alive());
    }
    EXPECT_EQ(doc->modelspace().size(), 0u);
}

// The style is made on demand from the given attributes, and undo leaves it in place. The
// dimension and the block holding its picture go together, because a block left behind would be an
// orphan in the drawing.
TEST(AddDimension, CreatesTheMissingStyleAndUndoRemovesDimensionAndPictureButKeepsTheStyle) {
    auto doc = make_drawing();
    ASSERT_FALSE(doc->dimstyles().has("NORVANG_DIM"));
    RecipeKeywords kw;
    kw.dxfattribs["layer"] = std::string("DIM");
    kw.options["angle"] = 0.0;
    CommandHistory h;
    auto cmd = std::make_shared<AddDimensionCommand>(
        doc.get(), "linear_dim", RecipeArgs{dxf::Vec3{0, 5, 0}, dxf::Vec3{0, 0, 0}, dxf::Vec3{10, 0, 0}}, kw,
        "NORVANG_DIM", AddDimensionCommand::StyleAttribs{{"dimtxt", 3.5}});
    h.execute(cmd);
    EXPECT_EQ(cmd->description(), "Dim_linear_dim");
    ASSERT_TRUE(cmd->entity);
    EXPECT_EQ(cmd->entity->dxftype(), "DIMENSION");
    EXPECT_EQ(cmd->entity->layer(), "DIM");
    EXPECT_EQ(std::get<std::string>(*cmd->entity->get("dimstyle")), "NORVANG_DIM");
    ASSERT_TRUE(doc->dimstyles().has("NORVANG_DIM"));
    // Reading 3.5 back through DimStyle shows that the attributes went into the new style itself
    // and not just into an override on this dimension.
    EXPECT_EQ(dxf::DimStyle(*doc, "NORVANG_DIM").get_double("dimtxt"), 3.5);
    const std::string block = std::get<std::string>(*cmd->entity->get("geometry"));
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the name begins with *D, the prefix of anonymous dimension blocks.
    EXPECT_EQ(block.rfind("*D", 0), 0u);
    ASSERT_TRUE(doc->blocks().exists(block));

    h.undo();
    EXPECT_EQ(doc->modelspace().size(), 0u);
    EXPECT_FALSE(doc->blocks().exists(block));
    EXPECT_TRUE(doc->dimstyles().has("NORVANG_DIM"));
    h.redo();
    ASSERT_TRUE(cmd->entity);
    // The block name is read again from the entity, because redo may draw the picture into a block
    // with another name than the first one.
    EXPECT_TRUE(doc->blocks().exists(std::get<std::string>(*cmd->entity->get("geometry"))));
}

// The first type exists but gets arguments that don't fit, and the second type is unknown.
// Counting blocks as well as entities catches a picture block left over from a half-made
// dimension.
TEST(AddDimension, WrongArgumentsLeaveNoDimensionBehind) {
    auto doc = make_drawing();
    const std::size_t blocks = doc->blocks().size();
    for (const std::string& type : {std::string("linear_dim"), std::string("spiral_dim")}) {
        SCOPED_TRACE(type);
        AddDimensionCommand cmd(doc.get(), type, RecipeArgs{dxf::Vec3{}, 3.0}, RecipeKeywords{});
        EXPECT_ANY_THROW(cmd.execute());
        EXPECT_EQ(cmd.entity, nullptr);
        EXPECT_EQ(doc->modelspace().size(), 0u);
        EXPECT_EQ(doc->blocks().size(), blocks);
    }
}

// The two variables cover both kinds of undo: $PDMODE has a value to go back to, while $PDSIZE is
// discarded first and has to be absent again. Writing a default for it instead would change the
// saved drawing, which the text comparison detects.
TEST(SetPointDisplay, UndoPutsBackTheValueOrTheAbsence) {
    auto doc = make_drawing();
    doc->header().set("$PDMODE", std::int64_t{0});
    doc->header().discard("$PDSIZE");
    const std::string before = dxf::write_string(*doc);
    SetPointDisplayCommand cmd(doc.get(), 3, 0.0);
    cmd.execute();
    EXPECT_EQ(std::get<std::int64_t>(*doc->header().get("$PDMODE")), 3);
    EXPECT_TRUE(doc->header().has("$PDSIZE"));
    cmd.undo();
    EXPECT_EQ(std::get<std::int64_t>(*doc->header().get("$PDMODE")), 0);
    EXPECT_FALSE(doc->header().has("$PDSIZE"));
    EXPECT_EQ(dxf::write_string(*doc), before);
    EXPECT_EQ(cmd.description(), "PointDisplay");
}

TEST(AxisGrid, GeneratesOnItsLayerAndUndoRemovesOnlyWhatItDrew) {
    // the command draws and removes through the axis-grid module, as in the program
    axis_grid::install_axis_grid_service();
    // The service is global, so it is taken down by a destructor. That also happens when a failed
    // ASSERT returns early, and later tests don't inherit it.
    struct Uninstall {
        ~Uninstall() { set_axis_grid_service(nullptr); }
    } uninstall;
    auto doc = make_drawing();
    auto axes = std::make_shared<DetectedAxes>();
    // Two vertical axes at x = 0 and x = 6000 and one horizontal axis at y = 0 make three axes in
    // all, which the counts below rest on.
    axes->axes_v = {{"v", 0.0, 3.0, "X1", {"bubble"}, {}, {}}, {"v", 6000.0, 3.0, "X2", {"bubble"}, {}, {}}};
    axes->axes_h = {{"h", 0.0, 3.0, "Y1", {"bubble"}, {}, {}}};
    axes->body = {0, 0, 6000, 4000};
    axes->scale_denom = 100;
    // This line is drawn by the test on the axis layer itself. An undo that cleared the whole
    // layer would take it too, so its survival shows that removal goes by what the command drew.
    EntityPtr mine = add_line(*doc, {0, 0}, {1, 0}, std::string(AXIS_LAYER));
    CommandHistory h;
    auto cmd = std::make_shared<AxisGridCommand>(doc.get(), axes);
    h.execute(cmd);
    EXPECT_EQ(cmd->description(), "通り芯の自動生成");
    EXPECT_EQ(cmd->result, axes);
    EXPECT_EQ(axes->handles.size(), 9u);  // a line, a bubble and a label per axis
    EXPECT_TRUE(doc->layers().has("PELMIO_AXIS"));
    EXPECT_TRUE(doc->linetypes().has("CENTER"));
    const auto lines = doc->modelspace().query_type("LINE");
    // The test's own line and one line for each of the three axes make four. Index 0 is the test's
    // line, so index 1 is the first generated axis; it starts at 0 - 12 x 100 = -1200.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(std::get<dxf::Vec3>(*lines[1]->get("start")).y, -1200.0);  // 12 x the denominator past the body
    h.undo();
    // Undo also empties the handle list, so a later run does not add to handles of entities that
    // are gone.
    EXPECT_TRUE(axes->handles.empty());
    ASSERT_EQ(doc->modelspace().size(), 1u);
    EXPECT_EQ(doc->modelspace()[0], mine);
    EXPECT_TRUE(doc->layers().has("PELMIO_AXIS"));
    h.redo();
    // Redo draws the nine entities again beside the test's own line, which gives ten.
    EXPECT_EQ(doc->modelspace().size(), 10u);

    auto empty = std::make_shared<DetectedAxes>();
    // With no axes detected the command must still run without throwing, and it records no
    // handles.
    AxisGridCommand nothing(doc.get(), empty);
    nothing.execute();
    EXPECT_TRUE(empty->handles.empty());
}

TEST(AddCommands, ADrawingWithEveryKindOfAddedEntitySavesCleanly) {
    auto doc = make_drawing();
    CommandHistory h;
    // No style name is passed here, unlike in the dimension test above, so this save also covers
    // the command's default style.
    h.execute(std::make_shared<AddDimensionCommand>(
        doc.get(), "aligned_dim", RecipeArgs{dxf::Vec3{0, 0, 0}, dxf::Vec3{10, 10, 0}, 2.0}, RecipeKeywords{}));
    h.execute(std::make_shared<AddHatchCommand>(doc.get(), SQUARE, "ANSI37", 2.0, "0", 45.0,
                                                std::vector<std::vector<dxf::Vec3>>{{{2, 2, 0}, {4, 2, 0}, {4, 4, 0}}},
                                                0.5));
    h.execute(std::make_shared<SetPointDisplayCommand>(doc.get(), 3, 0.0));
    // The strict write check linked into these tests fails the save on any finding.
    const std::filesystem::path out = std::filesystem::temp_directory_path() / "pelmio_added_entities.dxf";
    dxf::saveas(*doc, out);
    EXPECT_GT(std::filesystem::file_size(out), 0u);
    std::filesystem::remove(out);
}

} // namespace
} // namespace pelmio
