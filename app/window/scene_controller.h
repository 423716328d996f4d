#pragma once
// What the canvas shows of the active document: the full redraw, the layer
// relayout through the per-layer cache, the refresh after commands, the
// scenes kept per level of detail, the spatial index of the model space and
// the object snap engine the canvas asks.
#include <QColor>
#include <QGraphicsScene>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/canvas/canvas_interfaces.h"
#include "app/host/scene_access.h"
#include "app/scene/layer_item_cache.h"
#include "app/scene/scene_request.h"
#include "dxf/model/entity.h"
#include "modules/geom/dim_autosize/dim_sizes.h"
#include "render/layer_visibility.h"
#include "render/lod.h"

class QElapsedTimer;
class QLabel;
class QTimer;

namespace pelmio {

class DocumentAccess;
class DocumentContext;
class EngineSnapSource;
class OpenState;
class SelectionAccess;
class SnapEngine;
class SpatialIndex;
class StatusSink;

class SceneController : public SceneAccess {
public:
    /// What the scene asks of the parts made after it, called only once they
    /// exist (after the window is built).
    struct Calls {
        /// The layers the layer panel shows for the active drawing.
        std::function<ShownLayers()> shown_layers;
        /// The layer panel fills itself for the active drawing and shows its draw-target layer.
        std::function<void()> show_layers;
        /// Before a relayout: the layer panel settles its checks (frozen layers unchecked, and said so).
        std::function<void()> settle_layer_checks;
        /// After a command: the layer panel takes the layers `touched` (all when none) brought.
        std::function<void(const std::optional<std::vector<dxf::EntityPtr>>& touched)> follow_edit_layers;
        /// Takes out of the selection what has left the pick scope.
        std::function<void()> drop_hidden_from_selection;
        /// The canvas's background colour.
        std::function<QColor()> canvas_background;
        /// Puts the canvas in front of the welcome page.
        std::function<void()> show_canvas;
        /// The layout tabs follow the active drawing.
        std::function<void()> populate_layout_tabs;
        /// The symbol panel's scale hint follows the drawing.
        std::function<void()> update_symbol_scale_hint;
        /// Reports the images left undrawn (after the block report when `after_block_refs`).
        std::function<void(bool after_block_refs)> report_missing_images;
        /// Takes the dimension sizes inferred for the drawing an open added.
        std::function<void(std::optional<dim_autosize::DimSizeHint>)> take_dim_size_hint;
        /// The status-bar labels of the last redraw's time and of the level of detail.
        std::function<QLabel*()> perf_label;
        std::function<QLabel*()> lod_label;
    };

    /// Made before the parts that are given it, ahead of the canvas;
    /// `open_documents` are the window's tabs.
    SceneController(DocumentAccess& documents, SelectionAccess& selection, StatusSink& status,
                    const std::vector<std::unique_ptr<DocumentContext>>& open_documents, Calls calls);
    /// Shows on `canvas` from now on and gives it the snap source; once, as soon as the canvas exists.
    void attach_canvas(CadViewport& canvas);
    ~SceneController() override;

    CadViewport& canvas() const override;

