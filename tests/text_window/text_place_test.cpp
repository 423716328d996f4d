// The TEXT and MTEXT tools on a shown window: the input dialog first (an
// empty text saves only the anchor), the anchor note, the text placed with
// its anchor on the click and its measured start, the ghost drawn where the
// text lands, a new font made with the first text in one undo step and
// planned again after an undo or a redo, and several texts without asking again;
// inside the tools, a click on an existing text edits it, a left drag moves it
// and a right drag copies it, while a right click stays the tool's own.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>

#include "app/window/window_object_gesture.h"
#include "app/text/text_input_dialog.h"
#include "app/text/text_place_controller.h"
#include "app/text/text_place_tool.h"
#include "core/base/settings.h"
#include "core/text/text_anchor.h"
#include "core/text/text_codes.h"
#include "dxf/named/table_rows.h"
#include "documents_support.h"
#include "text_window_support.h"
#include "tests/support/fake_dialog_host.h"

using namespace pelmio;
using text_window_test::GOTHIC_CHOICE;
using text_window_test::MINCHO_CHOICE;
using text_window_test::stored_style;
using text_window_test::TextWindow;

namespace {

/// What the dialog is answered with.
struct Answer {
    QString text = QStringLiteral("ABC");
    QString anchor = QStringLiteral("BL");
    std::optional<FontChoice> font = std::nullopt;
    double height = 2.5;
    int code = QDialog::Accepted;
};

/// Keeps the anchor settings of the user as they were.
struct SettingsGuard {
    // Declaration order matters: the settings object is built first, because the two values on the
    // next line are read through it. The guard has to exist before a dialog is accepted, since it
    // keeps what it finds at construction.
    QSettings settings{SETTINGS_ORGANISATION, SETTINGS_APPLICATION};
    QVariant text = settings.value(TEXT_ANCHOR_KEY), mtext = settings.value(MTEXT_ANCHOR_KEY);
    ~SettingsGuard() {
        // An invalid QVariant means the key was absent at construction. Such a key is removed
        // again, because writing the invalid value back would leave an entry where there was none.
        for (auto [key, value] : {std::pair{TEXT_ANCHOR_KEY, text}, std::pair{MTEXT_ANCHOR_KEY, mtext}}) {
            if (value.isValid()) settings.setValue(key, value);
            else settings.remove(key);
        }
    }
};

// A window with the text tools ready to be started by an Answer. The guard is a member, so it is
// built after the base window and puts the settings back before that window is destroyed.
struct TextPlaceWindow : TextWindow {
    SettingsGuard guard;
    explicit TextPlaceWindow(std::shared_ptr<dxf::Document> doc = dxf::new_document()) : TextWindow(std::move(doc)) {
        // A fixed list of two fonts makes the tests independent of the fonts installed on the
        // machine, and lets start() find a font in the combo by its label.
        w->text_place().font_choices = std::vector<FontChoice>{GOTHIC_CHOICE, MINCHO_CHOICE};
    }
    // Runs one whole start of a tool: it installs the dialog's answer, starts the tool and takes
    // the answer away again. An Answer with code Rejected still fills in the fields, which shows
    // that a cancelled dialog saves none of them.
    void start(const Answer& a, bool mtext = false) {
        pelmio::answer_dialogs<TextInputDialog>(*w, [&](TextInputDialog& d) {
            // A dialog without a single-line field leaves this pointer null, and then the text of
            // the Answer is not typed at all. Tests that need multi-line text fill text_edit
            // through an answer of their own.
            if (d.text_line) d.text_line->setText(a.text);
            d.set_anchor(a.anchor);
            d.appearance->height_spin->setValue(a.height);
            if (a.font) d.appearance->font_combo->setCurrentIndex(
                d.appearance->font_combo->findText(QString::fromStdString(a.font->label)));
            // The returned code only tells the caller how the dialog ended. The dialog's own
            // accept() has to be called here as well, because no button is pressed.
            if (a.code == QDialog::Accepted) d.accept();
            return a.code;
        });
        w->text_place().start_text_tool(mtext);
        // The answer captured this call's parameters by reference, so it must not outlive the
        // call. A later dialog would otherwise run it on values that are gone.
        pelmio::fake_dialogs(*w).dialog = nullptr;
    }
    TextPlaceTool& tool(bool mtext = false) { return *w->text_place().tool(mtext); }
    // Passes the drawing point straight to the window and skips the object gestures. It therefore
    // places a text even where one already lies, unlike canvas_click, which would open that text
    // for editing.
    void click(double x, double y) { w->on_point_clicked(x, y); }
    /// A left click on the canvas, through the object gestures as the window system sends it.
    void canvas_click(double x, double y) { PickWindow::click(x, y); }
    // The tests take back() as the text placed last, so they rely on the query giving entities in
    // the order they were added.
    std::vector<EntityPtr> texts() { return ms().query_type("TEXT"); }
    std::size_t text_count() { return texts().size() + ms().query_type("MTEXT").size(); }
};

/// A TEXT "既存" at (0, 0) and an MTEXT "複数行の文字" hanging from (0, 100), both
/// 10 high, on `layer` (made and, when `locked`, locked).
std::shared_ptr<dxf::Document> drawing_with_texts(const std::string& layer = "0", bool locked = false) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Standard);
    // Layer "0" is part of a new document and is not added a second time.
    if (layer != "0") doc->layers().add(layer);
    // Locking before the texts are added is no obstacle: the factories write straight into the
    // document, and the lock concerns the tools of the window.
    if (locked) dxf::Layer(doc->layers().get(layer)).lock();
    dxf::add_text(doc->modelspace(), "既存", {{"insert", dxf::Vec3{0, 0, 0}}, {"height", 10.0}, {"layer", layer}});
    dxf::add_mtext(doc->modelspace(), "複数行の文字",
                   {{"insert", dxf::Vec3{0, 100, 0}}, {"char_height", 10.0}, {"layer", layer}});
    return doc;
}

