#pragma once
// The canvas's object snap over the snap engine: the engine of the drawing
// shown, rebuilt or updated by the window's refresh paths, and guarded so a
// drawing that has been closed is never searched.
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "app/canvas/canvas_interfaces.h"
#include "dxf/document/document.h"
#include "modules/geom/snap/snap_engine.h"

namespace pelmio {

class EngineSnapSource final : public SnapSource {
public:
    EngineSnapSource();

    std::optional<SnapPoint> find_nearest(dxf::Vec2 p, double radius, const LayerFilter& layers,
                                          std::optional<dxf::Vec2> from) override;
    std::optional<SnapPoint> find_nearest_endpoint(dxf::Vec2 p, double radius, const LayerFilter& layers) override;
    SnapModes active_modes() const override { return _engine->active_modes(); }
    void set_modes(SnapModes modes) override { _engine->set_modes(modes); }

    SnapEngine& engine() noexcept { return *_engine; }
    /// The drawing the engine was built for, or null (none, or closed since).
    std::shared_ptr<dxf::Document> doc() const { return _doc.lock(); }

    /// Drops every candidate: no snap until the next build.
    void invalidate();
    /// Builds the candidates of `doc`'s model space afresh.
    void rebuild(const std::shared_ptr<dxf::Document>& doc);
    /// Follows the entities a command touched when the engine holds `doc`'s
    /// per-entity map; otherwise builds afresh.
    void update(const std::shared_ptr<dxf::Document>& doc, const std::vector<dxf::EntityPtr>& touched);
    /// Puts an engine built elsewhere for `doc` (the background open) in
    /// place, with the kinds the current one searches.
    void install(std::shared_ptr<SnapEngine> engine, const std::shared_ptr<dxf::Document>& doc);

private:
    /// False (and the engine emptied) when its drawing has gone.
    bool _usable();

    std::shared_ptr<SnapEngine> _engine;
    std::weak_ptr<dxf::Document> _doc;
};

/// Builds the snap engine of a drawing just read, off the window thread; the
/// arrays of a large model space are built there too, so the first search
/// on the window thread does not stall. Once `stop` (if given) is set the
/// build stops reading the drawing and gives none.
std::shared_ptr<SnapEngine> build_opened_snap_engine(const dxf::Document& doc,
                                                     const std::atomic<bool>* stop = nullptr);

/// From this many model-space entities the opening thread builds the arrays.
inline constexpr std::size_t SNAP_ARRAYS_ON_OPEN_MIN = 100000;

} // namespace pelmio
