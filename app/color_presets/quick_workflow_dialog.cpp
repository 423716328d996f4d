/*
 * Builds the dialog that recolours one drawing file with a stored preset, and carries out the run.
 * A drop or the file dialog puts a path into `source` through _set_source(); _run() then reads
 * that path, the selected list entry and the backup tick, and hands them to a WorkflowEngine made
 * for that run. The path the engine reports as written goes to the recent files and decides the
 * wording of the closing message. An exception from these steps ends in an error box, and the
 * dialog stays open for another try.
 */
#include "app/color_presets/quick_workflow_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/support/qt_text.h"
#include "modules/io/color_presets/workflow_engine.h"
#include "modules/io/files/safe_write.h"

namespace pelmio {
namespace {

/// The width the usage text is laid out for: the dialog's less its margins.
constexpr int HELP_WIDTH = 580;

// Shown in place of preset names when the store has none. The list is disabled along with it, and
// _run() goes by that state, not by this text.
const QString EMPTY_STORE_ENTRY = QStringLiteral("(プリセット未登録 — 一括色変換から作成してください)");

// Looks at the end of the path, ignoring case: "PLAN.DXF" passes, "plan.dxf.bak" does not. The
// file itself is not opened.
bool is_drawing_path(const QString& path) {
    for (const char* ext : {".dxf", ".dwg", ".jww"})
        if (path.endsWith(QLatin1String(ext), Qt::CaseInsensitive)) return true;
    return false;
}

} // namespace

// The header's `extern` declaration gives this constant external linkage; a const at namespace
// scope would otherwise be private to this file.
const QString QUICK_WORKFLOW_HELP = QStringLiteral(
    "<b>クイック色編集</b>とは、保存されたプリセットを DXF に一括適用する機能です。<br><b>手順:</b><br>&nbsp;&nbsp;1. "
    "ファイルをドロップ or「参照...」で図面 (DXF・DWG・JWW) を選択<br>&nbsp;&nbsp;2. プリセットを選択 (組み込み5種 + "
    "自分で保存したもの)<br>&nbsp;&nbsp;3. 「実行」 → DXF は上書きされる (前の中身は「名前.dxf.bak」)。DWG・JWW "
    "は元のファイルを変えず、同じ場所に DXF で保存<br><b>組み込みプリセット:</b><br>&nbsp;&nbsp;<span "
    "style='color:#3b82f6;'>📄 すべて黒</span>: 印刷向けにモノクロ化<br>&nbsp;&nbsp;<span style='color:#3b82f6;'>🎨 "
    "控えめグレー</span>: 背景化<br>&nbsp;&nbsp;<span style='color:#3b82f6;'>🎨 青系統一/赤強調</span>: "
    "チェック・配色変更<br>&nbsp;&nbsp;<span style='color:#3b82f6;'>🔄 ByLayer 復元</span>: "
    "元色に戻す<br><b>独自プリセットの作り方:</b><br>&nbsp;&nbsp;ツールバー「■ 一括色」(Ctrl+Shift+B) "
    "でレイヤごとに色を設定 → 「保存」ボタンで好きな名前を付ける → ここに表示される");

QuickWorkflowDialog::QuickWorkflowDialog(PresetStore& store, RecentFiles& recent, QWidget* parent)
    : QDialog(parent), _store(store), _recent(recent) {
    setWindowTitle(QStringLiteral("クイック色編集"));
    resize(640, 540);
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);

    auto* help_group = new QGroupBox(QStringLiteral("📘 使い方"), this);
    auto* help_layout = new QVBoxLayout(help_group);
    auto* help = new QLabel(QUICK_WORKFLOW_HELP, help_group);
    help->setTextFormat(Qt::RichText);
    help->setWordWrap(true);
    // The smaller font has to be set before the height is measured below, or the reserved height
    // would be that of the larger or smaller default text.
    QFont small = help->font();
    small.setPointSize(9);
    help->setFont(small);
    // A wrapped label inside a group box does not pass on the height it needs
    // at the dialog's width; without this its last lines are cut off.
    help->setMinimumHeight(help->heightForWidth(HELP_WIDTH));
    help_layout->addWidget(help);
    layout->addWidget(help_group);

    auto* file_group = new QGroupBox(QStringLiteral("1. DXFファイル"), this);
    auto* file_row = new QHBoxLayout(file_group);
    file_label = new QLabel(QStringLiteral("ファイルをドロップまたは選択"), file_group);
    file_row->addWidget(file_label, 1);
    auto* browse = new QPushButton(QStringLiteral("参照..."), file_group);
    connect(browse, &QPushButton::clicked, this, [this] { _browse(); });
    file_row->addWidget(browse);
    layout->addWidget(file_group);

    auto* preset_group = new QGroupBox(QStringLiteral("2. プリセット適用"), this);
    auto* preset_layout = new QVBoxLayout(preset_group);
    preset_list = new QListWidget(preset_group);
    // The names are read once, when the dialog is built. Each entry's text is later the key with
    // which _run() looks the preset up, so it must stay the bare name.
    const std::vector<std::string> names = _store.names();
    if (names.empty()) {
        preset_list->addItem(EMPTY_STORE_ENTRY);
        preset_list->setEnabled(false);
    } else {
        for (const std::string& name : names) preset_list->addItem(q(name));
    }
    preset_list->setCurrentRow(0);
    preset_layout->addWidget(preset_list);
    layout->addWidget(preset_group, 1);

