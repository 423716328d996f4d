#pragma once
// The one drawing canvas of the main window: a graphics view whose scene
// coordinates are drawing millimetres with Y up. It owns the view transform
// (zoom about the cursor, pan, fit), the level-of-detail measure, the OpenGL
// switch, the snap marker, the drawing aids and the four overlays, and turns
// mouse events into world points and signals. It never changes a drawing.
#include <QGraphicsView>
#include <QLabel>
#include <QPointF>
#include <QPixmap>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/canvas/canvas_interfaces.h"
#include "app/canvas/overlays.h"
#include "modules/geom/canvas_aids/constraints.h"
#include "modules/geom/canvas_aids/grips.h"

class QGraphicsEllipseItem;
class QGraphicsLineItem;
class QLabel;
class QRubberBand;

namespace pelmio {

struct CanvasRaster;

class CadViewport : public QGraphicsView {
    Q_OBJECT

public:
    static constexpr double LOD_MEDIUM = 5.0;    ///< drawing units per pixel above which the level is "medium"
    static constexpr double LOD_LOW = 50.0;      ///< ... and "low"
    static constexpr double ZOOM_STEP = 1.15;
    static constexpr double SNAP_RADIUS = 10.0;  ///< pixels
    static constexpr int DRAG_THRESHOLD = 5;     ///< pixels, Manhattan distance
    static constexpr double GRIP_HIT_PX = 10.0;
    static constexpr int ANTIALIAS_LIMIT = 50000;
    static constexpr int FULL_UPDATE_LIMIT = 30000;
    /// Zoom limits: the view transform stays invertible (the toolkit treats a
    /// determinant below 1e-12 as singular, so the scale stays above 5e-6)
    /// and the scroll positions stay far inside the integer range of the
    /// scroll bars.
    static constexpr double MIN_WORLD_PER_PIXEL = 1e-4;
    static constexpr double MAX_WORLD_PER_PIXEL = 2e5;
    static constexpr double MAX_SCROLL_PIXELS = 1e9;
    static inline const char* BG_COLOR = "#1e1e1e";
    /// Delay of a fresh background image after a view change, in ms.
    static constexpr int RASTER_VIEW_DELAY_MS = 40;

    explicit CadViewport(QWidget* parent = nullptr);
    ~CadViewport() override;

    // Scene and view -------------------------------------------------------
    /// Shows a new scene; with `keep_view` the zoom and the drawing point at
    /// the viewport's centre are kept. Makes a fresh marker and overlays.
    void set_scene(QGraphicsScene* scene, bool keep_view = true);
    /// Zooms to the drawing (or `fit_hint`) with a 5 % margin, Y up.
    void fit_all();
    /// Makes Y point up at the same zoom, the drawing point at the
    /// viewport's centre staying there; a view already Y up stays as it is.
    /// For an empty drawing, which a fit leaves alone.
    void turn_y_up();
    /// Shows `area` whole and centred, Y up, keeping the aspect ratio and the
    /// zoom limits; an area without width or height changes nothing.
    void fit_rect(const QRectF& area);
    /// One wheel step about a viewport pixel: in when `zoom_in`, else out.
    void zoom_step(QPoint pixel, bool zoom_in);
    /// Pans by a pixel delta (the content follows the pointer).
    void pan_by(QPointF delta_pixels);
    double world_per_pixel() const { return _world_per_pixel; }
    const QString& current_lod() const { return _current_lod; }
    /// The window writes the level after it built a scene for that level.
    void set_current_lod(const QString& level) { _current_lod = level; }
    /// Recomputes world_per_pixel and the level; callers that move the view
    /// themselves call it afterwards.
    void _update_lod();
    /// World point of a viewport pixel: the snap point when there is one,
    /// else with `grid` the grid-rounded point when the grid applies.
    dxf::Vec2 _scene_to_world(QPoint pixel, bool grid = true) const;
    /// Scrolls so that `scene_point` lies under `pixel`.
    void _pin_scene_point_to_view(QPointF scene_point, QPointF pixel);
    std::optional<WorldBox> fit_hint;

    bool set_opengl_enabled(bool on);
    bool is_opengl_enabled() const { return _opengl; }
    /// Whether the toolkit's OpenGL widget can be used here.
    static bool opengl_available();

