/*
 * Carries out and takes back the commands that put new content into a drawing: recipe entities,
 * dimensions, hatches, the axis grid, images and the point display variables. The commands that
 * build an entity step by step register a rollback with an EditTransaction, commit once the work
 * is complete and store the new entity last. Undo takes the entity out and moves it to `_removed`,
 * so an undo that finds no entity has none to delete. Dimension arguments pass through a small
 * reader that accepts them by position or by keyword and checks their types before the factory is
 * called.
 */
#include "core/commands/add_commands.h"

#include "core/base/log.h"
#include "core/history/edit_transaction.h"
#include "core/text/text_anchor.h"
#include <algorithm>
#include <cctype>

#include "core/edit/text_start.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/entities/colors.h"
#include "dxf/entities/hatch.h"
#include "dxf/errors.h"
#include "dxf/patterns/patterns.h"

namespace pelmio {
// ------------------------------------------------------------ AddEntityDirect

AddEntityDirectCommand::AddEntityDirectCommand(dxf::Document* doc_, std::string method_name_, RecipeArgs args_,
                                               RecipeKeywords keywords_)
    : AddingCommand(doc_), method_name(std::move(method_name_)), args(std::move(args_)), keywords(std::move(keywords_)) {}

void AddEntityDirectCommand::execute() {
    dxf::BlockLayout& space = modelspace_of(doc);
    EditTransaction edit;
    if (font_edit) {
        font_edit->apply(*doc);
        edit.on_rollback("the font edit of a failed add", [this] { font_edit->revert(*doc); });
    }
    // Cleared before the recipe runs and set again after the commit, so that a failed execute
    // leaves no entity here for undo to delete.
    entity = nullptr;
    const EntityPtr made = run_recipe(space, method_name, args, keywords);
    edit.on_rollback("the entity of a failed add", [&space, made] { space.delete_entity(made); });
    if (font_edit && made->dxftype() == "TEXT") text_anchor::sync_insert(*made);
    edit.commit();
    entity = made;
}

void AddEntityDirectCommand::undo() {
    if (entity) {
        // A text left in the drawing still names the style made with it: the
        // style is reverted only once the text is gone, and a failed delete
        // is passed on so that the history keeps the step as not undone.
        modelspace_of(doc).delete_entity(entity);
        forget_added();
    }
    if (font_edit) font_edit->revert(*doc);
}

// The two names given to the visitor are the ones touched_fields lists; a field renamed or added
// here has to change there too.
void AddingCommand::visit_entity_refs(EntityRefVisitor& v) {
    v.ref("entity", entity);
    v.ref("_removed", _removed);
}

void AddingCommand::forget_added() {
    _removed = entity;
    entity = nullptr;
}

CreationLayers AddEntityDirectCommand::creation_layers() const { return {doc, {recipe_layer(keywords)}}; }

// ---------------------------------------------------------------- AddDimension

namespace {

// The lambda takes unsigned char because toupper is undefined for negative values, which a plain
// char can hold for bytes above 127.
std::string upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

/// The arguments of a dimension factory, each by position or by its keyword.
class DimArgs {
public:
    DimArgs(const std::string& type, const RecipeArgs& args, const RecipeKeywords& keywords)
        : _type(type), _args(args), _keywords(keywords) {}

