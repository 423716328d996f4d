#pragma once
// Level of detail and the two roads of rendering. A light drawing (and every
// paper layout) is drawn through the screen front end into a fresh scene at
// one of three levels; a heavy model space is drawn once as a large-drawing
// scene that serves every level and is updated for the touched entities
// after an edit. Which road a model space takes is decided by an estimate of
// the pieces the renderer would draw, not by the number of entities: every
// dash of a dashed line becomes one scene item.
#include <QString>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/draw/config.h"
#include "render/frontend.h"
#include "render/layer_visibility.h"

class QGraphicsScene;

namespace pelmio {

/// Drawing units per screen pixel above which the level is "low".
inline constexpr double LOD_LOW = 50.0;
/// Drawing units per screen pixel above which (up to LOD_LOW) the level is "medium".
inline constexpr double LOD_MEDIUM = 5.0;
/// A model space whose estimate is at least this is heavy.
inline constexpr long long LOD_MERGE_MIN_LINES = 4000;

/// The level for a view of `units_per_pixel` drawing units per screen pixel.
QString lod_level_for(double units_per_pixel);

/// The screen configuration of a level: "high" is render_config(bg); "medium"
/// draws hatch outlines, glyph outlines, no proxy graphics and approximated
/// linetypes; "low" leaves hatches out and draws every line solid. Any other
/// name gives "high".
dxf::Configuration render_config_lod(std::string_view bg, std::string_view level);

/// The rendering weight of a layout: the number of pieces the renderer would
/// make (one per dash of a dashed line, per vertex of a polyline, three per
/// text, hatch or dimension). Blocks are counted once per name and only down
/// to nesting depth 4; a block that refers to itself adds nothing more.
/// Counting stops once the weight reaches `enough`, which it then returns
/// or exceeds.
long long estimate_line_count(const dxf::Layout& layout,
                              long long enough = std::numeric_limits<long long>::max());

/// Whether the layout is heavy (its estimate at least LOD_MERGE_MIN_LINES).
/// The verdict is remembered for the layout together with its entity count
/// and computed again only when the count changes.
bool is_heavy_layout(const dxf::Layout& layout);

/// The rectangle handed to the large-drawing scene for its tiles.
struct SceneExtent {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

/// What the large-drawing road is asked to build.
struct HeavySceneArgs {
    QString background;
    std::optional<SceneExtent> extent;
    ShownLayers visible_layers;
    HandleSet hidden;
    bool screen_contrast = true;
    /// Threads the emission of `build` runs on (see HeavyBuild::emit_all).
    int threads = 1;
};

/// Threads a whole large-drawing scene is emitted on: one per core.
int heavy_emit_threads();

/// A large-drawing scene built in steps so that the slow one can leave the
/// window thread: made by HeavyRoad::start on the window thread, emitted on
/// any one thread (no Qt item is made), finished on the window thread.
class HeavyBuild {
public:
    virtual ~HeavyBuild() = default;
    /// Turns every entity into pieces (any thread, once), on `threads`
    /// threads side by side (the calling one among them) with the result of
    /// one; false when cancelled.
    virtual bool emit_all(int threads = 1) = 0;
    /// What a finished emit_all left to free, as a task for its caller to
    /// run once it has told the window (any thread, once); nothing when
    /// there is none. Left untaken, it goes with the build.
    virtual std::function<void()> take_leftovers() { return {}; }
    /// Asks a running emit_all to stop (any thread).
    virtual void cancel() = 0;
    /// (entities done, entities in all) of the emission (any thread).
    virtual std::pair<long long, long long> progress() const = 0;
    /// Makes the items after a whole emission and hands the scene over
    /// (window thread, once).
    virtual std::unique_ptr<QGraphicsScene> finish() = 0;
    /// Makes items after a whole emission until `until` has passed (window
    /// thread), so that the event loop can turn between the slices; true
    /// once all are made, and finish() then only hands the scene over. A
    /// build that cannot slice answers true and makes them all in finish().
    virtual bool finish_until(std::chrono::steady_clock::time_point until) {
        (void)until;
        return true;
    }
    /// Makes the items paint nothing from the start, as the canvas that
    /// paints a large-drawing scene itself would set them afterwards (window
    /// thread, before the emission). A build without the switch ignores it.
    virtual void set_paint_disabled(bool flag) { (void)flag; }
};

/// The seam through which the large-drawing scene joins both roads. `build`
/// makes the Qt scene of a heavy model space (with "pelmio_heavy_scene" set
/// on it); `update` brings such a scene up to date for the touched entities,
/// the visible layers and the hidden handles and returns true when it did.
/// Until they are set a heavy model space takes the light road and every
/// update answers false, so that the caller renders again.
struct HeavyRoad {
    std::function<std::unique_ptr<QGraphicsScene>(const dxf::Document&, const HeavySceneArgs&)> build;
    std::function<bool(QGraphicsScene&, const std::vector<dxf::EntityPtr>&, const ShownLayers&, const HandleSet*)>
        update;
    /// The steps of `build` taken one by one (see HeavyBuild); optional.
    std::function<std::unique_ptr<HeavyBuild>(const dxf::Document&, const HeavySceneArgs&)> start;
};
/// Installs the large-drawing road (window thread, before any render).
void set_heavy_road(HeavyRoad road);
const HeavyRoad& heavy_road();

/// The scene property that marks a scene made by the large-drawing road.
inline constexpr const char* HEAVY_SCENE_MARK = "pelmio_heavy";
/// Whether `scene` was made by the large-drawing road.
bool is_heavy_scene(const QGraphicsScene& scene);

/// Renders `layout` (the model space when null) at `lod_level`. A paper
/// layout, or a model space that is not heavy, goes through the screen front
/// end with the `shown` layers and without the `hidden` handles; a heavy
/// model space becomes one large-drawing scene for every level, drawing
/// `visible_layers` (else `shown`, else the drawing's own layer states).
std::unique_ptr<QGraphicsScene> render_to_scene_lod(const dxf::Document& doc, const QString& bg = BG_COLOR,
                                                    std::string_view lod_level = "high",
                                                    const dxf::Layout* layout = nullptr,
                                                    const std::optional<SceneExtent>& extent = std::nullopt,
                                                    const std::optional<ShownLayers>& visible_layers = std::nullopt,
                                                    const HandleSet* hidden = nullptr, const ShownInput& shown = {},
                                                    bool screen_contrast = true, int emit_threads = 1);

/// The model space of `doc` as a large-drawing scene built in steps, as
/// render_to_scene_lod would build it at once (tiled over `extent` when
/// given); nothing when the model space is not heavy or the road cannot
/// build in steps. Window thread.
std::unique_ptr<HeavyBuild> start_heavy_build(const dxf::Document& doc, const QString& bg,
                                              const ShownLayers& visible_layers, const HandleSet* hidden = nullptr,
                                              bool screen_contrast = true,
                                              const std::optional<SceneExtent>& extent = std::nullopt);

/// Updates a large-drawing scene for the touched entities (entities that
/// became hidden or shown among them) and the visible layers; with `hidden`
/// its hidden handles become a copy of it. False, with nothing changed, for
/// any other scene: the caller then renders everything again.
bool incremental_update_scene(QGraphicsScene& scene, const std::vector<dxf::EntityPtr>& touched,
                              const ShownLayers& visible_layers, const HandleSet* hidden = nullptr);

} // namespace pelmio
