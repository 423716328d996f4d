/*
 * Stores the attributes of DXF entities compactly. A Schema lists the attributes of one entity
 * type and indexes them by name and by code, while an AttribStore holds only the values that are
 * set, as slots sorted by attribute index. Callers resolve a name to an index through AttrKey or
 * Schema and then read or write the slot. set() first converts a DxfValue to the declared type,
 * whereas set_int and its siblings store what they are given. Slots own their String and Handle
 * texts, but Name values point into one intern pool shared by all threads.
 */
#include "dxf/model/attribs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "dxf/errors.h"

namespace pelmio::dxf {

namespace {

// Names are added and never erased. Every access to `names` must hold the mutex.
struct InternPool {
    std::mutex mutex;
    std::unordered_set<std::string> names;
};

// Built on first use, so names can be interned even while other static objects are being
// initialised.
InternPool& pool() {
    static InternPool p;
    return p;
}

// Takes a whole number in any of three forms: 7, 7.0 and the text "7" give 7, while 7.5, "7x" and
// "+7" throw.
std::int64_t to_int(const DxfValue& v, const AttrDef& def) {
    if (auto i = std::get_if<std::int64_t>(&v)) return *i;
    if (auto d = std::get_if<double>(&v)) {
        // The bound stays just under 2^63, about 9.22e18, because casting a double outside the
        // int64 range is undefined.
        if (std::isfinite(*d) && *d == std::floor(*d) && std::abs(*d) < 9.2e18) return static_cast<std::int64_t>(*d);
    }
    if (auto s = std::get_if<std::string>(&v)) {
        std::int64_t out = 0;
        auto [p, ec] = std::from_chars(s->data(), s->data() + s->size(), out);
        // ec rejects text without digits and numbers that overflow; the test on p rejects anything
        // left after the number.
        if (ec == std::errc() && p == s->data() + s->size()) return out;
    }
    throw DxfValueError("attribute '" + def.name + "' takes a whole number");
}

double to_double(const DxfValue& v, const AttrDef& def) {
    if (auto d = std::get_if<double>(&v)) {
        if (std::isfinite(*d)) return *d;
    } else if (auto i = std::get_if<std::int64_t>(&v)) {
        return static_cast<double>(*i);
    } else if (auto s = std::get_if<std::string>(&v)) {
        double out = 0;
        auto [p, ec] = std::from_chars(s->data(), s->data() + s->size(), out);
        // from_chars also reads "inf" and "nan", so a successful parse still needs the finite
        // test.
        if (ec == std::errc() && p == s->data() + s->size() && std::isfinite(out)) return out;
    }
    throw DxfValueError("attribute '" + def.name + "' takes a finite number");
}

} // namespace

// Equal names give the same pointer on every thread, which lets AttribStore::operator== compare
// names by address.
const std::string* intern(std::string_view name) {
    // Each thread remembers the names it has seen, so a loader on a worker
    // takes the shared lock only for a name new to it.
    // Keyed by views of the pooled names themselves, which live as long as
    // the program: a name is looked up as it stands in the file, uncopied.
    thread_local std::unordered_map<std::string_view, const std::string*> seen;
    if (auto it = seen.find(name); it != seen.end()) return it->second;
    InternPool& p = pool();
    const std::string* out = nullptr;
    {
        std::lock_guard lock(p.mutex);
        auto it = p.names.find(std::string(name));
        if (it == p.names.end()) it = p.names.emplace(name).first;
        // Elements of an unordered_set keep their address when it rehashes, so the pointer can be
        // used after the lock is released.
        out = &*it;
    }
    // Bounds the memory of each thread. Clearing costs only new lookups, since the pool still
    // holds the names and gives the same pointers.
    if (seen.size() > 100000) seen.clear();
    seen.emplace(std::string_view(*out), out);
    return out;
}

// ---------------------------------------------------------------- AttrIndex, AttrKey

std::size_t AttrIndex::value() const {
    if (!has_value()) throw DxfAttributeError("no such attribute");
    return _v;
}

AttrIndex AttrKey::in(const Schema& schema) const noexcept {
    // The word packs the schema serial above a 16-bit index: serial 3 with index 5 is 3 * 65536 +
    // 5 = 196613. Keeping both in one atomic means a thread never sees the serial of one schema
    // with the index of another. Relaxed order is enough because the word publishes no other data.
    const std::uint64_t cached = _cache.load(std::memory_order_relaxed);
    if ((cached >> 16) == schema.serial()) {
        AttrIndex i;
        i._v = static_cast<std::uint16_t>(cached & 0xFFFF);
        return i;
    }
    const AttrIndex i = schema.index_of(_name);
    // Stored whether or not the name was found, so misses are remembered too. A key used with two
    // schemas in turn replaces its entry each time.
    _cache.store((std::uint64_t{schema.serial()} << 16) | i._v, std::memory_order_relaxed);
    return i;
}

// ---------------------------------------------------------------- Schema

namespace {

// Serials start at 1, so a cache word of 0 matches no schema.
std::uint32_t next_schema_serial() {
    static std::atomic<std::uint32_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

// Flattens the groups into one list, and an attribute's position in it becomes its index
// everywhere else. _type_id is computed from the member because the parameter has been moved from,
// so _dxftype must be declared before it.
Schema::Schema(std::string dxftype, std::vector<Group> groups)
    : _dxftype(std::move(dxftype)), _type_id(type_id_of(_dxftype)), _serial(next_schema_serial()) {
    for (std::size_t g = 0; g < groups.size(); ++g) {
        _subclasses.push_back(groups[g].subclass);
        for (AttrDef& a : groups[g].attrs) {
            a.subclass = static_cast<std::uint8_t>(g);
            a.next_same_code = -1;
            _attrs.push_back(std::move(a));
        }
    }
    _next_any.assign(_attrs.size(), -1);
    _by_code.resize(_subclasses.size());
    for (std::size_t i = 0; i < _attrs.size(); ++i) {
        AttrDef& a = _attrs[i];
        _by_name.emplace(a.name, static_cast<int>(i));
        auto& codes = _by_code[a.subclass];
        auto it = std::find_if(codes.begin(), codes.end(), [&](const auto& c) { return c.first == a.code; });
        if (it == codes.end()) {
            codes.emplace_back(a.code, static_cast<int>(i));
        } else {
            // Attributes of one subclass that share a code form a chain in declaration order. If
            // 3, 7 and 9 share a code, _by_code holds 3, and next_same_code leads from 3 to 7 to 9
            // and ends at -1. Links are 16-bit signed, so indices must stay below 32768.
            int j = it->second;
            while (_attrs[static_cast<std::size_t>(j)].next_same_code >= 0) j = _attrs[static_cast<std::size_t>(j)].next_same_code;
            _attrs[static_cast<std::size_t>(j)].next_same_code = static_cast<std::int16_t>(i);
        }
        if (a.type == AttrType::Handle) _handle_attrs.push_back(static_cast<std::uint16_t>(i));
        // A second set of chains ignores subclasses. It needs its own links in _next_any, because
        // the next attribute with the same code may belong to another subclass.
        auto [jt, fresh_any] = _by_code_any.emplace(a.code, static_cast<int>(i));
        if (!fresh_any) {
            int j = jt->second;
            while (_next_any[static_cast<std::size_t>(j)] >= 0) j = _next_any[static_cast<std::size_t>(j)];
            _next_any[static_cast<std::size_t>(j)] = static_cast<std::int16_t>(i);
        }
    }
}

AttrIndex Schema::index_of(std::string_view name) const noexcept {
    auto it = _by_name.find(name);
    return it == _by_name.end() ? AttrIndex{} : AttrIndex{static_cast<std::size_t>(it->second)};
}

// Returns only the head of the chain; further attributes with the code are reached through
// next_same_code.
AttrIndex Schema::first_with_code(std::size_t subclass, int code) const noexcept {
    if (code < 0 || code > 0xFFFF || subclass >= _by_code.size()) return {};
    for (const auto& [c, first] : _by_code[subclass]) {
        if (c == code) return AttrIndex{static_cast<std::size_t>(first)};
    }
    return {};
}

AttrIndex Schema::first_with_code_any(int code) const noexcept {
    auto it = _by_code_any.find(code);
    return it == _by_code_any.end() ? AttrIndex{} : AttrIndex{static_cast<std::size_t>(it->second)};
}

// Searches from `from` onwards, so a marker used twice can be matched beyond its first place. Each
// subclass is tested with its aliases before the next one, so an earlier alias wins over a later
// marker.
int Schema::subclass_of_marker(std::string_view marker, std::size_t from) const noexcept {
    for (std::size_t i = from; i < _subclasses.size(); ++i) {
        const Subclass& s = _subclasses[i];
        if (s.marker == marker) return static_cast<int>(i);
        for (const std::string& a : s.aliases) {
            if (a == marker) return static_cast<int>(i);
        }
    }
    return -1;
}

// ---------------------------------------------------------------- Slot

AttribStore::Slot::Slot(const Slot& o) : index(o.index), type(o.type), has_z(o.has_z), p(o.p) {
    // The value members share their storage, so copying p carried over the text pointer as well.
    // An owned text needs its own copy, or both slots would delete the same string.
    if (o.owns_text()) text = new std::string(*o.text);
}

AttribStore::Slot& AttribStore::Slot::operator=(const Slot& o) {
    if (this != &o) {
        // Copying first means that a failed allocation leaves this slot unchanged.
        Slot copy(o);
        *this = std::move(copy);
    }
    return *this;
}

AttribStore::Slot::Slot(Slot&& o) noexcept : index(o.index), type(o.type), has_z(o.has_z), p(o.p) {
    // The source becomes an Int, which owns nothing, so its destructor leaves the moved text
    // alone.
    o.type = AttrType::Int;
    o.p = Vec3{};
}

AttribStore::Slot& AttribStore::Slot::operator=(Slot&& o) noexcept {
    // Without this test a self-move would release the very text it is about to keep.
    if (this != &o) {
        release();
        index = o.index;
        type = o.type;
        has_z = o.has_z;
        p = o.p;
        o.type = AttrType::Int;
        o.p = Vec3{};
    }
    return *this;
}

AttribStore::Slot::~Slot() { release(); }

// Frees only owned texts; a Name belongs to the pool. Turning the slot into an Int makes a second
// call harmless.
void AttribStore::Slot::release() noexcept {
    if (owns_text()) {
        delete text;
        type = AttrType::Int;
        p = Vec3{};
    }
}

// ---------------------------------------------------------------- AttribStore

const AttribStore::Slot* AttribStore::find(std::size_t index) const noexcept {
    for (const Slot& s : _slots) {
        if (s.index == index) return &s;
        // Slots are sorted by index, so the value cannot come later.
        if (s.index > index) break;
    }
    return nullptr;
}

// Gives the slot for `index`, adding it if needed; the caller must then set type and value. An old
// text is freed here, since the setters overwrite its pointer. Inserting at the lower bound keeps
// the order that find and operator== rely on. The reference lasts only until the next insertion or
// removal.
AttribStore::Slot& AttribStore::slot_for(std::size_t index) {
    auto it = std::lower_bound(_slots.begin(), _slots.end(), index,
                               [](const Slot& s, std::size_t i) { return s.index < i; });
    if (it != _slots.end() && it->index == index) {
        it->release();
        return *it;
    }
    Slot fresh;
    fresh.index = static_cast<std::uint16_t>(index);
    return *_slots.insert(it, std::move(fresh));
}

// An unset attribute gives nullopt; the default from the schema is not filled in.
std::optional<DxfValue> AttribStore::get(const Schema&, std::size_t index) const {
    const Slot* s = find(index);
    if (!s) return std::nullopt;
    switch (s->type) {
    case AttrType::Int: return DxfValue{s->i};
    case AttrType::Double: return DxfValue{s->d};
    case AttrType::Point2:
    case AttrType::Point3: return DxfValue{s->p};
    case AttrType::Name: return DxfValue{*s->name};
    case AttrType::String:
    case AttrType::Handle: return DxfValue{*s->text};
    }
    return std::nullopt;
}

// Values are checked and converted before a slot is touched, so a rejected value leaves the
// previous one in place.
void AttribStore::set(const Schema& schema, std::size_t index, const DxfValue& value) {
    const AttrDef& def = schema.attr(index);
    switch (def.type) {
    case AttrType::Int: set_int(index, to_int(value, def)); break;
    case AttrType::Double: set_double(index, to_double(value, def)); break;
    case AttrType::Point2:
    case AttrType::Point3: {
        auto p = std::get_if<Vec3>(&value);
        if (!p || !std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(p->z)) {
            throw DxfValueError("attribute '" + def.name + "' takes a finite point");
        }
        set_point(index, *p, def.type == AttrType::Point3);
        break;
    }
    case AttrType::String:
    case AttrType::Name:
    case AttrType::Handle: {
        auto s = std::get_if<std::string>(&value);
        if (!s) throw DxfValueError("attribute '" + def.name + "' takes a text");
        set_text(index, *s, def.type);
        break;
    }
    }
}

void AttribStore::discard(std::size_t index) {
    auto it = std::find_if(_slots.begin(), _slots.end(), [&](const Slot& s) { return s.index == index; });
    if (it != _slots.end()) _slots.erase(it);
}

// A stored double is cut towards zero, so 2.9 gives 2 and -2.9 gives -2. Texts are not parsed.
std::optional<std::int64_t> AttribStore::get_int(std::size_t index) const {
    const Slot* s = find(index);
    if (!s) return std::nullopt;
    if (s->type == AttrType::Int) return s->i;
    if (s->type == AttrType::Double) return static_cast<std::int64_t>(s->d);
    return std::nullopt;
}

std::optional<double> AttribStore::get_double(std::size_t index) const {
    const Slot* s = find(index);
    if (!s) return std::nullopt;
    if (s->type == AttrType::Double) return s->d;
    if (s->type == AttrType::Int) return static_cast<double>(s->i);
    return std::nullopt;
}

std::optional<Vec3> AttribStore::get_point(std::size_t index) const {
    const Slot* s = find(index);
    if (!s || (s->type != AttrType::Point2 && s->type != AttrType::Point3)) return std::nullopt;
    return s->p;
}

// False for an unset attribute as well as for a 2D point.
bool AttribStore::point_has_z(std::size_t index) const {
    const Slot* s = find(index);
    return s && s->has_z;
}

// The view survives the insertion of other attributes, because the string object stays put on the
// heap when slots move. For String and Handle it ends once this attribute is set or discarded.
std::optional<std::string_view> AttribStore::get_text(std::size_t index) const {
    const Slot* s = find(index);
    if (!s) return std::nullopt;
    if (s->type == AttrType::Name) return std::string_view(*s->name);
    if (s->owns_text()) return std::string_view(*s->text);
    return std::nullopt;
}

void AttribStore::set_int(std::size_t index, std::int64_t v) {
    Slot& s = slot_for(index);
    s.type = AttrType::Int;
    s.i = v;
}

void AttribStore::set_double(std::size_t index, double v) {
    Slot& s = slot_for(index);
    s.type = AttrType::Double;
    s.d = v;
}

void AttribStore::set_point(std::size_t index, Vec3 v, bool has_z) {
    Slot& s = slot_for(index);
    // 2D points are stored as Point3 too; has_z alone tells them apart.
    s.type = AttrType::Point3;
    s.p = v;
    s.has_z = has_z;
}

void AttribStore::set_text(std::size_t index, std::string_view v, AttrType type) {
    Slot& s = slot_for(index);
    if (type == AttrType::Name) {
        s.type = AttrType::Name;
        s.name = intern(v);
    } else {
        s.text = new std::string(v);
        // Set after the allocation, so a slot does not claim a text before it has one.
        s.type = type == AttrType::Handle ? AttrType::Handle : AttrType::String;
    }
}

std::vector<std::size_t> AttribStore::indices() const {
    std::vector<std::size_t> out;
    out.reserve(_slots.size());
    for (const Slot& s : _slots) out.push_back(s.index);
    return out;
}

// Both sides are sorted, so slots compare pairwise. An Int 1 and a Double 1.0 differ, and so do
// points whose has_z differs.
bool AttribStore::operator==(const AttribStore& o) const {
    if (_slots.size() != o._slots.size()) return false;
    for (std::size_t k = 0; k < _slots.size(); ++k) {
        const Slot& a = _slots[k];
        const Slot& b = o._slots[k];
        if (a.index != b.index || a.type != b.type) return false;
        switch (a.type) {
        case AttrType::Int: if (a.i != b.i) return false; break;
        case AttrType::Double: if (a.d != b.d) return false; break;
        case AttrType::Point2:
        case AttrType::Point3: if (!(a.p == b.p) || a.has_z != b.has_z) return false; break;
        case AttrType::Name: if (a.name != b.name) return false; break;
        case AttrType::String:
        case AttrType::Handle: if (*a.text != *b.text) return false; break;
        }
    }
    return true;
}

// Leaves subclass and next_same_code to the Schema constructor, which knows the attribute's place.
AttrDef schema_builders::def(const char* name, int code, AttrType type, std::optional<DxfValue> dflt,
                             DxfVersion min, bool after_data) {
    AttrDef d;
    d.name = name;
    d.code = code;
    d.type = type;
    d.default_value = std::move(dflt);
    d.min_version = min;
    d.after_data = after_data;
    return d;
}

} // namespace pelmio::dxf