    // The keyword wins over the position when both are given. An index past the end with no
    // keyword gives null, which lets a caller pass SIZE_MAX to ask for the keyword alone.
    const dxf::RecipeValue* find(std::size_t i, const char* name) const {
        auto it = _keywords.options.find(name);
        if (it != _keywords.options.end()) return &it->second;
        return i < _args.size() ? &_args[i] : nullptr;
    }
    // The fallback covers an absent argument, not a wrong one: a value of another type still
    // fails. The same holds for number().
    dxf::Vec3 point(std::size_t i, const char* name, std::optional<dxf::Vec3> fallback = std::nullopt) const {
        const dxf::RecipeValue* v = find(i, name);
        if (!v && fallback) return *fallback;
        if (v) {
            if (const auto* p = std::get_if<dxf::Vec3>(v)) return *p;
        }
        fail(name, "a point");
    }
    double number(std::size_t i, const char* name, std::optional<double> fallback = std::nullopt) const {
        const dxf::RecipeValue* v = find(i, name);
        if (!v && fallback) return *fallback;
        if (v) {
            if (const auto* d = std::get_if<double>(v)) return *d;
            // Whole numbers are accepted as well, so an angle given as the integer 45 is read as
            // 45.0.
            if (const auto* n = std::get_if<std::int64_t>(v)) return static_cast<double>(*n);
        }
        fail(name, "a number");
    }
    std::string text(std::size_t i, const char* name) const {
        const dxf::RecipeValue* v = find(i, name);
        if (v) {
            if (const auto* t = std::get_if<std::string>(v)) return *t;
        }
        fail(name, "a text");
    }
    std::pair<dxf::Vec3, dxf::Vec3> segment(std::size_t i, const char* name) const {
        const dxf::RecipeValue* v = find(i, name);
        const auto* list = v ? std::get_if<dxf::PointList>(v) : nullptr;
        // Exactly two points are required. Coordinates a point lacks become 0, so {3, 4} is read
        // as (3, 4, 0), and values after the third are ignored.
        if (!list || list->size() != 2) fail(name, "a list of two points");
        auto at = [](const std::vector<double>& p) {
            return dxf::Vec3{p.size() > 0 ? p[0] : 0, p.size() > 1 ? p[1] : 0, p.size() > 2 ? p[2] : 0};
        };
        return {at((*list)[0]), at((*list)[1])};
    }

private:
    // Marked noreturn so that the readers above may end in this call without returning a value. A
    // missing base gives, for example, "add_linear_dim: base must be a point".
    [[noreturn]] void fail(const char* name, const char* kind) const {
        throw dxf::DxfValueError("add_" + _type + ": " + name + " must be " + kind);
    }
    // These are references, so the reader must not outlive what it was built from; in
    // AddDimensionCommand::execute that is the command's own members.
    const std::string& _type;
    const RecipeArgs& _args;
    const RecipeKeywords& _keywords;
};

// Maps a type name, matched exactly and in lower case, to its factory; the indexes are the
// positions a recipe must use. C++ leaves the evaluation order of call arguments open, so with
// several bad arguments it is not fixed which one the error names.
dxf::DimStyleOverride run_dim_factory(dxf::BlockLayout& space, const std::string& type, const DimArgs& a,
                                      const dxf::DimOptions& o) {
    if (type == "linear_dim")
        return dxf::add_linear_dim(space, a.point(0, "base"), a.point(1, "p1"), a.point(2, "p2"),
                                   a.number(3, "angle", 0.0), o);
    if (type == "aligned_dim")
        return dxf::add_aligned_dim(space, a.point(0, "p1"), a.point(1, "p2"), a.number(2, "distance"), o);
    if (type == "radius_dim")
        return dxf::add_radius_dim(space, a.point(0, "center"), a.number(1, "radius"), a.number(2, "angle"), o);
    if (type == "diameter_dim")
        return dxf::add_diameter_dim(space, a.point(0, "center"), a.number(1, "radius"), a.number(2, "angle"), o);
    if (type == "ordinate_dim")
        return dxf::add_ordinate_dim(space, a.point(0, "feature_location"), a.point(1, "offset"),
                                     a.text(2, "dtype"), a.point(3, "origin", dxf::Vec3{}), o);
    if (type == "angular_dim_2l")
        return dxf::add_angular_dim_2l(space, a.point(0, "base"), a.segment(1, "line1"), a.segment(2, "line2"), o);
    if (type == "angular_dim_3p")
        return dxf::add_angular_dim_3p(space, a.point(0, "base"), a.point(1, "center"), a.point(2, "p1"),
                                       a.point(3, "p2"), o);
    if (type == "arc_dim_3p")
        return dxf::add_arc_dim_3p(space, a.point(0, "base"), a.point(1, "center"), a.point(2, "p1"),
                                   a.point(3, "p2"), o);
    throw dxf::DxfValueError("unknown dimension type: " + type);
}

// Gives an empty string when the attribute is absent or not a text; delete_picture_block then does
// nothing, since an empty name lacks the "*D" prefix.
std::string geometry_block_of(const EntityPtr& dim) {
    const auto v = dim->get("geometry");
    const std::string* name = v ? std::get_if<std::string>(&*v) : nullptr;
    return name ? *name : std::string();
}

/// Deletes a "*D" picture block (any case) when it exists, without asking
/// whether anything else names it.
void delete_picture_block(dxf::Document& doc, const std::string& name) {
    // rfind with position 0 tests the start of the name alone: "*d12" passes after upper(),
    // "A*D12" does not. Blocks with other names are left in place.
    if (upper(name).rfind("*D", 0) != 0 || !doc.blocks().exists(name)) return;
    try {
        doc.blocks().delete_block(name);
    } catch (const std::exception&) {
        log_caught("commands", "the picture block of a removed dimension could not be deleted");
    }
}

void delete_quietly(dxf::BlockLayout& space, const EntityPtr& e, const char* what) {
    try {
        space.delete_entity(e);
    } catch (const std::exception&) {
        log_caught("commands", what);
    }
}

} // namespace

AddDimensionCommand::AddDimensionCommand(dxf::Document* doc_, std::string dim_type_, RecipeArgs args_,
                                         RecipeKeywords keywords_, std::string style_name_,
                                         StyleAttribs style_attribs_, dxf::DimOverrideMap override_)
    : AddingCommand(doc_), dim_type(std::move(dim_type_)), args(std::move(args_)), keywords(std::move(keywords_)),
      style_name(std::move(style_name_)), style_attribs(std::move(style_attribs_)),
      override(std::move(override_)) {}

void AddDimensionCommand::execute() {
    dxf::BlockLayout& space = modelspace_of(doc);
    // The style is created and written before the transaction opens, so the rollback below does
    // not touch it.
    if (!doc->dimstyles().find(style_name)) dxf::new_dimstyle(*doc, style_name);
    dxf::DimStyle style(*doc, style_name);
    for (const auto& [name, value] : style_attribs) style.set(name, value);

    const DimArgs a(dim_type, args, keywords);
    dxf::DimOptions options;
    auto text = keywords.options.find("text");
    // SIZE_MAX lies past any position, so the text can come from the keyword alone and a surplus
    // positional argument is not mistaken for it.
    if (text != keywords.options.end()) options.text = a.text(SIZE_MAX, "text");
    // A "dimstyle" option changes which style the new dimension uses; the attributes above still
    // went to `style_name`.
    options.dimstyle = keywords.options.count("dimstyle") ? a.text(SIZE_MAX, "dimstyle") : style_name;
    options.override = override;
    options.dxfattribs = keywords.dxfattribs;
    // Tells the rollback whether the factory got as far as adding something. With 10 entities
    // before, a size of 10 means there is nothing to remove, and 11 means the last one is the
    // half-made dimension.
    const std::size_t before = space.size();
    EditTransaction edit;
    // A factory that fails after adding leaves its half-made dimension last in the space.
    edit.on_rollback("the half-made dimension", [this, &space, before] {
        if (space.size() <= before) return;
        const EntityPtr made = space.space().entities().back();
        // The block name is read while the dimension still exists, and the block goes after the
        // dimension that refers to it. Undo keeps the same order.
        const std::string block = geometry_block_of(made);
        space.delete_entity(made);
        delete_picture_block(*doc, block);
    });
    dxf::DimStyleOverride ovr = run_dim_factory(space, dim_type, a, options);
    const EntityPtr made = ovr.dimension();
    // Drawing the picture comes before the commit, so a failure here also takes out the dimension
    // and any picture block it names by then.
    dxf::render(ovr);
    edit.commit();
    entity = made;
}

void AddDimensionCommand::undo() {
    if (!entity) return;
    const std::string block = geometry_block_of(entity);
    delete_quietly(modelspace_of(doc), entity, "the added dimension could not be taken out on undo");
    delete_picture_block(*doc, block);
    forget_added();
}

CreationLayers AddDimensionCommand::creation_layers() const { return {doc, {recipe_layer(keywords)}}; }

// ------------------------------------------------------------------- AddHatch

AddHatchCommand::AddHatchCommand(dxf::Document* doc_, std::vector<dxf::Vec3> boundary_, std::string pattern_,
                                 double scale_, std::string layer_, double angle_,
                                 std::vector<std::vector<dxf::Vec3>> islands_, std::optional<double> transparency_)
    : AddingCommand(doc_), boundary(std::move(boundary_)), pattern(std::move(pattern_)), scale(scale_),
      layer(std::move(layer_)), angle(angle_) {
    // Islands of fewer than two points are dropped without an error, so `islands` may hold fewer
    // entries than the caller passed.
    for (auto& island : islands_) {
        if (island.size() >= 2) islands.push_back(std::move(island));
    }
    // 0.95 becomes 0.9 and -0.2 becomes 0. Without a value the member stays empty and execute
    // writes no transparency, which differs from writing 0.
    if (transparency_) transparency = std::clamp(*transparency_, 0.0, 0.9);
}

void AddHatchCommand::execute() {
    dxf::BlockLayout& space = modelspace_of(doc);
    std::shared_ptr<dxf::Hatch> hatch = dxf::add_hatch(space, 7, {{"layer", layer}});
    EditTransaction edit;
    // The hatch is in the space as soon as add_hatch returns, so its removal is registered before
    // the pattern and the paths, either of which may throw.
    edit.on_rollback("the half-made hatch", [&space, hatch] { space.delete_entity(hatch); });
    if (upper(pattern) == "SOLID") {
        hatch->set_solid_fill(7);
    } else {
        const auto table = dxf::patterns::table_for(*doc);
        // A pattern the drawing's table lacks is drawn as ANSI31, while the `pattern` member and
        // the description keep the name asked for. The scale is held at 0.01 or more, so 0 or a
        // negative value becomes 0.01.
        const std::string name = dxf::patterns::has_pattern(pattern, table) ? upper(pattern) : "ANSI31";
        hatch->set_pattern_fill(name, std::max(0.01, scale), angle, dxf::patterns::pattern_definition(name, table));
    }
    if (transparency) hatch->set("transparency", dxf::colors::float_to_transparency(*transparency));
    hatch->add_polyline_path(boundary, dxf::HatchPath::External);
    for (const auto& island : islands) hatch->add_polyline_path(island, dxf::HatchPath::Outermost);
    edit.commit();
    entity = hatch;
}

void AddHatchCommand::undo() {
    if (!entity) return;
    delete_quietly(modelspace_of(doc), entity, "the added hatch could not be taken out on undo");
    forget_added();
}

// ------------------------------------------------------------------- AxisGrid

AxisGridCommand::AxisGridCommand(dxf::Document* doc_, std::shared_ptr<DetectedAxes> axes_)
    : doc(doc_), axes(std::move(axes_)) {}

void AxisGridCommand::execute() {
    if (!doc) throw dxf::DxfValueError("図面が開かれていません。");
    // Handles left from an earlier run are dropped before the grid is generated again, so that the
    // shared object does not carry them into the new result.
    if (axes) axes->handles.clear();
    result = axis_grid_service().generate(*doc, axes);
}

// Does nothing until an execute has produced a result. The handles are the record of what was
// generated; clearing them keeps a repeated undo from asking for the same entities again.
void AxisGridCommand::undo() {
    if (!result) return;
    axis_grid_service().remove_generated(*doc, result->handles);
    result->handles.clear();
}

// ------------------------------------------------------------------- AddImage

AddImageCommand::AddImageCommand(dxf::Document* doc_, std::string image_path_, std::array<double, 2> lower_left_,
                                 double width_, std::string layer_, DrawingPath drawing_path_,
                                 std::optional<ImageInfo> info_)
    : AddingCommand(doc_), image_path(std::move(image_path_)), lower_left(lower_left_), width(width_),
      layer(std::move(layer_)), drawing_path(std::move(drawing_path_)), info(info_) {}

void AddImageCommand::execute() {
    if (!doc) throw dxf::DxfValueError("図面が開かれていません。");
    // Without a path the folder the drawing remembers now decides the stored
    // form, so an undo, a save into another folder and a redo store it anew.
    std::optional<std::filesystem::path> where;
    // The callback is asked at each execute rather than once, so a redo follows a drawing that has
    // been saved elsewhere since. `where` stays empty when no callback was given.
    if (drawing_path) where = drawing_path();
    const AddedImage added =
        images_service().add_image(*doc, image_path, {lower_left[0], lower_left[1]}, width, layer, where, info);
    entity = added.image;
    // Remembered for undo, which passes it to remove_image so that an image definition made by
    // this execute can be told from one that was there before.
    _created_def = added.created_def;
}

void AddImageCommand::undo() {
    if (!entity) return;
    try {
        images_service().remove_image(*doc, entity, _created_def);
    } catch (const std::exception&) {
        log_caught("commands", "the attached image could not be taken out on undo");
    }
    forget_added();
}

// ----------------------------------------------------------- SetPointDisplay

SetPointDisplayCommand::SetPointDisplayCommand(dxf::Document* doc_, std::int64_t mode_, double size_)
    : doc(doc_), mode(mode_), size(size_) {}

// The two variables are handled independently: a failure on one is logged and the other is still
// set, so execute can finish with just one of them changed.
void SetPointDisplayCommand::execute() {
    _previous.clear();
    const std::pair<const char*, dxf::DxfValue> values[] = {{"$PDMODE", mode}, {"$PDSIZE", size}};
    dxf::Header& header = doc->header();
    for (const auto& [name, value] : values) {
        try {
            std::optional<dxf::Tags> before;
            // The stored tags are kept rather than a converted value, so undo can write them back
            // as they were. An empty `before` records that the variable was absent.
            if (header.has(name)) before = header.raw(name);
            header.set(name, value);
            // Recorded after set() succeeds, so a variable whose set() threw is not in the list
            // and undo leaves it alone.
            _previous.emplace_back(name, std::move(before));
        } catch (const std::exception&) {
            log_caught("commands", std::string("the point display variable ") + name + " was left as it was");
        }
    }
}

void SetPointDisplayCommand::undo() {
    dxf::Header& header = doc->header();
    for (const auto& [name, before] : _previous) {
        try {
            // If the drawing had $PDMODE but no $PDSIZE, undo writes the old tags of the first
            // back and discards the second, instead of leaving a default value behind.
            if (before) header.set_raw(name, *before);
            else header.discard(name);
        } catch (const std::exception&) {
            log_caught("commands", "a point display variable could not be put back");
        }
    }
}

} // namespace pelmio
