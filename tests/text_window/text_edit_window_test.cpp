// Editing what texts say on a shown window: the content shown as typed or
// raw, stored back through the same conversions as one undo step, an
// anchored text keeping its anchor, the plain text copied to the system
// clipboard, and the right press that selects a text for the canvas menu.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

#include "app/command_table/command_table.h"
#include "app/input/command_aliases.h"
#include "app/selection/object_gesture.h"
#include "core/text/text_anchor.h"
#include "core/text/text_codes.h"
#include "dxf/entities/types.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "tests/corpus_dir.h"
#include "text_window_support.h"
#include "tools_support.h"

using namespace pelmio;
using text_window_test::TextWindow;

namespace {

// Shown when the content can be edited as typed. Content shown with its codes gets a longer label
// that says why.
const QString TYPED_PROMPT = QStringLiteral("内容:");

// The cast is unchecked, so the entity has to be an MTEXT. This gives the stored content with its
// codes, not the plain text.
std::string mtext_content(const EntityPtr& e) { return static_cast<const dxf::MText&>(*e).text(); }

std::string text_content(const EntityPtr& e) { return std::get<std::string>(*e->get("text")); }

// The named attribute has to be present and hold a point, because the result is read without a
// check.
dxf::Vec3 text_point_of(const EntityPtr& e, const char* name) { return std::get<dxf::Vec3>(*e->get(name)); }

} // namespace

TEST(TextEditWindow, AnMTextOpensAsTypedLinesAndABraceIsStoredEscaped) {
    TextWindow win;
    // In MTEXT, \P is a paragraph break; the dialog is expected to show it as an ordinary line
    // break.
    const EntityPtr mtext = dxf::add_mtext(win.ms(), "first\\Psecond", {{"insert", dxf::Vec3{0, 0, 0}}});
    // One answer for each of the three edits below: the same text again, a text with braces, and
    // an empty optional for cancel.
    win.answers = {QStringLiteral("first\nsecond"), QStringLiteral("first\nsec{ond}"), std::nullopt};
    win->text_edit().edit_text_entity(mtext);
    ASSERT_EQ(win.asked.size(), 1u);
    EXPECT_EQ(win.asked[0].title, QStringLiteral("文字の編集 (MTEXT)"));
    EXPECT_EQ(win.asked[0].label, TYPED_PROMPT);
    EXPECT_EQ(win.asked[0].text, QStringLiteral("first\nsecond"));
    EXPECT_TRUE(win.asked[0].multiline);
    EXPECT_EQ(win.undo_depth(), 0u) << "confirmed unchanged";

    win->text_edit().edit_text_entity(mtext);
    // Compares with the library's own conversion, so storing and converting cannot drift apart.
    EXPECT_EQ(mtext_content(mtext), mtext_from_plain("first\nsec{ond}"));
    // Checks the escape itself as well, because the comparison above would still hold if the
    // conversion stopped escaping. A bare brace would open a formatting group in MTEXT.
    EXPECT_NE(mtext_content(mtext).find("\\{"), std::string::npos);
    EXPECT_EQ(static_cast<const dxf::MText&>(*mtext).plain_text(), "first\nsec{ond}");
    EXPECT_EQ(win.undo_depth(), 1u);
    EXPECT_EQ(win->context()->cmd_history.top()->description(), "文字編集");
    EXPECT_EQ(win.message(), QStringLiteral("文字を更新しました (Ctrl+Z で戻せます)"));

    win->text_edit().edit_text_entity(mtext);
    // The questions are collected across all three edits, so index 2 is the third one. The stored
    // escapes must not show up in the dialog.
    EXPECT_EQ(win.asked[2].text, QStringLiteral("first\nsec{ond}")) << "shown as typed again";
    EXPECT_EQ(win.undo_depth(), 1u) << "cancelled";
    win->undo();
    // One undo goes back to the original content, because neither the unchanged edit nor the
    // cancelled one added a step.
    EXPECT_EQ(mtext_content(mtext), "first\\Psecond");
}

