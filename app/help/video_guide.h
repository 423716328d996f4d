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
/// it does not open, tells the user the address in an information box with
/// `parent` (through `box` when set). Never throws; answers whether it opened.
bool open_video_guide(QWidget* parent, const UrlOpener& opener = {}, const MessageBoxHook& box = {});

/// The button `videoGuideButton` at the foot of both guides.
class QPushButton* make_video_guide_button(QWidget* parent, std::function<void()> on_click);

} // namespace pelmio
