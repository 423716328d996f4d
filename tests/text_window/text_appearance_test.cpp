// The height and font of one text: the printed height linked with the
// drawing height through the unit and the scale, the compact number display,
// the planned style for an installed font, and the one-text change as one
// undo step (or none when nothing changed, or when the layer is locked).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>

#include "app/text/text_appearance.h"
#include "core/text/text_style_edits.h"
#include "dxf/named/table_rows.h"
#include "text_window_support.h"

using namespace pelmio;
using text_window_test::GOTHIC_CHOICE;
using text_window_test::MINCHO_CHOICE;
using text_window_test::stored_style;
using text_window_test::TextWindow;

namespace {

// The tests that build the widget directly pass these two as the offered fonts, so their font rows
// do not depend on what the machine has installed.
const std::vector<FontChoice> CHOICES = {GOTHIC_CHOICE, MINCHO_CHOICE};

// The cases use the DXF unit codes: 4 is millimetres, 6 is metres, 0 is no unit, and 99 stands for
// a code that names no unit.
std::shared_ptr<dxf::Document> drawing_in(std::int64_t insunits) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    doc->header().set("$INSUNITS", insunits);
    return doc;
}

// Matches the whole label exactly. A label that is not in the list gives -1, and selecting row -1
// clears the combo, so a changed row label shows up as a failed expectation further on rather than
// here.
int row_of(QComboBox* combo, const QString& label) { return combo->findText(label); }

/// A window with one TEXT of height 2.5 on layer "0" and one MTEXT with an inline font.
struct AppearanceWindow : TextWindow {
    EntityPtr text, mtext;
    AppearanceWindow() {
        // The style has to be in the table before the MTEXT below refers to it by name. It is
        // applied straight to the document, not through the window's command history.
        NewStyle("abc", MINCHO_CHOICE).apply(doc());
        // No style attribute is given here, which is why the undo check expects an empty stored
        // style rather than "Standard".
        text = dxf::add_text(ms(), "abc", {{"insert", dxf::Vec3{0, 0, 0}}, {"height", 2.5}});
        // Inside the braces the inline code sets the font of "x" alone; "y" takes its font from
        // the style "abc".
        mtext = dxf::add_mtext(ms(), "{\\fArial|b0;x}y", {{"insert", dxf::Vec3{10, 0, 0}}, {"char_height", 2.5},
                                                         {"style", std::string("abc")}});
    }
    /// Runs the one-text dialog on `e` with `act` deciding the answer.
    template <typename Act>
    void change(const EntityPtr& e, Act act) {
        // The command works on the current selection, so the entity is selected before the dialog
        // is opened.
        w->set_selection({e}, {});
        // The handler has to be installed before the command runs. It hands `act` the widget
        // inside the dialog, and what `act` returns becomes the dialog's answer.
        pelmio::answer_dialogs<TextAppearanceDialog>(*w, [&](TextAppearanceDialog& dialog) { return act(*dialog.appearance); });
        w->text_styles().edit_text_appearance();
        // The handler refers to `act`, which ends with this call, so it is removed before
        // returning.
        pelmio::fake_dialogs(*w).dialog = nullptr;
    }
};

} // namespace

TEST(TextAppearance, PrintedHeightFollowsHeightUnitAndScale) {
    struct Case {
        const char* what;
        std::int64_t insunits;
        double height, scale;
        double paper;
        double factor;
        const char* note;
    };
    // The printed height is height × factor ÷ scale. The four rows reach the same 2.5 mm by
    // different routes: 250 × 1 ÷ 100, 0.25 × 1000 ÷ 100, and twice 5 × 1 ÷ 2.
    for (const Case& c : {
             Case{"millimetres", 4, 250.0, 100.0, 2.5, 1.0, "図面の単位設定から mm へ換算（1単位＝1 mm）"},
             Case{"metres", 6, 0.25, 100.0, 2.5, 1000.0, "図面の単位設定から mm へ換算（1単位＝1000 mm）"},
             Case{"no unit", 0, 5.0, 2.0, 2.5, 1.0, "単位未設定：1図面単位＝1 mm として換算"},
             Case{"unknown unit", 99, 5.0, 2.0, 2.5, 1.0, "単位を換算できないため、1図面単位＝1 mm として換算"},
         }) {
        std::shared_ptr<dxf::Document> doc = drawing_in(c.insunits);
        TextAppearanceWidget widget(doc.get(), c.height, QStringLiteral("Standard"), c.scale, nullptr, CHOICES);
        EXPECT_DOUBLE_EQ(widget.paper_spin->value(), c.paper) << c.what;
        EXPECT_DOUBLE_EQ(widget.mm_factor(), c.factor) << c.what;
        // A missing unit and an unknown one share the factor 1, so the note is what tells the two
        // cases apart.
        EXPECT_EQ(widget.unit_note(), QString::fromUtf8(c.note)) << c.what;
    }
    // Without a document the widget behaves as for a drawing with no unit, and a scale of 0, which
    // could not be divided by, is shown as 1.
    TextAppearanceWidget none(nullptr, 2.5, {}, 0.0, nullptr, CHOICES);
    EXPECT_EQ(none.scale_spin->value(), 1.0);
    EXPECT_EQ(none.unit_note(), QStringLiteral("単位未設定：1図面単位＝1 mm として換算"));
}

