/*
 * Shows the unused definitions of a purge plan as a tree with a check box per item, and gives back
 * the ticked ones. The constructor builds one group per kind and stores a key in each row; that
 * key links a row to its plan item in both directions. A change of a check box leads to recount,
 * which reads the ticks through selected_items and updates the count text and the delete button.
 * The tree holds the ticks and the plan holds the items, so the dialog itself changes no drawing.
 */
#include "app/purge/purge_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/support/qt_text.h"

namespace pelmio {

namespace {

// The key is stored apart from the visible text, so a change to the wording of a row does not
// break the lookup.
constexpr int KEY_ROLE = Qt::UserRole + 1;

} // namespace

// Kind K and name A give K|A. The kind is needed because two kinds may use the same name.
// set_checked builds the same form by hand, so the two must change together.
QString purge_item_key(const PurgeItem& item) { return q(item.kind) + QLatin1Char('|') + q(item.name); }

PurgeDialog::PurgeDialog(const purge::PurgePlan& plan, QWidget* parent) : QDialog(parent), _plan(plan) {
    setWindowTitle(QStringLiteral("不要データの削除"));
    setMinimumSize(520, 520);
    auto* layout = new QVBoxLayout(this);

    auto* intro = new QLabel(QStringLiteral("図面の中で使われていない定義です。チェックの付いたものを削除します。"), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    _tree = new QTreeWidget(this);
    _tree->setColumnCount(2);
    _tree->setHeaderLabels({QStringLiteral("名前"), QStringLiteral("内容")});
    _tree->header()->setStretchLastSection(false);
    _tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    _tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    layout->addWidget(_tree, 1);

    auto* ticks = new QHBoxLayout();
    auto* all = new QPushButton(QStringLiteral("すべてチェック"), this);
    auto* none = new QPushButton(QStringLiteral("すべて外す"), this);
    ticks->addWidget(all);
    ticks->addWidget(none);
    ticks->addStretch(1);
    layout->addLayout(ticks);

    _count = new QLabel(this);
    _count->setWordWrap(true);
    layout->addWidget(_count);

    QString note = QStringLiteral(
        "一覧に出ないもの: 図面で使っているもの、レイヤ 0・Defpoints・作図先のレイヤ、線種 Continuous、"
        "文字スタイルと寸法スタイルの Standard、ほかのブロックや寸法スタイルが使っているもの。\n"
        "削除した後は Ctrl+Z で元に戻せます。");
    if (const int held = _plan.held_count(); held > 0) {
        note += QStringLiteral("\n拡張データ (ほかのソフトが付けた付属の情報) を持つ %1 件は、対象から外しています。").arg(held);
    }
    _note = new QLabel(note, this);
    _note->setWordWrap(true);
    _note->setStyleSheet(QStringLiteral("color: #9a9da5; font-size: 9pt;"));
    layout->addWidget(_note);

    auto* buttons = new QDialogButtonBox(this);
    _delete = buttons->addButton(QStringLiteral("削除"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // While this is set, itemChanged does not lead to a recount.
    _hold_recount = true;
    for (std::size_t k = 0; k < purge::KINDS.size(); ++k) {
        // KINDS and KIND_LABELS are read with the same index, so the two arrays must keep the same
        // order. A kind without items gets no group.
        auto found = _plan.unused.find(std::string(purge::KINDS[k]));
        if (found == _plan.unused.end() || found->second.empty()) continue;
        auto* top = new QTreeWidgetItem(_tree);
        top->setText(0, q(purge::KIND_LABELS[k]) + QStringLiteral(" (%1)").arg(found->second.size()));
        // With auto-tristate a group takes its state from its rows, partly checked when they
        // differ, and a tick on the group is passed down to them. set_all_checked depends on this.
        top->setFlags(top->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        for (const PurgeItem& item : found->second) {
            auto* row = new QTreeWidgetItem(top);
            row->setText(0, q(item.name));
            row->setText(1, q(item.detail));
            row->setData(0, KEY_ROLE, purge_item_key(item));
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
            // Rows start ticked, so the user opts out. Setting a state is also what makes the
            // check box appear.
            row->setCheckState(0, Qt::Checked);
        }
        top->setExpanded(true);
    }
    connect(_tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
        if (column == 0 && !_hold_recount) recount();
    });
    connect(all, &QPushButton::clicked, this, [this] { set_all_checked(true); });
    connect(none, &QPushButton::clicked, this, [this] { set_all_checked(false); });
    _hold_recount = false;
    // The first count must wait until here, since it reads the tree and writes to the label and
    // the button.
    recount();
}

// Searches the item rows below the groups; a group carries no key. Returns null when no row
// matches.
QTreeWidgetItem* PurgeDialog::row_of(const QString& key) const {
    for (int t = 0; t < _tree->topLevelItemCount(); ++t) {
        QTreeWidgetItem* top = _tree->topLevelItem(t);
        for (int c = 0; c < top->childCount(); ++c)
            if (top->child(c)->data(0, KEY_ROLE).toString() == key) return top->child(c);
    }
    return nullptr;
}

std::vector<PurgeItem> PurgeDialog::selected_items() const {
    QSet<QString> ticked;
    for (int t = 0; t < _tree->topLevelItemCount(); ++t) {
        QTreeWidgetItem* top = _tree->topLevelItem(t);
        for (int c = 0; c < top->childCount(); ++c)
            if (top->child(c)->checkState(0) == Qt::Checked) ticked.insert(top->child(c)->data(0, KEY_ROLE).toString());
    }
    // Walks the plan rather than the tree, so the result has the plan's order and its complete
    // items, not values rebuilt from row text.
    std::vector<PurgeItem> out;
    for (const PurgeItem& item : _plan.items())
        if (ticked.contains(purge_item_key(item))) out.push_back(item);
    return out;
}

bool PurgeDialog::set_checked(const QString& kind, const QString& name, bool ticked) {
    QTreeWidgetItem* row = row_of(kind + QLatin1Char('|') + name);
    if (!row) return false;
    // A real change of state emits itemChanged, so the count follows without a call here. The
    // false above means the plan has no such item, not that the tick failed to change.
    row->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
    return true;
}

void PurgeDialog::set_all_checked(bool ticked) {
    _hold_recount = true;
    for (int t = 0; t < _tree->topLevelItemCount(); ++t)
        _tree->topLevelItem(t)->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
    _hold_recount = false;
    recount();
}

void PurgeDialog::recount() {
    const std::vector<PurgeItem> ticked = selected_items();
    QString text = QStringLiteral("使っていない定義: %1 件 / 削除するもの: %2 件").arg(_plan.count()).arg(ticked.size());
    if (!ticked.empty()) text += QStringLiteral(" (%1)").arg(q(purge::summary_text(purge::count_by_kind(ticked))));
    _count->setText(text);
    // Without a tick the delete button is disabled, so the dialog cannot be accepted through it
    // with nothing to delete.
    _delete->setEnabled(!ticked.empty());
}

} // namespace pelmio
