// The window's dialogs all go through the one installed dialog host: boxes
// the window asks and boxes its parts build, the polygon dialog, input boxes,
// list choices and the canvas menu; an answer not set shows the real dialog,
// and taking the host away brings back the window's own.
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/command_table/command_table.h"
#include "app/guide/guide_content.h"
#include "app/guide/guide_controller.h"
#include "app/help/guide_pages.h"
#include "app/help/help_controller.h"
#include "app/window/main_window.h"
#include "documents_support.h"
#include "tests/support/fake_dialog_host.h"

namespace {

using pelmio::FakeDialogHost;

// Each hook captures locals by reference, so the test can change an answer or read a log between
// calls without installing anything again. The calls run in a fixed order because the titles are
// compared as ordered lists.
TEST(DialogHost, EveryDialogOfTheWindowGoesToTheInstalledHost) {
    QTemporaryDir dir;
    auto w = docs_test::window_in(dir);
    w->new_document();
    FakeDialogHost& fake = pelmio::fake_dialogs(*w);
    EXPECT_EQ(&pelmio::fake_dialogs(*w), &fake) << "installed once";

    QStringList boxes;
    // The box hook reads this variable at the time of the call. Setting it to Yes further down
    // therefore changes the reply of a hook that is already in place.
    QMessageBox::StandardButton answer = QMessageBox::No;
    fake.box = [&](QMessageBox::Icon, const QString& title, const QString&, QMessageBox::StandardButtons) {
        boxes << title;
        return answer;
    };
    QStringList dialogs;
    fake.dialog = [&](QDialog& dialog) {
        dialogs << dialog.windowTitle();
        // The returned number stands for the result of running the dialog. Rejected is what makes
        // the polygon question come back as nullopt below.
        return int(QDialog::Rejected);
    };
    std::vector<QPoint> menus;
    fake.menu = [&](QMenu& menu, const QPoint& at) {
        // The menu is examined inside the hook, where the reference is certain to be valid; just
        // the position is kept for later.
        EXPECT_FALSE(menu.actions().isEmpty());
        menus.push_back(at);
    };
    fake.input = [](const QString&, const QString&, const QString& text, bool) {
        // The added mark tells the hook's reply apart from the default text merely handed back:
        // "abc" must return as "abc!".
        return std::optional<QString>(text + QStringLiteral("!"));
    };
    fake.item = [](const QString&, const QString&, const QStringList& items, int current) {
        // Picks the entry after the current one, so an unchanged default cannot pass for an
        // answer. With {a, b} and current 0 this is items[1], "b". The index is not checked, so a
        // caller must not pass the last entry as current.
        return std::optional<QString>(items[current + 1]);
    };

    answer = QMessageBox::Yes;
    EXPECT_EQ(w->ask(QMessageBox::Question, QStringLiteral("問"), QStringLiteral("?"),
                     QMessageBox::Yes | QMessageBox::No),
              QMessageBox::Yes);
    w->show_with_details(QMessageBox::Warning, QStringLiteral("詳細"), QStringLiteral("本文"), QStringLiteral("中身"));
    // A box a part builds itself is answered the same way.
    w->help().show_about();
    // The guides are switched on explicitly, since the box expected from set_tool below is a tool
    // guide.
    w->guide().set_show_tool_guides(true);
    // The tool is taken from the guide table itself, so the test does not depend on a particular
    // tool having a guide. The table must not be empty.
    const pelmio::ToolMode guided = pelmio::first_time_guides().begin()->first;
    w->set_tool(guided);
    // Four titles in call order: the question, the box with details, the about box and the tool
    // guide. A box shown twice or missing would also break the comparison.
    EXPECT_EQ(boxes, (QStringList{QStringLiteral("問"), QStringLiteral("詳細"), pelmio::about_title(),
                                  QStringLiteral("ガイド: ") + pelmio::tool_display_name(guided)}));

    EXPECT_EQ(w->ask_polygon_params(), std::nullopt);
    EXPECT_EQ(dialogs, QStringList{QStringLiteral("正多角形")});
    w->show_canvas_context_menu(QPoint(5, 7));
    EXPECT_EQ(menus, std::vector<QPoint>{QPoint(5, 7)});
    EXPECT_EQ(w->ask_text(QStringLiteral("t"), QStringLiteral("l"), QStringLiteral("abc")), QStringLiteral("abc!"));
    EXPECT_EQ(w->ask_item(QStringLiteral("t"), QStringLiteral("l"), {QStringLiteral("a"), QStringLiteral("b")}, 0),
              QStringLiteral("b"));
}

// With just the box hook set, the dialog hook stays empty, and the polygon dialog has to fall
// through to the real one. The second half then removes the host altogether.
TEST(DialogHost, AnAnswerNotSetShowsTheRealDialogAndNoHostBringsBackTheWindowsOwn) {
    QTemporaryDir dir;
    auto w = docs_test::window_in(dir);
    FakeDialogHost& fake = pelmio::fake_dialogs(*w);
    int boxes = 0;
    // The generic parameter pack accepts whatever arguments the hook is called with, as none of
    // them matter here.
    fake.box = [&boxes](auto...) {
        ++boxes;
        return QMessageBox::Ok;
    };
    // Only boxes are answered: the polygon dialog really shows, and is closed.
    QString shown;
    // A modal dialog runs its own event loop and blocks the caller, so the timer must be running
    // before the question is asked. Without it the test would hang at ask_polygon_params.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&shown] {
        // A tick that comes before the dialog is up finds no modal widget; the cast of null gives
        // null and the tick does nothing.
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            shown = dialog->windowTitle();
            dialog->reject();
        }
    });
    closer.start(10);
    EXPECT_EQ(w->ask_polygon_params(), std::nullopt);
    closer.stop();
    EXPECT_EQ(shown, QStringLiteral("正多角形"));
    // The count shows that the unanswered dialog was not turned into a box on its way.
    EXPECT_EQ(boxes, 0);

    w->answer_dialogs_with(nullptr);
    // The pointer form of dynamic_cast gives null on a mismatch instead of throwing.
    // dialog_answers() still returns a reference after the host is taken away, so there is an
    // object to ask.
    EXPECT_EQ(dynamic_cast<FakeDialogHost*>(&w->dialog_answers()), nullptr);
    EXPECT_EQ(w->dialog_parent(), w.get());
}

