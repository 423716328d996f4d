#pragma once
// The Qt back end of the drawing front end: every primitive becomes a
// QGraphicsItem in world coordinates (Y up; the canvas flips the view),
// tagged with the handle of the pickable top-level entity and its layer.
// Window thread only.
#include <QBrush>
#include <QColor>
#include <QHash>
#include <QPainterPath>
#include <QPen>
#include <memory>
#include <string>

#include "dxf/draw/backend.h"

class QGraphicsItem;
class QGraphicsScene;

namespace pelmio {

/// Item data keys: the entity handle and the layer name (QString) of a drawn item.
inline constexpr int ITEM_HANDLE_KEY = 0;
inline constexpr int ITEM_LAYER_KEY = 1;
/// Item data under which a scene item records, once, the layer it was drawn
/// for; the window's per-layer item cache reads it.
inline constexpr int ITEM_LAYER_ROLE = Qt::UserRole + 176;

/// "#rrggbb" or "#rrggbbaa" (alpha last) as a QColor; black when it does not parse.
QColor qcolor_of(const std::string& color);
/// Screen width of a lineweight in millimetres: thin lines stay one device pixel (cosmetic 0).
double pen_width_px(double lineweight_mm);
/// The cosmetic, round-capped screen pen of a colour and lineweight.
QPen screen_pen(const std::string& color, double lineweight_mm);

class PelmioQtBackend : public dxf::Backend {
public:
    /// Draws into `scene`, or into a new scene of its own when it is null.
    explicit PelmioQtBackend(QGraphicsScene* scene = nullptr);
    ~PelmioQtBackend() override;

    QGraphicsScene* scene() const noexcept { return _scene; }
    /// Hands over the scene the back end made itself (null for a caller's scene).
    std::unique_ptr<QGraphicsScene> take_scene();
    const std::string& background() const noexcept { return _background; }

    void set_background(const std::string& color) override;
    void draw_point(const dxf::Vec3& pos, const dxf::BackendProperties& props) override;
    void draw_line(const dxf::Vec3& start, const dxf::Vec3& end, const dxf::BackendProperties& props) override;
    void draw_solid_lines(const dxf::LinePairs& lines, const dxf::BackendProperties& props) override;
    void draw_path(const dxf::Path& path, const dxf::BackendProperties& props) override;
    void draw_filled_paths(const std::vector<dxf::Path>& paths, const dxf::BackendProperties& props) override;
    void draw_filled_polygon(const std::vector<dxf::Vec3>& points, const dxf::BackendProperties& props) override;
    /// The image item (make_image_item); an image whose item cannot be made
    /// is left out and logged.
    void draw_image(const dxf::ImageData& image, const dxf::BackendProperties& props) override;
    void clear() override;

    /// Adds an item to the scene under the entity handle and layer; a
    /// subclass that tags items further does it here.
    virtual void add_item(QGraphicsItem* item, const dxf::BackendProperties& props);

protected:
    /// The item of an attached image, stacked by its handle; raises for
    /// pixels that are not RGBA.
    virtual QGraphicsItem* make_image_item(const dxf::ImageData& image, const std::string& handle);

private:
    const QPen& pen_for(const dxf::BackendProperties& props);
    const QBrush& brush_for(const dxf::BackendProperties& props);

    QGraphicsScene* _scene;
    std::unique_ptr<QGraphicsScene> _owned;
    std::string _background;
    QHash<QString, QPen> _pens;
    QHash<QString, QBrush> _brushes;
    QHash<QString, QString> _layer_names; // UTF-8 layer name → QString, converted once
};

/// A QPainterPath of a library path (curves kept), in world coordinates.
QPainterPath to_qpainter_path(const dxf::Path& path, bool close_sub_paths = false);
/// Appends the path's sub-paths to `out` (as to_qpainter_path makes them).
void append_qpainter_path(QPainterPath& out, const dxf::Path& path, bool close_sub_paths = false);

} // namespace pelmio
