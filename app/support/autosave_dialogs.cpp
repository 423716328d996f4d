/*
 * Lets the user recover or discard autosaved drawings, and edit the autosave and backup settings.
 * In the recovery dialog, table row r stands for element r of _entries, and the table is rebuilt
 * from that vector after each change. Opening and discarding both read the selection, act on the
 * entries, erase the finished ones and refill the table. The settings dialog fills its widgets
 * from the constructor arguments and hands their state back through values().
 */
#include "app/support/autosave_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <exception>
#include <set>
#include <typeinfo>

#include "app/support/qt_text.h"

namespace pelmio {

namespace {

QLabel* wrapped(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

const QString NEWER_TIP = QStringLiteral(
    "元のファイルは、この自動保存のあとに保存されています。開くと、元のファイルより古い内容になります。");

} // namespace

// The order must match the column numbers fill_table passes to setItem; the size also sets the
// table's column count.
const QStringList AutosaveRecoveryDialog::COLUMNS = {QStringLiteral("元のファイル名"), QStringLiteral("自動保存の時刻"),
                                                     QStringLiteral("図形数"), QStringLiteral("状態")};
const QString AutosaveRecoveryDialog::UNREADABLE = QStringLiteral("読めません");
const QString AutosaveRecoveryDialog::NEWER_ORIGINAL = QStringLiteral("元の図面の方が新しい");

AutosaveRecoveryDialog::AutosaveRecoveryDialog(std::vector<autosave::AutosaveEntry> entries, Opener opener,
                                               QWidget* parent)
    : QDialog(parent), _entries(std::move(entries)), _opener(std::move(opener)) {
    setWindowTitle(QStringLiteral("自動保存からの復元"));
    setModal(true);
    setMinimumWidth(700);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(wrapped(QStringLiteral("前回、Pelmio が正しく終了しませんでした。\n"
                                             "自動保存された図面が残っています。開く図面を選んでください。"),
                              this));

    table = new QTableWidget(0, static_cast<int>(COLUMNS.size()), this);
    table->setHorizontalHeaderLabels(COLUMNS);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->setTextElideMode(Qt::ElideMiddle);
    table->setWordWrap(false);
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < static_cast<int>(COLUMNS.size()); ++c) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    layout->addWidget(table, 1);

    layout->addWidget(wrapped(QStringLiteral("［開く］ 新しいタブに、保存していない図面として開きます (残すときは「名前を付けて保存」)。\n"
                                             "［捨てる］ 選んだ自動保存を消します (元に戻せません)。\n"
                                             "［あとで］ 何もしません。次に起動したときに、もう一度お聞きします。"),
                              this));

    auto* row = new QHBoxLayout();
    row->addStretch(1);
    btn_open = new QPushButton(QStringLiteral("開く"), this);
    btn_open->setDefault(true);
    btn_discard = new QPushButton(QStringLiteral("捨てる"), this);
    btn_later = new QPushButton(QStringLiteral("あとで"), this);
    row->addWidget(btn_open);
    row->addWidget(btn_discard);
    row->addWidget(btn_later);
    layout->addLayout(row);

    connect(table, &QTableWidget::itemSelectionChanged, this, &AutosaveRecoveryDialog::update_buttons);
    // The position of the double-clicked cell is not used: the action runs on the whole selection,
    // as with the button.
    connect(table, &QTableWidget::cellDoubleClicked, this, [this] { open_selected(); });
    connect(btn_open, &QPushButton::clicked, this, [this] { open_selected(); });
    connect(btn_discard, &QPushButton::clicked, this, [this] { discard_selected(); });
    connect(btn_later, &QPushButton::clicked, this, &QDialog::reject);

