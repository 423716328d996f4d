// The window's two themes: the sheets with their glyph images, and the
// toggle that brings every theme-following widget along.
#include "app/theme/theme_controller.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "app/command_table/command_table.h"
#include "app/canvas/cad_viewport.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/status_sink.h"
#include "app/icons/icons.h"
#include "app/support/status_bar.h"
#include "app/theme/theme_images.h"
#include "app/theme/theme_sheet.h"
#include "core/base/log.h"
#include "core/base/settings.h"
#include "platform/program_paths.h"
#include "render/screen_colors.h"

namespace pelmio {
namespace {

/// The folder of the glyph images under `root`, or under this user's own
/// temporary folder when `root` is empty; "" when there is none.
QString image_folder(const QString& root) {
    // A given root wins, and the temporary folder is then not asked for.
    if (!root.isEmpty()) return glyph_folder(root);
    QString error;
    const QString temp = platform::private_temp_dir(&error);
    // The failure is logged, and the empty result goes on to glyph_path as the folder, so a
    // missing folder costs the images but not the theme switch.
    if (temp.isEmpty()) {
        log_line("theme", "no temporary folder for the theme images: " + error.toStdString());
        return {};
    }
    return glyph_folder(temp);
}

/// The triangle image in `color` under `root`, written when missing; "" on any failure.
QString combo_arrow_path(const QString& root, const QString& color, bool up = false) {
    return glyph_path(image_folder(root), up ? Glyph::UpTriangle : Glyph::DownTriangle, color);
}

/// The overflow chevrons image in `color` under `root`, written when missing; "" on any failure.
QString toolbar_ext_path(const QString& root, const QString& color) {
    return glyph_path(image_folder(root), Glyph::OverflowChevrons, color);
}

/// The shortest form of a point size: 8 for 8.0, 8.5 for 8.5.
QString point_size_text(double pt) { return QString::number(pt, 'g', 6) + QStringLiteral("pt"); }

} // namespace

// The values equal those of the MainWindow palettes in accent_panel.cpp, so a colour changed in
// one place must be changed in the other to keep both panels alike.
const ThemeController::AccentPalette ThemeController::ACCENT_DARK{"#15332b", "#1D9E75", "#9FE1CB",
                                                                  "#5DCAA5", "#5DCAA5", "#1c4538"};
const ThemeController::AccentPalette ThemeController::ACCENT_LIGHT{"#E1F5EE", "#1D9E75", "#0F6E56",
                                                                   "#0F6E56", "#0F6E56", "#CDEDE1"};

ThemeController::ThemeController(QWidget& frame, SceneAccess& scene, DocumentAccess& docs, StatusSink& status,
                                 const CanvasBgActions& canvas_bg_actions, Restyled restyled)
    : frame_(frame), scene_(scene), docs_(docs), status_(status), canvas_bg_actions_(canvas_bg_actions),
      restyled_(std::move(restyled)) {
    // Older stored colours read as the presets that replaced them; an empty
    // text means "the theme's own background".
    const QString bg = setting_value(QStringLiteral("ui/canvas_bg")).toString().trimmed();
    // set_canvas_bg passes its colour through the same function, so a stored and a newly chosen
    // background have the same form. sync_canvas_bg_checks depends on this when it compares the
    // override with the menu entries. Nothing is painted here; the constructor just notes the
    // choice.
    const std::optional<std::string> chosen = normalize_background(bg.toStdString());
    canvas_bg_override_ = chosen ? std::optional<QString>(QString::fromStdString(*chosen)) : std::nullopt;
}

void ThemeController::register_commands(CommandTable& table) {
    table.add_run(CommandId::toggle_theme, [this] { toggle_theme(); });
    // An empty choice stands for the automatic background and becomes nullopt, matching the empty
    // text that set_canvas_bg stores for it.
    table.add_choice(CommandId::set_canvas_bg, [this](const QString& colour) {
        set_canvas_bg(colour.isEmpty() ? std::nullopt : std::optional<QString>(colour));
    });
}

// Replaces the image places of a sheet with the paths of glyph images in the wanted colours.
// `color` is for the combo arrow, `spin_color` for the spin arrows and the overflow chevrons, and
// `spin_disabled` for the disabled spin arrows. With A, B and an empty third colour, the combo
// arrow is A and everything else is B.
QString ThemeController::with_combo_arrow(const QString& qss, const QString& color, const QString& spin_color,
                                          const QString& spin_disabled) {
    const QString& root = theme_image_root;
    QString sheet = fill_image_place(qss, PLACE_COMBO_ARROW, combo_arrow_path(root, color));
    // The place is looked for first because asking for the path may write the image file; a sheet
    // without chevrons needs none.
    if (sheet.contains(PLACE_TOOLBAR_EXT))
        sheet = fill_image_place(sheet, PLACE_TOOLBAR_EXT,
                                 toolbar_ext_path(root, spin_color.isEmpty() ? color : spin_color));
    // Without a spin colour the four spin places stay in the sheet as they are, and the chevrons
    // have already fallen back to the combo colour.
    if (spin_color.isEmpty()) return sheet;
    const QString disabled = spin_disabled.isEmpty() ? spin_color : spin_disabled;
    sheet = fill_image_place(sheet, PLACE_SPIN_UP, combo_arrow_path(root, spin_color, true));
    sheet = fill_image_place(sheet, PLACE_SPIN_DOWN, combo_arrow_path(root, spin_color));
    sheet = fill_image_place(sheet, PLACE_SPIN_UP_DISABLED, combo_arrow_path(root, disabled, true));
    return fill_image_place(sheet, PLACE_SPIN_DOWN_DISABLED, combo_arrow_path(root, disabled));
}

// Sets the window's sheet and nothing more: current_theme_ stays as it was, and icons, canvas and
// followers are not touched. toggle_theme does those steps around this call.
void ThemeController::apply_dark_theme() {
    const GlyphColours& glyphs = glyph_colours(QStringLiteral("dark"));
    frame_.setStyleSheet(with_combo_arrow(build_theme_sheet(dark_theme_colours()), glyphs.combo, glyphs.spin,
                                           glyphs.spin_disabled));
}

// The light counterpart of apply_dark_theme, with the same limits.
void ThemeController::apply_light_theme() {
    const GlyphColours& glyphs = glyph_colours(QStringLiteral("light"));
    frame_.setStyleSheet(with_combo_arrow(build_theme_sheet(light_theme_colours()), glyphs.combo, glyphs.spin,
                                           glyphs.spin_disabled));
}

void ThemeController::style_scale_button() {
    // The button is asked for at each call, since both the callback and the button it returns may
    // be absent.
    QPushButton* button = restyled_.scale_button ? restyled_.scale_button() : nullptr;
    if (!button) return;
    const bool light = current_theme_ == QLatin1String("light");
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 3px 10px; font-size: 10pt; font-weight: 600;"
                       " border-radius: 6px; }"
                       "QPushButton:hover { background: %2; color: %3; }")
            .arg(light ? QStringLiteral("#2d7ff9") : QStringLiteral("#3b82f6"),
                 light ? QStringLiteral("#eef0f4") : QStringLiteral("#2f3136"),
                 light ? QStringLiteral("#4f93fb") : QStringLiteral("#5b9bf8")));
}

