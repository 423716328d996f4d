// The main window's side of the guide: the dock with the guide panel, what
// a tool entry pushes into it, and the first-time guide box.
#include <QDockWidget>
#include <QMessageBox>

#include "app/guide/guide_content.h"
#include "app/guide/guide_panel.h"
#include "app/icons/icons.h"
#include "app/main_window.h"

namespace pelmio {

// Builds the panel before the dock that holds it, and gives it only the select tool's name and
// text; a group row and a picture first arrive with _show_tool_guide().
void MainWindow::_build_guide_dock() {
    _guide_panel = new GuidePanel(this);
    _guide_panel->icon_maker = [](const QString& name) { return make_icon(name); };
    connect(_guide_panel, &GuidePanel::tool_selected, this, [this](ToolMode mode) { _activate_tool(mode); });
    connect(_guide_panel, &GuidePanel::help_requested, this, &MainWindow::_show_illustrated_guide);
    _guide_panel->set_mode(tool_display_name(ToolMode::SELECT), guide_body(ToolMode::SELECT));

    _guide_dock = new QDockWidget(QStringLiteral("ガイド"), this);
    // QMainWindow saves and restores dock positions by object name, so changing it would orphan a
    // saved layout.
    _guide_dock->setObjectName(QStringLiteral("GuideDock"));
    // DockWidgetClosable is left out, so the dock has no close button.
    _guide_dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    _guide_dock->setWidget(_guide_panel);
    addDockWidget(Qt::RightDockWidgetArea, _guide_dock);
}

void MainWindow::_show_tool_guide(ToolMode mode) {
    if (!_guide_panel) return;
    _guide_panel->set_mode(tool_display_name(mode), guide_body(mode));
    // The group and its active button follow button_tool(), while name, text and picture follow
    // the mode itself.
    const ToolMode shown = button_tool(mode);
    if (const GuideToolGroup* group = guide_group_of(shown)) _guide_panel->set_group(group->name, group->tools, shown);
    else _guide_panel->set_group(QString(), {}, shown);
    // An empty name means the tool has no picture; it is passed as nullopt, which hides the last
    // tool's picture.
    const QString diagram = tool_diagram(mode);
    _guide_panel->set_diagram(diagram.isEmpty() ? std::nullopt : std::optional<QString>(diagram));
}

void MainWindow::_offer_first_time_guide(ToolMode mode) {
    if (!_show_tool_guides || mode == ToolMode::SELECT || _seen_guides.contains(tool_name(mode))) return;
    // Marked before the text is looked up and the box opens: exec() runs its own event loop, and
    // entering the same tool again meanwhile must not open a second box. Tools without a text are
    // marked too.
    _seen_guides.insert(tool_name(mode));
    const std::optional<QString> text = first_time_guide(mode);
    if (!text) return;
    const QString title = QStringLiteral("ガイド: ") + tool_display_name(mode);
    // A set hook takes the place of the modal box, so nothing blocks here.
    if (box_hook) {
        box_hook(QMessageBox::Information, title, *text, QMessageBox::Ok);
        return;
    }
    QMessageBox box(QMessageBox::Information, title, *text, QMessageBox::Ok, this);
    // The guides hold "<" and "→": never let them be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace pelmio
