/*
 * Holds GROUP objects as lists of member handles and manages them through the ACAD_GROUP
 * dictionary. Membership is kept on both sides: the group lists the entity's handle, and the
 * entity lists the group's handle among its reactors, so the editing methods change both. Methods
 * that take entities in run check before anything changes. Handles are resolved through the
 * document's entity database only when needed, so a list may hold some that lead nowhere.
 * GroupCollection finds groups by walking the dictionary entries.
 */
#include "dxf/named/groups.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>

#include "dxf/errors.h"

namespace pelmio::dxf {

namespace {

using G = Schema::Group;
using schema_builders::def;

// Attribute positions in group_schema, counted across its groups; the first group has none, so
// description is 0. Reordering the def lines there means changing these too.
constexpr std::size_t DESCRIPTION = 0, UNNAMED = 1, SELECTABLE = 2;

/// Groups are also read on the thread that opens a drawing.
std::atomic<std::uint64_t> member_edit_count{0};

// Relaxed order suffices because only the count matters; it does not order accesses to the member
// lists between threads.
void note_member_edit() noexcept { member_edit_count.fetch_add(1, std::memory_order_relaxed); }

} // namespace

Group::Group(const Schema& s) : DxfObject(s) { note_member_edit(); }

// Written out so that a copy counts too: it brings its members into a new group without passing
// through extend.
Group::Group(const Group& other) : DxfObject(other), _members(other._members) { note_member_edit(); }

std::uint64_t Group::member_edits() noexcept { return member_edit_count.load(std::memory_order_relaxed); }

const Schema& group_schema() {
    static const Schema s("GROUP", {G{{""}, {}},
                                    G{{"AcDbGroup"},
                                      {def("description", 300, AttrType::String, std::string()),
                                       def("unnamed", 70, AttrType::Int, std::int64_t{0}),
                                       def("selectable", 71, AttrType::Int, std::int64_t{1})}}});
    return s;
}

std::string Group::description() const { return std::string(attribs().get_text(DESCRIPTION).value_or("")); }
bool Group::unnamed() const { return attribs().get_int(UNNAMED).value_or(0) != 0; }
bool Group::selectable() const { return attribs().get_int(SELECTABLE).value_or(1) != 0; }
void Group::set_description(std::string_view text) { attribs().set_text(DESCRIPTION, text, AttrType::String); }
void Group::set_selectable(bool on) { attribs().set_int(SELECTABLE, on ? 1 : 0); }

// Since dead and unresolved handles are left out, a position in this result need not match the
// index that insert, replace_at and remove_at take.
std::vector<EntityPtr> Group::members() const {
    std::vector<EntityPtr> out;
    if (!doc()) return out;
    for (const std::string& h : _members) {
        auto e = std::dynamic_pointer_cast<Entity>(doc()->entitydb().get(h));
        if (e && e->is_alive()) out.push_back(e);
    }
    return out;
}

void Group::check(const std::vector<EntityPtr>& entities) const {
    Document* d = doc();
    if (!d || !handle_value()) throw DxfValueError("the group is not stored in a drawing");
    for (const EntityPtr& e : entities) {
        if (!e) throw DxfValueError("a group member cannot be null");
        if (!e->is_alive()) throw DxfValueError("a deleted entity cannot join a group");
        if (e->doc() != d) throw DxfValueError("an entity of another drawing cannot join the group");
        // The database must lead from the handle back to this same object, so a copy that merely
        // carries a used handle is refused.
        if (!e->handle_value() || d->entitydb().get(e->handle_value()) != e) {
            throw DxfValueError("a virtual entity cannot join a group");
        }
        // Being stored is not enough: the owner must be a block layout that lists the entity.
        BlockLayoutPtr space = d->blocks().by_record_handle(e->owner_value());
        if (!space || space->index_of(e) < 0) throw DxfValueError("an entity outside every layout cannot join a group");
    }
}

void Group::set_data(const std::vector<EntityPtr>& entities) {
    // Checked before clear, or a bad entity would leave the group emptied; extend then repeats the
    // check.
    check(entities);
    clear();
    extend(entities);
}

void Group::extend(const std::vector<EntityPtr>& entities) {
    check(entities);
    const std::string me = handle();
    std::unordered_set<std::string> have(_members.begin(), _members.end());
    for (const EntityPtr& e : entities) {
        // The set's insert reports false for a handle already seen, which skips current members as
        // well as repeats inside the argument.
        if (!have.insert(e->handle()).second) continue;
        _members.push_back(e->handle());
        note_member_edit();
        const auto reactors = e->reactors();
        if (std::find(reactors.begin(), reactors.end(), me) == reactors.end()) e->append_reactor(me);
    }
}

bool Group::remove(const EntityPtr& e) {
    if (!e) return false;
    auto it = std::find(_members.begin(), _members.end(), e->handle());
    if (it == _members.end()) return false;
    _members.erase(it);
    note_member_edit();
    e->discard_reactor(handle());
    return true;
}

void Group::clear() {
    const std::string me = handle();
    // Must run before _members is emptied, since members() resolves the entities from it.
    for (const EntityPtr& e : members()) e->discard_reactor(me);
    _members.clear();
    note_member_edit();
}

bool Group::insert(std::size_t index, const EntityPtr& e) {
    check({e});
    if (std::find(_members.begin(), _members.end(), e->handle()) != _members.end()) return false;
    // With three members an index of 10 becomes 3, which appends.
    index = std::min(index, _members.size());
    _members.insert(_members.begin() + static_cast<std::ptrdiff_t>(index), e->handle());
    note_member_edit();
    const std::string me = handle();
    const auto reactors = e->reactors();
    if (std::find(reactors.begin(), reactors.end(), me) == reactors.end()) e->append_reactor(me);
    return true;
}

void Group::replace_at(std::size_t index, const EntityPtr& e) {
    if (index >= _members.size()) throw DxfValueError("no group member at " + std::to_string(index));
    check({e});
    const std::string me = handle();
    if (doc()) {
        auto old = std::dynamic_pointer_cast<Entity>(doc()->entitydb().get(_members[index]));
        if (old && old != e) old->discard_reactor(me);
    }
    _members[index] = e->handle();
    note_member_edit();
    const auto reactors = e->reactors();
    if (std::find(reactors.begin(), reactors.end(), me) == reactors.end()) e->append_reactor(me);
}

std::string Group::remove_at(std::size_t index) {
    if (index >= _members.size()) throw DxfValueError("no group member at " + std::to_string(index));
    // Copied first, because the handle is needed after the erase, both to find the entity and to
    // return.
    std::string h = _members[index];
    _members.erase(_members.begin() + static_cast<std::ptrdiff_t>(index));
    note_member_edit();
    if (doc()) {
        if (auto e = std::dynamic_pointer_cast<Entity>(doc()->entitydb().get(h))) e->discard_reactor(handle());
    }
    return h;
}

void Group::collect_handles(std::vector<std::string>& out) const {
    DxfObject::collect_handles(out);
    out.insert(out.end(), _members.begin(), _members.end());
}

void Group::visit_typed_pointers(const TypedPointerVisitor& f) {
    // The visitor gets each handle by reference and may rewrite it. One it leaves empty drops out,
    // but only after the loop, as erasing inside would disturb the iteration.
    for (std::string& h : _members) f(PointerTarget::Entity, 340, h);
    if (std::erase_if(_members, [](const std::string& h) { return h.empty(); })) note_member_edit();
}

bool Group::load_data_tag(std::size_t subclass, const Tag& tag) {
    // Member handles are taken from the unnamed schema group (0) as well as from AcDbGroup (1),
    // but export_data writes them only under AcDbGroup.
    if (tag.code != 340 || (subclass != 1 && subclass != 0)) return false;
    _members.push_back(tag.value);
    note_member_edit();
    return true;
}

void Group::export_data(std::size_t subclass, Tags& out, const WriteContext&) const {
    if (subclass != 1) return;
    for (const std::string& h : _members) out.emplace_back(340, h);
}

// ---------------------------------------------------------------- collection

GroupCollection::GroupCollection(Document& doc) : _doc(doc) {
    // Checked before required_dict, which would create a missing dictionary in a drawing too old
    // for groups.
    if (doc.dxfversion() < R2000) throw DxfVersionError("groups need DXF R2000 or later");
    _dict = doc.objects().required_dict("ACAD_GROUP");
}

// Counts dictionary entries, including any that entries() skips because they lead to no Group.
std::size_t GroupCollection::size() const { return _dict->size(); }

std::vector<std::pair<std::string, GroupPtr>> GroupCollection::entries() const {
    std::vector<std::pair<std::string, GroupPtr>> out;
    for (const auto& [name, h] : _dict->entries()) {
        if (auto g = std::dynamic_pointer_cast<Group>(_doc.entitydb().get(h))) out.emplace_back(name, g);
    }
    return out;
}

// Looks at the raw entries, so a name whose entry leads to no Group counts as taken although get
// throws for it.
bool GroupCollection::has(std::string_view name) const {
    const std::string key = name_key(name);
    for (const auto& [n, h] : _dict->entries()) {
        if (name_key(n) == key) return true;
    }
    return false;
}

GroupPtr GroupCollection::get(std::string_view name) const {
    const std::string key = name_key(name);
    for (const auto& [n, g] : entries()) {
        if (name_key(n) == key) return g;
    }
    throw DxfKeyError("no group '" + std::string(name) + "'");
}

GroupPtr GroupCollection::new_group(std::string_view name, std::string_view description, bool selectable) {
    std::string n(name);
    const bool unnamed = n.empty();
    if (unnamed) {
        // Takes the lowest free number: with *A1 and *A3 present, the result is *A2.
        for (int i = 1;; ++i) {
            n = "*A" + std::to_string(i);
            if (!has(n)) break;
        }
    } else {
        if (!is_valid_table_name(n)) throw DxfValueError("invalid group name '" + n + "'");
        if (has(n)) throw DxfKeyError("group '" + n + "' exists");
    }
    auto g = std::make_shared<Group>();
    g->set_owner(_dict->handle_value());
    // Stored before the lines below read g->handle(), which the dictionary entry needs.
    _doc.objects().add_object(g);
    g->set_reactors({_dict->handle()});
    g->set_description(description);
    g->attribs().set_int(UNNAMED, unnamed ? 1 : 0);
    g->set_selectable(selectable);
    _dict->set_entry(n, g->handle());
    return g;
}

void GroupCollection::delete_group(std::string_view name) {
    GroupPtr g = get(name);
    // Members drop the group's handle from their reactors while the group is still stored and can
    // resolve them.
    g->clear();
    for (const auto& [n, h] : _dict->entries()) {
        if (h == g->handle()) {
            // The key is copied and the loop ends at once, since the removal may change the
            // entries being walked.
            _dict->remove_entry(std::string(n));
            break;
        }
    }
    _doc.objects().delete_object(g);
}

void GroupCollection::clear() {
    // entries() returns a list of its own, so deleting groups does not disturb this loop.
    for (const auto& [n, g] : entries()) delete_group(n);
}

std::vector<GroupPtr> GroupCollection::groups_of(const Entity& e) const {
    std::vector<GroupPtr> out;
    const std::string h = e.handle();
    for (const auto& [n, g] : entries()) {
        if (std::find(g->handles().begin(), g->handles().end(), h) != g->handles().end()) out.push_back(g);
    }
    return out;
}

} // namespace pelmio::dxf
