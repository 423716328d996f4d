// The two autosave dialogs offscreen: the recovery list with its selection,
// opening, failing and discarding, and the settings screen.
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "app/support/autosave_dialogs.h"

using pelmio::AutosaveRecoveryDialog;
using pelmio::AutosaveSettingsDialog;
using pelmio::autosave::AutosaveEntry;

namespace {

// Builds autosave entries by hand and runs the recovery and settings dialogs over them without a
// main window. The recovery dialog receives its entries together with a callback that opens one of
// them; that callback returns nothing on success or the reason of a failure, and the tests then
// compare the table, the selection, the remaining entries and the closing signals. Most entries
// point at paths that do not exist, since listing and opening them here never reads a file; the
// tests for discarding and for a newer original write real ones. The settings tests pass values to
// the constructor and read them back through values() and the widgets.
AutosaveEntry autosave_entry(const std::string& doc_id, std::optional<std::string> original, bool readable = true,
                    std::optional<long long> count = 12345) {
    AutosaveEntry e;
    e.doc_id = doc_id;
    e.dxf_path = "/nonexistent/pelmio_1_" + doc_id + ".dxf";
    e.meta_path = "/nonexistent/pelmio_1_" + doc_id + ".json";
    e.pid = 1;
    e.original_path = std::move(original);
    e.saved_epoch = 1714540065.0;
    e.entity_count = count;
    e.readable = readable;
    if (!readable) e.problem = "自動保存の図面ファイルが途中で切れています";
    return e;
}

/// Records the entries handed to it and answers from a table of failures.
struct Opener {
    // Holds successful openings only, in the order they were asked for.
    std::vector<std::string> opened;
    std::map<std::string, QString> failures;
    AutosaveRecoveryDialog::Opener fn() {
        // The callback refers back to this object, so an Opener has to outlive the dialog that
        // holds it; the tests declare it first.
        return [this](const AutosaveEntry& e) -> std::optional<QString> {
            if (failures.count(e.doc_id)) return failures.at(e.doc_id);
            opened.push_back(e.doc_id);
            return std::nullopt;
        };
    }
};

} // namespace

