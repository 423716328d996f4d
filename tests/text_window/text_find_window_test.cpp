// The find-and-replace window on a shown main window: seeding from a focused
// field, the list kept or made old, one undo step for "すべて置換", texts the
// user cannot see or may not change, and a jump that brings a text into view.
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableWidget>
#include <gtest/gtest.h>

#include "app/canvas/cad_viewport.h"
#include "app/command_table/command_table.h"
#include "app/hiding/temp_hide_controller.h"
#include "app/input/command_bar_controller.h"
#include "app/input/command_line_edit.h"
#include "app/text/text_find_controller.h"
#include "app/text/text_find_dialog.h"
#include "text_window_support.h"

using namespace text_window_test;
using pelmio::TextFindDialog;
using pelmio::dxf::EntityPtr;
namespace dxf = pelmio::dxf;

namespace {

// Reads the stored string. The attribute has to be present and hold a string, since the result is
// read without a check.
std::string content(const EntityPtr& e) { return std::get<std::string>(*e->get("text")); }

// Opens the window and fills both fields but does not search, so each test chooses when the list
// is made. Both fields are set on every call, because the window may still hold earlier values.
TextFindDialog& open_find(TextWindow& t, const QString& find, const QString& replace = {}) {
    TextFindDialog* dlg = t.w->text_find().find_replace_text();
    EXPECT_NE(dlg, nullptr);
    dlg->find_edit->setText(find);
    dlg->replace_edit->setText(replace);
    return *dlg;
}

// The layer object works on the record just added to the table, so locking it here locks the layer
// in the drawing.
void add_layer(TextWindow& t, const char* name, bool locked) {
    dxf::Layer l(t.doc().layers().add(name));
    if (locked) l.lock();
}

} // namespace

TEST(TextFindWindow, MenuEntryAndAliasAreEnabled) {
    TextWindow t;
    // A command counts as available when it is built and also has no reason listed for being
    // unavailable.
    EXPECT_TRUE(t.w->commands().built(pelmio::CommandId::find_replace_text));
    EXPECT_TRUE(pelmio::not_built_reason(pelmio::CommandId::find_replace_text).isEmpty());
}

TEST(TextFindWindow, CtrlFSeedsFromTheFocusedFieldsFirstLine) {
    TextWindow t;
    QLineEdit* bar = t.w->command_bar().edit();
    bar->setText(QStringLiteral("xx abc yy"));
    bar->setFocus();
    // Start 3 and length 3 pick "abc" out of "xx abc yy".
    bar->setSelection(3, 3);
    QApplication::processEvents();
    // Seeding reads the widget that has the focus, so the test stops here if the command bar did
    // not get it.
    ASSERT_EQ(QApplication::focusWidget(), bar);
    EXPECT_EQ(t.w->text_find().focused_text_selection(), QStringLiteral("abc"));
    TextFindDialog* dlg = t.w->text_find().find_replace_text();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->find_edit->text(), QStringLiteral("abc"));
    EXPECT_TRUE(dlg->isVisible());
    dlg->close();
    EXPECT_FALSE(dlg->isVisible());
    // Closing hides the window without deleting it, so the same pointer comes back on the next
    // call.
    EXPECT_EQ(t.w->text_find().find_replace_text(), dlg); // one window, its state kept
}

TEST(TextFindWindow, ReplacementEditsKeepTheListAndFindEditsMakeItOld) {
    TextWindow t;
    EntityPtr a = dxf::add_text(t.ms(), "壁A");
    EntityPtr b = dxf::add_text(t.ms(), "壁B");
    TextFindDialog& dlg = open_find(t, QStringLiteral("壁"), QStringLiteral("柱"));
    ASSERT_TRUE(dlg.search(false));
    EXPECT_EQ(dlg.table->rowCount(), 2);
    EXPECT_EQ(dlg.message(), QStringLiteral("図面の 2 個の文字に、2 か所見つかりました。"));
    // Changed after the search: the rows found do not depend on the replacement, so the next step
    // can use them at once and has to write this new text, not "柱".
    dlg.replace_edit->setText(QStringLiteral("梁"));
    dlg.replace_next(); // the list is still good: replaces the first row
    EXPECT_EQ(content(a), "梁A");
    EXPECT_EQ(content(b), "壁B");
    EXPECT_TRUE(dlg.message().startsWith(QStringLiteral("1 個の文字 (1 か所) を置換しました。")));
    // A new find text makes the rows wrong, as they still describe matches of "壁". The first press
    // therefore searches and stops, and the text changes on the following press.
    dlg.find_edit->setText(QStringLiteral("B"));
    dlg.replace_next(); // a changed find text searches first
    EXPECT_EQ(content(b), "壁B");
    EXPECT_TRUE(dlg.message().endsWith(QStringLiteral(" ［次を置換］で、選んでいる行の文字から置換します。")));
}

