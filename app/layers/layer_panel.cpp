/*
 * Shows layer names as checkable rows, with a combo box for the draw target and a text field that
 * narrows the list. Methods that change rows block the list widget's signals, so a refill does not
 * echo back as layer_toggled. The list's model stays unblocked, and its notifications keep the
 * counts, hide new rows that fail the filter and raise the revision. Filtering only hides rows, so
 * bulk checks and the name sets still cover rows out of sight. The draw target is held as a name
 * in _current, separate from the list's current row; the bold blue row and the combo choice are
 * derived from it.
 */
#include "app/layers/layer_panel.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "modules/state/layer_filter/layer_filter.h"

namespace pelmio {
namespace {

const QString LAYER_BUTTON_STYLE = QStringLiteral("QPushButton { padding: 5px 4px; }");

/// Sorts by code point (UTF-8 byte order), not by UTF-16 unit or locale.
QStringList code_point_sorted(const QStringList& names) {
    // Each name is paired with its UTF-8 form so the conversion runs once per name, not once per
    // comparison. UTF-16 order would place U+20BB7, stored as surrogates from D842, before U+FF21;
    // byte order places it after.
    std::vector<std::pair<std::string, QString>> keyed;
    keyed.reserve(static_cast<std::size_t>(names.size()));
    for (const QString& n : names) keyed.emplace_back(n.toStdString(), n);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList out;
    out.reserve(names.size());
    for (auto& [utf8, name] : keyed) out.append(std::move(name));
    return out;
}

} // namespace

// An empty list is replaced by one empty string, because first() here and last() in
// fit_placeholder() need at least one element. The accessible name stays the first placeholder,
// whatever shorter text the width later forces.
LayerFilterEdit::LayerFilterEdit(const QStringList& placeholders, QWidget* parent)
    : QLineEdit(parent), _placeholders(placeholders.isEmpty() ? QStringList{QString()} : placeholders) {
    setClearButtonEnabled(true);
    setMaxLength(layer_filter::MAX_LENGTH);
    setPlaceholderText(_placeholders.first());
    setAccessibleName(_placeholders.first());
}

// Asks the style for the contents rectangle, so frame and padding of the present style are taken
// into account. With contents 100 wide and no text margins the result is 96; a very narrow field
// can give a negative number, which fit_placeholder() copes with.
int LayerFilterEdit::placeholder_room() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const QMargins margins = textMargins();
    return contents.width() - margins.left() - margins.right() - 4;
}

// Takes the first text that fits, which is the longest only because the list is ordered longest
// first. With advances of 110 and 60, a room of 90 picks the second; a room of 40 picks it too,
// since the last text is the fallback even when it does not fit.
QString LayerFilterEdit::fit_placeholder() {
    const int room = placeholder_room();
    const QFontMetrics metrics(font());
    QString chosen = _placeholders.last();
    for (const QString& text : _placeholders) {
        if (metrics.horizontalAdvance(text) <= room) {
            chosen = text;
            break;
        }
    }
    if (placeholderText() != chosen) setPlaceholderText(chosen);
    return chosen;
}

void LayerFilterEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    fit_placeholder();
}

// A new font changes the text widths and a new style changes the contents rectangle, and neither
// has to come with a resize, so the choice is made again here.
void LayerFilterEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fit_placeholder();
}

