// The layer properties dialog and the window's batch: renames, colour,
// linetype and lineweight edits, flags and deletes reach the drawing as one
// undo step, and the draw target and the panel follow only once it ran.
#include <gtest/gtest.h>

#include <QTableWidget>

#include "app/layers/layer_panel.h"
#include "app/layers/layer_panel_controller.h"
#include "app/layers/layer_properties_dialog.h"
#include "app/window/scene_controller.h"
#include "app/styles/style_edits_controller.h"
#include "core/commands/layer_commands.h"
#include "dxf/document/loader.h"
#include "dxf/named/table_rows.h"
#include "picking_support.h"
#include "tests/corpus_dir.h"

using namespace pelmio;
using picking_test::line_on;
using picking_test::PickWindow;

namespace {

using Dialog = LayerPropertiesDialog;

/// Layers A (colour 3), B, WALL and the lines on them, one line on "0".
std::shared_ptr<dxf::Document> three_layers() {
    // A new document brings layer "0" itself, so the drawing has four layers, which the row count
    // in the first test relies on.
    auto doc = dxf::new_document();
    for (const char* name : {"A", "B", "WALL"}) doc->layers().add(name);
    dxf::Layer(doc->layers().get("A")).set_color(3);
    // Drawn first on purpose of order: the rename test reads the layer of model space's first
    // entity to see that it followed A. No line lies on B, so deleting B moves nothing unless a
    // test adds some.
    line_on(doc->modelspace(), {0, 0, 0}, {10, 0, 0}, "A");
    line_on(doc->modelspace(), {0, 10, 0}, {10, 10, 0}, "WALL");
    line_on(doc->modelspace(), {0, 20, 0}, {10, 20, 0}, "0");
    return doc;
}

int row_of(const Dialog& d, const QString& name) {
    for (int r = 0; r < d.table->rowCount(); ++r) {
        // The comparison is case-sensitive, so "b" does not find the row "B"; the refusal test
        // depends on this to show that a row was not renamed.
        if (d.table->item(r, Dialog::COL_NAME)->text() == name) return r;
    }
    return -1;
}

void select_layer_row(Dialog& d, const QString& name) {
    const int row = row_of(d, name);
    // A failed assertion leaves only this helper. The caller carries on with whatever row was
    // current before.
    ASSERT_GE(row, 0) << name.toStdString();
    d.table->setCurrentCell(row, Dialog::COL_NAME);
}

void click(Dialog& d, const QString& name, int column) {
    // The name must be in the table: for a missing one row_of gives -1 and the table hands back a
    // null item.
    d._on_item_clicked(d.table->item(row_of(d, name), column));
}

void rename(Dialog& d, const QString& from, const QString& to) {
    select_layer_row(d, from);
    // Answers the name prompt. The new name is captured by value because the hook stays in the
    // dialog after this function has returned.
    d.text_hook = [to](const QString&, const QString&, const QString&) { return std::optional<QString>(to); };
    d._rename_layer();
}

// Runs the whole path from dialog to drawing: run() registers an answer, the operation opens the
// dialog, the test's edit acts in it, and the result code stands for OK or Cancel. The window then
// carries the collected edits out as a batch, which tests judge by the document, undo depth, panel
// and message.
struct PropsWindow : PickWindow {
    using PickWindow::PickWindow;
    /// Runs the operation with `edit` acting in the dialog, then OK.
    void run(const std::function<void(Dialog&)>& edit, int result = QDialog::Accepted) {
        // Has to be registered before layer_properties() below opens the dialog. The edit is held
        // by reference, which is enough while the dialog is answered inside this call.
        pelmio::answer_dialogs<Dialog>(*w, [&edit, result](Dialog& d) {
            // Message boxes are answered Yes by default so that deletes go through. It is set
            // before the edit runs, so a test can put its own hook in its place.
            d.box_hook = [](QMessageBox::Icon, const QString&, const QString&, QMessageBox::StandardButtons) {
                return QMessageBox::Yes;
            };
            edit(d);
            return result;
        });
        w->style_edits().layer_properties();
    }
    std::size_t undo_depth() const { return w->context()->cmd_history.undo_stack().size(); }
    LayerPanel& panel() const { return *w->layer_panel().panel(); }
};

} // namespace

