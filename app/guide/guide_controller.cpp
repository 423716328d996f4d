#include "app/guide/guide_controller.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QMessageBox>

#include "app/command_table/command_table.h"
#include "app/guide/guide_content.h"
#include "app/guide/guide_panel.h"
#include "app/icons/icons.h"
#include "app/host/tool_switch.h"

namespace pelmio {

GuideController::GuideController(QMainWindow& frame, ToolSwitch& tools, DialogHost& dialogs,
                                 const CommandTable& commands)
    : frame_(frame), tools_(tools), dialogs_(dialogs), commands_(commands) {}

void GuideController::follow_tool(ToolMode mode) {
    show_tool_guide(mode);
    offer_first_time_guide(mode);
}

void GuideController::build_guide_dock() {
    // The panel is made in the dock it stays in: moved there, it would be
    // styled again, with all its children, under the window's sheet.
    dock_ = new QDockWidget(QStringLiteral("ガイド"), &frame_);
    dock_->setObjectName(QStringLiteral("GuideDock"));
    dock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    panel_ = new GuidePanel(dock_);
    panel_->icon_maker = [](const QString& name) { return make_icon(name); };
    QObject::connect(panel_, &GuidePanel::tool_selected, &frame_, [this](ToolMode mode) { tools_.activate_tool(mode); });
    // Through the command table: the help pages are not the guide's to include.
    QObject::connect(panel_, &GuidePanel::help_requested, &frame_, [this] {
        if (const CommandTable::Run show = commands_.call(CommandId::show_illustrated_guide)) show();
    });

    dock_->setWidget(panel_);
    frame_.addDockWidget(Qt::RightDockWidgetArea, dock_);
    // The text comes once the panel is in its dock: putting the panel there
    // lays it out, and the long word-wrapped text would be measured at
    // several widths for a window that may never be shown. Set afterwards,
    // its measure waits for the first show.
    panel_->set_mode(tool_display_name(ToolMode::SELECT), guide_body(ToolMode::SELECT));
}

void GuideController::show_tool_guide(ToolMode mode) {
    if (!panel_) return;
    panel_->set_mode(tool_display_name(mode), guide_body(mode));
    const ToolMode shown = button_tool(mode);
    if (const GuideToolGroup* group = guide_group_of(shown)) panel_->set_group(group->name, group->tools, shown);
    else panel_->set_group(QString(), {}, shown);
    const QString diagram = tool_diagram(mode);
    panel_->set_diagram(diagram.isEmpty() ? std::nullopt : std::optional<QString>(diagram));
}

void GuideController::offer_first_time_guide(ToolMode mode) {
    if (!show_tool_guides_ || mode == ToolMode::SELECT || seen_guides_.contains(tool_name(mode))) return;
    seen_guides_.insert(tool_name(mode));
    const std::optional<QString> text = first_time_guide(mode);
    if (!text) return;
    const QString title = QStringLiteral("ガイド: ") + tool_display_name(mode);
    QMessageBox box(QMessageBox::Information, title, *text, QMessageBox::Ok, &frame_);
    // The guides hold "<" and "→": never let them be read as markup.
    box.setTextFormat(Qt::PlainText);
    run_box(dialogs_, box);
}

} // namespace pelmio