// The attribute must be present and hold a point; align_point, for one, is missing on a text with
// the default anchor. The result is a copy, so a point read before a drag can be compared with the
// one after it.
dxf::Vec3 stored_point(const EntityPtr& e, const char* name) { return std::get<dxf::Vec3>(*e->get(name)); }

// A fresh QSettings under the application's own names reads the stored value, not something the
// window or the dialog still remembers.
QString saved_anchor() {
    return QSettings(SETTINGS_ORGANISATION, SETTINGS_APPLICATION).value(TEXT_ANCHOR_KEY).toString();
}

} // namespace

// The empty text comes with "MR" and the cancelled one with "TC". Finding "MR" after both shows
// that accepting saved the anchor without a text, and that cancelling did not overwrite it.
TEST(TextPlace, EmptyOkSavesTheAnchorOnlyAndCancelSavesNothing) {
    TextPlaceWindow win;
    win.start({.text = QString(), .anchor = QStringLiteral("MR")});
    EXPECT_EQ(saved_anchor(), QStringLiteral("MR"));
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    EXPECT_FALSE(win.tool().pending);
    win.start({.anchor = QStringLiteral("TC"), .code = QDialog::Rejected});
    EXPECT_EQ(saved_anchor(), QStringLiteral("MR"));
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);

    // The next dialog starts on the saved anchor.
    QString shown;
    // start() cannot be used for this check, as it sets an anchor itself and would hide the one
    // the dialog opens with. Rejecting keeps the reading from saving anything.
    pelmio::answer_dialogs<TextInputDialog>(*win.w, [&](TextInputDialog& d) {
        shown = d.anchor();
        return int(QDialog::Rejected);
    });
    win->text_place().start_text_tool(false);
    EXPECT_EQ(shown, QStringLiteral("MR"));
}

