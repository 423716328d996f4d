#pragma once
// The drawing aids besides ortho: polar tracking with its step, object snap
// and its kinds, object-snap tracking, the drawn grid and grid snap with its
// pitch. The switches live on the canvas; this keeps the status-bar buttons
// and menu checks in step with them, opens their popups and stores the
// choices that survive a restart.
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>
#include <utility>
#include <vector>
#include <optional>

#include "dxf/math/vec.h"
#include "modules/geom/snap/snap_mode.h"

class QMenu;

namespace pelmio {

class CommandTable;
class DialogHost;
class DocumentAccess;
class SceneAccess;
class StatusBarController;
class StatusSink;
class ToolSwitch;
class ToolbarsController;
struct MenuBarEntries;

class DrawingAidsController {
public:
    /// Connects the status-bar switches other than ortho to their operations
    /// and reads the stored snap kinds; the status bar must stand.
    /// `menu_entries` gives the grid checks once the menus are built.
    DrawingAidsController(DocumentAccess& documents, ToolSwitch& tools, SceneAccess& scene, StatusSink& status,
                          DialogHost& dialogs, StatusBarController& status_bar, ToolbarsController& toolbars,
                          const MenuBarEntries& menu_entries);

    /// Registers the switches, the snap-kind menu, the grid-snap filter and
    /// the stored grid settings in the window's command table.
    void register_commands(CommandTable& table);

    // The ortho lock of move vectors and the live vector status -------------------
    /// Ortho mode is on or Shift was held at the last mouse move or release.
    bool ortho_lock_active() const;
    /// A move vector held to its larger axis while the lock is active (ties horizontal).
    dxf::Vec2 ortho_lock_vector(double dx, double dy) const;
    /// An alignment guide: vertical (true) or horizontal, at that coordinate.
    using Guide = std::pair<bool, double>;
    /// A locked move vector after alignment guides changed it, with the guides kept.
    struct OrthoRelock {
        dxf::Vec2 vector;
        std::vector<Guide> guides;
    };
    /// Puts a guided vector back on the axis of `raw` (the vector before the
    /// guides) and keeps only the guides along that axis.
    OrthoRelock ortho_relock(dxf::Vec2 raw, double dx, double dy, std::vector<Guide> guides) const;
    /// The status line of distance, angle and deltas from a base to the cursor.
    void live_vector_status(const QString& label, double base_x, double base_y, double cursor_x, double cursor_y,
                            const QString& tail);

    /// Switches: none flips, a value sets (a button passes its new check state).
    void toggle_polar(std::optional<bool> on = std::nullopt);
    void toggle_snap(std::optional<bool> on = std::nullopt);
    void toggle_otrack(std::optional<bool> on = std::nullopt);
    void toggle_grid(std::optional<bool> on = std::nullopt);
    void toggle_grid_snap(std::optional<bool> on = std::nullopt);

    /// The popup of polar steps at a point of the "極" button.
    void polar_increment_menu(QPoint pos);
    void set_polar_increment(double degrees);

    /// Fills `menu` with one checkable entry per snap kind, "すべて ON" and "既定に戻す".
    void fill_snap_mode_menu(QMenu* menu);
    /// The snap-kind popup at a point of the "スナップ" button.
    void snap_modes_menu(QPoint pos);
    /// The active kinds' short labels joined with "/"; "なし" for none.
    QString snap_modes_text() const;
    void set_snap_mode(SnapMode mode, bool on);
    void set_all_snap_modes(bool on);
    void reset_snap_modes();

    /// The canvas's grid-snap filter: whether the current tool's points go to the grid.
    bool grid_snap_applies();
    QString grid_snap_text() const;
    /// Stores a pitch of 0 or more; refuses (false, with a message) anything else.
    bool set_grid_snap_pitch(double pitch);
    void grid_snap_pitch_dialog();
    /// Reads the stored grid-snap switch and pitch into the canvas and the checks.
    void load_grid_snap_settings();

    /// The last popup of a status-bar switch while it is open (tests look into it).
    QMenu* aid_popup() const { return aid_popup_; }

private:
    void save_snap_modes();
    void load_snap_modes();
    void save_grid_snap_settings();

    DocumentAccess& documents_;
    ToolSwitch& tools_;
    SceneAccess& scene_;
    StatusSink& status_;
    DialogHost& dialogs_;
    StatusBarController& status_bar_;
    ToolbarsController& toolbars_;
    const MenuBarEntries& menu_entries_;
    QPointer<QMenu> aid_popup_;
};

} // namespace pelmio
