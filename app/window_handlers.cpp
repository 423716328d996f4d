#include "app/window_handlers.h"

#include "app/main_window.h"

namespace pelmio {

const std::map<QString, WindowHandler>& window_handlers() {
    // One line per handler; keep the names as the window spells them.
    static const std::map<QString, WindowHandler> handlers = {
        {QStringLiteral("_new_document"), [](MainWindow& w) { w._new_document(); }},
        {QStringLiteral("_open_file"), [](MainWindow& w) { w._open_file(); }},
        {QStringLiteral("_rebuild_recent_menu"), [](MainWindow& w) { w._rebuild_recent_menu(); }},
        {QStringLiteral("_save_file"), [](MainWindow& w) { w._save_file(); }},
        {QStringLiteral("_save_as"), [](MainWindow& w) { w._save_as(); }},
        {QStringLiteral("_save_as_version"), [](MainWindow& w) { w._save_as_version(); }},
        {QStringLiteral("_show_autosave_settings"), [](MainWindow& w) { w._show_autosave_settings(); }},
        {QStringLiteral("_new_from_template"), [](MainWindow& w) { w._new_from_template(); }},
        {QStringLiteral("_save_as_template"), [](MainWindow& w) { w._save_as_template(); }},
        {QStringLiteral("_undo"), [](MainWindow& w) { w._undo(); }},
        {QStringLiteral("_redo"), [](MainWindow& w) { w._redo(); }},
        {QStringLiteral("_delete_selected"), [](MainWindow& w) { w._delete_selected(); }},
        {QStringLiteral("_fit_all_view"), [](MainWindow& w) { w._fit_all_view(); }},
        {QStringLiteral("_set_drawing_scale"), [](MainWindow& w) { w._set_drawing_scale(); }},
        {QStringLiteral("_show_shortcuts"), [](MainWindow& w) { w._show_shortcuts(); }},
    };
    return handlers;
}

const WindowHandler* window_handler(const QString& name) {
    const auto& handlers = window_handlers();
    const auto it = handlers.find(name);
    return it == handlers.end() ? nullptr : &it->second;
}

std::function<void()> window_call(MainWindow& window, const QString& name) {
    const WindowHandler* handler = window_handler(name);
    if (!handler) return {};
    if (const auto* plain = std::get_if<PlainHandler>(handler)) return [&window, run = *plain] { run(window); };
    if (const auto* toggle = std::get_if<ToggleHandler>(handler))
        return [&window, run = *toggle] { run(window, std::nullopt); };
    return {};
}

bool window_query(MainWindow& window, const QString& name, bool fallback) {
    const WindowHandler* handler = window_handler(name);
    const auto* query = handler ? std::get_if<QueryHandler>(handler) : nullptr;
    return query ? (*query)(window) : fallback;
}

} // namespace pelmio
