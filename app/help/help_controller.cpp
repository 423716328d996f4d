// The Help menu's pages: the illustrated guide with its pictures in the
// current theme, the text user guide whose links leave for the desktop's
// browser, and the about box.
#include "app/help/help_controller.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QSet>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>
#include <utility>

#include "app/guide/guide_diagrams.h"
#include "app/help/guide_pages.h"
#include "app/help/video_guide.h"
#include "app/command_table/command_table.h"
#include "app/help/shortcuts.h"
#include "core/base/log.h"

namespace pelmio {

namespace {

/// The video guide's button at the left of a row that the caller may extend.
QHBoxLayout* video_guide_row(QDialog& dialog, const HelpController& help, DialogHost& dialogs) {
    auto* row = new QHBoxLayout;
    QDialog* parent = &dialog;
    row->addWidget(make_video_guide_button(parent, [parent, &help, &dialogs] {
        open_video_guide(dialogs, parent, help.url_opener);
    }));
    row->addStretch(1);
    return row;
}

/// Titles and sizes the dialog and gives it its browser, first in a vertical layout.
QTextBrowser* guide_browser(QDialog& dialog, const QString& title, QSize size, const QString& object_name) {
    dialog.setWindowTitle(title);
    dialog.resize(size);
    auto* layout = new QVBoxLayout(&dialog);
    auto* browser = new QTextBrowser(&dialog);
    browser->setObjectName(object_name);
    layout->addWidget(browser);
    return browser;
}

}  // namespace

HelpController::HelpController(DialogHost& dialogs, std::function<QString()> theme_name)
    : dialogs_(dialogs), theme_name_(std::move(theme_name)) {}

void HelpController::register_commands(CommandTable& table) {
    using C = CommandId;
    table.add_run(C::show_shortcuts, [this] { show_shortcuts(); });
    table.add_run(C::show_illustrated_guide, [this] { show_illustrated_guide(); });
    table.add_run(C::show_user_guide, [this] { show_user_guide(); });
    table.add_run(C::show_about, [this] { show_about(); });
    table.add_run(C::open_video_guide, [this] { open_video_guide(dialogs_, nullptr, url_opener); });
}

void HelpController::show_illustrated_guide() {
    QDialog dialog(dialogs_.dialog_parent());
    QTextBrowser* browser = guide_browser(dialog, QStringLiteral("Pelmio 使い方ガイド（図解）"), QSize(700, 780),
                                          QStringLiteral("illustratedGuideBrowser"));
    const QString shown_theme = theme_name_();
    const GuidePageColours& colours = guide_page_colours(shown_theme);
    browser->setStyleSheet(guide_browser_style(colours));

    // The pictures go in before the text so that the page finds them as it is read.
    QSet<QString> drawn;
    for (const DiagramEntry& entry : diagram_catalogue()) {
        const QString name = QString::fromLatin1(entry.key);
        std::optional<QImage> image;
        try {
            image = diagram_maker ? diagram_maker(name, shown_theme)
                                  : make_diagram(name, DIAGRAM_W, DIAGRAM_H, shown_theme);
        } catch (const std::exception&) {
            log_caught("guide", "drawing the guide picture " + name.toStdString());
        }
        if (!image || image->isNull()) continue;
        browser->document()->addResource(QTextDocument::ImageResource, QUrl(guide_diagram_resource(name)), *image);
        drawn.insert(name);
    }
    browser->setHtml(illustrated_guide_html(colours, guide_shortcut_rows(shortcut_descriptions(), GUIDE_SHORTCUT_KEYS),
                                            [&drawn](const QString& name) { return drawn.contains(name); }));
    browser->moveCursor(QTextCursor::Start);
    static_cast<QVBoxLayout*>(dialog.layout())->addLayout(video_guide_row(dialog, *this, dialogs_));
    dialogs_.exec_dialog(dialog);
}

void HelpController::show_user_guide() {
    QDialog dialog(dialogs_.dialog_parent());
    QTextBrowser* browser =
        guide_browser(dialog, QStringLiteral("Pelmio 使い方ガイド"), QSize(820, 640), QStringLiteral("userGuideBrowser"));
    // A link leaves for the desktop's browser; the page itself never moves.
    browser->setOpenLinks(false);
    QObject::connect(browser, &QTextBrowser::anchorClicked, &dialog, [this](const QUrl& url) {
        bool opened = false;
        try {
            opened = url_opener ? url_opener(url) : open_url_in_desktop(url);
        } catch (const std::exception&) {
            log_caught("help", "opening a link of the user guide");
        }
        if (!opened) log_line("help", "no browser opened " + url.toString().toStdString());
    });
    browser->setHtml(user_guide_html());
    QHBoxLayout* row = video_guide_row(dialog, *this, dialogs_);
    auto* close = new QPushButton(QStringLiteral("閉じる"), &dialog);
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    row->addWidget(close);
    static_cast<QVBoxLayout*>(dialog.layout())->addLayout(row);
    dialogs_.exec_dialog(dialog);
}

void HelpController::show_about() {
    // The toolkit's about box: the program's own icon beside the text.
    QMessageBox box(QMessageBox::Information, about_title(), about_html(), QMessageBox::Ok, dialogs_.dialog_parent());
    const QIcon icon = box.windowIcon();
    if (!icon.isNull()) box.setIconPixmap(icon.pixmap(icon.actualSize(QSize(64, 64))));
    run_box(dialogs_, box);
}

} // namespace pelmio