TEST(LayerPropertiesDialog, ShowsTheTableRowsAndTogglesOnlyTheFlagColumns) {
    auto doc = three_layers();
    // Both flags are set before the dialog is built, so its rows have to show them from the start.
    dxf::Layer(doc->layers().get("B")).set_on(false);
    dxf::Layer(doc->layers().get("B")).set_frozen(true);
    Dialog d(*doc);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("レイヤプロパティ"));
    ASSERT_EQ(d.table->rowCount(), 4);
    const int b = row_of(d, "B");
    EXPECT_EQ(d.table->item(b, Dialog::COL_STATE)->text(), "OFF");
    EXPECT_EQ(d.table->item(b, Dialog::COL_FREEZE)->text(), QStringLiteral("✓"));
    EXPECT_EQ(d.table->item(b, Dialog::COL_LOCK)->text(), QStringLiteral("—"));
    EXPECT_EQ(d.table->item(row_of(d, "A"), Dialog::COL_COLOR)->text(), "3");
    EXPECT_EQ(d.table->item(b, Dialog::COL_COLOR)->text(), "7");
    EXPECT_EQ(d.table->item(b, Dialog::COL_LT)->text(), "Continuous");
    EXPECT_EQ(d.table->item(b, Dialog::COL_LW)->text(), QStringLiteral("既定"));

    // State and colour are not toggled by a click, so B still reads OFF afterwards.
    click(d, "B", Dialog::COL_STATE);
    click(d, "B", Dialog::COL_COLOR);
    EXPECT_EQ(d.table->item(b, Dialog::COL_STATE)->text(), "OFF");
    // B starts frozen, so one click thaws it, while A starts unlocked and becomes locked. In the
    // states below no layer is frozen and A alone is locked.
    click(d, "B", Dialog::COL_FREEZE);
    click(d, "A", Dialog::COL_LOCK);
    const std::vector<Dialog::ViewState> states = d.get_view_states();
    ASSERT_EQ(states.size(), 4u);
    for (const Dialog::ViewState& s : states) {
        EXPECT_EQ(s.frozen, false) << s.name;
        EXPECT_EQ(s.locked, s.name == "A") << s.name;
    }
}

TEST(LayerPropertiesDialog, RenameChainKeepsOnePairAndEditsFollowTheName) {
    PropsWindow win(three_layers());
    win.run([](Dialog& d) {
        // B2 exists only in the dialog. The colour prompt must still offer 3, the colour of the
        // drawing's layer A, so the dialog has to trace the new name back to the original.
        rename(d, "A", "B2");
        select_layer_row(d, "B2");
        d.int_hook = [](const QString& title, const QString& label, int value, int min, int max) {
            EXPECT_EQ(title, QStringLiteral("レイヤ色"));
            EXPECT_EQ(label, QStringLiteral("B2 の ACI色番号:"));
            EXPECT_EQ(value, 3);
            EXPECT_EQ(min, 1);
            EXPECT_EQ(max, 255);
            return std::optional<int>(5);
        };
        d._edit_layer_color();
        rename(d, "B2", "C");
        // A to B2 and B2 to C are folded into the single pair A to C, since the drawing never had
        // a B2 to rename.
        EXPECT_EQ(d.renames, (std::vector<std::pair<std::string, std::string>>{{"A", "C"}}));
        ASSERT_EQ(d.changes.size(), 1u);
        // The colour was recorded under B2 and moved to C with the second rename. The two empty
        // members are linetype and lineweight, which were not touched.
        EXPECT_EQ(d.changes[0], (Dialog::Change{"C", 5, std::nullopt, std::nullopt}));
        EXPECT_EQ(d._original_name("C"), "A");
    });
    dxf::Document& doc = win.doc();
    EXPECT_FALSE(doc.layers().has("A"));
    EXPECT_FALSE(doc.layers().has("B2"));
    ASSERT_TRUE(doc.layers().has("C"));
    // The change is recorded for C, a name the drawing has only after the rename, so the batch
    // must rename before it recolours.
    EXPECT_EQ(dxf::Layer(doc.layers().get("C")).color(), 5);
    EXPECT_EQ(win.ms().begin()->get()->layer(), "C");
    // Rename and colour change share one step; the undo below takes both back at once.
    EXPECT_EQ(win.undo_depth(), 1u);
    EXPECT_TRUE(win.panel().all_layers().contains("C"));
    EXPECT_FALSE(win.panel().all_layers().contains("A"));
    EXPECT_EQ(win.message(), QStringLiteral("レイヤプロパティを更新しました"));

    win->undo();
    EXPECT_TRUE(win.doc().layers().has("A"));
    EXPECT_EQ(dxf::Layer(win.doc().layers().get("A")).color(), 3);
    EXPECT_FALSE(win.doc().layers().has("C"));
}

