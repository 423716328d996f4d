#include "app/window_tool_host.h"

#include <QInputDialog>
#include <QRectF>

#include "app/main_window.h"
#include "app/status_bar.h"
#include "app/views/named_views_controller.h"

namespace pelmio {

DocumentContext* WindowToolHost::document() { return window_._ctx(); }

std::vector<dxf::Vec3>& WindowToolHost::tool_points() { return window_._tool_points(); }

bool WindowToolHost::run_command(const CommandPtr& command, const QString& failure) {
    return window_._run_tool_command(command, failure);
}

dxf::EntityPtr WindowToolHost::pick(dxf::Vec2 at) {
    const PickCandidate found = window_._find_pick_candidate(at.x, at.y);
    return found.hit() ? found.entity : nullptr;
}

void WindowToolHost::set_selection(const std::vector<dxf::EntityPtr>& entities, const QString& message) {
    window_._set_selection(entities, message);
}

void WindowToolHost::show_selection() { window_._show_selection_visuals(); }

ToolPreview* WindowToolHost::preview() { return window_.viewport ? window_.viewport->tool_preview() : nullptr; }

void WindowToolHost::set_ortho_anchor(std::optional<dxf::Vec2> anchor) { window_.viewport->set_ortho_anchor(anchor); }

void WindowToolHost::zoom_to(const QRectF& window) {
    window_.named_views().push_view_history();
    CadViewport& view = *window_.viewport;
    view.fit_rect(window);
    view.resetCachedContent();
    view.viewport()->update();
    view._update_lod();
}

void WindowToolHost::show_status(const QString& text, int timeout_ms) { window_.status->showMessage(text, timeout_ms); }

void WindowToolHost::prompt_number() { window_._prompt_dyn_input(); }

std::string WindowToolHost::draw_layer() { return window_._draw_layer(); }

std::optional<PolygonParams> WindowToolHost::ask_polygon_params() { return window_._ask_polygon_params(); }

std::optional<QString> WindowToolHost::ask_hatch_pattern(const QStringList& patterns) {
    if (window_.hatch_pattern_hook) return window_.hatch_pattern_hook(patterns);
    bool ok = false;
    const QString chosen =
        QInputDialog::getItem(&window_, QStringLiteral("ハッチ"), QStringLiteral("パターン:"), patterns, 0, false, &ok);
    if (!ok) return std::nullopt;
    return chosen;
}

void WindowToolHost::set_tool(ToolMode mode) { window_._set_tool(mode); }

bool WindowToolHost::run(CommandId command) {
    const CommandTable::Run call = window_.commands().call(command);
    if (!call) return false;
    call();
    return true;
}

QWidget* WindowToolHost::dialog_parent() { return &window_; }

} // namespace pelmio
