#pragma once
// Large photographs are first shown as reduced previews while a worker
// decodes them in full. This watches for those decodes on behalf of one
// canvas and shows the full pixels in place of the previews, or tells the
// user when a picture could not be decoded in full.
class QObject;
class QString;

namespace pelmio {

class DocumentAccess;
class SceneAccess;
class StatusSink;

/// Starts watching for the scene on show; the watch ends with `owner`.
void watch_decoded_images(QObject& owner, SceneAccess& scene, DocumentAccess& documents, StatusSink& status);

/// A scene just shown may hold previews whose full pixels came while it was
/// being made, when no scene showed them yet: at the next turn of the event
/// loop (unless `context` is gone by then) they are drawn again from the full pixels.
void show_ready_full_images(QObject& context, SceneAccess& scene, DocumentAccess& documents);

/// The status-bar message for a picture that could not be decoded in full.
QString preview_only_message(const QString& path);

} // namespace pelmio