// Each anchor gets a window of its own, so the single text found is the one placed by that case.
// The note is empty for the default anchor and is expected in both the prompt and the message
// after placing.
TEST(TextPlace, AnchorNoteAndPlacementAtEachAnchor) {
    struct Case {
        const char* anchor;
        const char* note;
    };
    for (const Case& c : {Case{"BL", ""}, Case{"MC", " (基点: 中央)"}, Case{"TR", " (基点: 右上)"}}) {
        TextPlaceWindow win;
        win.start({.anchor = QString::fromLatin1(c.anchor)});
        ASSERT_EQ(win->tool_mode(), ToolMode::TEXT) << c.anchor;
        EXPECT_EQ(win.message(), QStringLiteral("テキスト配置点をクリック") + QString::fromUtf8(c.note)) << c.anchor;
        win.click(100, 50);
        ASSERT_EQ(win.texts().size(), 1u) << c.anchor;
        const EntityPtr t = win.texts().front();
        EXPECT_TRUE(win.message().startsWith(QStringLiteral("テキストを配置しました") + QString::fromUtf8(c.note) +
                                             QStringLiteral(" — 続けて配置")))
            << c.anchor;
        const dxf::Vec3 insert = std::get<dxf::Vec3>(*t->get("insert"));
        // The default anchor needs no second point: the click is the insert point itself. The case
        // ends here because there is no align_point to read.
        if (std::string(c.anchor) == "BL") {
            EXPECT_EQ(insert, (dxf::Vec3{100, 50, 0}));
            EXPECT_FALSE(t->get("halign")) << "the default anchor writes the insert point only";
            continue;
        }
        // With another anchor the clicked point is stored in align_point, and insert is derived
        // from the measured size of the text. For "TR" at (100, 50) the insert point lies left of
        // 100 by the width of the text.
        EXPECT_EQ(std::get<dxf::Vec3>(*t->get("align_point")), (dxf::Vec3{100, 50, 0})) << c.anchor;
        const std::optional<dxf::Vec2> start = text_anchor::start_point(*t);
        ASSERT_TRUE(start);
        EXPECT_NEAR(insert.x, start->x, 1e-9) << c.anchor;
        EXPECT_NEAR(insert.y, start->y, 1e-9) << c.anchor;
        EXPECT_LT(insert.x, 100.0) << "the measured start lies left of the right edge";
    }
}

// Both strings contain characters that have a meaning in DXF text codes: a caret, a backslash and
// braces. A ghost measured from other characters than the finished text would have a different
// width, and its corners would miss.
TEST(TextPlace, GhostOutlineIsWhereTheTextLands) {
    for (const char* typed : {"TR^a", "a\\b{c}"}) {
        TextPlaceWindow win;
        win.start({.text = QString::fromUtf8(typed), .anchor = QStringLiteral("TR")});
        ASSERT_TRUE(win.tool().move({30, 40}));
        ASSERT_TRUE(win.tool().pending->ghost);
        // The outline is copied before the click, so what is compared is the ghost as it stood
        // while the pointer was at the point.
        const std::vector<dxf::Vec2> ghost = *win.tool().pending->ghost;
        ASSERT_EQ(ghost.size(), 4u) << typed;
        win.click(30, 40);
        const std::vector<dxf::Vec2> drawn = text_anchor::outline(*win.texts().front());
        ASSERT_EQ(drawn.size(), 4u) << typed;
        // Ghost corners are relative to the pointer, while those of the drawn text are drawing
        // coordinates. A ghost corner at (-5, -2) is therefore expected at (25, 38) in the
        // drawing. Both outlines must list their corners in the same order.
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(ghost[i].x + 30, drawn[i].x, 1e-6) << typed << " corner " << i;
            EXPECT_NEAR(ghost[i].y + 40, drawn[i].y, 1e-6) << typed << " corner " << i;
        }
    }
}

