#include "core/commands/recipe.h"

#include "dxf/errors.h"
#include "dxf/model/registry.h"

namespace pelmio {
namespace {

dxf::Vec3 point_arg(const RecipeArgs& args, std::size_t i, std::string_view method) {
    if (i >= args.size() || !std::holds_alternative<dxf::Vec3>(args[i]))
        throw dxf::DxfValueError(std::string(method) + ": argument " + std::to_string(i + 1) + " must be a point");
    return std::get<dxf::Vec3>(args[i]);
}

double number_arg(const RecipeArgs& args, std::size_t i, std::string_view method) {
    if (i < args.size()) {
        if (const double* d = std::get_if<double>(&args[i])) return *d;
        if (const std::int64_t* n = std::get_if<std::int64_t>(&args[i])) return static_cast<double>(*n);
    }
    throw dxf::DxfValueError(std::string(method) + ": argument " + std::to_string(i + 1) + " must be a number");
}

dxf::EntityPtr builtin_factory(dxf::BlockLayout& layout, std::string_view method, const RecipeArgs& args,
                               const RecipeKeywords& keywords) {
    dxf::EntityPtr e;
    if (method == "add_line") {
        e = dxf::create_entity("LINE");
        e->set("start", point_arg(args, 0, method));
        e->set("end", point_arg(args, 1, method));
    } else if (method == "add_point") {
        e = dxf::create_entity("POINT");
        e->set("location", point_arg(args, 0, method));
    } else if (method == "add_circle") {
        e = dxf::create_entity("CIRCLE");
        e->set("center", point_arg(args, 0, method));
        e->set("radius", number_arg(args, 1, method));
    } else {
        throw dxf::DxfValueError("unknown construction operation: " + std::string(method));
    }
    // Attributes are checked before the entity joins the layout.
    for (const auto& [name, value] : keywords.dxfattribs) e->set(name, value);
    e->set_doc(layout.doc());
    layout.add_entity(e);
    return e;
}

RecipeFactory& factory_slot() {
    static RecipeFactory factory = builtin_factory;
    return factory;
}

} // namespace

void set_recipe_factory(RecipeFactory factory) { factory_slot() = factory ? std::move(factory) : builtin_factory; }

dxf::EntityPtr run_recipe(dxf::BlockLayout& layout, std::string_view method, const RecipeArgs& args,
                          const RecipeKeywords& keywords) {
    return factory_slot()(layout, method, args, keywords);
}

} // namespace pelmio
