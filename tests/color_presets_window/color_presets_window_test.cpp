// Batch recolouring of the open drawing and the quick colour workflow on a
// window: one undo step for the batch, files written as the workflow says,
// and the boxes that tell the user what happened.
#include <QCheckBox>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include "app/documents/open_controller.h"
#include "app/color_presets/batch_color_dialog.h"
#include "app/color_presets/color_presets_controller.h"
#include "app/color_presets/quick_workflow_dialog.h"
#include "app/documents/recent_files_controller.h"
#include "app/support/status_bar.h"
#include "core/history/document_context.h"
#include "documents_support.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "modules/io/color_presets/preset_store.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "tests/test_paths.h"

using namespace pelmio;

namespace {

/// A preset file of its own for the window made after it; `bytes` written
/// into it first when given.
struct PresetFile {
    // The tests reach this directory as PresetFile::dir. As a member of the first base of
    // PresetWindow it is destroyed after the window, so the preset file's folder lasts as long as
    // the window does.
    QTemporaryDir dir;
    QString path;
    // With no bytes the file is not created at all, so the window starts from a path where nothing
    // exists, which differs from starting with an empty file.
    explicit PresetFile(const QByteArray& bytes = {}) {
        path = dir.filePath("presets.json");
        if (!bytes.isEmpty()) {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
        }
        // The variable has to be set before the window is built, because the window made next is
        // the one meant to use this path.
        qputenv("PELMIO_PRESET_FILE", path.toUtf8());
    }
};

// The order of the bases matters: PresetFile sets the environment variable first, then
// SquareWindow builds the window that reads it. Swapped, the window would come up without the
// test's preset path.
struct PresetWindow : PresetFile, docs_test::SquareWindow {
    // Both bases are complete when this body runs, so the variable can be cleared here and does
    // not leak into windows made by later tests.
    explicit PresetWindow(const QByteArray& bytes = {}) : PresetFile(bytes) { qunsetenv("PELMIO_PRESET_FILE"); }
    template <class D>
    void answer(std::function<void(D&)> edit, int result = QDialog::Accepted) {
        // Installs a handler that runs when a dialog is shown, so answer() must come before the
        // command that opens the dialog. The handler copies `edit` and `result` because it
        // outlives this call, and holds `this`, so the PresetWindow has to stay where it is.
        // Dialogs of a type other than D go on to show_real().
        pelmio::fake_dialogs(*w).dialog = [this, edit, result](QDialog& dialog) {
            auto* answered = dynamic_cast<D*>(&dialog);
            if (!answered) return pelmio::fake_dialogs(*w).show_real(dialog);
            edit(*answered);
            return result;
        };
    }
    // Depth of the current document's undo stack. It needs an open document, since it goes through
    // the window's context.
    std::size_t undo_depth() const { return w->context()->cmd_history.undo_stack().size(); }
    QString message() const { return w->status_line()->currentMessage(); }
};

/// Layers A (ACI 3) and B with a by-layer line each, and a red line on A.
void add_plan(dxf::Document& doc) {
    // A new document already has layer 0, so the dialog lists 0, A, B: row 1 is A and row 2 is B
    // in the tests below.
    doc.layers().add("A");
    dxf::Layer(doc.layers().get("A")).set_color(3);
    doc.layers().add("B");
    dxf::add_line(doc.modelspace(), {0, 0, 0}, {1, 0, 0}, {{"layer", std::string("A")}});
    dxf::add_line(doc.modelspace(), {0, 1, 0}, {1, 1, 0}, {{"layer", std::string("B")}});
    // The one line with a colour of its own, ACI 1, which flattening has to leave alone.
    dxf::add_line(doc.modelspace(), {0, 2, 0}, {1, 2, 0}, {{"layer", std::string("A")}, {"color", std::int64_t{1}}});
}

void write_plan(const QString& path) {
    auto doc = dxf::new_document();
    add_plan(*doc);
    // Goes through u8path so that a path with characters outside ASCII is read as UTF-8 and not in
    // the platform's narrow encoding.
    dxf::saveas(*doc, std::filesystem::u8path(path.toStdString()));
}

// Empty when the layer has just an ACI colour, so a test can tell "no true colour set" from black,
// which is 0.
std::optional<std::int64_t> layer_rgb(dxf::Document& doc, const std::string& name) {
    return dxf::Layer(doc.layers().get(name)).true_color();
}

// A file that cannot be opened gives empty bytes, so a missing file compares equal to
// QByteArray(). The backup test uses this to show that no .bak was written.
QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT leaves this helper but not its caller, which then goes on with the row selected
// before. Exactly one match is required, so a renamed or doubled preset shows up here.
void choose_preset(QListWidget* list, const QString& text) {
    const auto found = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    list->setCurrentItem(found.front());
}

} // namespace

