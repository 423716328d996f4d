#pragma once
// What the canvas shows, as the window's parts see it: the canvas itself,
// the redraws after a change, the per-layer cache, the spatial index of the
// shown model space, and the hand-over of what a background open made.
#include <QColor>
#include <QGraphicsScene>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "app/canvas/canvas_interfaces.h"
#include "app/scene/layer_item_cache.h"
#include "app/scene/scene_request.h"
#include "render/layer_visibility.h"
#include "render/lod.h"

namespace pelmio {

class CadViewport;
class DocumentContext;
class OpenState;
class SnapEngine;
class SpatialIndex;

class SceneAccess {
public:
    virtual ~SceneAccess() = default;
    /// The one canvas of all document tabs.
    virtual CadViewport& canvas() const = 0;

    // Redraws
    /// The full redraw of the active document's layout, fitted when `fit`.
    virtual void render_and_show(bool fit = true) = 0;
    /// After a command: the scene, index and snap candidates follow the drawing.
    virtual void refresh() = 0;
    /// The shown layers changed: the per-layer cache or the heavy scene follows.
    virtual void relayout(bool fit = false) = 0;
    /// The canvas background changed to `after`: a large-drawing scene takes
    /// its new colours in place. False when it cannot: the caller draws again.
    virtual bool recolour_shown(const QColor& after) = 0;
    /// True for a heavy model space in the model tab.
    virtual bool heavy_model() const = 0;
    /// The layers a large-drawing scene draws: the window's shown layers.
    virtual ShownLayers heavy_visible_layers() const = 0;
    /// For a drawing read from JWW, the extent zoom to fit prefers.
    virtual std::optional<WorldBox> jww_fit_extent() const = 0;
    /// The model space rendered once with every layer; layer checks only show and hide its items.
    virtual PerLayerGroupCache& layer_cache() = 0;
    /// The last report of block references and entities left undrawn.
    virtual const QString& last_missing_report() const = 0;

    // The scene on show and the level-of-detail scenes
    virtual const std::shared_ptr<QGraphicsScene>& shown_scene() const = 0;
    /// Shows `scene` on the canvas and keeps it alive (the canvas does not own it).
    virtual void set_shown_scene(std::shared_ptr<QGraphicsScene> scene) = 0;
    virtual void drop_lod_scene_cache() = 0;
    /// Drops every level-of-detail scene but the one on show.
    virtual void keep_only_shown_lod_scene() = 0;
    /// A scene of `doc` by the scene builder (an empty one when it makes none).
    virtual std::unique_ptr<QGraphicsScene> build_scene(const dxf::Document& doc, const SceneRequest& request) = 0;
    /// The one large-drawing scene of `background`; `alongside` runs on a thread meanwhile.
    virtual std::shared_ptr<QGraphicsScene> build_heavy_scene(
        const QString& level, const QColor& background, const std::function<void()>& alongside = {},
        const std::function<std::optional<SceneExtent>()>& extent = {}) = 0;

    // The spatial index of the shown model space
    /// Never null.
    virtual const std::shared_ptr<SpatialIndex>& spatial_index() const = 0;
    /// The document the index was built for; null when none is recorded or it is gone.
    virtual DocumentContext* spatial_index_owner() const = 0;
    virtual const std::weak_ptr<dxf::Document>& spatial_index_doc() const = 0;
    /// Records the active document as the one the index belongs to.
    virtual void set_spatial_index_owner() = 0;
    /// Empties the index when it belongs to another document than the active one.
    virtual void clear_foreign_spatial_index() = 0;

    // What a background open made, taken by the next full redraw
    virtual void take_opened(std::shared_ptr<QGraphicsScene> scene, std::shared_ptr<SpatialIndex> index,
                             std::shared_ptr<SnapEngine> engine) = 0;
    virtual void drop_opened() = 0;
    virtual void take_opened_snap_worker(std::shared_ptr<OpenState> worker) = 0;
    virtual void take_opened_index_worker(std::shared_ptr<OpenState> worker) = 0;

    // How much of a heavy drawing is updated in place rather than drawn again
    /// Up to this many touched entities a heavy drawing is updated in place ...
    static constexpr std::size_t HEAVY_INCREMENTAL_ALWAYS = 1000;
    /// ... above it only while touched × this does not exceed the model-space entities.
    static constexpr std::size_t HEAVY_INCREMENTAL_MAX_SHARE = 4;
};

} // namespace pelmio
