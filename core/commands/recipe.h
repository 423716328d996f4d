#pragma once
// Construction recipes: the name of a model-space construction operation, its
// positional arguments and its keyword arguments (`dxfattribs` holds the new
// entity's DXF attributes, `layer` among them). The DXF library's dispatcher
// plugs in through set_recipe_factory; until then a small built-in one serves
// add_line, add_point and add_circle.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/document/blocks.h"

namespace pelmio {

using RecipeArgs = std::vector<dxf::DxfValue>;

struct RecipeKeywords {
    std::map<std::string, dxf::DxfValue> dxfattribs;
    /// Factory options such as `close`.
    std::map<std::string, dxf::DxfValue> options;
};

using RecipeFactory = std::function<dxf::EntityPtr(dxf::BlockLayout& layout, std::string_view method,
                                                   const RecipeArgs& args, const RecipeKeywords& keywords)>;

/// Replaces the dispatcher (null restores the built-in one).
void set_recipe_factory(RecipeFactory factory);
/// Runs a recipe on a layout and returns the new entity; raises on an unknown
/// method, wrong arguments or an unknown attribute.
dxf::EntityPtr run_recipe(dxf::BlockLayout& layout, std::string_view method, const RecipeArgs& args,
                          const RecipeKeywords& keywords);

} // namespace pelmio
