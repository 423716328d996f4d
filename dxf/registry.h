#pragma once
// The registry of object types: dxftype -> schema and factory. A type that is
// not registered loads as a generic object of its own name that keeps its tags.
#include <string_view>

#include "dxf/dxf_object.h"
#include "dxf/entity.h"

namespace pelmio::dxf {

struct TypeInfo {
    std::string_view dxftype;
    const Schema& (*schema)();
    ObjectPtr (*create)();
    bool is_entity;
};

/// The registered type, null when unknown.
const TypeInfo* find_type(std::string_view dxftype) noexcept;
/// A new empty object of the type; unknown types, and known types of the
/// other kind than `entity` asks for, become generic objects (entities when
/// `entity` says so) that keep their tags.
ObjectPtr create_object(std::string_view dxftype, bool entity);
/// A new empty entity; DxfTypeError when the type is registered but not an entity.
EntityPtr create_entity(std::string_view dxftype);
/// The schema of an unregistered type (one per name, made on first use).
const Schema& generic_schema(std::string_view dxftype, bool entity);

} // namespace pelmio::dxf
