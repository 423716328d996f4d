// Purge on a window: the dialog of unused definitions, one undo step for the
// ticked ones, the result line with the next level of nesting, the draw
// target never offered, the layer panel following, and the undo naming what
// it could not put back.
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/layers/layer_panel.h"
#include "app/layers/layer_panel_controller.h"
#include "app/purge/purge_controller.h"
#include "app/purge/purge_dialog.h"
#include "dxf/document/blocks.h"
#include "dxf/entities/factories.h"
#include "modules/state/purge/purge.h"
#include "picking_support.h"
#include "tests/support/fake_dialog_host.h"

using namespace pelmio;
using picking_test::line_on;
using picking_test::PickWindow;

namespace {

// Runs during static initialisation, before main and so before a test builds a window. The comma
// expression makes the constant true whatever the call gives back; the constant exists to trigger
// the call.
const bool installed = (purge::install_purge(), true);

/// A new drawing with nothing unused in it.
std::shared_ptr<dxf::Document> clean_drawing() {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    // A new drawing brings definitions that nothing uses. Removing them first lets the tests state
    // exact lists and counts for what they add themselves.
    purge::detach(*doc, purge::find_unused(*doc).items());
    return doc;
}

/// Block A inserted only inside block B, B inserted nowhere; layer SPARE empty.
std::shared_ptr<dxf::Document> nested_drawing() {
    auto doc = clean_drawing();
    dxf::add_line(*doc->blocks().new_block("A"), {0, 0, 0}, {1, 0, 0});
    // The reference inside B counts as a use of A, so A becomes unused once B is gone. This is
    // what makes the purge take two rounds.
    dxf::add_blockref(*doc->blocks().new_block("B"), "A", {0, 0, 0});
    doc->layers().add("SPARE");
    line_on(doc->modelspace(), {0, 0, 0}, {10, 0, 0}, "0");
    return doc;
}

struct PurgeWindow : PickWindow {
    using PickWindow::PickWindow;
    /// The names each shown dialog offered, as "kind|name".
    std::vector<QStringList> shown;

