#pragma once
// The menu bar of the main window as data: nine menus whose entries name the
// operation they run (looked up in the command table), the tool they enter, or
// the submenu they open. The Convert menu depends on which optional
// PDF features the build has.
#include <QString>
#include <QVariant>

#include <vector>

#include "app/command_table/command_id.h"
#include "app/menus/menu_bar_entries.h"
#include "app/support/convert_features.h"
#include "app/help/video_guide_texts.h"
#include "app/tools/tool_mode.h"

class QAction;
class QMainWindow;
class QMenu;

namespace pelmio {

class CadViewport;
class CommandTable;
class GuideController;
class ToolbarsController;
class TransformController;

/// What the table entries read their first states from and hand their
/// actions and submenus to.
struct MenuParts {
    /// The window holding the docks.
    QMainWindow& window;
    const CommandTable& commands;
    CadViewport& canvas;
    GuideController& guide;
    ToolbarsController& toolbars;
    TransformController& transform;
};

enum class EntryKind {
    Handler,       ///< runs the named operation
    Tool,          ///< enters `tool` through `set_tool`
    ActivateTool,  ///< enters `tool` through `activate_tool`
    Check,         ///< checkable; the named operation (or `own_effect`) gets the new state
    Submenu,       ///< a submenu: `children`, or filled by the named operation
    Separator,
    Close,         ///< closes the window
};

/// How a submenu's named operation fills it.
enum class SubmenuFill {
    Children,     ///< built from `children`; no operation
    Once,         ///< filled once when the menus are built
    OnShow,       ///< filled when built and again each time it is about to show
    EachShow,     ///< cleared and filled each time it is about to show
    AddsItself,   ///< the operation adds the submenu to the parent menu
    Later,        ///< left empty here; another part fills it
    ToolbarSize,  ///< the exclusive toolbar sizes
    CanvasColour, ///< the exclusive canvas colours
};

struct MenuEntry {
    EntryKind kind = EntryKind::Separator;
    QString text;
    QString shortcut;
    /// The operation it runs in the window's command table (Handler, Check, Submenu).
    CommandId command = CommandId::none;
    ToolMode tool = ToolMode::SELECT;
    QString tooltip;
    /// Where the window keeps the entry's action (or the submenu's menu action).
    QAction* MenuBarEntries::*action_member = nullptr;
    /// Hands the entry's action to the controller that keeps it.
    void (*keep_action)(const MenuParts&, QAction*) = nullptr;
    /// Check: its first state; absent reads as `initial_default`.
    bool (*initial)(const MenuParts&) = nullptr;
    bool initial_default = false;
    /// Check: the toggled signal (true) or the triggered signal calls the operation.
    bool on_toggled = false;
    /// Check: the entry's own effect when no operation is named.
    void (*own_effect)(const MenuParts&, bool) = nullptr;
    /// Also added to the window itself, so that its key works without the menu.
    bool window_action = false;
    /// Submenu: where the window keeps it, how it is filled and its entries.
    QMenu* MenuBarEntries::*menu_member = nullptr;
    /// Hands the submenu to the controller that keeps it.
    void (*keep_menu)(const MenuParts&, QMenu*) = nullptr;
    SubmenuFill fill = SubmenuFill::Children;
    std::vector<MenuEntry> children;
};

struct MenuSpec {
    QString title;
    std::vector<MenuEntry> entries;
};

/// The menus in menu-bar order; the Convert menu only when one of its
/// features is built, and each of its groups only with its feature.
std::vector<MenuSpec> menu_tables(const ConvertFeatures& features);

/// Whether a stored `view/grid` shows the grid: "true" or "1" in any case;
/// nothing else does.
bool grid_setting_on(const QVariant& stored);
/// "グリッド表示"'s first state: the stored setting, off when the store
/// cannot be read.
bool grid_shown_at_start();

/// Whether the window's dock with this object name exists and is not hidden.
bool dock_shown(const QMainWindow& window, const QString& object_name);

/// The Help menu's entry of the video guide and its tooltip.
inline const QString VIDEO_GUIDE_MENU_TEXT = VIDEO_GUIDE_LABEL + QStringLiteral("（ブラウザで開く）");
inline const QString VIDEO_GUIDE_MENU_TIP = VIDEO_GUIDE_TIP;

} // namespace pelmio
