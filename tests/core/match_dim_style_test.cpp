/*
 * Exercises the command that gives a dimension another dimension style with a set of overrides and
 * then redraws its picture. Each test builds a drawing, adds the styles, draws a linear dimension,
 * and compares the dimension's attributes, overrides and geometry block name before and after. The
 * command runs on its own, through a CommandHistory or as a member of a BatchCommand, which covers
 * plain success, undo and redo, a failed redraw and a locked layer.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/history/batch_command.h"
#include "core/history/command_history.h"
#include "core/dims/match_dim_style.h"
#include "core_fixtures.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/document/blocks.h"
#include "dxf/geometry/copies.h"

namespace pelmio {
namespace {

using testing::make_drawing;
using testing::text;

/// A drawn linear dimension of `style` with `own` overrides.
EntityPtr dim_of(dxf::Document& doc, const std::string& style, const dxf::DimOverrideMap& own, double y = 0.0) {
    dxf::DimOptions options;
    options.dimstyle = style;
    options.override = own;
    dxf::DimStyleOverride dim =
        dxf::add_linear_dim(doc.modelspace(), {0, y + 20, 0}, {0, y, 0}, {1000, y, 0}, 0, options);
    // Rendering makes the block named by the "geometry" attribute. The tests compare that name, so
    // the dimension has to be drawn before it is handed out.
    dxf::render(dim);
    return dim.dimension();
}

void add_style(dxf::Document& doc, const std::string& name, std::optional<double> dimlfac) {
    dxf::DimStyle style = dxf::new_dimstyle(doc, name);
    if (dimlfac) style.set("dimlfac", *dimlfac);
}

// An absent override gives NAN, which is unequal even to itself, so callers must test it with
// isnan. Integer values are widened to double; a value of another kind makes std::get throw.
double own_value(const EntityPtr& dim, const std::string& var) {
    const dxf::DimOverrideMap own = dxf::read_dstyle(*dim);
    const auto it = own.find(var);
    if (it == own.end()) return NAN;
    if (const auto* d = std::get_if<double>(&it->second)) return *d;
    return static_cast<double>(std::get<std::int64_t>(it->second));
}

TEST(MatchDimStyle, CopiesStyleAndOverridesButKeepsTheTargetsNumbers) {
    struct Case {
        const char* name;
        std::optional<double> b_factor;        // the target style's dimlfac
        std::optional<double> target_own;      // the target's own dimlfac override
        double expected_dimlfac;               // NAN: no override of its own
    };
    // Style A sets no dimlfac and acts as factor 1. A target on B with factor 50 must go on
    // showing the same numbers under A, so it gets its own override of 50. With B at 1 the factors
    // agree and nothing is written, hence NAN.
    for (const Case& c : {Case{"own factor 100 stays", std::nullopt, 100.0, 100.0},
                          Case{"a style factor 50 becomes an override", 50.0, std::nullopt, 50.0},
                          Case{"an equal factor needs none", 1.0, std::nullopt, NAN}}) {
        auto doc = make_drawing();
        add_style(*doc, "A", std::nullopt);
        add_style(*doc, "B", c.b_factor);
        dxf::DimOverrideMap own;
        if (c.target_own) own["dimlfac"] = *c.target_own;
        EntityPtr target = dim_of(*doc, "B", own);
        const std::string before_block = text(target, "geometry");
        // The source's own factor is never copied.
        MatchDimStyleCommand cmd(doc.get(), target, "A", {{"dimtxt", 250.0}, {"dimlfac", 7.0}});
        // The constructor itself drops dimlfac from the given overrides, so the 7.0 is gone before
        // execute runs.
        EXPECT_EQ(cmd.overrides.count("dimlfac"), 0u) << c.name;
        cmd.execute();
        EXPECT_FALSE(cmd.failed) << c.name;
        EXPECT_EQ(text(target, "dimstyle"), "A") << c.name;
        EXPECT_EQ(own_value(target, "dimtxt"), 250.0) << c.name;
        if (std::isnan(c.expected_dimlfac)) { EXPECT_TRUE(std::isnan(own_value(target, "dimlfac"))) << c.name; }
        else EXPECT_EQ(own_value(target, "dimlfac"), c.expected_dimlfac) << c.name;
        // The redraw uses a new block and does not refill the old one, which is what lets an undo
        // point back to the first picture.
        EXPECT_NE(text(target, "geometry"), before_block) << c.name;
        EXPECT_EQ(cmd.description(), "プロパティコピー (寸法スタイル)");
    }
}

TEST(MatchDimStyle, UndoShowsTheForeignPictureAgain) {
    auto doc = make_drawing();
    add_style(*doc, "A", std::nullopt);
    EntityPtr target = dim_of(*doc, "Standard", {{"dimtxt", 3.5}});
    const std::string first = text(target, "geometry");
    const dxf::Snapshot before = dxf::snapshot(*target);
    const std::size_t blocks = doc->blocks().size();
    CommandHistory history;
    history.execute(std::make_shared<MatchDimStyleCommand>(doc.get(), target, "A", dxf::DimOverrideMap{{"dimtxt", 250.0}}));
    EXPECT_NE(text(target, "geometry"), first);
    // If each redo left a block behind, ten rounds would add ten. The bound after the loop allows
    // one extra block in total.
    for (int k = 0; k < 10; ++k) {
        history.undo();
        EXPECT_EQ(text(target, "geometry"), first);
        history.redo();
    }
    EXPECT_LE(doc->blocks().size(), blocks + 1);
    history.undo();
    EXPECT_EQ(target->attribs(), before.attribs);
    // Overrides are kept in xdata and not among the attributes, so the comparison of attribs above
    // cannot cover them.
    EXPECT_EQ(own_value(target, "dimtxt"), 3.5);
    EXPECT_TRUE(doc->blocks().exists(first));
}

TEST(MatchDimStyle, AFailedRedrawLeavesTheTargetAsItWas) {
    auto doc = make_drawing();
    add_style(*doc, "A", std::nullopt);
    EntityPtr target = dim_of(*doc, "Standard", {{"dimtxt", 3.5}});
    // A dimension kind the renderer does not know gives no picture.
    target->set("dimtype", std::int64_t{15});
    // Taken after the unknown kind is set, so that the comparison shows only what the command
    // does.
    const dxf::Snapshot before = dxf::snapshot(*target);
    const auto xdata_before = target->get_xdata("ACAD");
    MatchDimStyleCommand cmd(doc.get(), target, "A", {{"dimtxt", 250.0}});
    cmd.execute();
    EXPECT_TRUE(cmd.failed);
    EXPECT_EQ(target->attribs(), before.attribs);
    EXPECT_EQ(target->get_xdata("ACAD"), xdata_before);
    cmd.undo();
    EXPECT_EQ(target->attribs(), before.attribs);
}

TEST(MatchDimStyle, ALockedTargetIsLeftOutOfItsStep) {
    auto doc = make_drawing();
    add_style(*doc, "A", std::nullopt);
    testing::add_layer(*doc, "L", true);
    EntityPtr locked = dim_of(*doc, "Standard", {});
    locked->set("layer", std::string("L"));
    EntityPtr free = dim_of(*doc, "Standard", {}, 500.0);
    CommandList members{std::make_shared<MatchDimStyleCommand>(doc.get(), locked, "A", dxf::DimOverrideMap{}),
                        std::make_shared<MatchDimStyleCommand>(doc.get(), free, "A", dxf::DimOverrideMap{})};
    CommandHistory history;
    // The batch still runs the member it may run and is recorded as a step, although the dimension
    // on the locked layer stays as it was.
    history.execute(std::make_shared<BatchCommand>(members, "match"));
    EXPECT_EQ(text(free, "dimstyle"), "A");
    EXPECT_EQ(text(locked, "dimstyle"), "Standard");
    EXPECT_TRUE(history.can_undo());
}

} // namespace
} // namespace pelmio