TEST(TextEditWindow, ContentWithoutATypedFormIsEditedRawAndStoredAsTyped) {
    TextWindow win;
    struct Case {
        const char* kind;
        std::string stored;
        QString answer;
        QString title, label;
    };
    // The caret in the TEXT and the font code in the MTEXT have no typed form, so both open with
    // their codes showing. The answers contain codes and braces as well, to show that nothing in
    // them is converted on the way back.
    const std::vector<Case> cases = {
        {"TEXT", "a^Jb", QStringLiteral("x^Iy {z}"), QStringLiteral("文字の編集"),
         QStringLiteral("内容 (記号 ^ を含むので、記号のまま表示しています):")},
        {"MTEXT", "{\\fArial|b1;bold}\\Pnext", QStringLiteral("{\\fArial|b1;BOLD}\\Pnext"),
         QStringLiteral("文字の編集 (MTEXT)"),
         QStringLiteral("内容 (書式の記号を含むので、記号のまま表示しています。\\P = 改行):")},
    };
    for (const Case& c : cases) {
        const bool mtext = std::string(c.kind) == "MTEXT";
        const EntityPtr e = mtext ? dxf::add_mtext(win.ms(), c.stored, {{"insert", dxf::Vec3{0, 0, 0}}})
                                  : dxf::add_text(win.ms(), c.stored, {{"insert", dxf::Vec3{0, 0, 0}}, {"height", 2.5}});
        // The window is shared by the cases, so earlier questions are cleared to let each case
        // expect exactly one.
        win.asked.clear();
        win.answers = {c.answer};
        win->text_edit().edit_text_entity(e);
        ASSERT_EQ(win.asked.size(), 1u) << c.kind;
        EXPECT_EQ(win.asked[0].title, c.title) << c.kind;
        EXPECT_EQ(win.asked[0].label, c.label) << c.kind;
        EXPECT_EQ(win.asked[0].text, QString::fromStdString(c.stored)) << c.kind;
        // The multi-line field belongs to MTEXT; a TEXT is edited on one line.
        EXPECT_EQ(win.asked[0].multiline, mtext) << c.kind;
        // In this mode the answer is stored character for character. Escaping it as in typed mode
        // would turn the user's codes into visible text.
        EXPECT_EQ(mtext ? mtext_content(e) : text_content(e), c.answer.toStdString()) << c.kind;
    }
}

TEST(TextEditWindow, AnMTextWithFontCodesFromAFileOpensRawWithItsBreaksShown) {
    PELMIO_REQUIRE_CORPUS();
    std::shared_ptr<dxf::Document> doc = load_dxf(test::corpus_file("dxf/mtext_complex_inline_codes.dxf").string());
    ASSERT_TRUE(doc);
    EntityPtr coded;
    // Takes the first MTEXT that has both a font code and a paragraph break, so the test does not
    // depend on the entity's position in the file.
    for (const EntityPtr& e : doc->modelspace().query_type("MTEXT")) {
        const std::string content = mtext_content(e);
        if (content.find("\\f") != std::string::npos && content.find("\\P") != std::string::npos) {
            coded = e;
            break;
        }
    }
    ASSERT_TRUE(coded) << "the file holds an MTEXT with a font code and a paragraph break";
    const std::string stored = mtext_content(coded);
    // The window is built on the loaded document, so the edited entity belongs to the drawing that
    // is shown.
    TextWindow win(doc);
    // Confirms the stored content as it stands. Any loss on the way through the dialog's string
    // would count as a change and add an undo step.
    win.answers = {QString::fromStdString(stored)};
    win->text_edit().edit_text_entity(coded);
    ASSERT_EQ(win.asked.size(), 1u);
    EXPECT_EQ(win.asked[0].label, QStringLiteral("内容 (書式の記号を含むので、記号のまま表示しています。\\P = 改行):"));
    EXPECT_EQ(win.asked[0].text.toStdString(), stored);
    EXPECT_EQ(win.undo_depth(), 0u) << "confirmed unchanged";
    EXPECT_EQ(mtext_content(coded), stored);
}

TEST(TextEditWindow, ARightAnchoredTextKeepsItsRightEndWhenItGrows) {
    TextWindow win;
    // Builds the attributes for a text anchored at its bottom right on (100, 0). The insert point
    // is worked out from the width of "AB", so it lies to the left of the anchor.
    dxf::DxfAttribs attribs = text_anchor::text_attribs(win.doc(), "AB", 2.5, 0.0, "BR", {100, 0});
    attribs["height"] = 2.5;
    const EntityPtr text = dxf::add_text(win.ms(), "AB", attribs);
    // Both points are read before the edit: the alignment point has to stay and the insert point
    // has to move.
    const dxf::Vec3 align = text_point_of(text, "align_point");
    const dxf::Vec3 insert = text_point_of(text, "insert");
    win.answers = {QStringLiteral("ABCDEFGH")};
    win->text_edit().edit_text_entity(text);
    EXPECT_EQ(text_content(text), "ABCDEFGH");
    EXPECT_EQ(text_point_of(text, "align_point").x, align.x);
    // Six more letters have to push the start left by more than one text height, 2.5.
    EXPECT_LT(text_point_of(text, "insert").x, insert.x - 2.5) << "the start moved left by the added letters";
    const std::vector<dxf::Vec2> corners = text_anchor::outline(*text);
    ASSERT_FALSE(corners.empty());
    // Takes the largest x of the corners, so the order in which the outline lists them does not
    // matter. The check above is needed because an empty list has no maximum to read.
    const double right = std::max_element(corners.begin(), corners.end(), [](auto a, auto b) { return a.x < b.x; })->x;
    // The outline follows the estimated width of the letters, so its right edge is compared within
    // 0.5 and not exactly.
    EXPECT_NEAR(right, 100.0, 0.5);
    // The insert point returns with the content, so both changes belong to the same step.
    win->undo();
    EXPECT_EQ(text_point_of(text, "insert").x, insert.x);
}

