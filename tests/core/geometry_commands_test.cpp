// Geometry commands: a change is written whole or not at all, and undo puts
// the caller's old geometry back.
#include <gtest/gtest.h>

#include "core/history/command_history.h"
#include "core/commands/geometry_commands.h"
#include "core_fixtures.h"
#include "dxf/entities/factories.h"

namespace pelmio {
namespace {

using namespace pelmio::testing;

// Fills in only x and y, so widths and bulge keep the LwVertex defaults. A test that needs a bulge
// sets it on the result afterwards.
PolylinePoints points(std::initializer_list<std::pair<double, double>> xy) {
    PolylinePoints out;
    for (const auto& [x, y] : xy) out.push_back(dxf::LwVertex{x, y});
    return out;
}

// The format "xy" passes coordinates alone to the factory, so a bulge or width held in pts does
// not reach the entity.
std::shared_ptr<dxf::LWPolyline> polyline(dxf::Document& doc, const PolylinePoints& pts, bool closed) {
    dxf::PointList list;
    for (const auto& v : pts) list.push_back({v.x, v.y});
    return std::dynamic_pointer_cast<dxf::LWPolyline>(dxf::add_lwpolyline(doc.modelspace(), list, "xy", closed));
}

// Closed is bit 1 of the flags; an entity without flags reads as 0 and so counts as open.
bool closed(const EntityPtr& e) { return (std::get<std::int64_t>(e->get_or("flags", std::int64_t{0})) & 1) != 0; }

/// A polyline edit whose closed flag cannot be set.
class FailingFlagEdit : public PlineEditCommand {
public:
    using PlineEditCommand::PlineEditCommand;

protected:
    // Raises in place of the flag write, so the test can see whether the edit leaves the vertex
    // list half changed.
    void write_closed(bool) override { throw std::runtime_error("flag refused"); }
};

TEST(GeometryCommands, PlineEditWritesListAndFlagAndUndoesBoth) {
    auto doc = make_drawing();
    const PolylinePoints before = points({{0, 0}, {1, 0}, {1, 1}});
    const PolylinePoints after = points({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    auto pl = polyline(*doc, before, false);
    CommandHistory h;
    // The last two arguments are the new and the old closed state: true is written by execute,
    // false comes back with undo.
    auto cmd = std::make_shared<PlineEditCommand>(pl, after, pl->vertices(), true, false);
    h.execute(cmd);
    // No label was passed, so this is the default one.
    EXPECT_EQ(cmd->description(), "ポリライン編集");
    EXPECT_EQ(pl->vertices().size(), 4u);
    EXPECT_TRUE(closed(pl));
    h.undo();
    EXPECT_EQ(pl->vertices(), before);
    EXPECT_FALSE(closed(pl));
}

TEST(GeometryCommands, PlineEditWithAFailingFlagKeepsTheOldPolylineAndRaises) {
    auto doc = make_drawing();
    const PolylinePoints before = points({{0, 0}, {1, 0}, {1, 1}});
    auto pl = polyline(*doc, before, false);
    CommandHistory h;
    // The new list differs from the old one in length as well as in coordinates, so a list left
    // behind by the failed edit cannot go unnoticed.
    auto cmd = std::make_shared<FailingFlagEdit>(pl, points({{5, 5}, {6, 6}}), before, true, false, "閉じる");
    EXPECT_THROW(h.execute(cmd), std::runtime_error);
    // An edit that raised must not stay on the undo stack, or undo would reverse a change that
    // never took place.
    EXPECT_FALSE(h.can_undo());
    EXPECT_EQ(pl->vertices(), before);
    EXPECT_FALSE(closed(pl));
}

TEST(GeometryCommands, SetPolylinePointsIsAllOrNothing) {
    auto doc = make_drawing();
    const PolylinePoints before = points({{0, 0}, {1, 0}});
    auto pl = polyline(*doc, before, false);
    PolylinePoints broken = points({{0, 0}, {3, 0}, {4, 4}});
    // Only the last vertex is bad. A write that went vertex by vertex would already have put x = 3
    // into the second one, which the comparison with before would catch.
    broken[2].bulge = std::nan("");
    SetPolylinePointsCommand direct(pl, broken, before);
    EXPECT_FALSE(direct._write(broken));  // direct callers are told, never raised at
    EXPECT_EQ(pl->vertices(), before);

    CommandHistory h;
    // Through the history the same failure has to raise, since a quiet false would let the command
    // be recorded as done.
    EXPECT_ANY_THROW(h.execute(std::make_shared<SetPolylinePointsCommand>(pl, broken, before)));
    EXPECT_FALSE(h.can_undo());
    EXPECT_EQ(pl->vertices(), before);

    auto good = std::make_shared<SetPolylinePointsCommand>(pl, points({{0, 0}, {3, 0}}), before);
    h.execute(good);
    EXPECT_EQ(pl->vertices()[1].x, 3.0);
    EXPECT_EQ(good->description(), "SetPolylinePoints");
    h.undo();
    EXPECT_EQ(pl->vertices(), before);

    // A LINE has no vertex list to replace, so the command must raise for it as well.
    EntityPtr line = add_line(*doc, {0, 0}, {1, 0});
    EXPECT_ANY_THROW(h.execute(std::make_shared<SetPolylinePointsCommand>(line, before, before)));
}

TEST(GeometryCommands, EndpointArcAngleAndVertexWriteTheChosenEnd) {
    auto doc = make_drawing();
    EntityPtr arc = dxf::add_arc(doc->modelspace(), {0, 0, 0}, 5, 0, 180);
    // The name "other" selects the end angle here. The new angle comes first, then the old one
    // that undo writes back.
    SetArcAngleCommand angle(arc, "other", 200, 180);
    angle.execute();
    EXPECT_EQ(std::get<double>(*arc->get("end_angle")), 200.0);
    EXPECT_EQ(std::get<double>(*arc->get("start_angle")), 0.0);
    angle.undo();
    EXPECT_EQ(std::get<double>(*arc->get("end_angle")), 180.0);
    EXPECT_EQ(angle.description(), "SetArcAngle");

    EntityPtr line = add_line(*doc, {0, 0}, {1, 0});
    struct Case {
        const char* which;
        const char* attribute;
    };
    // The third case shows that a name which is neither start nor end falls to the end point. Undo
    // restores the line in each round, so every case begins with the same geometry.
    for (const Case& c : {Case{"start", "start"}, Case{"end", "end"}, Case{"anything", "end"}}) {
        SCOPED_TRACE(c.which);
        const dxf::Vec3 old = std::get<dxf::Vec3>(*line->get(c.attribute));
        SetLineEndpointCommand cmd(line, c.which, {7, 8, 0}, old);
        cmd.execute();
        EXPECT_EQ(std::get<dxf::Vec3>(*line->get(c.attribute)), (dxf::Vec3{7, 8, 0}));
        cmd.undo();
        EXPECT_EQ(std::get<dxf::Vec3>(*line->get(c.attribute)), old);
    }

    EntityPtr pl = dxf::add_polyline2d(doc->modelspace(), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    // Sub-entity 1 is the vertex at (1, 0, 0), which matches the old location handed to the
    // command for undo.
    EntityPtr vertex = pl->sub_entities().at(1);
    SetVertexLocationCommand move(pl, vertex, {4, 4, 0}, {1, 0, 0});
    move.execute();
    EXPECT_EQ(std::get<dxf::Vec3>(*vertex->get("location")), (dxf::Vec3{4, 4, 0}));
    move.undo();
    EXPECT_EQ(std::get<dxf::Vec3>(*vertex->get("location")), (dxf::Vec3{1, 0, 0}));
    // The vertex move shares its label with the command that replaces the whole point list.
    EXPECT_EQ(move.description(), "SetPolylinePoints");
}

} // namespace
} // namespace pelmio
