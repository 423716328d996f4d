/*
 * Lets the user set the transparency of an entity and of the drawing's layers in whole percent,
 * with a live preview. The constructor reads the starting values, builds a slider and a number
 * field for each and connects them only once they are filled. After that, _on_entity_field() and
 * _on_layer_value() keep the pairs and the preview in step, blocking signals where an update would
 * echo back. The document is only read: after OK the caller asks whether the entity's value was
 * changed and which layers moved away from their start.
 */
#include "app/styles/transparency_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

#include "app/support/number_fields.h"
#include "app/support/qt_text.h"
#include "app/styles/hatch_opacity_preview.h"
#include "core/base/log.h"
#include "dxf/document/tables.h"
#include "dxf/draw/render_context.h"
#include "dxf/entities/colors.h"
#include "dxf/named/table_rows.h"
#include "modules/geom/select_filter/select_filter.h"

namespace pelmio {
namespace {

// Shared limit of the sliders, the fields and rounded_percent(), so a slider and its field can
// always hold the same value.
constexpr int MAX_PERCENT = 90;
const QString DEFAULT_COLOUR = QStringLiteral("#2980b9");
const QString FOLLOWS_LAYER = QStringLiteral("（レイヤに従う）");
const QString OWN_VALUE = QStringLiteral("（個別に設定）");

QSlider* percent_slider(QWidget* parent, int value) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(0, MAX_PERCENT);
    slider->setValue(value);
    return slider;
}

NoWheelDoubleSpinBox* percent_field(QWidget* parent, int value) {
    auto* field = new NoWheelDoubleSpinBox(parent);
    field->setDecimals(0);
    field->setRange(0, MAX_PERCENT);
    field->setSuffix(QStringLiteral(" %"));
    field->setValue(value);
    return field;
}

// Half a percent rounds away from zero, then the limits apply: 0.125 gives 13, and 0.97 gives 97,
// cut to 90.
int rounded_percent(double fraction) {
    return std::clamp(static_cast<int>(std::lround(fraction * 100.0)), 0, MAX_PERCENT);
}

/// The entity's own transparency as stored; nothing when it follows its layer (or its block).
std::optional<double> own_transparency(const dxf::Entity& e) {
    // Nothing comes back when the value is missing, is not an integer, or is one that
    // transparency_to_float() gives no fraction for.
    const auto stored = e.get("transparency");
    const auto* raw = stored ? std::get_if<std::int64_t>(&*stored) : nullptr;
    return raw ? dxf::colors::transparency_to_float(*raw) : std::nullopt;
}

} // namespace