LayerPanel::LayerPanel(QWidget* parent) : QWidget(parent) {
    _outer = new QVBoxLayout(this);
    _outer->setContentsMargins(4, 4, 4, 4);

    auto* current_row = new QHBoxLayout();
    current_row->setSpacing(4);
    auto* current_label = new QLabel(QStringLiteral("作図先"), this);
    _cur_combo = new NoWheelComboBox(this);
    // The combo's width follows the minimum length set below instead of the longest layer name, so
    // one long name cannot force the dock wider.
    _cur_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _cur_combo->setMinimumContentsLength(3);
    const QString current_tip =
        QStringLiteral("作図先レイヤ (現在レイヤ)。線・円・円弧・長方形・文字などを新しく描くとこのレイヤに入る。\n"
                       "一覧のレイヤ名を右クリック/ダブルクリックでも切り替えられる。寸法は寸法スタイルのレイヤへ入る");
    current_label->setToolTip(current_tip);
    _cur_combo->setToolTip(current_tip);
    current_row->addWidget(current_label);
    current_row->addWidget(_cur_combo, 1);
    _outer->addLayout(current_row);

    // The filter row and the list share one box standing where the list
    // would: when the dock is short of height the list shrinks first.
    auto* filter_group = new QWidget(this);
    auto* group_layout = new QVBoxLayout(filter_group);
    group_layout->setContentsMargins(0, 0, 0, 0);
    auto* filter_row = new QHBoxLayout();
    filter_row->setSpacing(4);
    _filter = new LayerFilterEdit(FILTER_PLACEHOLDERS, filter_group);
    _filter->setToolTip(
        QStringLiteral("レイヤ名で絞り込み: 打った文字を含むレイヤだけを一覧に出す (大文字/小文字・全角/半角は区別しない)。\n"
                       "変わるのは一覧の見た目だけ。レイヤの表示/非表示 (チェック)・凍結・ロック・作図先・図面は変わらない。\n"
                       "[全ON] [全OFF] は、一覧に出ていないレイヤにも効く。欄の × を押すか文字を消すと、すべてのレイヤが一覧に戻る"));
    _count_label = new QLabel(QStringLiteral("0 / 0"), filter_group);
    _count_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // An explicit minimum overrides the label's own size hint, so large counts may be clipped in a
    // narrow dock but do not widen it.
    _count_label->setMinimumWidth(1);
    _count_label->setToolTip(QStringLiteral("一覧に出ているレイヤの数 / レイヤの総数 (表示/非表示のチェックの数ではない)"));
    filter_row->addWidget(_filter, 1);
    filter_row->addWidget(_count_label);
    group_layout->addLayout(filter_row);

    _list = new QListWidget(filter_group);
    // Without this policy the list would not emit customContextMenuRequested, on which the row
    // menu depends.
    _list->setContextMenuPolicy(Qt::CustomContextMenu);
    _list->setToolTip(QStringLiteral("チェック=表示/非表示。名前をクリックでそのレイヤの図形をハイライトし、プロパティにレイヤ情報を表示。"
                                     "[選択] でその図形を選択状態に。\n"
                                     "右クリック/ダブルクリックで作図先レイヤに設定 (青の太字が作図先)"));
    group_layout->addWidget(_list, 1);
    _outer->addWidget(filter_group, 1);

    auto* buttons = new QGridLayout();
    buttons->setSpacing(4);
    _all_on_button = new QPushButton(QStringLiteral("全ON"), this);
    _all_off_button = new QPushButton(QStringLiteral("全OFF"), this);
    _select_button = new QPushButton(QStringLiteral("選択"), this);
    _select_button->setToolTip(QStringLiteral("クリック中のレイヤに載る図形をすべて選択する"));
    for (QPushButton* b : {_all_on_button, _all_off_button, _select_button}) b->setStyleSheet(LAYER_BUTTON_STYLE);
    buttons->addWidget(_all_on_button, 0, 0);
    buttons->addWidget(_all_off_button, 0, 1);
    buttons->addWidget(_select_button, 1, 0, 1, 2);
    buttons->setColumnStretch(0, 1);
    buttons->setColumnStretch(1, 1);
    _outer->addLayout(buttons);

    // Every kind of item change arrives here, fonts and tooltips included, which is why the
    // methods that restyle rows must block the list. A user's check raises the revision here and
    // again through dataChanged, so compare revisions for equality and do not count steps.
    connect(_list, &QListWidget::itemChanged, this, [this] {
        // The list tells of the change before the model's own notification
        // reaches this panel, and the redraw it brings asks for the rows.
        ++_rows_revision;
        emit layer_toggled();
    });
    connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { emit layer_clicked(item->text()); });
    connect(_list, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { emit current_layer_changed(item->text()); });
    connect(_list, &QListWidget::customContextMenuRequested, this, &LayerPanel::_on_context_menu);
    // activated reports only a choice made by the user, unlike currentIndexChanged, so
    // set_current_layer() does not come back as a request.
    connect(_cur_combo, &QComboBox::activated, this, [this](int index) {
        const QString text = _cur_combo->itemText(index);
        if (!text.isEmpty()) emit current_layer_changed(text);
    });
    connect(_all_on_button, &QPushButton::clicked, this, &LayerPanel::_all_on);
    connect(_all_off_button, &QPushButton::clicked, this, &LayerPanel::_all_off);
    // With no current row, for instance after the filter hid it, the button does nothing.
    connect(_select_button, &QPushButton::clicked, this, [this] {
        if (const std::optional<QString> name = current_layer()) emit select_layer_requested(*name);
    });
    connect(_filter, &QLineEdit::textChanged, this, &LayerPanel::_filter_apply);

    // The model's own notifications are not blocked with the list's, so the
    // counts and the filter follow every row change, the program's included.
    QAbstractItemModel* model = _list->model();
    // Any change of the rows, their texts or their checks.
    const auto bump = [this] { ++_rows_revision; };
    // The revision handlers are connected before the counting ones. Qt calls slots in connection
    // order, so the revision is already new when the counts are updated.
    connect(model, &QAbstractItemModel::rowsInserted, this, bump);
    connect(model, &QAbstractItemModel::rowsRemoved, this, bump);
    connect(model, &QAbstractItemModel::rowsMoved, this, bump);
    connect(model, &QAbstractItemModel::modelReset, this, bump);
    connect(model, &QAbstractItemModel::layoutChanged, this, bump);
    connect(model, &QAbstractItemModel::dataChanged, this, bump);
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { _on_rows_inserted(first, last); });
    // Removal is caught before it happens, because the row texts are needed to know whether the
    // rows were counted as listed.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { _on_rows_removing(first, last); });
    // Clearing the list resets the model without announcing row removals, so the counts start
    // again at zero; the insertion that follows in populate() adds the new rows.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        _filter_shown = _filter_total = 0;
        _show_counts();
    });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) { _on_data_changed(roles); });
}

