/*
 * Shows the drawing's layers in a table and collects edits without writing them to the document.
 * Colour, linetype and lineweight edits go into `changes`, new names into `renames` and removed
 * rows into `deletes`, while frozen and locked marks live only in the table cells until
 * get_view_states reads them. Edits are keyed by the name a row shows, so a rename must also
 * update the changes already recorded, and _original_name leads back to the drawing's name. Each
 * question passes through an _ask_ method, which a hook can answer in place of a real box.
 */
#include "app/layers/layer_properties_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "app/support/qt_text.h"
#include "core/base/log.h"
#include "core/commands/layer_commands.h"
#include "core/services/lineweights.h"
#include "dxf/document/tables.h"
#include "dxf/named/table_rows.h"
#include "modules/state/line_styles/line_styles.h"

namespace pelmio {
namespace {

// The mark in a freeze or lock cell is the state itself: clicks and get_view_states compare the
// cell text with MARK_ON, so both must use these same constants.
const QString MARK_ON = QStringLiteral("✓");
const QString MARK_OFF = QStringLiteral("—");
const QString RENAME_TITLE = QStringLiteral("レイヤ名の変更");
const QString DELETE_TITLE = QStringLiteral("レイヤの削除");
/// The characters a layer name may not hold, in the order the warning lists them.
const QString FORBIDDEN = QStringLiteral("<>/\\\":;?*|=`");

/// Rows that can be neither renamed nor deleted. Compared by the table's own
/// key, so that "DEFPOINTS" is the same layer as "Defpoints" here too.
bool is_fixed_layer(const std::string& name) {
    const std::string k = dxf::name_key(name);
    return k == dxf::name_key("0") || k == dxf::name_key("Defpoints");
}

// The flags leave out editing and checking, so a cell changes only through the code here. The
// table takes ownership once setItem receives the item.
QTableWidgetItem* text_item(const QString& text, bool centred = false) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (centred) item->setTextAlignment(Qt::AlignCenter);
    return item;
}

QString forbidden_list() {
    QStringList chars;
    for (QChar c : FORBIDDEN) chars << QString(c);
    return chars.join(QLatin1Char(' '));
}

} // namespace

