/*
 * Walks the entity references of a command tree through callbacks and answers field queries on top
 * of that walk. A walk starts at a root command, whose visit_entity_refs calls back into the
 * visitor once per field; nested commands recurse the same way. The level, path and current
 * command are shared state that each step saves and restores around its descent. The record of
 * entered objects is not restored, which stops cycles and repeated visits.
 */
#include "core/history/command.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "dxf/errors.h"

namespace pelmio {

EntityRefVisitor::EntityRefVisitor(RefFn on_ref, CommandFn on_command, bool commands_only)
    : _on_ref(std::move(on_ref)), _on_command(std::move(on_command)), _commands_only(commands_only) {}

bool EntityRefVisitor::enter(const void* identity) {
    // Up to 16 identities are searched linearly in the short list. The 17th distinct one copies
    // those 16 into the set and joins them; from then on a non-empty set is the sign that only the
    // set counts.
    constexpr std::size_t FEW = 16;
    if (_visited.empty()) {
        if (entered(identity)) return false;
        if (_visited_few.size() < FEW) {
            _visited_few.push_back(identity);
            return true;
        }
        _visited.insert(_visited_few.begin(), _visited_few.end());
    }
    return _visited.insert(identity).second;
}

bool EntityRefVisitor::entered(const void* identity) const {
    if (!_visited.empty()) return _visited.count(identity) != 0;
    return std::find(_visited_few.begin(), _visited_few.end(), identity) != _visited_few.end();
}

// With "plan" on the path and the field "touched" the result is "plan.touched". An empty field
// gives the bare path, which ref_map uses for its keys.
std::string EntityRefVisitor::path_of(std::string_view field) const {
    std::string out;
    for (const std::string& part : _path) {
        if (!out.empty()) out += '.';
        out += part;
    }
    if (!field.empty()) {
        if (!out.empty()) out += '.';
        out += field;
    }
    return out;
}

void EntityRefVisitor::walk(Command& root) {
    const int saved_level = _level;
    const int saved_depth = _command_depth;
    std::vector<std::string> saved_path;
    // The path is swapped out and put back at the end, so field paths start afresh at each root.
    // The entered objects and the command counter carry over: a second walk with the same visitor
    // skips what it has met and numbers on.
    saved_path.swap(_path);
    Command* const saved_current = _current;
    const std::size_t saved_index = _current_index;
    _level = 0;
    _command_depth = 0;
    _current = &root;
    if (enter(&root) && (!_on_command || _on_command(root, 0))) {
        _current_index = _entered_commands++;
        root.visit_entity_refs(*this);
    }
    _path.swap(saved_path);
    _level = saved_level;
    _command_depth = saved_depth;
    _current = saved_current;
    _current_index = saved_index;
}

void EntityRefVisitor::ref(std::string_view field, EntityPtr& slot) {
    if (_commands_only || !_on_ref) return;
    _on_ref(path_of(field), slot);
}

void EntityRefVisitor::refs(std::string_view field, std::vector<EntityPtr>& list) {
    const int level = _level + 1;
    if (_commands_only || !_on_ref || level > MAX_ENTER_LEVEL || !enter(&list)) return;
    const int saved = _level;
    _level = level;
    const std::string path = path_of(field);
    for (EntityPtr& e : list) _on_ref(path, e);
    _level = saved;
}

void EntityRefVisitor::command(std::string_view, CommandPtr& slot) {
    if (!slot) return;
    const int level = _level + 1;
    const int depth = _command_depth + 1;
    // The limit counts levels normally but command depth in commands-only mode. Each nested batch
    // costs two levels, one for the list and one for the member, so members at depths 1, 2 and 3
    // lie at levels 2, 4 and 6, and the list below that is not entered. In commands-only mode
    // members down to depth 6 are entered.
    if (_commands_only ? depth > MAX_ENTER_LEVEL + 1 : level > MAX_ENTER_LEVEL + 1) {
        _pruned = true;
        return;
    }
    if (entered(slot.get())) return;
    const bool may_enter = _commands_only ? depth <= MAX_ENTER_LEVEL : level <= MAX_ENTER_LEVEL;
    // A command one step past the limit is still reported to the callback, then marked as pruned
    // and not entered. One that the callback declines is not recorded as entered, so another slot
    // holding it reports it again.
    const bool wants = !_on_command || _on_command(*slot, depth);
    if (!may_enter) _pruned = true;
    if (!may_enter || !wants) return;
    enter(slot.get());
    const int saved_level = _level;
    const int saved_depth = _command_depth;
    std::vector<std::string> saved_path;
    saved_path.swap(_path);
    Command* const saved_current = _current;
    const std::size_t saved_index = _current_index;
    _level = level;
    _command_depth = depth;
    _current = slot.get();
    // Numbered before its fields are visited, which gives pre-order; declined commands use up no
    // number.
    _current_index = _entered_commands++;
    slot->visit_entity_refs(*this);
    _path.swap(saved_path);
    _level = saved_level;
    _command_depth = saved_depth;
    _current = saved_current;
    _current_index = saved_index;
}

void EntityRefVisitor::commands(std::string_view field, std::vector<CommandPtr>& list) {
    const int level = _level + 1;
    if (!_commands_only && level > MAX_ENTER_LEVEL) return;
    if (!enter(&list)) return;
    const int saved = _level;
    _level = level;
    // Members are one command level below their batch, whatever the list's level.
    for (CommandPtr& c : list) command(field, c);
    _level = saved;
}

void EntityRefVisitor::record(std::string_view field, const void* identity, const std::function<void()>& body) {
    const int level = _level + 1;
    if (_commands_only || level > MAX_ENTER_LEVEL || !enter(identity)) return;
    const int saved = _level;
    _level = level;
    _path.emplace_back(field);
    body();
    _path.pop_back();
    _level = saved;
}

void EntityRefVisitor::ref_set(std::string_view field, std::set<EntityPtr>& set) {
    const int level = _level + 1;
    if (_commands_only || !_on_ref || level > MAX_ENTER_LEVEL) return;
    const std::string path = path_of(field);
    // Replacements are collected first and applied after the loop, because set elements are const
    // and changing the set while iterating could visit a new member too. Two members replaced by
    // the same entity merge into one.
    std::vector<std::pair<EntityPtr, EntityPtr>> swaps;
    for (const EntityPtr& e : set) {
        EntityPtr now = e;
        _on_ref(path, now);
        if (now != e) swaps.emplace_back(e, now);
    }
    for (auto& [old_e, new_e] : swaps) {
        set.erase(old_e);
        set.insert(new_e);
    }
}

Command::~Command() = default;

// typeid on the object gives its dynamic type, so derived commands need no override to get their
// own name.
std::string Command::class_name() const { return short_type_name(typeid(*this)); }

std::string short_type_name(const std::type_info& type) {
    const char* mangled = type.name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // When demangling fails the raw name is used. The demangled buffer comes from malloc, hence
    // the free below, which accepts null as well.
    std::string name = (status == 0 && demangled) ? demangled : mangled;
    std::free(demangled);
    // Cutting after the last "::" turns "pelmio::MoveEntityCommand" into "MoveEntityCommand".
    const auto colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

std::string Command::description() const { return class_name(); }

EntityPtr entity_field(Command& cmd, std::string_view field) {
    EntityPtr found;
    EntityRefVisitor v(
        [&](std::string_view path, EntityPtr& slot) {
            // The first non-null entity wins, so for a list field this is its first filled
            // element. The second callback admits only depth 0, which keeps equally named fields
            // of nested commands out.
            if (!found && path == field) found = slot;
        },
        [](Command&, int depth) { return depth == 0; });
    v.walk(cmd);
    return found;
}

std::vector<EntityPtr> entities_of_fields(Command& cmd, const std::vector<std::string_view>& fields) {
    // One bucket per requested field keeps the order of `fields` whatever order the command
    // reports in: asking for "copied", then "entity" puts the copies first. An entity held by two
    // of the fields appears twice.
    std::vector<std::vector<EntityPtr>> per_field(fields.size());
    EntityRefVisitor v(
        [&](std::string_view path, EntityPtr& slot) {
            if (!slot) return;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i] == path) per_field[i].push_back(slot);
            }
        },
        [](Command&, int depth) { return depth == 0; });
    v.walk(cmd);
    std::vector<EntityPtr> out;
    for (auto& list : per_field) out.insert(out.end(), list.begin(), list.end());
    return out;
}

dxf::BlockLayout& modelspace_of(dxf::Document* doc) {
    if (!doc) throw dxf::DxfValueError("the command has no drawing");
    return doc->modelspace();
}

} // namespace pelmio
