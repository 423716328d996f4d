#include "dxf/named/named_types.h"

#include "dxf/named/groups.h"

namespace pelmio::dxf {

namespace {

ObjectPtr make_group() { return std::make_shared<Group>(); }

const TypeInfo TYPES[] = {
    {"GROUP", &group_schema, &make_group, false},
};

} // namespace

const TypeInfo* find_named_type(std::string_view dxftype) noexcept {
    for (const TypeInfo& t : TYPES) {
        if (t.dxftype == dxftype) return &t;
    }
    return nullptr;
}

} // namespace pelmio::dxf
