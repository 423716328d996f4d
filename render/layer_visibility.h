#pragma once
// The layer panel's shown layers applied to drawing: the render context that
// leaves hidden and frozen layers out and draws forced-on layers.
#include <memory>
#include <optional>

#include "dxf/draw/render_context.h"
#include "modules/state/layer_visibility/layer_visibility.h"

namespace pelmio {

/// A render context with a ShownLayers applied: hidden and frozen layers are
/// not drawn, an off layer that the set shows is drawn in its own colour
/// (ACI 7 included), and entities on hidden names outside the table are not
/// drawn (INSERT and VIEWPORT keep the library's decision).
class PanelRenderContext : public dxf::RenderContext {
public:
    PanelRenderContext(const dxf::Document* doc, std::optional<ShownLayers> shown);
    const std::optional<ShownLayers>& shown() const noexcept { return *_shown; }

private:
    PanelRenderContext(const dxf::Document* doc, std::shared_ptr<const std::optional<ShownLayers>> shown);
    std::shared_ptr<const std::optional<ShownLayers>> _shown;
};

/// The library's own context without a set, else a PanelRenderContext.
std::unique_ptr<dxf::RenderContext> render_context(const dxf::Document& doc,
                                                  const std::optional<ShownLayers>& shown = std::nullopt);

} // namespace pelmio