    // Snapping -------------------------------------------------------------
    SnapSource* snap_engine() const { return _snap_engine.get(); }
    /// Installs an engine; another engine than the current one takes over the
    /// kinds searched so far, the current one keeps its own.
    void set_snap_engine(std::shared_ptr<SnapSource> engine) {
        const SnapModes modes = snap_modes();
        const bool other = engine != _snap_engine;
        _snap_engine = std::move(engine);
        _snap_modes = modes;
        if (_snap_engine && other) _snap_engine->set_modes(modes);
    }
    const std::optional<SnapPoint>& current_snap() const { return _current_snap; }
    const std::optional<dxf::Vec2>& current_grid_point() const { return _current_grid_point; }
    bool snap_enabled = true;
    /// The active snap kinds: the engine's, or without one those the next
    /// engine gets.
    SnapModes snap_modes() const { return _snap_engine ? _snap_engine->active_modes() : _snap_modes; }
    void set_snap_modes(SnapModes modes) {
        _snap_modes = modes;
        if (_snap_engine) _snap_engine->set_modes(modes);
    }

    // Grid rounding --------------------------------------------------------
    bool grid_snap = false;
    double grid_snap_pitch = 0.0;  ///< fixed pitch in mm; 0 follows the automatic grid
    double grid_snap_step() const;
    bool _grid_applies() const;
    /// Forgets the grid point of the last move (grid snap switched).
    void forget_grid_point() { _current_grid_point.reset(); }
    /// The grid lines are drawn.
    bool grid_enabled = false;
    /// The closest on-screen spacing of the drawn lines of a fixed pitch.
    static constexpr double GRID_MIN_PX = 8.0;
    /// The spacing of the drawn grid lines at the current zoom.
    GridDisplayPitch grid_display_pitch() const;

    // Tracing underlay (never part of the drawing) ----------------------------
    /// The picture under the drawing; null shows none.
    QPixmap underlay_picture;
    double underlay_opacity = 0.4;
    /// Drawing units per picture pixel.
    double underlay_scale = 1.0;
    /// Drawing coordinates of the picture's lower-left corner.
    double underlay_x = 0.0;
    double underlay_y = 0.0;

    // Print frame (printing sets it) ------------------------------------------
    std::shared_ptr<PrintFrame> print_frame;
    double print_frame_base_denom = 1.0;
    /// Whether the canvas colour counts as light (lightness above 128).
    bool canvas_is_light() const;

    // Mode flags set by the window per tool ----------------------------------
    bool drag_select_active = true;
    bool drag_move_active = false;
    bool stretch_edge_grab = false;
    bool erase_pick_mode = false;
    bool dblclick_stretch_enabled = false;
    double right_endpoint_boost = 1.0;

    // Hooks installed by the window (a hook that throws counts as no answer) --
    ObjectGesture* object_gesture = nullptr;
    std::function<bool(double, double)> text_context_pick;
    std::function<bool(double, double)> right_pick_hook;
    std::function<std::string(double, double)> hud_note_hook;
    std::function<LayerFilter()> snap_layer_filter;
    std::function<std::optional<dxf::Vec2>()> snap_from_point;
    std::function<bool()> grid_snap_filter;
    /// New geometry of a dragged grip (grip editing); nothing clears the preview.
    std::function<std::optional<GripGeometry>(const dxf::EntityPtr&, int, GripType, dxf::Vec2)> grip_geometry_hook;
    /// Bounding box of an entity's visible shape, for the move preview of grips.
    std::function<std::optional<WorldBox>(const dxf::Entity&)> entity_bbox_hook;

