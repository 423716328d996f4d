// The line stretch's edit on its own, seen through the document role of the
// tool host only: which point moves for a line and a polyline edge, one undo
// step, and the refusals when the picked segment is no longer there.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/modify/trim_tool.h"
#include "app/tools/host_document.h"
#include "core/base/user_error.h"
#include "core/history/document_context.h"
#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/factories.h"

namespace trim_apply_test {
namespace {

using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec2;
using pelmio::dxf::Vec3;

/// The document role over a new drawing: edits run on its history.
class DocumentOnly final : public pelmio::HostDocument {
public:
    // The context is made with each host, so every case of a test starts from an empty drawing and
    // an empty history.
    pelmio::DocumentContext ctx{pelmio::dxf::new_document()};
    std::vector<pelmio::dxf::Vec3> points;
    int edits = 0;

    pelmio::DocumentContext* document() override { return &ctx; }
    std::vector<pelmio::dxf::Vec3>& tool_points() override { return points; }
    // Goes through run_edit, so a command counts once whichever of the two calls hands it over;
    // the text is dropped.
    bool run_command(const pelmio::CommandPtr& command, const QString&) override { return run_edit(command); }
    bool run_edit(const pelmio::CommandPtr& command) override {
        // Counted before the command runs, so a count of 0 means that no command was handed over
        // at all, not merely that one failed.
        ++edits;
        ctx.cmd_history.execute(command);
        return true;
    }
    void refresh() override {}
    std::string draw_layer() override { return "0"; }
    bool in_paper_space() override { return false; }
    void tell_locked(const std::vector<EntityPtr>&, bool) override {}
    bool make_layer_current(const std::string&) override { return false; }
    pelmio::HiddenLayer hide_layer(const std::string& layer) override { return {layer, {}, {}}; }

    pelmio::dxf::BlockLayout& msp() { return ctx.doc()->modelspace(); }
};

Vec3 at(const EntityPtr& e, const char* name) { return std::get<Vec3>(e->get_or_default(name)); }

// Reads x and y only, so a comparison says nothing about the other values of a vertex. An entity
// of another kind makes the reference cast throw std::bad_cast.
std::vector<Vec2> corners(const EntityPtr& e) {
    std::vector<Vec2> out;
    for (const auto& v : dynamic_cast<pelmio::dxf::LWPolyline&>(*e).vertices()) out.push_back({v.x, v.y});
    return out;
}

TEST(TrimApply, TheMovingEndGoesToThePointAndOneUndoTakesItBack) {
    struct Case {
        const char* what;
        int moving_end;
        Vec3 start, end;
    };
    // End 1 moves the line's end and end 0 its start. The target (250, -40) has no z, so the
    // expected 7 must come from the line itself.
    for (const Case& c : {Case{"the end", 1, {0, 0, 7}, {250, -40, 7}}, Case{"the start", 0, {250, -40, 7}, {100, 0, 7}}}) {
        DocumentOnly host;
        const EntityPtr line = pelmio::dxf::add_line(host.msp(), {0, 0, 7}, {100, 0, 7});
        pelmio::apply_trim(host, pelmio::LinePick{line, {0, 0}, {100, 0}, c.moving_end, 0}, {250, -40});
        EXPECT_EQ(at(line, "start"), c.start) << c.what;
        EXPECT_EQ(at(line, "end"), c.end) << c.what << ": the height stays";
        EXPECT_EQ(host.edits, 1) << c.what;
        host.ctx.cmd_history.undo();
        EXPECT_EQ(at(line, "start"), (Vec3{0, 0, 7})) << c.what;
        EXPECT_EQ(at(line, "end"), (Vec3{100, 0, 7})) << c.what;
    }
}

TEST(TrimApply, APolylineEdgeMovesOnlyItsOwnVertex) {
    DocumentOnly host;
    // The first and the last vertex stand on one point: the picked edge's own one moves.
    const EntityPtr pl =
        pelmio::dxf::add_lwpolyline(host.msp(), {{0, 0, 0, 0, 0}, {100, 0, 0, 0, 0}, {100, 50, 0, 0, 0}, {0, 0, 0, 0, 0}});
    // The picked edge 2 runs from vertex 2 at (100, 50) to vertex 3 at (0, 0), and its end 1
    // moves. Vertex 0 has the same coordinates, so a search by position alone could move the wrong
    // one.
    pelmio::apply_trim(host, pelmio::LinePick{pl, {100, 50}, {0, 0}, 1, 2}, {-20, -10});
    EXPECT_EQ(corners(pl), (std::vector<Vec2>{{0, 0}, {100, 0}, {100, 50}, {-20, -10}}));
    // Edge 0 with end 0 is the other vertex of the former pair: now vertex 0 moves and vertex 3
    // keeps its new place.
    pelmio::apply_trim(host, pelmio::LinePick{pl, {0, 0}, {100, 0}, 0, 0}, {5, 5});
    EXPECT_EQ(corners(pl), (std::vector<Vec2>{{5, 5}, {100, 0}, {100, 50}, {-20, -10}}));
}

TEST(TrimApply, AGoneSegmentOrAnotherKindIsRefusedWithoutAnEdit) {
    struct Case {
        const char* what;
        const char* message;
    };
    const Case cases[] = {
        {"erased line", "線が図面にありません。もう一度、伸縮させたい線をクリックしてください"},
        {"circle", "この図形は伸縮できません (線と折れ線に使えます)"},
        {"moved vertex", "動かす端が見つかりません。図形が変わっていないか確かめて、もう一度クリックしてください"},
    };
    for (const Case& c : cases) {
        DocumentOnly host;
        EntityPtr target;
        Vec2 end{100, 0};
        // A std::string, so that the comparisons below compare the text and not the addresses of
        // two literals.
        const std::string what = c.what;
        if (what == "erased line") {
            target = pelmio::dxf::add_line(host.msp(), {0, 0, 0}, {100, 0, 0});
            // The shared pointer keeps the erased line alive, so the pick still names an entity,
            // but one that the model space no longer holds.
            host.msp().delete_entity(target);
        } else if (what == "circle") {
            target = pelmio::dxf::add_circle(host.msp(), {0, 0, 0}, 50);
        } else {
            // The edge was picked ending at (100, 0); that vertex has moved since.
            target = pelmio::dxf::add_lwpolyline(host.msp(), {{0, 0, 0, 0, 0}, {90, 0, 0, 0, 0}});
        }
        // Only a UserError is caught here; an exception of another type leaves the test body and
        // fails the test. ADD_FAILURE records a missing refusal and lets the remaining cases run.
        try {
            pelmio::apply_trim(host, pelmio::LinePick{target, {0, 0}, end, 1, 0}, {300, 0});
            ADD_FAILURE() << c.what << ": not refused";
        } catch (const pelmio::UserError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
        EXPECT_EQ(host.edits, 0) << c.what;
    }
}

} // namespace
} // namespace trim_apply_test
