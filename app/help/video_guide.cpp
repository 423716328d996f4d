/*
 * Opens the video guide's address through a replaceable opener and, when that fails, shows the
 * address in an information box. A refusal and a std::exception from the opener lead to the same
 * box, and the result reports the opening, not the box. The button maker knows nothing of this: it
 * runs the callback its caller supplies.
 */
#include "app/help/video_guide.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

#include <exception>

#include "core/base/log.h"

namespace pelmio {

bool open_url_in_desktop(const QUrl& url) { return QDesktopServices::openUrl(url); }

bool open_video_guide(DialogHost& dialogs, QWidget* parent, const UrlOpener& opener) {
    bool opened = false;
    try {
        // Calling an empty std::function would throw, so an empty opener is swapped for the
        // desktop's here.
        opened = opener ? opener(QUrl(VIDEO_GUIDE_URL)) : open_url_in_desktop(QUrl(VIDEO_GUIDE_URL));
    } catch (const std::exception&) {
        log_caught("help", "opening the video guide");
    }
    if (opened) return true;
    const QString title = QStringLiteral("操作解説動画");
    const QString text = QStringLiteral("ブラウザを開けませんでした。\n"
                                        "お手数ですが、次のアドレスをブラウザに貼り付けてください。\n\n") +
                         VIDEO_GUIDE_URL;
    try {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok,
                        parent ? parent : dialogs.dialog_parent());
        run_box(dialogs, box);
    } catch (const std::exception&) {
        log_caught("help", "showing the video guide's address");
    }
    return false;
}

QPushButton* make_video_guide_button(QWidget* parent, std::function<void()> on_click) {
    auto* button = new QPushButton(VIDEO_GUIDE_LABEL, parent);
    button->setObjectName(QStringLiteral("videoGuideButton"));
    button->setToolTip(VIDEO_GUIDE_TIP);
    // With the button as context object, the connection ends when the button is destroyed.
    QObject::connect(button, &QPushButton::clicked, button, [run = std::move(on_click)] { run(); });
    return button;
}

} // namespace pelmio
