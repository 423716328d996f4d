/*
 * Runs the group operations of a main window from selection to result: making, renaming and
 * dissolving groups, and widening a pick to the members of its group. The fixture opens a small
 * R2010 drawing and answers the name prompt from a queue, so a test sets the selection, queues an
 * answer, calls the operation and then reads the status bar, the selection and the drawing's
 * groups. The switch for picking by group is a stored setting that outlives a window, which is why
 * its state needs care between tests.
 */
#include <QSettings>
#include <gtest/gtest.h>

#include "app/groups/groups_controller.h"
#include "app/window/scene_controller.h"
#include "app/support/status_bar.h"
#include "core/base/settings.h"
#include "documents_support.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "modules/state/groups/groups.h"

using namespace pelmio;

namespace {

/// Lines on "0", on a locked layer, on a frozen layer and on a layer whose panel check is off.
struct GroupWindow : docs_test::SquareWindow {
    // Tests pick by index: 0 to 2 lie on "0", 3 on the locked layer, 4 on the frozen one.
    // Reordering the layer list in the constructor changes what the tests select.
    std::vector<dxf::EntityPtr> lines;
    // Replies for the coming name prompts, used from the front. A nullopt entry, like an empty
    // queue, acts as a cancelled dialog.
    std::vector<std::optional<QString>> answers;
    // Each prompt is kept as "prompt / proposed name", so one comparison covers both.
    std::vector<QString> prompts;

    GroupWindow() {
        groups::install_groups();
        // The version matters: an R12 drawing would have every group operation refused.
        std::shared_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Standard);
        dxf::Layer(doc->layers().add("LOCK")).lock();
        dxf::Layer(doc->layers().add("ICE")).freeze();
        double y = 0;
        for (const char* layer : {"0", "0", "0", "LOCK", "ICE"}) {
            dxf::EntityPtr line = dxf::add_line(doc->modelspace(), {0, y, 0}, {10, y, 0});
            line->set_layer(layer);
            lines.push_back(line);
            y += 5;
        }
        // The window's context takes the drawing over here; afterwards tests reach it through
        // doc().
        w->add_or_replace_document(std::make_unique<DocumentContext>(std::move(doc)));
        w->scene().render_and_show(true);
        // The fake holds this fixture's address, so the fixture must stay alive and in place while
        // the window can still prompt.
        pelmio::fake_dialogs(*w).input = [this](const QString&, const QString& prompt, const QString& proposed, bool) {
            prompts.push_back(prompt + QStringLiteral(" / ") + proposed);
            std::optional<QString> answer = answers.empty() ? std::nullopt : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            return answer;
        };
    }
    // Both hooks are set through free functions rather than on the window, so they could reach
    // into the next test. This body runs before the base class is torn down.
    ~GroupWindow() {
        set_groups_service(nullptr);
        set_group_sync(nullptr);
    }
    // Writes the selection straight into the context, past any picking rules, so entities on the
    // locked layer can be put in too.
    void select(std::vector<dxf::EntityPtr> entities) { w->context()->selected_entities = std::move(entities); }
    QString message() const { return w->status_line()->currentMessage(); }
    dxf::Document& doc() const { return *w->document(); }
};

TEST(GroupWindowOps, MakeLeavesLockedEntitiesOutAndSelectsTheGroup) {
    GroupWindow g;
    // Without the locked line only one entity is left, below the minimum of two, so the operation
    // stops before asking for a name.
    g.select({g.lines[0], g.lines[3]});
    EXPECT_FALSE(g->groups().group_create());
    EXPECT_EQ(g.message(), QStringLiteral("[グループにする] グループにする図形を 2 つ以上選んでください (ロックしたレイヤの図形 1 個は入れません)"));

    g.select({g.lines[0], g.lines[1], g.lines[3]});
    // The blanks around the name are there to be trimmed: the message below shows 「扉」 alone.
    g.answers = {QStringLiteral("  扉  ")};
    ASSERT_TRUE(g->groups().group_create());
    EXPECT_EQ(g.prompts.back(), QStringLiteral("グループの名前 (選んだ図形 2 個): / グループ1"));
    EXPECT_EQ(g.message(), QStringLiteral("[グループにする] 「扉」を作りました (図形 2 個) (ロックしたレイヤの図形 1 個は入れません) — Ctrl+Z で元に戻せます"));
    // The locked line drops out of the selection as well, leaving exactly the new group's two
    // members.
    EXPECT_EQ(g->context()->selected_entities, (std::vector<dxf::EntityPtr>{g.lines[0], g.lines[1]}));
    EXPECT_TRUE(g->menu_bar_entries().undo_action->isEnabled());

    // A taken name is refused with a warning box and nothing changes.
    g.select({g.lines[1], g.lines[2]});
    g.answers = {QStringLiteral("扉")};
    EXPECT_FALSE(g->groups().group_create());
    ASSERT_FALSE(g.boxes.seen.empty());
    EXPECT_EQ(g.boxes.seen.back().text, QStringLiteral("「扉」という名前がすでにあります。別の名前にしてください"));
    EXPECT_EQ(groups::iter_groups(g.doc()).size(), 1u);

    // Cancelling the prompt ends with a status message of its own, unlike the taken name above.
    g.answers = {std::nullopt};
    EXPECT_FALSE(g->groups().group_create());
    EXPECT_EQ(g.message(), QStringLiteral("[グループにする] やめました (図面は変わっていません)"));
}

