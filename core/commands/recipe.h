#pragma once
// Construction recipes: the name of a model-space construction operation, its
// positional arguments and its keyword arguments (`dxfattribs` holds the new
// entity's DXF attributes, `layer` among them; options such as `close`). The
// DXF library's factories carry them out.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/document/blocks.h"
#include "dxf/entities/factories.h"

namespace pelmio {

/// Positional arguments: points, numbers, texts and point lists.
using RecipeArgs = std::vector<dxf::RecipeValue>;

struct RecipeKeywords {
    dxf::DxfAttribs dxfattribs;
    /// Factory options such as `close`, `format`, `degree`.
    std::map<std::string, dxf::RecipeValue> options;
};

/// The layer a recipe puts its entity on: its `layer` attribute, "0" when absent.
std::string recipe_layer(const RecipeKeywords& keywords);

/// Runs a recipe on a layout and returns the new entity; raises on an unknown
/// method, wrong arguments or an unknown attribute, leaving the layout as it was.
dxf::EntityPtr run_recipe(dxf::BlockLayout& layout, std::string_view method, const RecipeArgs& args,
                          const RecipeKeywords& keywords);

} // namespace pelmio