// Follows one planned style through placing, undo and redo. While the style is only planned,
// pending->font_edit holds the edit that will make it; once the name exists with the right font,
// font_edit is empty and the texts just refer to it.
TEST(TextPlace, ANewFontIsMadeWithTheFirstTextInOneStepAndPlannedAgainAfterUndo) {
    TextPlaceWindow win;
    win.start({.font = GOTHIC_CHOICE});
    ASSERT_EQ(win->tool_mode(), ToolMode::TEXT);
    EXPECT_TRUE(win.message().endsWith(QStringLiteral(" (文字スタイル: PELMIO_TEXT_1)")));
    EXPECT_FALSE(win.doc().find_style("PELMIO_TEXT_1")) << "planned, not made";
    const std::size_t depth = win.undo_depth();
    win.click(0, 0);
    // The style and the text that needs it share a step. As two steps, a single undo would leave
    // an unused style in the drawing.
    ASSERT_EQ(win.undo_depth(), depth + 1);
    ASSERT_TRUE(win.doc().find_style("PELMIO_TEXT_1"));
    EXPECT_EQ(stored_style(win.texts().front()), "PELMIO_TEXT_1");
    win.click(10, 0);
    EXPECT_EQ(win.undo_depth(), depth + 2) << "the second text uses the style as it is";

    // The first undo takes the second text, the next one the first text together with its style.
    // The tool's pending text survives both and now refers to a style that no longer exists, so it
    // has to be planned again.
    win->undo();
    win->undo();
    EXPECT_FALSE(win.doc().find_style("PELMIO_TEXT_1"));
    EXPECT_TRUE(win.texts().empty());
    // Moving the pointer is enough to renew the plan, because the ghost needs the font to be
    // measured.
    ASSERT_TRUE(win.tool().move({5, 5}));
    ASSERT_TRUE(win.tool().pending->font_edit) << "the ghost plans the style again";
    EXPECT_EQ(win.tool().pending->style, "PELMIO_TEXT_1");

    // A redo brings the planned name back with the same font: the plan is dropped for it.
    win->redo();
    // One of the two undone texts is back through the redo, with the style, so this click makes
    // two. Had the plan been kept, the click would try to make a name that is already taken.
    win.click(20, 0);
    EXPECT_EQ(win.texts().size(), 2u);
    EXPECT_EQ(stored_style(win.texts().back()), "PELMIO_TEXT_1");
    EXPECT_FALSE(win.tool().pending->font_edit);
}

// Builds a clash of names: the redo stack holds PELMIO_TEXT_1 with one font, while the pending
// text plans the same name for the other.
TEST(TextPlace, ARedoneNameOfAnotherFontPlansTheNextNumber) {
    TextPlaceWindow win;
    win.start({.font = GOTHIC_CHOICE});
    win.click(0, 0);
    win->undo();
    win->set_tool(ToolMode::TEXT);
    // The style is planned again, but for another font than the redo brings back.
    win.tool().pending->font_choice = MINCHO_CHOICE;
    win.tool().pending->style = "PELMIO_TEXT_1";
    // The font, the style name and the edit are replaced together so that they agree with each
    // other, as they would after a real plan.
    win.tool().pending->font_edit = std::make_shared<NewStyle>("PELMIO_TEXT_1", MINCHO_CHOICE);
    win->redo();
    // The redo has taken the name for the first font, so the plan cannot be used as it is, nor may
    // the existing style be reused. The text gets the next number, PELMIO_TEXT_2.
    win.click(10, 0);
    ASSERT_EQ(win.texts().size(), 2u);
    EXPECT_EQ(stored_style(win.texts().back()), "PELMIO_TEXT_2");
    EXPECT_TRUE(win.doc().find_style("PELMIO_TEXT_2"));
}

