#include "core/commands/recipe.h"

#include "core/base/log.h"

namespace pelmio {

dxf::EntityPtr run_recipe(dxf::BlockLayout& layout, std::string_view method, const RecipeArgs& args,
                          const RecipeKeywords& keywords) {
    const std::size_t before = layout.size();
    try {
        return dxf::apply_recipe(layout, method, args, keywords.dxfattribs, keywords.options);
    } catch (...) {
        // The factories check before they store; should one store and then
        // fail, what it stored goes again so that the layout is as it was.
        while (layout.size() > before) {
            try {
                layout.delete_entity(layout.space().entities().back());
            } catch (...) {
                log_caught("commands", "what a failed construction left behind could not be removed");
                break;
            }
        }
        throw;
    }
}

std::string recipe_layer(const RecipeKeywords& keywords) {
    auto it = keywords.dxfattribs.find("layer");
    const std::string* layer = it != keywords.dxfattribs.end() ? std::get_if<std::string>(&it->second) : nullptr;
    return layer ? *layer : std::string("0");
}

const std::vector<std::string>& recipe_names() { return dxf::recipe_names(); }

} // namespace pelmio
