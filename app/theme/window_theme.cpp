// The window's two themes: the sheets with their glyph images, and the
// toggle that brings every theme-following widget along.
#include <QPushButton>

#include "app/guide/guide_controller.h"
#include "app/guide/guide_panel.h"
#include "app/main_window.h"
#include "app/status_bar.h"
#include "app/theme/theme_images.h"
#include "app/theme/theme_sheet.h"
#include "core/base/log.h"
#include "platform/program_paths.h"

namespace pelmio {
namespace {

/// The folder of the glyph images under `root`, or under this user's own
/// temporary folder when `root` is empty; "" when there is none.
QString image_folder(const QString& root) {
    // The temporary folder is looked up only when no root is set.
    if (!root.isEmpty()) return glyph_folder(root);
    QString error;
    const QString temp = platform::private_temp_dir(&error);
    if (temp.isEmpty()) {
        // A failed lookup is only logged: the empty path goes on to glyph_path() like any other
        // folder.
        log_line("theme", "no temporary folder for the theme images: " + error.toStdString());
        return {};
    }
    return glyph_folder(temp);
}

} // namespace

// `theme_image_root` is read on each call, so a changed root takes effect with the next sheet that
// is built.
QString MainWindow::_combo_arrow_path(const QString& color, bool up) {
    return glyph_path(image_folder(theme_image_root), up ? Glyph::UpTriangle : Glyph::DownTriangle, color);
}

QString MainWindow::_toolbar_ext_path(const QString& color) {
    return glyph_path(image_folder(theme_image_root), Glyph::OverflowChevrons, color);
}

// Fills the image places of `qss` one after another, each step working on the result of the one
// before. An empty `spin_color` stands for a sheet without spin arrows, whose spin places are left
// untouched.
QString MainWindow::_with_combo_arrow(const QString& qss, const QString& color, const QString& spin_color,
                                      const QString& spin_disabled) {
    QString sheet = fill_image_place(qss, PLACE_COMBO_ARROW, _combo_arrow_path(color));
    // Must come before the early return below: the overflow image is filled in without a spin
    // colour too, and then takes the combo colour.
    if (sheet.contains(PLACE_TOOLBAR_EXT))
        sheet = fill_image_place(sheet, PLACE_TOOLBAR_EXT, _toolbar_ext_path(spin_color.isEmpty() ? color : spin_color));
    if (spin_color.isEmpty()) return sheet;
    // Without a colour of their own, the disabled arrows look like the enabled ones.
    const QString disabled = spin_disabled.isEmpty() ? spin_color : spin_disabled;
    sheet = fill_image_place(sheet, PLACE_SPIN_UP, _combo_arrow_path(spin_color, true));
    sheet = fill_image_place(sheet, PLACE_SPIN_DOWN, _combo_arrow_path(spin_color));
    sheet = fill_image_place(sheet, PLACE_SPIN_UP_DISABLED, _combo_arrow_path(disabled, true));
    return fill_image_place(sheet, PLACE_SPIN_DOWN_DISABLED, _combo_arrow_path(disabled));
}

// Replaces the window's sheet and nothing else. `_current_theme` and the widgets styled one by one
// stay as they are; _toggle_theme() brings them along.
void MainWindow::_apply_dark_theme() {
    const GlyphColours& glyphs = glyph_colours(QStringLiteral("dark"));
    setStyleSheet(_with_combo_arrow(build_theme_sheet(dark_theme_colours()), glyphs.combo, glyphs.spin,
                                    glyphs.spin_disabled));
}

void MainWindow::_apply_light_theme() {
    const GlyphColours& glyphs = glyph_colours(QStringLiteral("light"));
    setStyleSheet(_with_combo_arrow(build_theme_sheet(light_theme_colours()), glyphs.combo, glyphs.spin,
                                    glyphs.spin_disabled));
}

// The button has a sheet of its own, which wins over the window's. A new window sheet therefore
// does not recolour it, and this has to run again after each change of `_current_theme`.
void MainWindow::_style_scale_button() {
    if (!_scale_label) return;
    const bool light = _current_theme == QLatin1String("light");
    _scale_label->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 3px 10px; font-size: 10pt; font-weight: 600;"
                       " border-radius: 6px; }"
                       "QPushButton:hover { background: %2; color: %3; }")
            .arg(light ? QStringLiteral("#2d7ff9") : QStringLiteral("#3b82f6"),
                 light ? QStringLiteral("#eef0f4") : QStringLiteral("#2f3136"),
                 light ? QStringLiteral("#4f93fb") : QStringLiteral("#5b9bf8")));
}

void MainWindow::_toggle_theme() {
    // An unset theme counts as dark, so the first toggle from it leads to light.
    const QString now = _current_theme.isEmpty() ? QStringLiteral("dark") : _current_theme;
    const QString next = now == QLatin1String("dark") ? QStringLiteral("light") : QStringLiteral("dark");
    // Taken before `_current_theme` changes, so that the comparison near the end has the old
    // colour to hold against the new one.
    const QString background_before = _canvas_bg().name();
    // Set before the styling calls below, because _style_scale_button() reads the member rather
    // than taking the theme as an argument.
    _current_theme = next;
    const bool light = next == QLatin1String("light");
    if (light) _apply_light_theme();
    else _apply_dark_theme();

    // The toolbar icons and groups take the neutral colour of the theme.
    _apply_toolbar_icons();
    _style_accent_panel();
    _style_cad_role_label();
    _style_welcome(next);
    if (GuidePanel* guide_panel = guide().panel()) guide_panel->set_theme(next);
    _style_scale_button();

    if (viewport) {
        // The brush is renewed on each toggle, whether the colour moved or not; only the costlier
        // redraw of the drawing depends on a changed colour.
        viewport->setBackgroundBrush(_canvas_bg());
        viewport->viewport()->update();
    }
    // Screen colours are computed against the background: only a background
    // that moved (the automatic one) needs the drawing drawn again.
    if (has_open_drawing() && _canvas_bg().name() != background_before) _refresh();
    status->showMessage(light ? QStringLiteral("ライトテーマに切替えました") : QStringLiteral("ダークテーマに切替えました"),
                        3000);
}

} // namespace pelmio
