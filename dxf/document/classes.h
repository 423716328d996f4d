#pragma once
// The CLASSES section: kept as read, completed on write with the classes of
// the types present (R2000 and later).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/io/tags.h"

namespace pelmio::dxf {

struct DxfClass {
    std::string name;       // 1
    std::string cpp_class;  // 2
    std::string app_name;   // 3
    std::int64_t flags = 0; // 90
    std::int64_t instance_count = 0; // 91 (R2004+)
    std::int64_t was_proxy = 0;      // 280
    std::int64_t is_entity = 0;      // 281
    bool operator==(const DxfClass&) const = default;
};

/// The class definition the writer adds for a type that needs one, null when
/// the type is built in (LINE, LWPOLYLINE, ...) or unknown.
const DxfClass* registered_class(std::string_view dxftype);

class Classes {
public:
    const std::vector<DxfClass>& all() const noexcept { return _classes; }
    bool has(std::string_view name) const;
    void add(DxfClass c);
    void clear() { _classes.clear(); }
    /// Loads one CLASS from its tags [begin, end) (tags[begin] is "0 CLASS").
    void load(const Tags& tags, std::size_t begin, std::size_t end);

private:
    std::vector<DxfClass> _classes;
};

} // namespace pelmio::dxf
