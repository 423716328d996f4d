#include "core/commands/recipe.h"

#include "core/history/edit_transaction.h"

namespace pelmio {

dxf::EntityPtr run_recipe(dxf::BlockLayout& layout, std::string_view method, const RecipeArgs& args,
                          const RecipeKeywords& keywords) {
    const std::size_t before = layout.size();
    // The factories check before they store; should one store and then
    // fail, what it stored goes again so that the layout is as it was.
    EditTransaction edit("commands");
    edit.on_rollback("a construction", [&layout, before] {
        while (layout.size() > before) layout.delete_entity(layout.space().entities().back());
    });
    dxf::EntityPtr made = dxf::apply_recipe(layout, method, args, keywords.dxfattribs, keywords.options);
    edit.commit();
    return made;
}

std::string recipe_layer(const RecipeKeywords& keywords) {
    auto it = keywords.dxfattribs.find("layer");
    const std::string* layer = it != keywords.dxfattribs.end() ? std::get_if<std::string>(&it->second) : nullptr;
    return layer ? *layer : std::string("0");
}

} // namespace pelmio
