#pragma once
// The HEADER section: variables in file order with a schema (name, code,
// type, default, first version). A variable that is missing is not the same
// as one set to its default; unknown variables are kept as their tags.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dxf/io/tags.h"
#include "dxf/model/attribs.h"

namespace pelmio::dxf {

struct HeaderVarDef {
    std::string name;
    int code = 0;
    AttrType type = AttrType::Int;
    std::optional<DxfValue> default_value;
    DxfVersion min_version = R12;
};

/// The schema entry of a variable, null when the library does not know it.
const HeaderVarDef* header_var_def(std::string_view name);
/// Variables the writer sets itself or that change on every save; compared
/// round trips leave them out.
bool is_volatile_header_var(std::string_view name);

class Header {
public:
    bool has(std::string_view name) const { return _index.count(std::string(name)) != 0; }
    /// The value, nothing when the variable is missing.
    std::optional<DxfValue> get(std::string_view name) const;
    DxfValue get_or(std::string_view name, DxfValue fallback) const;
    /// The value, else the schema default; DxfKeyError when neither exists.
    DxfValue get_or_default(std::string_view name) const;
    /// Sets a variable. Raises DxfKeyError for a name the schema does not know
    /// (use set_raw) and DxfValueError for a value of the wrong kind.
    void set(std::string_view name, const DxfValue& value);
    void discard(std::string_view name);
    /// The raw tags of a variable (one tag for most; several for a few).
    const Tags& raw(std::string_view name) const;
    /// Sets the raw tags of a variable, known or not.
    void set_raw(std::string_view name, Tags tags);
    /// Names in file order.
    std::vector<std::string> names() const;
    std::size_t size() const noexcept { return _vars.size(); }
    const std::vector<std::pair<std::string, Tags>>& vars() const noexcept { return _vars; }

    // Custom drawing properties (ordered; $CUSTOMPROPERTYTAG/$CUSTOMPROPERTY from R2004).
    const std::vector<std::pair<std::string, std::string>>& custom_properties() const noexcept { return _custom; }
    std::optional<std::string> custom_get(std::string_view tag) const;
    /// Replaces the value of the first property `tag`; DxfKeyError when none.
    void custom_replace(std::string_view tag, std::string_view value);
    void custom_append(std::string_view tag, std::string_view value);
    /// Removes the first property `tag` (all when `all`); DxfKeyError when none.
    void custom_remove(std::string_view tag, bool all = false);

private:
    std::vector<std::pair<std::string, Tags>> _vars;
    std::unordered_map<std::string, std::size_t> _index;
    std::vector<std::pair<std::string, std::string>> _custom;
};

} // namespace pelmio::dxf