    /// Runs the purge with `tick` acting on the dialog, then 削除 (or cancel).
    void run(const std::function<void(PurgeDialog&)>& tick = {}, bool accept = true) {
        // The handler stays installed after run() returns, so tick and accept are captured by
        // copy; references to them would dangle. The next run() replaces it.
        fake_dialogs(*w).dialog = [this, tick, accept](QDialog& dialog) {
            auto* purge_dialog = dynamic_cast<PurgeDialog*>(&dialog);
            // Dialogs of other kinds go on to the usual handling and leave no entry in shown.
            if (!purge_dialog) return fake_dialogs(*w).show_real(dialog);
            PurgeDialog& d = *purge_dialog;
            QStringList keys;
            // Read before tick changes anything. A new dialog has every item ticked, so the
            // selected items are the offered ones.
            for (const PurgeItem& item : d.selected_items()) keys << purge_item_key(item);
            shown.push_back(keys);
            if (tick) tick(d);
            // The cast gives both return statements of the lambda the same type, which its deduced
            // return type needs.
            return int(accept ? QDialog::Accepted : QDialog::Rejected);
        };
        w->purge().purge_unused();
    }
    QSet<QString> panel_layers() const { return w->layer_panel().panel()->all_layers(); }
};

TEST(PurgeWindow, NestedBlocksComeOneLevelAtATimeAndOneUndoPutsThemBack) {
    PurgeWindow pw(nested_drawing());
    // Kept to check later that the undo puts back this very block object and not a rebuilt one.
    const dxf::BlockLayoutPtr b = pw.doc().blocks().find("B");
    pw.run();
    ASSERT_EQ(pw.shown.size(), 1u);
    // Layers are listed before blocks. A is missing because B still refers to it.
    EXPECT_EQ(pw.shown[0], (QStringList{"layer|SPARE", "block|B"}));
    EXPECT_FALSE(pw.doc().blocks().exists("B"));
    EXPECT_FALSE(pw.doc().layers().has("SPARE"));
    EXPECT_FALSE(pw.panel_layers().contains("SPARE"));
    // The remaining count is taken after the deletion: with B gone, A has become unused and is the
    // one left.
    EXPECT_EQ(pw.message(), QStringLiteral("不要データの削除: 2 件を削除しました (レイヤ 1・ブロック定義 1) | 使っていない定義が、あと 1 件あります "
                                           "(もう一度実行すると一覧に出ます) | Ctrl+Z: 戻す"));
    pw.run();
    EXPECT_EQ(pw.shown[1], (QStringList{"block|A"}));
    EXPECT_FALSE(pw.doc().blocks().exists("A"));
    EXPECT_EQ(pw.message(), QStringLiteral("不要データの削除: 1 件を削除しました (ブロック定義 1) | Ctrl+Z: 戻す"));
    // The second purge is undone first, bringing A back. The next undo restores both B and SPARE,
    // as the first purge was one step for all its definitions.
    pw.w->undo();
    EXPECT_TRUE(pw.doc().blocks().exists("A"));
    pw.w->undo();
    EXPECT_EQ(pw.doc().blocks().find("B"), b);
    EXPECT_TRUE(pw.doc().layers().has("SPARE"));
    EXPECT_TRUE(pw.panel_layers().contains("SPARE"));
}

TEST(PurgeWindow, OnlyTheTickedDefinitionsGo) {
    PurgeWindow pw(nested_drawing());
    pw.run([](PurgeDialog& d) {
        d.set_all_checked(false);
        EXPECT_TRUE(d.set_checked("block", "B", true));
    });
    EXPECT_FALSE(pw.doc().blocks().exists("B"));
    EXPECT_TRUE(pw.doc().layers().has("SPARE"));
    // Two remain: SPARE, which was left unticked, and A, which the removal of B has just freed.
    EXPECT_TRUE(pw.message().startsWith(QStringLiteral("不要データの削除: 1 件を削除しました (ブロック定義 1) | 使っていない定義が、あと 2 件あります")));
}

TEST(PurgeWindow, TheDrawTargetIsNeverOfferedUntilItChanges) {
    PurgeWindow pw(nested_drawing());
    // No entity lies on SPARE, so by its content alone it would be offered; being the current
    // layer is what keeps it out.
    pw.w->context()->current_layer = "SPARE";
    // Cancelling still records what was offered and leaves the drawing as it was, so the same
    // window can be asked again.
    pw.run({}, false);
    EXPECT_FALSE(pw.shown.back().contains("layer|SPARE"));
    EXPECT_EQ(pw.message(), QStringLiteral("不要データの削除: 中止しました (図面は変えていません)"));
    pw.w->context()->current_layer = "0";
    pw.run({}, false);
    EXPECT_TRUE(pw.shown.back().contains("layer|SPARE"));
}

TEST(PurgeWindow, MessagesWhenThereIsNothingToDo) {
    struct Case {
        const char* what;
        std::function<void(PurgeWindow&)> act;
        QString message;
    };
    const std::vector<Case> cases = {
        {"nothing unused",
         [](PurgeWindow& pw) {
             pw.run();
             EXPECT_TRUE(pw.shown.empty());
         },
         QStringLiteral("不要データの削除: 使っていないレイヤ・ブロック定義・線種・文字スタイル・寸法スタイルはありません")},
        {"only a held layer",
         [](PurgeWindow& pw) {
             // A layer with reactors is not offered although nothing is drawn on it; the message
             // counts it separately.
             pw.doc().layers().add("HELD")->set_reactors({"1F"});
             pw.run();
         },
         QStringLiteral("不要データの削除: 使っていないレイヤ・ブロック定義・線種・文字スタイル・寸法スタイルはありません (拡張データを持つ 1 件は対象から外しています)")},
        {"nothing ticked",
         [](PurgeWindow& pw) {
             pw.doc().layers().add("SPARE");
             // The handler accepts the dialog directly, without the delete button, so the purge
             // itself has to cope with an empty choice.
             pw.run([](PurgeDialog& d) { d.set_all_checked(false); });
         },
         QStringLiteral("不要データの削除: チェックしたものがないので、何も削除していません")},
        {"used since the dialog",
         [](PurgeWindow& pw) {
             pw.doc().layers().add("SPARE");
             // Puts a line on SPARE while the dialog is open. The choice made there is out of date
             // by the time it is accepted, so use must be checked again before anything is
             // deleted.
             pw.run([&pw](PurgeDialog&) { line_on(pw.ms(), {0, 0, 0}, {1, 0, 0}, "SPARE"); });
             EXPECT_TRUE(pw.doc().layers().has("SPARE"));
         },
         QStringLiteral("不要データの削除: 削除できるものがありませんでした (選んだ 1 件は、図面で使われています)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PurgeWindow pw(clean_drawing());
        c.act(pw);
        EXPECT_EQ(pw.message(), c.message);
        // None of these outcomes may leave an empty undo step behind.
        EXPECT_FALSE(pw.w->context()->cmd_history.can_undo());
    }
}

TEST(PurgeWindow, AnUndoThatCannotPutALayerBackNamesIt) {
    PurgeWindow pw(nested_drawing());
    pw.run([](PurgeDialog& d) {
        d.set_all_checked(false);
        d.set_checked("layer", "SPARE", true);
    });
    ASSERT_FALSE(pw.doc().layers().has("SPARE"));
    // Layer names are compared without regard to case, so "spare" takes the place of the deleted
    // SPARE and the undo finds the name occupied.
    pw.doc().layers().add("spare");
    pw.w->undo();
    EXPECT_TRUE(pw.message().contains(QStringLiteral("戻せなかった定義: レイヤ「SPARE」"))) << pw.message().toStdString();
}

TEST(PurgeDialog, TicksCountAndGuardTheDeleteButton) {
    auto doc = clean_drawing();
    doc->layers().add("L1");
    doc->layers().add("L2");
    doc->layers().add("HELD")->new_extension_dict();
    dxf::add_line(*doc->blocks().new_block("BLK"), {0, 0, 0}, {1, 0, 0});
    PurgeDialog d(purge::find_unused(*doc));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("不要データの削除"));
    // Kinds without unused definitions get no group: just layers and blocks appear here.
    ASSERT_EQ(d.tree()->topLevelItemCount(), 2);
    EXPECT_EQ(d.tree()->topLevelItem(0)->text(0), QStringLiteral("レイヤ (2)"));
    EXPECT_EQ(d.tree()->topLevelItem(1)->child(0)->text(1), QStringLiteral("図形 1 個"));
    EXPECT_EQ(d.count_line()->text(), QStringLiteral("使っていない定義: 3 件 / 削除するもの: 3 件 (レイヤ 2・ブロック定義 1)"));
    EXPECT_TRUE(d.note()->text().contains(QStringLiteral("拡張データ (ほかのソフトが付けた付属の情報) を持つ 1 件は、対象から外しています。")));
    // The return value tells whether the item was found, not its new state: unticking L1 gives
    // true, the unknown name NONE gives false.
    EXPECT_TRUE(d.set_checked("layer", "L1", false));
    EXPECT_FALSE(d.set_checked("layer", "NONE", false));
    // One of the two layers is still ticked, so their group shows the state in between.
    EXPECT_EQ(d.tree()->topLevelItem(0)->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(d.count_line()->text(), QStringLiteral("使っていない定義: 3 件 / 削除するもの: 2 件 (レイヤ 1・ブロック定義 1)"));
    d.set_all_checked(false);
    EXPECT_FALSE(d.delete_button()->isEnabled());
    EXPECT_EQ(d.count_line()->text(), QStringLiteral("使っていない定義: 3 件 / 削除するもの: 0 件"));
    // Ticking a group ticks its children, which makes BLK selected and enables the button again.
    d.tree()->topLevelItem(1)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(d.delete_button()->isEnabled());
    ASSERT_EQ(d.selected_items().size(), 1u);
    EXPECT_EQ(d.selected_items()[0].name, "BLK");
}

/// A look at the dialog over the window; runs only when
/// PELMIO_PURGE_SCREENSHOT names the picture, under a real display such as Xvfb.
TEST(PurgeScreenshot, TheTreeOfUnusedDefinitions) {
    const QString out = qEnvironmentVariable("PELMIO_PURGE_SCREENSHOT");
    if (out.isEmpty()) GTEST_SKIP() << "PELMIO_PURGE_SCREENSHOT not set";
    // Starts from a plain new drawing, not a cleaned one, so the picture also shows whatever
    // unused definitions a new drawing brings.
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    for (const char* name : {"旧-壁", "旧-建具", "仮設"}) doc->layers().add(name);
    dxf::BlockLayoutPtr door = doc->blocks().new_block("ドア-W800");
    for (int i = 0; i < 4; ++i) dxf::add_line(*door, {0, double(i), 0}, {800, double(i), 0});
    doc->layers().add("XD")->new_extension_dict();
    for (int i = 0; i < 10; ++i) line_on(doc->modelspace(), {0, i * 10.0, 0}, {200, i * 10.0, 0}, "0");
    PurgeWindow pw(std::move(doc));
    fake_dialogs(*pw.w).dialog = [&out, &pw](QDialog& shown) {
        auto* purge_dialog = dynamic_cast<PurgeDialog*>(&shown);
        if (!purge_dialog) return fake_dialogs(*pw.w).show_real(shown);
        PurgeDialog& d = *purge_dialog;
        d.set_checked("layer", "仮設", false);
        // The handler stands in for the modal loop, so it must show the dialog itself and wait for
        // it to be painted. grabWindow(0) then takes the whole screen, window and dialog together.
        d.show();
        QTest::qWait(400);
        d.screen()->grabWindow(0).save(out);
        return int(QDialog::Accepted);
    };
    pw.w->purge().purge_unused();
    // The result line after the purge, beside the picture of the dialog.
    QTest::qWait(300);
    QString after = out;
    // Goes in before the last dot, so "purge.png" gives "purge_after.png" and the first picture is
    // kept.
    after.insert(after.lastIndexOf(QLatin1Char('.')), QStringLiteral("_after"));
    pw.w->grab().save(after);
}

} // namespace