TEST(TextEditWindow, ATextOnALockedLayerIsNotAsked) {
    TextWindow win;
    tools_test::add_layer(win.doc(), "固定", true);
    const EntityPtr text = dxf::add_text(win.ms(), "a", {{"insert", dxf::Vec3{0, 0, 0}}, {"layer", std::string("固定")}});
    win->text_edit().edit_text_entity(text);
    win.settle();
    // The lock is checked before the question, so the user does not type a text that would then be
    // refused. The message names the layer that blocks it.
    EXPECT_TRUE(win.asked.empty());
    EXPECT_TRUE(win.message().contains(QStringLiteral("「固定」"))) << win.message().toStdString();
    EXPECT_EQ(win.undo_depth(), 0u);
}

TEST(TextEditWindow, EditingTheSelectionTakesItsFirstTextOrSaysHowToPickOne) {
    TextWindow win;
    const EntityPtr line = dxf::add_line(win.ms(), {0, 0, 0}, {10, 0, 0});
    const EntityPtr first = dxf::add_text(win.ms(), "one", {{"insert", dxf::Vec3{0, 0, 0}}});
    const EntityPtr second = dxf::add_text(win.ms(), "two", {{"insert", dxf::Vec3{0, 10, 0}}});
    win->set_selection({line}, {});
    // The call looks the command up and gives back something callable; the second pair of
    // parentheses runs it.
    win->commands().call(CommandId::edit_selected_text)();
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("文字の編集"));
    EXPECT_EQ(win.boxes.seen[0].text,
              QStringLiteral("編集する文字 (TEXT/MTEXT) を先に選択してください。\n文字をダブルクリックしても編集できます。"));
    // The text drawn second comes first in the selection, so "two" shows that the selection's
    // order decides and not the drawing's. The line in front is passed over.
    win->set_selection({line, second, first}, {});
    win->commands().call(CommandId::edit_selected_text)();
    ASSERT_EQ(win.asked.size(), 1u);
    EXPECT_EQ(win.asked[0].text, QStringLiteral("two"));
}

TEST(TextEditWindow, CopyingTextContentPutsThePlainTextsOnTheClipboard) {
    TextWindow win;
    // In TEXT, %%d is the code for the degree sign.
    const EntityPtr degrees = dxf::add_text(win.ms(), "%%d45", {{"insert", dxf::Vec3{0, 0, 0}}});
    const EntityPtr line = dxf::add_line(win.ms(), {0, 0, 0}, {10, 0, 0});
    const EntityPtr lines = dxf::add_mtext(win.ms(), "{\\H2;first}\\Psecond", {{"insert", dxf::Vec3{0, 10, 0}}});
    // A known content, so that a copy which should do nothing can be told from one that cleared
    // the clipboard.
    QApplication::clipboard()->setText(QStringLiteral("before"));

    // The second argument sets the window's message, which lets the test see that the command
    // wrote no message of its own.
    win->set_selection({line}, QStringLiteral("untouched"));
    win->commands().call(CommandId::copy_text_content)();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(win.message(), QStringLiteral("untouched"));

    win->set_selection({degrees, line, lines}, {});
    win->commands().call(CommandId::copy_text_content)();
    // Codes are resolved, the line is skipped, and the texts are joined by line breaks in
    // selection order. The break inside the MTEXT and the one between two texts look the same in
    // the result.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("°45\nfirst\nsecond"));
    EXPECT_EQ(win.message(), QStringLiteral("文字内容をコピーしました。文書や文字入力欄へ貼り付けできます"));
}