    backup_check = new QCheckBox(QStringLiteral("上書き保存前に .bak バックアップ作成"), this);
    // The setting gives the starting state only; a change of the tick applies to runs from this
    // dialog and is not written back here.
    backup_check->setChecked(make_bak_enabled());
    layout->addWidget(backup_check);

    run_button = new QPushButton(QStringLiteral("実行"), this);
    connect(run_button, &QPushButton::clicked, this, [this] { _run(); });
    layout->addWidget(run_button);
    status_label = new QLabel(QString(), this);
    layout->addWidget(status_label);
}

void QuickWorkflowDialog::_set_source(const QString& path) {
    source = path;
    file_label->setText(QFileInfo(path).fileName());
}

// toLocalFile() is empty for a URL that is not a local file, so such entries are skipped. From a
// web address, "notes.txt", "plan.dwg" and "b.dxf", in that order, "plan.dwg" becomes the source
// and "b.dxf" is not looked at.
bool QuickWorkflowDialog::_take_urls(const QList<QUrl>& urls) {
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        if (!path.isEmpty() && is_drawing_path(path)) {
            _set_source(path);
            return true;
        }
    }
    return false;
}

// Accepts a drag with any URLs; the file type is checked at the drop.
void QuickWorkflowDialog::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

// A drop without a suitable file is not accepted, and the source chosen earlier stays.
void QuickWorkflowDialog::dropEvent(QDropEvent* event) {
    if (_take_urls(event->mimeData()->urls())) event->acceptProposedAction();
}

void QuickWorkflowDialog::_browse() {
    const QString path =
        ask_file(hooks, this, QStringLiteral("図面を選択"),
                 QStringLiteral("図面 (*.dxf *.dwg *.jww);;DXF (*.dxf);;DWG (*.dwg);;JWW (*.jww);;All (*)"), false);
    // A cancelled dialog gives "" and leaves the earlier source in place.
    if (!path.isEmpty()) _set_source(path);
}

void QuickWorkflowDialog::_run() {
    if (source.isEmpty()) {
        ask_box(hooks, this, QMessageBox::Warning, QStringLiteral("エラー"), QStringLiteral("ファイルを選択してください"));
        return;
    }
    // A disabled list holds just the placeholder, so its current row is not used as a preset name.
    // A missing row and a name the store no longer knows both end in the same warning.
    const QListWidgetItem* item = preset_list->isEnabled() ? preset_list->currentItem() : nullptr;
    const std::optional<ColorPreset> preset = item ? _store.get(item->text().toStdString()) : std::nullopt;
    if (!preset) {
        ask_box(hooks, this, QMessageBox::Warning, QStringLiteral("エラー"), QStringLiteral("プリセットを選択してください"));
        return;
    }
    QString written;
    bool changed = false;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Restores the cursor on every way out of the try block. When a step throws, this
        // destructor runs before the handler, so the error box opens with the normal cursor.
        struct Restore {
            ~Restore() { QApplication::restoreOverrideCursor(); }
        } restore;
        WorkflowEngine engine;
        engine.load(source.toStdString());
        // An empty result means the preset coloured nothing. The file is saved all the same, and
        // the flag adds a line to the report.
        changed = !engine.apply_preset(*preset).empty();
        // The written path can differ from the source: "plan.dwg" leads to a DXF beside it. The
        // recent list gets this path, and only once the save has returned; a save that throws adds
        // nothing.
        written = QString::fromStdString(engine.save_inplace(backup_check->isChecked()));
        _recent.add(written);
    } catch (const std::exception& e) {  // boundary: the failure is a message box
        ask_box(hooks, this, QMessageBox::Critical, QStringLiteral("エラー"), QString::fromUtf8(e.what()));
        return;
    }
    status_label->setText(QStringLiteral("完了: ") + QFileInfo(written).fileName());
    QStringList lines;
    if (!WorkflowEngine::same_file(source.toStdString(), written.toStdString())) {
        lines << QStringLiteral("元のファイル (%1) は変更していません。").arg(QFileInfo(source).fileName())
              << QStringLiteral("色を変えた図面は DXF で保存しました:") << QDir::toNativeSeparators(written);
    } else {
        lines << QStringLiteral("クイック色編集が完了しました");
    }
    // The preset without colours still saves: say that nothing changed colour.
    if (!changed) lines << QString() << QStringLiteral("このプリセットには色の指定がないため、色は変わっていません。");
    bool shown_in_tab = false;
    // The comparison uses the written file, not the source. With "plan.dwg" open in a tab and the
    // result in a DXF beside it, there is no warning unless that DXF is open too. An unset
    // `open_files` counts as no open tabs.
    for (const QString& open : open_files ? open_files() : QStringList()) {
        shown_in_tab = shown_in_tab || WorkflowEngine::same_file(open.toStdString(), written.toStdString());
    }
    if (shown_in_tab) {
        lines << QString()
              << QStringLiteral("この図面はタブで開いています。タブの図面を保存すると、いま変えた色は元に戻って上書きされます。");
    }
    ask_box(hooks, this, shown_in_tab ? QMessageBox::Warning : QMessageBox::Information, QStringLiteral("完了"),
            lines.join(QLatin1Char('\n')));
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_quick_workflow_dialog.cpp"
