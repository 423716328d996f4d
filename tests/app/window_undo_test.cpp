// The window's undo and redo: the menu and toolbar entries, the status texts
// that name the operation, and the report of a failed undo or redo.
#include <QAction>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/documents/open_controller.h"
#include "app/support/status_bar.h"
#include "app/toolbars/toolbars_controller.h"
#include "core/commands/entity_commands.h"
#include "core/commands/named_object_commands.h"
#include "core/services/named_views.h"
#include "documents_support.h"
#include "modules/state/named_views/named_views.h"
#include "tests/corpus_dir.h"
#include "app/documents/undo_label.h"

using pelmio::MainWindow;
using namespace docs_test;

namespace {

/// Undoes by failing, as a command whose undo cannot be carried out.
class FailingUndo : public pelmio::Command {
public:
    // Does nothing, so the command enters the history without trouble and only its undo fails.
    void execute() override {}
    void undo() override { throw std::runtime_error("壊れています"); }
    // A description that has a translation: the label test at the end expects 移動 for it.
    std::string description() const override { return "Move"; }
};

// Goes through the history of two commands on one line, a deletion and a change of transparency,
// and checks after the steps which buttons are enabled and which operation the status line names.
TEST(WindowUndo, EntriesStartDisabledAndFollowTheHistory) {
    PELMIO_REQUIRE_CORPUS();
    SquareWindow win;
    EXPECT_EQ(win->menu_bar_entries().undo_action->text(), QStringLiteral("元に戻す(&U)"));
    EXPECT_EQ(win->menu_bar_entries().undo_action->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_EQ(win->menu_bar_entries().redo_action->text(), QStringLiteral("やり直し(&R)"));
    EXPECT_EQ(win->menu_bar_entries().redo_action->shortcut(), QKeySequence(QStringLiteral("Ctrl+Y")));
    // The toolbar shows the names without their symbols once the icons are on.
    EXPECT_EQ(win->toolbars().undo_action()->text(), QStringLiteral("戻す"));
    EXPECT_EQ(win->toolbars().undo_action()->toolTip(), QStringLiteral("元に戻す (Ctrl+Z)"));
    EXPECT_EQ(win->toolbars().redo_action()->text(), QStringLiteral("やり直し"));
    EXPECT_EQ(win->toolbars().redo_action()->toolTip(), QStringLiteral("やり直し (Ctrl+Y)"));
    EXPECT_FALSE(win->toolbars().undo_action()->isEnabled());
    EXPECT_FALSE(win->toolbars().redo_action()->isEnabled());

    // nothing to undo: no message, only the buttons
    win->status_line()->showMessage(QStringLiteral("前から"), 0);
    // The history is empty, so the text set just before must still stand in the status line
    // afterwards.
    win->undo();
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("前から"));

    win->opening().open_path_sync(QString::fromStdString(pelmio::test::corpus_file("dxf/groups.dxf").string()));
    pelmio::DocumentContext* ctx = win->context();
    ASSERT_TRUE(ctx && ctx->doc());
    pelmio::dxf::EntityPtr line;
    // The loop does not stop at the first match, so the last LINE of the model space is taken.
    for (const pelmio::dxf::EntityPtr& e : ctx->doc()->modelspace())
        if (e->dxftype() == "LINE") line = e;
    ASSERT_TRUE(line);
    // The line is selected before it is deleted, so that the end of the test can see it drop out
    // of the selection.
    ctx->selected_entities = {line};
    ctx->cmd_history.execute(std::make_shared<pelmio::DeleteEntityCommand>(ctx->doc().get(), line));
    // The value 0.295 shows as 29% in the texts below, not as 30%.
    ctx->cmd_history.execute(std::make_shared<pelmio::ChangeTransparencyCommand>(line, 0.295));
    // Both commands went straight to the history, so the buttons are brought up to date by hand
    // here. Undo and redo through the window do this themselves.
    win->update_undo_redo_state();
    EXPECT_TRUE(win->toolbars().undo_action()->isEnabled());
    EXPECT_FALSE(win->toolbars().redo_action()->isEnabled());

    win->undo();
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("元に戻す: 透過度 29%"));
    EXPECT_TRUE(win->toolbars().redo_action()->isEnabled());
    win->redo();
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("やり直し: 透過度 29%"));
    win->undo();
    // The first of these two undos takes back the transparency again, the second the deletion. The
    // history is then at its start and undo is disabled.
    win->undo();
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("元に戻す: 削除 (線)"));
    EXPECT_FALSE(win->toolbars().undo_action()->isEnabled());
    win->redo();
    // the deleted entity left the selection
    EXPECT_TRUE(ctx->selected_entities.empty());
}