TransparencyDialog::TransparencyDialog(dxf::Document& doc, const dxf::EntityPtr& entity, QWidget* parent)
    : QDialog(parent), _entity(entity) {
    setWindowTitle(QStringLiteral("透過度編集"));
    resize(460, 540);
    auto* layout = new QVBoxLayout(this);
    preview = new HatchOpacityPreview(this);

    if (entity) {
        const std::optional<double> own = own_transparency(*entity);
        _follows_layer = !own.has_value();
        _entity_layer = std::string(entity->layer());
        // This is the starting value if the resolved colour carries no alpha; an entity without
        // its own value then starts as opaque.
        double value = own.value_or(0.0);
        QString colour = DEFAULT_COLOUR;
        try {
            const dxf::RenderContext ctx(&doc);
            const std::string resolved = ctx.resolve_all(*entity).color;
            // Nine characters mean #rrggbbaa, with alpha as opacity. An alpha of 80 is 128, so the
            // transparency is 1 - 128 / 255, about 0.498, shown as 50 percent.
            if (resolved.size() == 9) value = 1.0 - std::stoi(resolved.substr(7, 2), nullptr, 16) / 255.0;
            colour = q(resolved.substr(0, 7));
        } catch (const std::exception& e) {
            log_line("styles", std::string("the entity's display properties could not be resolved: ") + e.what());
            // Both are set again because the failure may come after value has already been
            // replaced.
            value = own.value_or(0.0);
            colour = DEFAULT_COLOUR;
        }
        auto* group = new QGroupBox(QStringLiteral("選択した図形の透過率"), this);
        auto* g = new QVBoxLayout(group);
        auto* row = new QHBoxLayout;
        entity_slider = percent_slider(group, rounded_percent(value));
        // The field starts from the slider's value, which is already rounded and limited, so the
        // two agree from the start.
        entity_field = percent_field(group, entity_slider->value());
        row->addWidget(entity_slider, 1);
        row->addWidget(entity_field);
        g->addLayout(row);
        g->addWidget(new QLabel(QStringLiteral("0% = 不透明 ／ 90% = 薄い表示"), group));
        _source_text = QStringLiteral("タイプ: %1  レイヤ: %2 ").arg(q(entity_kind_name(entity)), q(_entity_layer));
        source_label = new QLabel(_source_text + (_follows_layer ? FOLLOWS_LAYER : QString()), group);
        g->addWidget(source_label);
        auto* note = new QLabel(QStringLiteral("見本は先頭の図形の模様・色。変更した透過率を選択中の全図形に適用します。"), group);
        note->setWordWrap(true);
        g->addWidget(note);
        layout->addWidget(group);

        // The slider only drives the field, and the field's signal does the rest: moving to 40
        // sets the field to 40, which calls _on_entity_field(40). These connections come after the
        // starting values, so filling the widgets does not count as a change.
        connect(entity_slider, &QSlider::valueChanged, this, [this](int v) { entity_field->setValue(v); });
        connect(entity_field, &QDoubleSpinBox::valueChanged, this, [this](double v) { _on_entity_field(v); });
        // valueChanged stays silent when the typed number equals the present one. Noting the
        // typing itself lets the user confirm an inherited value as the entity's own.
        connect(entity_field->line_edit(), &QLineEdit::textEdited, this, [this] { _entity_changed = true; });

        if (entity->dxftype() == "HATCH") {
            const auto text = [&](const char* name, const std::string& fallback) {
                const auto v = entity->get(name);
                const auto* s = v ? std::get_if<std::string>(&*v) : nullptr;
                return s ? *s : fallback;
            };
            const auto number = [&](const char* name, double fallback) {
                const auto v = entity->get(name);
                const auto* d = v ? std::get_if<double>(&*v) : nullptr;
                return d ? *d : fallback;
            };
            const auto solid = entity->get("solid_fill");
            // Only a non-zero integer counts as solid; otherwise the pattern name decides, and a
            // hatch without a name is shown as solid too.
            const bool is_solid = solid && std::holds_alternative<std::int64_t>(*solid) && std::get<std::int64_t>(*solid) != 0;
            preview->set_pattern(is_solid ? QStringLiteral("SOLID") : q(text("pattern_name", "SOLID")),
                                 number("pattern_scale", 1.0), number("pattern_angle", 0.0), colour);
        } else {
            preview->set_pattern(QStringLiteral("SOLID"), 50.0, 0.0, colour);
        }
        preview->set_transparency(entity_slider->value());
    } else {
        // Without an entity its slider, field and source label are not created, so code that uses
        // them must run only when there is one.
        preview->set_pattern();
    }
    layout->addWidget(preview);
    auto* sample_note = new QLabel(QStringLiteral("見本は入力に合わせて更新します。OKで確定すると画面・保存・印刷に反映します。"), this);
    sample_note->setWordWrap(true);
    layout->addWidget(sample_note);

    auto* layers_group = new QGroupBox(QStringLiteral("レイヤの透過率"), this);
    auto* lg = new QVBoxLayout(layers_group);
    auto* scroll = new QScrollArea(layers_group);
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(110);
    scroll->setMaximumHeight(180);
    auto* inner = new QWidget(scroll);
    auto* grid = new QGridLayout(inner);
    layer_rows.reserve(doc.layers().size());
    int r = 0;
    for (const dxf::RowPtr& row : doc.layers()) {
        // Stays 0 if the layer cannot be read, and the loop goes on, so one unreadable layer does
        // not keep the dialog from opening.
        int start = 0;
        try {
            start = rounded_percent(dxf::Layer(row).transparency());
        } catch (const std::exception& e) {
            log_line("styles", std::string("a layer's transparency could not be read: ") + e.what());
        }
        // A layer without a name is listed and reported as 0. The last member keeps the rounded
        // starting percent, which get_layer_transparencies() compares with.
        LayerRow lr{row->name().empty() ? std::string("0") : row->name(), percent_slider(inner, start),
                    percent_field(inner, start), start};
        grid->addWidget(new QLabel(q(lr.name), inner), r, 0);
        grid->addWidget(lr.slider, r, 1);
        grid->addWidget(lr.field, r, 2);
        layer_rows.push_back(lr);
        ++r;
    }
    // Each lambda holds its own copy of the row, so it does not depend on the vector; the widget
    // pointers in the copy still lead to the same slider and field.
    for (const LayerRow& lr : layer_rows) {
        connect(lr.slider, &QSlider::valueChanged, this, [this, lr](int v) {
            {
                // For layers the slider leads: a typed 35 sets the slider, whose signal brings the
                // preview up to date. The block keeps the field from signalling back to the
                // slider.
                const QSignalBlocker block(lr.field);
                lr.field->setValue(v);
            }
            _on_layer_value(lr, v);
        });
        connect(lr.field, &QDoubleSpinBox::valueChanged, this,
                [lr](double v) { lr.slider->setValue(static_cast<int>(std::lround(v))); });
    }
    scroll->setWidget(inner);
    lg->addWidget(scroll);
    layout->addWidget(layers_group);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // accept is virtual, so OK reaches the override below with its check for pending errors.
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
}

