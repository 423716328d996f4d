#pragma once
// The grouped form of the toolbars: captioned groups of buttons in columns of
// two, each button mirroring an action of the one-row bars, and the tables
// that say which actions go in which group.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

#include <optional>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "app/toolbars/toolbar_size.h"

class QAction;
class QGridLayout;
class QLabel;

namespace pelmio {

/// One item of a group: "mode:" and a tool name, "widget:" and a widget
/// name, or a short button name; and the label the grouped button shows.
struct ToolbarItem {
    QString key;
    QString label;
};
struct ToolbarGroupSpec {
    QString caption;
    QString color;
    std::vector<ToolbarItem> items;
};

/// Toolbar key → its groups, in order.
extern const std::vector<std::pair<QString, std::vector<ToolbarGroupSpec>>> TOOLBAR_GROUPS;
/// The rows of toolbars by key, as the window lays them out.
extern const std::vector<QStringList> TOOLBAR_ROWS;

inline const QString GROUPED_TOOLBAR_STYLE = QStringLiteral("QToolBar::separator { margin: 3px 3px; }");
/// Layout margins (left, top, right, bottom) and spacing of the grouped bars.
inline constexpr int GROUPED_TOOLBAR_MARGINS[4] = {4, 2, 4, 2};
inline constexpr int GROUPED_TOOLBAR_SPACING = 1;

/// The grouped form of one action: copies its icon, check, enabled state and
/// tooltip, shows a short label, and triggers the action when clicked.
class GroupButton : public QToolButton {
    Q_OBJECT
public:
    GroupButton(QAction* action, const QString& label, QWidget* parent = nullptr);
    QAction* source_action() const { return action_; }
    /// The short label, or the action's text when the label is empty.
    QString label() const;
    void set_show_text(bool on);
    void set_metrics(const ToolbarMetrics& metrics);
    /// False only in the icon-only style (names off and an icon present).
    bool shows_text() const;
    void sync();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QPointer<QAction> action_;
    QString label_;
    bool show_text_ = true;
    ToolbarMetrics metrics_;
};

/// One captioned group: the caption with its colour mark and line in row 0,
/// then the cells column by column, at most ROWS to a column.
class ToolGroup : public QWidget {
    Q_OBJECT
public:
    static constexpr int ROWS = 2;
    static constexpr int ROW_H = 23;
    static constexpr int ICON = 16;
    static constexpr int ICON_GAP = 4;
    static constexpr int PAD_L = 3;
    static constexpr int PAD_R = 5;
    static constexpr int CAPTION_H = 15;
    static constexpr int ICON_ONLY_W = 28;
    static constexpr int V_SPACING = 1;
    static constexpr double FONT_PT = 9.0;
    static constexpr double CAPTION_PT = 8.0;
    static constexpr int SLIDER_W = 76;

    /// A widget to take over, or an action with its short label.
    using Cell = std::variant<QWidget*, std::pair<QAction*, QString>>;

    /// Throws std::logic_error naming the caption when a column holds more
    /// than ROWS cells.
    ToolGroup(const QString& caption, const std::vector<std::vector<Cell>>& columns, const QString& color,
               QWidget* parent = nullptr);

    std::vector<int> shape() const { return shape_; }
    void set_show_text(bool on);
    /// "light" for "light", anything else "dark".
    void set_theme(const QString& theme);
    const ToolbarMetrics& metrics() const { return metrics_; }
    void set_metrics(const ToolbarMetrics& metrics);
    /// (x1, y, x2) of the line beside the caption, or none when too short.
    std::optional<std::tuple<int, double, int>> caption_line() const;

    QString caption() const { return caption_text_; }
    const std::vector<GroupButton*>& buttons() const { return buttons_; }
    const std::vector<QWidget*>& extras() const { return extras_; }
    QString theme() const { return theme_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    QString caption_text_;
    QColor accent_;
    QColor line_color_;
    QLabel* caption_ = nullptr;
    QGridLayout* grid_ = nullptr;
    std::vector<GroupButton*> buttons_;
    std::vector<QWidget*> extras_;
    std::vector<int> shape_;
    ToolbarMetrics metrics_;
    QString theme_ = QStringLiteral("dark");
};

}  // namespace pelmio
