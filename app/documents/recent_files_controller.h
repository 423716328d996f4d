#pragma once
// The recently used drawings and the menu "最近使ったファイル": the list is
// read when the window is made and written back after every change; the menu
// is filled from it when built and each time it is about to show.
#include <QString>

#include <functional>

#include "modules/io/recent/recent_files.h"

namespace pelmio {

class CommandTable;
class DialogHost;
class StatusSink;
struct MenuBarEntries;

class RecentFilesController {
public:
    /// `open_path` opens a drawing in the background; the menu is the one
    /// the menu builder puts in `menu_entries` (none until it is built).
    RecentFilesController(StatusSink& status, DialogHost& dialogs, const MenuBarEntries& menu_entries,
                          std::function<void(const QString&)> open_path);
    /// Registers the operations its menu entries, buttons and aliases run.
    void register_commands(CommandTable& table);

    /// The stored list; every open and save of a drawing adds to it.
    RecentFiles& store() { return store_; }
    /// Fills the window's recent-files menu from the files that still exist;
    /// nothing while the menu is not built.
    void rebuild_recent_menu();
    void clear_recent_files();
    /// Opens a listed drawing; one whose file is gone leaves the list with a notice.
    void open_recent(const QString& path);

private:
    StatusSink& status_;
    DialogHost& dialogs_;
    const MenuBarEntries& menu_entries_;
    std::function<void(const QString&)> open_path_;
    RecentFiles store_;
};

} // namespace pelmio
