/*
 * Clears a block of entities R12 cannot hold, in two passes: the shared R12 downgrade goes first,
 * then leaders and hatches still there are drawn as polylines, leaders from their vertices and
 * hatches from flattened paths. The outlines join the same block that is being worked through, so
 * removals and the final order are collected and applied at the end. The number returned counts
 * entities of the second pass that got no outline.
 */
#include "modules/io/clipboard/resource_hooks.h"

#include <algorithm>
#include <exception>

#include "core/base/log.h"
#include "dxf/document/writer.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/hatch_geometry.h"
#include "modules/io/version_save/r12_downgrade.h"

namespace pelmio::clipboard {
namespace {

/// The layer, colour and linetype the entity has set.
dxf::DxfAttribs legacy_attribs(const dxf::Entity& e) {
    dxf::DxfAttribs attributes;
    for (const char* name : {"layer", "color", "linetype"}) {
        if (!e.is_supported(name)) continue;
        if (auto value = e.get(name)) attributes[name] = *value;
    }
    return attributes;
}

/// The path's points flattened within 1/400 of its larger extent.
std::vector<dxf::Vec2> flatten_xy(const dxf::Path& path) {
    const std::vector<dxf::Vec3> control = path.control_vertices();
    if (control.empty()) return {};
    double x0 = control[0].x, x1 = x0, y0 = control[0].y, y1 = y0;
    for (const dxf::Vec3& p : control) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    // The tolerance follows the size of the path: 200 by 100 gives 200 / 400 = 0.5. The floor of
    // 1e-9 keeps it above zero when all control points coincide.
    const double size = std::max(x1 - x0, y1 - y0);
    std::vector<dxf::Vec2> out;
    for (const dxf::Vec3& p : path.flattening(std::max(size / 400.0, 1e-9))) out.emplace_back(p.x, p.y);
    return out;
}

/// The outlines that stand for a LEADER or an unfilled hatch; empty for other kinds.
std::vector<dxf::EntityPtr> outline_replacement(dxf::BlockLayout& layout, const dxf::Entity& e) {
    const dxf::DxfAttribs attributes = legacy_attribs(e);
    std::vector<dxf::EntityPtr> out;
    if (const auto* leader = dynamic_cast<const dxf::Leader*>(&e)) {
        if (leader->vertices.size() < 2) return out;
        std::vector<dxf::Vec2> points;
        for (const dxf::Vec3& v : leader->vertices) points.emplace_back(v.x, v.y);
        return r12_polyline(layout, points, false, attributes);
    }
    if (e.dxftype() == "HATCH") {
        for (const dxf::Path& path : dxf::hatch_paths(e)) {
            std::vector<dxf::Vec2> points = flatten_xy(path);
            if (points.size() < 2) continue;
            for (const dxf::EntityPtr& p : r12_polyline(layout, std::move(points), true, attributes)) out.push_back(p);
        }
    }
    return out;
}

} // namespace

bool is_legacy_doc(const dxf::Document& doc) { return doc.dxfversion() <= dxf::R12; }

int downgrade_layout_for_legacy(dxf::Document& doc, dxf::BlockLayout& block) {
    TypeCounts left_out;
    downgrade_r12_layout(doc, block, left_out);
    std::vector<dxf::EntityPtr> order;
    std::vector<dxf::EntityPtr> dead;
    int lost = 0;
    // A copy of the list, because the outlines drawn below join the same block and must not be
    // visited themselves.
    const std::vector<dxf::EntityPtr> snapshot = block.space().entities();
    for (const dxf::EntityPtr& e : snapshot) {
        if (dxf::is_r12_entity_type(e->dxftype())) {
            order.push_back(e);
            continue;
        }
        const std::size_t before = block.size();
        std::vector<dxf::EntityPtr> replacement;
        try {
            replacement = outline_replacement(block, *e);
        } catch (const std::exception&) {
            log_caught("clipboard", "an entity could not be drawn with R12 entities");
            // Pieces drawn before the failure sit from index `before` onwards; they are marked for
            // deletion so that no half outline stays.
            for (std::size_t i = before; i < block.size(); ++i) dead.push_back(block[i]);
            replacement.clear();
        }
        if (replacement.empty()) ++lost;
        // The outlines take the place of their original in the order, not the end of the block
        // where they were added.
        order.insert(order.end(), replacement.begin(), replacement.end());
        dead.push_back(e);
    }
    if (dead.empty()) return lost;
    try {
        // Deletion comes first: the order lists just the entities that remain.
        block.delete_many(dead);
        block.set_order(order);
    } catch (const std::exception&) {
        log_caught("clipboard", "the R12 replacements could not take their places");
    }
    return lost;
}

} // namespace pelmio::clipboard
