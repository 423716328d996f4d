#pragma once
// The symbol library panel: the built-in symbols and the user's figures in a
// searchable tree, a preview, rotation, placement scale (filled in from the
// drawing's scale, coordinate basis and unit), display mode and body size,
// and the requests to place, to register the selection and to delete a
// figure. The panel never changes a drawing; it only emits requests, which
// the window's placement turns into insertions.
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "app/support/number_fields.h"
#include "modules/draw/symbol_library/figure_store.h"
#include "modules/draw/symbol_library/placement_scale.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace pelmio {

/// A category is split into subgroups only when more than this many of its symbols are listed.
inline constexpr int SUBGROUP_MIN = 12;

/// The coordinate basis and unit a symbol is placed in.
struct PlacementContext {
    bool on_paper = false;
    std::optional<double> paper_denom;
    double unit_mm = 1.0;
    QString unit_label = QStringLiteral("mm");
    QString unit_note;
};

/// The outline of the chosen item, turned by the chosen angle, with the base point marked.
class SymbolPreviewWidget : public QWidget {
    Q_OBJECT
public:
    explicit SymbolPreviewWidget(QWidget* parent = nullptr);
    void set_polylines(symbol_library::Polylines polylines, const QString& caption);
    void set_angle(double degrees);
    const symbol_library::Polylines& polylines() const { return polylines_; }
    const QString& caption() const { return caption_; }
    double angle() const { return angle_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    symbol_library::Polylines polylines_;
    QString caption_;
    double angle_ = 0.0;
};

/// The scale field: the wheel does not change it, and it shows up to nine
/// decimals without trailing zeros, so 1/25.4 reads 0.039370079.
class ScaleSpinBox : public NoWheelDoubleSpinBox {
    Q_OBJECT
public:
    explicit ScaleSpinBox(QWidget* parent = nullptr);
    QString textFromValue(double value) const override;
};

class SymbolLibraryPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int ROLE_KIND = Qt::UserRole + 1;
    static constexpr int ROLE_KEY = Qt::UserRole + 2;

    explicit SymbolLibraryPanel(QWidget* parent = nullptr);

    /// The drawing scale denominator symbols are placed at (none when unknown).
    void set_scale_hint_provider(std::function<std::optional<double>()> provider) { _scale_hint = std::move(provider); }
    /// The drawing's coordinate basis and unit.
    void set_context_provider(std::function<PlacementContext()> provider) { _context = std::move(provider); }
    /// Asks "削除" before a figure's file goes (tests answer instead); Yes by default.
    std::function<bool(const QString& title, const QString& text)> ask_yes_no;
    /// Shows a warning (tests read it instead).
    std::function<void(const QString& title, const QString& text)> warn;

    /// Rebuilds the tree.
    void refresh();
    /// The kind ("sym" or "fig") and key of the current item, when it is placeable.
    std::optional<std::pair<QString, QString>> current() const;
    /// Makes the symbol or figure current and scrolls to it; false when it is not listed.
    bool select_symbol(const QString& id);
    bool select_figure(const QString& path);
    /// The drawing scale changed: the automatic scale is taken again, the user's factor kept.
    void update_scale_hint();
    /// A listed figure by its path; null when the last rebuild did not list it.
    const symbol_library::UserFigure* figure(const QString& path) const;
    /// The request of the current item as "配置" would send it.
    QVariantMap request() const;

    QLineEdit* search_field() const { return _search; }
    QTreeWidget* tree() const { return _tree; }
    SymbolPreviewWidget* preview() const { return _preview; }
    NoWheelDoubleSpinBox* angle_field() const { return _angle; }
    ScaleSpinBox* scale_field() const { return _scale; }
    NoWheelDoubleSpinBox* size_field() const { return _size; }
    QComboBox* mode_combo() const { return _mode; }
    QPushButton* place_button() const { return _place; }
    QPushButton* delete_button() const { return _delete; }
    QPushButton* presentation_button() const { return _presentation; }
    QWidget* popup_size_row() const { return _popup_row; }
    QLabel* size_info() const { return _size_info; }
    QLabel* description() const { return _desc; }
    /// Adds +90 or −90 degrees, wrapped into [−180, 180).
    void turn(double delta);
    /// The scale the symbol gets from the drawing alone.
    double last_auto_scale() const { return _last_auto_scale; }

signals:
    void insert_requested(const QVariantMap& request);
    void placement_changed(const QVariantMap& request);
    void cancel_requested();
    void presentation_requested();
    void popup_size_requested(bool expanded);
    void register_requested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _rebuild();
    void _on_current_changed();
    void _refresh_symbol();
    void _update_dimensions();
    void _size_changed(double size);
    void _emit_insert();
    void _emit_changed();
    void _delete_current();
    std::optional<symbol_library::Symbol> _symbol_to_place() const;
    double _auto_scale(const symbol_library::Symbol& symbol) const;
    PlacementContext _ctx() const;
    std::optional<double> _hint() const;
    bool _select(const QString& kind, const QString& key);

    std::function<std::optional<double>()> _scale_hint;
    std::function<PlacementContext()> _context;
    std::map<QString, symbol_library::UserFigure> _figures;
    double _last_auto_scale = 1.0;

    QPushButton* _presentation = nullptr;
    QWidget* _popup_row = nullptr;
    QLineEdit* _search = nullptr;
    QTreeWidget* _tree = nullptr;
    SymbolPreviewWidget* _preview = nullptr;
    QLabel* _desc = nullptr;
    NoWheelDoubleSpinBox* _angle = nullptr;
    ScaleSpinBox* _scale = nullptr;
    QComboBox* _mode = nullptr;
    QLabel* _size_label = nullptr;
    NoWheelDoubleSpinBox* _size = nullptr;
    QLabel* _size_info = nullptr;
    QPushButton* _place = nullptr;
    QPushButton* _delete = nullptr;
};

/// "<w> × <h> mm" with each number to three decimals, trailing zeros dropped.
QString size_text(const std::pair<double, double>& size);

} // namespace pelmio