void ThemeController::toggle_theme() {
    // An empty theme counts as dark, so the first toggle from it goes to light. Any name other
    // than "dark" leads to dark.
    const QString now = current_theme_.isEmpty() ? QStringLiteral("dark") : current_theme_;
    const QString next = now == QLatin1String("dark") ? QStringLiteral("light") : QStringLiteral("dark");
    // Must be read before current_theme_ changes, because the automatic background depends on it.
    // With a valid chosen background the name is the same before and after, and the drawing's
    // colours are left alone. With the automatic one, going to light ends at white and the colours
    // are computed again.
    const QString background_before = canvas_bg().name();
    // Set before the calls below, because canvas_bg and style_scale_button read the theme from
    // this member, and followers that ask for accent_palette do too.
    current_theme_ = next;
    const bool light = next == QLatin1String("light");
    if (light) apply_light_theme();
    else apply_dark_theme();

    // The followers (the toolbars: icons, groups, accent panel, role label) take the theme's colours.
    for (const std::function<void()>& follower : followers_) follower();
    if (restyled_.guide) restyled_.guide(next);
    style_scale_button();

    CadViewport& viewport = scene_.canvas();
    // Painted in both cases, whether or not the background moved; the costly recolouring of the
    // drawing is decided separately below.
    viewport.setBackgroundBrush(canvas_bg());
    viewport.viewport()->update();
    // Screen colours are computed against the background: only a background
    // that moved (the automatic one) needs new colours, which a large drawing
    // takes in place; any other drawing is drawn again.
    if (docs_.document() && canvas_bg().name() != background_before && !scene_.recolour_shown(canvas_bg()))
        scene_.refresh();
    status_.show_status(light ? QStringLiteral("ライトテーマに切替えました") : QStringLiteral("ダークテーマに切替えました"),
                        3000);
}

