/*
 * Applies and reverses edits to groups, named views, layer states and transparency, leaving nearly
 * all of the table work to the service objects. Each execute puts what the reverse step needs (a
 * snapshot, a table row, tags or an earlier value) into the command's own fields, and undo reads
 * it from there, so undo belongs after an execute that succeeded. Several commands also replace
 * the name they were given with the one the service reports as stored, and undo and the
 * description then use that one. Errors pass on to the caller, except in the batch layer
 * transparency command and the layer-list callback, where they are logged and the work goes on.
 */
#include "core/commands/named_object_commands.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "core/base/log.h"
#include "core/history/edit_transaction.h"
#include "core/services/object_names.h"
#include "core/services/named_views.h"
#include "dxf/entities/colors.h"
#include "dxf/errors.h"
#include "dxf/named/table_rows.h"

namespace pelmio {

namespace {

// Checked at every execute and undo rather than in the constructors, so a command without a
// drawing can still be built and described, and fails with an exception only when run.
dxf::Document& doc_of(dxf::Document* doc) {
    if (!doc) throw dxf::DxfValueError("the command has no drawing");
    return *doc;
}

// The extended-data name AutoCAD uses for layer transparency. It has to be the one
// `Layer::set_transparency` writes under, because undo puts back or removes only the data stored
// under this name.
constexpr std::string_view LAYER_TRANSPARENCY_APP = "AcCmTransparency";

} // namespace

// ---------------------------------------------------------------- groups

GroupCommand::GroupCommand(dxf::Document* doc_, std::string_view name_, std::vector<EntityPtr> members_)
    : NamedObjectCommand(doc_), name(trimmed_name(name_)), members(std::move(members_)) {}

void GroupCommand::execute() { groups_service().create(doc_of(doc), name, members); }

// The members come from the removed group, not from the constructor: if a group made with 5
// members has 4 by now, both the redo and the count in the description use 4.
void GroupCommand::undo() { members = groups_service().remove(doc_of(doc), name).members; }

std::string GroupCommand::description() const {
    return "グループにする「" + name + "」(" + std::to_string(members.size()) + " 個)";
}

UngroupCommand::UngroupCommand(dxf::Document* doc_, std::vector<std::string> names_)
    : NamedObjectCommand(doc_), names(std::move(names_)) {}

void UngroupCommand::execute() {
    dxf::Document& d = doc_of(doc);
    // Declared before `edit` so that it outlives it: the rollback handlers hold a reference to
    // this vector. It stays local until the end, so a failed run leaves `_snaps` as it was.
    std::vector<GroupSnapshot> snaps;
    EditTransaction edit("groups");
    for (const std::string& n : names) {
        snaps.push_back(groups_service().remove(d, n));
        // The handler captures the index rather than a reference to the snapshot, because a later
        // `push_back` may reallocate the vector and leave such a reference dangling.
        edit.on_rollback("the removed group " + snaps.back().name,
                         [&d, &snaps, i = snaps.size() - 1] { groups_service().restore(d, snaps[i]); });
    }
    // Has to come before the move below, which empties the vector the rollback handlers index
    // into.
    edit.commit();
    _snaps = std::move(snaps);
}

void UngroupCommand::undo() {
    dxf::Document& d = doc_of(doc);
    for (const GroupSnapshot& snap : _snaps) groups_service().restore(d, snap);
    _snaps.clear();
}

std::string UngroupCommand::description() const {
    return "グループを解く (" + std::to_string(names.size()) + " 個)";
}

// Between execute and undo the entities are held only inside the snapshots, so the visitor goes
// through two nested records to reach them. The snapshots are taken by reference, which hands over
// the stored member lists themselves and not copies.
void UngroupCommand::visit_entity_refs(EntityRefVisitor& v) {
    v.record("_snaps", &_snaps, [&] {
        for (GroupSnapshot& snap : _snaps) v.record("snapshot", &snap, [&] { v.refs("members", snap.members); });
    });
}

RenameGroupCommand::RenameGroupCommand(dxf::Document* doc_, std::string old_name, std::string_view new_name_)
    : NamedObjectCommand(doc_), old(std::move(old_name)), new_name(trimmed_name(new_name_)) {}

void RenameGroupCommand::execute() {
    dxf::Document& d = doc_of(doc);
    auto [stored, group] = groups_service().find(d, old);
    if (!group) throw dxf::DxfKeyError("グループ「" + old + "」がありません");
    _was_unnamed = groups_service().rename(d, *stored, new_name);
    // Assigned only once the rename has succeeded, so a failure leaves the command unchanged. Undo
    // then gives back the name as stored, which may differ from the one the caller passed.
    old = *stored;
}

void RenameGroupCommand::undo() { groups_service().rename_back(doc_of(doc), new_name, old, _was_unnamed); }

std::string RenameGroupCommand::description() const {
    return "グループの名前を変える「" + old + "」→「" + new_name + "」";
}

// ---------------------------------------------------------------- named views

AddNamedViewCommand::AddNamedViewCommand(dxf::Document* doc_, std::string_view name_, Rect rect_)
    : NamedObjectCommand(doc_), name(trimmed_name(name_)), rect(rect_) {}

void AddNamedViewCommand::execute() {
    dxf::Document& d = doc_of(doc);
    // Undo leaves `_view` set, so a redo takes this branch and attaches the same row; `name` and
    // `rect` build a row only on the first run.
    if (_view) {
        named_views_service().attach(d, _view);
        return;
    }
    _view = named_views_service().add(d, name, rect[0], rect[1], rect[2], rect[3]);
}

void AddNamedViewCommand::undo() { named_views_service().detach(doc_of(doc), name); }

std::string AddNamedViewCommand::description() const { return "名前付きビューを残す「" + name + "」"; }

DeleteNamedViewCommand::DeleteNamedViewCommand(dxf::Document* doc_, std::string name_)
    : NamedObjectCommand(doc_), name(std::move(name_)) {}

void DeleteNamedViewCommand::execute() {
    _view = named_views_service().detach(doc_of(doc), name);
    // Undo and the description follow the row's own name; a row with an empty name leaves the
    // caller's in place.
    if (const std::string stored = _view->name(); !stored.empty()) name = stored;
}

void DeleteNamedViewCommand::undo() {
    if (_view) named_views_service().attach(doc_of(doc), _view);
    // The row is back in the table, so the command lets go of it; another undo without an execute
    // between does nothing.
    _view.reset();
}

std::string DeleteNamedViewCommand::description() const { return "名前付きビューを削除「" + name + "」"; }

RenameNamedViewCommand::RenameNamedViewCommand(dxf::Document* doc_, std::string old_name, std::string_view new_name_)
    : NamedObjectCommand(doc_), old(std::move(old_name)), new_name(trimmed_name(new_name_)) {}

// `old` takes the name the service returns, and undo renames back to that; if the rename throws,
// `old` keeps its value.
void RenameNamedViewCommand::execute() { old = named_views_service().rename(doc_of(doc), old, new_name, true); }

void RenameNamedViewCommand::undo() { named_views_service().rename(doc_of(doc), new_name, old, false); }

std::string RenameNamedViewCommand::description() const {
    return "名前付きビューの名前を変える「" + old + "」→「" + new_name + "」";
}

// ---------------------------------------------------------------- layer states

SaveLayerStateCommand::SaveLayerStateCommand(dxf::Document* doc_, std::string_view name_,
                                             std::vector<LayerProps> props_, std::string note_)
    : NamedObjectCommand(doc_), name(trimmed_name(name_)), props(std::move(props_)), note(std::move(note_)) {}

void SaveLayerStateCommand::execute() { layer_states_service().save_state(doc_of(doc), name, props, note); }

// The tags `delete_state` returns are dropped, since a redo builds the state again from `props`
// and `note`.
void SaveLayerStateCommand::undo() { layer_states_service().delete_state(doc_of(doc), name); }

std::string SaveLayerStateCommand::description() const { return "レイヤ状態を保存「" + name + "」"; }

DeleteLayerStateCommand::DeleteLayerStateCommand(dxf::Document* doc_, std::string name_)
    : NamedObjectCommand(doc_), name(std::move(name_)) {}

void DeleteLayerStateCommand::execute() {
    auto [stored, tags] = layer_states_service().delete_state(doc_of(doc), name);
    // Name and tags are taken over only after the delete has returned, so a failed delete changes
    // neither.
    name = std::move(stored);
    _tags = std::move(tags);
}

void DeleteLayerStateCommand::undo() {
    layer_states_service().put_tags(doc_of(doc), name, _tags.value_or(dxf::Tags{}), false);
}

std::string DeleteLayerStateCommand::description() const { return "レイヤ状態を削除「" + name + "」"; }

RenameLayerStateCommand::RenameLayerStateCommand(dxf::Document* doc_, std::string old_name, std::string_view new_name_)
    : NamedObjectCommand(doc_), old(std::move(old_name)), new_name(trimmed_name(new_name_)) {}

void RenameLayerStateCommand::execute() {
    old = layer_states_service().rename_state(doc_of(doc), old, new_name, true);
}

void RenameLayerStateCommand::undo() { layer_states_service().rename_state(doc_of(doc), new_name, old, false); }

std::string RenameLayerStateCommand::description() const {
    return "レイヤ状態の名前を変える「" + old + "」→「" + new_name + "」";
}

RestoreLayerStateCommand::RestoreLayerStateCommand(dxf::Document* doc_, std::string name_, RestorePlan plan_,
                                                   std::set<std::string> hidden_before_,
                                                   std::set<std::string> hidden_after_, OnChange on_change)
    : doc(doc_), name(std::move(name_)), plan(std::move(plan_)), hidden_before(std::move(hidden_before_)),
      hidden_after(std::move(hidden_after_)), _on_change(std::move(on_change)) {}

void RestoreLayerStateCommand::execute() { _apply(plan.after, plan.before, hidden_after); }

void RestoreLayerStateCommand::undo() { _apply(plan.before, plan.after, hidden_before); }

// Serves both directions: execute and undo pass the same two property sets with their roles
// swapped, so the fallback is the state the layers are expected to be in beforehand.
void RestoreLayerStateCommand::_apply(const std::vector<LayerProps>& props, const std::vector<LayerProps>& fallback,
                                      const std::set<std::string>& hidden) {
    dxf::Document& d = doc_of(doc);
    {
        // The layers go back to the other set of properties before the error passes on.
        EditTransaction edit("layers");
        // Registered before the first write, because `apply_props` may fail with some layers
        // already changed; the handler then writes the whole fallback set.
        edit.on_rollback("the properties of the layers", [&] { layer_states_service().apply_props(d, fallback); });
        layer_states_service().apply_props(d, props);
        edit.commit();
    }
    if (!_on_change) return;
    try {
        _on_change(std::set<std::string>(hidden));
    } catch (const std::exception& e) {
        // The layers are already committed here, so a failing callback is only reported; passing
        // the error on would make a finished change look like a failed one.
        std::cerr << "[layer_states] レイヤ一覧を合わせられませんでした: " << e.what() << std::endl;
    }
}

std::string RestoreLayerStateCommand::description() const { return "レイヤ状態を戻す「" + name + "」"; }

// ---------------------------------------------------------------- transparency

ChangeTransparencyCommand::ChangeTransparencyCommand(EntityPtr entity_, double new_transparency_)
    : entity(std::move(entity_)), new_transparency(std::clamp(new_transparency_, 0.0, 1.0)) {}

void ChangeTransparencyCommand::execute() {
    if (!entity) throw dxf::DxfValueError("the command has no entity");
    const std::int64_t raw = dxf::colors::float_to_transparency(new_transparency);
    std::optional<std::int64_t> old_raw;
    if (auto stored = entity->get("transparency")) {
        if (const auto* value = std::get_if<std::int64_t>(&*stored)) old_raw = *value;
    }
    const bool had = entity->has("transparency");
    entity->set("transparency", raw);
    // Both undo fields are written after `set` has returned, so an execute that throws does not
    // replace what an earlier one recorded.
    _had_transparency = had;
    _old_raw = old_raw;
}

void ChangeTransparencyCommand::undo() {
    if (_had_transparency && _old_raw) {
        entity->set("transparency", *_old_raw);
    } else {
        // An entity that had no transparency gets the attribute removed, not set to opaque, which
        // would leave a value it never stored.
        entity->discard("transparency");
    }
}

std::string ChangeTransparencyCommand::description() const {
    // Cuts off the fraction instead of rounding: 0.375 gives 37.5 and shows as 37%.
    return "Transparency " + std::to_string(static_cast<long long>(std::trunc(new_transparency * 100.0))) + "%";
}

BatchLayerTransparencyCommand::BatchLayerTransparencyCommand(dxf::Document* doc,
                                                             const std::map<std::string, double>& transparencies)
    : _doc(doc) {
    // Out-of-range values are pulled to the nearest limit, so 1.4 becomes 1.0 and -0.2 becomes
    // 0.0.
    for (const auto& [layer, value] : transparencies) _map[layer] = std::clamp(value, 0.0, 1.0);
}

void BatchLayerTransparencyCommand::execute() {
    dxf::Document& d = doc_of(_doc);
    for (const auto& [name, value] : _map) {
        // Each layer has its own try block, so one that fails is logged and the rest are still
        // changed.
        try {
            dxf::RowPtr row = d.layers().find(name);
            if (!row) continue;
            // Copied before the new value is written. An empty optional recorded in `_old` means
            // the layer had no transparency data, while no entry at all means the layer was not
            // changed.
            std::optional<dxf::Tags> before;
            if (row->has_xdata(LAYER_TRANSPARENCY_APP)) before = row->get_xdata(LAYER_TRANSPARENCY_APP);
            dxf::Layer(row).set_transparency(value);
            // Reached only when the write succeeded, so undo does not touch layers that were
            // missing or failed.
            _old[name] = std::move(before);
        } catch (const std::exception&) {
            log_caught("layers", "レイヤ「" + name + "」の透過度を変えられませんでした");
        }
    }
}

void BatchLayerTransparencyCommand::undo() {
    dxf::Document& d = doc_of(_doc);
    // Walks the recorded layers, not the requested ones, and looks each up by name again, since
    // the row may have been removed or replaced since execute.
    for (const auto& [name, before] : _old) {
        try {
            dxf::RowPtr row = d.layers().find(name);
            if (!row) continue;
            if (before) {
                row->set_xdata(LAYER_TRANSPARENCY_APP, *before);
            } else {
                row->discard_xdata(LAYER_TRANSPARENCY_APP);
            }
        } catch (const std::exception&) {
            log_caught("layers", "レイヤ「" + name + "」の透過度を戻せませんでした");
        }
    }
}

std::string BatchLayerTransparencyCommand::description() const {
    // Counts the layers asked for, including those execute skipped.
    return "BatchLayerTransparency (" + std::to_string(_map.size()) + " layers)";
}

} // namespace pelmio