TEST(TextFindWindow, ReplaceAllIsOneUndoStepAndLeavesLockedAndHiddenTexts) {
    TextWindow t;
    add_layer(t, "LOCKED", true);
    add_layer(t, "LATER", false);
    EntityPtr a = dxf::add_text(t.ms(), "壁A");
    EntityPtr b = dxf::add_text(t.ms(), "壁B");
    EntityPtr locked = dxf::add_text(t.ms(), "壁C", {{"layer", std::string("LOCKED")}});
    EntityPtr hidden = dxf::add_text(t.ms(), "壁D");
    t.w->set_selection({hidden}, {});
    // Hiding acts on the selection, which is why the text is selected first and the selection is
    // emptied again afterwards.
    t.w->temp_hide().hide_selected_objects();
    t.w->set_selection({}, {});
    TextFindDialog& dlg = open_find(t, QStringLiteral("壁"), QStringLiteral("柱"));
    ASSERT_TRUE(dlg.search(false));
    // The search lists the locked and the hidden text too; they are left out when replacing, not
    // when finding.
    ASSERT_EQ(dlg.table->rowCount(), 4);
    // Row 3 is the last text added, the hidden one, and column 3 shows its state.
    EXPECT_EQ(dlg.table->item(3, 3)->text(), pelmio::TEMP_HIDE_STATUS);
    const std::size_t depth = t.undo_depth();
    dlg.replace_all();
    EXPECT_EQ(content(a), "柱A");
    EXPECT_EQ(content(b), "柱B");
    EXPECT_EQ(content(locked), "壁C");
    EXPECT_EQ(content(hidden), "壁D");
    // Two texts change but the history grows by one, so the single undo below restores both.
    EXPECT_EQ(t.undo_depth(), depth + 1);
    EXPECT_TRUE(dlg.message().startsWith(QStringLiteral("2 個の文字 (2 か所) を置換しました")));
    // The texts left alone are counted by reason, one locked and one hidden, so the user can see
    // why four rows gave two replacements.
    EXPECT_TRUE(dlg.message().endsWith(QStringLiteral(" 置換しなかった文字: ロック中 1・一時非表示 1。"))) << dlg.message().toStdString();
    t.w->undo();
    EXPECT_EQ(content(a), "壁A");
    EXPECT_EQ(content(b), "壁B");
}

TEST(TextFindWindow, ALayerLockedAfterTheSearchIsNotCountedAsReplaced) {
    TextWindow t;
    add_layer(t, "LATER", false);
    EntityPtr a = dxf::add_text(t.ms(), "壁A");
    EntityPtr later = dxf::add_text(t.ms(), "壁B", {{"layer", std::string("LATER")}});
    auto& history = t.w->context()->cmd_history;
    TextFindDialog& dlg = open_find(t, QStringLiteral("壁"), QStringLiteral("柱"));
    ASSERT_TRUE(dlg.search(true));
    // A copy of the rows taken while the layer was still open. It is out of date once the layer is
    // locked, so the lock has to be looked at again when replacing.
    const std::vector<pelmio::text_find::Hit> hits = dlg.hits();
    dxf::Layer(t.doc().layers().find("LATER")).lock();
    const pelmio::TextFindParams params = dlg.params();
    // Calls the controller directly with the old rows, so the window has no chance to refresh its
    // list in between.
    const auto all = t.w->text_find().replace_all(hits, params);
    // One number counts texts and the other the places inside them. Both have to leave out the
    // refused text, although it was in the rows passed in.
    EXPECT_EQ(all.replaced, 1);
    EXPECT_EQ(all.matches, 1);
    EXPECT_EQ(content(a), "柱A");
    EXPECT_EQ(content(later), "壁B");
    // Brings "壁A" back, so the depth read next is the base for the single replacement.
    t.w->undo();
    const std::size_t depth = history.undo_stack().size();
    // The second row is the text on the locked layer. A refused replacement reports 0 and must not
    // leave an empty step in the history.
    const auto next = t.w->text_find().replace_next(hits[1], params);
    EXPECT_EQ(next.replaced, 0);
    EXPECT_EQ(history.undo_stack().size(), depth);
    EXPECT_EQ(content(later), "壁B");
}

