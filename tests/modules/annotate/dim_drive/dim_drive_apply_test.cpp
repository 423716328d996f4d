/*
 * Checks what happens after planning: the executed edit moves entities to where they are seen,
 * undoes to an equal drawing, and survives saving and reloading. The first three tests build a
 * MendPlan, plan a total of 9300 and hand the plan to a DimensionDriveCommand run by a
 * CommandHistory. The plan refers to entities of the document it was made from, so the command
 * must get that same document. The corpus test stops at planning and compares each real drawing
 * with a second load of itself.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <limits>

#include "core/base/user_error.h"
#include "core/history/command_history.h"
#include "core/edit/dim_transform.h"
#include "dim_drive_fixtures.h"
#include "dxf/dimensions/measurement.h"
#include "dxf/document/doc_compare.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/writer.h"
#include "dxf/math/ocs.h"
#include "modules/annotate/dim_drive/dim_drive.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "tests/corpus_dir.h"

namespace pelmio::dim_drive {
namespace {

using test::planned_point;
using test::planned_start;

constexpr double DAMAGED = std::numeric_limits<double>::quiet_NaN();
const dxf::Vec3 DOWN{0, 0, -1};

/// The grid plan with a corridor named by a text facing −Z, and across the
/// grid a polyline, a circle and a text facing −Z (their x stored mirrored),
/// an MTEXT facing −Z, a tilted circle and a dimension facing −Z.
struct MendPlan : test::AxisPlan {
    dxf::EntityPtr corridor, polyline, circle, text, mtext, tilted, down_dim;
    MendPlan() {
        dxf::BlockLayout& ms = doc->modelspace();
        // With extrusion (0, 0, −1) the entity's own x axis runs along world −x while y keeps its
        // direction, so the stored −4500 is seen at 4500, inside the bay from 3000 to 6000.
        corridor = dxf::add_text(ms, "廊下", {{"insert", dxf::Vec3{-4500, 3000, 0}}, {"height", 250.0}, {"extrusion", DOWN}});
        polyline = dxf::add_lwpolyline(ms, {{-2000, 100, 0, 0, 0.5}, {-4000, 100, 0, 0, 0}}, "xyseb", false,
                                       {{"extrusion", DOWN}});
        circle = dxf::add_circle(ms, {-4500, 500, 0}, 100, {{"extrusion", DOWN}});
        text = dxf::add_text(ms, "A", {{"insert", dxf::Vec3{-5000, 200, 0}}, {"height", 250.0}, {"extrusion", DOWN}});
        // MTEXT keeps its insertion point in world coordinates, so x is +5000 here although the
        // extrusion is the same as that of the mirrored text.
        mtext = dxf::add_mtext(ms, "B", {{"insert", dxf::Vec3{5000, 800, 0}}, {"char_height", 250.0}, {"extrusion", DOWN}});
        // For extrusion (1, 0, 0) the stored (0, 500, 5000) is world (5000, 0, 500): a circle seen
        // edge-on inside the stretched bay, whose stored x says nothing about its place in the
        // plan.
        tilted = dxf::add_circle(ms, {0, 500, 5000}, 100, {{"extrusion", dxf::Vec3{1, 0, 0}}});
        down_dim = test::hdim(ms, 3000, 6000, "<>", -3000);
        // The extrusion is set after drawing, so the dimension still spans 3000 to 6000 like
        // bays[1], yet the plan has to leave it alone.
        down_dim->set("extrusion", DOWN);
    }
};

/// Where the drawing front end shows a point stored in the entity's own plane.
dxf::Vec3 world_point(const dxf::EntityPtr& e, const char* attribute) {
    // Both attributes must be present and hold a Vec3, because the results of get are dereferenced
    // directly.
    return dxf::OCS(std::get<dxf::Vec3>(*e->get("extrusion"))).to_wcs(std::get<dxf::Vec3>(*e->get(attribute)));
}

TEST(PlanDimensionEdit, MirroredAndDamagedEntitiesMoveAsSeenOrNotAtAll) {
    MendPlan p;
    // A damaged line and label (NaN would make sorting undefined) are skipped.
    const dxf::EntityPtr nan_line = dxf::add_line(p.doc->modelspace(), {0, 0, 0}, {0, 6000, 0});
    const dxf::EntityPtr nan_text = dxf::add_text(p.doc->modelspace(), "通路", {{"height", 250.0}});
    // The entities are created first and damaged afterwards through their attribute store. The
    // text has a valid x of 4500 and a NaN y, so one bad coordinate must be enough to skip it.
    nan_line->attribs().set_point(nan_line->attr_index("start"), {DAMAGED, 0, 0});
    nan_line->attribs().set_point(nan_line->attr_index("end"), {DAMAGED, 6000, 0});
    nan_text->attribs().set_point(nan_text->attr_index("insert"), {4500, DAMAGED, 0});
    const EditPlan plan = plan_dimension_edit(*p.doc, p.total, 9300.0);
    // The corridor text stands at x = 4500 on screen: the middle bay absorbs.
    EXPECT_EQ(plan.absorber, "区画2");
    // The bays become 3000, 3300 and 3000. Reading the corridor's stored x of −4500 unmirrored
    // would put it left of the grid, and this line would not be moved for it.
    EXPECT_NEAR(planned_start(plan, p.lines[2]).x, 6300.0, 1.0);
    for (const LineMove& m : plan.line_moves) EXPECT_NE(m.entity, nan_line);
    for (const PointMove& m : plan.point_moves) {
        EXPECT_NE(m.entity, p.tilted);
        EXPECT_NE(m.entity, nan_text);
    }
    EXPECT_FALSE(test::planned_update(plan, p.down_dim));

    // The command holds a raw document pointer. Declaring the history after the plan makes it the
    // first to be destroyed.
    CommandHistory history;
    history.execute(std::make_shared<DimensionDriveCommand>(p.doc.get(), plan));
    // Between the axes at 3000 (held) and 6000 (+300) the field grows by 0.1 a millimetre.
    const auto& vertices = dynamic_cast<dxf::LWPolyline&>(*p.polyline).vertices();
    const dxf::OCS down(DOWN);
    // The first vertex lies at world 2000, in the bay that keeps its place, and must not move. The
    // second lies at 4000, a third of the way from 3000 to 6000, and moves by 100.
    EXPECT_NEAR(down.to_wcs({vertices[0].x, vertices[0].y, 0}).x, 2000.0, 0.01);
    EXPECT_NEAR(down.to_wcs({vertices[1].x, vertices[1].y, 0}).x, 4100.0, 0.5);
    EXPECT_EQ(vertices[0].bulge, 0.5);
    EXPECT_EQ(vertices[1].y, 100.0);
    // At 4500 the shift is 150 and at 5000 it is 200. The MTEXT below is read without conversion
    // because its insert is already in world coordinates.
    EXPECT_NEAR(world_point(p.circle, "center").x, 4650.0, 0.5);
    EXPECT_NEAR(world_point(p.text, "insert").x, 5200.0, 0.5);
    EXPECT_NEAR(world_point(p.corridor, "insert").x, 4650.0, 0.5);
    EXPECT_NEAR(std::get<dxf::Vec3>(*p.mtext->get("insert")).x, 5200.0, 0.5);
    EXPECT_EQ(std::get<dxf::Vec3>(*p.tilted->get("center")), dxf::Vec3(0, 500, 5000));
    // The circle moves by a new stored centre, not by being turned to face up.
    EXPECT_EQ(std::get<dxf::Vec3>(*p.circle->get("extrusion")), DOWN);
}

TEST(DimensionDriveCommand, APlannedEditUndoesToAnEqualDrawing) {
    MendPlan edited, reference;
    // The two separately built drawings must compare equal before the edit, or the comparisons
    // after undo would prove nothing.
    ASSERT_TRUE(dxf::compare_documents(*edited.doc, *reference.doc).empty());
    const EditPlan plan = plan_dimension_edit(*edited.doc, edited.total, 9300.0);
    CommandHistory history;
    history.execute(std::make_shared<DimensionDriveCommand>(edited.doc.get(), plan));
    // Shows that the edit changed something, so that the equality after undo is not trivially
    // true.
    EXPECT_FALSE(dxf::compare_documents(*edited.doc, *reference.doc).empty());
    history.undo();
    EXPECT_EQ(dxf::compare_documents(*edited.doc, *reference.doc), std::vector<std::string>());
    // A second round catches a redo that overwrites the remembered old values or adds the shift
    // twice.
    history.redo();
    history.undo();
    EXPECT_EQ(dxf::compare_documents(*edited.doc, *reference.doc), std::vector<std::string>());
}

TEST(DimensionDriveCommand, AnAppliedEditIsSavedAndReadBackAsPlanned) {
    MendPlan p;
    const EditPlan plan = plan_dimension_edit(*p.doc, p.total, 9300.0);
    CommandHistory history;
    history.execute(std::make_shared<DimensionDriveCommand>(p.doc.get(), plan));
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "pelmio_dim_drive_saved.dxf";
    dxf::saveas(*p.doc, path);
    const std::unique_ptr<dxf::Document> back = load_dxf(path.string());
    // Removed before the first assertion, so a failing check does not leave the file behind.
    std::filesystem::remove(path);
    // Handles survive saving and loading, so they link a planned entity to its reread copy. The
    // result is null when the handle is unknown or belongs to something other than an entity.
    const auto reread = [&](const dxf::EntityPtr& e) {
        return std::dynamic_pointer_cast<dxf::Entity>(back->entitydb().get(e->handle()));
    };
    ASSERT_FALSE(plan.line_moves.empty());
    for (const LineMove& m : plan.line_moves) {
        const dxf::EntityPtr line = reread(m.entity);
        ASSERT_TRUE(line);
        // Compared exactly, not within a tolerance: writing the coordinates as text and reading
        // them back must not change them.
        EXPECT_EQ(std::get<dxf::Vec3>(*line->get("start")).xy(), m.new_start);
        EXPECT_EQ(std::get<dxf::Vec3>(*line->get("end")).xy(), m.new_end);
    }
    for (const PointMove& m : plan.point_moves)
        EXPECT_EQ(std::get<dxf::Vec3>(*reread(m.entity)->get(m.attribute)).xy(), m.new_point) << m.attribute;
    for (const PolyMove& m : plan.poly_moves)
        EXPECT_EQ(dynamic_cast<dxf::LWPolyline&>(*reread(m.entity)).vertices().size(), m.new_vertices.size());
    const dxf::EntityPtr total = reread(p.total);
    EXPECT_EQ(std::get<std::string>(*total->get("text")), "9,300");
    // The value read from the text "9,300" is exact, while the measurement taken below may be off
    // by up to 1 mm.
    EXPECT_EQ(dim_value(*total), 9300.0);
    EXPECT_NEAR(dxf::get_measurement(*total), 9300.0, 1.0);
    const DocModel model = build_model_from_doc(*back);
    // Stops the test before the loop indexes four positions. The corridor bay took the 300 mm, so
    // the axis at 6000 is expected at 6300.
    ASSERT_EQ(model.x.pos.size(), 4u);
    const double expected[] = {0.0, 3000.0, 6300.0, 9300.0};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(model.x.pos[k], expected[k], 1.0) << k;
}

/// The sentences a refused plan may give.
bool known_refusal(const std::string& message) {
    // Prefixes are compared because some of the messages go on with the entered value or the
    // computed shift.
    for (const char* start : {"寸法値が数値ではありません (", "寸法値は 0 より大きい数にしてください (入力: ",
                              "この寸法は図面の線 (軸) に対応付けられません", "変位が大きすぎます ("})
        if (message.starts_with(start)) return true;
    return false;
}

// Every linear dimension of the real drawings, planned at 1.1 times its
// value, gives a plan or a sentence the user can read, and planning leaves
// the drawing as it was read.
TEST(PlanDimensionEditCorpus, PlansOrRefusesAndNeverChangesTheDrawing) {
    PELMIO_REQUIRE_CORPUS();
    int planned = 0, refused = 0;
    for (const auto& entry : std::filesystem::directory_iterator(test::corpus_dir() / "dxf")) {
        if (entry.path().extension() != ".dxf") continue;
        std::unique_ptr<dxf::Document> doc, reference;
        try {
            doc = load_dxf(entry.path().string());
            reference = load_dxf(entry.path().string());
        } catch (const std::exception&) {
            continue; // unreadable files are the loader's tests
        }
        std::vector<dxf::EntityPtr> dims;
        // Kinds 0 and 1 are the DXF linear and aligned dimensions; angular, radial and ordinate
        // ones are left out.
        for (const dxf::EntityPtr& e : doc->modelspace())
            if (e->dxftype() == "DIMENSION" && (dimtype_kind(*e) == 0 || dimtype_kind(*e) == 1)) dims.push_back(e);
        for (const dxf::EntityPtr& d : dims) {
            const std::optional<double> value = dim_value(*d);
            if (!value) continue;
            try {
                // The plan itself is dropped: returning counts as planned, a UserError as refused,
                // and another exception escapes and fails the test.
                plan_dimension_edit(*doc, d, *value * 1.1);
                ++planned;
            } catch (const UserError& e) {
                EXPECT_TRUE(known_refusal(e.what())) << entry.path() << " " << d->handle() << ": " << e.what();
                ++refused;
            }
        }
        // Compared once after all the drawing's dimensions were planned, so a change left by one
        // of them shows up here.
        EXPECT_EQ(dxf::compare_documents(*doc, *reference), std::vector<std::string>()) << entry.path();
    }
    std::cout << "[dim_drive] corpus: " << planned << " planned, " << refused << " refused\n";
    // Guards against a run that found no dimension to try.
    EXPECT_GT(planned + refused, 0);
}

} // namespace
} // namespace pelmio::dim_drive
