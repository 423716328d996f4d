/*
 * Lists the drawing's block definitions and collects the settings for inserting one. The document
 * is read only while the constructor runs, so the list is a snapshot and the dialog keeps no
 * reference to it. The buttons close the dialog with its own result codes, after which the caller
 * reads the getters from the widgets. A placing code does not imply a chosen row, so the caller
 * must check block_name() as well.
 */
#include "app/symbols/block_browser_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/support/number_fields.h"
#include "dxf/document/document.h"

namespace pelmio {

BlockBrowserDialog::BlockBrowserDialog(const dxf::Document& doc, QWidget* parent, const QString& default_layer)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("ブロックブラウザ"));
    setMinimumSize(500, 400);
    auto* layout = new QVBoxLayout(this);
    _tree = new QTreeWidget(this);
    _tree->setColumnCount(3);
    _tree->setHeaderLabels({QStringLiteral("ブロック名"), QStringLiteral("エンティティ数"), QStringLiteral("種類")});
    _tree->setRootIsDecorated(false);
    _tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (const dxf::BlockLayoutPtr& block : doc.blocks()) {
        if (!block) continue;
        const QString name = QString::fromStdString(std::string(block->name()));
        // A leading '*' is the DXF mark of anonymous and layout blocks, such as "*Model_Space". It
        // only sets the kind column here; such rows can still be chosen, and the caller decides
        // whether they may be placed.
        auto* row = new QTreeWidgetItem(
            QStringList{name, QString::number(block->size()),
                        name.startsWith(QLatin1Char('*')) ? QStringLiteral("匿名/内部") : QStringLiteral("ユーザー定義")});
        // The item is created without a parent; the tree takes ownership of it here.
        _tree->addTopLevelItem(row);
    }
    layout->addWidget(_tree, 1);

    auto* group = new QGroupBox(QStringLiteral("挿入設定"), this);
    auto* form = new QFormLayout(group);
    const auto scale_field = [group] {
        auto* field = new ExprDoubleSpinBox(group);
        // The lower bound keeps both scales above zero, so neither a collapsed nor a mirrored
        // insertion can be entered.
        field->setRange(0.001, 10000.0);
        field->setDecimals(4);
        field->setValue(1.0);
        return field;
    };
    _sx = scale_field();
    _sy = scale_field();
    _angle = new ExprDoubleSpinBox(group);
    _angle->setRange(-360.0, 360.0);
    _angle->setDecimals(2);
    _angle->setValue(0.0);
    _layer = new QLineEdit(default_layer, group);
    form->addRow(QStringLiteral("X尺度:"), _sx);
    form->addRow(QStringLiteral("Y尺度:"), _sy);
    form->addRow(QStringLiteral("回転角(°):"), _angle);
    form->addRow(QStringLiteral("レイヤ:"), _layer);
    layout->addWidget(group);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* place = buttons->addButton(QStringLiteral("挿入点を指定して配置"), QDialogButtonBox::AcceptRole);
    QPushButton* exploded = buttons->addButton(QStringLiteral("分解して挿入"), QDialogButtonBox::ActionRole);
    QPushButton* cancel = buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    place->setObjectName(QStringLiteral("place"));
    exploded->setObjectName(QStringLiteral("place_exploded"));
    // Each button calls done() itself, since the result must tell the two ways of placing apart.
    // The button box's accepted and rejected signals are not connected, so a click closes the
    // dialog just once.
    connect(place, &QPushButton::clicked, this, [this] { done(PLACE); });
    connect(exploded, &QPushButton::clicked, this, [this] { done(PLACE_EXPLODED); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    layout->addWidget(buttons);
}

std::optional<std::string> BlockBrowserDialog::block_name() const {
    // Reads the current row, and the name from column 0, so that column must keep the plain block
    // name without decoration.
    const QTreeWidgetItem* row = _tree->currentItem();
    if (!row) return std::nullopt;
    return row->text(0).toStdString();
}

std::pair<double, double> BlockBrowserDialog::insert_scale() const { return {_sx->value(), _sy->value()}; }

double BlockBrowserDialog::insert_angle() const { return _angle->value(); }

std::string BlockBrowserDialog::insert_layer() const {
    // Surrounding blanks are dropped: " WALL " gives "WALL", and a field of blanks alone counts as
    // empty and gives "0", the layer DXF always has.
    const QString text = _layer->text().trimmed();
    return text.isEmpty() ? std::string("0") : text.toStdString();
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_block_browser_dialog.cpp"
