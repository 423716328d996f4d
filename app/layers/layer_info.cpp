#include "app/layers/layer_info.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/services/lineweights.h"
#include "dxf/entities/colors.h"

namespace pelmio {

QString _aci_label(int aci) {
    if (aci == 256) return QStringLiteral("BYLAYER");
    if (aci == 0) return QStringLiteral("BYBLOCK");
    return QStringLiteral("ACI %1").arg(aci);
}

PropertiesView::PropertiesView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    _prop_title = new QLabel(this);
    _prop_type = new QLabel(this);
    _prop_color = new QLabel(this);
    _prop_lw = new QComboBox(this);
    _prop_geom = new QLabel(this);
    _prop_geom->setWordWrap(true);
    _prop_layer_combo = new QComboBox(this);
    for (QWidget* w : std::initializer_list<QWidget*>{_prop_title, _prop_type, _prop_color, _prop_lw, _prop_geom,
                                                     _prop_layer_combo})
        layout->addWidget(w);
    layout->addStretch(1);
    _fill_lw_combo(std::nullopt, -3);
}

void PropertiesView::set_title(const QString& text) { _prop_title->setText(text); }
void PropertiesView::set_type(const QString& text) { _prop_type->setText(text); }
void PropertiesView::set_color(const QString& text) { _prop_color->setText(text); }
void PropertiesView::set_description(const QString& text) { _prop_geom->setText(text); }

void PropertiesView::set_lineweight_mode(const std::optional<QString>& layer, int lineweight) {
    _prop_layer_mode = layer;
    _fill_lw_combo(layer ? std::optional<QString>(QStringLiteral("layer")) : std::nullopt, lineweight);
}

void PropertiesView::select_layer(const QString& name) {
    const QSignalBlocker block(_prop_layer_combo);
    int index = _prop_layer_combo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        _prop_layer_combo->addItem(name);
        index = _prop_layer_combo->count() - 1;
    }
    _prop_layer_combo->setCurrentIndex(index);
}

void PropertiesView::show_selection(const std::vector<dxf::EntityPtr>&) {
    for (QLabel* label : {_prop_title, _prop_type, _prop_color, _prop_geom}) label->clear();
    _prop_layer_mode.reset();
    _fill_lw_combo(std::nullopt, -3);
}

void PropertiesView::_fill_lw_combo(const std::optional<QString>& mode, int current) {
    const QSignalBlocker block(_prop_lw);
    _prop_lw->clear();
    if (!mode) {
        _prop_lw->setEnabled(false);
        return;
    }
    _prop_lw->setEnabled(true);
    _prop_lw->addItem(QString::fromStdString(_lineweight_label(-3)), -3);
    for (int lw : _STD_LINEWEIGHTS)
        _prop_lw->addItem(QString::fromStdString(_lineweight_label(lw)), lw);
    int index = _prop_lw->findData(current);
    if (index < 0) {
        _prop_lw->addItem(QString::fromStdString(_lineweight_label(current)), current);
        index = _prop_lw->count() - 1;
    }
    _prop_lw->setCurrentIndex(index);
}

} // namespace pelmio
