/*
 * Keeps the recent-files menu in step with the stored list and opens what is picked from it. Each
 * entry leads to open_recent, which either hands the path to the open callback or, when the file
 * is gone, drops it from the store. Every change made to the list here is followed by a full
 * rebuild of the menu, so entries are not patched one by one.
 */
#include "app/documents/recent_files_controller.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

#include <utility>

#include "app/command_table/command_table.h"
#include "app/host/dialog_host.h"
#include "app/host/status_sink.h"
#include "app/menus/menu_bar_entries.h"

namespace pelmio {

RecentFilesController::RecentFilesController(StatusSink& status, DialogHost& dialogs,
                                             const MenuBarEntries& menu_entries,
                                             std::function<void(const QString&)> open_path)
    : status_(status), dialogs_(dialogs), menu_entries_(menu_entries), open_path_(std::move(open_path)) {}

void RecentFilesController::open_recent(const QString& path) {
    // Checked at the click, not when the menu is filled, because a file can vanish in between. The
    // menu is rebuilt before the box appears, so the notice tells of a removal already done.
    if (!QFileInfo::exists(path)) {
        store_.remove(path);
        rebuild_recent_menu();
        dialogs_.ask(QMessageBox::Warning, QStringLiteral("ファイルが見つかりません"),
                     QStringLiteral("次のファイルが見つかりません。移動・名前の変更・削除された可能性があります。\n\n") + path +
                         QStringLiteral("\n\n「最近使ったファイル」の一覧から外しました。"),
                     QMessageBox::Ok);
        return;
    }
    open_path_(path);
}

void RecentFilesController::rebuild_recent_menu() {
    // The menu builder sets the pointer in the window's member table.
    QMenu* menu = menu_entries_.recent_menu;
    if (!menu) return;
    // Deletes the actions the menu owns together with their connections, so repeated rebuilds do
    // not pile up entries.
    menu->clear();
    const QStringList files = store_.files();
    if (files.isEmpty()) {
        QAction* none = menu->addAction(QStringLiteral("(まだありません)"));
        none->setEnabled(false);
    } else {
        for (int i = 0; i < files.size(); ++i) {
            QString name = QFileInfo(files[i]).fileName();
            // A single & in a menu text marks a shortcut key; doubled, it shows as itself:
            // "A&B.dxf" becomes "A&&B.dxf".
            name.replace(QLatin1Char('&'), QStringLiteral("&&"));
            // The digit is the access key: entries 1 to 9 get their own number and the tenth gets
            // 0, since 10 % 10 = 0.
            QAction* item =
                menu->addAction(QLatin1Char('&') + QString::number((i + 1) % 10) + QStringLiteral("  ") + name);
            item->setToolTip(files[i]);
            item->setStatusTip(files[i]);
            // The path is captured by value because `files` ends with this method, while the
            // action lives until the next rebuild.
            QObject::connect(item, &QAction::triggered, menu, [this, path = files[i]] { open_recent(path); });
        }
    }
    menu->addSeparator();
    QObject::connect(menu->addAction(QStringLiteral("一覧をクリア")), &QAction::triggered, menu,
                     [this] { clear_recent_files(); });
}

void RecentFilesController::clear_recent_files() {
    store_.clear();
    rebuild_recent_menu();
    status_.show_status(QStringLiteral("最近使ったファイルの一覧をクリアしました"), 2500);
}

void RecentFilesController::register_commands(CommandTable& table) {
    table.add_run(CommandId::rebuild_recent_menu, [this] { rebuild_recent_menu(); });
}

} // namespace pelmio