TEST(BatchColor, PickedColoursAndFlatteningAreOneUndoStep) {
    PresetWindow win;
    win->new_document();
    add_plan(*win->document());
    // The whole drawing as text, so that the check after undo covers layers and entities alike and
    // not just the colours looked at here.
    const std::string before = dxf::write_string(*win->document());
    // The lambda runs later, inside batch_color(), when the dialog is shown. Returning from it
    // counts as accepting the dialog.
    win.answer<BatchColorDialog>([](BatchColorDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("バッチ色変換"));
        EXPECT_FALSE(d.flatten_check->isChecked());
        EXPECT_EQ(d.layer_list->item(1)->text(), QStringLiteral("A  [ACI=3]"));
        d.layer_list->setCurrentRow(1);
        // Stands in for the colour picker. The start colour handed over is white, not the layer's
        // own ACI 3.
        d.hooks.color = [](const QColor& start, const QString& title) {
            EXPECT_EQ(start, QColor(Qt::white));
            EXPECT_EQ(title, QStringLiteral("レイヤ 'A' の色"));
            return std::optional<QColor>(QColor(10, 20, 30));
        };
        d._change_color();
        // The row keeps the drawing's colour and shows the one chosen.
        EXPECT_EQ(d.layer_list->item(1)->text(), QStringLiteral("A  [ACI=3]  → RGB(10,20,30)"));
        d.flatten_check->setChecked(true);
    });
    win->color_presets().batch_color();
    EXPECT_EQ(win.message(), QStringLiteral("バッチ色変換完了 (1レイヤ)"));
    // ASSERT and not EXPECT, because top() on the next line needs a step to be there. One step
    // covers both the layer colour and the flattening.
    ASSERT_EQ(win.undo_depth(), 1u);
    EXPECT_EQ(win->context()->cmd_history.top()->description(), "BatchColor");
    dxf::Document& doc = *win->document();
    // The picked 10, 20, 30 are 0x0A, 0x14, 0x1E, packed as red, green, blue.
    EXPECT_EQ(layer_rgb(doc, "A"), 0x0A141E);
    // B was not picked, so it gets no true colour even though its line is flattened.
    EXPECT_FALSE(layer_rgb(doc, "B"));
    std::vector<int> colors;
    for (const dxf::EntityPtr& e : doc.modelspace()) colors.push_back(e->color());
    // In drawing order: the line on A reads 0 now that its layer has a true colour, the line on B
    // takes the layer's ACI 7, and the red line keeps its own 1.
    EXPECT_EQ(colors, (std::vector<int>{0, 7, 1}));
    win->context()->cmd_history.undo();
    EXPECT_EQ(dxf::write_string(doc), before);
}

