#pragma once
// The layer panel inside the dock "レイヤ": one row per layer name with a
// check (shown or not), the draw-target choice, the name filter and the
// buttons 全ON, 全OFF and 選択. It is a view only: it never touches a
// drawing, compares names exactly, and reports the user's actions through
// four signals. Every change the program makes is made with the list's
// notifications blocked, so `layer_toggled` always stands for the user.
#include <QHash>
#include <QLineEdit>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/support/number_fields.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QVBoxLayout;

namespace pelmio {

/// The filter field: a clear button, at most MAX_LENGTH characters, and the
/// longest placeholder of its list that fits the field's width.
class LayerFilterEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit LayerFilterEdit(const QStringList& placeholders = {}, QWidget* parent = nullptr);
    /// The width in pixels in which a placeholder can be drawn.
    int placeholder_room() const;
    /// Chooses the placeholder for the present width and returns it.
    QString fit_placeholder();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QStringList _placeholders;
};

class LayerPanel : public QWidget {
    Q_OBJECT
public:
    /// Placeholders of the filter field, longest first.
    static inline const QStringList FILTER_PLACEHOLDERS = {QStringLiteral("レイヤ名で絞り込み"),
                                                           QStringLiteral("絞り込み")};
    /// The text colour of the draw-target row.
    static inline const QString CURRENT_COLOR = QStringLiteral("#3b82f6");

    explicit LayerPanel(QWidget* parent = nullptr);
    ~LayerPanel() override;

    /// Rebuilds the rows and the choice: table names and the list-only names
    /// that are not table names, in code-point order; names in `hidden`
    /// unchecked. `current` (or the present draw target) is shown bold blue.
    void populate(const QStringList& layers, const std::optional<QString>& current = std::nullopt,
                  const QSet<QString>& hidden = {}, const QSet<QString>& list_only = {});
    /// Appends rows for the names that have none (empty reads "0"); offers a
    /// name that is not list-only as a draw target. Returns the rows added.
    QStringList ensure_layers(const QStringList& names, const QSet<QString>& hidden = {},
                              const QSet<QString>& list_only = {});
    /// Removes the rows and choice items of the names; returns the removed
    /// row names, last row first.
    QStringList remove_layers(const QStringList& names);

    QString current_draw_layer() const { return _current; }
    /// Shows `name` ("0" when empty) as the draw target; emits nothing.
    void set_current_layer(const QString& name);
    /// Sets the check of the first row of that name whose check differs;
    /// true when one changed. Emits nothing.
    bool set_layer_visible(const QString& name, bool visible = true);
    QSet<QString> visible_layers() const;
    QSet<QString> all_layers() const;
    QSet<QString> hidden_layers() const;
    /// Rows named in `hidden` unchecked, all others checked; true when any
    /// check changed. Emits nothing, so that the caller redraws once.
    bool set_hidden_layers(const QSet<QString>& hidden);
    /// Row tooltips by name; rows without a note get an empty tooltip.
    void set_layer_notes(const QHash<QString, QString>& notes);
    /// The text of the list's current row, or nothing.
    std::optional<QString> current_layer() const;
    /// The list (not the panel) gets `width` less the outer margins as its
    /// minimum width, so the buttons never squeeze below their text.
    void set_minimum_panel_width(int width);

    QString filter_text() const;
    /// Changes with every change of the rows, their texts or their checks,
    /// whoever makes it: what was made of the rows may be kept while it stays.
    std::uint64_t rows_revision() const noexcept { return _rows_revision; }
    /// (rows listed, rows in all).
    std::pair<int, int> filter_counts() const { return {_filter_shown, _filter_total}; }
    void set_filter_text(const QString& text);
    /// Empties the field, or runs the filter pass once when it is empty.
    void clear_filter();

    /// The buttons 全ON and 全OFF: every row, listed or not; one layer_toggled.
    void _all_on();
    void _all_off();
    /// The context menu of a row; its one entry is disabled on the draw target.
    std::unique_ptr<QMenu> _row_menu(const QString& name);

    NoWheelComboBox* _cur_combo = nullptr;
    LayerFilterEdit* _filter = nullptr;
    QLabel* _count_label = nullptr;
    QListWidget* _list = nullptr;
    QPushButton* _all_on_button = nullptr;
    QPushButton* _all_off_button = nullptr;
    QPushButton* _select_button = nullptr;

signals:
    void layer_toggled();
    void layer_clicked(const QString& name);
    void select_layer_requested(const QString& name);
    void current_layer_changed(const QString& name);

private:
    void _filter_apply();
    void _set_all_checks(bool checked);
    void _on_rows_inserted(int first, int last);
    void _on_rows_removing(int first, int last);
    void _on_data_changed(const QList<int>& roles);
    void _show_counts();
    void _on_context_menu(const QPoint& pos);
    /// Whether a row text passes the present needle.
    bool _listed(const QString& text) const;

    QVBoxLayout* _outer = nullptr;
    std::uint64_t _rows_revision = 0;
    QString _current = QStringLiteral("0");
    std::string _needle;
    int _filter_shown = 0;
    int _filter_total = 0;
};

} // namespace pelmio
