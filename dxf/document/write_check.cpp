/*
 * Walks a DXF tag stream with a small state machine and collects faults in handles, ownership and
 * layout links as lines of text. add() cuts the stream into objects at code 0, object_tag()
 * gathers what one object says of itself, and end_object() records its handle and compares its
 * owner with the table, block or compound entity open at that moment. These steps share the
 * current object and section state, so tags must arrive in file order. Pointers may lead forward
 * and are resolved in finish(), which comes last. Files before R2000 are judged only on handles,
 * pointers and $HANDSEED.
 */
#include "dxf/document/write_check.h"

#include <atomic>
#include <iostream>

#include "dxf/document/tables.h"
#include "dxf/errors.h"

namespace pelmio::dxf {

namespace {

// Atomic because the mode is process-wide while saves may run on several threads. The writer's
// sink reads it when deciding whether to check, and report_write_check() reads it again, so a
// change during a save can alter what happens to the findings but not whether they are collected.
std::atomic<WriteCheckMode> g_mode{WriteCheckMode::Log};

// Findings past this number are only counted: 130 of them leave finish() as 100 lines and "... and
// 30 more".
constexpr std::size_t MAX_FINDINGS = 100;
/// Handles below this (and below $HANDSEED) are looked up in a plain table.
constexpr Handle DENSE_LIMIT = Handle{1} << 22;

} // namespace

void set_write_check_mode(WriteCheckMode mode) noexcept { g_mode.store(mode); }
WriteCheckMode write_check_mode() noexcept { return g_mode.load(); }

void WriteCheck::finding(std::string s) {
    if (_findings.size() < MAX_FINDINGS) _findings.push_back(std::move(s));
    else ++_more;
}

const std::uint32_t* WriteCheck::type_of(Handle h) const {
    // Type indices of real objects start at 1, because _types begins with an empty string; that
    // frees 0 to mark an unused slot.
    if (h < _dense.size()) return _dense[h] ? &_dense[h] : nullptr;
    auto it = _sparse.find(h);
    return it == _sparse.end() ? nullptr : &it->second;
}

// A handle that comes twice keeps the type of its first object, so the finding can name both
// types.
const std::uint32_t* WriteCheck::insert_handle(Handle h, std::uint32_t type) {
    if (h < _dense.size()) {
        if (_dense[h]) return &_dense[h];
        _dense[h] = type;
        return nullptr;
    }
    auto [it, added] = _sparse.try_emplace(h, type);
    return added ? nullptr : &it->second;
}

std::string WriteCheck::who(Handle h) const {
    const std::uint32_t* t = type_of(h);
    return (t ? _types[*t] : std::string("object")) + " " + handle_hex(h);
}

// The current object has no entry in the handle table until end_object(), so who() could not name
// its type yet.
std::string WriteCheck::who_current() const {
    return _cur.has_handle && _cur.handle ? _cur.type + " " + handle_hex(_cur.handle) : _cur.type + " (no handle)";
}

void WriteCheck::add(const Tag& t) {
    if (t.code == 0) {
        // The finished object must be judged before the section, table or block state below moves
        // on, since its owner is compared with that state.
        if (_in_object) end_object();
        const std::string_view v = t.value; // compares the length first
        if (v == "SECTION") {
            _section_name_next = true;
        } else if (v == "ENDSEC") {
            _section = Section::None;
            _block_record = 0;
            _parent = 0;
        } else if (v == "ENDTAB") {
            _table_head = 0;
        } else if (_section == Section::Tables || _section == Section::Blocks || _section == Section::Entities ||
                   _section == Section::Objects) {
            begin_object(t.value); // sections the library does not know are written as read
        }
        return;
    }
    if (_section_name_next) {
        // Cleared whatever the tag is: only the tag right after SECTION can name it, and a later
        // code 2 belongs to something else.
        _section_name_next = false;
        if (t.code == 2) {
            const std::string_view n = t.value;
            _section = n == "HEADER" ? Section::Header
                     : n == "CLASSES" ? Section::Classes
                     : n == "TABLES" ? Section::Tables
                     : n == "BLOCKS" ? Section::Blocks
                     : n == "ENTITIES" ? Section::Entities
                     : n == "OBJECTS" ? Section::Objects
                                       : Section::Other;
            return;
        }
    }
    if (_section == Section::Header) {
        if (t.code == 9) {
            _header_var = t.value;
        } else if (t.code == 5 && std::string_view(_header_var) == "$HANDSEED") {
            _seed = parse_handle(t.value).value_or(0);
            // The header comes before the objects, so the table is sized before a handle is
            // recorded. A seed of 2F gives 47 slots for handles up to 2E; 2F and above go to the
            // map, as does every handle when the seed exceeds the limit. An unreadable seed counts
            // as 0, which leaves the table empty and skips the seed comparison in finish().
            if (_seed <= DENSE_LIMIT) _dense.assign(_seed, 0);
        } else if (is_pointer_code(t.code) && !is_null_handle(t.value)) {
            if (auto h = parse_handle(t.value)) _header_pointers.emplace_back(_header_var, *h);
            else finding("header " + _header_var + " points at '" + t.value + "', which is not a handle");
        }
        return;
    }
    if (_in_object) object_tag(t);
}

// _cur is reused for every object, so each field has to be reset here; a new field left out would
// carry the last object's owner or name into the next.
void WriteCheck::begin_object(const std::string& type) {
    _in_object = true;
    _cur.type = type;
    _cur.tags = 0;
    _cur.handle = 0;
    _cur.has_handle = false;
    _cur.owner = 0;
    _cur.has_owner = false;
    _cur.in_group = false;
    _cur.in_xdata = false;
    _cur.paper = false;
    _cur.markers = false;
    _cur.in_layout_subclass = false;
    _cur.name.clear();
    _cur.has_name = false;
    _cur.layout_link = 0;
    const std::string_view t = type;
    Kind k = Kind::Other;
    if (t == "TABLE") k = Kind::TableHead;
    else if (t == "BLOCK_RECORD") k = Kind::BlockRecord;
    else if (t == "LAYOUT") k = Kind::Layout;
    else if (t == "BLOCK") k = Kind::Block;
    else if (t == "ENDBLK") k = Kind::EndBlk;
    else if (t == "POLYLINE" || t == "INSERT") k = Kind::Compound;
    else if (t == "VERTEX" || t == "ATTRIB") k = Kind::Sub;
    else if (t == "SEQEND") k = Kind::SeqEnd;
    _cur.kind = k;
}

Handle WriteCheck::pointer(int code, const std::string& value) {
    auto h = parse_handle(value);
    if (!h) {
        if (!is_null_handle(value)) finding(who_current() + " points with " + std::to_string(code) + " at '" + value + "', which is not a handle");
        return 0;
    }
    // An object's own handle is recorded only when it ends, so a pointer at itself is queued here
    // too and resolves in finish().
    if (!type_of(*h)) _pointers.push_back(Pointer{_cur.handle, *h, code}); // resolved at the end
    return *h;
}

// The order of the tests matters: extended data and 102 groups are dealt with before the switch,
// so that a 330 among the reactors is resolved as a pointer but not taken for the owner.
void WriteCheck::object_tag(const Tag& t) {
    Current& c = _cur;
    ++c.tags;
    const int code = t.code;
    if (code == 1001) {
        // Extended data runs to the end of the object; nothing but its 1005 handles counts from
        // here on.
        c.in_xdata = true;
        return;
    }
    if (c.in_xdata) {
        if (code == 1005) pointer(code, t.value);
        return;
    }
    if (code == 102) {
        c.in_group = !t.value.empty() && t.value.front() == '{';
        return;
    }
    // The handle is the first or second tag after the 0: a table head has its name (2) in front of
    // it. A later 5 or 105 is data. An unreadable or zero handle still sets has_handle, so it is
    // reported here and not again as missing.
    if ((code == 5 || code == 105) && !c.has_handle && c.tags <= 2) {
        c.has_handle = true;
        c.handle = parse_handle(t.value).value_or(0);
        if (!c.handle) finding(c.type + " with handle '" + t.value + "'");
        return;
    }
    if (code == 100) {
        c.markers = true;
        c.in_layout_subclass = c.kind == Kind::Layout && std::string_view(t.value) == "AcDbLayout";
        return;
    }
    if (c.in_group) {
        if (is_pointer_code(code)) pointer(code, t.value);
        return;
    }
    switch (code) {
    case 2:
        if (!c.has_name && (c.kind == Kind::BlockRecord || c.kind == Kind::Block)) {
            c.name = t.value;
            c.has_name = true;
        }
        return;
    // Searched rather than compared, so a value padded with blanks still counts.
    case 67: c.paper = t.value.find('1') != std::string::npos; return;
    case 330: {
        const Handle h = pointer(code, t.value);
        // The owner is the first 330 ahead of any subclass marker. A LAYOUT's block record is the
        // first non-null 330 after its AcDbLayout marker; one under an earlier marker is resolved
        // but not taken as the link.
        if (!c.has_owner && !c.markers) {
            c.has_owner = true;
            c.owner = h;
        } else if (c.in_layout_subclass && !c.layout_link) {
            c.layout_link = h;
        }
        return;
    }
    case 340: {
        const Handle h = pointer(code, t.value);
        if (c.kind == Kind::BlockRecord && !c.layout_link) c.layout_link = h;
        return;
    }
    default: break;
    }
    if (is_pointer_code(code)) pointer(code, t.value);
}

void WriteCheck::end_object() {
    _in_object = false;
    const Current& c = _cur;
    if (c.handle) {
        // Neighbours often share a type, so the map is asked only when the type changes.
        if (_types[_last_type] != c.type) {
            auto [type, fresh] = _type_ids.try_emplace(c.type, static_cast<std::uint32_t>(_types.size()));
            if (fresh) _types.push_back(c.type);
            _last_type = type->second;
        }
        if (const std::uint32_t* was = insert_handle(c.handle, _last_type)) {
            finding("handle " + handle_hex(c.handle) + " written twice (" + _types[*was] + " and " + c.type + ")");
        }
        if (c.handle > _max_handle) _max_handle = c.handle;
    } else if (_modern && !c.has_handle) {
        finding(c.type + " written without a handle");
    }
    if (!_modern) return;
    switch (_section) {
    case Section::Tables:
        if (c.kind == Kind::TableHead) {
            _table_head = c.handle;
            return;
        }
        // Runs only for rows, as the head returned above. A row without an owner counts as owned
        // by 0 and is reported if its head has a handle.
        if (c.owner != _table_head) owned_by("the table " + handle_or_zero(_table_head));
        if (c.kind == Kind::BlockRecord) {
            _records_by_name[name_key(c.name)] = c.handle;
            _records[c.handle] = {c.name, c.layout_link};
        }
        return;
    case Section::Blocks:
        if (c.kind == Kind::Block) {
            // The block's contents and its ENDBLK are measured against the owner the BLOCK itself
            // gives; whether that owner is a block record of the same name is settled in finish().
            _block_record = c.owner;
            _blocks.push_back({c.handle, {c.name, c.owner}});
            _parent = 0;
            return;
        }
        if (c.kind == Kind::EndBlk) {
            if (c.owner != _block_record) owned_by("the block record " + handle_or_zero(_block_record));
            _block_record = 0;
            _parent = 0;
            return;
        }
        entity_owner(_block_record);
        return;
    case Section::Entities:
        if (!_spaces_known) {
            // the block records are all written before the first entity
            _spaces_known = true;
            auto model = _records_by_name.find("*model_space");
            auto paper = _records_by_name.find("*paper_space");
            _model_record = model == _records_by_name.end() ? 0 : model->second;
            _paper_record = paper == _records_by_name.end() ? 0 : paper->second;
        }
        entity_owner(c.paper ? _paper_record : _model_record);
        return;
    case Section::Objects:
        if (c.kind == Kind::Layout) _layouts.emplace_back(c.handle, c.layout_link);
        // The first object, the root dictionary, may have no owner.
        if (_objects_seen++ > 0 && c.owner == 0) finding(who_current() + " has no owner");
        return;
    default: return;
    }
}

void WriteCheck::owned_by(const std::string& under) {
    finding(who_current() + " is owned by " + handle_or_zero(_cur.owner) + " but written under " + under);
}

// After INSERT 2A, an ATTRIB and the SEQEND must be owned by 2A, while the next LINE must again be
// owned by the block record. SEQEND ends the sequence, and so does any entity that is not part of
// one, which covers an INSERT without attributes.
void WriteCheck::entity_owner(Handle record) {
    const Current& c = _cur;
    if (_parent && (c.kind == Kind::Sub || c.kind == Kind::SeqEnd)) {
        if (c.owner != _parent) owned_by(who(_parent));
        if (c.kind == Kind::SeqEnd) _parent = 0;
        return;
    }
    if (c.owner != record) owned_by("block record " + handle_or_zero(record));
    _parent = c.kind == Kind::Compound ? c.handle : 0;
}

// Call it once, after the last tag: it closes an object still open and moves the findings out.
std::vector<std::string> WriteCheck::finish() {
    if (_in_object) end_object();
    for (const Pointer& p : _pointers) {
        if (!type_of(p.to)) {
            finding(who(p.from) + " points with " + std::to_string(p.code) + " at " + handle_hex(p.to) + ", which the file does not hold");
        }
    }
    for (const auto& [var, h] : _header_pointers) {
        if (!type_of(h)) finding("header " + var + " points at " + handle_hex(h) + ", which the file does not hold");
    }
    // The seed is the next free handle, so with a seed of 30 a highest handle of 2F passes and 30
    // is reported. A seed of 0 means none was read.
    if (_seed && _max_handle >= _seed) {
        finding("$HANDSEED " + handle_hex(_seed) + " is not above the handle " + handle_hex(_max_handle));
    }
    if (_modern) {
        for (const auto& [block, named] : _blocks) {
            const auto& [name, owner] = named;
            auto r = _records.find(owner);
            if (r == _records.end()) {
                finding("BLOCK " + handle_hex(block) + " (" + name + ") is owned by " + (owner ? handle_hex(owner) : std::string("0")) +
                        ", which is no block record");
            } else if (name_key(r->second.first) != name_key(name)) {
                finding("BLOCK " + handle_hex(block) + " (" + name + ") is owned by the block record " + handle_hex(owner) + " of " +
                        r->second.first);
            }
        }
        std::unordered_map<Handle, Handle> layout_of;
        for (const auto& [layout, record] : _layouts) {
            layout_of[layout] = record;
            auto r = _records.find(record);
            if (r == _records.end()) {
                finding("LAYOUT " + handle_hex(layout) + " names the block record " + (record ? handle_hex(record) : std::string("0")) +
                        ", which the file does not hold");
            } else if (r->second.second != layout) {
                // Both directions are compared because each side can name an existing object and
                // still not name the other.
                finding("LAYOUT " + handle_hex(layout) + " names the block record " + handle_hex(record) + ", which names the layout " +
                        (r->second.second ? handle_hex(r->second.second) : std::string("0")));
            }
        }
        for (const auto& [record, named] : _records) {
            const auto& [name, layout] = named;
            const std::string key = name_key(name);
            // The prefix test also takes in further paper spaces such as "*Paper_Space0". These
            // records must have a layout; an ordinary block may go without.
            const bool space = key == "*model_space" || key.rfind("*paper_space", 0) == 0;
            if (!layout) {
                if (space) finding("BLOCK_RECORD " + handle_hex(record) + " (" + name + ") has no layout");
                continue;
            }
            auto l = layout_of.find(layout);
            if (l == layout_of.end()) {
                // For an ordinary block whose layout handle was not written at all, the pointer
                // loop above has already reported it; here it is reported only if the handle
                // belongs to an object of another type.
                if (space || type_of(layout)) {
                    finding("BLOCK_RECORD " + handle_hex(record) + " (" + name + ") names the layout " + handle_hex(layout) +
                            ", which is no LAYOUT of the file");
                }
            } else if (l->second != record) {
                finding("BLOCK_RECORD " + handle_hex(record) + " (" + name + ") names the layout " + handle_hex(layout) +
                        ", which names the block record " + (l->second ? handle_hex(l->second) : std::string("0")));
            }
        }
    }
    std::vector<std::string> out = std::move(_findings);
    if (_more) out.push_back("... and " + std::to_string(_more) + " more");
    return out;
}

// Runs whatever the mode is, and leaves logging or throwing to the caller.
std::vector<std::string> check_written_tags(const Tags& tags, DxfVersion version) {
    WriteCheck check(version);
    check.add(tags);
    return check.finish();
}

void report_write_check(const std::vector<std::string>& findings) {
    if (findings.empty()) return;
    for (const std::string& f : findings) std::cerr << "[dxf] written file: " << f << '\n';
    // Thrown only after every line is logged. In save() this happens before the target is opened,
    // so a file already on disk keeps its contents.
    if (write_check_mode() == WriteCheckMode::Strict) {
        throw DxfConsistencyError("the written file is not consistent: " + findings.front() +
                                  (findings.size() > 1 ? " (and " + std::to_string(findings.size() - 1) + " more)" : std::string()));
    }
}

} // namespace pelmio::dxf
