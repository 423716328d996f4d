#pragma once
// The base of every graphical entity: the common attributes of AcDbEntity in
// every schema at fixed indices (typed accessors for hot paths), the position
// in its storage space and the sub-entities of compound entities.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "dxf/model/dxf_object.h"

namespace pelmio::dxf {

class Entity;
using EntityPtr = std::shared_ptr<Entity>;

/// Indices of the common attributes; every entity schema starts with them.
enum CommonAttr : std::size_t {
    ATTR_PAPERSPACE = 0,
    ATTR_LAYER,
    ATTR_LINETYPE,
    ATTR_MATERIAL_HANDLE,
    ATTR_COLOR,
    ATTR_LINEWEIGHT,
    ATTR_LTSCALE,
    ATTR_INVISIBLE,
    ATTR_TRUE_COLOR,
    ATTR_COLOR_NAME,
    ATTR_TRANSPARENCY,
    ATTR_PLOTSTYLE_HANDLE,
    ATTR_SHADOW_MODE,
    COMMON_ATTR_COUNT
};

/// Builds an entity schema: the common groups ("" and "AcDbEntity") followed by `groups`.
Schema make_entity_schema(std::string dxftype, std::vector<Schema::Group> groups);

class Entity : public DxfObject {
public:
    using DxfObject::DxfObject;
    Entity(const Entity& o) : DxfObject(o) {}

    bool is_entity() const noexcept override { return true; }
    ObjectPtr clone() const override { return std::make_shared<Entity>(*this); }
    /// A typed deep copy (see DxfObject::clone).
    EntityPtr copy_entity() const { return std::static_pointer_cast<Entity>(clone()); }

    // Common attributes for hot paths (absent gives the DXF default).
    std::string_view layer() const { return attribs().get_text(ATTR_LAYER).value_or("0"); }
    void set_layer(std::string_view name) { attribs().set_text(ATTR_LAYER, name, AttrType::Name); }
    std::string_view linetype() const { return attribs().get_text(ATTR_LINETYPE).value_or("BYLAYER"); }
    int color() const { return static_cast<int>(attribs().get_int(ATTR_COLOR).value_or(256)); }
    void set_color(int aci) { attribs().set_int(ATTR_COLOR, aci); }
    bool in_paperspace() const { return attribs().get_int(ATTR_PAPERSPACE).value_or(0) != 0; }

    /// Sub-entities stored with this entity (ATTRIBs of an INSERT, VERTEXes of
    /// a POLYLINE), in order, without their SEQEND; empty for simple entities.
    virtual const std::vector<EntityPtr>& sub_entities() const;
    /// The SEQEND closing the sub-entities, null when the entity has none.
    virtual EntityPtr seqend() const { return nullptr; }
    /// Whether the type collects sub-entities of this type while loading.
    virtual bool accepts_sub_entity(std::string_view) const { return false; }
    virtual void add_sub_entity(EntityPtr) {}
    virtual void set_seqend(EntityPtr) {}

private:
    friend class EntitySpace;
    /// Position in the owning space (kept exact by EntitySpace).
    std::uint32_t _space_pos = UINT32_MAX;
    const void* _space = nullptr;
};

/// An entity with sub-entities and a closing SEQEND (INSERT, POLYLINE).
class CompoundEntity : public Entity {
public:
    using Entity::Entity;
    CompoundEntity(const CompoundEntity& o);
    const std::vector<EntityPtr>& sub_entities() const override { return _subs; }
    EntityPtr seqend() const override { return _seqend; }
    void add_sub_entity(EntityPtr e) override { _subs.push_back(std::move(e)); }
    void set_seqend(EntityPtr e) override { _seqend = std::move(e); }
    std::vector<EntityPtr>& subs() { return _subs; }
    void destroy() override;

private:
    std::vector<EntityPtr> _subs;
    EntityPtr _seqend;
};

} // namespace pelmio::dxf
