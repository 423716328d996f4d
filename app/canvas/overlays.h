#pragma once
// The canvas's temporary items over the drawing: selection highlight, grip
// squares, the click cross and the single tool preview. Each is bound to one
// scene; the canvas makes a fresh set for every scene it shows. Their items
// carry the canvas-item mark, so the drawing's extent never counts them.
#include <QPainterPath>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "app/canvas/canvas_interfaces.h"
#include "modules/geom/canvas_aids/grips.h"

class QGraphicsItem;
class QGraphicsPathItem;
class QGraphicsScene;
class QRectF;

namespace pelmio {

class CadViewport;

/// Stacking order of the canvas's own items; the drawing lies far below.
inline constexpr double Z_SELECTION = 9000;
inline constexpr double Z_GRIPS = 9500;
inline constexpr double Z_ALIGN_GUIDES = 9600;
inline constexpr double Z_PREVIEW = 9700;
inline constexpr double Z_CLICK_CROSS = 9800;
inline constexpr double Z_TRACKING = 9998;
inline constexpr double Z_SNAP_MARKER = 9999;

/// Marks an item as the canvas's own (not part of the drawing).
void mark_canvas_item(QGraphicsItem* item);
/// True for an item the canvas put into the scene, or a child of one.
bool is_canvas_item(const QGraphicsItem* item);
/// Bounding rectangle of the drawing's items, leaving the canvas's own items out.
QRectF drawing_extent(const QGraphicsScene& scene);
/// Removes and deletes an item of `scene`; an item already gone is ignored.
void remove_canvas_item(QGraphicsScene* scene, QGraphicsItem* item);

/// The outline of an entity that the highlight has no own shape for, as
/// polylines (points, closed) at the given tolerance; nothing when it cannot
/// be made or the primitive budget ran out (the box is drawn instead).
using OutlineProvider = std::function<std::optional<std::vector<std::pair<std::vector<dxf::Vec2>, bool>>>(
    const dxf::Entity&, double tolerance)>;

class SelectionOverlay {
public:
    static constexpr double POINT_MARK_PX = 6.0;
    /// Selections larger than this share highlight items, BATCH_SIZE outlines each.
    static constexpr std::size_t BATCH_FROM = 1000;
    static constexpr std::size_t BATCH_SIZE = 64;
    explicit SelectionOverlay(QGraphicsScene* scene);
    ~SelectionOverlay();
    /// Replaces the highlight by one item per entity (shared items for a large
    /// selection; a point's mark always has its own); `boxes` are the spatial
    /// index's boxes by entity identity. An entity that fails is skipped.
    void show_for_entities(const std::vector<dxf::EntityPtr>& entities, double margin = 5.0,
                           const std::map<const dxf::Entity*, WorldBox>* boxes = nullptr);
    void clear();
    std::size_t item_count() const { return _items.size(); }
    /// Installed once by the window when the picking subsystem exists.
    static OutlineProvider outline_provider;

private:
    QPointer<QGraphicsScene> _scene;
    std::vector<QGraphicsItem*> _items;
};

/// One shown grip: the entity, its grip record.
struct GripRecord {
    dxf::EntityPtr entity;
    GripPoint grip;
};

class GripOverlay {
public:
    static constexpr double GRIP_HALF = 4.0;
    GripOverlay(QGraphicsScene* scene, const CadViewport* canvas);
    ~GripOverlay();
    void show_for_entities(const std::vector<dxf::EntityPtr>& entities);
    void clear();
    /// The grip nearest to (x, y) within `tolerance` (inclusive); among equally
    /// near grips the last recorded one.
    std::optional<GripRecord> hit_test(double x, double y, double tolerance) const;
    const std::vector<GripRecord>& grips() const { return _grips; }

private:
    QPointer<QGraphicsScene> _scene;
    const CadViewport* _canvas;
    std::vector<QGraphicsItem*> _items;
    std::vector<GripRecord> _grips;
};

class ClickIndicator {
public:
    static constexpr double CROSS_SIZE = 6.0;
    static constexpr int LIFETIME_MS = 800;
    ClickIndicator(QGraphicsScene* scene, const CadViewport* canvas);
    ~ClickIndicator();
    void show_at(double x, double y);
    void hide();
    bool is_shown() const { return _item != nullptr; }

private:
    QPointer<QGraphicsScene> _scene;
    const CadViewport* _canvas;
    QGraphicsItem* _item = nullptr;
    QTimer _timer;
};

/// The active tool's one live preview; every show replaces the previous one.
class ToolPreview {
public:
    explicit ToolPreview(QGraphicsScene* scene);
    ~ToolPreview();
    void show_path(const QPainterPath& path, bool fill = false);
    /// Rings of 3 or more points are closed, shorter ones are lines; odd-even fill.
    void show_area(const std::vector<std::vector<dxf::Vec2>>& rings, const QString& tag = {});
    void show_line(double x1, double y1, double x2, double y2);
    void show_rect(double x1, double y1, double x2, double y2);
    void show_circle(double cx, double cy, double r);
    void show_polyline(const std::vector<dxf::Vec2>& points);
    /// Counter-clockwise from a0 to a1 (radians); a radius of 0 or less clears.
    void show_arc(double cx, double cy, double r, double a0, double a1);
    void clear();
    /// The shown item (callers may move it), null when nothing is shown.
    QGraphicsPathItem* item() const { return _item; }
    const QString& tag() const { return _tag; }

private:
    QPointer<QGraphicsScene> _scene;
    QGraphicsPathItem* _item = nullptr;
    QString _tag;
};

} // namespace pelmio
