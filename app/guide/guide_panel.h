#pragma once
// The widget of the guide dock. For the tool in force it shows the tool's
// name, a button to the illustrated guide, for some tools a picture, the
// tools of the same group as a row of buttons, and the help text. It keeps
// no tool state: the tool entry pushes everything in, and the panel reports
// clicks back through its two signals.
#include <QIcon>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "app/tools/tool_mode.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace pelmio {

/// One tool of a group row: its tool, its button label and its icon name.
struct GuideGroupTool {
    ToolMode mode;
    QString label;
    QString icon;
};

struct GuideToolGroup {
    QString name;
    std::vector<GuideGroupTool> tools;
};

/// `tool_groups()`: the four groups of the panel, in order.
const std::vector<GuideToolGroup>& tool_groups();

/// The first group with an entry for `button_tool`, or null.
const GuideToolGroup* guide_group_of(ToolMode button_tool);

/// The tooltip of a group button: the tool's name, with a note for some.
QString group_tool_tip(ToolMode mode);

class GuidePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int DIAGRAM_W = 226;
    static constexpr int DIAGRAM_H = 138;
    static constexpr int MARGIN = 8;
    static constexpr int GROUP_SPACING = 3;

    explicit GuidePanel(QWidget* parent = nullptr);

    void set_mode(const QString& mode_name, const QString& guide_html);
    /// "light" selects the light palette, anything else the dark one.
    void set_theme(const QString& theme);
    /// Shows that picture at the panel's width; nothing or "" hides it.
    void set_diagram(const std::optional<QString>& name);
    /// Replaces the group row; an empty list hides it.
    void set_group(const QString& group_name, const std::vector<GuideGroupTool>& tools, ToolMode active_mode);

    /// Makes a picture (name, width, height, theme); tests count the draws
    /// and stand in a missing or failing picture.
    std::function<std::optional<QImage>(const QString&, int, int, const QString&)> diagram_maker;
    /// Makes a button's icon from its icon name; an empty icon leaves the text alone.
    std::function<QIcon(const QString&)> icon_maker;

    /// The column count the group row takes at the panel's width.
    int _group_columns() const;
    /// The width a picture is drawn at for a panel width.
    static int _diagram_width_for(int panel_width);

    std::optional<QString> _diagram_name;
    QString _theme = QStringLiteral("dark");
    std::vector<QToolButton*> _group_buttons;
    int _group_cols = 0;
    QLabel* _title = nullptr;
    QPushButton* _help_button = nullptr;
    QLabel* _diagram = nullptr;
    QLabel* _group_caption = nullptr;
    QWidget* _group_row = nullptr;
    QGridLayout* _group_grid = nullptr;
    QLabel* _text = nullptr;
    QScrollArea* _scroll = nullptr;
    /// The image on show, null when none.
    QImage _diagram_image;

signals:
    void tool_selected(pelmio::ToolMode mode);
    void help_requested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void draw_diagram(int width);
    void layout_group_buttons();
};

} // namespace pelmio
