#pragma once
// The one main window of the editor: its size, the settings it reads at
// start, the central area with the document and layout tab bars, and the
// status bar with its permanent widgets. The open documents, the canvas,
// the docks, menus and toolbars are added by the parts that own them.
#include <QMainWindow>

#include "app/canvas/cad_viewport.h"
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace pelmio {

class TrackingStatusBar;

/// Fits the wanted window size into the available screen area less
/// `margin`, but never below 640 × 400, so that the status bar stays above
/// the task bar on small or high-DPI screens.
QSize fit_window_size(int want_w, int want_h, int avail_w, int avail_h, int margin = 40);

/// Status-bar text shown once after the first show while no drawing is open.
inline const QString STARTUP_HINT =
    QStringLiteral("[Pelmio] ファイル → 開く(Ctrl+O) でDXF/DWG/JWWファイルを読み込んでください");

/// Toolbar size keys; any other stored value reads as "auto".
inline const QStringList TOOLBAR_SIZE_CHOICES = {QStringLiteral("auto"), QStringLiteral("s"), QStringLiteral("m"),
                                                 QStringLiteral("l"), QStringLiteral("xl")};

/// The window's dimension settings; lengths in drawing units.
struct DimStyleSettings {
    double text_height = 2.5;
    double arrow_size = 2.5;
    double offset = 10.0;
    int precision = 1;  ///< decimals
    QString layer = QStringLiteral("寸法");
    double scale_factor = 1.0;
    bool auto_size = true;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    /// Shows STARTUP_HINT unless a message is on show, retrying every 3 s
    /// while `retries` lasts; nothing when a drawing is open.
    void _show_startup_hint(int retries = 3);

    /// Shows "一時非表示 N" (thousands separated) while N > 0, else hides it.
    void _update_temp_hidden_button(qint64 count);

    /// Route of dropped paths or of a file named on the command line. The
    /// readers and converters are not part of the shell yet: the paths are
    /// recorded and logged, and the empty text (nothing started) is returned.
    QString _handle_dropped_paths(const QStringList& paths);
    QStringList _last_dropped_paths;

    // Settings read at construction.
    bool _toolbar_show_text = true;
    bool _toolbar_grouped = true;
    QString _toolbar_size_mode = QStringLiteral("auto");
    std::optional<QString> _canvas_bg_override;
    bool _offset_both = false;
    bool _mirror_keep_source = false;

    double _toolbar_scale = 1.0;
    DimStyleSettings _dim_style_settings;
    double _offset_dist = 0.0;
    bool _click_from_right = false;
    QSet<QString> _seen_guides;
    bool _show_tool_guides = true;
    bool _startup_hint_pending = false;

    /// Available height of the primary screen's work area; 0 when unknown.
    int _screen_avail_h = 0;
    int _screen_avail_h_read = 0;

    QStackedWidget* _central_stack = nullptr;
    /// The one canvas of all document tabs.
    CadViewport* viewport = nullptr;
    /// Last pointer position in world coordinates (for the readout without a snap).
    dxf::Vec2 _last_pointer{};
    QWidget* _welcome_widget = nullptr;
    QTabBar* _doc_tabs = nullptr;
    QTabBar* _layout_tabs = nullptr;

    TrackingStatusBar* status = nullptr;
    QLabel* _tool_label = nullptr;
    QLabel* _coord_label = nullptr;
    QLabel* _stat_clayer = nullptr;
    QPushButton* _stat_temp_hidden = nullptr;
    QPushButton* _stat_ortho = nullptr;
    QPushButton* _stat_polar = nullptr;
    QPushButton* _stat_otrack = nullptr;
    QPushButton* _stat_snap = nullptr;
    QPushButton* _stat_grid = nullptr;
    QPushButton* _scale_label = nullptr;
    QPushButton* _gpu_label = nullptr;
    QLabel* _lod_label = nullptr;
    QLabel* _perf_label = nullptr;
    QLabel* _snap_label = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fit_to_screen();
    void read_shell_settings();
    void build_central_area();
    void _on_mouse_moved(double x, double y);
    void _on_snap_changed(std::optional<SnapPoint> snap);
    void _on_lod_changed(const QString& level);
    void _show_viewport();
    void build_status_bar();
    /// True when the active document shows a drawing. There is no document
    /// list yet, so no drawing is ever open.
    bool has_open_drawing() const { return false; }
};

} // namespace pelmio
