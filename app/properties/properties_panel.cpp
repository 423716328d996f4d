/*
 * Lays out the properties panel and switches it between three states: nothing selected, a
 * selection summary, and a layer whose name was clicked. _prop_layer_mode records whether a layer
 * is shown, and the controller reads it to decide what a new lineweight applies to. The combo
 * boxes are refilled with their signals blocked, so that filling does not look like a user's
 * choice. The size fields remember both the text written and the exact extent behind it, which
 * lets an untouched field give back its full precision.
 */
#include "app/properties/properties_panel.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

#include "app/support/number_fields.h"
#include "app/properties/selection_summary.h"
#include "app/widgets/narrow_panel.h"
#include "core/services/lineweights.h"
#include "dxf/entities/colors.h"

namespace pelmio {
namespace {

const QString NONE_TEXT = QStringLiteral("-");
// Shown as placeholder text and not as a row, so it cannot be picked as a lineweight.
const QString MIXED = QStringLiteral("*複数*");

QString lw_label(int value) { return QString::fromStdString(lineweight_label(value)); }

/// The panel shares its dock with the guide, about 200 pixels wide on a
/// 1400 by 900 screen: a label wraps rather than widen the panel, and a
/// combo box asks for a few characters and takes the width it is given (its
/// list still opens as wide as its longest entry).
void fit_narrow(QLabel* label) {
    label->setWordWrap(true);
    // An explicit minimum overrides the label's own size hint, so a long word that cannot wrap
    // does not push the panel wider. It has to be 1, since 0 would count as not set.
    label->setMinimumWidth(1);
}

void fit_narrow(QComboBox* combo) {
    // The width hint now comes from the length set below and not from the items, so long layer
    // names leave the panel's width alone.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(3);
}

} // namespace

PropertiesPanel::PropertiesPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    _prop_title = new QLabel(QStringLiteral("選択なし"), this);
    QFont bold = _prop_title->font();
    bold.setWeight(QFont::DemiBold);
    _prop_title->setFont(bold);
    layout->addWidget(_prop_title);

    auto* form = new QFormLayout();
    form->setVerticalSpacing(4);
    // The default growth differs between platform styles; this makes the fields take the panel's
    // width on all of them.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    _prop_type = new QLabel(NONE_TEXT, this);
    _prop_layer_combo = new NoWheelComboBox(this);
    _prop_color = new QLabel(NONE_TEXT, this);
    _prop_lw = new QComboBox(this);
    _prop_lw->setToolTip(QStringLiteral("線幅を選ぶとその場で適用します (図形選択中は図形へ、レイヤ名クリック中はレイヤへ)。"
                                        "ホイール/↑↓ で送れます"));
    _prop_geom = new QLabel(NONE_TEXT, this);
    _prop_w_edit = new QLineEdit(this);
    _prop_w_edit->setPlaceholderText(QStringLiteral("幅"));
    _prop_h_edit = new QLineEdit(this);
    _prop_h_edit->setPlaceholderText(QStringLiteral("高さ"));
    for (QLabel* label : {_prop_title, _prop_type, _prop_color, _prop_geom}) fit_narrow(label);
    // The cast gives both elements one type, without which the braced list would not compile.
    for (QComboBox* combo : {static_cast<QComboBox*>(_prop_layer_combo), _prop_lw}) fit_narrow(combo);
    form->addRow(QStringLiteral("種類:"), _prop_type);
    form->addRow(QStringLiteral("レイヤ:"), _prop_layer_combo);
    form->addRow(QStringLiteral("色:"), _prop_color);
    form->addRow(QStringLiteral("線幅:"), _prop_lw);
    form->addRow(QStringLiteral("形状:"), _prop_geom);
    form->addRow(QStringLiteral("幅:"), _prop_w_edit);
    form->addRow(QStringLiteral("高さ:"), _prop_h_edit);
    layout->addLayout(form);

