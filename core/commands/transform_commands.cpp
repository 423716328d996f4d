#include "core/commands/transform_commands.h"

#include "core/base/log.h"
#include "core/base/user_error.h"
#include "core/edit/dim_transform.h"
#include "core/edit/transforms.h"
#include "dxf/geometry/copies.h"

namespace pelmio {

// ----------------------------------------------------------------- MoveEntity

MoveEntityCommand::MoveEntityCommand(dxf::Document* doc_, EntityPtr entity_, double dx_, double dy_)
    : doc(doc_), entity(std::move(entity_)), dx(dx_), dy(dy_) {}

void MoveEntityCommand::execute() {
    if (!move_entity(entity, dx, dy)) throw UserError(entity_type_name(entity) + "を移動できませんでした。");
}

void MoveEntityCommand::undo() {
    if (!move_entity(entity, -dx, -dy)) throw UserError(entity_type_name(entity) + "を元の位置に戻せませんでした。");
}

std::string MoveEntityCommand::description() const { return "Move " + (entity ? entity->dxftype() : std::string()); }

// --------------------------------------------------------------- RotateEntity

RotateEntityCommand::RotateEntityCommand(EntityPtr entity_, double cx_, double cy_, double angle_)
    : entity(std::move(entity_)), cx(cx_), cy(cy_), angle(angle_) {}

void RotateEntityCommand::execute() {
    std::optional<DimSnapshot> snap = dim_snapshot(entity);
    const RotateResult r = rotate_entity(entity, cx, cy, angle);
    if (r == RotateResult::Failed) throw UserError(entity_type_name(entity) + "を回転できませんでした。");
    _dim_snap = r == RotateResult::DimensionRedrawn ? std::move(snap) : std::nullopt;
}

void RotateEntityCommand::undo() {
    if (_dim_snap) {
        dim_restore(entity, *_dim_snap);
        _dim_snap.reset();
        return;
    }
    if (rotate_entity(entity, cx, cy, -angle) == RotateResult::Failed)
        throw UserError(entity_type_name(entity) + "を元の向きに戻せませんでした。");
}

// ------------------------------------------------------------ TransformEntity

TransformEntityCommand::TransformEntityCommand(EntityPtr entity_, Matrix44 forward_, Matrix44 inverse_)
    : entity(std::move(entity_)), forward(forward_), inverse(inverse_) {}

void TransformEntityCommand::execute() {
    std::optional<PatternState> pattern = hatch_pattern_state(entity);
    std::optional<DimSnapshot> snap = dim_snapshot(entity);
    const EntityBackup backup(*entity);
    bool redrawn = false;
    try {
        redrawn = apply_matrix(entity, forward);
    } catch (const std::exception&) {
        backup.put_back(*entity);
        throw;
    }
    _pattern = std::move(pattern);
    _dim_snap = redrawn ? std::move(snap) : std::nullopt;
}

void TransformEntityCommand::undo() {
    if (_dim_snap) {
        dim_restore(entity, *_dim_snap);
        _dim_snap.reset();
        return;
    }
    const EntityBackup backup(*entity);
    try {
        apply_matrix(entity, inverse);
    } catch (const std::exception&) {
        backup.put_back(*entity);
        throw;
    }
    if (!_pattern || _pattern->ocs_state != ocs_state_of(entity)) return;
    try {
        // No rounding of the inverse transform stays in the pattern.
        put_hatch_pattern(entity, _pattern->lines, _pattern->scale, _pattern->angle);
    } catch (const std::exception&) {
        log_caught("commands", "the hatch pattern could not be put back exactly on undo");
    }
}

// ------------------------------------------------------------ copies by transform

PolarArrayCopyCommand::PolarArrayCopyCommand(dxf::Document* doc_, EntityPtr original_, double cx_, double cy_,
                                             double angle_)
    : CopyEntityCommand(doc_, std::move(original_), 0.0, 0.0), cx(cx_), cy(cy_), angle(angle_) {}

void PolarArrayCopyCommand::execute() {
    EntityPtr copy = dxf::copy(*original);
    // The copy is turned while still detached, so that a dimension's
    // private picture turns with it and the block bound on adding fits.
    const Matrix44 m = Matrix44::chain(
        {Matrix44::translate(-cx, -cy, 0.0), Matrix44::z_rotate(angle), Matrix44::translate(cx, cy, 0.0)});
    bool by_points = false;
    try {
        by_points = apply_matrix(copy, m);
    } catch (const std::exception& e) {
        // An unturned copy would lie on its source; the batch undoes the copies made before.
        log_line("commands", std::string("a copy could not be turned: ") + e.what());
        throw UserError(entity_type_name(original) + "の複写を回転できませんでした。");
    }
    add_copy(copy);
    if (!by_points) return;
    try {
        // The turned picture would read upside down; the copy is drawn from its points.
        redraw_registered(copy);
    } catch (const std::exception&) {
        log_caught("commands", "a turned dimension copy could not be redrawn and keeps its turned picture");
    }
}

OffsetEntityCommand::OffsetEntityCommand(dxf::Document* doc_, EntityPtr original_, ChangeFn change_,
                                         std::string description)
    : CopyEntityCommand(doc_, std::move(original_), 0.0, 0.0), change(std::move(change_)),
      _description(std::move(description)) {}

void OffsetEntityCommand::execute() {
    EntityPtr copy = dxf::copy(*original);
    if (change) change(copy);
    const std::string bound = add_copy(copy);
    if (!is_dimension(*copy) || _description != "MirrorCopy") return;
    try {
        const std::string drawn = render_dimension_keep_text_location(copy);
        dxf::Document& drawing = *copy->doc();
        redrawn_dim_blocks(drawing).insert(drawn);
        if (!bound.empty() && bound != drawn && drawing.blocks().exists(bound)) {
            // The block bound on adding was this copy's alone and is replaced.
            redrawn_dim_blocks(drawing).erase(bound);
            drawing.blocks().delete_block(bound);
        }
    } catch (const std::exception&) {
        log_caught("commands", "a mirrored dimension could not be redrawn with its text in place");
    }
}

MirrorDimensionCopyCommand::MirrorDimensionCopyCommand(dxf::Document* doc_, EntityPtr source,
                                                       std::map<std::string, dxf::DxfValue> attrs_)
    : OffsetEntityCommand(doc_, std::move(source), nullptr, "MirrorCopy"), attrs(std::move(attrs_)) {
    change = [this](const EntityPtr& copy) {
        for (const auto& [name, value] : attrs) copy->set(name, value);
    };
}

void MirrorDimensionCopyCommand::execute() { OffsetEntityCommand::execute(); }

void MirrorDimensionCopyCommand::undo() {
    const EntityPtr copy = copied;
    const std::string block = copy ? dimension_block_name(*copy) : std::string();
    OffsetEntityCommand::undo();
    if (block.empty()) return;
    try {
        dxf::Document& drawing = *modelspace_of(doc).doc();
        redrawn_dim_blocks(drawing).erase(block);
        if (drawing.blocks().exists(block) && !block_named_elsewhere(drawing, block, copy.get()))
            drawing.blocks().delete_block(block);
    } catch (const std::exception&) {
        log_caught("commands", "the picture of the mirrored dimension copy could not be deleted");
    }
}

} // namespace pelmio