// The base class deletes the child widgets only after this body has run and the panel's own
// members are gone, so the handlers have to be cut here. Naming this panel as receiver also drops
// the lambdas, which were connected with it as context.
LayerPanel::~LayerPanel() {
    // The list empties its model while the children go; the count label may be gone by then.
    _list->model()->disconnect(this);
}

// An empty needle lets every row through. The row text is passed as UTF-8, the same encoding from
// which _filter_apply() builds the needle.
bool LayerPanel::_listed(const QString& text) const {
    return _needle.empty() || layer_filter::needle_matches(text.toStdString(), _needle);
}

// The rows are the union of both name groups, while the combo offers only the table names. With
// layers B, A and list-only A, C the rows become A, B, C and the choices A, B. The filter text is
// kept and applied to the new rows as they are inserted.
void LayerPanel::populate(const QStringList& layers, const std::optional<QString>& current, const QSet<QString>& hidden,
                          const QSet<QString>& list_only) {
    const QSet<QString> table(layers.begin(), layers.end());
    QStringList rows = layers;
    for (const QString& extra : list_only)
        if (!table.contains(extra)) rows.append(extra);
    rows = code_point_sorted(rows);
    // Equal names are adjacent after sorting; either way each name ends up with a single row.
    rows.removeDuplicates();
    {
        const QSignalBlocker block(_list);
        _list->clear();
        // One insertion for all rows: the counts and the filter see them at once.
        _list->insertItems(0, rows);
        for (int i = 0; i < _list->count(); ++i) {
            QListWidgetItem* item = _list->item(i);
            item->setCheckState(hidden.contains(item->text()) ? Qt::Unchecked : Qt::Checked);
        }
    }
    {
        const QSignalBlocker block(_cur_combo);
        _cur_combo->clear();
        QStringList choices = code_point_sorted(layers);
        choices.removeDuplicates();
        _cur_combo->addItems(choices);
    }
    // Must come last: the rebuilt rows have no bold mark and the refilled combo no proper choice
    // until this call sets both. Without `current` the previous draw target is kept, even if its
    // name is no longer listed.
    set_current_layer(current ? *current : _current);
}

QStringList LayerPanel::ensure_layers(const QStringList& names, const QSet<QString>& hidden,
                                      const QSet<QString>& list_only) {
    QSet<QString> rows = all_layers();
    QSet<QString> choices;
    for (int i = 0; i < _cur_combo->count(); ++i) choices.insert(_cur_combo->itemText(i));
    QStringList added;
    // Taken by value so that an empty name can be rewritten to "0" without touching the caller's
    // list.
    for (QString name : names) {
        if (name.isEmpty()) name = QStringLiteral("0");
        // Checked before the row test, because a name may already have a row as list-only and now
        // need a place among the choices as well.
        if (!list_only.contains(name) && !choices.contains(name)) {
            const QSignalBlocker block(_cur_combo);
            _cur_combo->addItem(name);
            choices.insert(name);
        }
        if (rows.contains(name)) continue;
        const QSignalBlocker block(_list);
        // Check, font and colour are set before the item joins the list, so the model reports one
        // insertion and no further changes. The row goes to the end; code-point order returns with
        // the next populate().
        auto* item = new QListWidgetItem(name);
        item->setCheckState(hidden.contains(name) ? Qt::Unchecked : Qt::Checked);
        if (name == _current) {
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
            item->setForeground(QColor(CURRENT_COLOR));
        }
        _list->addItem(item);
        rows.insert(name);
        added.append(name);
    }
    return added;
}