    // Redraws -----------------------------------------------------------------
    /// The full redraw of the active document's layout, fitted when `fit`.
    void render_and_show(bool fit = true) override;
    /// The canvas background changed to `after`: a large-drawing scene takes
    /// its new colours in place, keeping the view. False when it cannot (a
    /// light drawing, or colours that cannot be told): the caller draws again.
    bool recolour_shown(const QColor& after) override;
    /// The shown layers changed: the per-layer cache or the heavy scene follows.
    void relayout(bool fit = false) override;
    /// After a command: the scene, index and snap candidates follow the drawing.
    void refresh() override;
    /// Slot of the canvas's change of level of detail.
    void on_lod_changed(const QString& level);
    /// For a drawing read from JWW, the extent of its model-space entities on
    /// the paper, which zoom to fit prefers; nothing otherwise or on any failure.
    std::optional<WorldBox> jww_fit_extent() const override;
    /// True for a heavy model space in the model tab; false on any error and
    /// while no large-drawing road is installed (every drawing is then light).
    bool heavy_model() const override;
    /// The layers a large-drawing scene draws: the window's shown layers.
    ShownLayers heavy_visible_layers() const override;
    /// The level of a fit-all view of `extent` on this canvas; "high" without one.
    QString initial_lod_for_extent(const std::optional<SceneExtent>& extent) const;
    /// The one large-drawing scene of `background`, entered under all three levels;
    /// `alongside` (work that only reads the drawing) runs on a thread meanwhile.
    /// `extent`, when given, is asked for the tiling extent once `alongside`
    /// has started (it may wait for that work); else the index's is taken.
    std::shared_ptr<QGraphicsScene> build_heavy_scene(const QString& level, const QColor& background,
                                                      const std::function<void()>& alongside = {},
                                                      const std::function<std::optional<SceneExtent>()>& extent = {}) override;
    /// Empties the level-of-detail scene cache.
    void drop_lod_scene_cache() override;
    /// Keeps in the level-of-detail cache only the entries of the shown scene.
    void keep_only_shown_lod_scene() override;
    /// Scenes made for a change of level, by (level, background colour
    /// text); a heavy drawing keeps one scene under all three levels.
    const std::map<std::pair<QString, QString>, std::shared_ptr<QGraphicsScene>>& lod_scene_cache() const {
        return lod_scene_cache_;
    }
    /// What the canvas shows.
    const std::shared_ptr<QGraphicsScene>& shown_scene() const override { return shown_scene_; }
    /// Shows `scene` on the canvas and keeps it alive (the canvas does not own it).
    void set_shown_scene(std::shared_ptr<QGraphicsScene> scene) override;
    /// A scene of `doc` by scene_builder (an empty one when it makes none), counted in scene_builds().
    std::unique_ptr<QGraphicsScene> build_scene(const dxf::Document& doc, const SceneRequest& request) override;
    /// The model space rendered once with every layer; layer checks only show and hide its items.
    PerLayerGroupCache& layer_cache() override { return layer_cache_; }
    /// The last report of block references and entities left undrawn.
    const QString& last_missing_report() const override { return last_missing_report_; }
    /// Scene builds so far (full redraws, refreshes and cache builds).
    int scene_builds() const { return scene_builds_; }
    /// Renders made for a change of level so far.
    int lod_renders() const { return lod_renders_; }

    // Spatial index ----------------------------------------------------------------
    /// The index of the active document's model space; never null.
    const std::shared_ptr<SpatialIndex>& spatial_index() const override { return spatial_index_; }
    /// The document the index was built for; null when none is recorded or it is gone.
    DocumentContext* spatial_index_owner() const override;
    /// The drawing of the document the index was built for.
    const std::weak_ptr<dxf::Document>& spatial_index_doc() const override { return spatial_index_doc_; }
    /// Records the active document as the one the index belongs to.
    void set_spatial_index_owner() override;
    /// Empties the index when it belongs to another document than the active one.
    void clear_foreign_spatial_index() override;
    /// Files the active drawing's model space into the index; a very large
    /// drawing under the busy notice.
    void rebuild_spatial_index(bool busy);

    // Object snap engine ----------------------------------------------------------
    /// The canvas's snap source over the engine of the shown drawing.
    const std::shared_ptr<EngineSnapSource>& snap_source() const { return snap_source_; }

    /// What a background open made for the document it adds: taken by the next
    /// full redraw instead of being built again. Nulls are allowed.
    void take_opened(std::shared_ptr<QGraphicsScene> scene, std::shared_ptr<SpatialIndex> index,
                     std::shared_ptr<SnapEngine> engine) override;
    /// Lets go of what an open made and no redraw took.
    void drop_opened() override;
    /// The snap worker of the drawing a background open adds, still running:
    /// until its engine comes nothing snaps; the engine is installed when it
    /// comes if that drawing is still shown. Another drawing shown, the
    /// drawing closed or the window closing cancel the worker, and an edit
    /// of the drawing stops it before the drawing changes and starts it
    /// again after.
    void take_opened_snap_worker(std::shared_ptr<OpenState> worker) override;
    /// The snap worker whose engine is awaited, or null.
    const std::shared_ptr<OpenState>& snap_worker() const { return snap_worker_; }
    /// The open still filing the index of the drawing it adds (its `done`
    /// not yet set): until the index comes the drawing's index is empty, so
    /// that a pick finds nothing rather than waiting; it is installed when it
    /// comes if that drawing's model space is still shown. Cancelled like
    /// the snap worker, and made again after an edit.
    void take_opened_index_worker(std::shared_ptr<OpenState> worker) override;
    /// The worker whose index is awaited, or null.
    const std::shared_ptr<OpenState>& index_worker() const { return index_worker_; }

