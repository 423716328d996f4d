/*
 * Puts the common attributes ahead of a type's own groups, so the accessors in Entity can read
 * them by fixed index whatever the type. Simple entities answer with an empty sub-entity list, so
 * callers can loop without testing the type. Compound entities pass copying and destruction on to
 * their parts.
 */
#include "dxf/model/entity.h"

namespace pelmio::dxf {

namespace {

using G = Schema::Group;

using schema_builders::def;

} // namespace

Schema make_entity_schema(std::string dxftype, std::vector<Schema::Group> groups) {
    std::vector<Schema::Group> all;
    all.push_back(G{{"", {}, R12}, {}});
    // The order here must match CommonAttr: color is the fifth entry, so ATTR_COLOR is 4. The
    // group before it holds no attributes and shifts nothing.
    all.push_back(G{{"AcDbEntity", {}, R2000},
                    {
                        def("paperspace", 67, AttrType::Int, std::int64_t{0}),
                        def("layer", 8, AttrType::Name, std::string("0")),
                        def("linetype", 6, AttrType::Name, std::string("BYLAYER")),
                        def("material_handle", 347, AttrType::Handle, std::nullopt, R2007),
                        def("color", 62, AttrType::Int, std::int64_t{256}),
                        def("lineweight", 370, AttrType::Int, std::int64_t{-1}, R2000),
                        def("ltscale", 48, AttrType::Double, 1.0, R2000),
                        def("invisible", 60, AttrType::Int, std::int64_t{0}, R2000),
                        def("true_color", 420, AttrType::Int, std::nullopt, R2004),
                        def("color_name", 430, AttrType::String, std::nullopt, R2004),
                        def("transparency", 440, AttrType::Int, std::nullopt, R2004),
                        def("plotstyle_handle", 390, AttrType::Handle, std::nullopt, R2007),
                        def("shadow_mode", 284, AttrType::Int, std::nullopt, R2007),
                    }});
    for (auto& g : groups) all.push_back(std::move(g));
    return Schema(std::move(dxftype), std::move(all));
}

const std::vector<EntityPtr>& Entity::sub_entities() const {
    // Static because a reference is returned; all callers share this one vector.
    static const std::vector<EntityPtr> none;
    return none;
}

CompoundEntity::CompoundEntity(const CompoundEntity& o) : Entity(o) {
    // Copying just the pointers would share the parts, and destroying one compound would then
    // destroy the other's.
    for (const EntityPtr& e : o._subs) _subs.push_back(e->copy_entity());
    if (o._seqend) _seqend = o._seqend->copy_entity();
}

void CompoundEntity::destroy() {
    // The pointers stay in the list afterwards.
    for (const EntityPtr& e : _subs) e->destroy();
    if (_seqend) _seqend->destroy();
    Entity::destroy();
}

} // namespace pelmio::dxf
