/*
 * Builds a small tool window with a method box and one value field that is reconfigured for
 * whichever method is selected. The last value of each method is kept in a map, so switching
 * methods brings it back. Edits in either widget clear the notice and emit `changed`, while
 * set_values updates both silently, which lets the owner push its setting in without an echo.
 * Closing the window emits `closed`.
 */
#include "app/modify/lengthen_panel.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>

#include "app/support/number_fields.h"
#include "app/support/panel_notes.h"
#include "modules/edit/lengthen/lengthen.h"

namespace pelmio {

const std::map<QString, LengthenPanel::Field>& LengthenPanel::fields() {
    // Only the delta may be negative, as it can shorten. The other two start at 0.01, which keeps
    // zero out.
    static const std::map<QString, Field> table = {
        {QString::fromLatin1(lengthen::METHOD_DELTA), {-10000000.0, 10000000.0, " mm", 100.0}},
        {QString::fromLatin1(lengthen::METHOD_TOTAL), {0.01, 10000000.0, " mm", 1000.0}},
        {QString::fromLatin1(lengthen::METHOD_PERCENT), {0.01, 100000.0, " %", 150.0}},
    };
    return table;
}

LengthenPanel::LengthenPanel(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setWindowTitle(QStringLiteral("長さ変更の設定"));
    // Shown without taking the focus: the canvas keeps its keys and Esc.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* form = new QFormLayout(this);
    form->setContentsMargins(10, 8, 10, 8);
    form->setSpacing(6);

    _method = new NoWheelComboBox(this);
    // The label is what the user sees; the key travels as item data, which method() and findData
    // rely on.
    for (const auto& [key, label] : lengthen::METHOD_LABELS)
        _method->addItem(QString::fromUtf8(label), QString::fromLatin1(key));
    _method->setToolTip(QStringLiteral(
        "増減: 今の長さに足す・引く / 全体の長さ: 長さをその値にする / 割合: 今の長さに対する割合"));
    form->addRow(QStringLiteral("方法"), _method);

    _value = new NoWheelDoubleSpinBox(this);
    // The spin box rounds its limits to its decimals, so fewer than two would turn the 0.01
    // minimum into 0.
    _value->setDecimals(2);
    _value->setToolTip(QStringLiteral("増減は、正の値で伸ばす・負の値で縮める。割合は 100 で今の長さのまま"));
    form->addRow(QStringLiteral("値"), _value);

    add_panel_note(*form, QStringLiteral("線か円弧の、変えたい側の端の近くをクリックします。\n"
                                         "増減は、正の値で伸ばす・負の値で縮める。\n"
                                         "ここを変えると次のクリックから効きます。\n"
                                         "右クリックか Esc で終了。"));
    _notice = add_panel_notice(*form);

    // Filled before _apply_field reads the map, where a missing key would come out as 0. The
    // signals are connected last, so this setup emits no `changed`.
    for (const auto& [key, field] : fields()) _values[key] = field.start;
    _apply_field(method());
    connect(_method, &QComboBox::currentIndexChanged, this, [this] { _on_method_chosen(); });
    connect(_value, &QDoubleSpinBox::valueChanged, this, [this](double v) { _on_value_changed(v); });
}

QString LengthenPanel::method() const {
    const QString key = _method->currentData().toString();
    return key.isEmpty() ? QString::fromLatin1(lengthen::METHOD_DELTA) : key;
}

std::pair<QString, double> LengthenPanel::values() const { return {method(), _value->value()}; }

void LengthenPanel::set_values(const QString& method, double value) {
    const int index = _method->findData(method);
    if (index < 0) return;
    {
        // Without the blocker the index change would run _on_method_chosen and emit `changed`.
        const QSignalBlocker quiet(_method);
        _method->setCurrentIndex(index);
    }
    // Stored first, because _apply_field takes the value from the map.
    _values[method] = value;
    _apply_field(method);
}

void LengthenPanel::set_notice(const QString& text) {
    if (text == _notice->text() && _notice->isVisible() == !text.isEmpty()) return;
    _notice->setText(text);
    _notice->setVisible(!text.isEmpty());
    // Showing or hiding the notice changes the height the layout needs.
    adjustSize();
}

// isVisible() is also false while the panel itself is hidden, so the result is then empty.
QString LengthenPanel::notice() const { return _notice->isVisible() ? _notice->text() : QString(); }

void LengthenPanel::_apply_field(const QString& method) {
    const auto it = fields().find(method);
    if (it == fields().end()) return;
    // setRange may clamp the old value and signal it. Going from a delta of -50 to the total, the
    // field would jump to 0.01 and overwrite the remembered 1000.
    const QSignalBlocker quiet(_value);
    _value->setRange(it->second.lowest, it->second.highest);
    _value->setSuffix(QString::fromLatin1(it->second.suffix));
    _value->setValue(_values[method]);
}

void LengthenPanel::_on_method_chosen() {
    const QString key = method();
    _apply_field(key);
    set_notice({});
    // The field was updated with its signals blocked, so this is the one `changed` for the switch.
    emit changed(key, _value->value());
}

void LengthenPanel::_on_value_changed(double value) {
    const QString key = method();
    _values[key] = value;
    set_notice({});
    emit changed(key, value);
}

void LengthenPanel::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // Hiding the panel sends no close event, so a hide by the tool does not emit `closed`.
    if (event->isAccepted()) emit closed();
}

void LengthenPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Goes through closeEvent, so Esc emits `closed` just as the close box does.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_lengthen_panel.cpp"
