// The list of keyboard shortcuts that the Help menu opens.
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/help/help_controller.h"
#include "app/help/shortcuts.h"

namespace pelmio {

// The dialog lives on the stack until exec_dialog returns. The browser and the button are its
// children and the row joins its layout, so its destructor frees them all.
void HelpController::show_shortcuts() {
    QDialog dialog(dialogs_.dialog_parent());
    dialog.setWindowTitle(QStringLiteral("Pelmio キーボードショートカット"));
    dialog.resize(720, 640);
    auto* layout = new QVBoxLayout(&dialog);
    auto* view = new QTextBrowser(&dialog);
    view->setReadOnly(true);
    view->setHtml(shortcuts_html());
    layout->addWidget(view);
    auto* row = new QHBoxLayout();
    // The stretch takes the spare width and pushes the close button to the end of the row.
    row->addStretch();
    auto* close = new QPushButton(QStringLiteral("閉じる"), &dialog);
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    row->addWidget(close);
    layout->addLayout(row);
    dialogs_.exec_dialog(dialog);
}

} // namespace pelmio