TEST(TextFindWindow, ATabSwitchEmptiesTheList) {
    TextWindow t;
    dxf::add_text(t.ms(), "壁A");
    TextFindDialog& dlg = open_find(t, QStringLiteral("壁"));
    ASSERT_TRUE(dlg.search(false));
    ASSERT_EQ(dlg.table->rowCount(), 1);
    t.w->new_document();
    // Makes the window compare itself with the current drawing. The old rows point at texts of the
    // other tab, so they are dropped and the user is asked to search again.
    dlg.sync_state();
    EXPECT_EQ(dlg.table->rowCount(), 0);
    EXPECT_EQ(dlg.message(), QStringLiteral("図面が変わりました。もう一度検索してください。"));
}

TEST(TextFindWindow, AJumpZoomsATinyTextToThirtyTwoPixels) {
    TextWindow t;
    EntityPtr tiny = dxf::add_text(t.ms(), "壁", {{"height", 1.0}, {"insert", dxf::Vec3{500, 500, 0}}});
    t.w->scene().render_and_show(false);
    // At 5 pixels per unit a text of height 1 is about 5 pixels high, too small to read. The
    // negative y scale turns the drawing's upward y axis into the screen's downward one.
    t.w->canvas()->setTransform(QTransform::fromScale(5, -5));
    // The transform was set directly, so the level of detail is brought up to date by hand.
    t.w->canvas()->_update_lod();
    TextFindDialog& dlg = open_find(t, QStringLiteral("壁"));
    ASSERT_TRUE(dlg.search(true));
    const auto box = t.w->text_find().bbox(dlg.hits()[0]);
    ASSERT_TRUE(box);
    ASSERT_TRUE(t.w->text_find().jump(dlg.hits()[0]));
    // The box is left, bottom, right, top in drawing units; the smaller side is the one that has
    // to reach the readable size.
    const double h = std::min((*box)[2] - (*box)[0], (*box)[3] - (*box)[1]);
    // Units divided by units per pixel give pixels. A side of 0.8 units at 0.025 units per pixel,
    // for example, is 32 pixels.
    const double pixels = h / t.w->canvas()->world_per_pixel();
    EXPECT_NEAR(pixels, 32.0, 2.0);
    ASSERT_EQ(t.selection().size(), 1u);
    EXPECT_EQ(t.selection()[0], tiny);
    // The middle of the box in viewport pixels, which has to land in the middle of the view. The 2
    // pixels allow for rounding to whole pixels.
    const QPoint centre = t.w->canvas()->mapFromScene(QPointF(((*box)[0] + (*box)[2]) / 2, ((*box)[1] + (*box)[3]) / 2));
    EXPECT_NEAR(centre.x(), t.vp()->width() / 2.0, 2.0);
    EXPECT_NEAR(centre.y(), t.vp()->height() / 2.0, 2.0);
}

TEST(TextFindWindow, InPaperSpaceAJumpSelectsAndLeavesTheView) {
    TextWindow t;
    EntityPtr text = dxf::add_text(t.ms(), "壁", {{"height", 1.0}, {"insert", dxf::Vec3{500, 500, 0}}});
    TextFindDialog& dlg = open_find(t, QStringLiteral("壁"));
    ASSERT_TRUE(dlg.search(true));
    // Switched after the search, so the row comes from model space while the view is on a paper
    // layout.
    t.w->context()->active_layout = "Layout1";
    const QTransform before = t.w->canvas()->transform();
    // The transform holds the zoom but not the scroll position, so both scroll bars are needed to
    // show that the view stayed put.
    const int h = t.w->canvas()->horizontalScrollBar()->value(), v = t.w->canvas()->verticalScrollBar()->value();
    // The jump still counts as done: the text is selected, and the message says that the paper
    // view does not move.
    ASSERT_TRUE(t.w->text_find().jump(dlg.hits()[0]));
    EXPECT_EQ(t.w->canvas()->transform(), before);
    EXPECT_EQ(t.w->canvas()->horizontalScrollBar()->value(), h);
    EXPECT_EQ(t.w->canvas()->verticalScrollBar()->value(), v);
    ASSERT_EQ(t.selection().size(), 1u);
    EXPECT_EQ(t.selection()[0], text);
    EXPECT_TRUE(t.message().endsWith(QStringLiteral("紙空間の表示は動かしません"))) << t.message().toStdString();
}