TEST(BatchColor, AStarPresetCountsEveryLayerItReaches) {
    PresetWindow win;
    win->new_document();
    add_plan(*win->document());
    // The star entry reaches every layer without an entry of its own. The name "a" matches layer A
    // regardless of case and wins over the star, so A becomes 200,0,0 while 0 and B become 1,2,3.
    win->color_presets().presets().add({"mine", {{"*", {1, 2, 3}}, {"a", {200, 0, 0}}}, false});
    win.answer<BatchColorDialog>([](BatchColorDialog& d) {
        choose_preset(d.preset_list, QStringLiteral("mine"));
        d._apply_preset();
        EXPECT_EQ(d.layer_list->item(1)->text(), QStringLiteral("A  [ACI=3]  → RGB(200,0,0)"));
        EXPECT_EQ(d.layer_list->item(2)->text(), QStringLiteral("B  [ACI=7]  → RGB(1,2,3)"));
    });
    win->color_presets().batch_color();
    // Three layers, since layer 0 is recoloured by the star along with A and B.
    EXPECT_EQ(win.message(), QStringLiteral("バッチ色変換完了 (3レイヤ)"));
    EXPECT_EQ(layer_rgb(*win->document(), "A"), 0xC80000);
    EXPECT_EQ(layer_rgb(*win->document(), "0"), 0x010203);
}

TEST(BatchColor, NothingChosenMakesNoStepAndNoDrawingNoDialog) {
    PresetWindow win;
    int shown = 0;
    win.answer<BatchColorDialog>([&shown](BatchColorDialog&) { ++shown; });
    // With no drawing open the command stops at the status message, and the counter shows that the
    // dialog never came up.
    win->color_presets().batch_color();
    EXPECT_EQ(win.message(), QStringLiteral("ファイルを開いてください"));
    EXPECT_EQ(shown, 0);
    win->new_document();
    // Now the dialog is shown and accepted, but nothing was picked or ticked, so no empty step may
    // land on the undo stack.
    win->color_presets().batch_color();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(win.undo_depth(), 0u);
}

TEST(BatchColor, HiddenEntitiesAddTheWholeDrawingNote) {
    PresetWindow win;
    win->new_document();
    add_plan(*win->document());
    const dxf::EntityPtr first = *win->document()->modelspace().begin();
    // The hidden set is shared and const, so it is replaced as a whole rather than edited. One
    // hidden handle is enough to bring the note up.
    win->context()->hidden_handles = std::make_shared<const HandleSet>(HandleSet{first->handle()});
    win.answer<BatchColorDialog>([](BatchColorDialog& d) {
        EXPECT_TRUE(d.note_label->text().startsWith(QStringLiteral("一時的に隠した図形も対象です")));
        // Gives the batch something to do without recolouring a layer, which is why the message
        // below counts 0 layers and still reports completion.
        d.flatten_check->setChecked(true);
    });
    win->color_presets().batch_color();
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("バッチ色変換完了 (0レイヤ) — 一時的に隠した図形も対象です")))
        << win.message().toStdString();
}

