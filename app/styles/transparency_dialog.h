#pragma once
// The transparency of the selection and of the layers, in whole percent from
// 0 to 90, with a live sample. The dialog only reads the drawing; the window
// turns the changed values into commands after OK.
#include <QDialog>
#include <QString>

#include <map>
#include <string>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/model/entity.h"

class QLabel;
class QSlider;

namespace pelmio {

class HatchOpacityPreview;
class NoWheelDoubleSpinBox;

class TransparencyDialog : public QDialog {
    Q_OBJECT
public:
    /// `entity`: the first selected entity, or null.
    TransparencyDialog(dxf::Document& doc, const dxf::EntityPtr& entity, QWidget* parent = nullptr);

    /// The user changed the entity value (slider or field).
    bool entity_transparency_changed() const { return _entity_changed; }
    /// The entity field's percent ÷ 100; 0.0 without an entity.
    double get_entity_transparency() const;
    /// Layer name → percent ÷ 100 for the layers whose slider ends elsewhere than it started.
    std::map<std::string, double> get_layer_transparencies() const;

    struct LayerRow {
        std::string name;
        QSlider* slider = nullptr;
        NoWheelDoubleSpinBox* field = nullptr;
        int start = 0;
    };
    QSlider* entity_slider = nullptr;
    NoWheelDoubleSpinBox* entity_field = nullptr;
    QLabel* source_label = nullptr;
    HatchOpacityPreview* preview = nullptr;
    std::vector<LayerRow> layer_rows;

public slots:
    void accept() override;

private:
    void _on_entity_field(double value);
    void _on_layer_value(const LayerRow& row, int value);

    dxf::EntityPtr _entity;
    bool _entity_changed = false;
    bool _follows_layer = false;
    std::string _entity_layer;
    QString _source_text;
};

} // namespace pelmio