    // Drawing aids -----------------------------------------------------------
    bool ortho_mode = false;
    bool polar_mode = false;
    double polar_increment = 15.0;
    bool otrack_mode = false;
    /// Typing a number while a tool has a point opens the input box beside the cursor.
    bool dyn_input_enabled = true;
    /// Sets (or with nothing clears) the base point of the constraints.
    void set_ortho_anchor(std::optional<dxf::Vec2> base);
    const std::optional<dxf::Vec2>& ortho_anchor() const { return _ortho_anchor; }
    bool polar_locked() const { return _polar_locked; }
    dxf::Vec2 _apply_constraint(dxf::Vec2 p);
    dxf::Vec2 _apply_ortho(dxf::Vec2 p) const;
    dxf::Vec2 _apply_polar(dxf::Vec2 p);
    void _otrack_acquire(dxf::Vec2 p) { _tracking.acquire(p); }
    TrackResult _apply_otrack(dxf::Vec2 p, double tolerance);
    void _otrack_clear();
    const TrackingPoints& tracking_points() const { return _tracking; }
    void _update_dyn_hud(dxf::Vec2 p, QPoint pixel);
    /// The readout label, null until first used.
    QLabel* readout_label() const { return _readout; }
    std::optional<GripRecord> _stretch_hit(double x, double y) const;
    dxf::Vec2 _grip_target(const dxf::EntityPtr& entity, int index, GripType type, dxf::Vec2 raw);
    /// Guides: (true, y) for a horizontal guide, (false, x) for a vertical one.
    using Guide = std::pair<bool, double>;
    void _update_align_guides(const std::vector<Guide>& guides);
    const std::vector<Guide>& shown_align_guides() const { return _align_guides; }
    std::vector<double> _align_levels_x;
    std::vector<double> _align_levels_y;
    LayerFilter _snap_layers() const;
    std::optional<dxf::Vec2> _snap_from() const;

    // Overlays of the current scene (null without a scene) -------------------
    SelectionOverlay* selection_overlay() const { return _selection.get(); }
    GripOverlay* grip_overlay() const { return _grips.get(); }
    ClickIndicator* click_indicator() const { return _click.get(); }
    ToolPreview* tool_preview() const { return _preview.get(); }
    QGraphicsEllipseItem* snap_marker() const { return _marker; }

    // Pointer state the window reads -----------------------------------------
    const std::optional<dxf::Vec2>& press_world() const { return _press_world; }
    /// The view position of the left press; also while an erase pick that ends a drag is reported.
    const std::optional<QPoint>& press_pos() const { return _press_pos; }
    bool is_dragging() const { return _is_dragging; }
    Qt::KeyboardModifiers click_modifiers() const { return _click_modifiers; }
    bool right_click_snapped() const { return _right_click_snapped; }
    void clear_right_click_snapped() { _right_click_snapped = false; }
    /// What a right press at the scene point `raw` does when no object
    /// gesture takes it: the erase pick, the active tool's right pick, or a
    /// click on the nearest end point or snap point. False when none took it,
    /// so that the canvas menu follows.
    bool right_press(QPointF raw, Qt::KeyboardModifiers modifiers);
    bool shift_lock() const { return _shift_lock; }
    /// The object gesture takes presses and moves before the canvas sees them, so it reports these two itself.
    void set_click_modifiers(Qt::KeyboardModifiers modifiers) { _click_modifiers = modifiers; }
    void set_shift_lock(bool on) { _shift_lock = on; }
    const std::optional<dxf::Vec2>& last_cursor_world() const { return _last_cursor_world; }
    QPoint last_view_pos() const { return _last_view_pos; }
    QPointF last_mouse_scene() const { return _last_mouse_scene; }

