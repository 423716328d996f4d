/*
 * Carries mask fills past the contrast adjustment by placing a wrapper between the pipeline and
 * the real back end. enter_entity and exit_entity keep a stack of entity types in it, and
 * backend_properties leaves the unadjusted colour there. draw_filled_polygon reads both, so
 * backend_properties must run for a polygon before it is drawn.
 */
#include "render/screen_pipeline.h"

#include "dxf/model/entity.h"
#include "render/screen_colors.h"

namespace pelmio {
namespace detail {

void MaskAwareBackend::draw_filled_polygon(const std::vector<dxf::Vec3>& points, const dxf::BackendProperties& bp) {
    const bool mask = !types.empty() && (types.back() == "WIPEOUT" || types.back() == "MTEXT");
    if (!mask) return _out.draw_filled_polygon(points, bp);
    dxf::BackendProperties kept = bp;
    kept.color = resolved;
    note_kept_color(resolved, background);
    _out.draw_filled_polygon(points, kept);
}

} // namespace detail

// The holder is the first base, so _mask_backend exists before Pipeline receives a reference to
// it. The body needs this->config(), as plain config names the moved-from parameter.
ScreenPipeline::ScreenPipeline(dxf::Backend& out, dxf::Configuration config)
    : detail::MaskAwareBackendHolder(out), dxf::Pipeline(_mask_backend, std::move(config)) {
    _mask_backend.background = this->config().custom_bg_color;
}

void ScreenPipeline::enter_entity(const dxf::Entity& entity, const dxf::Properties& props) {
    _mask_backend.types.push_back(entity.dxftype());
    dxf::Pipeline::enter_entity(entity, props);
}

void ScreenPipeline::exit_entity(const dxf::Entity& entity) {
    dxf::Pipeline::exit_entity(entity);
    if (!_mask_backend.types.empty()) _mask_backend.types.pop_back();
}

dxf::BackendProperties ScreenPipeline::backend_properties(const dxf::Properties& props) {
    dxf::BackendProperties bp = dxf::Pipeline::backend_properties(props);
    _mask_backend.resolved = props.color;
    // A WIPEOUT is nothing but its mask: every primitive keeps its colour.
    if (!_mask_backend.types.empty() && _mask_backend.types.back() == "WIPEOUT") {
        bp.color = props.color;
        note_kept_color(props.color, config().custom_bg_color);
    }
    return bp;
}

std::string ScreenPipeline::map_color(const std::string& resolved) const {
    return display_color(dxf::Pipeline::map_color(resolved), config().custom_bg_color);
}

} // namespace pelmio