TEST(TextPlace, ThreeClicksGiveThreeEqualTextsAndALockedLayerStartsNothing) {
    TextPlaceWindow win;
    win.start({.text = QStringLiteral("同じ"), .height = 3.5});
    // The pending text is kept after each placement, so the clicks at x = 0, 10 and 20 open no
    // further dialog.
    for (int i = 0; i < 3; ++i) win.click(10.0 * i, 0);
    const std::vector<EntityPtr> texts = win.texts();
    ASSERT_EQ(texts.size(), 3u);
    for (const EntityPtr& t : texts) {
        EXPECT_EQ(std::get<std::string>(*t->get("text")), "同じ");
        // The fallback of 0.0 makes a missing height fail the comparison instead of passing
        // unnoticed.
        EXPECT_DOUBLE_EQ(t->get_double(dxf::AttrKey("height"), 0.0), 3.5);
    }
    win->set_tool(ToolMode::SELECT);
    EXPECT_FALSE(win.tool().pending) << "leaving the tool drops the text";

    dxf::Layer(win.doc().layers().get("0")).lock();
    // The default Answer brings the text "ABC" and is accepted. The refusal thus comes from the
    // locked layer, not from an empty text, which would also leave the window in SELECT.
    win.start({});
    win.settle();
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    EXPECT_FALSE(win.tool().pending);
}

// The multi-line field is filled by an answer of its own, since start() types only into the
// single-line one. The tool is started through the command table to cover that path too.
TEST(TextPlace, MTextPlacesItsAttachmentAndCharHeight) {
    TextPlaceWindow win;
    pelmio::answer_dialogs<TextInputDialog>(*win.w, [](TextInputDialog& d) {
        d.text_edit->setPlainText(QStringLiteral("一行目\n二行目"));
        d.set_anchor(QStringLiteral("MC"));
        d.accept();
        return int(QDialog::Accepted);
    });
    // The menus, the toolbar and MT / MTEXT run the start operation of the table.
    ASSERT_TRUE(win->commands().built(CommandId::start_mtext_tool));
    ASSERT_TRUE(win->commands().built(CommandId::start_text_tool));
    win->commands().call(CommandId::start_mtext_tool)();
    ASSERT_EQ(win->tool_mode(), ToolMode::MTEXT);
    win.click(5, 6);
    const std::vector<EntityPtr> m = win.ms().query_type("MTEXT");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(std::get<std::string>(*m.front()->get("text")), "一行目\n二行目");
    // Attachment point 5 is middle centre in DXF, matching the anchor "MC". An MTEXT carries its
    // anchor in this one number and needs no second point.
    EXPECT_EQ(std::get<std::int64_t>(*m.front()->get("attachment_point")), 5);
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("マルチテキストを配置しました (基点: 中央)")));
}

TEST(TextPlace, WithNoDrawingOpenTheNewDrawingIsMadeBeforeTheFontIsPlanned) {
    // This test opens its window without the fixture, so it needs its own guard. Objects are
    // destroyed in reverse order: the window goes first, then the directory it uses, and the
    // settings are put back last.
    SettingsGuard guard;
    const QTemporaryDir dir;
    std::unique_ptr<MainWindow> w = docs_test::window_in(dir);
    ASSERT_FALSE(w->document());
    w->text_place().font_choices = std::vector<FontChoice>{GOTHIC_CHOICE};
    pelmio::answer_dialogs<TextInputDialog>(*w, [](TextInputDialog& d) {
        d.text_line->setText(QStringLiteral("A"));
        d.set_anchor(QStringLiteral("BL"));
        d.appearance->font_combo->setCurrentIndex(
            d.appearance->font_combo->findText(QString::fromStdString(GOTHIC_CHOICE.label)));
        d.accept();
        return int(QDialog::Accepted);
    });
    // The order inside this call matters: a style name can only be planned against a document, so
    // the new drawing must exist once the dialog is accepted and before the font is looked at.
    w->text_place().start_text_tool(false);
    ASSERT_TRUE(w->document());
    ASSERT_EQ(w->tool_mode(), ToolMode::TEXT);
    // Qt's scene has its Y axis pointing down, so a negative vertical scale is what shows a
    // drawing with Y up.
    EXPECT_LT(w->canvas()->transform().m22(), 0) << "the new drawing is shown Y up, its texts upright";
    TextPlaceTool& tool = *w->text_place().tool(false);
    ASSERT_TRUE(tool.pending);
    EXPECT_EQ(tool.pending->style, "PELMIO_TEXT_1");
    ASSERT_TRUE(tool.pending->font_edit);
    w->on_point_clicked(1, 2);
    const std::vector<EntityPtr> texts = w->document()->modelspace().query_type("TEXT");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(stored_style(texts.front()), "PELMIO_TEXT_1");
    EXPECT_TRUE(w->document()->find_style("PELMIO_TEXT_1"));
}

