#pragma once
// The video guide: the product page with the operation videos, opened in the
// desktop's browser only when the user asks, with the address to paste by
// hand when no browser opens.
#include <QString>
#include <QUrl>

#include <functional>

#include "app/help/video_guide_texts.h"
#include "app/host/dialog_host.h"

class QWidget;

namespace pelmio {

/// Opens an address outside the program; answers whether it did.
using UrlOpener = std::function<bool(const QUrl&)>;

/// The desktop services' opening of a web address.
bool open_url_in_desktop(const QUrl& url);

/// Hands VIDEO_GUIDE_URL to `opener` (the desktop's browser when empty); when
/// it does not open, tells the user the address in an information box over
/// `parent` (the dialogs' own parent when null), run by `dialogs`. Never
/// throws; answers whether it opened.
bool open_video_guide(DialogHost& dialogs, QWidget* parent = nullptr, const UrlOpener& opener = {});

/// The button `videoGuideButton` at the foot of both guides.
class QPushButton* make_video_guide_button(QWidget* parent, std::function<void()> on_click);

} // namespace pelmio
