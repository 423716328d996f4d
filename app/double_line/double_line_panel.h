#pragma once
// The settings window of the double-line tool: line count, one setting for
// all lines or one per line, spacing, linetype, justification and end caps,
// the close-and-finish button and the reason of the last refusal. It floats
// above the main window without taking the keyboard focus, so the canvas
// keeps its keys and Esc; every change takes effect at once through
// `changed`. The panel stores nothing itself.
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace pelmio {

class NoWheelComboBox;
class NoWheelDoubleSpinBox;

class DoubleLinePanel : public QWidget {
    Q_OBJECT
public:
    /// A row of the linetype lists: (name, label).
    using LinetypeRow = std::pair<QString, QString>;

    struct Values {
        double spacing = 0.0;
        QString justify;
        bool caps = false;
    };
    struct LineSpecs {
        bool uniform = true;
        QString linetype;
        /// Per line, leftmost first, and per gap; both empty while uniform.
        QStringList linetypes;
        std::vector<double> spacings;
    };

    explicit DoubleLinePanel(QWidget* parent = nullptr);

    /// (spacing, justification key, caps); the key is "center" when the combo carries none.
    Values values() const;
    /// Shows the values without emitting `changed`; an unknown key selects "center".
    void set_values(double spacing, const QString& justify, bool caps);
    LineSpecs line_specs() const;
    /// Sets the uniform box and linetype and, when not uniform, the table for
    /// the current count from the lists (each padded with its last value, or
    /// with the linetype or spacing given for an empty list). Emits nothing.
    void set_line_specs(bool uniform, const QString& linetype, const QStringList& linetypes,
                        const std::vector<double>& spacings);
    /// The linetypes offered (an empty list offers "BYLAYER" alone); every
    /// combo keeps its selected name.
    void set_linetype_choices(const std::vector<LinetypeRow>& rows);
    void set_can_close(bool can);
    /// Shows and activates the panel with the focus in the spacing field; with
    /// a text the field starts from it (cursor at its end), else its text is selected.
    void focus_width(const std::optional<QString>& text = std::nullopt);
    /// Shows the refusal in red, or hides it for an empty text.
    void set_notice(const QString& text);
    QString notice() const;

    /// The count field: the owner reads it and sets it with its signals blocked.
    QSpinBox* count_field() const { return _count; }
    QCheckBox* uniform_box() const { return _uniform; }
    NoWheelDoubleSpinBox* width_field() const { return _width; }
    NoWheelComboBox* linetype_box() const { return _linetype; }
    NoWheelComboBox* justify_box() const { return _justify; }
    QCheckBox* caps_box() const { return _caps; }
    QPushButton* close_button() const { return _close; }
    QTableWidget* table() const { return _table; }

signals:
    /// The user changed a setting.
    void changed();
    /// The close-and-finish button was pressed.
    void close_requested();
    /// Enter was pressed in the spacing field.
    void typed();
    /// The user closed the panel (Esc or its close box).
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _fill_linetypes(NoWheelComboBox& box, const QString& selected) const;
    NoWheelDoubleSpinBox* _spacing_field(QWidget* parent);
    void _rebuild_table(int count, const QStringList& linetypes, const std::vector<double>& spacings);
    void _table_lists(QStringList& linetypes, std::vector<double>& spacings) const;
    void _apply_uniform_view();
    void _on_count_changed();
    void _on_uniform_toggled(bool uniform);
    void _changed();

    QSpinBox* _count = nullptr;
    QCheckBox* _uniform = nullptr;
    NoWheelDoubleSpinBox* _width = nullptr;
    NoWheelComboBox* _linetype = nullptr;
    QTableWidget* _table = nullptr;
    NoWheelComboBox* _justify = nullptr;
    QCheckBox* _caps = nullptr;
    QPushButton* _close = nullptr;
    QLabel* _notice = nullptr;
    std::vector<LinetypeRow> _rows;
};

} // namespace pelmio