TEST(LayerPropertiesDialog, RefusesNamesTheLayerTableWouldRefuseAndKeepsOwnCaseChanges) {
    auto doc = three_layers();
    doc->layers().add("DEFPOINTS");
    Dialog d(*doc);
    std::vector<QString> boxes;
    // Confirms a question that offers Yes and closes a plain notice with Ok, noting title and text
    // in the order shown.
    d.box_hook = [&boxes](QMessageBox::Icon, const QString& title, const QString& text,
                          QMessageBox::StandardButtons buttons) {
        boxes.push_back(title + QStringLiteral("|") + text);
        return buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    };
    const QString refused = QStringLiteral("レイヤ名の変更|使えない文字 (< > / \\ \" : ; ? * | = `) を含むか、同名のレイヤがあります。");
    struct Case {
        const char* from;
        const char* to;
    };
    // One name per reason: "wall" and "defpoints" clash with existing layers in another case,
    // "Wa:ll" holds a forbidden character, and "0" is taken.
    for (const Case& c : {Case{"B", "wall"}, Case{"B", "Wa:ll"}, Case{"B", "defpoints"}, Case{"B", "0"}}) {
        boxes.clear();
        rename(d, c.from, QString::fromUtf8(c.to));
        ASSERT_EQ(boxes.size(), 1u) << c.to;
        EXPECT_EQ(boxes[0], refused) << c.to;
    }
    boxes.clear();
    // A protected layer gets a text of its own for renaming and for deleting, and neither attempt
    // may be recorded.
    rename(d, "DEFPOINTS", "X");
    select_layer_row(d, "DEFPOINTS");
    d._delete_layer();
    EXPECT_EQ(boxes, (std::vector<QString>{QStringLiteral("レイヤ名の変更|レイヤ 'DEFPOINTS' の名前は変更できません。"),
                                           QStringLiteral("レイヤの削除|レイヤ 'DEFPOINTS' は削除できません。")}));
    EXPECT_TRUE(d.renames.empty());
    EXPECT_TRUE(d.deletes.empty());

    // The row's own case change is a rename; a chain back to the drawing name leaves nothing.
    rename(d, "WALL", "Wall");
    EXPECT_EQ(d.renames, (std::vector<std::pair<std::string, std::string>>{{"WALL", "Wall"}}));
    rename(d, "A", "A2");
    rename(d, "A2", "A");
    EXPECT_EQ(d.renames, (std::vector<std::pair<std::string, std::string>>{{"WALL", "Wall"}}));
    EXPECT_GE(row_of(d, "A"), 0);

    // A name deleted in the dialog is still in the table when the renames run.
    boxes.clear();
    select_layer_row(d, "B");
    d._delete_layer();
    EXPECT_EQ(d.deletes, std::vector<std::string>{"B"});
    rename(d, "A", "b");
    // The first box is the question for deleting B, which comes up although no entity lies on it;
    // the second refuses "b".
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], refused);
    EXPECT_EQ(row_of(d, "b"), -1);
}

TEST(LayerPropertiesWindow, OwnCaseChangeAndChainBackRunAsExpected) {
    PropsWindow win(three_layers());
    win.run([](Dialog& d) {
        rename(d, "A", "X");
        rename(d, "X", "A");
    });
    // Renaming there and back leaves no work. OK still reports the update, but no empty step may
    // reach the undo history.
    EXPECT_EQ(win.undo_depth(), 0u);
    EXPECT_EQ(win.message(), QStringLiteral("レイヤプロパティを更新しました"));

    win->context()->current_layer = "WALL";
    win.run([](Dialog& d) { rename(d, "WALL", "Wall"); });
    // The table finds names regardless of case, so the old spelling still leads to the entry; only
    // name() shows that it was respelled.
    ASSERT_TRUE(win.doc().layers().get("WALL"));
    EXPECT_EQ(win.doc().layers().get("WALL")->name(), "Wall");
    // The draw target takes the new spelling too, although the old one would still be found in the
    // table.
    EXPECT_EQ(win->context()->current_layer, "Wall");
    EXPECT_EQ(win.undo_depth(), 1u);
}