void TransparencyDialog::_on_entity_field(double value) {
    _entity_changed = true;
    source_label->setText(_source_text + OWN_VALUE);
    // Without the block, the slider would answer by setting the field again.
    const QSignalBlocker block(entity_slider);
    entity_slider->setValue(static_cast<int>(std::lround(value)));
    preview->set_transparency(value);
}

void TransparencyDialog::_on_layer_value(const LayerRow& row, int value) {
    // With no entity, the preview serves as a sample for whichever layer was moved last, and the
    // tooltip names that layer.
    if (!_entity) {
        preview->set_transparency(value);
        preview->setToolTip(QStringLiteral("レイヤ %1 の透過率の見本").arg(q(row.name)));
        return;
    }
    // Once the user has changed the entity's value, its layer's slider no longer moves it. The
    // names are compared by key, so a difference in spelling that the key ignores does not matter.
    if (_follows_layer && !_entity_changed && dxf::name_key(row.name) == dxf::name_key(_entity_layer)) {
        // The entity shows its layer's value: it moves along, without counting as its own change.
        const QSignalBlocker block_slider(entity_slider);
        // If the field signalled here, _on_entity_field() would mark the entity as changed, and OK
        // would store the layer's value on the whole selection.
        const QSignalBlocker block_field(entity_field);
        entity_slider->setValue(value);
        entity_field->setValue(value);
        preview->set_transparency(value);
    }
}

double TransparencyDialog::get_entity_transparency() const {
    return entity_field ? entity_field->value() / 100.0 : 0.0;
}

std::map<std::string, double> TransparencyDialog::get_layer_transparencies() const {
    std::map<std::string, double> out;
    for (const LayerRow& lr : layer_rows) {
        // Compares with the start instead of recording movement, so a slider moved from 20 to 50
        // and back to 20 is left out. One that ends at 35 is reported as 0.35.
        if (lr.slider->value() != lr.start) out[lr.name] = lr.slider->value() / 100.0;
    }
    return out;
}

void TransparencyDialog::accept() {
    // Keeps the dialog open while a number field still holds an expression error, so the getters
    // are not read in that state.
    if (expr_error_pending(this)) return;
    QDialog::accept();
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_transparency_dialog.cpp"
