#pragma once
// Large photographs are first shown as reduced previews while a worker
// decodes them in full. This watches for those decodes on behalf of one
// window and shows the full pixels in place of the previews, or tells the
// user when a picture could not be decoded in full.
class QString;

namespace pelmio {

class MainWindow;

/// Starts watching for the window; the watch ends with the window.
void watch_decoded_images(MainWindow& window);

/// A scene just shown may hold previews whose full pixels came while it was
/// being made, when no scene showed them yet: at the next turn of the event
/// loop they are drawn again from the full pixels.
void show_ready_full_images(MainWindow& window);

/// The status-bar message for a picture that could not be decoded in full.
QString preview_only_message(const QString& path);

} // namespace pelmio