// Followers run in the order they were added, at each toggle and after the new sheet is set.
// Adding one does not call it, so the caller styles its widgets for the current theme itself. What
// a follower captures must live as long as toggles can happen.
void ThemeController::follow(std::function<void()> follower) { followers_.push_back(std::move(follower)); }

// Falls back to dark for an empty or unknown theme, in line with toggle_theme, which treats an
// empty theme as dark.
const ThemeController::AccentPalette& ThemeController::accent_palette() const {
    return current_theme_ == QLatin1String("light") ? ACCENT_LIGHT : ACCENT_DARK;
}

// Styles a panel owned by the caller in the current theme. The sheet works through object names,
// so the frame must be called accentPanel, its caption accentLabel and its buttons accentBtn.
void ThemeController::style_accent_panel(QWidget* panel, double pt_size, const std::vector<QToolButton*>& buttons) {
    if (!panel) return;
    const AccentPalette& p = accent_palette();
    // One size serves caption and buttons: 8.5 becomes "8.5pt" and fills both %4 places.
    const QString pt = point_size_text(pt_size);
    panel->setStyleSheet(
        QStringLiteral("QFrame#accentPanel { background: %1; border: 1px solid %2; border-radius: 9px; }"
                       " QLabel#accentLabel { color: %3; font-size: %4; font-weight: 700; padding: 0px 2px;"
                       " background: transparent; border: none; }"
                       " QToolButton#accentBtn { background: transparent; color: %5; border: none; border-radius: 6px;"
                       " padding: 1px 6px; font-size: %4; font-weight: 600; min-height: 0px; }"
                       " QToolButton#accentBtn:hover { background: %6; }"
                       " QToolButton#accentBtn:pressed { background: %2; color: #ffffff; }")
            .arg(QLatin1String(p.bg), QLatin1String(p.border), QLatin1String(p.label), pt, QLatin1String(p.fg),
                 QLatin1String(p.hover)));
    // Each button must carry its icon's name in the "icon_name" property; the image is drawn again
    // from it, because the sheet cannot tint an icon.
    for (QToolButton* button : buttons)
        button->setIcon(make_icon_colored(button->property("icon_name").toString(), QLatin1String(p.icon), 24));
}

// Takes the label from the caller and accepts null. The font size is fixed at 8pt, so unlike the
// accent panel it takes no size and needs a new call only when the theme changes.
void ThemeController::style_cad_role_label(QLabel* label) {
    if (!label) return;
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; font-size: 8pt; font-weight: 700; padding: 0px 6px 0px 2px;"
                       " background: transparent; border: none; }")
            .arg(current_theme_ == QLatin1String("light") ? QStringLiteral("#6b7280") : QStringLiteral("#9a9da5")));
}

} // namespace pelmio
