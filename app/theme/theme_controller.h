#pragma once
// The window's two themes and what follows them: the style sheets with their
// glyph images, the canvas background (automatic, or a preset the user chose),
// the accent panel's palette and the colours of the labels that follow the theme.
#include <QColor>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace pelmio {

class CommandTable;
class DocumentAccess;
class SceneAccess;
class StatusSink;

class ThemeController {
public:
    /// The entries of "キャンバス配色": a preset colour (none for automatic) and its action.
    using CanvasBgActions = std::vector<std::pair<std::optional<QString>, QAction*>>;
    /// What a switch restyles beside the followers: the status bar's scale
    /// button (null before it is built) and the guide, given the new theme.
    struct Restyled {
        std::function<QPushButton*()> scale_button;
        std::function<void(const QString& theme)> guide;
    };

    /// Reads the stored canvas background; no sheet is set yet. The sheets go
    /// on `frame`; `canvas_bg_actions` are filled by the menus later.
    ThemeController(QWidget& frame, SceneAccess& scene, DocumentAccess& docs, StatusSink& status,
                    const CanvasBgActions& canvas_bg_actions, Restyled restyled);

    /// The theme switch and the choice of "キャンバス配色".
    void register_commands(CommandTable& table);

    /// Sets that theme's style sheet with its glyph images; the theme name stays.
    void apply_dark_theme();
    void apply_light_theme();
    /// Switches to the other theme and brings every theme-following widget along.
    void toggle_theme();
    /// Runs `follower` after each switch, in the order they were given, before the guide follows.
    void follow(std::function<void()> follower);
    /// "dark" or "light"; never stored, so every start is dark.
    const QString& current_theme() const { return current_theme_; }

    /// The canvas background: the chosen colour, else the theme's own.
    QColor canvas_bg() const;
    /// The chosen background; none while the canvas follows the theme.
    const std::optional<QString>& canvas_bg_override() const { return canvas_bg_override_; }
    /// Takes a choice as it is, without storing or showing it (tests).
    void set_canvas_bg_override(std::optional<QString> color) { canvas_bg_override_ = std::move(color); }
    /// Applies, stores and checks a background choice (a preset colour, or none for automatic).
    void set_canvas_bg(const std::optional<QString>& color);

    /// The colours of the accent panel in one theme.
    struct AccentPalette {
        const char* bg;
        const char* border;
        const char* fg;
        const char* icon;
        const char* label;
        const char* hover;
    };
    static const AccentPalette ACCENT_DARK;
    static const AccentPalette ACCENT_LIGHT;
    const AccentPalette& accent_palette() const;
    /// An accent panel in the palette at the font size `pt`, its buttons' icons
    /// in the palette's icon colour; nothing without a panel.
    void style_accent_panel(QWidget* panel, double pt, const std::vector<QToolButton*>& buttons);
    /// The role label "CAD作図" of the tools row; nothing without one.
    void style_cad_role_label(QLabel* label);

    /// The folder the glyph images go under; "" is this user's temporary folder (tests set their own).
    QString theme_image_root;

private:
    /// Puts the glyph image paths into the sheet's image places (or drops the
    /// declarations whose image is missing); spin arrows only with `spin_color`.
    QString with_combo_arrow(const QString& qss, const QString& color, const QString& spin_color = {},
                             const QString& spin_disabled = {});
    /// The drawing-scale button of the status bar in the theme's colours.
    void style_scale_button();
    /// Checks exactly the "キャンバス配色" entry of the chosen background.
    void sync_canvas_bg_checks();

    QWidget& frame_;
    SceneAccess& scene_;
    DocumentAccess& docs_;
    StatusSink& status_;
    const CanvasBgActions& canvas_bg_actions_;
    Restyled restyled_;
    QString current_theme_ = QStringLiteral("dark");
    std::vector<std::function<void()>> followers_;
    std::optional<QString> canvas_bg_override_;
};

} // namespace pelmio
