#pragma once
// The guide: the dock "ガイド" with its panel, which follows every tool
// entered, and the first-time guide box, offered once per tool and run while
// its switch is on.
#include <QSet>
#include <QString>

#include "app/host/dialog_host.h"
#include "app/tools/tool_mode.h"

class QDockWidget;
class QMainWindow;

namespace pelmio {

class CommandTable;
class GuidePanel;
class ToolSwitch;

class GuideController {
public:
    /// The dock goes to `frame` later; the panel's buttons enter tools by
    /// `tools` and its help button runs the illustrated guide from `commands`;
    /// `dialogs` runs the first-time box.
    GuideController(QMainWindow& frame, ToolSwitch& tools, DialogHost& dialogs, const CommandTable& commands);

    /// A tool was entered: the panel shows it and its first-time guide is offered.
    void follow_tool(ToolMode mode);

    /// The panel in the right dock "ガイド", showing SELECT at first.
    void build_guide_dock();
    /// The panel and its dock; null before the dock is built.
    GuidePanel* panel() const { return panel_; }
    QDockWidget* dock() const { return dock_; }

    /// The switch "初回ツールガイド表示".
    bool show_tool_guides() const { return show_tool_guides_; }
    void set_show_tool_guides(bool on) { show_tool_guides_ = on; }
    /// The tools (by name) whose first-time guide this run has offered.
    const QSet<QString>& seen_guides() const { return seen_guides_; }

private:
    /// Pushes the tool's name, help, group row and picture into the panel.
    void show_tool_guide(ToolMode mode);
    /// The first time a tool (not SELECT) is entered in a run, while the
    /// switch is on: marks it seen and shows its first-time guide if it has one.
    void offer_first_time_guide(ToolMode mode);

    QMainWindow& frame_;
    ToolSwitch& tools_;
    DialogHost& dialogs_;
    const CommandTable& commands_;
    GuidePanel* panel_ = nullptr;
    QDockWidget* dock_ = nullptr;
    QSet<QString> seen_guides_;
    bool show_tool_guides_ = true;
};

} // namespace pelmio