TEST(TextEditWindow, ARightPressOnATextInSelectChoosesItForTheMenu) {
    TextWindow win;
    // The height of 20 makes the letters large enough for the point (5, 5) to fall on the text.
    const EntityPtr text = dxf::add_text(win.ms(), "ABC", {{"insert", dxf::Vec3{0, 0, 0}}, {"height", 20.0}});
    const EntityPtr line = dxf::add_line(win.ms(), {0, 200, 0}, {100, 200, 0});
    win.redraw();
    struct Case {
        ToolMode mode;
        double x, y;
        std::vector<EntityPtr> selected_before;
        bool taken;
        std::vector<EntityPtr> selected_after;
    };
    // In order: a text replaces the selection; a text already selected keeps the whole selection,
    // so the menu can act on all of it; a line under the point is not taken; an empty spot leaves
    // the selection alone; and another tool does not pick at all.
    const std::vector<Case> cases = {
        {ToolMode::SELECT, 5, 5, {line}, true, {text}},
        {ToolMode::SELECT, 5, 5, {line, text}, true, {line, text}},
        {ToolMode::SELECT, 50, 200, {}, false, {}},
        {ToolMode::SELECT, 300, 300, {line}, false, {line}},
        {ToolMode::LINE, 5, 5, {}, false, {}},
    };
    for (const Case& c : cases) {
        win->set_tool(c.mode);
        // Sets the selection directly in the context, so each case starts from its own state.
        win->context()->selected_entities = c.selected_before;
        EXPECT_EQ(win->text_edit().text_context_pick(c.x, c.y), c.taken) << c.x << "," << c.y;
        EXPECT_EQ(win.selection(), c.selected_after) << c.x << "," << c.y;
        // The message is checked where the pick changed the selection. In the second case it could
        // still be the one from the first, so it would prove nothing.
        if (c.taken && c.selected_before != c.selected_after) {
            EXPECT_EQ(win.message(), QStringLiteral("文字を選択しました"));
        }
    }

    // A real press: the text is chosen before the object gesture sees the press.
    win->set_tool(ToolMode::SELECT);
    // Starts with the line selected, so finding the text alone afterwards shows that the press
    // replaced the selection.
    win->set_selection({line}, {});
    win.press_right(5, 5);
    EXPECT_EQ(win.selection(), std::vector<EntityPtr>{text});
    // The gesture holds no record after the press, so it did not start handling the same press as
    // well.
    EXPECT_FALSE(static_cast<WindowObjectGesture*>(win->canvas()->object_gesture)->record());
    // Built without a parent, so the menu is owned and deleted here.
    std::unique_ptr<QMenu> menu(win->build_canvas_context_menu(nullptr));
    for (const char* entry : {"文字内容だけコピー", "文字の編集...", "文字スタイルの変更..."}) {
        const QList<QAction*> actions = menu->actions();
        const auto it = std::find_if(actions.begin(), actions.end(),
                                     [&](QAction* a) { return a->text() == QString::fromUtf8(entry); });
        ASSERT_NE(it, actions.end()) << entry;
        EXPECT_TRUE((*it)->isEnabled()) << entry;
    }
}

TEST(TextEditWindow, TheCanvasMenusClipboardEntriesActOnTheDrawingNotOnAField) {
    TextWindow win;
    // Declared after the window, so it is destroyed first and leaves its parent; otherwise the
    // window would try to delete an object on the stack.
    QLineEdit field(win.w.get());
    field.show();
    // Puts the focus away from the canvas, as when the user was typing in a field before opening
    // the canvas menu.
    field.setFocus();
    bool canvas_had_focus = false;
    // The focus is read inside the callback because that is when a copy or paste would act.
    // Checking after the call would miss a focus that came too late.
    win->text_edit().canvas_clipboard([&] { canvas_had_focus = win->canvas()->hasFocus(); });
    EXPECT_TRUE(canvas_had_focus);
}

TEST(TextEditWindow, TheTextEntriesAndAliasesAreEnabledNowThatTheyWork) {
    TextWindow win;
    struct Case {
        CommandId command;
        // Aliases are separated by spaces, and an empty string means none. A null menu text skips
        // the menu check for that command.
        const char* aliases;
        const char* menu;
    };
    const std::vector<Case> cases = {
        {CommandId::edit_selected_text, "ED DDEDIT", "文字の編集... (文字をダブルクリックでも可)"},
        {CommandId::open_text_styles, "STYLE", "文字スタイル... (書体・作図先の文字スタイル)"},
        {CommandId::copy_text_content, "", nullptr},
        {CommandId::change_selected_text_style, "", nullptr},
    };
    const std::map<QString, AliasTarget> aliases = make_alias_map();
    std::vector<QAction*> all;
    // The search for menus is recursive, so entries in submenus are collected too.
    for (QMenu* menu : win->menuBar()->findChildren<QMenu*>())
        for (QAction* a : menu->actions()) all.push_back(a);
    for (const Case& c : cases) {
        const std::string name(command_name(c.command));
        EXPECT_TRUE(win->commands().built(c.command)) << name;
        EXPECT_TRUE(not_built_reason(c.command).isEmpty()) << name;
        // Skipping empty parts makes the empty string give no alias at all. A missing alias makes
        // the lookup throw, which fails the test.
        for (const QString& alias : QString::fromLatin1(c.aliases).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            EXPECT_EQ(aliases.at(alias).command, c.command) << alias.toStdString();
        if (!c.menu) continue;
        const auto it = std::find_if(all.begin(), all.end(), [&](QAction* a) { return a->text() == QString::fromUtf8(c.menu); });
        ASSERT_NE(it, all.end()) << c.menu;
        EXPECT_TRUE((*it)->isEnabled()) << c.menu;
    }
}