TEST(BatchColor, PresetsAreSavedDeletedImportedAndExported) {
    PresetWindow win;
    win->new_document();
    add_plan(*win->document());
    const QString import = win.PresetFile::dir.filePath("import.json");
    QFile f(import);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Three entries, of which two count as imported: X and Y have names, Y even without layer
    // colours, while the entry with no name is skipped.
    f.write(R"([{"name": "X", "layer_colors": {"A": [1, 2, 3]}}, {"flatten": true}, {"name": "Y"}])");
    f.close();
    const QString exported = win.PresetFile::dir.filePath("export.json");
    std::vector<QString> boxes;
    win.answer<BatchColorDialog>([&](BatchColorDialog& d) {
        // Collects each box as "title|text" and answers OK, so the order and wording can be
        // compared in one go after the dialog has closed.
        d.hooks.box = [&boxes](QMessageBox::Icon, const QString& title, const QString& text, QMessageBox::StandardButtons) {
            boxes.push_back(title + QLatin1Char('|') + text);
            return QMessageBox::Ok;
        };
        d.hooks.text = [](const QString& title, const QString& label) {
            EXPECT_EQ(title, QStringLiteral("プリセット保存"));
            EXPECT_EQ(label, QStringLiteral("プリセット名:"));
            return std::optional<QString>(QStringLiteral("平面図用"));
        };
        // One hook serves both file prompts: saving gives the export path, and opening gives the
        // import path when the title is that of the import. Another title gets an empty path, as
        // if the prompt were cancelled.
        d.hooks.file = [&](const QString& title, const QString& filter, bool save) {
            EXPECT_EQ(filter, QStringLiteral("JSON (*.json)"));
            return save ? exported : (title == QStringLiteral("プリセットImport") ? import : QString());
        };
        d.layer_list->setCurrentRow(2);
        d.hooks.color = [](const QColor&, const QString&) { return std::optional<QColor>(QColor(9, 8, 7)); };
        d._change_color();
        d._save_preset();
        // Five presets were there from the start; the saved one is appended as the sixth, at index
        // 5.
        EXPECT_EQ(d.preset_list->count(), 6);
        EXPECT_EQ(d.preset_list->item(5)->text(), QStringLiteral("平面図用"));
        // A preset that was there from the start can be deleted like a saved one, and the check on
        // the store further down shows that it is really gone.
        choose_preset(d.preset_list, QStringLiteral("🎨 青系統一"));
        d._delete_preset();
        EXPECT_EQ(d.preset_list->count(), 5);
        d._import_presets();
        d._export_presets();
    }, QDialog::Rejected);
    // The dialog is answered with Rejected, yet saving, deleting and importing presets stay in
    // effect. Rejecting drops the changes to the drawing, not those to the preset store.
    win->color_presets().batch_color();
    // The counts follow from the steps: 6 presets less the deleted one is 5, and the 2 imported
    // make 7 exported.
    EXPECT_EQ(boxes, (std::vector<QString>{QStringLiteral("Import|2件インポートしました"),
                                           QStringLiteral("Export|7件エクスポートしました")}));
    // The saved preset holds just the layer that was recoloured, B, and not a row for each layer
    // in the drawing.
    EXPECT_EQ(win->color_presets().presets().get("平面図用")->layer_colors, (std::map<std::string, ColorTriple>{{"B", {9, 8, 7}}}));
    EXPECT_FALSE(win->color_presets().presets().get("🎨 青系統一"));
    // The export is byte for byte what the store keeps in its own file, so an exported file can
    // serve as a preset file.
    EXPECT_EQ(read_all(exported), read_all(win.PresetFile::path));
    EXPECT_EQ(win.undo_depth(), 0u);
}

TEST(BatchColor, AnUnreadablePresetFileIsReportedOnce) {
    // JSON cut off in the middle, written before the window exists so that the store meets it when
    // it loads.
    PresetWindow win("[{\"name\": ");
    win->new_document();
    win.answer<BatchColorDialog>([](BatchColorDialog&) {}, QDialog::Rejected);
    win->color_presets().batch_color();
    // The second run must not bring the box up again; one report per window is expected.
    win->color_presets().batch_color();
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("プリセット"));
    EXPECT_TRUE(win.boxes.seen[0].text.contains(QStringLiteral("presets.unreadable.json")));
    // The bytes that could not be read are kept unchanged under the new name, so the user can
    // still recover them.
    EXPECT_EQ(read_all(win.PresetFile::dir.filePath("presets.unreadable.json")), QByteArray("[{\"name\": "));
}

namespace {

/// Runs the quick workflow with `source` and the preset `preset`.
void run_quick(PresetWindow& win, const QString& source, const QString& preset, bool backup) {
    // The lambda refers to the parameters by reference, which holds because quick_workflow() below
    // shows the dialog before run_quick returns. A test that opens the dialog again has to install
    // its own answer first.
    win.answer<QuickWorkflowDialog>([&](QuickWorkflowDialog& d) {
        // An empty source leaves the dialog as it opened, which is how the case without a file is
        // tested.
        if (!source.isEmpty()) d._set_source(source);
        choose_preset(d.preset_list, preset);
        d.backup_check->setChecked(backup);
        d._run();
    });
    win->color_presets().quick_workflow();
}

} // namespace

