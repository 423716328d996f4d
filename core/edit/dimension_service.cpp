/*
 * Hands a transform to the active dimension transform, takes and restores snapshots of a
 * dimension, and tracks the geometry blocks drawn for it. The register of drawn block names lives
 * in the document's app data. A restore adds to it a block that had to be redrawn, and deletes the
 * block shown before only when the register holds it and no other entity names it. The two
 * searches for block names apply the same test to INSERTs and dimensions in the document's block
 * layouts.
 */
#include "core/edit/dimension_service.h"

#include <any>
#include <cmath>
#include <memory>

#include "core/base/log.h"
#include "core/edit/dim_transform.h"
#include "dxf/dimensions/dim_override.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/document/blocks.h"
#include "dxf/document/tables.h"
#include "dxf/model/type_ids.h"
#include "dxf/errors.h"

namespace pelmio {
namespace {

constexpr const char* REDRAWN_KEY = "pelmio_redrawn_dim_blocks";

DimensionTransform& dimension_transform() {
    static DimensionTransform transform;
    return transform;
}

// A value that is not a point fails the test. The length does not matter, so (0, 0, 2) passes.
bool plus_z_or_absent(const dxf::Entity& e) {
    std::optional<dxf::DxfValue> v = e.get("extrusion");
    if (!v) return true;
    const auto* p = std::get_if<dxf::Vec3>(&*v);
    return p && std::abs(p->x) < 1e-9 && std::abs(p->y) < 1e-9 && p->z > 0;
}

} // namespace

bool transform_dimension_entity(const EntityPtr& entity, const dxf::Matrix44& m) {
    if (!entity) return false;
    const DimensionTransform& transform = dimension_transform();
    return transform ? transform(entity, m) : dimension_transform_by_points(entity, m);
}

void set_dimension_transform(DimensionTransform transform) { dimension_transform() = std::move(transform); }

std::optional<DimSnapshot> dim_snapshot(const EntityPtr& entity) {
    if (!entity || !is_dimension(*entity)) return std::nullopt;
    try {
        // acad_xdata stays empty for a dimension without ACAD data; dim_restore takes that as the
        // order to discard whatever is there by then.
        DimSnapshot snap{dxf::snapshot(*entity), std::nullopt};
        if (entity->has_xdata("ACAD")) snap.acad_xdata = entity->get_xdata("ACAD");
        return snap;
    } catch (const std::exception&) {
        log_caught("commands", "a snapshot of the dimension could not be taken");
        return std::nullopt;
    }
}

void dim_restore(const EntityPtr& entity, const DimSnapshot& snap) {
    // Must be read before the restore, which overwrites the geometry attribute this name comes
    // from.
    const std::string before = dimension_block_name(*entity);
    dxf::restore(*entity, snap.attribs);
    if (snap.acad_xdata) entity->set_xdata("ACAD", *snap.acad_xdata);
    else entity->discard_xdata("ACAD");
    dxf::Document* doc = entity->doc();
    if (!doc) return;
    std::set<std::string>& redrawn = redrawn_dim_blocks(*doc);
    const std::string restored = dimension_block_name(*entity);
    // The snapshot holds only the block's name, not its content, so a block deleted since then has
    // to be drawn again and registered.
    if (!restored.empty() && !doc->blocks().exists(restored)) {
        redrawn.insert(render_dimension_keep_text_location(entity));
    }
    const std::string now = dimension_block_name(*entity);
    // If *D7 was shown and the snapshot names *D3, *D7 goes only when it is in the register; a
    // block that is not there is left in the drawing.
    if (before.empty() || before == now || !redrawn.contains(before)) return;
    redrawn.erase(before);
    if (doc->blocks().exists(before) && !block_named_elsewhere(*doc, before, entity.get())) doc->blocks().delete_block(before);
}

std::set<std::string>& redrawn_dim_blocks(dxf::Document& doc) {
    auto& data = doc.app_data();
    auto it = data.find(REDRAWN_KEY);
    if (it != data.end()) {
        // The pointer form of any_cast gives null for an entry of another type instead of
        // throwing; such an entry is then replaced by a new set.
        if (auto* p = std::any_cast<std::shared_ptr<std::set<std::string>>>(&it->second)) return **p;
    }
    // The set sits behind a shared_ptr, so the returned reference points to the set itself and not
    // into the map's entry.
    auto names = std::make_shared<std::set<std::string>>();
    data[REDRAWN_KEY] = names;
    return *names;
}

std::string render_dimension_keep_text_location(const EntityPtr& dimension) {
    dxf::DimStyleOverride ovr(dimension);
    const std::int64_t dimtype = dimension->get_int(dimension->schema().index_of("dimtype"), 0);
    std::optional<dxf::Vec3> location;
    // A dimtype of 160 (128 + 32) has the flag, 32 has not. Without the flag or +Z the location
    // stays empty and the renderer gets no position.
    if ((dimtype & 128) != 0 && plus_z_or_absent(*dimension)) {
        if (auto p = dimension->get("text_midpoint")) location = std::get<dxf::Vec3>(*p);
    }
    return dxf::render(ovr, location);
}

std::string dimension_block_name(const dxf::Entity& e) {
    if (!e.is_supported("geometry")) return {};
    return std::string(e.get_text(e.schema().index_of("geometry")));
}

bool is_dimension(const dxf::Entity& e) {
    const dxf::TypeId t = e.type_id();
    return t == dxf::type_ids::DIMENSION || t == dxf::type_ids::ARC_DIMENSION;
}

std::set<std::string> blocks_named_anywhere(dxf::Document& doc, const std::set<std::string>& keys) {
    std::set<std::string> named;
    if (keys.empty()) return named;
    for (const dxf::BlockLayoutPtr& layout : doc.blocks()) {
        for (const EntityPtr& e : *layout) {
            const dxf::TypeId t = e->type_id();
            const char* attr = t == dxf::type_ids::INSERT ? "name" : is_dimension(*e) ? "geometry" : nullptr;
            if (!attr || !e->is_supported(attr)) continue;
            // Entity names are turned into name keys before the lookup, so the caller's keys must
            // already be in that form or they never match.
            std::string key = dxf::name_key(e->get_text(e->schema().index_of(attr)));
            if (keys.contains(key)) named.insert(std::move(key));
        }
    }
    return named;
}

bool block_named_elsewhere(dxf::Document& doc, std::string_view block, const dxf::Entity* except) {
    const std::string key = dxf::name_key(block);
    for (const dxf::BlockLayoutPtr& layout : doc.blocks()) {
        for (const EntityPtr& e : *layout) {
            // The exception is found by address, not by handle, so a copy of the entity still
            // counts as another user of the block.
            if (e.get() == except) continue;
            const dxf::TypeId t = e->type_id();
            const char* attr = t == dxf::type_ids::INSERT ? "name" : is_dimension(*e) ? "geometry" : nullptr;
            if (!attr || !e->is_supported(attr)) continue;
            if (dxf::name_key(e->get_text(e->schema().index_of(attr))) == key) return true;
        }
    }
    return false;
}

} // namespace pelmio
