// The dimension, leader and base-point clipboard tools driven through a
// small host of their own: the requests and commands they hand it.
#include <gtest/gtest.h>

#include "app/annotate/leader_tool.h"
#include "app/clipboard/base_point_tools.h"
#include "app/clipboard/clipboard_controller.h"
#include "app/dimensions/dim_place.h"
#include "app/dimensions/dimension_tools.h"
#include "dxf/entities/factories.h"
#include "tools_fake_host.h"

namespace {

using pelmio::ToolMode;
using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec2;
using pelmio::dxf::Vec3;

/// A fake host over a new, empty document.
struct AnnotateDoc {
    // Declared before the host, which keeps a pointer to it, so the context is destroyed after the
    // host.
    pelmio::DocumentContext ctx{pelmio::dxf::new_document()};
    tools_test::FakeHost host;
    AnnotateDoc() { host.context = &ctx; }
    // Scans the modelspace afresh on each call, so a result taken before an undo does not follow
    // it.
    std::vector<EntityPtr> all(const std::string& type) {
        std::vector<EntityPtr> found;
        for (const EntityPtr& e : ctx.doc()->modelspace())
            if (e->dxftype() == type) found.push_back(e);
        return found;
    }
};

// Throws when the option is missing or holds something other than a double, so a wrong request
// fails the test instead of comparing a default.
double option(const pelmio::DimRequest& r, const std::string& name) { return std::get<double>(r.geometry.at(name)); }

// Each case presses two measured points and then the same dimension line position (500, -300), so
// differences in the request come from the mode and the second point alone.
TEST(LinearDimensionToolSteps, ThirdClickAsksOneDimensionOfItsKind) {
    struct Case {
        ToolMode mode;
        Vec2 p2;
        const char* kind;
        double measured;
        const char* option;
        double value;
        const char* done;
    };
    // The linear kind measures along the longer span. From (0, 0) to (300, 1200) the height wins:
    // 1200 at 90 degrees. To (-2500, 10) the width wins: 2500 at 0 degrees, without a sign. The
    // aligned kind gives a signed distance instead: (500, -300) lies 300 below the line from (0,
    // 0) to (1000, 0), hence -300.
    for (const Case& c : {Case{ToolMode::DIM_LINEAR, {300, 1200}, "linear_dim", 1200, "angle", 90, "水平/垂直寸法 作成完了"},
                          Case{ToolMode::DIM_LINEAR, {-2500, 10}, "linear_dim", 2500, "angle", 0, "水平/垂直寸法 作成完了"},
                          Case{ToolMode::DIM_ALIGNED, {1000, 0}, "aligned_dim", 1000, "distance", -300, "平行寸法 作成完了"}}) {
        AnnotateDoc d;
        pelmio::LinearDimensionTool tool(d.host, c.mode);
        tool.press({0, 0});
        tool.press(c.p2);
        // Two points alone must not send a request; the third click carries the position.
        EXPECT_TRUE(d.host.dimensions.empty()) << c.kind;
        tool.press({500, -300});
        ASSERT_EQ(d.host.dimensions.size(), 1u) << c.kind;
        const pelmio::DimRequest& r = d.host.dimensions[0];
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_DOUBLE_EQ(r.measured.value_or(0), c.measured) << c.kind;
        EXPECT_DOUBLE_EQ(option(r, c.option), c.value) << c.kind;
        // Cleared points let the next press start a new dimension.
        EXPECT_TRUE(d.host.points.empty());
        EXPECT_EQ(d.host.status, QString::fromUtf8(c.done));
    }
    AnnotateDoc d;
    pelmio::LinearDimensionTool tool(d.host, ToolMode::DIM_LINEAR);
    // The first two presses coincide, so the third finds a length of zero and must end in the
    // error message rather than a request.
    for (const Vec2 at : {Vec2{5, 5}, Vec2{5, 5}, Vec2{50, 50}}) tool.press(at);
    EXPECT_TRUE(d.host.dimensions.empty()) << "two coincident points measure nothing";
    EXPECT_EQ(d.host.status, QStringLiteral("寸法線エラー: 2点が同じ位置です。離れた2点をクリックしてください。"));
}

// One click on the circle and one for the position are enough. The same circle of radius 50 gives
// 50 with "R" in one mode and 100 with "⌀" in the other.
TEST(RadiusDimensionToolSteps, ACircleThenThePositionAsksTheRadiusOrDiameter) {
    struct Case {
        ToolMode mode;
        const char* kind;
        double measured;
        const char* prefix;
    };
    for (const Case& c : {Case{ToolMode::DIM_RADIUS, "radius_dim", 50, "R"},
                          Case{ToolMode::DIM_DIAMETER, "diameter_dim", 100, "⌀"}}) {
        AnnotateDoc d;
        // The entity the tool will find under the click is set on the host by hand.
        d.host.picked = pelmio::dxf::add_circle(d.ctx.doc()->modelspace(), {0, 200, 0}, 50);
        pelmio::RadiusDimensionTool tool(d.host, c.mode);
        tool.press({50, 200});
        EXPECT_EQ(d.host.status, QStringLiteral("寸法線位置をクリック"));
        tool.press({100, 200});
        ASSERT_EQ(d.host.dimensions.size(), 1u) << c.kind;
        EXPECT_EQ(d.host.dimensions[0].kind, c.kind);
        EXPECT_DOUBLE_EQ(d.host.dimensions[0].measured.value_or(0), c.measured);
        EXPECT_EQ(d.host.dimensions[0].text_prefix, QString::fromUtf8(c.prefix));
        // The position (100, 200) lies straight to the right of the centre (0, 200), so the angle
        // is 0.
        EXPECT_DOUBLE_EQ(option(d.host.dimensions[0], "angle"), 0.0);
        EXPECT_TRUE(d.ctx.selected_entities.empty());
    }
    // The refusal: a line has no radius, so the tool asks for a circle or arc and leaves neither a
    // selection nor a request behind.
    AnnotateDoc d;
    d.host.picked = pelmio::dxf::add_line(d.ctx.doc()->modelspace(), {0, 0, 0}, {100, 0, 0});
    pelmio::RadiusDimensionTool tool(d.host, ToolMode::DIM_RADIUS);
    tool.press({50, 0});
    EXPECT_EQ(d.host.status, QStringLiteral("円または弧を選択してください"));
    EXPECT_TRUE(d.ctx.selected_entities.empty()) << "a picked line is dropped again";
    EXPECT_TRUE(d.host.dimensions.empty());
}

// Follows the tool's memory of picked lines: start() must keep it, cancel() must clear it. The
// status text shows which step the tool is on.
TEST(AngularDimensionToolSteps, TwoLinesSurviveReentryAndGoOnCancel) {
    AnnotateDoc d;
    pelmio::AngularDimensionTool tool(d.host);
    tool.press({0, 0});
    EXPECT_EQ(d.host.status, QStringLiteral("[角度寸法] 線をクリックしてください (1/2 本目)"));
    d.host.line = pelmio::LinePick{nullptr, {0, 0}, {100, 0}};
    tool.press({50, 0});
    tool.start();
    d.host.line = pelmio::LinePick{nullptr, {0, 0}, {100, 100}};
    tool.press({50, 50});
    EXPECT_EQ(d.host.status, QStringLiteral("[角度寸法] (3/3) 寸法(円弧)を置く位置をクリック"))
        << "entering the tool again keeps the first line";
    tool.press({70, 20});
    ASSERT_EQ(d.host.dimensions.size(), 1u);
    EXPECT_EQ(d.host.dimensions[0].kind, "angular_dim_2l");
    // The request leaves the measured value unset, unlike the linear and radius kinds.
    EXPECT_FALSE(d.host.dimensions[0].measured);
    EXPECT_EQ(std::get<Vec3>(d.host.dimensions[0].geometry.at("base")), (Vec3{70, 20, 0}));

    // Begins a second dimension, as the host still offers a line, so that cancel has something to
    // drop.
    tool.press({50, 0});
    tool.cancel();
    // With no line to hit, the next press only reports the step; "1/2" proves that nothing was
    // kept.
    d.host.line.reset();
    tool.press({0, 0});
    EXPECT_EQ(d.host.status, QStringLiteral("[角度寸法] 線をクリックしてください (1/2 本目)")) << "cancel drops the line";
}

TEST(LeaderToolSteps, TipThenTextPointAddsTheLeaderAndTextAsOneStep) {
    struct Case {
        std::optional<QString> answer;
        std::size_t leaders;
    };
    // The answer is trimmed first: " A " becomes "A", while three spaces become empty and count
    // like no answer at all.
    for (const Case& c : {Case{QStringLiteral(" A "), 1}, Case{QStringLiteral("   "), 0}, Case{std::nullopt, 0}}) {
        AnnotateDoc d;
        pelmio::LeaderTool tool(d.host);
        int asked = 0;
        tool.text_hook = [&] {
            ++asked;
            return c.answer;
        };
        tool.press({0, 0});
        // The tip becomes the host's anchor while the text point is still open.
        EXPECT_EQ(d.host.anchor, (std::optional<Vec2>(Vec2{0, 0})));
        tool.press({100, 50});
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(d.host.points.empty()) << "ready for a new arrow tip";
        ASSERT_EQ(d.all("LEADER").size(), c.leaders);
        ASSERT_EQ(d.all("TEXT").size(), c.leaders);
        // Leader and text arrive as a single command; a refused text sends none.
        EXPECT_EQ(d.host.commands.size(), c.leaders);
        if (!c.leaders) continue;
        EXPECT_EQ(std::get<std::string>(d.all("TEXT")[0]->get_or_default("text")), "A");
        d.ctx.cmd_history.undo();
        EXPECT_TRUE(d.all("LEADER").empty() && d.all("TEXT").empty()) << "one undo takes back both";
    }
}

// Runs copy and paste on the process-wide clipboard, so the test keeps a copy of its state and
// puts it back at the end.
TEST(BasePointToolSteps, CopyNotesTheBaseAndPasteShiftsByIt) {
    pelmio::clipboard::ClipboardState& clip = pelmio::process_clipboard();
    const pelmio::clipboard::ClipboardState kept = clip;
    AnnotateDoc d;
    pelmio::BasePointTool copy(d.host, ToolMode::COPY_BASE);
    // With nothing selected the press only explains itself; no copy is made.
    copy.press({1, 1});
    EXPECT_EQ(d.host.status, QStringLiteral("[基点コピー] 先に図形を選択してください"));
    EXPECT_EQ(d.host.copies, 0);
    const EntityPtr line = pelmio::dxf::add_line(d.ctx.doc()->modelspace(), {10, 20, 0}, {50, 30, 0});
    d.ctx.selected_entities = {line};
    copy.press({10, 20});
    EXPECT_EQ(d.host.copies, 1);
    EXPECT_EQ(clip.base, (std::optional<Vec2>(Vec2{10, 20})));
    // A finished copy goes back to the selection tool.
    EXPECT_EQ(d.host.tools_set, std::vector<ToolMode>{ToolMode::SELECT});

    pelmio::BasePointTool paste(d.host, ToolMode::PASTE_BASE);
    // Empties the shapes but leaves the base at (10, 20), which the paste below still needs.
    clip.specs.clear();
    paste.press({0, 0});
    EXPECT_EQ(d.host.status, QStringLiteral("[基点貼り付け] クリップボードが空です (基点コピー/Ctrl+C を先に)"));
    clip.specs = {*pelmio::clipboard::serialize_clipboard_geometry(*line)};
    paste.press({110, 20});
    ASSERT_EQ(d.host.pasted.size(), 1u);
    // The shift is the click minus the base: (110, 20) - (10, 20) = (100, 0). It moves the line's
    // lower left corner from (10, 20) to (110, 20).
    EXPECT_EQ(pelmio::clipboard::specs_lower_left(d.host.pasted[0]), (Vec2{110, 20}));
    clip = kept;
}

} // namespace