TEST(QuickWorkflow, RefusesWithoutAFileOrAPreset) {
    PresetWindow win;
    // First refusal: a preset is chosen but no file, which gives the first box checked below.
    run_quick(win, QString(), QStringLiteral("🎨 青系統一"), false);
    // Emptying the store makes the next dialog show a disabled list whose one row is a hint and
    // not a preset.
    for (const std::string& name : win->color_presets().presets().names()) win->color_presets().presets().remove(name);
    win.answer<QuickWorkflowDialog>([](QuickWorkflowDialog& d) {
        EXPECT_FALSE(d.preset_list->isEnabled());
        EXPECT_EQ(d.preset_list->item(0)->text(), QStringLiteral("(プリセット未登録 — 一括色変換から作成してください)"));
        // The file is set this time, so the second box is about the preset. The missing preset is
        // reported without any complaint about the path.
        d._set_source(QStringLiteral("/nowhere/plan.dxf"));
        d._run();
    });
    win->color_presets().quick_workflow();
    ASSERT_EQ(win.boxes.seen.size(), 2u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("エラー"));
    EXPECT_EQ(win.boxes.seen[0].text, QStringLiteral("ファイルを選択してください"));
    EXPECT_EQ(win.boxes.seen[1].text, QStringLiteral("プリセットを選択してください"));
}

TEST(QuickWorkflow, AJwwBecomesANewDxfBesideItAndStaysAsItIs) {
    PresetWindow win;
    QTemporaryDir dir;
    const QString jww = dir.filePath("plan.jww");
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(PELMIO_TEST_DATA_DIR) + QStringLiteral("/jww/every_class_420.jww"), jww));
    // A plan.dxf already lies beside the JWW under the same base name. The result goes to a name
    // with a suffix of its own instead of that file.
    write_plan(dir.filePath("plan.dxf"));
    const QByteArray original = read_all(jww);
    run_quick(win, jww, QStringLiteral("📄 すべて黒 (印刷用)"), true);
    const QString written = dir.filePath("plan_色編集.dxf");
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("完了"));
    EXPECT_EQ(win.boxes.seen[0].text, QStringLiteral("元のファイル (plan.jww) は変更していません。\n"
                                                     "色を変えた図面は DXF で保存しました:\n") +
                                          QDir::toNativeSeparators(written));
    EXPECT_EQ(read_all(jww), original);
    // Black is the value 0, which differs from the empty result for a layer without a true colour,
    // so this does show that the preset was applied.
    EXPECT_EQ(layer_rgb(*load_dxf(written.toStdString()), "0"), 0);
    // The written DXF heads the recent files, not the JWW it came from. The path is compared in
    // canonical form because a temporary directory may be reached through a link.
    EXPECT_EQ(win->recent_files().store().entries().value(0), QFileInfo(written).canonicalFilePath());
}

TEST(QuickWorkflow, ADxfIsOverwrittenWithABackupOnlyWhenTicked) {
    PresetWindow win;
    QTemporaryDir dir;
    const QString path = dir.filePath("plan.dxf");
    for (const bool backup : {true, false}) {
        write_plan(path);
        // Removes the backup of the first round; left in place it would be taken for one written
        // with the box unticked.
        QFile::remove(path + ".bak");
        // Read after write_plan and before the run, so it holds exactly the bytes the backup must
        // have.
        const QByteArray before = read_all(path);
        win.boxes.seen.clear();
        run_quick(win, path, QStringLiteral("🎨 赤強調 (チェック用)"), backup);
        ASSERT_EQ(win.boxes.seen.size(), 1u);
        EXPECT_EQ(win.boxes.seen[0].text, QStringLiteral("クイック色編集が完了しました"));
        // Unticked means no backup, whatever the setting says (on by default).
        EXPECT_EQ(read_all(path + ".bak"), backup ? before : QByteArray());
        EXPECT_EQ(layer_rgb(*load_dxf(path.toStdString()), "A"), 0xDC1E1E);
    }
}