// Covers both tools on both kinds of text, since the kind of the clicked text, not that of the
// tool, decides how it is edited. A missing answer stands for a cancelled edit, which must leave
// the text and the undo history as they were.
TEST(TextPlaceGestures, AClickOnAnExistingTextEditsItInsteadOfPlacing) {
    struct Case {
        const char* name;
        bool mtext_tool;
        bool on_mtext;
        std::optional<QString> answer;
        QString title;
        std::string stored;
        QString message;
        std::size_t steps;
    };
    const QString updated = QStringLiteral("文字を更新しました (Ctrl+Z で戻せます)");
    const Case cases[] = {
        {"TEXT tool on a TEXT, changed", false, false, QStringLiteral("変更"), QStringLiteral("文字の編集"), "変更",
         updated, 1},
        {"TEXT tool on an MTEXT, cancelled", false, true, std::nullopt, QStringLiteral("文字の編集 (MTEXT)"),
         "複数行の文字", QStringLiteral("文字の編集"), 0},
        {"MTEXT tool on a TEXT, cancelled", true, false, std::nullopt, QStringLiteral("文字の編集"), "既存",
         QStringLiteral("文字の編集"), 0},
        {"MTEXT tool on an MTEXT, changed", true, true, QStringLiteral("一行目\n二行目"),
         QStringLiteral("文字の編集 (MTEXT)"), mtext_from_plain("一行目\n二行目"), updated, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextPlaceWindow win(drawing_with_texts());
        if (c.mtext_tool) {
            pelmio::answer_dialogs<TextInputDialog>(*win.w, [](TextInputDialog& d) {
                d.text_edit->setPlainText(QStringLiteral("新規"));
                d.accept();
                return int(QDialog::Accepted);
            });
            win->text_place().start_text_tool(true);
        } else {
            win.start({.text = QStringLiteral("新規")});
        }
        const ToolMode mode = c.mtext_tool ? ToolMode::MTEXT : ToolMode::TEXT;
        ASSERT_EQ(win->tool_mode(), mode);
        const EntityPtr target =
            c.on_mtext ? win.ms().query_type("MTEXT").front() : win.ms().query_type("TEXT").front();
        if (c.answer) win.answers = {*c.answer};
        // The TEXT stands on y = 0 and is 10 high, so y = 5 hits its middle. The MTEXT hangs down
        // from y = 100, so y = 95 lies 5 below its top.
        win.canvas_click(8, c.on_mtext ? 95 : 5);

        EXPECT_EQ(win.text_count(), 2u) << "nothing placed";
        EXPECT_EQ(win.selection(), std::vector<EntityPtr>{target});
        ASSERT_EQ(win.asked.size(), 1u);
        EXPECT_EQ(win.asked[0].title, c.title);
        EXPECT_EQ(std::get<std::string>(*target->get("text")), c.stored);
        EXPECT_EQ(win.message(), c.message);
        // The two texts were in the document before the window was made and starting a tool adds
        // no step, so the depth counts the edit alone.
        EXPECT_EQ(win.undo_depth(), c.steps);
        EXPECT_EQ(win->tool_mode(), mode) << "the tool stays";
        // Editing must not use up the text waiting to be placed; the click further down still
        // depends on it.
        ASSERT_TRUE(win.tool(c.mtext_tool).pending);

        // Away from the texts the click places as before.
        win.canvas_click(300, -150);
        EXPECT_EQ(win.text_count(), 3u);
        EXPECT_EQ(win.asked.size(), 1u);
    }
}

// Runs the same drag with each button. The left one changes the placed text itself, the right one
// adds a new entity, and either must leave the tool with its pending text.
TEST(TextPlaceGestures, DragsMoveOrCopyAPlacedTextAsOneStepAndTheToolGoesOn) {
    struct Case {
        Qt::MouseButton button;
        std::size_t texts;
        const char* description;
        QString message;
    };
    const Case cases[] = {
        {Qt::LeftButton, 1, "Move", QStringLiteral("移動完了 (Δx=30.0, Δy=20.0) — 続けてドラッグで移動できます")},
        {Qt::RightButton, 2, "右ドラッグで複製", QStringLiteral("1個を複製しました — Ctrl+Zで戻す / 続けてドラッグできます")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        TextPlaceWindow win;
        win.start({.text = QStringLiteral("移動"), .anchor = QStringLiteral("TR"), .height = 10});
        win.click(100, 0);
        ASSERT_EQ(win.texts().size(), 1u);
        const EntityPtr placed = win.texts().front();
        const dxf::Vec3 insert = stored_point(placed, "insert");
        const std::size_t depth = win.undo_depth();

        // The text hangs left and down from its top-right anchor.
        win.drag(90, -5, 120, 15, c.button);
        const std::vector<EntityPtr> texts = win.texts();
        ASSERT_EQ(texts.size(), c.texts);
        EXPECT_EQ(win.undo_depth(), depth + 1);
        EXPECT_EQ(win->context()->cmd_history.top()->description(), c.description);
        EXPECT_EQ(win.message(), c.message);
        const EntityPtr landed = c.button == Qt::LeftButton ? placed : texts.back();
        // The drag goes from (90, -5) to (120, 15), a shift of (30, 20), which takes the anchor
        // from (100, 0) to (130, 20). The insert point has to shift by the same amount, or the
        // text would no longer fit its anchor.
        EXPECT_EQ(stored_point(landed, "align_point"), (dxf::Vec3{130, 20, 0}));
        EXPECT_NEAR(stored_point(landed, "insert").x, insert.x + 30, 1e-9);
        EXPECT_NEAR(stored_point(landed, "insert").y, insert.y + 20, 1e-9);
        if (c.button == Qt::RightButton) {
            EXPECT_EQ(stored_point(placed, "align_point"), (dxf::Vec3{100, 0, 0})) << "the original stays";
        }

        // The tool goes on: the ghost follows the pointer again and a click places.
        EXPECT_EQ(win->tool_mode(), ToolMode::TEXT);
        ASSERT_TRUE(win.tool().pending);
        win.move(300, -150);
        EXPECT_TRUE(win->canvas()->tool_preview()->item());
        win.canvas_click(300, -150);
        EXPECT_EQ(win.texts().size(), c.texts + 1);

        // The first undo takes the text just clicked and the second the drag. For the copy that is
        // three texts, then two, then one; for the move it is two, then one, back at its old
        // place.
        win->undo();
        win->undo();
        EXPECT_EQ(win.texts().size(), 1u);
        EXPECT_EQ(stored_point(placed, "align_point"), (dxf::Vec3{100, 0, 0}));
    }
}

TEST(TextPlaceGestures, OnlyTextsAreTakenAndALineNearerDoesNotHideOne) {
    std::shared_ptr<dxf::Document> doc = drawing_with_texts();
    const EntityPtr text = doc->modelspace().query_type("TEXT").front();
    // The lower edge is taken from the measured outline, not from the insert point, because the
    // distances below depend on it. An empty outline gives no corner and stops the test before it
    // is used.
    const std::optional<dxf::Vec2> corner = [&]() -> std::optional<dxf::Vec2> {
        const std::vector<dxf::Vec2> box = text_anchor::outline(*text);
        if (box.empty()) return std::nullopt;
        return box[0];
    }();
    ASSERT_TRUE(corner);
    // A line 4 below the text's lower edge, pressed on 3 below it: the line is nearer.
    const double below = corner->y;
    const EntityPtr line = picking_test::line_on(doc->modelspace(), {-50, below - 4, 0}, {200, below - 4, 0});
    TextPlaceWindow win(doc);
    win.start({.text = QStringLiteral("新規")});
    // Establishes that the ordinary pick prefers the line: the press is 1 away from it and 3 from
    // the text. Without this check the next pick would prove nothing about lines being passed
    // over.
    ASSERT_EQ(win->picking().find_pick_candidate(8, below - 3).entity, line);
    const std::optional<ObjectGestureRecord> picked = object_gesture_pick(*win.w, 8, below - 3);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->entity, text);
    EXPECT_EQ(picked->targets, std::vector<EntityPtr>{text});

    // On the line alone the press is the tool's: it places a text.
    EXPECT_FALSE(object_gesture_pick(*win.w, 150, below - 4));
    win.canvas_click(150, below - 4);
    EXPECT_EQ(win.texts().size(), 2u);
    EXPECT_TRUE(win.asked.empty());
}

TEST(TextPlaceGestures, ARightClickWithoutDragStaysTheToolsOwn) {
    std::shared_ptr<dxf::Document> doc = drawing_with_texts();
    // A line ending inside the TEXT gives an end point to read there.
    picking_test::line_on(doc->modelspace(), {12, 5, 0}, {12, -80, 0});
    TextPlaceWindow win(doc);
    std::vector<QPoint> menus;
    // The menu is recorded, not shown, so the test can count how often the canvas asked for one.
    pelmio::fake_dialogs(*win.w).menu = [&menus](QMenu&, const QPoint& at) { menus.push_back(at); };
    win.start({.text = QStringLiteral("新規")});

    // On the MTEXT, far from any snap point: the canvas menu, nothing copied or placed.
    win.press(45, 95, Qt::RightButton);
    win.release(45, 95, Qt::RightButton);
    EXPECT_EQ(menus.size(), 1u);
    EXPECT_EQ(win.text_count(), 2u);
    EXPECT_EQ(win.undo_depth(), 0u);

    // On the TEXT beside the line's end: the end point is read and a text placed there.
    win.press(12, 6, Qt::RightButton);
    // The press at (12, 6) is 1 away from the line's end at (12, 5). The text lands on the end
    // point exactly, which shows that the snapped point was used and not the pointer's position.
    // No second menu opens.
    win.release(12, 6, Qt::RightButton);
    ASSERT_EQ(win.texts().size(), 2u);
    EXPECT_EQ(stored_point(win.texts().back(), "insert"), (dxf::Vec3{12, 5, 0}));
    EXPECT_EQ(menus.size(), 1u);
    EXPECT_FALSE(win->canvas()->right_click_snapped()) << "the next right click keeps its menu";
}

// The new text would go on layer "0", which is not locked, so the tool starts normally. What is
// tested is the lock of the existing texts only.
TEST(TextPlaceGestures, ATextOnALockedLayerIsNeitherEditedNorMoved) {
    TextPlaceWindow win(drawing_with_texts("LOCK", true));
    win.start({.text = QStringLiteral("新規")});
    const EntityPtr text = win.texts().front();
    // An answer is queued so that an edit, if one were offered, would really change the text and
    // be noticed.
    win.answers = {QStringLiteral("変更")};
    win.canvas_click(8, 5);
    EXPECT_TRUE(win.asked.empty());
    win.drag(8, 5, 60, 5, Qt::LeftButton);
    win.drag(8, 5, 60, 30, Qt::RightButton);
    EXPECT_EQ(stored_point(text, "insert"), (dxf::Vec3{0, 0, 0}));
    // Still two texts: the press on the locked text did not fall through to the tool and place a
    // new one over it, and the right drag made no copy.
    EXPECT_EQ(win.text_count(), 2u);
    EXPECT_EQ(win.undo_depth(), 0u);
    EXPECT_EQ(std::get<std::string>(*text->get("text")), "既存");
}