LayerPropertiesDialog::LayerPropertiesDialog(dxf::Document& doc, QWidget* parent) : QDialog(parent), _doc(doc) {
    setWindowTitle(QStringLiteral("レイヤプロパティ"));
    setMinimumSize(700, 440);
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(QStringLiteral("「凍結」「ロック」列はクリックで切替。行を選んで下のボタンで 色/線種/線幅の変更・名前変更・削除。"
                                           "ロック中は新規作図・編集・貼り付け不可（選択・計測・スナップは可）。"),
                            this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #9a9da5; font-size: 9pt;"));
    layout->addWidget(hint);

    table = new QTableWidget(0, 7, this);
    table->setHorizontalHeaderLabels({QStringLiteral("レイヤ名"), QStringLiteral("表示"), QStringLiteral("凍結"),
                                      QStringLiteral("ロック"), QStringLiteral("色(ACI)"), QStringLiteral("線種"),
                                      QStringLiteral("線幅")});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setSectionResizeMode(COL_NAME, QHeaderView::Stretch);
    table->verticalHeader()->setVisible(false);
    layout->addWidget(table, 1);
    connect(table, &QTableWidget::itemClicked, this, [this](QTableWidgetItem* item) { _on_item_clicked(item); });

    auto* buttons = new QHBoxLayout;
    // The buttons appear in the order of this array; each entry pairs a caption with the method it
    // runs on the selected row.
    const std::pair<QString, void (LayerPropertiesDialog::*)()> actions[] = {
        {QStringLiteral("色変更"), &LayerPropertiesDialog::_edit_layer_color},
        {QStringLiteral("線種変更"), &LayerPropertiesDialog::_edit_layer_linetype},
        {QStringLiteral("線幅変更"), &LayerPropertiesDialog::_edit_layer_lineweight},
        {QStringLiteral("名前変更"), &LayerPropertiesDialog::_rename_layer},
        {QStringLiteral("削除"), &LayerPropertiesDialog::_delete_layer},
    };
    for (const auto& [text, slot] : actions) {
        auto* button = new QPushButton(text, this);
        // Push buttons in a dialog are auto-default, so without this Enter could start one of
        // these edits instead of reaching OK.
        button->setAutoDefault(false);
        // The member pointer is copied into the lambda, because the loop's binding is gone by the
        // time the button is clicked.
        connect(button, &QPushButton::clicked, this, [this, slot = slot] { (this->*slot)(); });
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Accept and reject only close the dialog. Cancel does not empty the recorded lists, so the
    // caller has to check the dialog's result before using them.
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
    _populate();
}

void LayerPropertiesDialog::_populate() {
    // Drops the old rows with their items first. The rows are then filled from the document, so
    // edits recorded but not yet applied would not show after a second call.
    table->setRowCount(0);
    const std::vector<dxf::RowPtr>& rows = _doc.layers().rows();
    table->setRowCount(static_cast<int>(rows.size()));
    int r = 0;
    for (const dxf::RowPtr& row : rows) {
        const dxf::Layer layer(row);
        const std::string name = row->name();
        // These values stand if reading fails. The lineweight is read first: if that throws, both
        // defaults remain, while a failure on the linetype keeps the lineweight already read.
        // Either way the row is still listed and the error goes to the log.
        int lineweight = -3;
        std::string linetype = "Continuous";
        try {
            lineweight = layer.lineweight();
            if (auto stored = row->get("linetype")) {
                // A value of another type or an empty text leaves "Continuous" in place.
                if (const auto* text = std::get_if<std::string>(&*stored); text && !text->empty()) linetype = *text;
            }
        } catch (const std::exception& e) {
            log_line("layers", std::string("a layer's lineweight or linetype could not be read: ") + e.what());
        }
        table->setItem(r, COL_NAME, text_item(name.empty() ? QStringLiteral("0") : q(name)));
        table->setItem(r, COL_STATE, text_item(layer.is_on() ? QStringLiteral("ON") : QStringLiteral("OFF"), true));
        table->setItem(r, COL_FREEZE, text_item(layer.is_frozen() ? MARK_ON : MARK_OFF, true));
        table->setItem(r, COL_LOCK, text_item(layer.is_locked() ? MARK_ON : MARK_OFF, true));
        table->setItem(r, COL_COLOR, text_item(QString::number(layer.color())));
        table->setItem(r, COL_LT, text_item(q(linetype)));
        QTableWidgetItem* lw = text_item(q(lineweight_label(lineweight)));
        // The cell shows a label, so the number is kept beside it; _edit_layer_lineweight reads it
        // back from here and must update both together.
        lw->setData(Qt::UserRole, lineweight);
        table->setItem(r, COL_LW, lw);
        ++r;
    }
}

void LayerPropertiesDialog::_on_item_clicked(QTableWidgetItem* item) {
    // The column test keeps a click on a name, colour or other cell from being turned into a mark.
    if (!item || (item->column() != COL_FREEZE && item->column() != COL_LOCK)) return;
    item->setText(item->text() == MARK_ON ? MARK_OFF : MARK_ON);
}

int LayerPropertiesDialog::_row() const {
    const int row = table->currentRow();
    // The name item is tested too, since _name_at dereferences it without a check. Callers must
    // stop on -1 before they use the row.
    return row >= 0 && row < table->rowCount() && table->item(row, COL_NAME) ? row : -1;
}

QString LayerPropertiesDialog::_name_at(int row) const { return table->item(row, COL_NAME)->text(); }

void LayerPropertiesDialog::_edit_layer_color() {
    const int row = _row();
    if (row < 0) return;
    const QString name = _name_at(row);
    bool ok = false;
    int current = table->item(row, COL_COLOR)->text().toInt(&ok);
    // Used only when the cell's text is not a number.
    if (!ok) current = 7;
    const std::optional<int> aci =
        _ask_int(QStringLiteral("レイヤ色"), name + QStringLiteral(" の ACI色番号:"), current, 1, 255);
    if (!aci) return;
    table->item(row, COL_COLOR)->setText(QString::number(*aci));
    // Each accepted answer is appended, even if it equals the present colour. Two edits of one
    // layer, say 3 and then 5, leave two entries in that order, so the later one must be applied
    // last.
    changes.push_back({name.toStdString(), *aci, std::nullopt, std::nullopt});
}

void LayerPropertiesDialog::_edit_layer_linetype() {
    const int row = _row();
    if (row < 0) return;
    const QString name = _name_at(row);
    const std::vector<line_styles::Choice> rows = line_styles::choices(_doc);
    QStringList labels;
    for (const line_styles::Choice& c : rows) labels << q(c.label);
    const std::optional<QString> chosen =
        _ask_item(QStringLiteral("線種"), name + QStringLiteral(" の線種:"), labels, 0);
    if (!chosen) return;
    // Labels and rows were built in the same order, so the label's position is also the index of
    // the linetype. An answer that is not in the list gives -1 and changes nothing.
    const int index = static_cast<int>(labels.indexOf(*chosen));
    if (index < 0) return;
    const std::string& linetype = rows[static_cast<std::size_t>(index)].name;
    // The cell and the recorded change take the linetype's name, not the longer or different label
    // the list may have shown.
    table->item(row, COL_LT)->setText(q(linetype));
    changes.push_back({name.toStdString(), std::nullopt, linetype, std::nullopt});
}

void LayerPropertiesDialog::_edit_layer_lineweight() {
    const int row = _row();
    if (row < 0) return;
    const QString name = _name_at(row);
    QTableWidgetItem* cell = table->item(row, COL_LW);
    bool ok = false;
    int current = cell->data(Qt::UserRole).toInt(&ok);
    if (!ok) current = -3;
    // The choices are built around the present width, and the index that comes with them
    // preselects a row in the list.
    const LineweightChoices choices = lineweight_choices(current);
    QStringList labels;
    for (const std::string& label : choices.labels) labels << q(label);
    const QString prompt = name + QStringLiteral(" の線幅 (現在: ") + q(lineweight_label(current)) +
                           QStringLiteral(")\n一覧から選択 (ホイール/↑↓ で送れます):");
    const std::optional<QString> chosen = _ask_item(QStringLiteral("線幅"), prompt, labels, choices.index);
    if (!chosen) return;
    const int index = static_cast<int>(labels.indexOf(*chosen));
    if (index < 0) return;
    // Labels and values are parallel: the position of the chosen label selects the number to
    // store.
    const int value = choices.values[static_cast<std::size_t>(index)];
    // The current row chosen again is no change: recording it would also ask
    // the library to store a non-standard width another program wrote, which
    // it refuses, and the whole batch would fail.
    if (value == current) return;
    cell->setText(q(lineweight_label(value)));
    cell->setData(Qt::UserRole, value);
    changes.push_back({name.toStdString(), std::nullopt, std::nullopt, value});
}

void LayerPropertiesDialog::_rename_layer() {
    const int row = _row();
    if (row < 0) return;
    const QString present = _name_at(row);
    const std::string present_s = present.toStdString();
    if (is_fixed_layer(present_s)) {
        _ask_box(QMessageBox::Information, RENAME_TITLE,
                 QStringLiteral("レイヤ '%1' の名前は変更できません。").arg(present), QMessageBox::Ok);
        return;
    }
    const std::optional<QString> answer =
        _ask_text(RENAME_TITLE, QStringLiteral("'%1' の新しい名前:").arg(present), present);
    if (!answer) return;
    const QString wanted = answer->trimmed();
    // The comparison is exact, so changing only the case, such as "Wall" to "WALL", goes on as a
    // real rename.
    if (wanted.isEmpty() || wanted == present) return;
    const std::string wanted_s = wanted.toStdString();
    const std::string wanted_key = dxf::name_key(wanted_s);
    bool refused = std::any_of(FORBIDDEN.begin(), FORBIDDEN.end(), [&](QChar c) { return wanted.contains(c); });
    // The layer table compares names by key: another row, a layer deleted here
    // (the renames run before the deletes) or a protected name would make the
    // batch fail midway, so they are refused now. The row's own case change is fine.
    for (int r = 0; r < table->rowCount() && !refused; ++r) {
        if (r != row && dxf::name_key(_name_at(r).toStdString()) == wanted_key) refused = true;
    }
    for (const std::string& gone : deletes) {
        // A deleted row blocks both of its names. If "A" was renamed to "B" and then deleted,
        // `deletes` holds "B" and _original_name gives "A", so neither can be taken by another
        // row.
        if (dxf::name_key(gone) == wanted_key || dxf::name_key(_original_name(gone)) == wanted_key) refused = true;
    }
    if (is_fixed_layer(wanted_s)) refused = true;
    if (refused) {
        _ask_box(QMessageBox::Warning, RENAME_TITLE,
                 QStringLiteral("使えない文字 (") + forbidden_list() + QStringLiteral(") を含むか、同名のレイヤがあります。"),
                 QMessageBox::Ok);
        return;
    }
    table->item(row, COL_NAME)->setText(wanted);
    // Earlier edits follow the row to its new name. A colour recorded for "A" is found under "B"
    // after the rename; otherwise it would name a layer that no longer exists when the batch looks
    // for it.
    for (Change& c : changes) {
        if (c.name == present_s) c.name = wanted_s;
    }
    // Successive renames collapse into one pair. "A" to "B" adds (A, B); "B" to "C" finds that
    // pair by its second name and makes it (A, C); "C" back to "A" removes it.
    const auto pair = std::find_if(renames.begin(), renames.end(), [&](const auto& p) { return p.second == present_s; });
    if (pair == renames.end()) {
        renames.emplace_back(present_s, wanted_s);
    } else if (pair->first == wanted_s) {
        // Back to the drawing's own spelling: nothing to rename any more.
        renames.erase(pair);
    } else {
        pair->second = wanted_s;
    }
}

void LayerPropertiesDialog::_delete_layer() {
    const int row = _row();
    if (row < 0) return;
    const QString name = _name_at(row);
    const std::string name_s = name.toStdString();
    if (is_fixed_layer(name_s)) {
        _ask_box(QMessageBox::Information, DELETE_TITLE, QStringLiteral("レイヤ '%1' は削除できません。").arg(name),
                 QMessageBox::Ok);
        return;
    }
    // The document still knows the layer by its old name, so the count has to be made under the
    // original one.
    const int count = count_entities_on_layer(_doc, _original_name(name_s));
    const QString question =
        count > 0 ? QStringLiteral("レイヤ '%1' には %2 個の図形があります。\n図形をレイヤ '0' へ移してから削除しますか？ (Undo で戻せます)")
                        .arg(name)
                        .arg(count)
                  : QStringLiteral("レイヤ '%1' を削除しますか？").arg(name);
    // Closing the question or answering No leaves the row and the lists untouched.
    if (_ask_box(QMessageBox::Question, DELETE_TITLE, question, QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    table->removeRow(row);
    // Edits of a layer about to go are pointless, so they are dropped. A rename pair is kept,
    // because `deletes` holds the shown name and _original_name still needs the pair to resolve
    // it.
    std::erase_if(changes, [&](const Change& c) { return c.name == name_s; });
    deletes.push_back(name_s);
}

// Searches the pairs by their new name with an exact, case-sensitive comparison, unlike the key
// comparison used when a new name is checked.
std::string LayerPropertiesDialog::_original_name(const std::string& name) const {
    for (const auto& [old_name, new_name] : renames) {
        if (new_name == name) return old_name;
    }
    return name;
}

// Deleted rows are already out of the table and so are missing here. Names are the shown ones,
// which for a renamed layer differ from those in the document.
std::vector<LayerPropertiesDialog::ViewState> LayerPropertiesDialog::get_view_states() const {
    std::vector<ViewState> out;
    for (int r = 0; r < table->rowCount(); ++r) {
        out.push_back({_name_at(r).toStdString(), table->item(r, COL_FREEZE)->text() == MARK_ON,
                       table->item(r, COL_LOCK)->text() == MARK_ON});
    }
    return out;
}

// The flag, not the number, tells a cancelled box from an answer, since getInt returns a number in
// both cases.
std::optional<int> LayerPropertiesDialog::_ask_int(const QString& title, const QString& label, int value, int min,
                                                   int max) {
    if (int_hook) return int_hook(title, label, value, min, max);
    bool ok = false;
    const int answer = QInputDialog::getInt(this, title, label, value, min, max, 1, &ok);
    return ok ? std::optional<int>(answer) : std::nullopt;
}

// The list is not editable, so the box itself can only return one of the items; a hook is not
// bound by that, which is why callers check the index.
std::optional<QString> LayerPropertiesDialog::_ask_item(const QString& title, const QString& label,
                                                        const QStringList& items, int current) {
    if (item_hook) return item_hook(title, label, items, current);
    bool ok = false;
    const QString answer = QInputDialog::getItem(this, title, label, items, current, false, &ok);
    return ok ? std::optional<QString>(answer) : std::nullopt;
}

std::optional<QString> LayerPropertiesDialog::_ask_text(const QString& title, const QString& label,
                                                        const QString& text) {
    if (text_hook) return text_hook(title, label, text);
    bool ok = false;
    const QString answer = QInputDialog::getText(this, title, label, QLineEdit::Normal, text, &ok);
    return ok ? std::optional<QString>(answer) : std::nullopt;
}

QMessageBox::StandardButton LayerPropertiesDialog::_ask_box(QMessageBox::Icon icon, const QString& title,
                                                            const QString& text,
                                                            QMessageBox::StandardButtons buttons) {
    if (box_hook) return box_hook(icon, title, text, buttons);
    QMessageBox box(icon, title, text, buttons, this);
    // Where No is offered it becomes the default, so pressing Enter by habit does not confirm a
    // deletion.
    if (buttons.testFlag(QMessageBox::No)) box.setDefaultButton(QMessageBox::No);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_layer_properties_dialog.cpp"