TEST(QuickWorkflow, SaysWhenNoColourChangedAndWhenATabShowsTheFile) {
    PresetWindow win;
    QTemporaryDir dir;
    const QString path = dir.filePath("plan.dxf");
    write_plan(path);
    // Opened synchronously, so the document is there on the next line and the file is shown by a
    // tab during both runs.
    win->opening().open_path_sync(path);
    ASSERT_TRUE(win->document());
    const std::string open_before = dxf::write_string(*win->document());
    // Restoring by-layer colours finds nothing to change in this plan, so the first box says that
    // no colour changed. The second run does change colours and must not say it.
    run_quick(win, path, QStringLiteral("🔄 ByLayer 復元 (元色に戻す)"), false);
    run_quick(win, path, QStringLiteral("🎨 青系統一"), false);
    ASSERT_EQ(win.boxes.seen.size(), 2u);
    for (const auto& seen : win.boxes.seen) {
        EXPECT_TRUE(seen.text.contains(QStringLiteral("タブの図面を保存すると"))) << seen.text.toStdString();
    }
    EXPECT_TRUE(win.boxes.seen[0].text.contains(QStringLiteral("色は変わっていません")));
    EXPECT_FALSE(win.boxes.seen[1].text.contains(QStringLiteral("色は変わっていません")));
    // The open drawing is untouched; the file has the new colours.
    EXPECT_EQ(dxf::write_string(*win->document()), open_before);
    EXPECT_EQ(win.undo_depth(), 0u);
    // The preset's 60, 100, 180 as 0x3C, 0x64, 0xB4, read back from the file and not from the open
    // tab.
    EXPECT_EQ(layer_rgb(*load_dxf(path.toStdString()), "A"), 0x3C64B4);
}

TEST(QuickWorkflow, AReadFailureIsShownInTheErrorBox) {
    PresetWindow win;
    QTemporaryDir dir;
    run_quick(win, dir.filePath("missing.dxf"), QStringLiteral("🎨 青系統一"), false);
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("エラー"));
    // Only that a reason is given is checked, so the wording of the reader's message is free to
    // change.
    EXPECT_FALSE(win.boxes.seen[0].text.isEmpty());
}

TEST(QuickWorkflow, ADropTakesTheFirstDrawingFile) {
    PresetWindow win;
    QTemporaryDir dir;
    // The dialog needs just a store and a recent files list, so it is built directly on files in
    // the temporary directory, without a parent or the window's own store.
    PresetStore store(dir.filePath("p.json").toStdString());
    RecentFiles recent(dir.filePath("r.json"));
    QuickWorkflowDialog d(store, recent);
    // Neither is taken: the first is local but not a drawing, the second ends in .dxf but is not a
    // local file. The dialog reports this by returning false.
    EXPECT_FALSE(d._take_urls({QUrl::fromLocalFile("/a/notes.txt"), QUrl(QStringLiteral("https://example.com/x.dxf"))}));
    // The text file is passed over, the suffix is matched regardless of case, and of the two
    // drawings the earlier one wins over b.dxf.
    EXPECT_TRUE(d._take_urls({QUrl::fromLocalFile("/a/notes.txt"), QUrl::fromLocalFile("/a/平面.JWW"),
                              QUrl::fromLocalFile("/a/b.dxf")}));
    EXPECT_EQ(d.source, QStringLiteral("/a/平面.JWW"));
    EXPECT_EQ(d.file_label->text(), QStringLiteral("平面.JWW"));
}
