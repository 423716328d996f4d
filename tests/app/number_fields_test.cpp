/*
 * Types into number fields that also read arithmetic, then checks the value, text, focus and
 * message that result. Leaving a field or pressing Enter evaluates what was typed; a result is
 * told on the main window's status bar, and a refusal also sets the field's last error. Two
 * fixtures carry most tests: a main window with an expression field and a neighbour to Tab to, and
 * a question dialog owned by such a window. The remaining tests cover wheel handling,
 * free-standing number parsing, the search for the status bar and the character index used to
 * place a cursor.
 */
#include "app/support/number_fields.h"

#include "app/support/status_bar.h"
#include "modules/draw/expr_input/expr_input.h"
#include "typing_support.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace pelmio {
namespace {

using typing_test::type_text;

/// A main window with the program's status bar, one expression field
/// (range 0–1000, 2 decimals, value 500) and a second field to Tab to.
struct FieldWindow {
    /// `shown`: false for a window that only owns a dialog under test.
    explicit FieldWindow(bool shown = true) {
        // Everything created here gets a Qt parent, so the window owns the bar and both fields,
        // and the raw member pointers are valid only as long as it lives.
        window = std::make_unique<QMainWindow>();
        bar = new TrackingStatusBar(window.get());
        window->setStatusBar(bar);
        auto* central = new QWidget(window.get());
        auto* layout = new QVBoxLayout(central);
        field = new ExprDoubleSpinBox(central);
        field->setRange(0, 1000);
        field->setDecimals(2);
        field->setValue(500);
        next = new QDoubleSpinBox(central);
        layout->addWidget(field);
        layout->addWidget(next);
        window->setCentralWidget(central);
        if (!shown) {
            return;
        }
        window->show();
        window->activateWindow();
        // EXPECT and not ASSERT, because ASSERT returns from the function with a value-less return
        // that a constructor does not allow. Focus changes are only delivered reliably once the
        // window is active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        field->setFocus();
        // With everything selected, typed text replaces the 500.00 instead of being inserted into
        // it.
        field->selectAll();
    }

    std::unique_ptr<QMainWindow> window;
    TrackingStatusBar* bar = nullptr;
    ExprDoubleSpinBox* field = nullptr;
    QDoubleSpinBox* next = nullptr;
};

/// The one-number question dialog, shown without blocking, owned by a main window.
struct NumberDialog {
    // The host window stays hidden so that it does not compete with the dialog for activation; it
    // is there to own the dialog and to hold the status bar.
    NumberDialog() : host(false), dialog(host.window.get(), "値", "長さ:", 500, 0, 1000, 2) {
        dialog.show();
        dialog.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
        dialog.field()->setFocus();
        dialog.field()->selectAll();
    }
    QPushButton* ok() const {
        return dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    }
    /// Clicking OK as the mouse does: the button takes the focus first.
    void click_ok() {
        // The field loses the focus here and evaluates its text before the click arrives. Calling
        // click() alone would skip that step, since it does not move the focus.
        ok()->setFocus();
        ok()->click();
    }