TEST(GroupWindowOps, DissolveAndRenameWorkOnTheGroupsOfTheSelection) {
    GroupWindow g;
    // The two groups share lines[1], so selecting that one line reaches both.
    groups::create(g.doc(), "A", {g.lines[0], g.lines[1]});
    groups::create(g.doc(), "B", {g.lines[1], g.lines[2]});

    g.select({});
    EXPECT_FALSE(g->groups().group_ungroup());
    EXPECT_EQ(g.message(), QStringLiteral("[グループを解く] 先にグループの図形を選んでください"));
    g.select({g.lines[3]});
    EXPECT_FALSE(g->groups().group_ungroup());
    EXPECT_EQ(g.message(), QStringLiteral("[グループを解く] 選んだ図形はグループに入っていません"));

    // Renaming with two groups asks which one.
    g.select({g.lines[1]});
    pelmio::fake_dialogs(*g.w).item = [](const QString&, const QString&, const QStringList& items, int) {
        return std::optional<QString>(items.at(1));
    };
    // Trimmed, this equals the current name of the chosen group B, so it counts as no change.
    g.answers = {QStringLiteral(" B ")};
    EXPECT_FALSE(g->groups().group_rename());
    EXPECT_EQ(g.message(), QStringLiteral("[グループの名前を変える] 名前は変わっていません"));
    g.answers = {QStringLiteral(" Doors ")};
    ASSERT_TRUE(g->groups().group_rename());
    EXPECT_EQ(g.message(), QStringLiteral("[グループの名前を変える] 「B」→「Doors」 — Ctrl+Z で元に戻せます"));
    EXPECT_TRUE(groups::find(g.doc(), "Doors").second);

    // Dissolving doesn't ask which group: lines[1] is still selected, so A and Doors both go.
    ASSERT_TRUE(g->groups().group_ungroup());
    EXPECT_EQ(g.message(), QStringLiteral("[グループを解く] 「A」、「Doors」 を解きました (図形はそのまま) — Ctrl+Z で元に戻せます"));
    EXPECT_TRUE(groups::iter_groups(g.doc()).empty());
    EXPECT_EQ(g->context()->selected_entities, std::vector<dxf::EntityPtr>{g.lines[1]});
    // One undo restores both groups, and the rename before it stays in force.
    g->undo();
    EXPECT_EQ(groups::group_names(g.doc()), (std::vector<std::string>{"A", "Doors"}));
}

TEST(GroupWindowOps, AnR12DrawingRefusesGroupsButTheSwitchStillToggles) {
    GroupWindow g;
    g->add_or_replace_document(std::make_unique<DocumentContext>(
        std::shared_ptr<dxf::Document>(dxf::new_document(dxf::R12, dxf::DocumentSetup::Minimal).release())));
    // Nothing is selected, yet the message is about the format, so that check comes before the one
    // on the selection.
    for (auto op : {&GroupsController::group_create, &GroupsController::group_ungroup, &GroupsController::group_rename}) {
        EXPECT_FALSE((g->groups().*op)());
        EXPECT_TRUE(g.message().endsWith(
            QStringLiteral("R12 形式の図面にはグループを残せません。R2000 以降の形式で保存し直してから使ってください")));
    }
    const bool before = g->groups().group_select_enabled();
    g->groups().toggle_group_select();
    EXPECT_EQ(g->groups().group_select_enabled(), !before);
    // An argument sets the switch instead of flipping it, so the result is ON whatever the state
    // before.
    g->groups().toggle_group_select(true);
    EXPECT_TRUE(g.message().startsWith(QStringLiteral("グループで選ぶ: ON")));
    EXPECT_EQ(setting_value(QStringLiteral("edit/group_select")).toString(), QStringLiteral("true"));
}

TEST(GroupWindowOps, ExpansionFollowsTheSwitchTheToolAndThePickScope) {
    GroupWindow g;
    groups::create(g.doc(), "G", {g.lines[0], g.lines[1], g.lines[3], g.lines[4]});
    g->groups().toggle_group_select(true);
    g->set_tool(ToolMode::SELECT);
    // The frozen layer's member stays out; the locked one may be selected.
    EXPECT_EQ(g->groups().group_expand({g.lines[0]}),
              (std::vector<dxf::EntityPtr>{g.lines[0], g.lines[1], g.lines[3]}));
    // Hiding a member by its handle keeps it out of the expansion, just as the frozen layer does
    // for lines[4].
    g->context()->hidden_handles = std::make_shared<const HandleSet>(HandleSet{g.lines[1]->handle()});
    EXPECT_EQ(g->groups().group_expand({g.lines[0]}), (std::vector<dxf::EntityPtr>{g.lines[0], g.lines[3]}));
    g->context()->hidden_handles = empty_handle_set();
    // With the switch still on, a tool other than SELECT gets back only what was picked.
    g->set_tool(ToolMode::OFFSET);
    EXPECT_EQ(g->groups().group_expand({g.lines[0]}), std::vector<dxf::EntityPtr>{g.lines[0]});
    // Back to SELECT, so that the next result depends on the switch alone.
    g->set_tool(ToolMode::SELECT);
    g->groups().toggle_group_select(false);
    EXPECT_EQ(g->groups().group_expand({g.lines[0]}), std::vector<dxf::EntityPtr>{g.lines[0]});
    EXPECT_EQ(setting_value(QStringLiteral("edit/group_select")).toString(), QStringLiteral("false"));
    // The setting outlives this window: later tests start from the default again.
    g->groups().toggle_group_select(true);
}

} // namespace
