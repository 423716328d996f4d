#include "core/services/axis_grid.h"

#include <exception>
#include <unordered_set>

#include "core/base/log.h"
#include "core/history/edit_transaction.h"
#include "dxf/document/tables.h"
#include "dxf/entities/factories.h"
#include "dxf/errors.h"
#include "dxf/named/table_rows.h"

namespace pelmio {
namespace {

std::shared_ptr<AxisGridService>& axis_grid_slot() {
    static std::shared_ptr<AxisGridService> service = std::make_shared<AxisGridService>();
    return service;
}

} // namespace

std::shared_ptr<DetectedAxes> AxisGridService::generate(dxf::Document& doc, std::shared_ptr<DetectedAxes> axes) {
    if (!axes) throw dxf::DxfValueError("通り芯が検出されていません。");
    if (axes->axes_v.empty() && axes->axes_h.empty()) return axes;
    const std::string layer(AXIS_LAYER);
    if (!doc.layers().has(layer)) dxf::Layer(doc.layers().add(layer)).set_color(1);
    if (!doc.linetypes().has("CENTER")) dxf::add_linetype(doc, "CENTER", {2.0, 1.25, -0.25, 0.25, -0.25}, "Center");

    const double n = axes->scale_denom > 0 ? axes->scale_denom : 1.0;
    const double reach = 12.0 * n, radius = 3.5 * n, height = 2.5 * n;
    dxf::BlockLayout& space = doc.modelspace();
    const dxf::DxfAttribs on_layer{{"layer", layer}};
    std::vector<dxf::EntityPtr> drawn;
    // A grid that fails halfway leaves none of its parts behind.
    EditTransaction edit("axis");
    const auto keep = [&](dxf::EntityPtr e) {
        drawn.push_back(e);
        edit.on_rollback("a part of a failed axis grid", [&space, e] { space.delete_entity(e); });
    };
    auto draw_axis = [&](const AxisCand& axis, dxf::Vec3 from, dxf::Vec3 to, dxf::Vec3 outward) {
        dxf::DxfAttribs line_attribs = on_layer;
        line_attribs["linetype"] = std::string("CENTER");
        line_attribs["ltscale"] = n;
        keep(dxf::add_line(space, from, to, line_attribs));
        const dxf::Vec3 centre = from + outward * radius;
        keep(dxf::add_circle(space, centre, radius, on_layer));
        dxf::DxfAttribs text_attribs = on_layer;
        text_attribs["height"] = height;
        text_attribs["halign"] = std::int64_t{4};
        text_attribs["insert"] = centre;
        text_attribs["align_point"] = centre;
        keep(dxf::add_text(space, axis.label, text_attribs));
    };
    const auto& [x0, y0, x1, y1] = axes->body;
    for (const auto& axis : axes->axes_v)
        draw_axis(axis, {axis.pos, y0 - reach, 0}, {axis.pos, y1 + reach, 0}, {0, -1, 0});
    for (const auto& axis : axes->axes_h)
        draw_axis(axis, {x0 - reach, axis.pos, 0}, {x1 + reach, axis.pos, 0}, {-1, 0, 0});
    edit.commit();
    for (const auto& e : drawn) axes->handles.push_back(e->handle());
    return axes;
}

int AxisGridService::remove_generated(dxf::Document& doc, const std::vector<std::string>& handles) {
    const std::unordered_set<std::string> wanted(handles.begin(), handles.end());
    std::vector<dxf::EntityPtr> victims;
    for (const auto& e : doc.modelspace()) {
        if (wanted.count(e->handle()) && e->layer() == AXIS_LAYER) victims.push_back(e);
    }
    int removed = 0;
    for (const auto& e : victims) {
        try {
            doc.modelspace().delete_entity(e);
            ++removed;
        } catch (const std::exception&) {
            log_caught("axis", "a generated axis entity could not be removed");
        }
    }
    return removed;
}

AxisGridService& axis_grid_service() { return *axis_grid_slot(); }

void set_axis_grid_service(std::shared_ptr<AxisGridService> service) {
    axis_grid_slot() = service ? std::move(service) : std::make_shared<AxisGridService>();
}

} // namespace pelmio