TEST(DialogHost, TheFeaturesDialogsRunFromTheCommandTableReachTheHost) {
    QTemporaryDir dir;
    auto w = docs_test::window_in(dir);
    // A first-time guide would arrive as a box and fill the list, hiding a command whose own
    // dialog never reached the host.
    w->guide().set_show_tool_guides(false);
    w->new_document();
    FakeDialogHost& fake = pelmio::fake_dialogs(*w);
    // What reached the host, by kind and title; every question is declined.
    QStringList asked;
    fake.box = [&asked](QMessageBox::Icon, const QString& title, const QString&, QMessageBox::StandardButtons) {
        asked << QStringLiteral("box ") + title;
        return QMessageBox::Cancel;
    };
    fake.dialog = [&asked](QDialog& dialog) {
        asked << QStringLiteral("dialog ") + dialog.windowTitle();
        return int(QDialog::Rejected);
    };
    fake.input = [&asked](const QString& title, const QString&, const QString&, bool) {
        asked << QStringLiteral("input ") + title;
        // An empty optional is a declined question, distinct from an accepted empty text.
        return std::optional<QString>();
    };
    fake.item = [&asked](const QString& title, const QString&, const QStringList&, int) {
        asked << QStringLiteral("item ") + title;
        return std::optional<QString>();
    };
    // A dialog that goes around the host would wait for a user: it is
    // noted and closed.
    QStringList around;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&around] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            around << modal->windowTitle();
            // A QDialog is rejected so that it ends with a declined result; another kind of modal
            // window has no reject and is closed.
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
            else modal->close();
        }
    });
    closer.start(50);
    using pelmio::CommandId;
    for (const CommandId id :
         {CommandId::purge_unused, CommandId::quick_select, CommandId::batch_text_size, CommandId::open_text_styles,
          CommandId::dim_style_dialog, CommandId::grid_snap_pitch_dialog, CommandId::layer_properties,
          CommandId::named_views_dialog, CommandId::layer_states_dialog, CommandId::named_view_add,
          CommandId::layer_states_save, CommandId::new_from_template, CommandId::save_as_template,
          CommandId::save_as_version, CommandId::batch_color, CommandId::quick_workflow,
          CommandId::show_autosave_settings, CommandId::show_shortcuts, CommandId::show_illustrated_guide,
          CommandId::show_user_guide}) {
        SCOPED_TRACE(std::string(pelmio::command_name(id)));
        // Checked with ASSERT because the next step calls what the table holds for this command.
        ASSERT_TRUE(w->commands().built(id));
        // Both lists start empty for each command, so an earlier command's dialog cannot count for
        // a later one.
        asked.clear();
        around.clear();
        // call(id) returns something callable; the second pair of parentheses runs it.
        w->commands().call(id)();
        // Both checks are needed: a command may ask the host once and still open another dialog
        // around it.
        EXPECT_FALSE(asked.isEmpty()) << "nothing reached the host";
        EXPECT_TRUE(around.isEmpty()) << around.join(QStringLiteral(", ")).toStdString();
    }
    closer.stop();
}

} // namespace
