#include "core/services/groups.h"

#include <algorithm>

#include "core/base/log.h"
#include "core/base/user_error.h"
#include "core/history/entity_refs.h"
#include "core/services/object_names.h"
#include "dxf/errors.h"
#include "dxf/named/dictionaries.h"

namespace pelmio {

namespace {

std::shared_ptr<GroupsService>& groups_slot() {
    static std::shared_ptr<GroupsService> service = std::make_shared<GroupsService>();
    return service;
}

/// The ACAD_GROUP dictionary when the drawing has one (never created here).
dxf::DictionaryPtr group_dict(dxf::Document& doc) {
    if (doc.dxfversion() < dxf::R2000 || !doc.rootdict()) return nullptr;
    return std::dynamic_pointer_cast<dxf::Dictionary>(doc.rootdict()->get_object("ACAD_GROUP"));
}

dxf::DxfKeyError missing_group(std::string_view name) {
    return dxf::DxfKeyError("グループ「" + std::string(name) + "」がありません");
}

bool in_modelspace(dxf::Document& doc, const EntityPtr& e) {
    return e->owner_value() == doc.modelspace().record_handle();
}

/// The key under which the dictionary files the group.
std::string stored_name_of(dxf::Document& doc, const dxf::GroupPtr& g) {
    for (auto& [name, each] : groups_service().iter_groups(doc)) {
        if (each == g) return name;
    }
    return {};
}

} // namespace

GroupsService& groups_service() { return *groups_slot(); }

void set_groups_service(std::shared_ptr<GroupsService> service) {
    groups_slot() = service ? std::move(service) : std::make_shared<GroupsService>();
}

std::vector<std::pair<std::string, dxf::GroupPtr>> GroupsService::iter_groups(dxf::Document& doc) {
    std::vector<std::pair<std::string, dxf::GroupPtr>> out;
    dxf::DictionaryPtr dict = group_dict(doc);
    if (!dict) return out;
    for (const auto& [name, handle] : dict->entries()) {
        auto g = std::dynamic_pointer_cast<dxf::Group>(doc.entitydb().get(handle));
        if (g && g->is_alive()) out.emplace_back(name, g);
    }
    return out;
}

std::pair<std::optional<std::string>, dxf::GroupPtr> GroupsService::find(dxf::Document& doc, std::string_view name) {
    const std::string key = dxf::name_key(name);
    for (auto& [stored, g] : iter_groups(doc)) {
        if (dxf::name_key(stored) == key) return {stored, g};
    }
    return {std::nullopt, nullptr};
}

dxf::GroupPtr GroupsService::create(dxf::Document& doc, std::string_view name, const std::vector<EntityPtr>& entities,
                                    std::string_view description, bool unnamed, bool selectable) {
    if (doc.dxfversion() < dxf::R2000 || !doc.rootdict()) throw UserError("この図面にはグループを残せません");
    const std::string wanted = unnamed ? std::string(name) : trimmed_name(name);
    if (auto [stored, g] = find(doc, wanted); g) {
        throw UserError("「" + *stored + "」という名前のグループがすでにあります");
    }
    if (!unnamed) {
        if (auto problem = name_rule_problem(wanted, {})) throw UserError(*problem);
    }
    std::vector<EntityPtr> members;
    for (const EntityPtr& e : entities) {
        if (!still_in_drawing(e) || std::find(members.begin(), members.end(), e) != members.end()) continue;
        if (!in_modelspace(doc, e)) throw UserError("グループにできない図形があります (モデル空間の図形だけを選んでください)");
        members.push_back(e);
    }
    dxf::GroupCollection groups(doc);
    // Made as an unnamed group first: its own name may be one that the table
    // rules refuse (an unnamed "*A3" of another program).
    dxf::GroupPtr g = groups.new_group({}, description, selectable);
    try {
        const std::string auto_name = stored_name_of(doc, g);
        if (!wanted.empty() && auto_name != wanted) dxf::rename_entry(*group_dict(doc), auto_name, wanted);
        g->set("unnamed", std::int64_t{unnamed ? 1 : 0});
        g->set_data(members);
    } catch (const dxf::DxfValueError&) {
        log_caught("groups", "グループを作れませんでした");
        groups.delete_group(stored_name_of(doc, g));
        throw UserError("グループにできない図形があります (モデル空間の図形だけを選んでください)");
    }
    return g;
}

GroupSnapshot GroupsService::remove(dxf::Document& doc, std::string_view name) {
    auto [stored, g] = find(doc, name);
    if (!g) throw missing_group(name);
    GroupSnapshot snap{*stored, g->description(), g->unnamed(), g->selectable(), {}};
    for (const EntityPtr& e : g->members()) {
        if (still_in_drawing(e)) snap.members.push_back(e);
    }
    dxf::GroupCollection(doc).delete_group(*stored);
    return snap;
}

dxf::GroupPtr GroupsService::restore(dxf::Document& doc, const GroupSnapshot& snapshot) {
    std::vector<EntityPtr> live;
    for (const EntityPtr& e : snapshot.members) {
        if (still_in_drawing(e)) live.push_back(e);
    }
    return create(doc, snapshot.name, live, snapshot.description, snapshot.unnamed, snapshot.selectable);
}

bool GroupsService::rename(dxf::Document& doc, std::string_view old_name, std::string_view new_name) {
    auto [stored, g] = find(doc, old_name);
    if (!g) throw missing_group(old_name);
    const std::string wanted = trimmed_name(new_name);
    const std::string stored_name = *stored;
    auto taken = [&](std::string_view n) {
        auto [other_name, other] = find(doc, n);
        return other && other != g;
    };
    if (auto problem = name_rule_problem(wanted, taken)) throw UserError(*problem);
    const bool was_unnamed = g->unnamed();
    if (wanted != stored_name) dxf::rename_entry(*group_dict(doc), stored_name, wanted);
    g->set("unnamed", std::int64_t{0});
    return was_unnamed;
}

void GroupsService::rename_back(dxf::Document& doc, std::string_view current, std::string_view old_name,
                                bool was_unnamed) {
    auto [stored, g] = find(doc, current);
    if (!g) throw missing_group(current);
    auto [other_name, other] = find(doc, old_name);
    if (other && other != g) throw UserError(name_taken_message(old_name));
    if (*stored != old_name) dxf::rename_entry(*group_dict(doc), *stored, old_name);
    g->set("unnamed", std::int64_t{was_unnamed ? 1 : 0});
}

} // namespace pelmio
