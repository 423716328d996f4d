/*
 * Turns a set of shown layers into callbacks for the drawing library's render context: one adjusts
 * the properties of a layer, the other decides about entities whose layer name is missing from the
 * layer table. The set sits behind one shared pointer that the context and its callbacks hold
 * together, so it lives as long as any of them.
 */
#include "render/layer_visibility.h"

#include <cstdlib>

#include "core/base/log.h"

namespace pelmio {
namespace {

dxf::RenderHooks make_hooks(const dxf::Document* doc, const std::shared_ptr<const std::optional<ShownLayers>>& shown) {
    if (!*shown) return {};
    dxf::RenderHooks hooks;
    hooks.layer = [shown](dxf::LayerProperties& layer, bool) {
        try {
            const ShownLayers& set = **shown;
            if (!set.contains(layer.name) || layer.is_frozen) {
                layer.is_visible = false;
            } else if (!layer.is_visible && layer.is_off) {
                // Drawn on request in its normal colour: without the ACI-7 flag
                // an off layer of colour 7 would come out white on white.
                layer.is_visible = true;
                // An off layer is stored with a negative colour: -7 becomes 7 here and then sets
                // the ACI-7 flag, unless a true colour overrides it.
                layer.pen = std::abs(layer.pen);
                if (layer.raw_color < 0) layer.raw_color = -layer.raw_color;
                if (!layer.has_true_color) layer.is_aci7 = std::abs(layer.raw_color) == 7;
            }
        } catch (const std::exception&) {
            // The layer keeps its stored look; one odd layer must not stop the drawing.
            log_caught("render", "the shown-layer rule could not be applied to a layer");
        }
    };
    if ((*shown)->hidden_keys().empty()) return hooks;
    // The table's names are gathered once per context; a layer added later is not among them.
    auto keys = std::make_shared<const std::unordered_set<std::string>>(doc ? table_keys(*doc) : std::unordered_set<std::string>{});
    hooks.visibility = [shown, keys](const dxf::Entity& entity, const dxf::Properties&, const std::string& layer_key) {
        const std::string& t = entity.dxftype();
        if (t == "INSERT" || t == "VIEWPORT") return true;
        if (layer_key.empty()) return true;
        if (keys->count(layer_key)) return true; // table layers were decided with the layer
        return !(*shown)->hidden_keys().count(layer_key);
    };
    return hooks;
}

} // namespace

PanelRenderContext::PanelRenderContext(const dxf::Document* doc, std::optional<ShownLayers> shown)
    : PanelRenderContext(doc, std::make_shared<const std::optional<ShownLayers>>(std::move(shown))) {}

// The base is initialised before `_shown`, so make_hooks copies the pointer before it is moved
// away. The hooks capture that copy and not the context, whose member does not exist yet at this
// point.
PanelRenderContext::PanelRenderContext(const dxf::Document* doc,
                                       std::shared_ptr<const std::optional<ShownLayers>> shown)
    : dxf::RenderContext(doc, make_hooks(doc, shown)), _shown(std::move(shown)) {}

std::unique_ptr<dxf::RenderContext> render_context(const dxf::Document& doc, const std::optional<ShownLayers>& shown) {
    if (!shown) return std::make_unique<dxf::RenderContext>(&doc);
    return std::make_unique<PanelRenderContext>(&doc, shown);
}

} // namespace pelmio