QStringList LayerPanel::remove_layers(const QStringList& names) {
    const QSet<QString> gone(names.begin(), names.end());
    QStringList removed;
    {
        const QSignalBlocker block(_list);
        // Runs from the last row up, since taking a row shifts the ones below it and a forward
        // loop would skip the next row.
        for (int i = _list->count() - 1; i >= 0; --i) {
            if (!gone.contains(_list->item(i)->text())) continue;
            removed.append(_list->item(i)->text());
            // takeItem() hands ownership to the caller, so the item must be deleted here.
            delete _list->takeItem(i);
        }
    }
    // _current is left as it is even when its name is among those removed; a caller that removes
    // the draw target has to call set_current_layer() afterwards.
    const QSignalBlocker block(_cur_combo);
    for (int i = _cur_combo->count() - 1; i >= 0; --i)
        if (gone.contains(_cur_combo->itemText(i))) _cur_combo->removeItem(i);
    return removed;
}

// The name is stored even if it has neither a row nor a choice; the combo then keeps its old
// selection, and ensure_layers() marks the row if it is added later.
void LayerPanel::set_current_layer(const QString& name) {
    _current = name.isEmpty() ? QStringLiteral("0") : name;
    {
        const QSignalBlocker block(_cur_combo);
        const int index = _cur_combo->findText(_current, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0) _cur_combo->setCurrentIndex(index);
    }
    const QSignalBlocker block(_list);
    for (int i = 0; i < _list->count(); ++i) {
        QListWidgetItem* item = _list->item(i);
        const bool current = item->text() == _current;
        QFont font = item->font();
        // Fonts are written only where they differ, because each write raises the rows revision
        // and so discards what callers derived from the rows.
        if (font.bold() != current) {
            font.setBold(current);
            item->setFont(font);
        }
        // An invalid QVariant removes the colour altogether, so the former draw target falls back
        // to the palette instead of a fixed colour.
        if (current) item->setForeground(QColor(CURRENT_COLOR));
        else if (item->data(Qt::ForegroundRole).isValid()) item->setData(Qt::ForegroundRole, QVariant());
    }
}

bool LayerPanel::set_layer_visible(const QString& name, bool visible) {
    const Qt::CheckState wanted = visible ? Qt::Checked : Qt::Unchecked;
    const QSignalBlocker block(_list);
    for (int i = 0; i < _list->count(); ++i) {
        QListWidgetItem* item = _list->item(i);
        if (item->text() == name && item->checkState() != wanted) {
            item->setCheckState(wanted);
            return true;
        }
    }
    return false;
}

// Goes by the check, not by whether the filter hides the row: a checked layer that is filtered out
// still counts as visible.
QSet<QString> LayerPanel::visible_layers() const {
    QSet<QString> out;
    for (int i = 0; i < _list->count(); ++i)
        if (_list->item(i)->checkState() == Qt::Checked) out.insert(_list->item(i)->text());
    return out;
}

QSet<QString> LayerPanel::all_layers() const {
    QSet<QString> out;
    for (int i = 0; i < _list->count(); ++i) out.insert(_list->item(i)->text());
    return out;
}

QSet<QString> LayerPanel::hidden_layers() const { return all_layers() - visible_layers(); }

bool LayerPanel::set_hidden_layers(const QSet<QString>& hidden) {
    bool changed = false;
    const QSignalBlocker block(_list);
    for (int i = 0; i < _list->count(); ++i) {
        QListWidgetItem* item = _list->item(i);
        const Qt::CheckState wanted = hidden.contains(item->text()) ? Qt::Unchecked : Qt::Checked;
        if (item->checkState() != wanted) {
            item->setCheckState(wanted);
            changed = true;
        }
    }
    return changed;
}

void LayerPanel::set_layer_notes(const QHash<QString, QString>& notes) {
    const QSignalBlocker block(_list);
    for (int i = 0; i < _list->count(); ++i) {
        QListWidgetItem* item = _list->item(i);
        // A name without a note yields an empty string, which clears a tooltip left from an
        // earlier call.
        const QString note = notes.value(item->text());
        if (item->toolTip() != note) item->setToolTip(note);
    }
}

// This is the row last clicked or moved to, which "選択" acts on; the draw target is
// current_draw_layer().
std::optional<QString> LayerPanel::current_layer() const {
    const QListWidgetItem* item = _list->currentItem();
    if (!item) return std::nullopt;
    return item->text();
}

void LayerPanel::set_minimum_panel_width(int width) {
    const QMargins margins = _outer->contentsMargins();
    // With the outer margins of 4 on each side, a width of 200 gives the list 192; widths below 8
    // are held at 0.
    _list->setMinimumWidth(std::max(0, width - margins.left() - margins.right()));
}

