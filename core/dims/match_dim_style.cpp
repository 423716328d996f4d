/*
 * Gives a dimension a copied style name and copied overrides while its numbers go on reading as
 * before. The constructor wraps the target in a plan with one entry, and the dimension step of
 * execute does the work. That step reads the value factor before it changes anything, replaces
 * style and overrides, corrects the factor if it moved, and redraws. A snapshot goes into
 * _dim_before ahead of the first change, and a failed redraw returns the target to it.
 */
#include "core/dims/match_dim_style.h"

#include <algorithm>
#include <cmath>

#include "core/base/log.h"

namespace pelmio {
namespace {

constexpr double FACTOR_EPS = 1e-12;

/// The value factor that applies to a dimension: its own override, else its
/// style's; 1 when missing, zero or unreadable.
double effective_factor(const EntityPtr& dim) {
    try {
        const double f = dxf::dim_override(dim).get_double("dimlfac");
        return std::isfinite(f) && f != 0.0 ? f : 1.0;
    } catch (const std::exception&) {
        log_caught("dimensions", "the value factor of a dimension could not be read; 1 is used");
        return 1.0;
    }
}

void write_overrides(const EntityPtr& dim, const dxf::DimOverrideMap& values) {
    dxf::DimStyleOverride o = dxf::dim_override(dim);
    for (const auto& [name, value] : values) o.set(name, value);
    o.commit();
}

std::string style_name_of(const EntityPtr& dim) {
    const auto v = dim ? dim->get("dimstyle") : std::nullopt;
    const std::string* name = v ? std::get_if<std::string>(&*v) : nullptr;
    return name && !name->empty() ? *name : std::string("Standard");
}

// The old style name is read while the plan is built, before any change; a target that names no
// style is recorded as "Standard".
EditPlan one_update(const EntityPtr& entity, const std::string& style) {
    EditPlan plan;
    plan.dim_updates.push_back({entity, {{"dimstyle", style}}, {{"dimstyle", style_name_of(entity)}}});
    plan.touched = {entity};
    plan.n_dims = 1;
    return plan;
}

} // namespace

dxf::DimOverrideMap copied_overrides(const dxf::DimOverrideMap& overrides) {
    dxf::DimOverrideMap out;
    for (const auto& [name, value] : overrides) {
        if (std::find(MatchDimStyleCommand::NOT_COPIED.begin(), MatchDimStyleCommand::NOT_COPIED.end(), name) ==
            MatchDimStyleCommand::NOT_COPIED.end())
            out.emplace(name, value);
    }
    return out;
}

// The base class is initialised first, so one_update copies entity_ and style_ before the members
// move from them.
MatchDimStyleCommand::MatchDimStyleCommand(dxf::Document* doc_, EntityPtr entity_, std::string style_,
                                           dxf::DimOverrideMap overrides_)
    : DimensionDriveCommand(doc_, one_update(entity_, style_)), entity(std::move(entity_)), style(std::move(style_)),
      overrides(copied_overrides(overrides_)) {}

void MatchDimStyleCommand::visit_entity_refs(EntityRefVisitor& v) {
    v.ref("entity", entity);
    DimensionDriveCommand::visit_entity_refs(v);
}

void MatchDimStyleCommand::_execute_dim(const EntityPtr& dim, const AttrMap&, std::set<std::string>& register_) {
    const std::string noted = dimension_block_name(*dim);
    // A redo finds the entry present and leaves the original state in place. A block name outside
    // the register marks a picture to be kept for undo.
    if (!_dim_before.contains(dim)) {
        if (std::optional<DimSnapshot> snap = _snapshot(dim))
            _dim_before.emplace(dim, DimBefore{std::move(*snap), !noted.empty() && !register_.contains(noted)});
    }
    failed = false;
    const double factor = effective_factor(dim);
    dxf::DimOverrideMap values = overrides;
    const dxf::DimOverrideMap own = dxf::read_dstyle(*dim);
    // The target's own factor must be carried over here, because discarding the ACAD data below
    // removes it.
    if (const auto it = own.find("dimlfac"); it != own.end()) values["dimlfac"] = it->second;

    std::string drawn;
    try {
        dim->set("dimstyle", style);
        dim->discard_xdata("ACAD");
        write_overrides(dim, values);
        // Under the new style the numbers must read as before.
        if (std::abs(effective_factor(dim) - factor) > FACTOR_EPS) {
            // If the target had factor 2 only through its old style and the new style gives 1, an
            // override of 2 is written, so a length of 50 still reads 100.
            values["dimlfac"] = factor;
            write_overrides(dim, values);
        }
        drawn = render_dimension_keep_text_location(dim);
    } catch (const std::exception&) {
        log_caught("dimensions", "a dimension could not take the copied style; it is left as it was");
    }
    // An exception leaves the name empty, and an unchanged name means no new picture; both count
    // as failure and put the snapshot back.
    if (drawn.empty() || drawn == noted) {
        failed = true;
        if (const auto it = _dim_before.find(dim); it != _dim_before.end()) _restore(dim, it->second.snapshot);
        return;
    }
    register_.insert(drawn);
    if (noted != drawn && register_.contains(noted)) _drop_redrawn(noted, register_);
}

} // namespace pelmio