    // Background raster of large-drawing scenes (raster.cpp) -----------------
    /// The last step of set_scene: rasters a large-drawing scene, or stops.
    void _raster_setup(QGraphicsScene* scene);
    /// Asks for a fresh image after `delay_ms`; a newer request pushes it back.
    void _schedule_raster(int delay_ms = RASTER_VIEW_DELAY_MS);
    /// A fresh image after an edit, a layer or a hiding change; the last stays meanwhile.
    void raster_invalidate();
    /// Stops the timer and drops the job (the window's close, quitting, the destructor).
    void raster_shutdown();
    void _start_raster_job();
    void _raster_step();
    /// Runs the current job's next slice in a later turn of the event loop.
    void _post_raster_step();
    void _present_raster();
    void _draw_raster(QPainter* painter);
    void _raster_cancel();
    /// The rasteriser's state (raster.h).
    const CanvasRaster& raster() const;
    CanvasRaster& raster();

signals:
    void snap_changed(std::optional<pelmio::SnapPoint> snap);
    void point_clicked(double x, double y);
    void right_point_clicked(double x, double y);
    void area_selected(double x1, double y1, double x2, double y2);
    void lod_changed(const QString& level);
    void mouse_world_moved(double x, double y);
    void drag_move_finished(double x1, double y1, double x2, double y2);
    void grip_edited(pelmio::dxf::EntityPtr entity, int index, const QString& type, double x, double y);
    void grip_drag_started(pelmio::dxf::EntityPtr entity, int index, const QString& type);
    void grip_clicked(pelmio::dxf::EntityPtr entity, int index, const QString& type);
    void point_double_clicked(double x, double y);
    void stretch_pick_requested(double x, double y);
    void erase_pick_requested(double x, double y);
    /// The receiver writes into `answer[0]` whether the press is on the selection.
    void hit_test_selection(double x, double y, std::vector<bool>* answer);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    /// Under the items: canvas colour, grid, underlay (each layer in its own step).
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    /// Over the items: the print frame and its label.
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _draw_grid(QPainter* painter, const QRectF& rect);
    void _draw_underlay(QPainter* painter);
    /// The underlay picture halved `level` times, made when first needed, so
    /// that a zoomed-out frame samples a picture near its on-screen size.
    const QPixmap& underlay_level(int level);
    void _draw_print_frame(QPainter* painter);
    void enlarge_scene_rect();
    /// drawing_extent of the scene. That of a large-drawing scene is kept
    /// until its renderer changes its items (its revision grows) or the
    /// scene is replaced: showing it measures it for the scene rect and for
    /// the fit, and each pass over its items holds the window thread.
    QRectF _drawing_extent();
    /// The scene rect around `extent`, the drawing's extent, with room to pan.
    void _enlarge_scene_rect_to(const QRectF& extent);
    void set_scale_clamped(double sx, double sy);
    double world_radius(double pixels) const;
    void place_snap_marker(std::optional<dxf::Vec2> at);
    /// A hidden marker for a new scene.
    void _setup_snap_marker();
    /// 11 pixels across with a 1.4-pixel line at the current zoom.
    void _size_snap_marker();
    /// Repaints where the marker was (`old`, when it was shown) and where it is.
    void _repaint_marker_area(const QRectF& old);
    void update_tracking_lines(const TrackResult& track);
    void hide_tracking_lines();
    void hide_readout();
    void drop_grip_drag();
    void show_grip_preview(const dxf::Vec2& world);
    dxf::Vec2 shift_locked(dxf::Vec2 p);
    void forget_scene_items();
    QRectF visible_scene_rect() const;
    void _init_raster();

    QPointer<QGraphicsScene> _scene;
    double _world_per_pixel = 1.0;
    QString _current_lod = QStringLiteral("high");
    bool _opengl = false;

    std::shared_ptr<SnapSource> _snap_engine;
    SnapModes _snap_modes = DEFAULT_SNAP_MODES;
    std::optional<SnapPoint> _current_snap;
    std::optional<dxf::Vec2> _current_grid_point;
    QGraphicsEllipseItem* _marker = nullptr;
    /// Halved copies of the underlay picture whose cache key is `_underlay_levels_key`.
    std::vector<QPixmap> _underlay_levels;
    qint64 _underlay_levels_key = 0;

    std::unique_ptr<SelectionOverlay> _selection;
    std::unique_ptr<GripOverlay> _grips;
    std::unique_ptr<ClickIndicator> _click;
    std::unique_ptr<ToolPreview> _preview;

    std::optional<dxf::Vec2> _ortho_anchor;
    bool _drag_anchor_owned = false;
    bool _polar_locked = false;
    TrackingPoints _tracking;
    QGraphicsLineItem* _track_lines[2] = {nullptr, nullptr};
    QPointer<QLabel> _readout;
    std::vector<QGraphicsItem*> _align_items;
    std::vector<Guide> _align_guides;

    bool _panning = false;
    QPointF _pan_last;
    QPointF _last_mouse_scene;
    std::optional<QPoint> _press_pos;
    std::optional<dxf::Vec2> _press_world;
    bool _is_dragging = false;
    QRubberBand* _rubber_band = nullptr;
    Qt::KeyboardModifiers _click_modifiers;
    bool _right_click_snapped = false;
    std::optional<GripRecord> _grip_drag;
    std::optional<std::optional<WorldBox>> _grip_box_cache;
    bool _grip_press_was_pick = false;
    bool _shift_lock = false;
    std::optional<dxf::Vec2> _last_cursor_world;
    QPoint _last_view_pos;
    std::unique_ptr<CanvasRaster> _raster;
    struct ExtentMemo {
        const void* renderer = nullptr;
        std::shared_ptr<const bool> renderer_alive;
        std::uint64_t revision = 0;
        QRectF extent;
    };
    std::optional<ExtentMemo> _extent_memo;
};

} // namespace pelmio