    /// Renders a layout of a light drawing (seam; tests put in simple ones).
    SceneBuilder scene_builder = default_scene_builder();
    /// Renders a light layout at a level of detail (render_to_scene_lod).
    std::function<std::unique_ptr<QGraphicsScene>(const dxf::Document&, const SceneRequest&, const QString& level)>
        lod_scene_builder;

private:
    void report_missing_block_refs(const QStringList& names, const QStringList& broken = {});
    /// The refresh of a heavy model space after a command that changed
    /// `touched` (none: unknown), of which `reshaped` may have changed shape
    /// or place: in place when few enough, else a full rebuild.
    void refresh_heavy(std::optional<std::vector<dxf::EntityPtr>> touched,
                       const std::optional<std::vector<dxf::EntityPtr>>& reshaped, const QColor& background,
                       const QElapsedTimer& timer);
    /// The index's robust extent as the tiling extent of a large-drawing scene.
    std::optional<SceneExtent> index_scene_extent() const;
    /// Model space shown: candidates built afresh (or the opened engine
    /// taken); a layout shown: none, so nothing snaps there.
    void snap_rebuild();
    /// After a command on a very large drawing: only the touched entities.
    void snap_follow(const std::vector<dxf::EntityPtr>& touched);
    /// Whether a snap worker runs (or was stopped by an edit) for the shown
    /// model space; one stopped is started again. A worker of another
    /// drawing is cancelled and false returned.
    bool snap_worker_serves_shown();
    /// Waits for the snap worker on the window thread: the engine is
    /// installed when it comes, and the edits of its drawing stop it first.
    void await_snap_worker(DocumentContext& ctx);
    /// Looks whether the snap worker has ended (installing its engine) or
    /// its drawing is no longer shown (cancelling it).
    void poll_snap_worker();
    /// Cancels the snap worker, if any; it ends on its own.
    void drop_snap_worker();
    /// Cancels the index worker, if any; it ends on its own.
    void drop_index_worker();
    /// Looks whether the index worker has ended (installing its index), was
    /// stopped by an edit (starting it again) or its drawing is no longer
    /// shown (cancelling it).
    void poll_index_worker();
    /// Makes every edit of `ctx`'s drawing stop the workers still reading it first.
    void guard_edits(DocumentContext& ctx);
    /// Starts the timer that looks at the workers.
    void watch_workers();
    /// The status-bar label of the last redraw's time.
    QLabel* perf_label() const;

    DocumentAccess& documents_;
    SelectionAccess& selection_;
    StatusSink& status_;
    const std::vector<std::unique_ptr<DocumentContext>>& open_documents_;
    Calls calls_;
    CadViewport* canvas_ = nullptr;
    std::map<std::pair<QString, QString>, std::shared_ptr<QGraphicsScene>> lod_scene_cache_;
    std::shared_ptr<QGraphicsScene> opened_heavy_scene_;
    std::shared_ptr<SpatialIndex> spatial_index_;
    std::weak_ptr<dxf::Document> spatial_index_doc_;
    std::shared_ptr<SpatialIndex> opened_spatial_index_;
    std::shared_ptr<EngineSnapSource> snap_source_;
    std::shared_ptr<SnapEngine> opened_snap_engine_;
    std::shared_ptr<OpenState> opened_snap_worker_;
    std::shared_ptr<OpenState> snap_worker_;
    std::shared_ptr<OpenState> opened_index_worker_;
    std::shared_ptr<OpenState> index_worker_;
    QPointer<QTimer> worker_timer_;
    std::shared_ptr<QGraphicsScene> shown_scene_;
    PerLayerGroupCache layer_cache_;
    QString last_missing_report_;
    int scene_builds_ = 0;
    int lod_renders_ = 0;
    /// The context of the timers and deferred calls, so that they end with this.
    QObject receiver_;
};

} // namespace pelmio
