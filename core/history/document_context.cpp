/*
 * Ties one open drawing to its undo history and tells whether it has unsaved changes. The
 * constructor installs two callbacks through which the history fetches the drawing and reports
 * that it diverged. The modified state comes from comparing the history's newest command with a
 * stored mark by pointer, so saving, recovery and divergence work by moving that mark. A change of
 * drawing, path or autosave origin is also passed to one hook shared by all contexts.
 */
#include "core/history/document_context.h"

#include <exception>

#include "core/base/log.h"
#include "core/history/batch_command.h"
#include "platform/monotonic_clock.h"

namespace pelmio {
namespace {

/// The mark's own type, so that no history ever holds it.
class NeverSavedMark final : public Command {
public:
    void execute() override {}
    void undo() override {}
};

// Built on first use, so it can be set even during another file's static initialisation; an empty
// hook means that nobody listens.
DocumentContext::DrawingPathHook& drawing_path_hook() {
    static DocumentContext::DrawingPathHook hook;
    return hook;
}

} // namespace

const CommandPtr& NEVER_SAVED() {
    static const CommandPtr mark = std::make_shared<NeverSavedMark>();
    return mark;
}

double monotonic_seconds() { return platform::monotonic_seconds(); }

void DocumentContext::set_drawing_path_hook(DrawingPathHook hook) { drawing_path_hook() = std::move(hook); }

DocumentContext::DocumentContext(DocPtr doc, std::optional<std::string> filepath)
    : autosave_at(monotonic_seconds()),
      _doc(std::move(doc)),
      _filepath(std::move(filepath)),
      _self(std::make_shared<DocumentContext*>(this)) {
    // The callbacks hold the token weakly. As the last declared member, `_self` is destroyed
    // first, so a callback that runs during or after the context's destruction finds no context
    // and does nothing.
    std::weak_ptr<DocumentContext*> self = _self;
    cmd_history.doc_getter = [self]() -> dxf::Document* {
        auto ctx = self.lock();
        return ctx ? (*ctx)->_doc.get() : nullptr;
    };
    cmd_history.on_diverged = [self] {
        if (auto ctx = self.lock()) (*ctx)->_history_diverged();
    };
    tell_drawing_path();
}

DocumentContext::~DocumentContext() = default;

void DocumentContext::set_doc(DocPtr doc) {
    // Compared by pointer: setting the same drawing again keeps what is hidden, yet still informs
    // the hook.
    if (doc != _doc) {
        // Handles and layer names belong to one drawing.
        hidden_handles = empty_handle_set();
        layer_panel_hidden.reset();
        layer_panel_known.clear();
        layer_panel_forced.clear();
    }
    _doc = std::move(doc);
    tell_drawing_path();
}

void DocumentContext::set_filepath(std::optional<std::string> path) {
    _filepath = std::move(path);
    tell_drawing_path();
}

void DocumentContext::set_autosave_origin(std::optional<std::string> path) {
    _autosave_origin = std::move(path);
    tell_drawing_path();
}

void DocumentContext::tell_drawing_path() {
    const DrawingPathHook& hook = drawing_path_hook();
    if (!hook) return;
    std::optional<std::string> location;
    // The file path wins over the autosave origin; with neither, the hook receives an empty
    // optional.
    if (_filepath) location = _filepath;
    else if (_autosave_origin) location = _autosave_origin;
    try {
        hook(_doc.get(), location);
    } catch (const std::exception&) {
        // The drawing keeps its previous location for image lookup.
        log_caught("document", "the drawing's new location could not be passed on");
    }
}

// Undoing back to the command that was newest at the save makes the document clean again, because
// the very same object is on top.
bool DocumentContext::is_modified() const { return _doc != nullptr && cmd_history.top() != clean_cmd; }

void DocumentContext::mark_clean() { clean_cmd = cmd_history.top(); }

void DocumentContext::mark_unsaved() { clean_cmd = NEVER_SAVED(); }

void DocumentContext::_history_diverged() {
    clean_cmd = NEVER_SAVED();
    autosave_top = NEVER_SAVED();
}

std::string DocumentContext::title() const {
    if (_filepath && !_filepath->empty()) {
        const std::string& p = *_filepath;
        // Both separators count on every platform: "C:\plans\a.dxf" gives "a.dxf". A path that
        // ends in a separator leaves no name and falls through to the display title.
        const auto cut = p.find_last_of("/\\");
        std::string name = cut == std::string::npos ? p : p.substr(cut + 1);
        if (!name.empty()) return name;
    }
    if (display_title && !display_title->empty()) return *display_title;
    return "無題";
}

} // namespace pelmio
