#include "app/documents/recent_files_controller.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

#include "app/command_table/command_table.h"
#include "app/documents/open_controller.h"
#include "app/window/main_window.h"
#include "app/support/status_bar.h"

namespace pelmio {

RecentFilesController::RecentFilesController(MainWindow& window) : window_(window) {}

void RecentFilesController::open_recent(const QString& path) {
    if (!QFileInfo::exists(path)) {
        store_.remove(path);
        rebuild_recent_menu();
        window_.ask(QMessageBox::Warning, QStringLiteral("ファイルが見つかりません"),
                    QStringLiteral("次のファイルが見つかりません。移動・名前の変更・削除された可能性があります。\n\n") + path +
                        QStringLiteral("\n\n「最近使ったファイル」の一覧から外しました。"),
                    QMessageBox::Ok);
        return;
    }
    window_.opening().open_path_async(path);
}

void RecentFilesController::rebuild_recent_menu() {
    // The menu builder sets the pointer on the window through its member table.
    QMenu* menu = window_.menu_entries.recent_menu;
    if (!menu) return;
    menu->clear();
    const QStringList files = store_.files();
    if (files.isEmpty()) {
        QAction* none = menu->addAction(QStringLiteral("(まだありません)"));
        none->setEnabled(false);
    } else {
        for (int i = 0; i < files.size(); ++i) {
            QString name = QFileInfo(files[i]).fileName();
            name.replace(QLatin1Char('&'), QStringLiteral("&&"));
            QAction* item =
                menu->addAction(QLatin1Char('&') + QString::number((i + 1) % 10) + QStringLiteral("  ") + name);
            item->setToolTip(files[i]);
            item->setStatusTip(files[i]);
            QObject::connect(item, &QAction::triggered, &window_, [this, path = files[i]] { open_recent(path); });
        }
    }
    menu->addSeparator();
    QObject::connect(menu->addAction(QStringLiteral("一覧をクリア")), &QAction::triggered, &window_,
                     [this] { clear_recent_files(); });
}

void RecentFilesController::clear_recent_files() {
    store_.clear();
    rebuild_recent_menu();
    window_.status->showMessage(QStringLiteral("最近使ったファイルの一覧をクリアしました"), 2500);
}

void RecentFilesController::register_commands(CommandTable& table) {
    table.add_run(CommandId::rebuild_recent_menu, [this] { rebuild_recent_menu(); });
}

} // namespace pelmio