    // its text ends in "…" where the panel is narrower than the text
    _prop_size_btn = new ElidingButton(QStringLiteral("⇲ サイズ適用 (左下角を固定)"), this);
    _prop_size_btn->setToolTip(QStringLiteral("幅・高さを数値で正確に適用します。左下角は動きません(起点固定)。"));
    layout->addWidget(_prop_size_btn);

    // side by side, or two rows of two where the panel is too narrow
    auto* buttons = new FoldingRowLayout();
    // The order is fixed by position: the controller connects index 3 as the delete button. There
    // must be a text for each of the four entries of _prop_buttons.
    const QString texts[] = {QStringLiteral("🎨 色"), QStringLiteral("線種"), QStringLiteral("▦ 透過"),
                             QStringLiteral("🗑 削除")};
    for (std::size_t i = 0; i < _prop_buttons.size(); ++i) {
        _prop_buttons[i] = new QPushButton(texts[i], this);
        buttons->addWidget(_prop_buttons[i]);
    }
    layout->addLayout(buttons);
    // Takes up the spare height, so the rows stay together at the top.
    layout->addStretch(1);
    // Comes last because it touches the labels, combos, fields and buttons made above.
    show_nothing();
}

void PropertiesPanel::set_title(const QString& text) { _prop_title->setText(text); }
void PropertiesPanel::set_type(const QString& text) { _prop_type->setText(text); }
void PropertiesPanel::set_color(const QString& text) { _prop_color->setText(text); }
void PropertiesPanel::set_description(const QString& text) { _prop_geom->setText(text); }

void PropertiesPanel::set_lineweight_mode(const std::optional<QString>& layer, int lineweight) {
    // Stored before the refill; from here on a lineweight choice changes this layer. Without a
    // layer the combo is emptied and disabled, and the lineweight argument has no effect.
    _prop_layer_mode = layer;
    _fill_lw_combo(layer ? std::optional<QString>(QStringLiteral("layer")) : std::nullopt, lineweight);
}

void PropertiesPanel::select_layer(const QString& name) {
    const QSignalBlocker block(_prop_layer_combo);
    // The exact spelling wins; the second search ignores case. "walls" therefore finds a row
    // "Walls" when there is no row "walls". If both searches fail, the index is −1 and no row is
    // shown.
    int index = _prop_layer_combo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) index = _prop_layer_combo->findText(name, Qt::MatchFixedString);
    _prop_layer_combo->setCurrentIndex(index);
}

void PropertiesPanel::set_layer_names(const std::vector<std::string>& sorted) {
    // An unchanged list is left alone, which spares a refill at each selection change and keeps
    // the current row.
    if (sorted == _layer_names && _prop_layer_combo->count() == static_cast<int>(sorted.size())) return;
    const QSignalBlocker block(_prop_layer_combo);
    QStringList names;
    names.reserve(static_cast<qsizetype>(sorted.size()));
    for (const std::string& n : sorted) names << QString::fromStdString(n);
    // Clearing loses the current row, so the caller has to choose one afterwards, as show_nothing
    // and show_summary do.
    _prop_layer_combo->clear();
    _prop_layer_combo->addItems(names);
    _layer_names = sorted;
}

void PropertiesPanel::show_nothing() {
    _prop_title->setText(QStringLiteral("選択なし"));
    for (QLabel* label : {_prop_type, _prop_color, _prop_geom}) label->setText(NONE_TEXT);
    // With no layer mode and an emptied combo, no lineweight choice is left that could reach a
    // layer shown earlier.
    _prop_layer_mode.reset();
    _fill_lw_combo(std::nullopt, std::nullopt);
    {
        const QSignalBlocker block(_prop_layer_combo);
        _prop_layer_combo->setCurrentIndex(-1);
    }
    _prop_layer_combo->setEnabled(false);
    for (QPushButton* button : _prop_buttons) button->setEnabled(false);
    // Also drops the size target, so the panel does not hold on to a polyline that is no longer
    // selected.
    set_size_fields(std::nullopt);
}