    // Must stay above dialog. Members are destroyed in reverse order, so the dialog goes first;
    // otherwise the window would delete as its child an object that is not on the heap.
    FieldWindow host;
    ExprNumberDialog dialog;
};

// Accepted expressions give their result with two decimals, also with full-width digits and the ×
// and ÷ signs. Refused ones bring back 500, the value from before typing, and not a number that
// was readable on the way or one clamped to the range.
TEST(ExprField, LeavingTheFieldReadsTheExpressionOrKeepsTheValueFromBeforeTyping) {
    struct Case {
        QString typed;
        double value;
        QString message;
    };
    const QString kept = QStringLiteral("値は 500.00 のままです");
    for (const Case& c : {
             Case{"1820/2", 910, "1820/2 = 910.00"},
             Case{"９１０", 910, "９１０ = 910.00"},
             Case{"910×2÷4", 455, "910×2÷4 = 455.00"},
             // "182" of "1820/0" was a readable value on the way; the field returns to 500.
             Case{"1820/0", 500, "式「1820/0」を読めません — 0 で割っています。" + kept},
             Case{"2000/1", 500,
                  "式「2000/1」を読めません — 計算の結果 2000.00 は、この欄に入れられる範囲 (0.00 〜 1000.00) の外です。" +
                      kept},
             Case{"0-1*3", 500,
                  "式「0-1*3」を読めません — 計算の結果 -3.00 は、この欄に入れられる範囲 (0.00 〜 1000.00) の外です。" +
                      kept},
             Case{"1+*2", 500, "式「1+*2」を読めません — 3 文字目: 「*」の前に数がありません。" + kept},
         }) {
        FieldWindow w;
        type_text(w.field, c.typed);
        QTest::keyClick(w.field, Qt::Key_Tab);
        EXPECT_TRUE(w.next->hasFocus()) << c.typed.toStdString();
        EXPECT_DOUBLE_EQ(w.field->value(), c.value) << c.typed.toStdString();
        EXPECT_EQ(w.field->text(), QString::number(c.value, 'f', 2)) << c.typed.toStdString();
        EXPECT_EQ(w.bar->last_text, c.message) << c.typed.toStdString();
        // The error must be set exactly where the value went back to 500. This works because no
        // accepted case evaluates to 500, which a new case has to respect.
        EXPECT_EQ(w.field->last_expr_error.isEmpty(), c.value != 500) << c.typed.toStdString();
    }
}

TEST(ExprField, PlainNumbersStayTheSpinBoxsOwn) {
    FieldWindow w;
    QString told;
    // Listens for the evaluation signal, which must stay silent when the text is a plain number
    // that the spin box reads by itself.
    QObject::connect(w.field, &ExprDoubleSpinBox::expr_evaluated, [&](const QString& e, double) { told = e; });
    type_text(w.field, "910");
    QTest::keyClick(w.field, Qt::Key_Tab);
    EXPECT_DOUBLE_EQ(w.field->value(), 910);
    EXPECT_TRUE(told.isEmpty());
    EXPECT_TRUE(w.bar->last_text.isEmpty());
}

TEST(ExprField, EnterOnARefusedExpressionKeepsTextAndCursorAndTheDialogOpen) {
    NumberDialog d;
    type_text(d.dialog.field(), "2000/1");
    QTest::keyClick(d.dialog.field(), Qt::Key_Return);
    EXPECT_TRUE(d.dialog.isVisible());
    // QDialog::Rejected is 0 as well, so this alone cannot tell an open dialog from a rejected
    // one; the visibility check above is needed too.
    EXPECT_EQ(d.dialog.result(), 0);
    EXPECT_EQ(d.dialog.field()->line_edit()->text(), "2000/1");
    EXPECT_EQ(d.dialog.field()->line_edit()->cursorPosition(), 6);
    EXPECT_DOUBLE_EQ(d.dialog.field()->value(), 500); // never clamped to 1000
    const QString expected =
        "式「2000/1」を読めません — 計算の結果 2000.00 は、この欄に入れられる範囲 (0.00 〜 1000.00) の外です。直して Enter "
        "を押してください";
    EXPECT_EQ(d.dialog.field()->last_expr_error, expected);
    EXPECT_EQ(d.host.bar->last_text, expected);
    EXPECT_TRUE(d.dialog.note()->isVisibleTo(&d.dialog));
    EXPECT_EQ(d.dialog.note()->text(), expected);
    // The dialog grows to show the whole wrapped message.
    EXPECT_GE(d.dialog.height(), d.dialog.sizeHint().height());
}

// The reader faults the third character of 1+*2. With the two characters of the prefix the cursor
// belongs at 5, ready to delete or replace the star.
TEST(ExprField, EnterPutsTheCursorAfterTheOffendingCharacter) {
    NumberDialog d;
    d.dialog.field()->setPrefix("L=");
    // selectAll leaves the prefix out, so typing replaces only the number and L= stays in front.
    d.dialog.field()->selectAll();
    type_text(d.dialog.field(), "1+*2");
    QTest::keyClick(d.dialog.field(), Qt::Key_Return);
    EXPECT_EQ(d.dialog.field()->line_edit()->text(), "L=1+*2");
    // The prefix is not read, and the cursor still lands after the star.
    EXPECT_EQ(d.dialog.field()->line_edit()->cursorPosition(), 5);
    EXPECT_TRUE(d.dialog.isVisible());
}

// Once the expression is accepted, the same Enter goes on to press OK, so no second key press is
// needed.
TEST(ExprField, EnterOnAnAcceptedExpressionReachesTheDefaultButton) {
    NumberDialog d;
    type_text(d.dialog.field(), "1820/2");
    QTest::keyClick(d.dialog.field(), Qt::Key_Return);
    EXPECT_EQ(d.dialog.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(d.dialog.field()->value(), 910);
    EXPECT_FALSE(d.dialog.note()->isVisibleTo(&d.dialog));
}

TEST(ExprField, OkAfterARefusalStaysOnceThenClosesWithTheShownValues) {
    NumberDialog d;
    type_text(d.dialog.field(), "1/0");
    // Moving the focus to OK makes the field refuse 1/0 and return to 500. This click must not
    // close the dialog, or the user would confirm a value they did not type.
    d.click_ok();
    EXPECT_NE(d.dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(d.dialog.isVisible());
    EXPECT_TRUE(d.dialog.field()->hasFocus());
    // The restored number is selected whole, so the next typing replaces it.
    EXPECT_EQ(d.dialog.field()->line_edit()->selectedText(), "500.00");
    EXPECT_EQ(d.host.bar->last_text, "式「1/0」を読めません — 0 で割っています。値は 500.00 のままです");
    EXPECT_TRUE(d.dialog.field()->last_expr_error.isEmpty());

    d.host.bar->showMessage("", 0);
    // The field now holds a valid 500.00 that the user has seen, so nothing is left to refuse and
    // the second click closes the dialog.
    d.click_ok();
    EXPECT_EQ(d.dialog.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(d.dialog.field()->value(), 500);
}

TEST(ExprField, EditingHidesTheNoteAndClearsTheLastError) {
    NumberDialog d;
    type_text(d.dialog.field(), "1/0");
    QTest::keyClick(d.dialog.field(), Qt::Key_Return);
    ASSERT_TRUE(d.dialog.note()->isVisibleTo(&d.dialog));
    // Any edit will do. After it the old message no longer describes the text, so both the note
    // and the stored error must go.
    QTest::keyClick(d.dialog.field(), Qt::Key_Backspace);
    EXPECT_FALSE(d.dialog.note()->isVisibleTo(&d.dialog));
    EXPECT_TRUE(d.dialog.field()->last_expr_error.isEmpty());
}

TEST(ExprField, SuffixAndSpecialValueTextAreNotPartOfTheExpression) {
    {
        FieldWindow w;
        // The result 1820 would be refused under the fixture's range, which ends at 1000.
        w.field->setRange(0, 5000);
        w.field->setSuffix(" mm");
        w.field->selectAll();
        type_text(w.field, "910*2 mm");
        QTest::keyClick(w.field, Qt::Key_Tab);
        EXPECT_DOUBLE_EQ(w.field->value(), 1820);
        EXPECT_EQ(w.field->text(), "1820.00 mm");
        EXPECT_EQ(w.bar->last_text, "910*2 = 1820.00");
    }
    {
        FieldWindow w;
        w.field->setSpecialValueText("自動");
        // Qt shows the special text in place of the number when the value equals the minimum,
        // which is 0 here.
        w.field->setValue(0);
        EXPECT_EQ(w.field->text(), "自動");
        // The word is not something the user typed to be calculated, so leaving the field must
        // neither try to read it nor report an error.
        EXPECT_FALSE(w.field->pending_expression());
        QTest::keyClick(w.field, Qt::Key_Tab);
        EXPECT_DOUBLE_EQ(w.field->value(), 0);
        EXPECT_TRUE(w.bar->last_text.isEmpty());
    }
}

TEST(ExprField, TheSameMessageIsNotToldTwiceWithinHalfASecond) {
    FieldWindow w;
    w.field->tell("a", 1000, false);
    // Overwrites the bar so that a repeat would show: if the second "a" got through, it would
    // replace the "x". A different text passes at once, and so does a repeat after
    // reset_repeat_note().
    w.bar->showMessage("x", 0);
    w.field->tell("a", 1000, false);
    EXPECT_EQ(w.bar->last_text, "x");
    w.field->tell("b", 1000, false);
    EXPECT_EQ(w.bar->last_text, "b");
    w.bar->showMessage("x", 0);
    w.field->reset_repeat_note();
    w.field->tell("b", 1000, false);
    EXPECT_EQ(w.bar->last_text, "b");
}

TEST(NoWheelFields, TheWheelPassesUnlessTheSpinBoxHasTheFocus) {
    QWidget panel;
    auto* layout = new QVBoxLayout(&panel);
    auto* spin = new NoWheelDoubleSpinBox(&panel);
    spin->setRange(0, 100);
    spin->setValue(50);
    auto* combo = new NoWheelComboBox(&panel);
    combo->addItems({"0", "壁", "窓"});
    combo->setCurrentIndex(1);
    auto* other = new QLineEdit(&panel);
    layout->addWidget(spin);
    layout->addWidget(combo);
    layout->addWidget(other);
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    // StrongFocus leaves out focus by wheel. With WheelFocus, scrolling over a field would focus
    // it first and then change its value.
    EXPECT_EQ(spin->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(combo->focusPolicy(), Qt::StrongFocus);

    // Sends one notch, 120 units, to the middle of the widget and returns whether it was accepted.
    // An unaccepted wheel event travels on to the parents, which is what lets a surrounding panel
    // scroll.
    auto wheel = [](QWidget* target) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent event(at, target->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    };
    other->setFocus();
    EXPECT_FALSE(wheel(spin));
    EXPECT_DOUBLE_EQ(spin->value(), 50);
    EXPECT_FALSE(wheel(combo));
    EXPECT_EQ(combo->currentIndex(), 1);

    spin->setFocus();
    wheel(spin);
    // One notch is one single step of 1, so 50 becomes 51.
    EXPECT_DOUBLE_EQ(spin->value(), 51);
    combo->setFocus();
    // Unlike the spin box, the combo box lets the wheel pass even while it has the focus.
    EXPECT_FALSE(wheel(combo));
    EXPECT_EQ(combo->currentIndex(), 1);
}

TEST(FiniteNum, ReadsPlainNumbersAndExpressionsWithinTheLimit) {
    struct Case {
        QString text;
        std::optional<double> value;
        QString message; // the user message of a refusal; empty for the caller's own
    };
    // The limit of 1e9 is inclusive and holds for results too: 1000*1000*1001 is 1.001e9 and is
    // refused. Refusals for size, inf and nan carry no message of their own, while expression
    // errors quote the trimmed text, so " 2π " is quoted as 2π.
    for (const Case& c : {
             Case{"1e3", 1000, {}},
             Case{"  12  ", 12, {}},
             Case{"+5", 5, {}},
             Case{"1820/2", 910, {}},
             Case{"\u3000９１０＊２\u3000", 1820, {}},
             Case{"-1e9", -1e9, {}},
             Case{"1e9", 1e9, {}},
             Case{"1e10", std::nullopt, {}},
             Case{"inf", std::nullopt, {}},
             Case{"nan", std::nullopt, {}},
             Case{"1000*1000*1001", std::nullopt, {}},
             Case{"1/0", std::nullopt, "「1/0」を読めません — 0 で割っています"},
             Case{" 2π ", std::nullopt, "「2π」を読めません — 2 文字目: この前に記号 (+ - * /) がありません"},
             Case{"+-5", -5, {}},
             Case{"1+", std::nullopt, "「1+」を読めません — 2 文字目: 式が途中で終わっています (「+」の後ろに数がありません)"},
         }) {
        try {
            const double value = finite_num(c.text);
            // Reached only if nothing was thrown. It must be an ASSERT, because the next check
            // dereferences the optional.
            ASSERT_TRUE(c.value) << c.text.toStdString() << " read as " << value;
            EXPECT_DOUBLE_EQ(value, *c.value) << c.text.toStdString();
        } catch (const ValueError& e) {
            EXPECT_FALSE(c.value) << c.text.toStdString() << ": " << e.what();
            EXPECT_EQ(num_error_text(e), c.message) << c.text.toStdString();
        }
    }
}

// Without a source text the message speaks of the expression in general instead of quoting it. An
// unrelated exception gives an empty string, which leaves the wording to the caller.
TEST(FiniteNum, ErrorTextWithoutSourceOrForOtherErrors) {
    EXPECT_EQ(num_error_text(expr_input::ExprError("式が空です")), "式を読めません — 式が空です");
    EXPECT_EQ(num_error_text(std::runtime_error("x")), "");
}

TEST(StatusBarFor, FindsTheMainWindowThroughOwningDialogs) {
    FieldWindow w;
    QDialog outer(w.window.get());
    QDialog inner(&outer);
    auto* field = new QLineEdit(&inner);
    EXPECT_EQ(status_bar_for(field), w.bar);
    EXPECT_EQ(status_bar_for(w.field), w.bar);
    QWidget alone;
    EXPECT_EQ(status_bar_for(&alone), nullptr);
    EXPECT_EQ(status_bar_for(nullptr), nullptr);
    // A main window is not enough: this one has no TrackingStatusBar, so the search ends with
    // null.
    QMainWindow bare;
    EXPECT_EQ(status_bar_for(&bare), nullptr);
}

TEST(StatusBarFor, GivesUpAfterEightWindows) {
    FieldWindow w;
    std::vector<QDialog*> chain; // each owned by the one before, the first by the window
    QWidget* parent = w.window.get();
    for (int i = 0; i < 8; ++i) {
        chain.push_back(new QDialog(parent));
        parent = chain.back();
    }
    EXPECT_EQ(status_bar_for(chain[6]), w.bar); // seven dialogs, then the main window
    // Eight dialogs use up the whole search, and the main window would be the ninth.
    EXPECT_EQ(status_bar_for(chain[7]), nullptr);
}

// The emoji is one character but two UTF-16 units. Index 2, the b, therefore lies at unit 3 and
// the end at unit 4; an index beyond the end stops at 4.
TEST(Utf16Index, CountsCharactersBeyondTheBasicPlaneOnce) {
    const QString text = QString::fromUtf8("a😀b");
    EXPECT_EQ(utf16_index(text, 0), 0);
    EXPECT_EQ(utf16_index(text, 2), 3);
    EXPECT_EQ(utf16_index(text, 3), 4);
    EXPECT_EQ(utf16_index(text, 9), 4);
}

} // namespace
} // namespace pelmio