TEST(LayerPropertiesWindow, DeleteCountsEntitiesInBlocksAndOneUndoBringsAllBack) {
    auto doc = three_layers();
    // Two lines inside the block and one in model space make the 3 in the question. Counting model
    // space alone would tell the user 1.
    dxf::BlockLayoutPtr block = doc->blocks().new_block("DOOR");
    line_on(*block, {0, 0, 0}, {1, 1, 0}, "B");
    line_on(*block, {0, 0, 0}, {1, 2, 0}, "B");
    line_on(doc->modelspace(), {0, 30, 0}, {10, 30, 0}, "B");
    // Another spelling is not this layer's entity for the count and the move.
    line_on(doc->modelspace(), {0, 40, 0}, {10, 40, 0}, "b");
    // Values that differ from a fresh layer's, so the undo has to restore the layer itself and not
    // merely add the name again. The lock also shows that the lines are moved off a locked layer.
    dxf::Layer(doc->layers().get("B")).set_color(6);
    doc->layers().get("B")->set("linetype", std::string("Continuous"));
    dxf::Layer(doc->layers().get("B")).set_lineweight(35);
    dxf::Layer(doc->layers().get("B")).set_locked(true);
    // Taken as a base, since the drawing already has an entity on "0"; later checks compare
    // against it and not against a fixed number.
    const int on_zero = count_entities_on_layer(*doc, "0");
    PropsWindow win(doc);
    QString question;
    win.run([&question](Dialog& d) {
        select_layer_row(d, "B");
        // Replaces the default answer set by run(), to record the question and check that it can
        // be declined.
        d.box_hook = [&question](QMessageBox::Icon, const QString& title, const QString& text,
                                 QMessageBox::StandardButtons buttons) {
            question = title + QStringLiteral("|") + text;
            EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
            return QMessageBox::Yes;
        };
        d._delete_layer();
        EXPECT_EQ(d.deletes, std::vector<std::string>{"B"});
    });
    EXPECT_EQ(question, QStringLiteral("レイヤの削除|レイヤ 'B' には 3 個の図形があります。\n図形をレイヤ '0' へ移してから削除しますか？ (Undo で戻せます)"));
    EXPECT_FALSE(win.doc().layers().has("B"));
    // The three lines on "B" moved to "0"; the one spelled "b" kept its layer.
    EXPECT_EQ(count_entities_on_layer(win.doc(), "0"), on_zero + 3);
    EXPECT_EQ(count_entities_on_layer(win.doc(), "b"), 1);
    EXPECT_EQ(win.undo_depth(), 1u);

    win->undo();
    ASSERT_TRUE(win.doc().layers().has("B"));
    const dxf::Layer b(win.doc().layers().get("B"));
    EXPECT_EQ(b.color(), 6);
    EXPECT_EQ(b.lineweight(), 35);
    EXPECT_TRUE(b.is_locked());
    EXPECT_EQ(count_entities_on_layer(win.doc(), "B"), 3);
    EXPECT_EQ(count_entities_on_layer(win.doc(), "0"), on_zero);
}

TEST(LayerPropertiesWindow, FreezingTheDrawTargetSendsItToLayerZero) {
    PropsWindow win(three_layers());
    win->context()->current_layer = "WALL";
    win.run([](Dialog& d) { click(d, "WALL", Dialog::COL_FREEZE); });
    EXPECT_TRUE(dxf::Layer(win.doc().layers().get("WALL")).is_frozen());
    EXPECT_EQ(win->context()->current_layer, "0");
    // A frozen layer cannot stay the draw target, so the target falls back to "0" and the message
    // says so.
    EXPECT_EQ(win.message(),
              QStringLiteral("レイヤプロパティを更新しました — 作図先 'WALL' を凍結したので作図先を 0 に戻しました"));
    EXPECT_FALSE(win.panel().visible_layers().contains("WALL"));

    // Layer "0" is the fallback itself: the target stays where it is and the message gets no
    // addition.
    win.run([](Dialog& d) { click(d, "0", Dialog::COL_FREEZE); });
    EXPECT_EQ(win->context()->current_layer, "0");
    EXPECT_EQ(win.message(), QStringLiteral("レイヤプロパティを更新しました"));

    // Thawed again, an on layer is ticked again.
    win.run([](Dialog& d) { click(d, "WALL", Dialog::COL_FREEZE); });
    EXPECT_TRUE(win.panel().visible_layers().contains("WALL"));
}

