/*
 * Lets the user put together a selection condition and shows at once how many entities it would
 * match. A change of scope fetches the signatures through the callback, tallies them and refills
 * the lists and drop-downs; a change of a tick or a drop-down only counts again over the
 * signatures already held. The widgets themselves store the choices, and the caller reads
 * condition, how and scope from them after the dialog is accepted. Nothing is selected here.
 */
#include "app/selection/quick_select_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <optional>
#include <set>

#include "app/support/qt_text.h"
#include "app/selection/select_support.h"
#include "core/base/log.h"

namespace pelmio {
namespace {

QString counted(const QString& label, std::size_t n) { return label + QStringLiteral("  (") + grouped_count(n) + ')'; }

/// A colour key as one number for a drop-down's item data.
qlonglong packed(const ColorKey& key) {
    // Bit 32 lies above the 32-bit value and marks an RGB key, so equal values of the two kinds
    // stay apart: 255 as ACI packs to 255, as RGB to 4294967296 + 255 = 4294967551.
    return (key.kind == ColorKey::Kind::Rgb ? (qlonglong(1) << 32) : 0) | qlonglong(key.value);
}

ColorKey unpacked(qlonglong v) {
    // Reverses packed: 4294967551 shifted right by 32 gives 1, hence RGB, and the mask leaves 255.
    return {(v >> 32) ? ColorKey::Kind::Rgb : ColorKey::Kind::Aci, static_cast<std::uint32_t>(v & 0xFFFFFFFFll)};
}

QListWidget* tick_list(QWidget* parent) {
    auto* list = new QListWidget(parent);
    // The check marks carry the choice, so highlighting rows is turned off to avoid a second,
    // meaningless kind of selection.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    return list;
}

// Reads the stored key and not the shown text, because the text includes a count that changes with
// the scope.
std::set<QString> ticked_keys(const QListWidget* list) {
    std::set<QString> out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked) out.insert(list->item(i)->data(Qt::UserRole).toString());
    return out;
}

/// Refills a tick list from the inventory, keeping the ticks of keys still present.
void refill(QListWidget* list, const std::vector<std::pair<std::string, std::size_t>>& entries,
            const std::function<QString(const std::string&)>& label) {
    // Has to be read before the clear, which deletes the items with their ticks. A key missing
    // from the new entries loses its tick for good: going back to the former scope does not bring
    // it back.
    const std::set<QString> before = ticked_keys(list);
    list->clear();
    for (const auto& [name, n] : entries) {
        // Constructing the item with the list as parent appends it and makes the list its owner.
        auto* item = new QListWidgetItem(counted(label(name), n), list);
        const QString key = q(name);
        item->setData(Qt::UserRole, key);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(before.count(key) ? Qt::Checked : Qt::Unchecked);
    }
}

/// Refills a drop-down after "指定しない", keeping the choice when its key is still present.
void refill(QComboBox* combo, const std::vector<std::pair<QString, QVariant>>& entries) {
    const QVariant before = combo->currentData();
    combo->clear();
    // Added without item data, so its currentData is invalid; that is how the rest of the dialog
    // recognises that no condition is set.
    combo->addItem(QStringLiteral("指定しない"));
    for (const auto& [text, key] : entries) combo->addItem(text, key);
    // An invalid value means the first entry was chosen, so no search is needed; that case and a
    // key no longer present both fall back to index 0.
    const int at = before.isValid() ? combo->findData(before) : -1;
    combo->setCurrentIndex(at < 0 ? 0 : at);
}

// No tick gives nullopt rather than an empty set, matching the list titles, which say that no mark
// means everything.
std::optional<Condition::Names> names_of(const QListWidget* list) {
    const std::set<QString> keys = ticked_keys(list);
    if (keys.empty()) return std::nullopt;
    Condition::Names out;
    for (const QString& key : keys) out.insert(key.toStdString());
    return out;
}

} // namespace

