#include "core/dims/dimension_drive.h"

#include <ranges>

#include "core/base/log.h"
#include "core/edit/transforms.h"
#include "dxf/document/blocks.h"
#include "dxf/document/tables.h"
#include "dxf/errors.h"
#include "dxf/geometry/copies.h"

namespace pelmio {

namespace {

/// Sets a point attribute to (x, y) with the z it has now (0 without one).
void set_point_keep_z(const EntityPtr& e, const std::string& name, Vec2 p) {
    double z = 0.0;
    if (const auto v = e->get(name)) {
        if (const auto* q = std::get_if<Vec3>(&*v)) z = q->z;
    }
    e->set(name, Vec3{p.x, p.y, z});
}

/// Sets every value it can; false when one could not be set.
bool set_all(const EntityPtr& e, const AttrMap& values) {
    bool all = true;
    for (const auto& [name, value] : values) {
        try {
            e->set(name, value);
        } catch (const std::exception&) {
            log_caught("commands", "an attribute of a planned change could not be set");
            all = false;
        }
    }
    return all;
}

} // namespace

DimensionDriveCommand::DimensionDriveCommand(dxf::Document* doc_, EditPlan plan_) : doc(doc_), plan(std::move(plan_)) {}

void DimensionDriveCommand::execute() { _apply(true); }

void DimensionDriveCommand::undo() { _apply(false); }

void DimensionDriveCommand::visit_entity_refs(EntityRefVisitor& v) {
    // The entries of each list are reported one by one under the list's name,
    // so the paths read "plan.line_moves" and so on.
    v.record("plan", &plan, [&] {
        for (LineMove& m : plan.line_moves) v.ref("line_moves", m.entity);
        for (PolyMove& m : plan.poly_moves) v.ref("poly_moves", m.entity);
        for (PointMove& m : plan.point_moves) v.ref("point_moves", m.entity);
        for (DimUpdate& m : plan.dim_updates) v.ref("dim_updates", m.entity);
        for (TranslateMove& m : plan.translate_moves) v.ref("translate_moves", m.entity);
        for (AttrMove& m : plan.attr_moves) v.ref("attr_moves", m.entity);
        v.refs("touched", plan.touched);
    });
    v.ref_map("_dim_before", _dim_before, [](DimBefore&) {});
}

std::optional<std::vector<std::string_view>> DimensionDriveCommand::touched_fields() const {
    if (plan.touched.empty()) return std::nullopt;
    return std::vector<std::string_view>{"plan.touched"};
}

LockLeaf DimensionDriveCommand::lock_leaf() const {
    return {true,
            false,
            {"plan.line_moves", "plan.poly_moves", "plan.point_moves", "plan.dim_updates", "plan.translate_moves",
             "plan.attr_moves", "plan.touched"}};
}

void DimensionDriveCommand::_apply(bool forward) {
    n_failed = 0;
    for (const LineMove& m : plan.line_moves) {
        try {
            set_point_keep_z(m.entity, "start", forward ? m.new_start : m.old_start);
            set_point_keep_z(m.entity, "end", forward ? m.new_end : m.old_end);
        } catch (const std::exception&) {
            log_caught("commands", "a line of a planned change could not be moved");
            ++n_failed;
        }
    }
    for (const PolyMove& m : plan.poly_moves) {
        try {
            auto* lw = dynamic_cast<dxf::LWPolyline*>(m.entity.get());
            if (!lw) throw dxf::DxfTypeError("the planned polyline is a " + m.entity->dxftype());
            lw->set_vertices(forward ? m.new_vertices : m.old_vertices);
        } catch (const std::exception&) {
            log_caught("commands", "a polyline of a planned change could not be set");
            ++n_failed;
        }
    }
    for (const PointMove& m : plan.point_moves) {
        try {
            set_point_keep_z(m.entity, m.attribute, forward ? m.new_point : m.old_point);
        } catch (const std::exception&) {
            log_caught("commands", "a point of a planned change could not be set");
            ++n_failed;
        }
    }
    for (const TranslateMove& m : plan.translate_moves) {
        try {
            translate_keep_pattern(m.entity, forward ? m.dx : -m.dx, forward ? m.dy : -m.dy);
        } catch (const std::exception&) {
            log_caught("commands", "an entity of a planned change could not be moved");
            ++n_failed;
        }
    }
    for (const AttrMove& m : plan.attr_moves)
        if (!set_all(m.entity, forward ? m.new_values : m.old_values)) ++n_failed;
    if (plan.dim_updates.empty() || !doc) return;
    std::set<std::string>& register_ = redrawn_dim_blocks(*doc);
    if (forward) {
        for (const DimUpdate& u : plan.dim_updates) {
            try {
                _execute_dim(u.entity, u.new_values, register_);
            } catch (const std::exception&) {
                log_caught("commands", "a dimension of a planned change could not be updated");
                ++n_failed;
            }
        }
    } else {
        for (const DimUpdate& u : std::views::reverse(plan.dim_updates)) {
            try {
                _undo_dim(u.entity, u.old_values, register_);
            } catch (const std::exception&) {
                log_caught("commands", "a dimension of a planned change could not be put back");
                ++n_failed;
            }
        }
    }
    _delete_dropped();
}

void DimensionDriveCommand::_execute_dim(const EntityPtr& dim, const AttrMap& values, std::set<std::string>& register_) {
    const std::string noted = dimension_block_name(*dim);
    if (!_dim_before.contains(dim)) {
        if (std::optional<DimSnapshot> snap = _snapshot(dim))
            _dim_before.emplace(dim, DimBefore{std::move(*snap), !noted.empty() && !register_.contains(noted)});
    }
    set_all(dim, values);
    std::string drawn;
    try {
        drawn = render_dimension_keep_text_location(dim);
    } catch (const std::exception&) {
        log_caught("commands", "a dimension could not be redrawn; it keeps its picture");
        return;
    }
    register_.insert(drawn);
    if (noted != drawn && register_.contains(noted)) _drop_redrawn(noted, register_);
}

void DimensionDriveCommand::_undo_dim(const EntityPtr& dim, const AttrMap& old_values, std::set<std::string>& register_) {
    const std::string noted = dimension_block_name(*dim);
    const auto it = _dim_before.find(dim);
    std::string drawn;
    if (it == _dim_before.end()) {
        set_all(dim, old_values);
        try {
            drawn = render_dimension_keep_text_location(dim);
        } catch (const std::exception&) {
            log_caught("commands", "a dimension could not be redrawn on undo");
            return;
        }
    } else {
        const DimBefore& before = it->second;
        _restore(dim, before.snapshot);
        const std::string first = dimension_block_name(*dim);
        const bool kept_block = before.kept && doc->blocks().exists(first);
        if (!first.empty() && !kept_block) {
            try {
                drawn = render_dimension_keep_text_location(dim);
            } catch (const std::exception&) {
                log_caught("commands", "a dimension could not be redrawn on undo; it points at its former picture");
            }
        }
    }
    if (!drawn.empty()) register_.insert(drawn);
    if (noted != dimension_block_name(*dim) && register_.contains(noted)) _drop_redrawn(noted, register_);
}

void DimensionDriveCommand::_restore(const EntityPtr& dim, const DimSnapshot& snap) {
    dxf::restore(*dim, snap.attribs);
    if (snap.acad_xdata) dim->set_xdata("ACAD", *snap.acad_xdata);
    else dim->discard_xdata("ACAD");
}

void DimensionDriveCommand::_drop_redrawn(const std::string& block, std::set<std::string>& register_) {
    register_.erase(block);
    _dropped.push_back(block);
}

void DimensionDriveCommand::_delete_dropped() {
    // Whether a block is still shown is one walk of the whole drawing; a plan
    // of many dimensions asks it once for all of its superseded pictures.
    std::vector<std::string> dropped;
    dropped.swap(_dropped);
    if (!doc || dropped.empty()) return;
    try {
        std::set<std::string> keys;
        for (const std::string& block : dropped) keys.insert(dxf::name_key(block));
        const std::set<std::string> named = blocks_named_anywhere(*doc, keys);
        for (const std::string& block : dropped) {
            if (named.contains(dxf::name_key(block)) || !doc->blocks().exists(block)) continue;
            try {
                doc->blocks().delete_block(block);
            } catch (const std::exception&) {
                log_caught("commands", "a superseded dimension picture could not be deleted");
            }
        }
    } catch (const std::exception&) {
        log_caught("commands", "the superseded dimension pictures could not be checked; they stay");
    }
}

} // namespace pelmio