void PropertiesPanel::show_summary(const SelectionSummary& summary) {
    _prop_title->setText(QStringLiteral("選択: %1個").arg(summary.count));
    for (QPushButton* button : _prop_buttons) button->setEnabled(true);
    _prop_type->setText(summary.types);
    _prop_layer_combo->setEnabled(true);
    if (summary.layer) {
        select_layer(QString::fromStdString(*summary.layer));
    } else {
        // The selection has no common layer, so no row is chosen; picking one then moves the whole
        // selection there.
        const QSignalBlocker block(_prop_layer_combo);
        _prop_layer_combo->setCurrentIndex(-1);
    }
    _prop_color->setText(summary.color);
    // Ends the view of a clicked layer, so that lineweight choices go to the entities again.
    _prop_layer_mode.reset();
    // An empty lineweight stands for a mixed selection. The layer's own width is passed along for
    // the label of the ByLayer row.
    _fill_lw_combo(QStringLiteral("entity"), summary.lineweight, summary.layer_lineweight);
    _prop_geom->setText(summary.geometry);
    // Set before the size fields are filled, because filling them without a size clears the target
    // again.
    _prop_size_target = summary.size_target;
    if (summary.size_target) set_size_fields(std::make_pair(summary.width, summary.height));
    else set_size_fields(std::nullopt);
}

void PropertiesPanel::set_size_fields(const std::optional<std::pair<double, double>>& size) {
    if (!size) _prop_size_target.reset();
    // Text and exact value are kept together. An extent of 100/3 is shown rounded, but applying
    // the untouched field still uses the full double.
    _filled_w = size ? std::make_pair(size_text(size->first), size->first) : std::make_pair(QString(), 0.0);
    _filled_h = size ? std::make_pair(size_text(size->second), size->second) : std::make_pair(QString(), 0.0);
    _prop_w_edit->setText(_filled_w.first);
    _prop_h_edit->setText(_filled_h.first);
    for (QWidget* w : std::initializer_list<QWidget*>{_prop_w_edit, _prop_h_edit, _prop_size_btn})
        w->setEnabled(size.has_value());
}

std::optional<double> PropertiesPanel::unchanged_size(const QLineEdit* field) const {
    const std::pair<QString, double>& filled = field == _prop_w_edit ? _filled_w : _filled_h;
    // Typing the same text again counts as unchanged too. An empty stored text means the panel put
    // no size there, so it matches nothing.
    if (!filled.first.isEmpty() && field->text() == filled.first) return filled.second;
    return std::nullopt;
}

void PropertiesPanel::_fill_lw_combo(const std::optional<QString>& mode, std::optional<int> current, int layer_value) {
    const QSignalBlocker block(_prop_lw);
    _prop_lw->clear();
    // The rows are already cleared; removing the placeholder keeps an earlier mixed mark from
    // staying in the disabled box.
    if (!mode) {
        _prop_lw->setPlaceholderText(QString());
        _prop_lw->setEnabled(false);
        return;
    }
    if (*mode == QLatin1String("entity"))
        _prop_lw->addItem(QStringLiteral("ByLayer (%1)").arg(lw_label(layer_value)), -1);
    _prop_lw->addItem(lw_label(-3), -3);
    const auto& table = dxf::colors::STANDARD_LINEWEIGHTS;
    // A copy, because a width outside the standard table may be added below.
    std::vector<int> values(table.begin(), table.end());
    // A width missing from the table gets its own row, in ascending order: 27 goes between 25 and
    // 30. Negative values are left out, as −1 and −3 have rows of their own.
    if (current && *current >= 0 && std::find(values.begin(), values.end(), *current) == values.end())
        values.insert(std::upper_bound(values.begin(), values.end(), *current), *current);
    for (int v : values) _prop_lw->addItem(lw_label(v), v);
    _prop_lw->setPlaceholderText(current ? QString() : MIXED);
    // Searches by value, since the row positions shift with the ByLayer row and an added width. A
    // value without a row, such as −2, gives −1 and leaves the box blank.
    _prop_lw->setCurrentIndex(current ? _prop_lw->findData(*current) : -1);
    _prop_lw->setEnabled(true);
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_properties_panel.cpp"