QString LayerPanel::filter_text() const { return _filter->text(); }

void LayerPanel::set_filter_text(const QString& text) { _filter->setText(text); }

void LayerPanel::clear_filter() {
    // Clearing an already empty field emits no textChanged, so the pass is called directly;
    // otherwise the signal from clear() runs it.
    if (_filter->text().isEmpty()) _filter_apply();
    else _filter->clear();
}

void LayerPanel::_all_on() { _set_all_checks(true); }

void LayerPanel::_all_off() { _set_all_checks(false); }

// The list is blocked so that many changed checks lead to one layer_toggled, and thus one
// reaction. It is emitted even when every check already had the wanted state.
void LayerPanel::_set_all_checks(bool checked) {
    {
        const QSignalBlocker block(_list);
        const Qt::CheckState wanted = checked ? Qt::Checked : Qt::Unchecked;
        for (int i = 0; i < _list->count(); ++i)
            if (_list->item(i)->checkState() != wanted) _list->item(i)->setCheckState(wanted);
    }
    emit layer_toggled();
}

// Recounts from scratch, unlike the row handlers, which adjust the counts by steps; a new needle
// can change the result for any row.
void LayerPanel::_filter_apply() {
    _needle = layer_filter::needle(_filter->text().toStdString());
    int listed = 0;
    for (int i = 0; i < _list->count(); ++i) {
        QListWidgetItem* item = _list->item(i);
        const bool show = _listed(item->text());
        // isHidden() equal to `show` means the row is in the wrong state, so only those rows are
        // touched.
        if (item->isHidden() == show) item->setHidden(!show);
        if (show) ++listed;
    }
    _filter_shown = listed;
    _filter_total = _list->count();
    if (const QListWidgetItem* current = _list->currentItem(); current && current->isHidden()) {
        // "選択" must not act on a row the user does not see.
        const QSignalBlocker block(_list);
        _list->setCurrentItem(nullptr);
    }
    _show_counts();
}

// Adjusts the counts for the new rows alone. With 3 of 10 rows listed, adding one that fails the
// filter hides it and gives 3 of 11.
void LayerPanel::_on_rows_inserted(int first, int last) {
    for (int i = first; i <= last; ++i) {
        QListWidgetItem* item = _list->item(i);
        if (!item) continue;
        const bool show = _listed(item->text());
        if (!show) item->setHidden(true);
        ++_filter_total;
        if (show) ++_filter_shown;
    }
    _show_counts();
}

// Mirrors _on_rows_inserted(): the same needle decides whether a row was counted, so the listed
// count falls only for rows that had raised it.
void LayerPanel::_on_rows_removing(int first, int last) {
    for (int i = first; i <= last; ++i) {
        const QListWidgetItem* item = _list->item(i);
        if (!item) continue;
        --_filter_total;
        if (_listed(item->text())) --_filter_shown;
    }
    _show_counts();
}

void LayerPanel::_on_data_changed(const QList<int>& roles) {
    // Qt uses an empty role list to mean that anything may have changed. Check, font and tooltip
    // changes name their role and are skipped here, so toggling many checks does not rerun the
    // filter each time.
    if (!roles.isEmpty() && !roles.contains(Qt::DisplayRole)) return;
    // With no needle every row is listed whatever its text, so a rename cannot alter the counts.
    if (!_needle.empty()) _filter_apply();
}

void LayerPanel::_show_counts() {
    const QString text = QString::fromStdString(layer_filter::count_text(_filter_shown, _filter_total));
    if (_count_label->text() != text) _count_label->setText(text);
}

// The action holds its own copy of the name, so it does not depend on the row still existing when
// it is triggered. The caller owns the menu; deleting it also detaches it from the panel.
std::unique_ptr<QMenu> LayerPanel::_row_menu(const QString& name) {
    auto menu = std::make_unique<QMenu>(this);
    QAction* make_current = menu->addAction(QStringLiteral("作図先レイヤにする: ") + name);
    make_current->setEnabled(name != _current);
    connect(make_current, &QAction::triggered, this, [this, name] { emit current_layer_changed(name); });
    return menu;
}

void LayerPanel::_on_context_menu(const QPoint& pos) {
    const QListWidgetItem* item = _list->itemAt(pos);
    if (!item) return;
    // Item positions are in viewport coordinates, hence the mapping from the viewport and not from
    // the list. The temporary menu lives until exec() returns, after the choice has been made.
    _row_menu(item->text())->exec(_list->viewport()->mapToGlobal(pos));
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_layer_panel.cpp"
