// The selection tools driven through a small host of their own: the SELECT
// click that steps through overlapping candidates, the fence and polygon
// ways, the chain way, the stretch pick and the review's point request.
#include <QGraphicsPathItem>
#include <gtest/gtest.h>

#include "app/selection/select_tools.h"
#include "app/tools/review_pick_tool.h"
#include "dxf/entities/factories.h"
#include "tools_fake_host.h"

namespace {

using pelmio::ToolMode;
using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec2;
using Ents = std::vector<EntityPtr>;

// The ending that the fence, polygon and chain ways share after a successful pick. The chain test
// also uses it to tell rows that took something from rows that were refused.
const QString WAY_TAIL = QStringLiteral(" | Delete: 削除 / Esc: 選択解除 / Space: 同じ選び方をもう一度");

/// A host with an open drawing of two lines and a circle.
struct SelectHost {
    // Declared before the host, so it is destroyed after it and the pointer handed over in the
    // constructor stays valid for the host's whole life.
    pelmio::DocumentContext context{pelmio::dxf::new_document()};
    tools_test::FakeHost host;
    EntityPtr a, b, circle;
    SelectHost() {
        auto& ms = context.doc()->modelspace();
        a = pelmio::dxf::add_line(ms, {0, 0, 0}, {100, 0, 0});
        b = pelmio::dxf::add_line(ms, {0, 0.5, 0}, {100, 0.5, 0});
        circle = pelmio::dxf::add_circle(ms, {0, -200, 0}, 30);
        host.context = &context;
    }
    // The drawing's live selection, which tests preset through this reference. The fence, polygon
    // and chain tests check their result in host.selection instead, a separate list.
    Ents& selection() { return context.selected_entities; }
};

TEST(SelectTool, RepeatedClicksAtOneSpotStepThroughTheOverlappingCandidates) {
    SelectHost t;
    pelmio::SelectTool tool(t.host);
    t.host.found = {t.a, 0.1, 4.0};
    // Both lines are reported near the click, a at 0.1 and b at 0.3, so there are two candidates:
    // the first click shows 1/2 with a, the second 2/2 with b.
    t.host.measured = {{0.1, t.a}, {0.3, t.b}};
    tool.press({50, 0});
    EXPECT_EQ(t.selection(), Ents{t.a});
    EXPECT_TRUE(t.host.status.startsWith(QStringLiteral("重なった候補 1/2: "))) << t.host.status.toStdString();
    tool.press({50, 0});
    EXPECT_EQ(t.selection(), Ents{t.b}) << "the second click takes the next candidate";
    EXPECT_TRUE(t.host.status.startsWith(QStringLiteral("重なった候補 2/2: ")));
    EXPECT_EQ(t.host.applied.size(), 1u) << "a step of the cycle is no new pick";

    // Ctrl adds by an ordinary pick and ends the cycle; so does leaving the tool.
    struct Case {
        const char* what;
        bool ctrl;
        bool cancel;
        Ents selection;
    };
    const Case cases[] = {
        {"Ctrl picks instead of stepping", true, false, Ents{t.b, t.a}},
        {"a cancelled tool starts over", false, true, Ents{t.a}},
    };
    for (const Case& c : cases) {
        tool.press({50, 0});  // a cycle under way again
        // Both rows start from b alone. The Ctrl pick adds a to it and gives b, a; the pick after
        // a cancel replaces it and gives a.
        t.selection() = {t.b};
        t.host.ctrl = c.ctrl;
        if (c.cancel) tool.cancel();
        // Counted after the press that sets the cycle going, since that press may itself be a new
        // pick. Only the last press has to add one, where a mere step would add none.
        const std::size_t applied = t.host.applied.size();
        tool.press({50, 0});
        EXPECT_EQ(t.host.applied.size(), applied + 1) << c.what;
        EXPECT_EQ(t.selection(), c.selection) << c.what;
        t.host.ctrl = false;
    }
}

TEST(SelectTool, ADragOfTheSelectionShowsItsBoxShifted) {
    SelectHost t;
    pelmio::SelectTool tool(t.host);
    t.host.box = pelmio::WorldBox{0, 0, 10, 10};
    EXPECT_FALSE(tool.move({5, 5})) << "no drag under way";
    // With the drag begun at (1, 1), the move to (6, 4) shifts by (5, 3), so the box from (0, 0)
    // to (10, 10) is previewed at (5, 3) with its size unchanged.
    t.host.drag_origin = Vec2{1, 1};
    EXPECT_TRUE(tool.move({6, 4}));
    ASSERT_NE(t.host.shown_preview(), nullptr);
    EXPECT_EQ(t.host.shown_preview()->path().boundingRect(), QRectF(5, 3, 10, 10));
}

TEST(SelectShapeTool, TheWaysFinishByTheirOwnRulesAndSayWhatTheyTook) {
    struct Case {
        const char* what;
        ToolMode mode;
        std::vector<Vec2> clicks;
        bool enter;  // finished by Enter after the clicks
        // Zero means that the way must stay open: no shape reaches the host, the tool does not
        // change and nothing is selected.
        std::size_t shape_points;
        QString status;
    };
    // The click that ends a way is not kept as a point. The fence is clicked three times and hands
    // over 2 points; the polygon's fourth click at (1, 1) only has to come near (0, 0) to close
    // it, which leaves 3.
    const std::vector<Case> cases = {
        {"a fence ends on its last point again", ToolMode::SELECT_FENCE, {{0, 0}, {100, 0}, {100, 0}}, false, 2,
         QStringLiteral("フェンス: 1 個を選びました") + WAY_TAIL},
        {"a polygon closes on its first point", ToolMode::SELECT_WPOLY, {{0, 0}, {100, 0}, {50, 80}, {1, 1}}, false, 3,
         QStringLiteral("多角形の窓: 1 個を選びました") + WAY_TAIL},
        {"Enter takes a crossing polygon", ToolMode::SELECT_CPOLY, {{0, 0}, {100, 0}, {50, 80}}, true, 3,
         QStringLiteral("多角形の交差: 1 個を選びました") + WAY_TAIL},
        {"a repeated first point of a fence waits", ToolMode::SELECT_FENCE, {{0, 0}, {0, 0}}, false, 0,
         QStringLiteral("[フェンス] 直前の点と同じ位置です — 次の点をクリック (2 点から確定できます) | Esc: 中止")},
        {"Enter on too few points says so", ToolMode::SELECT_CPOLY, {{0, 0}}, true, 0,
         QStringLiteral("[多角形の交差] 確定するには 3 点以上が要ります (いま 1 点) — 次の点をクリック | Esc: 中止")},
    };
    for (const Case& c : cases) {
        SelectHost t;
        t.host.way_hits = {t.a};
        pelmio::SelectShapeTool tool(t.host, c.mode);
        EXPECT_FALSE(tool.finish()) << "Enter with no point is not the tool's";
        for (const Vec2& at : c.clicks) tool.press(at);
        // Enter counts as handled once there is a point, even if the way cannot finish yet: the
        // last row has one point of three, and finish() still returns true after putting up its
        // message.
        if (c.enter) { EXPECT_TRUE(tool.finish()) << c.what; }
        EXPECT_EQ(t.host.status, c.status) << c.what;
        const bool done = c.shape_points > 0;
        // A fatal check, because the next line reads the first shape and must not do so from an
        // empty list.
        ASSERT_EQ(t.host.shapes.size(), done ? 1u : 0u) << c.what;
        if (done) { EXPECT_EQ(t.host.shapes[0].size(), c.shape_points) << c.what; }
        EXPECT_EQ(t.host.tools_set, done ? std::vector<ToolMode>{ToolMode::SELECT} : std::vector<ToolMode>{}) << c.what;
        EXPECT_EQ(t.host.selection, done ? Ents{t.a} : Ents{}) << c.what;
    }
}

TEST(SelectShapeTool, CtrlAtAClickAddsAndAFailedTestKeepsTheWay) {
    SelectHost t;
    t.selection() = {t.b};
    t.host.way_hits = {t.a, t.b};
    t.host.mates[t.a] = {t.circle};
    pelmio::SelectShapeTool tool(t.host, ToolMode::SELECT_FENCE);
    // Ctrl is held for the first click only. The status after the second click still says that the
    // way adds, so the choice is fixed where the way begins.
    t.host.ctrl = true;
    tool.press({0, 0});
    t.host.ctrl = false;
    tool.press({100, 0});
    EXPECT_EQ(t.host.status, QStringLiteral("[フェンス] (選択に足す) 2 点 — 次の点をクリック / 確定: Enter・右クリック・最後の点をもう一度クリック | Esc: 中止"));
    ASSERT_NE(t.host.shown_preview(), nullptr) << "the fence so far follows the pointer";
    t.host.way_failure = "壊れた図形";
    // The failed test must keep both points and the adding mode, because complete() is called
    // again below without another click and then succeeds.
    EXPECT_FALSE(tool.complete());
    EXPECT_EQ(t.host.status, QStringLiteral("[フェンス] 選べませんでした: 壊れた図形 — 点を打ち直すか Esc で中止"));
    EXPECT_TRUE(t.host.tools_set.empty());
    t.host.way_failure.reset();
    EXPECT_TRUE(tool.complete());
    // The selection starts as b and the way hits a and b. Since b is already there, only a and its
    // mate, the circle, are new, hence two added and three selected in the status.
    EXPECT_EQ(t.host.selection, (Ents{t.b, t.a, t.circle})) << "group mates come along, nothing twice";
    EXPECT_EQ(t.host.status, QStringLiteral("フェンス: 2 個を足しました — 選択中 3 個") + WAY_TAIL);
    tool.cancel();
    // The points are emptied here as well, so that the next press is the first click of a new way
    // and shows whether Ctrl was remembered.
    t.host.points.clear();
    tool.press({0, 0});
    EXPECT_FALSE(t.host.status.contains(QStringLiteral("選択に足す"))) << "leaving the tool forgets Ctrl";
}

TEST(SelectChainTool, AClickOnALineTakesItsChainAndRefusesTheRest) {
    SelectHost t;
    const EntityPtr text = pelmio::dxf::add_text(t.context.doc()->modelspace(), "T", {});
    struct Case {
        const char* what;
        EntityPtr found;
        // An entity that was found but may not be selected gets the same prompt as an empty spot.
        bool unselectable;
        bool ctrl;
        std::optional<std::string> failure;
        QString status;
    };
    const std::vector<Case> cases = {
        {"nothing there", nullptr, false, false, {},
         QStringLiteral("[連続した線] 線・円弧・ポリラインの上をクリックしてください | Esc: 中止")},
        {"a frozen line", t.a, true, false, {},
         QStringLiteral("[連続した線] 線・円弧・ポリラインの上をクリックしてください | Esc: 中止")},
        {"a text", text, false, false, {},
         QStringLiteral("[連続した線] テキスト は、たどれません — 線・円弧・ポリラインをクリックしてください | Esc: 中止")},
        {"a chain that cannot be traced", t.a, false, false, std::string("壊れた索引"),
         QStringLiteral("[連続した線] 選べませんでした: 壊れた索引 | Esc: 中止")},
        {"a line", t.a, false, false, {}, QStringLiteral("連続した線: 2 個を選びました") + WAY_TAIL},
        {"a circle with Ctrl", t.circle, false, true, {},
         QStringLiteral("連続した線: 2 個を足しました — 選択中 3 個 (閉じた図形なので、その図形だけ)") + WAY_TAIL},
    };
    // The host is shared by the rows, so everything a row can change or depend on is set again
    // first; the tool is made anew and carries nothing over.
    for (const Case& c : cases) {
        t.selection() = {t.circle};
        t.host.selection.clear();
        t.host.tools_set.clear();
        t.host.found = {c.found, 0.1, 4.0};
        t.host.unselectable = c.unselectable ? Ents{c.found} : Ents{};
        t.host.ctrl = c.ctrl;
        t.host.way_failure = c.failure;
        // The chain is scripted and the same for each row. In the circle row the closed-figure
        // note in the status therefore comes from the entity clicked, while the selection grows
        // from the circle to circle, a, b.
        t.host.way_hits = {t.a, t.b};
        pelmio::SelectChainTool tool(t.host);
        tool.press({50, 0});
        EXPECT_EQ(t.host.status, c.status) << c.what;
        const bool taken = c.status.endsWith(WAY_TAIL);
        EXPECT_EQ(t.host.tools_set, taken ? std::vector<ToolMode>{ToolMode::SELECT} : std::vector<ToolMode>{}) << c.what;
        if (taken) { EXPECT_EQ(t.host.selection, c.ctrl ? (Ents{t.circle, t.a, t.b}) : (Ents{t.a, t.b})) << c.what; }
    }
}

TEST(StretchTool, AClickPicksTheEntityWhoseGripsAreDragged) {
    SelectHost t;
    pelmio::StretchTool tool(t.host);
    // The host has no entity to offer yet, so this press must leave both the selection and the
    // status untouched.
    tool.press({5, 5});
    EXPECT_TRUE(t.selection().empty());
    EXPECT_TRUE(t.host.status.isEmpty()) << "no grip prompt without a pick";
    t.host.picked = t.a;
    tool.press({50, 0});
    EXPECT_EQ(t.selection(), Ents{t.a});
    EXPECT_TRUE(t.host.status.startsWith(QStringLiteral("[伸縮] 青=頂点")));
}

TEST(ReviewPickTool, TheRequestedPointsGoToTheCallbackAndTheRequestEndsWithTheTool) {
    SelectHost t;
    pelmio::ToolRegistry registry;
    registry.add(ToolMode::REVIEW_PICK, std::make_unique<pelmio::ReviewPickTool>(t.host));
    // The registry owns the tool, so this reference is good only as long as the registry lives.
    // The cast throws if another type was registered for the mode.
    auto& tool = dynamic_cast<pelmio::ReviewPickTool&>(*registry.find(ToolMode::REVIEW_PICK));
    t.host.registry = &registry;
    std::vector<Vec2> got;
    const auto take = [&got](const std::vector<Vec2>& points) { got = points; };

    t.host.context = nullptr;
    EXPECT_FALSE(tool.begin(2, take)) << "no drawing, no request";
    t.host.context = &t.context;

    // The request is for two points. Its last argument is the prompt shown once the first point is
    // in and the second is awaited.
    ASSERT_TRUE(tool.begin(2, take, {}, QStringLiteral("次の点")));
    EXPECT_EQ(t.host.status, QStringLiteral("[点指定] 図面上をクリック"));
    registry.enter(ToolMode::REVIEW_PICK);
    EXPECT_TRUE(tool.pending()) << "entering the tool again keeps the request";
    tool.press({1, 2});
    EXPECT_EQ(t.host.status, QStringLiteral("次の点"));
    tool.press({3, 4});
    EXPECT_EQ(got, (std::vector<Vec2>{{1, 2}, {3, 4}}));
    EXPECT_FALSE(tool.pending());
    EXPECT_EQ(t.host.tools_set.back(), ToolMode::SELECT);

    ASSERT_TRUE(tool.begin(1, take));
    registry.enter(ToolMode::LINE);
    EXPECT_FALSE(tool.pending()) << "another tool drops the request";
    t.host.tools_set.clear();
    tool.press({5, 6});
    EXPECT_EQ(t.host.tools_set, std::vector<ToolMode>{ToolMode::SELECT}) << "a click without a request leaves the tool";
    // The callback would have replaced the list with the single point (5, 6). Two points left over
    // from the first request show that a dropped request never calls back.
    EXPECT_EQ(got.size(), 2u);
}

} // namespace