TEST(LayerPropertiesWindow, FlagsToggledTwiceAndCancelAddNothing) {
    PropsWindow win(three_layers());
    win.run([](Dialog& d) {
        // The second click restores the flag the drawing already has, so comparing states finds
        // nothing to change.
        click(d, "A", Dialog::COL_LOCK);
        click(d, "A", Dialog::COL_LOCK);
    });
    EXPECT_EQ(win.undo_depth(), 0u);
    EXPECT_EQ(win.message(), QStringLiteral("レイヤプロパティを更新しました"));
    // The rename was recorded in the dialog, but with Cancel the window must drop it.
    win.run([](Dialog& d) { rename(d, "A", "Z"); }, QDialog::Rejected);
    EXPECT_TRUE(win.doc().layers().has("A"));
    EXPECT_EQ(win.undo_depth(), 0u);
}

TEST(LayerPropertiesWindow, AFailedBatchShowsItsErrorAndLeavesTargetAndPanelAlone) {
    PropsWindow win(three_layers());
    win->context()->current_layer = "WALL";
    // The panel's rows as they were before the run, kept to compare after the failure.
    const QSet<QString> rows = win.panel().all_layers();
    win.run([](Dialog& d) {
        rename(d, "WALL", "W2");
        select_layer_row(d, "B");
        d._delete_layer();
        // A member the drawing refuses: the whole batch is undone.
        d.changes.push_back({"A", std::nullopt, std::string("NO_SUCH_LINETYPE"), std::nullopt});
    });
    EXPECT_TRUE(win.doc().layers().has("WALL"));
    EXPECT_TRUE(win.doc().layers().has("B"));
    // Would read W2 if the target had followed the rename before the batch was known to have
    // worked.
    EXPECT_EQ(win->context()->current_layer, "WALL");
    EXPECT_EQ(win.panel().all_layers(), rows);
    EXPECT_EQ(win.undo_depth(), 0u);
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("[レイヤプロパティ] 変更できませんでした")));
    EXPECT_TRUE(win.message().contains(QStringLiteral("NO_SUCH_LINETYPE")));
}

TEST(LayerPropertiesWindow, RenamedAndDeletedLayersKeepThePanelChecks) {
    PropsWindow win(three_layers());
    win->context()->current_layer = "A";
    // Clears A's check in the panel only; the layer's own on flag is not what this test is about.
    win.panel().set_layer_visible("A", false);
    win->scene().relayout();
    win.run([](Dialog& d) {
        rename(d, "A", "A1");
        select_layer_row(d, "WALL");
        // A line lies on WALL, and the default Yes from run() lets the delete go ahead.
        d._delete_layer();
    });
    EXPECT_EQ(win->context()->current_layer, "A1");
    EXPECT_TRUE(win.panel().all_layers().contains("A1"));
    EXPECT_FALSE(win.panel().all_layers().contains("WALL"));
    // The cleared check moved from A to A1. Lost in the rename, it would make hidden lines
    // reappear.
    EXPECT_FALSE(win.panel().visible_layers().contains("A1"));
}

TEST(LayerPropertiesDialog, NonStandardLineweightIsListedAsCurrent) {
    auto doc = three_layers();
    // Another program wrote a lineweight outside the standard list.
    doc->layers().get("A")->set("lineweight", std::int64_t{250});
    Dialog d(*doc);
    // Lineweights are stored in hundredths of a millimetre, so 250 reads 2.50 mm.
    EXPECT_EQ(d.table->item(row_of(d, "A"), Dialog::COL_LW)->text(), QStringLiteral("2.50 mm"));
    select_layer_row(d, "A");
    QStringList offered;
    int preselected = -1;
    QString prompt;
    d.item_hook = [&](const QString& title, const QString& label, const QStringList& items, int current) {
        EXPECT_EQ(title, QStringLiteral("線幅"));
        offered = items;
        preselected = current;
        prompt = label;
        // The entry at index 10 is 0.35 mm, which must come back as the stored value 35.
        return std::optional<QString>(items[10]);
    };
    d._edit_layer_lineweight();
    // DXF has 24 standard widths, from 0.00 at index 1 to 2.11 at index 24, with one entry before
    // them. The current 2.50 is added as one more, making 26; without it the prompt could not
    // preselect the real value.
    ASSERT_EQ(offered.size(), 26);
    EXPECT_EQ(offered[preselected], QStringLiteral("2.50 mm  ← 現在"));
    EXPECT_EQ(offered[24], QStringLiteral("2.11 mm"));
    EXPECT_EQ(prompt, QStringLiteral("A の線幅 (現在: 2.50 mm)\n一覧から選択 (ホイール/↑↓ で送れます):"));
    ASSERT_EQ(d.changes.size(), 1u);
    EXPECT_EQ(d.changes[0].lineweight, 35);
    EXPECT_EQ(d.table->item(row_of(d, "A"), Dialog::COL_LW)->text(), QStringLiteral("0.35 mm"));
}