TEST(TextAppearance, TypedPrintedHeightSetsTheHeightAndScaleRecomputesIt) {
    std::shared_ptr<dxf::Document> doc = drawing_in(4);
    // Starts at 250 ÷ 50 = 5 mm on paper.
    TextAppearanceWidget widget(doc.get(), 250.0, QStringLiteral("Standard"), 50.0, nullptr, CHOICES);
    widget.paper_spin->setValue(3.0);
    // 3 mm at 1:50 is 3 × 50 = 150 drawing units.
    EXPECT_DOUBLE_EQ(widget.height_spin->value(), 150.0);
    // Writing the height must not feed back and alter the number just typed.
    EXPECT_DOUBLE_EQ(widget.paper_spin->value(), 3.0);
    // A new scale keeps the drawing height and recomputes the printed one: 150 ÷ 100 = 1.5. The
    // drawing height is the value that belongs to the text, so looking at another scale must not
    // resize it.
    widget.scale_spin->setValue(100.0);
    EXPECT_DOUBLE_EQ(widget.height_spin->value(), 150.0);
    EXPECT_DOUBLE_EQ(widget.paper_spin->value(), 1.5);
}

TEST(TextAppearance, CompactDisplayDropsTrailingZerosOnly) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Zeros are dropped after the decimal point, and the point goes too when nothing follows it.
    // The plain "250" guards the case where the last zero is part of the whole number.
    for (const Case& c : {Case{"2.500000", "2.5"}, Case{"250.000000", "250"}, Case{"250", "250"},
                          Case{"100.000", "100"}, Case{"0.000001", "0.000001"}}) {
        EXPECT_EQ(compact_number_text(QString::fromUtf8(c.in), QLatin1Char('.')), QString::fromUtf8(c.out)) << c.in;
    }
    // The separator is passed in, so a locale with a decimal comma is shortened in the same way.
    EXPECT_EQ(compact_number_text(QStringLiteral("2,50"), QLatin1Char(',')), QStringLiteral("2,5"));
    CompactSpinBox box;
    // Fixes the decimal point, so the expected text does not depend on the system's locale.
    box.setLocale(QLocale(QLocale::English));
    // The decimals come before the range and the value because a double spin box rounds both to
    // its decimals; with the default of two, the lower limit 0.000001 would become 0.
    box.setDecimals(6);
    box.setRange(0.000001, 1e10);
    box.setValue(2.5);
    EXPECT_EQ(box.text(), QStringLiteral("2.5"));
}

TEST(TextAppearance, FontListPlansKeepsOrNamesAStyle) {
    std::shared_ptr<dxf::Document> doc = drawing_in(4);
    // Takes the first generated name, so that a new style planned later has to move on to the next
    // number.
    NewStyle("PELMIO_TEXT_1", MINCHO_CHOICE).apply(*doc);
    TextAppearanceWidget widget(doc.get(), 2.5, QStringLiteral("PELMIO_TEXT_1"), 1.0, nullptr, CHOICES);
    EXPECT_TRUE(widget.keeps_font());
    // A plan is a style name plus the edit that would create that style. The edit is null when the
    // style already exists, as it does for an untouched widget.
    EXPECT_EQ(widget.plan().first, "PELMIO_TEXT_1");
    EXPECT_EQ(widget.plan().second, nullptr);
    EXPECT_EQ(widget.preview_family(), QStringLiteral("MS Mincho"));

    // Rows for styles of the drawing carry a prefix before the style name. Choosing one gives up
    // the text's present font but still needs no new style.
    widget.font_combo->setCurrentIndex(row_of(widget.font_combo, QStringLiteral("図面の書体：Standard")));
    EXPECT_FALSE(widget.keeps_font());
    EXPECT_EQ(widget.plan().first, "Standard");
    EXPECT_EQ(widget.plan().second, nullptr);

    // Taken before the installed font is chosen, to show at the end that planning and previewing
    // add nothing to the style table.
    const std::vector<std::string> before = text_style::style_names(*doc);
    widget.font_combo->setCurrentIndex(row_of(widget.font_combo, QString::fromStdString(GOTHIC_CHOICE.label)));
    const auto [name, edit] = widget.plan();
    // PELMIO_TEXT_1 is in use, so the next free number is taken.
    EXPECT_EQ(name, "PELMIO_TEXT_2");
    // Stops here on null, because the next check reads through the pointer.
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->choice, GOTHIC_CHOICE);
    EXPECT_EQ(widget.preview_family(), QStringLiteral("MS Gothic"));
    EXPECT_TRUE(widget.preview->styleSheet().contains(QStringLiteral("MS Gothic")));
    EXPECT_EQ(text_style::style_names(*doc), before);
}

