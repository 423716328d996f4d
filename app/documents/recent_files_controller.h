#pragma once
// The recently used drawings and the menu "最近使ったファイル": the list is
// read when the window is made and written back after every change; the menu
// is filled from it when built and each time it is about to show.
#include <QString>

#include "modules/recent/recent_files.h"

namespace pelmio {

class CommandTable;
class MainWindow;

class RecentFilesController {
public:
    explicit RecentFilesController(MainWindow& window);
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
    MainWindow& window_;
    RecentFiles store_;
};

} // namespace pelmio
