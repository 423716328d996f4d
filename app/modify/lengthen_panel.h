#pragma once
// The lengthen tool's settings window: the method (by a delta, to a total,
// by a percentage), its value, a short note and a red notice for refusals.
// It floats above the main window without taking the keyboard focus, so the
// canvas keeps its keys and Esc.
#include <QWidget>

#include <map>
#include <utility>

class QLabel;

namespace pelmio {

class NoWheelComboBox;
class NoWheelDoubleSpinBox;

class LengthenPanel : public QWidget {
    Q_OBJECT
public:
    /// The value field of one method: its range, suffix and first value.
    struct Field {
        double lowest;
        double highest;
        const char* suffix;
        double start;
    };
    /// FIELDS: "delta", "total" and "percent".
    static const std::map<QString, Field>& fields();

    explicit LengthenPanel(QWidget* parent = nullptr);
    /// The selected method; "delta" when none is.
    QString method() const;
    /// (method, value) as shown.
    std::pair<QString, double> values() const;
    /// Shows the method and value without emitting `changed`; an unknown method is ignored.
    void set_values(const QString& method, double value);
    /// Shows the notice, or hides it when `text` is empty.
    void set_notice(const QString& text);
    QString notice() const;
    NoWheelComboBox* method_box() const { return _method; }
    NoWheelDoubleSpinBox* value_field() const { return _value; }

signals:
    void changed(const QString& method, double value);
    /// The user closed the panel (its close box or Esc).
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    /// The value field takes the method's range, suffix and remembered value, quietly.
    void _apply_field(const QString& method);
    void _on_method_chosen();
    void _on_value_changed(double value);

    NoWheelComboBox* _method = nullptr;
    NoWheelDoubleSpinBox* _value = nullptr;
    QLabel* _notice = nullptr;
    /// The value last used with each method, for as long as the panel lives.
    std::map<QString, double> _values;
};

} // namespace pelmio