TEST(TextAppearanceWindow, OneTextChangeIsOneStepAndNothingWithoutAChange) {
    AppearanceWindow win;
    // The cases share one window, so each has to leave the style table as it was: the first two by
    // changing nothing, the last by its undo.
    const std::vector<std::string> styles_before = text_style::style_names(win.doc());
    struct Case {
        const char* what;
        int answer;
        // An empty optional leaves that control untouched, so a case can confirm the dialog
        // exactly as it opened.
        std::optional<double> height;
        std::optional<QString> font_label;
        bool step;
    };
    // The second and third rows make the same choices and differ in the answer alone, so the
    // missing step in the second comes from the cancel.
    const std::vector<Case> cases = {
        {"ok unchanged", QDialog::Accepted, std::nullopt, std::nullopt, false},
        {"cancel with a font", QDialog::Rejected, 5.0, QString::fromStdString(GOTHIC_CHOICE.label), false},
        {"height and new font", QDialog::Accepted, 5.0, QString::fromStdString(GOTHIC_CHOICE.label), true},
    };
    for (const Case& c : cases) {
        // Read afresh for each case, since the check is on the growth of the history and not on
        // its total.
        const std::size_t depth = win.undo_depth();
        win.change(win.text, [&](TextAppearanceWidget& a) {
            if (c.height) a.height_spin->setValue(*c.height);
            if (c.font_label) a.font_combo->setCurrentIndex(row_of(a.font_combo, *c.font_label));
            return c.answer;
        });
        if (!c.step) {
            EXPECT_EQ(win.undo_depth(), depth) << c.what;
            EXPECT_EQ(text_style::style_names(win.doc()), styles_before) << c.what;
            EXPECT_DOUBLE_EQ(win.text->get_double(dxf::AttrKey("height"), 0.0), 2.5) << c.what;
            continue;
        }
        // The new style and the changed text have to share one step; two separate commands would
        // give depth + 2 and need two undos.
        ASSERT_EQ(win.undo_depth(), depth + 1) << c.what;
        EXPECT_EQ(win->context()->cmd_history.top()->description(), "文字サイズ・書体の変更");
        EXPECT_EQ(win.message(), QStringLiteral("文字サイズ・書体を変更しました（Ctrl+Zで戻す）"));
        // These expectations are fixed to the last row's 5.0 and font, so another row with `step`
        // set would need the same values or its own checks.
        EXPECT_DOUBLE_EQ(win.text->get_double(dxf::AttrKey("height"), 0.0), 5.0);
        // The table held no generated name in this window, so numbering starts at 1.
        EXPECT_EQ(stored_style(win.text), "PELMIO_TEXT_1");
        // A single undo has to bring back the height, the missing style reference and the style
        // table together.
        win->undo();
        EXPECT_DOUBLE_EQ(win.text->get_double(dxf::AttrKey("height"), 0.0), 2.5);
        EXPECT_EQ(stored_style(win.text), "");
        EXPECT_EQ(text_style::style_names(win.doc()), styles_before);
    }
}

TEST(TextAppearanceWindow, SameStyleStillDropsInlineFontsOfAnMText) {
    AppearanceWindow win;
    win.change(win.mtext, [&](TextAppearanceWidget& a) {
        // This row is the style the MTEXT already has, but picking it is still an explicit choice
        // of font. The inline code would override the style's font, so it has to go even though
        // the style name stays the same.
        a.font_combo->setCurrentIndex(row_of(a.font_combo, QStringLiteral("図面の書体：abc")));
        return QDialog::Accepted;
    });
    // The font code is removed while its braces stay: "{\fArial|b0;x}y" becomes "{x}y".
    EXPECT_EQ(std::get<std::string>(*win.mtext->get("text")), "{x}y");
    EXPECT_EQ(stored_style(win.mtext), "abc");
}

TEST(TextAppearanceWindow, RefusesAnythingButOneTextAndALockedLayer) {
    AppearanceWindow win;
    int opened = 0;
    // Counts how often the dialog opens and cancels it, so the entities stay unchanged between the
    // steps below.
    pelmio::answer_dialogs<TextAppearanceDialog>(*win.w, [&](TextAppearanceDialog&) {
        ++opened;
        return int(QDialog::Rejected);
    });
    win->set_selection({win.text, win.mtext}, {});
    win->text_styles().edit_text_appearance();
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(win.message(),
              QStringLiteral("文字を1個選んでください。複数のサイズ変更は「文字サイズを一括変更」を使います"));

    // One text among other entities is still one text.
    const EntityPtr line = dxf::add_line(win.ms(), {0, 0, 0}, {1, 1, 0});
    win->set_selection({line, win.text}, {});
    win->text_styles().edit_text_appearance();
    EXPECT_EQ(opened, 1);

    dxf::Layer(win.doc().layers().add("LOCKED")).lock();
    // Moves the text to the locked layer directly on the entity, without adding a step to the
    // history.
    win.text->set("layer", std::string("LOCKED"));
    win->set_selection({win.text}, {});
    win->text_styles().edit_text_appearance();
    win.settle();
    // The count still stands at 1 from the mixed selection above, so the locked layer is refused
    // before a dialog appears.
    EXPECT_EQ(opened, 1);
    // The handler refers to `opened`, which is destroyed before `win`, so it is removed while both
    // still exist.
    pelmio::fake_dialogs(*win.w).dialog = nullptr;
}
