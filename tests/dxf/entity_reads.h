#pragma once
// Reading back what a test's entities hold: an attribute by name, the first
// entity of a type.
#include <string>
#include <variant>

#include "dxf/document/document.h"

namespace pelmio::dxf::test {

/// A point attribute; the type's default when the entity has none.
inline Vec3 pt(const Entity& e, const char* name) { return std::get<Vec3>(e.get_or_default(name)); }

/// A number attribute; the type's default when the entity has none.
inline double num(const Entity& e, const char* name) { return std::get<double>(e.get_or_default(name)); }

/// A point attribute; the origin when the entity has none.
inline Vec3 pt_or_origin(const EntityPtr& e, const char* name) { return std::get<Vec3>(e->get_or(name, Vec3{})); }

/// A text attribute; empty when the entity has none.
inline std::string str_or_empty(const EntityPtr& e, const char* name) {
    return std::get<std::string>(e->get_or(name, std::string()));
}

/// The first entity of `type` in `space`; null when there is none.
inline EntityPtr first_of(const BlockLayout& space, const std::string& type) {
    for (const EntityPtr& e : space) {
        if (e->dxftype() == type) return e;
    }
    return nullptr;
}

} // namespace pelmio::dxf::test
