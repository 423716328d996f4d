/*
 * Counts the named views, layer states, groups and images of one drawing and carries the first
 * three into another, reporting how many were copied and how many lost. Two small readers walk a
 * dictionary under the root dictionary and pass on only live objects of the expected type, so
 * counting and copying see the same set. Each copy loop catches a failure per item, prints it,
 * counts that item as lost and goes on with the next. Callers reach the service through one
 * replaceable slot that is never empty.
 */
#include "modules/version_save/named_items.h"

#include <iostream>
#include <unordered_map>

#include "core/base/log.h"
#include "core/services/groups.h"
#include "core/services/layer_states.h"
#include "dxf/errors.h"
#include "dxf/named/groups.h"
#include "modules/print_frame/print_frame.h"

namespace pelmio {

namespace {

// The static is built on the first call, so the slot is filled no matter how early it is asked
// for. It returns a reference because set_named_items_copy assigns through it.
std::shared_ptr<NamedItemsCopy>& service_slot() {
    static std::shared_ptr<NamedItemsCopy> service = std::make_shared<NamedItemsCopy>();
    return service;
}

/// A VIEW row of paper space (flag 1).
bool is_paper_view(const dxf::TableRow& row) {
    // A missing value, or one that is not a 64-bit integer, makes the view count as a model-space
    // view. Flags 5 has bit 1 set and means paper space; flags 4 does not.
    const auto v = row.get("flags");
    const auto* flags = v ? std::get_if<std::int64_t>(&*v) : nullptr;
    return flags && (*flags & 1);
}

dxf::DictionaryPtr root_entry(const dxf::Document& doc, std::string_view key) {
    // A drawing without a root dictionary and an entry that is not a dictionary both end as null,
    // which the two readers below turn into an empty list.
    if (!doc.rootdict()) return nullptr;
    return std::dynamic_pointer_cast<dxf::Dictionary>(doc.rootdict()->get_object(key));
}

/// (stored name, XRECORD) of every layer state in dictionary order.
std::vector<std::pair<std::string, std::shared_ptr<dxf::XRecord>>> states_of(const dxf::Document& doc) {
    std::vector<std::pair<std::string, std::shared_ptr<dxf::XRecord>>> out;
    dxf::DictionaryPtr dict = root_entry(doc, LayerStatesService::DICT_NAME);
    if (!dict) return out;
    for (const auto& [name, handle] : dict->entries()) {
        // The dictionary stores handles, so each is resolved through the entity database. An entry
        // that leads to another type or to an erased object is skipped here and therefore appears
        // in neither number of a CopyCount.
        auto record = std::dynamic_pointer_cast<dxf::XRecord>(doc.entitydb().get(handle));
        if (record && record->is_alive()) out.emplace_back(name, record);
    }
    return out;
}

// Reads like states_of. The name handed out is the dictionary key, and copy_groups creates the new
// group under it.
std::vector<std::pair<std::string, dxf::GroupPtr>> groups_of(const dxf::Document& doc) {
    std::vector<std::pair<std::string, dxf::GroupPtr>> out;
    dxf::DictionaryPtr dict = root_entry(doc, "ACAD_GROUP");
    if (!dict) return out;
    for (const auto& [name, handle] : dict->entries()) {
        auto g = std::dynamic_pointer_cast<dxf::Group>(doc.entitydb().get(handle));
        if (g && g->is_alive()) out.emplace_back(name, g);
    }
    return out;
}

} // namespace

int NamedItemsCopy::model_views(const dxf::Document& source) {
    int n = 0;
    // Unnamed views count as well, so for the same source this equals the copied plus the lost
    // views of copy_views.
    for (const dxf::RowPtr& row : source.table("VIEW")) {
        if (!is_paper_view(*row)) ++n;
    }
    return n;
}

CopyCount NamedItemsCopy::copy_views(const dxf::Document& source, dxf::Document& target) {
    CopyCount out{0, 0};
    dxf::Table& views = target.views();
    for (const dxf::RowPtr& row : source.table("VIEW")) {
        if (is_paper_view(*row)) continue;
        const std::string name = row->name();
        if (name.empty() || views.has(name)) {
            ++out.second;
            continue;
        }
        try {
            dxf::RowPtr copy = views.add(name);
            for (const auto& [attr, value] : row->all_set()) {
                // The name was already given by add. Handles identify objects within one drawing
                // only, so a source handle could point at an unrelated object in the target.
                if (attr == "name" || attr.find("handle") != std::string::npos) continue;
                // The inner try limits a DxfError to the one attribute: the view still counts as
                // copied. Any other standard exception reaches the outer catch and loses the view.
                try {
                    copy->set(attr, value);
                } catch (const dxf::DxfError&) {
                    // an attribute the target version lacks
                    log_caught("版を指定して保存", "the field " + std::string(attr) + " of view " + name + " was not copied");
                }
            }
            // Has to follow the loop, which may just have copied the source's own value.
            if (copy->is_supported("ucs")) copy->set("ucs", std::int64_t{0});
            ++out.first;
        } catch (const std::exception& e) {
            std::cerr << "[named_views] ビュー「" << name << "」を写せませんでした: " << e.what() << '\n';
            ++out.second;
        }
    }
    return out;
}

std::vector<std::string> NamedItemsCopy::list_states(const dxf::Document& source) {
    std::vector<std::string> out;
    for (const auto& [name, record] : states_of(source)) out.push_back(name);
    return out;
}

CopyCount NamedItemsCopy::copy_states(const dxf::Document& source, dxf::Document& target) {
    CopyCount out{0, 0};
    for (const auto& [name, record] : states_of(source)) {
        try {
            layer_states_service().put_tags(target, name, record->data(), false);
            ++out.first;
        } catch (const std::exception& e) {
            std::cerr << "[layer_states] レイヤ状態「" << name << "」を写せませんでした: " << e.what() << '\n';
            ++out.second;
        }
    }
    return out;
}

int NamedItemsCopy::count_groups(const dxf::Document& source) { return static_cast<int>(groups_of(source).size()); }

CopyCount NamedItemsCopy::copy_groups(const dxf::Document& source, dxf::Document& target,
                                      const std::vector<dxf::EntityPtr>& source_entities,
                                      const std::vector<dxf::EntityPtr>& target_entities) {
    const auto groups = groups_of(source);
    const int n = static_cast<int>(groups.size());
    // The position in the lists is the only link between an entity and its copy, so with unequal
    // lengths no pair can be relied on. With 3 groups the result is {0, 3}.
    if (source_entities.size() != target_entities.size()) return {0, n};
    std::unordered_map<const dxf::Entity*, dxf::EntityPtr> copy_of;
    for (std::size_t i = 0; i < source_entities.size(); ++i) {
        // Catches lists that are shifted against each other: LINE, CIRCLE against CIRCLE, LINE
        // stops at the first pair. No group has been created yet, so the target stays without
        // partial results.
        if (source_entities[i]->dxftype() != target_entities[i]->dxftype()) return {0, n};
        // The key is the address, so group members are found only if they are the very objects in
        // source_entities. For an entity listed twice the first pair stays.
        copy_of.emplace(source_entities[i].get(), target_entities[i]);
    }
    CopyCount out{0, 0};
    for (const auto& [name, group] : groups) {
        std::vector<dxf::EntityPtr> members;
        for (const dxf::EntityPtr& m : group->members()) {
            // Members without a copy drop out without being counted. A group of 5 with 3 copied
            // members becomes a group of 3 and counts as copied; only a group left with none is
            // lost.
            if (auto it = copy_of.find(m.get()); it != copy_of.end()) members.push_back(it->second);
        }
        if (members.empty()) {
            ++out.second;
            continue;
        }
        try {
            groups_service().create(target, name, members, group->description(), group->unnamed(), group->selectable());
            ++out.first;
        } catch (const std::exception& e) {
            std::cerr << "[groups] グループ「" << name << "」を写せませんでした: " << e.what() << '\n';
            ++out.second;
        }
    }
    return out;
}

int NamedItemsCopy::count_images(const dxf::Document& source) {
    return static_cast<int>(source.modelspace().query_type("IMAGE").size());
}

int NamedItemsCopy::copy_images(const dxf::Document&, dxf::Document&, const std::filesystem::path&) { return 0; }

bool NamedItemsCopy::store_print_frame(const dxf::Document& source, dxf::Document& target) {
    return print_frame::store_print_frame(source, target);
}

// The reference is good only as long as the service stays in the slot; a later
// set_named_items_copy may destroy the object behind it.
NamedItemsCopy& named_items_copy() { return *service_slot(); }

void set_named_items_copy(std::shared_ptr<NamedItemsCopy> service) {
    // Null is replaced by a fresh built-in service, which is why named_items_copy can dereference
    // the slot without a check.
    service_slot() = service ? std::move(service) : std::make_shared<NamedItemsCopy>();
}

} // namespace pelmio