// A failure must be told twice, in the status line and in a box, and the command that failed must
// leave the history so that it does not block the ones before it.
TEST(WindowUndo, FailedUndoIsReportedInTheStatusBarAndABox) {
    SquareWindow win;
    win->new_document();
    pelmio::DocumentContext* ctx = win->context();
    ASSERT_TRUE(ctx && ctx->doc());
    ctx->cmd_history.execute(std::make_shared<FailingUndo>());
    win->undo();
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("取り消しができませんでした: 壊れています"));
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("取り消し"));
    EXPECT_EQ(win.boxes.seen[0].text,
              QStringLiteral("取り消しができませんでした。\n\n壊れています\n\n"
                             "この操作は取り消しの履歴から外しました (図面は取り消しをする前のままです)。"
                             "それより前の操作は、続けて取り消せます。"));
    // The failing command was the only one, so with it removed nothing is left to undo.
    EXPECT_FALSE(win->toolbars().undo_action()->isEnabled());

    // a failed redo names redo and its own closing sentence; the named-view
    // command runs through its module, as in the program
    pelmio::named_views::install_named_views();
    // Takes the service out again when the test ends, also when an ASSERT leaves it early. The
    // service would otherwise stay installed for the tests that follow.
    struct Uninstall {
        ~Uninstall() { pelmio::set_named_views_service(nullptr); }
    } uninstall;
    ctx->cmd_history.execute(std::make_shared<pelmio::AddNamedViewCommand>(
        ctx->doc().get(), "V", pelmio::AddNamedViewCommand::Rect{0, 0, 1, 1}));
    win->undo();
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("元に戻す: 名前付きビューを残す「V」"));
    ctx->doc()->views().add("V"); // the name is taken behind the history's back
    // Redo runs the command again, which now meets a view of the same name and fails. This is the
    // second box of the test.
    win->redo();
    // Only the first 20 characters are compared. They reach just past the name 「V」, so the rest of
    // the sentence is left open.
    EXPECT_EQ(win->status_line()->currentMessage().left(20), QStringLiteral("やり直しができませんでした: 「V」という名前").left(20));
    ASSERT_EQ(win.boxes.seen.size(), 2u);
    EXPECT_EQ(win.boxes.seen[1].title, QStringLiteral("やり直し"));
    // The reason stands in the middle of the text; only its end is fixed here. It speaks of undo
    // going on, where the text for a failed undo speaks of the earlier operations.
    EXPECT_TRUE(win.boxes.seen[1].text.endsWith(
        QStringLiteral("この操作と、その後のやり直しは履歴から外しました (図面はやり直しをする前のままです)。"
                       "取り消しは、続けてできます。")));
    // A failed redo also drops the redos after it, so none can remain.
    EXPECT_FALSE(win->toolbars().redo_action()->isEnabled());
}

// The label is made for messages, so an exception from description() must not get out of it. It
// falls back to the general word 操作, while a known description such as "Move" is translated.
TEST(WindowUndo, LabelOfACommandNeverFails) {
    class Throwing : public pelmio::Command {
    public:
        void execute() override {}
        void undo() override {}
        std::string description() const override { throw std::runtime_error("no name"); }
    };
    EXPECT_EQ(undo_label(std::make_shared<Throwing>()), QStringLiteral("操作"));
    EXPECT_EQ(undo_label(std::make_shared<FailingUndo>()), QStringLiteral("移動"));
}

} // namespace