// Whether there is a selection is fixed for the life of the dialog: without one, the selection
// scope and the add and remove choices stay disabled, leaving the whole drawing and a new
// selection.
QuickSelectDialog::QuickSelectDialog(QWidget* parent, SignaturesOf signatures_of, bool has_selection)
    : QDialog(parent), _signatures_of(std::move(signatures_of)) {
    setWindowTitle(QStringLiteral("条件で選択"));
    // Wide enough for both list titles side by side.
    setMinimumWidth(760);
    auto* root = new QVBoxLayout(this);

    auto* scope_box = new QGroupBox(QStringLiteral("対象"), this);
    auto* scope_row = new QHBoxLayout(scope_box);
    scope_all = new QRadioButton(QStringLiteral("図面全体"), scope_box);
    scope_selection = new QRadioButton(QStringLiteral("いまの選択の中"), scope_box);
    scope_all->setChecked(true);
    scope_selection->setEnabled(has_selection);
    if (!has_selection) scope_selection->setToolTip(QStringLiteral("図形を選んでから開くと使えます"));
    scope_row->addWidget(scope_all);
    scope_row->addWidget(scope_selection);
    root->addWidget(scope_box);

    auto* lists = new QHBoxLayout;
    auto* type_box = new QGroupBox(QStringLiteral("種類 (印を付けたものだけ・印なし = すべて)"), this);
    type_list = tick_list(type_box);
    (new QVBoxLayout(type_box))->addWidget(type_list);
    auto* layer_box = new QGroupBox(QStringLiteral("レイヤ (印を付けたものだけ・印なし = すべて)"), this);
    layer_list = tick_list(layer_box);
    (new QVBoxLayout(layer_box))->addWidget(layer_list);
    lists->addWidget(type_box);
    lists->addWidget(layer_box);
    root->addLayout(lists);

    auto* form = new QFormLayout;
    color_combo = new QComboBox(this);
    linetype_combo = new QComboBox(this);
    form->addRow(QStringLiteral("色:"), color_combo);
    form->addRow(QStringLiteral("線種:"), linetype_combo);
    root->addLayout(form);

    auto* note = new QLabel(QStringLiteral("色は、図形に直接付けた色で比べます (レイヤの色で描いている図形は BYLAYER)。"), this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: gray;"));
    root->addWidget(note);

    auto* how_box = new QGroupBox(QStringLiteral("結果の扱い"), this);
    // Radio buttons exclude each other within one parent, so having their own box keeps these
    // three independent of the scope pair above.
    auto* how_row = new QHBoxLayout(how_box);
    how_new = new QRadioButton(QStringLiteral("新しく選ぶ"), how_box);
    how_add = new QRadioButton(QStringLiteral("いまの選択に足す"), how_box);
    how_remove = new QRadioButton(QStringLiteral("いまの選択から外す"), how_box);
    how_new->setChecked(true);
    how_add->setEnabled(has_selection);
    how_remove->setEnabled(has_selection);
    for (QRadioButton* b : {how_new, how_add, how_remove}) how_row->addWidget(b);
    root->addWidget(how_box);

    count_label = new QLabel(this);
    QFont bold = count_label->font();
    bold.setBold(true);
    count_label->setFont(bold);
    root->addWidget(count_label);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    choose_button = buttons->button(QDialogButtonBox::Ok);
    choose_button->setText(QStringLiteral("選ぶ"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("閉じる"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    root->addWidget(buttons);

    // Runs once the count label and the accept button exist, since it ends by updating both, and
    // before the signals are connected, so the first fill counts once.
    _rebuild();
    // Toggling one radio button of a pair fires twice; only the one turned on rebuilds.
    connect(scope_all, &QRadioButton::toggled, this, [this](bool on) {
        if (on) _rebuild();
    });
    connect(scope_selection, &QRadioButton::toggled, this, [this](bool on) {
        if (on) _rebuild();
    });
    // Ticks and drop-downs narrow the condition but not the scope, so counting again is enough and
    // the signatures are not fetched anew.
    connect(type_list, &QListWidget::itemChanged, this, [this] { _recount(); });
    connect(layer_list, &QListWidget::itemChanged, this, [this] { _recount(); });
    connect(color_combo, &QComboBox::currentIndexChanged, this, [this] { _recount(); });
    connect(linetype_combo, &QComboBox::currentIndexChanged, this, [this] { _recount(); });
}

std::string QuickSelectDialog::scope() const {
    return std::string(scope_selection->isChecked() ? SCOPE_SELECTION : SCOPE_ALL);
}

std::string QuickSelectDialog::how() const {
    if (how_add->isChecked()) return std::string(HOW_ADD);
    if (how_remove->isChecked()) return std::string(HOW_REMOVE);
    return std::string(HOW_NEW);
}

// A field is set only where the user chose something; an untouched drop-down leaves its field as
// default constructed.
Condition QuickSelectDialog::condition() const {
    Condition c;
    c.types = names_of(type_list);
    c.layers = names_of(layer_list);
    if (const QVariant colour = color_combo->currentData(); colour.isValid()) c.color = unpacked(colour.toLongLong());
    if (const QVariant linetype = linetype_combo->currentData(); linetype.isValid())
        c.linetype = linetype.toString().toStdString();
    return c;
}

void QuickSelectDialog::_rebuild() {
    try {
        // A missing callback and a failing one both end in an empty list: the lists empty out, the
        // count is 0 and the accept button is disabled.
        _signatures = _signatures_of ? _signatures_of(scope()) : std::vector<Signature>{};
    } catch (const std::exception& e) {
        log_line("select", std::string("the signatures of the quick-select scope could not be read: ") + e.what());
        _signatures.clear();
    }
    const Inventory inv = inventory_of(_signatures);
    {
        // Clearing, adding and setting check states would otherwise emit change signals and run
        // _recount on half-filled widgets. The blockers end with this scope, and one count
        // follows.
        const QSignalBlocker block_types(type_list), block_layers(layer_list);
        const QSignalBlocker block_colours(color_combo), block_linetypes(linetype_combo);
        refill(type_list, inv.types, [](const std::string& type) { return q(type_label(type)); });
        refill(layer_list, inv.layers, [](const std::string& layer) { return q(layer); });
        std::vector<std::pair<QString, QVariant>> colours, linetypes;
        for (const auto& [key, n] : inv.colors) colours.emplace_back(counted(q(color_label(key)), n), packed(key));
        for (const auto& [name, n] : inv.linetypes) linetypes.emplace_back(counted(q(name), n), q(name));
        refill(color_combo, colours);
        refill(linetype_combo, linetypes);
    }
    _recount();
}

void QuickSelectDialog::_recount() {
    _match_count = count_matches(_signatures, condition());
    count_label->setText(QStringLiteral("当てはまる図形: %1 個 (対象 %2 個のうち)")
                             .arg(grouped_count(_match_count), grouped_count(_signatures.size())));
    // Without a match there is nothing to choose, so the dialog cannot be accepted through this
    // button until the condition or scope finds at least one entity.
    choose_button->setEnabled(_match_count > 0);
}

} // namespace pelmio