TEST(LayerPropertiesDialog, ChoosingTheCurrentNonStandardLineweightAgainIsNoChange) {
    auto doc = three_layers();
    doc->layers().get("A")->set("lineweight", std::int64_t{250});
    Dialog d(*doc);
    select_layer_row(d, "A");
    d.item_hook = [](const QString&, const QString&, const QStringList& items, int current) {
        // Gives back the marked text, "← 現在" included, so the dialog has to recognise it as the
        // current width and record nothing.
        return std::optional<QString>(items[current]);
    };
    d._edit_layer_lineweight();
    EXPECT_TRUE(d.changes.empty());
    EXPECT_EQ(d.table->item(row_of(d, "A"), Dialog::COL_LW)->text(), QStringLiteral("2.50 mm"));
}

TEST(LayerPropertiesDialog, LinetypeListOffersPresetsFirstAndWritesTheName) {
    auto doc = three_layers();
    Dialog d(*doc);
    select_layer_row(d, "B");
    QStringList offered;
    d.item_hook = [&](const QString& title, const QString& label, const QStringList& items, int current) {
        EXPECT_EQ(title, QStringLiteral("線種"));
        EXPECT_EQ(label, QStringLiteral("B の線種:"));
        // B is Continuous, so the solid preset at the head of the list is the one preselected.
        EXPECT_EQ(current, 0);
        offered = items;
        return std::optional<QString>(items[1]);
    };
    d._edit_layer_linetype();
    ASSERT_GE(offered.size(), 5);
    EXPECT_EQ(offered[0], QStringLiteral("実線 ━━━━━"));
    // The list shows labels with a drawn sample, but the table and the recorded change must hold
    // the linetype's name.
    EXPECT_EQ(d.table->item(row_of(d, "B"), Dialog::COL_LT)->text(), "PELMIO_DASHED");
    ASSERT_EQ(d.changes.size(), 1u);
    EXPECT_EQ(d.changes[0].linetype, std::optional<std::string>("PELMIO_DASHED"));
}

TEST(LayerPropertiesWindow, ProtectedRowsOfARealDrawing) {
    PELMIO_REQUIRE_CORPUS();
    // release() hands the loaded document over to the shared pointer that the window is given.
    std::shared_ptr<dxf::Document> doc(dxf::read_file(test::corpus_file("dxf/valid_lineweights.dxf")).release());
    PropsWindow win(doc);
    std::vector<QString> boxes;
    win.run([&boxes](Dialog& d) {
        // Stops only this lambda when it fails; the dialog is still accepted afterwards.
        ASSERT_EQ(d.table->rowCount(), 2);
        d.box_hook = [&boxes](QMessageBox::Icon, const QString&, const QString& text, QMessageBox::StandardButtons) {
            boxes.push_back(text);
            return QMessageBox::Yes;
        };
        // Here the protected layer is spelled "Defpoints", where the earlier test uses capitals,
        // so the protection must not depend on case.
        for (const char* name : {"0", "Defpoints"}) {
            select_layer_row(d, name);
            d._delete_layer();
            rename(d, name, "X");
        }
        EXPECT_TRUE(d.deletes.empty());
        EXPECT_TRUE(d.renames.empty());
    });
    // Two layers, each refusing one delete and one rename, make four notices.
    EXPECT_EQ(boxes.size(), 4u);
    EXPECT_EQ(win.undo_depth(), 0u);
}
