// The canvas background: automatic (following the theme) or one of the
// presets of "キャンバス配色", stored in the settings and shown at once with
// the screen colours of the drawing computed against it again.
#include <QAction>
#include <QGraphicsScene>
#include <QScrollBar>

#include <exception>

#include "app/canvas/cad_viewport.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/status_sink.h"
#include "app/theme/theme_controller.h"
#include "app/support/status_bar.h"
#include "core/base/log.h"
#include "core/base/settings.h"
#include "render/screen_colors.h"

namespace pelmio {
namespace {

/// The automatic background of a theme, as the menus and messages write it.
QString automatic_background(const QString& theme) {
    return theme == QLatin1String("light") ? QStringLiteral("#FFFFFF") : QString::fromLatin1(CadViewport::BG_COLOR);
}

} // namespace

QColor ThemeController::canvas_bg() const {
    if (canvas_bg_override_) {
        // A stored text that is no colour falls back to the automatic one.
        const QColor chosen(*canvas_bg_override_);
        if (chosen.isValid()) return chosen;
    }
    return QColor(automatic_background(current_theme_));
}

void ThemeController::set_canvas_bg(const std::optional<QString>& color) {
    const std::optional<std::string> chosen =
        normalize_background(color ? std::optional<std::string>(color->toStdString()) : std::nullopt);
    canvas_bg_override_ = chosen ? std::optional<QString>(QString::fromStdString(*chosen)) : std::nullopt;
    set_setting(QStringLiteral("ui/canvas_bg"), canvas_bg_override_.value_or(QString()));

    const QColor background = canvas_bg();
    CadViewport* viewport = &scene_.canvas();
    viewport->setBackgroundBrush(background);
    if (docs_.document() && !scene_.recolour_shown(background)) {
        // The view stays where it is: only the colours are computed again.
        const QTransform transform = viewport->transform();
        const int h = viewport->horizontalScrollBar()->value();
        const int v = viewport->verticalScrollBar()->value();
        try {
            scene_.render_and_show(false);
            viewport->setTransform(transform);
            viewport->horizontalScrollBar()->setValue(h);
            viewport->verticalScrollBar()->setValue(v);
        } catch (const std::exception& e) {
            log_line("canvas", std::string("the redraw that keeps the view failed, fitting instead: ") + e.what());
            scene_.render_and_show(true);
        }
    }
    if (QGraphicsScene* scene = viewport->scene()) {
        scene->setBackgroundBrush(background);
        scene->invalidate();
    }
    viewport->resetCachedContent();
    viewport->viewport()->update();
    sync_canvas_bg_checks();
    status_.show_status(QStringLiteral("キャンバス配色: ") +
                            canvas_bg_override_.value_or(automatic_background(current_theme_)) +
                            QStringLiteral("（線・文字の見やすさを自動調整）"),
                        3500);
}

void ThemeController::sync_canvas_bg_checks() {
    // The menu builder keeps the entries on the window.
    for (const auto& [colour, action] : canvas_bg_actions_) {
        const QSignalBlocker block(action);
        action->setChecked(colour == canvas_bg_override_);
    }
}

} // namespace pelmio
