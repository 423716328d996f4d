#pragma once
// The registry of object types: dxftype -> schema, factory and what the
// writer and the copier need to know of the type. It is the one table of
// types: every package of the library registers its own (the document core
// its objects, the entity catalogue its entities, the named objects theirs)
// before the program's main() runs, and the registry includes none of them.
// A type that is not registered loads as a generic object of its own name
// that keeps its tags.
#include <span>
#include <string_view>
#include <vector>

#include "dxf/io/dxf_version.h"
#include "dxf/model/dxf_object.h"
#include "dxf/model/entity.h"

namespace pelmio::dxf {

struct TypeInfo {
    std::string_view dxftype;
    /// Null for a type the library keeps as its tags (ACIS solids, tables).
    const Schema& (*schema)() = nullptr;
    ObjectPtr (*create)() = nullptr;
    bool is_entity = false;
    /// The first version that holds the type.
    DxfVersion min_version = R2000;
    /// Whether the entity has a detached copy (types kept as tags do not).
    bool can_copy = false;
    /// Whether the drawing copier may carry the entity into another drawing.
    bool can_import = false;
};

/// The factory of a TypeInfo for a class built on its schema.
template <class C, const Schema& (*S)()>
ObjectPtr make_on_schema() {
    return std::make_shared<C>(S());
}

/// Adds a package's types; the first registration of a name wins. Called
/// once per package at start-up, before any drawing is read or made.
void register_types(std::span<const TypeInfo> types);

/// The registered type that the library builds (has a factory), null when
/// unknown or kept as tags.
const TypeInfo* find_type(std::string_view dxftype) noexcept;
/// A new empty object of the type; unknown types, and known types of the
/// other kind than `entity` asks for, become generic objects (entities when
/// `entity` says so) that keep their tags.
ObjectPtr create_object(std::string_view dxftype, bool entity);
/// A new empty entity; DxfTypeError when the type is registered but not an entity.
EntityPtr create_entity(std::string_view dxftype);
/// The schema of an unregistered type (one per name, made on first use).
const Schema& generic_schema(std::string_view dxftype, bool entity);

/// The first version that holds the entity type; types kept as tags (and
/// unknown ones) answer R2000, the first with a place for them.
DxfVersion min_version(std::string_view dxftype) noexcept;
/// Whether the entity type has a detached copy (raw types do not).
bool can_copy(std::string_view dxftype) noexcept;
/// Whether the drawing copier may carry the type into another drawing.
bool can_import(std::string_view dxftype) noexcept;
/// The names of every registered entity type (those kept as tags too), sorted.
std::vector<std::string_view> registered_entity_types();

} // namespace pelmio::dxf