    // The rows must exist before select_readable runs, because select_rows skips numbers beyond
    // the table's row count.
    fill_table();
    // Every drawing of a crash opens with one press.
    select_readable();
}

// Rebuilds all rows from _entries, so that a row number can be used directly as an index into the
// vector. The selection is lost on the way.
void AutosaveRecoveryDialog::fill_table() {
    // Keeps itemSelectionChanged from calling update_buttons while rows and entries are out of
    // step; the call at the end makes up for it.
    const QSignalBlocker block(table);
    table->clearSelection();
    table->setRowCount(static_cast<int>(_entries.size()));
    for (int r = 0; r < static_cast<int>(_entries.size()); ++r) {
        const autosave::AutosaveEntry& e = _entries[static_cast<std::size_t>(r)];
        const QString folder = q(e.folder());
        auto* name = new QTableWidgetItem(q(e.display_name()) +
                                          (folder.isEmpty() ? QString() : QStringLiteral("（") + folder + QStringLiteral("）")));
        if (e.original_path) name->setToolTip(q(*e.original_path));
        auto* when = new QTableWidgetItem(q(e.saved_text()));
        // An absent count shows a dash, so that it cannot be mistaken for a drawing with 0
        // entities.
        auto* count = new QTableWidgetItem(e.entity_count ? with_thousands(*e.entity_count) : QStringLiteral("—"));
        count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* state = new QTableWidgetItem();
        // Unreadable wins over a newer original, since such an entry cannot be opened anyway. A
        // readable entry whose original is not newer keeps an empty state cell.
        if (!e.readable) {
            state->setText(UNREADABLE);
        } else if (e.original_is_newer()) {
            state->setText(NEWER_ORIGINAL);
            state->setToolTip(NEWER_TIP);
        }
        // The newer-original tip has priority. A readable entry with a problem but no newer
        // original shows the problem as a tooltip on an empty cell.
        if (!e.problem.empty() && state->toolTip().isEmpty()) state->setToolTip(q(e.problem));
        table->setItem(r, 0, name);
        table->setItem(r, 1, when);
        table->setItem(r, 2, count);
        table->setItem(r, 3, state);
    }
    update_buttons();
}

// Open needs at least one readable entry in the selection, Discard just a selected row. With a
// single unreadable row selected, Open is off and Discard is on.
void AutosaveRecoveryDialog::update_buttons() {
    const std::vector<int> rows = selected_rows();
    const bool any_readable = std::any_of(rows.begin(), rows.end(), [this](int r) {
        return _entries[static_cast<std::size_t>(r)].readable;
    });
    btn_open->setEnabled(any_readable);
    btn_discard->setEnabled(!rows.empty());
}

// The set gives ascending, unique numbers, which the back-to-front erasing in open_selected and
// discard_selected relies on. The range check lets callers index _entries without testing again.
std::vector<int> AutosaveRecoveryDialog::selected_rows() const {
    std::set<int> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        if (index.row() >= 0 && index.row() < static_cast<int>(_entries.size())) rows.insert(index.row());
    return {rows.begin(), rows.end()};
}

void AutosaveRecoveryDialog::select_rows(const std::vector<int>& rows) {
    {
        const QSignalBlocker block(table);
        table->clearSelection();
        // Collects all rows first and applies them in one step. Each range spans the first to the
        // last column, because selectedRows() reports just the rows that are selected in full.
        QItemSelection selection;
        for (int r : rows) {
            if (r < 0 || r >= table->rowCount()) continue;
            selection.select(table->model()->index(r, 0), table->model()->index(r, table->columnCount() - 1));
        }
        table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    // The blocked table sent no itemSelectionChanged, so the buttons are brought up to date here.
    update_buttons();
}

void AutosaveRecoveryDialog::select_readable() {
    std::vector<int> rows;
    for (int r = 0; r < static_cast<int>(_entries.size()); ++r)
        if (_entries[static_cast<std::size_t>(r)].readable) rows.push_back(r);
    select_rows(rows);
}

// Tries each selected readable entry and notes the row numbers that opened. Nothing is erased
// inside the loop, so the remaining row numbers stay valid. If none opened, the dialog stays up
// and shows the failed entries as unreadable.
int AutosaveRecoveryDialog::open_selected() {
    std::vector<std::size_t> opened;
    for (int r : selected_rows()) {
        autosave::AutosaveEntry& entry = _entries[static_cast<std::size_t>(r)];
        if (!entry.readable) continue;
        std::optional<QString> failure;
        try {
            failure = _opener(entry);
        } catch (const std::exception& e) {  // boundary: the failure is this entry's message in the dialog
            const QString text = QString::fromUtf8(e.what());
            // An exception without text falls back to its type name, because an empty failure text
            // would count as success in the test below.
            failure = text.isEmpty() ? QString::fromLatin1(typeid(e).name()) : text;
        }
        if (failure && !failure->isEmpty()) {
            // It stays on disk and is offered again at the next start.
            entry.readable = false;
            // fill_table shows this text as the tooltip of the state cell.
            entry.problem = failure->toStdString();
            continue;
        }
        opened.push_back(static_cast<std::size_t>(r));
    }
    // Adds up over repeated calls, while the return value counts this call alone.
    opened_count += static_cast<int>(opened.size());
    // Erases from the back, so that earlier indices stay valid. With rows 0 and 2 opened out of
    // three, 2 goes first, then 0, and the old row 1 is left.
    for (auto it = opened.rbegin(); it != opened.rend(); ++it) _entries.erase(_entries.begin() + static_cast<long>(*it));
    fill_table();
    // One success is enough to close, even if other selected entries failed.
    if (!opened.empty()) accept();
    return static_cast<int>(opened.size());
}

// Unlike opening, this also takes unreadable entries. It returns 0 when nothing is selected or the
// question is not answered with Yes.
int AutosaveRecoveryDialog::discard_selected() {
    const std::vector<int> rows = selected_rows();
    if (rows.empty()) return 0;
    const QString title = QStringLiteral("自動保存を捨てる");
    const QString text = QStringLiteral("選んだ ") + QString::number(rows.size()) +
                         QStringLiteral(" 件の自動保存を消します。元に戻せません。\nよろしいですか?");
    QMessageBox::StandardButton answer = QMessageBox::No;
    if (question_hook) {
        answer = question_hook(title, text);
    } else {
        // No is the default button, so pressing Enter by reflex does not delete anything.
        answer = QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    }
    if (answer != QMessageBox::Yes) return 0;
    for (int r : rows) {
        // A file left behind is listed again at the next start.
        autosave::discard_entry(_entries[static_cast<std::size_t>(r)]);
    }
    // Back to front again, so that each erase leaves the smaller row numbers valid.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) _entries.erase(_entries.begin() + *it);
    fill_table();
    // The dialog stays open while entries remain, so that the user can still open or discard
    // those.
    if (_entries.empty()) accept();
    return static_cast<int>(rows.size());
}

// An ignored wheel event goes on to the parent widget. Focus makes no difference here; typing and
// the arrow buttons still change the value.
void WheelProofSpinBox::wheelEvent(QWheelEvent* event) { event->ignore(); }

AutosaveSettingsDialog::AutosaveSettingsDialog(bool enabled, int interval_min, bool make_bak, const QString& folder,
                                               bool env_disabled, int recoverable, QWidget* parent,
                                               FolderAction open_folder)
    : QDialog(parent), _folder(folder), _open_folder(std::move(open_folder)) {
    setWindowTitle(QStringLiteral("自動保存とバックアップの設定"));
    setModal(true);
    setMinimumWidth(640);
    auto* layout = new QVBoxLayout(this);

    auto* autosave_group = new QGroupBox(QStringLiteral("自動保存"), this);
    auto* a = new QVBoxLayout(autosave_group);
    chk_enabled = new QCheckBox(QStringLiteral("編集中の図面を、決まった間隔で自動保存する"), autosave_group);
    chk_enabled->setChecked(enabled);
    a->addWidget(chk_enabled);
    auto* interval_row = new QHBoxLayout();
    interval_row->addWidget(new QLabel(QStringLiteral("間隔:"), autosave_group));
    spin_interval = new WheelProofSpinBox(autosave_group);
    // The range must be set before the value, because a spin box clamps setValue to the range it
    // has at that moment.
    spin_interval->setRange(autosave::MIN_INTERVAL_MIN, autosave::MAX_INTERVAL_MIN);
    spin_interval->setSuffix(QStringLiteral(" 分ごと"));
    spin_interval->setValue(autosave::clamp_interval(interval_min));
    // Strong focus takes Tab and clicks but not the wheel, so scrolling past does not move the
    // focus here.
    spin_interval->setFocusPolicy(Qt::StrongFocus);
    // toggled is emitted on a change alone, so the starting state is set by hand; the connection
    // below keeps the two in step afterwards.
    spin_interval->setEnabled(enabled);
    interval_row->addWidget(spin_interval);
    interval_row->addStretch(1);
    a->addLayout(interval_row);
    connect(chk_enabled, &QCheckBox::toggled, spin_interval, &QWidget::setEnabled);
    lbl_about = wrapped(QStringLiteral("自動保存は、元のファイルとは別の場所に書きます。元のファイルは、保存するまで変わりません。\n"
                                       "Pelmio が正しく終了しなかったときは、次に起動したときに、自動保存から復元できます。\n"
                                       "保存したとき・図面を閉じたとき・Pelmio を終了したときに、自動保存は消えます。"),
                        autosave_group);
    a->addWidget(lbl_about);
    lbl_env = wrapped(QStringLiteral("この起動では、自動保存は止まっています (環境変数 PELMIO_AUTOSAVE=0 が指定されています)。"),
                      autosave_group);
    // The notice does not lock the controls: the settings can still be edited while the
    // environment variable holds autosave off for this run.
    lbl_env->setVisible(env_disabled);
    a->addWidget(lbl_env);
    lbl_folder = wrapped(QStringLiteral("自動保存フォルダ: ") + folder, autosave_group);
    lbl_folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    a->addWidget(lbl_folder);
    auto* button_row = new QHBoxLayout();
    btn_folder = new QPushButton(QStringLiteral("自動保存フォルダを開く"), autosave_group);
    btn_recovery = new QPushButton(QStringLiteral("前回の自動保存を確認..."), autosave_group);
    btn_recovery->setEnabled(recoverable > 0);
    btn_recovery->setToolTip(recoverable > 0
                                 ? QStringLiteral("Pelmio が正しく終了しなかったときに残った自動保存の一覧を出します。")
                                 : QStringLiteral("残っている自動保存はありません。"));
    button_row->addWidget(btn_folder);
    button_row->addWidget(btn_recovery);
    button_row->addStretch(1);
    a->addLayout(button_row);
    connect(btn_folder, &QPushButton::clicked, this, [this] {
        // The action may be left out, and calling an empty std::function would throw. Its result
        // is not used.
        if (_open_folder) _open_folder(_folder);
    });
    connect(btn_recovery, &QPushButton::clicked, this, [this] {
        // Set before accept(), so that the flag is already there when the caller gets control
        // back. The dialog closes as with OK, so edited settings count as accepted too.
        want_recovery = true;
        accept();
    });
    layout->addWidget(autosave_group);

    auto* bak_group = new QGroupBox(QStringLiteral("上書き保存のバックアップ"), this);
    auto* b = new QVBoxLayout(bak_group);
    chk_bak = new QCheckBox(QStringLiteral("上書き保存のとき、前の内容を .bak に残す"), bak_group);
    chk_bak->setChecked(make_bak);
    b->addWidget(chk_bak);
    b->addWidget(wrapped(QStringLiteral("保存先と同じフォルダに「元の名前.bak」(例: 平面図.dxf.bak) を作ります。\n"
                                        "残すのは 1 つ前の内容だけです。\n"
                                        "元に戻すときは、.bak のファイル名から「.bak」を外して開いてください。"),
                         bak_group));
    layout->addWidget(bak_group);

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Reads the widgets as they stand, whether the dialog was accepted or cancelled, so the caller
// must check the result first. The interval is returned even when autosave is unchecked.
std::tuple<bool, int, bool> AutosaveSettingsDialog::values() const {
    return {chk_enabled->isChecked(), spin_interval->value(), chk_bak->isChecked()};
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_autosave_dialogs.cpp"