// Covers a readable entry with a name, one without name or count, and an unreadable one, all in
// the same list.
TEST(RecoveryDialog, ReadableRowsStartSelectedAndOpenTogether) {
    Opener opener;
    AutosaveRecoveryDialog dialog({autosave_entry("a", "/p/平面図.dxf"),
                                   autosave_entry("b", std::nullopt, true, std::nullopt),
                                   autosave_entry("c", "/p/配管.dxf", false)},
                                  opener.fn());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("自動保存からの復元"));
    EXPECT_GE(dialog.minimumWidth(), 700);
    ASSERT_EQ(dialog.table->rowCount(), 3);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(dialog.table->horizontalHeaderItem(c)->text(), AutosaveRecoveryDialog::COLUMNS[c]);
    // The cell shows the file name with its folder in brackets; the tooltip keeps the full path.
    EXPECT_EQ(dialog.table->item(0, 0)->text(), QStringLiteral("平面図.dxf（/p）"));
    EXPECT_EQ(dialog.table->item(0, 0)->toolTip(), QStringLiteral("/p/平面図.dxf"));
    EXPECT_EQ(dialog.table->item(0, 2)->text(), QStringLiteral("12,345"));
    EXPECT_EQ(dialog.table->item(1, 0)->text(), QStringLiteral("無題"));
    // An unknown entity count shows a dash, so it cannot be mistaken for an empty drawing.
    EXPECT_EQ(dialog.table->item(1, 2)->text(), QStringLiteral("—"));
    EXPECT_EQ(dialog.table->item(0, 3)->text(), QString());
    EXPECT_EQ(dialog.table->item(2, 3)->text(), QStringLiteral("読めません"));
    EXPECT_EQ(dialog.table->item(2, 3)->toolTip(), QStringLiteral("自動保存の図面ファイルが途中で切れています"));
    // Row 2 is unreadable and therefore starts unselected.
    EXPECT_EQ(dialog.selected_rows(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(dialog.btn_open->isEnabled());
    EXPECT_TRUE(dialog.btn_open->isDefault());

    bool accepted = false;
    QObject::connect(&dialog, &QDialog::accepted, [&] { accepted = true; });
    dialog.btn_open->click();
    // Both ids in row order: one click opens the whole selection.
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(dialog.opened_count, 2);
    EXPECT_TRUE(accepted);
    ASSERT_EQ(dialog.entries().size(), 1u);  // the unreadable one stays for the next start
    EXPECT_EQ(dialog.entries()[0].doc_id, "c");
}

// A failed opening keeps the entry in the list and turns its row into an unreadable one that
// carries the reason, so the user can still discard it.
TEST(RecoveryDialog, AFailingOpenerMarksTheRowUnreadableAndTheDialogStays) {
    Opener opener;
    opener.failures["a"] = QStringLiteral("DXF の形式が正しくありません");
    AutosaveRecoveryDialog dialog({autosave_entry("a", "/p/平面図.dxf")}, opener.fn());
    bool closed = false;
    QObject::connect(&dialog, &QDialog::finished, [&] { closed = true; });
    // The return value counts successes, so a selection that fails completely gives 0 and does not
    // close the dialog.
    EXPECT_EQ(dialog.open_selected(), 0);
    EXPECT_FALSE(closed);
    EXPECT_EQ(dialog.opened_count, 0);
    ASSERT_EQ(dialog.table->rowCount(), 1);
    EXPECT_EQ(dialog.table->item(0, 3)->text(), QStringLiteral("読めません"));
    EXPECT_EQ(dialog.table->item(0, 3)->toolTip(), QStringLiteral("DXF の形式が正しくありません"));
    EXPECT_FALSE(dialog.entries()[0].readable);

    // An opener that throws counts as its text.
    AutosaveRecoveryDialog throwing({autosave_entry("b", std::nullopt)},
                                    [](const AutosaveEntry&) -> std::optional<QString> { throw std::runtime_error("壊れた図面"); });
    EXPECT_EQ(throwing.open_selected(), 0);
    EXPECT_EQ(throwing.entries()[0].problem, "壊れた図面");
}

TEST(RecoveryDialog, OnlyUnreadableRowsSelectedCanBeDiscardedButNotOpened) {
    Opener opener;
    AutosaveRecoveryDialog dialog({autosave_entry("a", "/p/a.dxf"), autosave_entry("b", "/p/b.dxf", false)},
                                  opener.fn());
    // Rows 7 and -1 do not exist in a list of two and are ignored; row 1 is the unreadable entry.
    dialog.select_rows({1, 7, -1});
    EXPECT_EQ(dialog.selected_rows(), std::vector<int>{1});
    EXPECT_FALSE(dialog.btn_open->isEnabled());
    EXPECT_TRUE(dialog.btn_discard->isEnabled());
    // Calling the method directly, past the disabled button, must not reach the opener either.
    EXPECT_EQ(dialog.open_selected(), 0);
    EXPECT_TRUE(opener.opened.empty());
    dialog.select_rows({});
    EXPECT_FALSE(dialog.btn_open->isEnabled());
    EXPECT_FALSE(dialog.btn_discard->isEnabled());
    // An empty selection discards nothing; no question hook is set here to answer for the user.
    EXPECT_EQ(dialog.discard_selected(), 0);
}

// Uses real files, because discarding has to remove both the drawing and its sidecar from disk.
TEST(RecoveryDialog, DiscardAsksFirstAndEmptyingTheListCloses) {
    QTemporaryDir dir;
    std::vector<AutosaveEntry> entries;
    for (const char* id : {"aaaaaaaaaaaa", "bbbbbbbbbbbb"}) {
        AutosaveEntry e = autosave_entry(id, std::nullopt);
        e.dxf_path = dir.filePath(QStringLiteral("pelmio_1_%1.dxf").arg(id)).toStdString();
        e.meta_path = dir.filePath(QStringLiteral("pelmio_1_%1.json").arg(id)).toStdString();
        // Two files for each entry, so the two entries leave four files in the folder.
        for (const std::string& path : {e.dxf_path, e.meta_path}) {
            QFile f(QString::fromStdString(path));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("0\nEOF\n");
        }
        entries.push_back(e);
    }
    Opener opener;
    AutosaveRecoveryDialog dialog(entries, opener.fn());
    QString asked;
    QMessageBox::StandardButton answer = QMessageBox::No;
    // Captures the answer by reference; changing the variable later changes what the next question
    // gets.
    dialog.question_hook = [&](const QString& title, const QString& text) {
        asked = title + QStringLiteral("|") + text;
        return answer;
    };
    bool accepted = false;
    QObject::connect(&dialog, &QDialog::accepted, [&] { accepted = true; });
    // Nothing was selected by hand: both readable rows start selected, which is why the question
    // speaks of 2 entries. The answer No must leave all four files in place.
    EXPECT_EQ(dialog.discard_selected(), 0);
    EXPECT_EQ(asked, QStringLiteral("自動保存を捨てる|選んだ 2 件の自動保存を消します。元に戻せません。\nよろしいですか?"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4);

    answer = QMessageBox::Yes;
    dialog.select_rows({0});
    EXPECT_EQ(dialog.discard_selected(), 1);
    // One entry is left, so the dialog stays open.
    EXPECT_FALSE(accepted);
    EXPECT_EQ(dialog.table->rowCount(), 1);
    // The remaining entry has moved up to row 0; discarding it empties the list, and that closes
    // the dialog as accepted.
    dialog.select_rows({0});
    EXPECT_EQ(dialog.discard_selected(), 1);
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

// A warning only: the row says that the original is newer, but it stays readable, selected and
// openable.
TEST(RecoveryDialog, ANewerOriginalIsMarkedAndStillOpened) {
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("平面図.dxf"));
    QFile f(original);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("0\nEOF\n");
    f.close();
    AutosaveEntry e = autosave_entry("a", original.toStdString());
    // Dates the autosave one hour back, so the original written a moment ago is newer. The
    // division turns milliseconds into the seconds that the entry uses.
    e.saved_epoch = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 3600.0;
    Opener opener;
    AutosaveRecoveryDialog dialog({e}, opener.fn());
    EXPECT_EQ(dialog.table->item(0, 3)->text(), QStringLiteral("元の図面の方が新しい"));
    EXPECT_EQ(dialog.table->item(0, 3)->toolTip(),
              QStringLiteral("元のファイルは、この自動保存のあとに保存されています。開くと、元のファイルより古い内容になります。"));
    EXPECT_EQ(dialog.selected_rows(), std::vector<int>{0});
    EXPECT_EQ(dialog.open_selected(), 1);
}

// Postponing closes the dialog as rejected and keeps the entry, without calling the opener.
TEST(RecoveryDialog, LaterRejectsAndRemovesNothing) {
    Opener opener;
    AutosaveRecoveryDialog dialog({autosave_entry("a", "/p/a.dxf")}, opener.fn());
    bool rejected = false;
    QObject::connect(&dialog, &QDialog::rejected, [&] { rejected = true; });
    dialog.btn_later->click();
    EXPECT_TRUE(rejected);
    EXPECT_EQ(dialog.entries().size(), 1u);
    EXPECT_TRUE(opener.opened.empty());
}

TEST(SettingsDialog, ShowsTheGivenValuesWithinBounds) {
    AutosaveSettingsDialog dialog(true, 0, false, QStringLiteral("/tmp/autosave"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("自動保存とバックアップの設定"));
    EXPECT_GE(dialog.minimumWidth(), 640);
    // The given 0 is raised to the lower bound of 1, and values() reports the bounded number, not
    // the given one.
    EXPECT_EQ(dialog.spin_interval->value(), 1);
    EXPECT_EQ(dialog.spin_interval->minimum(), 1);
    EXPECT_EQ(dialog.spin_interval->maximum(), 60);
    EXPECT_EQ(dialog.spin_interval->suffix(), QStringLiteral(" 分ごと"));
    EXPECT_EQ(dialog.values(), std::make_tuple(true, 1, false));
    // The other end of the range: 75 is cut to 60.
    EXPECT_EQ(AutosaveSettingsDialog(true, 75, true, {}).spin_interval->value(), 60);
    EXPECT_EQ(dialog.lbl_folder->text(), QStringLiteral("自動保存フォルダ: /tmp/autosave"));
    EXPECT_TRUE(dialog.lbl_folder->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    // isHidden() is asked rather than isVisible(), which would be false for any child of a dialog
    // that has not been shown.
    EXPECT_TRUE(dialog.lbl_env->isHidden());
    EXPECT_FALSE(AutosaveSettingsDialog(true, 5, true, {}, true).lbl_env->isHidden());
    EXPECT_EQ(dialog.chk_bak->text(), QStringLiteral("上書き保存のとき、前の内容を .bak に残す"));
    EXPECT_FALSE(dialog.chk_bak->isChecked());
}

// Scrolling past the spin box must not alter the interval by accident, even while the box has the
// focus.
TEST(SettingsDialog, UncheckingGreysTheIntervalAndTheWheelChangesNothing) {
    AutosaveSettingsDialog dialog(true, 5, true, {});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(dialog.spin_interval->isEnabled());
    // StrongFocus takes focus by Tab and click but not by the wheel.
    EXPECT_EQ(dialog.spin_interval->focusPolicy(), Qt::StrongFocus);
    const QPointF at(dialog.spin_interval->width() / 2.0, dialog.spin_interval->height() / 2.0);
    dialog.spin_interval->setFocus();
    for (int i = 0; i < 3; ++i) {
        // An angle delta of 120 is one wheel notch. Three of them would take an ordinary spin box
        // from 5 to 8.
        QWheelEvent wheel(at, dialog.spin_interval->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(dialog.spin_interval, &wheel);
    }
    EXPECT_EQ(dialog.spin_interval->value(), 5);
    dialog.chk_enabled->click();
    EXPECT_FALSE(dialog.spin_interval->isEnabled());
    // The greyed interval still reports 5, so switching autosave off does not lose the number.
    EXPECT_EQ(dialog.values(), std::make_tuple(false, 5, true));
}

// The last argument is the number of recoverable entries; 0 disables the button and changes its
// tooltip.
TEST(SettingsDialog, TheRecoveryButtonFollowsTheCountAndClosesAsAccepted) {
    AutosaveSettingsDialog none(true, 5, true, {}, false, 0);
    EXPECT_FALSE(none.btn_recovery->isEnabled());
    EXPECT_EQ(none.btn_recovery->toolTip(), QStringLiteral("残っている自動保存はありません。"));

    AutosaveSettingsDialog some(true, 5, true, {}, false, 2);
    EXPECT_TRUE(some.btn_recovery->isEnabled());
    EXPECT_EQ(some.btn_recovery->toolTip(),
              QStringLiteral("Pelmio が正しく終了しなかったときに残った自動保存の一覧を出します。"));
    bool accepted = false;
    QObject::connect(&some, &QDialog::accepted, [&] { accepted = true; });
    some.btn_recovery->click();
    // Accepting alone would look like an ordinary OK; this flag tells the caller to go on to the
    // recovery list.
    EXPECT_TRUE(some.want_recovery);
    EXPECT_TRUE(accepted);
}

TEST(SettingsDialog, TheFolderButtonShowsTheFolderAndTheDialogStays) {
    QStringList shown;
    // The last argument is the folder action, called with the folder the dialog was given.
    AutosaveSettingsDialog dialog(true, 5, true, QStringLiteral("/tmp/autosave"), false, 0, nullptr,
                                  [&shown](const QString& folder) {
                                      shown << folder;
                                      return true;
                                  });
    bool finished = false;
    QObject::connect(&dialog, &QDialog::finished, [&] { finished = true; });
    dialog.btn_folder->click();
    EXPECT_EQ(shown, QStringList{QStringLiteral("/tmp/autosave")});
    EXPECT_FALSE(finished);
    // Without a folder action the button does nothing.
    AutosaveSettingsDialog bare(true, 5, true, QStringLiteral("/tmp/autosave"));
    // Passes simply by returning: there is no action to call and nothing to compare.
    bare.btn_folder->click();
}
