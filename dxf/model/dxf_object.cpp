/*
 * Turns the tags of one DXF object into attribute values and back, keeping what the schema does
 * not cover so that a save can return it. load_tags sorts tags into the attribute store, the
 * handle and owner, and a lazily created Extras block for groups, unknown tags and XDATA. It
 * records the file's order there when the writer's own order would differ. export_tags replays
 * that order first, then writes what was not placed. Both sides must agree on ranks and indices,
 * since an entry of the order names its item by position. Between the two, accessors read and edit
 * values, and visit_pointers lets a caller rewrite links.
 */
#include "dxf/model/dxf_object.h"

#include <algorithm>
#include <charconv>
#include <iostream>

#include "dxf/errors.h"
#include "dxf/io/ascii.h"
#include "dxf/io/tag_writer.h"

namespace pelmio::dxf {

// Zero gives an empty text, so a caller that has to write a null handle puts "0" there itself, as
// write_head does for the owner.
std::string handle_hex(Handle h) {
    if (h == 0) return {};
    char buf[20];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, h, 16);
    (void)ec;
    // to_chars writes lowercase digits: 0x1AF comes out as "1af" and leaves here as "1AF".
    for (char* c = buf; c != p; ++c) {
        if (*c >= 'a' && *c <= 'f') *c = static_cast<char>(*c - 'a' + 'A');
    }
    return std::string(buf, p);
}

// Returns nothing for empty text, for more than sixteen characters after trimming, for a character
// that is not a hex digit, and for zero. " 1F\r" is trimmed to "1F" and gives 31.
std::optional<Handle> parse_handle(std::string_view text) noexcept {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    // Leading zeros count towards the sixteen, so the limit is on the text and not on the number.
    if (text.empty() || text.size() > 16) return std::nullopt;
    // Every object of a file has one or two handles: read digit by digit,
    // as sixteen hex digits cannot overflow.
    Handle h = 0;
    for (const char c : text) {
        const int d = hex_value(c);
        if (d < 0) return std::nullopt;
        // Each digit moves the earlier ones up by four bits: for "2A", h is 2 and then 2 * 16 + 10
        // = 42.
        h = (h << 4) | static_cast<Handle>(d);
    }
    // A null handle looks the same to the caller as an unreadable one; load_tags turns both into
    // 0.
    if (h == 0) return std::nullopt;
    return h;
}

// Empty text counts as null too, because all_of holds on an empty range.
bool is_null_handle(std::string_view text) noexcept {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '0' || c == ' ' || c == '\t' || c == '\r'; });
}

// Chooses which tags of app data and unknown data visit_pointers offers as links. Handles in XDATA
// have code 1005 and are tested there separately.
bool is_pointer_code(int code) noexcept {
    return (code >= 330 && code <= 369) || (code >= 390 && code <= 399) || code == 480 || code == 481;
}

// The handle and the owner are not taken from the source, and the copy starts alive even when the
// source was destroyed. Schema and document pointers are shared with the source.
DxfObject::DxfObject(const DxfObject& o)
    : _schema(o._schema), _doc(o._doc), _attribs(o._attribs), _alive(true) {
    if (o._extras) {
        // XDATA, app data and unknown tags come along; links to other objects do not.
        auto e = std::make_unique<Extras>();
        e->xdata = o._extras->xdata;
        e->app_data = o._extras->app_data;
        e->unknown = o._extras->unknown;
        e->markers = o._extras->markers;
        // The order may still name the reactor or dictionary group that stays behind. That does no
        // harm, as write_group looks at the group's own content before it writes.
        e->order = o._extras->order;
        // Without this list the copy would lose, on saving to an older version, the attributes
        // that the source's file had ahead of their version.
        e->newer = o._extras->newer;
        _extras = std::move(e);
    }
}

DxfObject::~DxfObject() = default;

// Goes through the copy constructor, so the clone carries neither reactors nor the extension
// dictionary.
ObjectPtr DxfObject::clone() const { return std::make_shared<DxfObject>(*this); }

// Sets a flag and frees nothing: attributes and extras stay readable for whoever still holds the
// object.
void DxfObject::destroy() { _alive = false; }

// Creates the block on first use, so call it when something is to be stored. Readers test _extras
// instead, which keeps objects without extras small.
DxfObject::Extras& DxfObject::extras() {
    if (!_extras) _extras = std::make_unique<Extras>();
    return *_extras;
}

// ---------------------------------------------------------------- attributes

std::size_t DxfObject::attr_index(std::string_view name) const {
    const AttrIndex i = _schema->index_of(name);
    // get, get_or_default and set come through here and so report a name the type does not have.
    // has, get_or and discard ask the schema themselves and treat such a name as absent.
    if (!i) throw DxfAttributeError(dxftype() + " has no attribute '" + std::string(name) + "'");
    return *i;
}

bool DxfObject::has(std::string_view name) const { return _attribs.has(_schema->index_of(name)); }

// An empty result means that the type has the attribute but this object holds no value for it. The
// schema default is not consulted.
std::optional<DxfValue> DxfObject::get(std::string_view name) const {
    return _attribs.get(*_schema, attr_index(name));
}

// The fallback covers an unknown name as well as an absent value. A schema default is passed over,
// unlike in get_or_default and the typed getters.
DxfValue DxfObject::get_or(std::string_view name, DxfValue fallback) const {
    const AttrIndex i = _schema->index_of(name);
    if (!i) return fallback;
    auto v = _attribs.get(*_schema, *i);
    return v ? *v : fallback;
}

// Tries the stored value, then the schema default, and throws DxfValueError when there is neither.
// An unknown name already throws DxfAttributeError in attr_index.
DxfValue DxfObject::get_or_default(std::string_view name) const {
    std::size_t i = attr_index(name);
    if (auto v = _attribs.get(*_schema, i)) return *v;
    const auto& d = _schema->attr(i).default_value;
    if (!d) throw DxfValueError(dxftype() + " attribute '" + std::string(name) + "' has no default");
    return *d;
}

void DxfObject::set(std::string_view name, const DxfValue& value) { _attribs.set(*_schema, attr_index(name), value); }

void DxfObject::discard(std::string_view name) {
    if (const AttrIndex i = _schema->index_of(name)) _attribs.discard(*i);
}

namespace {

/// The schema default of a present attribute, null when it has none.
const DxfValue* default_of(const Schema& s, AttrIndex i) {
    // Reads through the index, so the caller must have checked it. The pointer leads into the
    // schema, not into a copy.
    const auto& d = s.attr(*i).default_value;
    return d ? &*d : nullptr;
}

} // namespace

// The stored value comes first, then the schema default, then the fallback. A caller's fallback
// therefore has no effect on an attribute whose schema gives a numeric default.
std::int64_t DxfObject::get_int(AttrIndex i, std::int64_t fallback) const {
    if (!i) return fallback;
    if (auto v = _attribs.get_int(*i)) return *v;
    if (const DxfValue* d = default_of(*_schema, i)) {
        if (const auto* n = std::get_if<std::int64_t>(d)) return *n;
        // A default written as a double in the schema table loses its fraction here: 2.9 gives 2.
        if (const auto* x = std::get_if<double>(d)) return static_cast<std::int64_t>(*x);
    }
    return fallback;
}

double DxfObject::get_double(AttrIndex i, double fallback) const {
    if (!i) return fallback;
    if (auto v = _attribs.get_double(*i)) return *v;
    if (const DxfValue* d = default_of(*_schema, i)) {
        if (const auto* x = std::get_if<double>(d)) return *x;
        // The schema table may give the default of a double attribute as an integer; 1 is then
        // read as 1.0 and not passed over.
        if (const auto* n = std::get_if<std::int64_t>(d)) return static_cast<double>(*n);
    }
    return fallback;
}

Vec3 DxfObject::get_point(AttrIndex i, Vec3 fallback) const {
    if (!i) return fallback;
    if (auto v = _attribs.get_point(*i)) return *v;
    if (const DxfValue* d = default_of(*_schema, i))
        if (const auto* p = std::get_if<Vec3>(d)) return *p;
    return fallback;
}

// The view points into the store, the schema or the caller's own fallback, depending on which one
// answered. Copy it before changing the attribute or letting the fallback go.
std::string_view DxfObject::get_text(AttrIndex i, std::string_view fallback) const {
    if (!i) return fallback;
    if (auto v = _attribs.get_text(*i)) return *v;
    if (const DxfValue* d = default_of(*_schema, i))
        if (const auto* t = std::get_if<std::string>(d)) return *t;
    return fallback;
}

std::vector<std::pair<std::string, DxfValue>> DxfObject::all_set() const {
    std::vector<std::pair<std::string, DxfValue>> out;
    // Reading through the result of get is sound because indices() lists present values. The pairs
    // come in schema order, and defaults are not among them.
    for (std::size_t i : _attribs.indices()) out.emplace_back(_schema->attr(i).name, *_attribs.get(*_schema, i));
    return out;
}

// ---------------------------------------------------------------- XDATA

const std::vector<XDataGroup>& DxfObject::xdata() const {
    // A shared empty list lets the method return a reference without creating the extras of an
    // object that has none.
    static const std::vector<XDataGroup> none;
    return _extras ? _extras->xdata : none;
}

std::vector<std::string> DxfObject::xdata_apps() const {
    std::vector<std::string> out;
    for (const XDataGroup& g : xdata()) out.push_back(g.app);
    return out;
}

bool DxfObject::has_xdata(std::string_view app) const {
    for (const XDataGroup& g : xdata()) {
        if (g.app == app) return true;
    }
    return false;
}

// The reference leads into the object's extras, so a later set_xdata or discard_xdata can change
// or invalidate it. Ask has_xdata first where a missing application is not an error.
const Tags& DxfObject::get_xdata(std::string_view app) const {
    for (const XDataGroup& g : xdata()) {
        if (g.app == app) return g.tags;
    }
    throw DxfKeyError("no extended data of application '" + std::string(app) + "'");
}

// Replaces the tags of the first group with this name and leaves the group where it stands; a new
// name goes to the end. The tags must not contain the 1001 tag, which export_tags writes from the
// name.
void DxfObject::set_xdata(std::string_view app, Tags tags) {
    for (XDataGroup& g : extras().xdata) {
        if (g.app == app) {
            g.tags = std::move(tags);
            return;
        }
    }
    extras().xdata.push_back({std::string(app), std::move(tags)});
}

void DxfObject::discard_xdata(std::string_view app) {
    if (!_extras) return;
    auto& v = _extras->xdata;
    // Removes each group of that name, since loading does not merge groups that repeat an
    // application.
    v.erase(std::remove_if(v.begin(), v.end(), [&](const XDataGroup& g) { return g.app == app; }), v.end());
}

namespace {

/// Finds "1000 name" followed by "1002 {" and returns [start, end) covering
/// the name tag through the matching "1002 }".
std::optional<std::pair<std::size_t, std::size_t>> find_xdata_list(const Tags& tags, std::string_view name) {
    // Written as i + 1 < size so that an empty list does not wrap around and tags[i + 1] stays in
    // range.
    for (std::size_t i = 0; i + 1 < tags.size(); ++i) {
        if (tags[i].code == 1000 && tags[i].value == name && tags[i + 1].code == 1002 && tags[i + 1].value == "{") {
            int depth = 0;
            // Counting starts at the opening brace itself, so depth is 1 before any closing one is
            // met. For 1000 A, 1002 {, 1070 5, 1002 } the match is at j = 3 and the result is [0,
            // 4).
            for (std::size_t j = i + 1; j < tags.size(); ++j) {
                if (tags[j].code != 1002) continue;
                if (tags[j].value == "{") ++depth;
                else if (tags[j].value == "}" && --depth == 0) return std::make_pair(i, j + 1);
            }
            return std::make_pair(i, tags.size()); // unbalanced: the list runs to the end
        }
    }
    return std::nullopt;
}

} // namespace

// Returns the items without the name and the outer braces. Nothing is returned when the
// application or the list is missing, whereas a list with no items gives empty Tags.
std::optional<Tags> DxfObject::get_xdata_list(std::string_view app, std::string_view name) const {
    if (!has_xdata(app)) return std::nullopt;
    const Tags& tags = get_xdata(app);
    auto r = find_xdata_list(tags, name);
    if (!r) return std::nullopt;
    std::size_t end = r->second;
    // Drops the closing brace from the range: [0, 4) becomes the items [2, 3). When the tags end
    // right after the opening brace, end equals first + 2 and the result is empty.
    if (end > r->first + 2 && tags[end - 1].code == 1002 && tags[end - 1].value == "}") --end;
    return Tags(tags.begin() + static_cast<std::ptrdiff_t>(r->first + 2), tags.begin() + static_cast<std::ptrdiff_t>(end));
}

// Works on a copy of the application's tags and stores it whole through set_xdata, which also
// creates the group for a new application. The items are passed without name or outer braces, as
// get_xdata_list returns them.
void DxfObject::set_xdata_list(std::string_view app, std::string_view name, const Tags& items) {
    Tags tags = has_xdata(app) ? get_xdata(app) : Tags{};
    Tags list;
    list.emplace_back(1000, std::string(name));
    list.emplace_back(1002, "{");
    list.insert(list.end(), items.begin(), items.end());
    list.emplace_back(1002, "}");
    if (auto r = find_xdata_list(tags, name)) {
        // The position r->first stays valid after the erase, so the new list goes in exactly where
        // the old one stood and its neighbours keep their order.
        tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(r->first), tags.begin() + static_cast<std::ptrdiff_t>(r->second));
        tags.insert(tags.begin() + static_cast<std::ptrdiff_t>(r->first), list.begin(), list.end());
    } else {
        tags.insert(tags.end(), list.begin(), list.end());
    }
    set_xdata(app, std::move(tags));
}

// Other lists of the application stay. The group itself stays as well, even when no tags are left
// in it, and is then written as a bare 1001 tag.
void DxfObject::discard_xdata_list(std::string_view app, std::string_view name) {
    if (!has_xdata(app)) return;
    Tags tags = get_xdata(app);
    if (auto r = find_xdata_list(tags, name)) {
        tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(r->first), tags.begin() + static_cast<std::ptrdiff_t>(r->second));
        set_xdata(app, std::move(tags));
    }
}

// ---------------------------------------------------------------- app data

std::vector<std::string> DxfObject::app_data_names() const {
    std::vector<std::string> out;
    if (_extras) {
        for (const AppDataGroup& g : _extras->app_data) out.push_back(g.name);
    }
    return out;
}

bool DxfObject::has_app_data(std::string_view name) const {
    if (!_extras) return false;
    for (const AppDataGroup& g : _extras->app_data) {
        if (g.name == name) return true;
    }
    return false;
}

// The name goes without its opening brace: load_tags strips it and write_group puts it back. A
// known name keeps its place in the list, a new one goes to the end.
void DxfObject::set_app_data(std::string_view name, Tags tags) {
    for (AppDataGroup& g : extras().app_data) {
        if (g.name == name) {
            g.tags = std::move(tags);
            return;
        }
    }
    extras().app_data.push_back({std::string(name), std::move(tags)});
}

void DxfObject::discard_app_data(std::string_view name) {
    if (!_extras) return;
    auto& v = _extras->app_data;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const AppDataGroup& g) { return g.name == name; }), v.end());
}

// ---------------------------------------------------------------- reactors

std::vector<std::string> DxfObject::reactors() const { return _extras ? _extras->reactors : std::vector<std::string>{}; }

void DxfObject::set_reactors(std::vector<std::string> handles) {
    extras().reactors = std::move(handles);
    // An empty list turns the group off here. A group that was empty in the file has the flag set
    // by load_tags instead, and is written back as an empty pair of tags.
    extras().has_reactors = !extras().reactors.empty();
}

// Handles are compared as text, so a repeat is left out only when it is spelled the same;
// handle_hex gives the uppercase form.
void DxfObject::append_reactor(std::string_view handle) {
    auto& r = extras().reactors;
    if (std::find(r.begin(), r.end(), handle) == r.end()) r.emplace_back(handle);
    extras().has_reactors = true;
}

void DxfObject::discard_reactor(std::string_view handle) {
    if (!_extras) return;
    auto& r = _extras->reactors;
    r.erase(std::remove(r.begin(), r.end(), handle), r.end());
    // Once the list is empty the flag has to go too, or write_group would write a group without
    // members.
    if (r.empty()) _extras->has_reactors = false;
}

// ---------------------------------------------------------------- extension dictionary

bool DxfObject::has_extension_dict() const { return _extras && !_extras->xdict.empty(); }

std::string DxfObject::extension_dict_handle() const { return _extras ? _extras->xdict : std::string{}; }

// Empty text means that there is no dictionary: has_extension_dict, collect_handles and
// write_group all test for it.
void DxfObject::set_extension_dict_handle(std::string_view handle) { extras().xdict = std::string(handle); }

// Takes the handle before clearing it and hands it to the caller. The link is cut on this side;
// the dictionary itself is not touched.
std::string DxfObject::detach_extension_dict() {
    std::string h = extension_dict_handle();
    if (_extras) _extras->xdict.clear();
    return h;
}

// ---------------------------------------------------------------- unknown tags

const std::vector<std::pair<std::uint8_t, Tag>>& DxfObject::unknown_tags() const {
    static const std::vector<std::pair<std::uint8_t, Tag>> none;
    return _extras ? _extras->unknown : none;
}

// The subclass is stored with the tag because export_tags writes unknown tags subclass by
// subclass.
void DxfObject::add_unknown_tag(std::uint8_t subclass, Tag tag) { extras().unknown.emplace_back(subclass, std::move(tag)); }

// The index runs over the unknown tags of the whole object, as in unknown_tags(). It is not the
// rank within a subclass that the recorded order uses.
Tag& DxfObject::unknown_tag(std::size_t index) {
    if (!_extras || index >= _extras->unknown.size()) throw DxfKeyError("no unknown tag " + std::to_string(index));
    return _extras->unknown[index].second;
}

// Leaves at most one tag with this code, or none when no tag is given. Matching is by code in
// whatever subclass; the subclass argument counts only for a tag that is newly added. With codes
// 70, 71, 70, setting 70 replaces the first and erases the last.
void DxfObject::set_unknown_tag(std::uint8_t subclass, int code, std::optional<Tag> tag) {
    if (!_extras && !tag) return;
    auto& unknown = extras().unknown;
    bool placed = false;
    // The iterator moves on by hand because erase already returns the element after the one
    // removed.
    for (auto it = unknown.begin(); it != unknown.end();) {
        if (it->second.code != code) {
            ++it;
        } else if (tag && !placed) {
            it->second = std::move(*tag);
            placed = true;
            ++it;
        } else {
            it = unknown.erase(it);
        }
    }
    if (tag && !placed) unknown.emplace_back(subclass, std::move(*tag));
}

// Null means that the schema's marker applies. A pointer to empty text is a different answer: the
// file left the marker out, and export_tags leaves it out again.
const std::string* DxfObject::loaded_marker(std::size_t subclass) const {
    if (!_extras) return nullptr;
    for (const auto& [k, m] : _extras->markers) {
        if (k == subclass) return &m;
    }
    return nullptr;
}

// Appends to the caller's list without removing repeats. Links inside app data, unknown tags and
// XDATA are not included; visit_pointers reaches those.
void DxfObject::collect_handles(std::vector<std::string>& out) const {
    if (_owner) out.push_back(handle_hex(_owner));
    for (std::size_t i : _attribs.indices()) {
        if (_schema->attr(i).type == AttrType::Handle) {
            if (auto t = _attribs.get_text(i)) out.emplace_back(*t);
        }
    }
    if (_extras) {
        out.insert(out.end(), _extras->reactors.begin(), _extras->reactors.end());
        if (!_extras->xdict.empty()) out.push_back(_extras->xdict);
    }
}

void DxfObject::visit_typed_pointers(const TypedPointerVisitor&) {}

// Passes each link to the visitor as text it may change. An unchanged text leaves the object as it
// was, and an empty one removes the link. The owner is not among the links passed.
void DxfObject::visit_pointers(const PointerVisitor& f) {
    const Schema& s = *_schema;
    std::string v;
    // The loop runs over the schema's list and not over the store, so discarding a value on the
    // way does not disturb it.
    for (const std::size_t i : s.handle_attrs()) {
        auto t = _attribs.get_text(i);
        if (!t) continue;
        // The visitor gets a copy, since the view points into the store and a change has to go
        // through set_text.
        v.assign(*t);
        f(PointerKind::Attribute, s.attr(i).code, v);
        if (v == *_attribs.get_text(i)) continue;
        if (v.empty()) _attribs.discard(i);
        else _attribs.set_text(i, v, AttrType::Handle);
    }
    if (!_extras) return;
    Extras& e = *_extras;
    for (std::string& r : e.reactors) f(PointerKind::Reactor, 330, r);
    // The flag is cleared only when this pass removed something and nothing is left, so a group
    // that was already empty in the file is still written.
    if (std::erase_if(e.reactors, [](const std::string& r) { return r.empty(); }) && e.reactors.empty()) e.has_reactors = false;
    if (!e.xdict.empty()) f(PointerKind::ExtensionDict, 360, e.xdict);
    // A link inside kept data cannot simply go, as the tags around it may depend on its place. It
    // becomes the null handle "0" instead.
    auto kept = [&](PointerKind kind, Tag& t) {
        f(kind, t.code, t.value);
        if (t.value.empty()) t.value = "0";
    };
    for (AppDataGroup& g : e.app_data) {
        for (Tag& t : g.tags) {
            if (is_pointer_code(t.code)) kept(PointerKind::Kept, t);
        }
    }
    for (auto& [sub, t] : e.unknown) {
        if (is_pointer_code(t.code)) kept(PointerKind::Kept, t);
    }
    for (XDataGroup& g : e.xdata) {
        for (Tag& t : g.tags) {
            // Code 1005 is the one that holds a handle in extended data; the other XDATA tags are
            // plain values.
            if (t.code == 1005) kept(PointerKind::XData, t);
        }
    }
}

// ---------------------------------------------------------------- loading

bool DxfObject::load_data_tag(std::size_t, const Tag&) { return false; }
// Counterpart of load_data_tag, for types with data beyond their attributes. export_tags calls it
// once per subclass, between the ordinary attributes and those marked after_data.
void DxfObject::export_data(std::size_t, Tags&, const WriteContext&) const {}

// The file's own marker wins over the schema's, which brings an alias back as it was read. The
// result may be empty.
std::string DxfObject::subclass_marker(std::size_t subclass) const {
    if (const std::string* m = loaded_marker(subclass)) return *m;
    return _schema->subclasses()[subclass].marker;
}

namespace {

// The caller has already matched point tags to point types. A number that cannot be read throws
// DxfValueError, which load_tags catches to keep the tag as unknown.
void store_tag(AttribStore& store, const AttrDef& def, std::size_t index, const Tag& tag) {
    switch (def.type) {
    case AttrType::Int: store.set_int(index, tag.as_int()); break;
    case AttrType::Double: store.set_double(index, tag.as_double()); break;
    case AttrType::Point2:
    case AttrType::Point3: store.set_point(index, tag.point, tag.has_z); break;
    case AttrType::String:
    case AttrType::Name:
    case AttrType::Handle: store.set_text(index, tag.value, def.type); break;
    }
}

bool is_point_type(AttrType t) { return t == AttrType::Point2 || t == AttrType::Point3; }

/// Collects the order in which a file gives an object's attributes, unknown
/// tags and groups, and notes whether the writer's order would differ (the
/// only case where it is kept).
class OrderRecorder {
public:
    using Placed = DxfObject::Placed;

    OrderRecorder() {
        // A type's loading may read another object; that one gets its own list.
        _items = _depth++ == 0 ? &_shared : &_own;
        // clear() keeps the capacity, so one thread loading many objects reuses the same buffer.
        _items->clear();
    }
    // Runs when loading ends by an exception too, so the next object of this thread gets the
    // shared list again.
    ~OrderRecorder() { --_depth; }
    OrderRecorder(const OrderRecorder&) = delete;
    OrderRecorder& operator=(const OrderRecorder&) = delete;

    /// `rank` orders the kinds within a subclass as the writer writes them.
    void add(Placed item, std::uint8_t rank) {
        // Packs the writer's sort order into one number: subclass from bit 40, rank from bit 32,
        // index below. Attributes 7 and then 9 of one subclass give rising keys; 9 and then 7 give
        // a falling one, which marks the order as different.
        const std::uint64_t key = (std::uint64_t{item.subclass} << 40) | (std::uint64_t{rank} << 32) | item.index;
        if (key < _last) _differs = true;
        else _last = key;
        _items->push_back(item);
    }
    /// A group where the writer never writes one.
    void add_out_of_place(Placed item) {
        _differs = true;
        _items->push_back(item);
    }
    /// The rank of the next unknown tag of a subclass.
    std::uint16_t next_unknown(std::size_t subclass) {
        if (subclass >= _unknowns.size()) _unknowns.resize(subclass + 1, 0);
        // Counts each subclass from 0. The number equals the tag's position in unknown_of, which
        // is how write_placed finds it again.
        return _unknowns[subclass]++;
    }
    bool differs() const noexcept { return _differs; }
    const std::vector<Placed>& items() const noexcept { return *_items; }

    // Ranks of the kinds, in the writer's order.
    static constexpr std::uint8_t APP_DATA = 0, REACTORS = 1, XDICT = 2, OWNER = 3, ATTR = 4, UNKNOWN = 6;

private:
    static thread_local std::vector<Placed> _shared;
    static thread_local int _depth;
    std::vector<Placed> _own;
    std::vector<Placed>* _items;
    std::vector<std::uint16_t> _unknowns;
    std::uint64_t _last = 0;
    bool _differs = false;
};

thread_local std::vector<DxfObject::Placed> OrderRecorder::_shared;
thread_local int OrderRecorder::_depth = 0;

} // namespace

// The tag at begin is passed over. A first pass finds markers and the start of the XDATA, the main
// loop distributes the tags up to there, and a last loop reads the XDATA. In the main loop the
// order of the tests decides who gets a tag: groups, handle and owner, markers, foreign and
// embedded data, type data, then attributes.
void DxfObject::load_tags(const Tags& tags, std::size_t begin, std::size_t end, const LoadContext& ctx) {
    const Schema& s = *_schema;
    bool markers = false;
    std::size_t xdata_at = end;
    const int hcode = handle_code();
    // Tags that may hold an attribute: the store is sized once for them
    // instead of growing one value at a time.
    std::size_t candidates = 0;
    for (std::size_t i = begin + 1; i < end; ++i) {
        const int code = tags[i].code;
        // This must be known before the first tag is placed, as it decides whether codes are
        // looked up by subclass or across the whole type.
        if (code == 100) markers = true;
        if (code == 1001) {
            xdata_at = i;
            break;
        }
        // An upper bound: tags that turn out to be unknown or type data are counted too, which is
        // why the store is shrunk at the end.
        if (code != 100 && code != 102 && code != 330 && code != hcode) ++candidates;
    }
    _attribs.reserve(_attribs.size() + candidates);
    std::size_t sub = 0;
    bool handle_seen = false;
    bool owner_seen = false;
    bool embedded = false;
    bool base_done = false;
    bool foreign = false;
    bool data_seen = false; // type data was read in the current subclass
    int last_attr = -1;     // the attribute stored last in the current subclass
    std::size_t unknown_sub = 0;
    OrderRecorder order;
    // A subclass without fields whose marker the file leaves out is written without it too.
    auto skip_marker = [&](std::size_t subclass) {
        // A skipped subclass that has attributes gets no note, so the writer gives it the schema's
        // marker.
        for (const AttrDef& d : s.attrs()) {
            if (d.subclass == subclass) return;
        }
        extras().markers.emplace_back(static_cast<std::uint8_t>(subclass), std::string());
    };
    auto keep_unknown = [&](std::size_t subclass, const Tag& t) {
        // The rank is taken even when the tag is not added to the order. Otherwise later ranks
        // would no longer match the positions in the unknown list.
        const std::uint16_t rank = order.next_unknown(subclass);
        extras().unknown.emplace_back(static_cast<std::uint8_t>(subclass), t);
        // Unknown tags after the type data stay at the end of their subclass, where the writer puts them.
        if (!data_seen) order.add({Placed::Unknown, static_cast<std::uint8_t>(subclass), rank}, OrderRecorder::UNKNOWN);
    };
    auto place_group = [&](Placed::Kind kind, std::uint16_t index, std::uint8_t rank) {
        const Placed item{kind, static_cast<std::uint8_t>(sub), index};
        // Before the owner and the first marker a group stands where the writer puts it, and its
        // rank is compared. Elsewhere it forces the file's order to be kept.
        if (sub == 0 && !owner_seen && !base_done) order.add(item, rank);
        else order.add_out_of_place(item);
    };
    // The free attribute for a code among those of the same code: the first
    // after the one stored last (fields stand in their order), else the first.
    auto free_attr = [&](int first) {
        int fallback = -1;
        // Say attributes 3, 5 and 8 share a code and 5 was stored last. The next such tag goes to
        // 8 if that is free, and to 3 only if 8 is taken. With none free the result is -1.
        for (int idx = first; idx >= 0; idx = s.attr(static_cast<std::size_t>(idx)).next_same_code) {
            if (_attribs.has(static_cast<std::size_t>(idx))) continue;
            if (idx > last_attr) return idx;
            if (fallback < 0) fallback = idx;
        }
        return fallback;
    };
    for (std::size_t i = begin + 1; i < xdata_at; ++i) {
        const Tag& t = tags[i];
        // A group "102 {NAME ... 102 }"; a 102 without its closing brace is data (XRECORD) or kept as it is.
        std::size_t group_end = i + 1;
        if (t.code == 102 && !t.value.empty() && t.value.front() == '{') {
            while (group_end < xdata_at && tags[group_end].code != 102) ++group_end;
        }
        if (group_end < xdata_at && tags[group_end].code == 102 && tags[group_end].value == "}") {
            std::string name = t.value.substr(1);
            Tags group(tags.begin() + static_cast<std::ptrdiff_t>(i + 1), tags.begin() + static_cast<std::ptrdiff_t>(group_end));
            // Moves to the closing tag; the loop's own step then goes past it.
            i = group_end;
            Extras& e = extras();
            if (name == "ACAD_REACTORS") {
                e.has_reactors = true;
                for (const Tag& r : group) e.reactors.push_back(r.value);
                place_group(Placed::Reactors, 0, OrderRecorder::REACTORS);
            } else if (name == "ACAD_XDICTIONARY" && e.xdict.empty() && !group.empty()) {
                // The first tag of the group is taken as the link. An empty group or a second
                // dictionary group fails the test above and is kept as app data.
                e.xdict = group.front().value;
                place_group(Placed::XDict, 0, OrderRecorder::XDICT);
            } else {
                // Must come before the push_back below: the size at this point is the index the
                // new group will get.
                place_group(Placed::AppData, static_cast<std::uint16_t>(e.app_data.size()), OrderRecorder::APP_DATA);
                e.app_data.push_back({std::move(name), std::move(group)});
            }
            continue;
        }
        // Handle and owner belong to the part before the first marker. In a file without markers
        // this stays open to the end, and the two seen flags let just the first tag of each kind
        // through.
        if (sub == 0 && !base_done) {
            if (t.code == hcode && !handle_seen) {
                handle_seen = true;
                // An unreadable handle is dropped: the document gives the object a new one and reports it.
                _handle = parse_handle(t.value).value_or(0);
                continue;
            }
            if (t.code == 330 && !owner_seen) {
                order.add({Placed::Owner, 0, 0}, OrderRecorder::OWNER);
                owner_seen = true;
                // An unreadable owner becomes 0, which write_head writes as "0".
                _owner = parse_handle(t.value).value_or(0);
                continue;
            }
        }
        if (t.code == 100 && markers) {
            base_done = true;
            // Searching behind the current subclass first lets a type use one marker for two
            // subclasses in a row. It also means that loading does not go back to an earlier
            // subclass.
            int k = s.subclass_of_marker(t.value, sub + 1);
            if (k < 0 && sub > 0 && s.subclass_of_marker(t.value, sub) == static_cast<int>(sub)) {
                // The subclass again under its own marker after another of its
                // names: the file's own marker is the one written.
                k = static_cast<int>(sub);
                if (t.value == s.subclasses()[sub].marker && _extras) {
                    std::erase_if(_extras->markers, [&](const auto& m) { return m.first == sub; });
                }
            }
            if (k >= 0) {
                if (static_cast<std::size_t>(k) != sub) {
                    // Both describe the current subclass, so they start afresh with a new one but
                    // not when the same subclass is named again.
                    data_seen = false;
                    last_attr = -1;
                    for (std::size_t skipped = sub + 1; skipped < static_cast<std::size_t>(k); ++skipped) skip_marker(skipped);
                }
                sub = static_cast<std::size_t>(k);
                // Remembers an alias so that subclass_marker writes the file's spelling.
                if (t.value != s.subclasses()[sub].marker) extras().markers.emplace_back(static_cast<std::uint8_t>(sub), t.value);
                foreign = false;
                continue;
            }
            foreign = true; // a subclass the schema does not know: its tags are kept as they are
            // The marker is kept along with its tags, so that they are written back under it. The
            // state lasts until a marker the schema knows.
            keep_unknown(sub, t);
            continue;
        }
        if (foreign) {
            keep_unknown(sub, t);
            continue;
        }
        // The flag is not reset, so later tags that get this far are kept as well and cannot fill
        // attributes by accident.
        if (t.code == 101) embedded = true; // an embedded object: kept as it is
        if (embedded) {
            keep_unknown(sub, t);
            continue;
        }
        // The type is asked before the schema, so it can claim a code that one of its attributes
        // uses too.
        if (load_data_tag(sub, t)) {
            data_seen = true;
            continue;
        }
        const AttrIndex in_subclass = markers && sub > 0 ? s.first_with_code(sub, t.code) : AttrIndex{};
        // When the subclass has the code but each of its attributes is filled, the result is -1
        // and the wider search below is skipped: the tag becomes unknown and does not land in
        // another subclass.
        int idx = in_subclass ? free_attr(static_cast<int>(*in_subclass)) : -1;
        // Without markers (R12) or with a marker missing, any later subclass
        // may hold the code; not one the current subclass has itself.
        if (idx < 0 && !in_subclass) {
            // Passes over filled attributes and earlier subclasses. Without markers sub stays 0,
            // so a code that comes twice fills the first attribute with it and then the next.
            AttrIndex any = s.first_with_code_any(t.code);
            while (any && (_attribs.has(*any) || s.attr(*any).subclass < sub)) any = s.next_with_code_any(*any);
            if (any) idx = static_cast<int>(*any);
        }
        if (idx >= 0) {
            const AttrDef& def = s.attr(static_cast<std::size_t>(idx));
            // A point tag for a scalar attribute, or the reverse, is not forced in; it goes on to
            // the unknown tags.
            if (is_point_type(def.type) == t.is_point()) {
                try {
                    store_tag(_attribs, def, static_cast<std::size_t>(idx), t);
                    // Without markers the current subclass is not known, so unknown tags are filed
                    // under that of the attribute stored last.
                    if (!markers) unknown_sub = def.subclass;
                    if (def.subclass == sub) last_attr = idx;
                    // a field the file has before its version: written back all the same
                    if (def.min_version > ctx.version) extras().newer.push_back(static_cast<std::uint16_t>(idx));
                    // Attributes marked after_data are left out of the order because export_tags
                    // writes them in a step of their own after the type data.
                    if (!def.after_data) order.add({Placed::Attr, def.subclass, static_cast<std::uint16_t>(idx)}, OrderRecorder::ATTR);
                    continue;
                } catch (const DxfValueError& e) {
                    // a value that does not parse stays as it was read
                    // one write, so that lines of reading threads do not interleave
                    std::cerr << ("[dxf] " + dxftype() + " " + def.name + " is kept as read: " + e.what() + "\n");
                }
            }
        }
        // Unknown tags stay after the attribute they followed.
        keep_unknown(markers ? sub : unknown_sub, t);
    }
    // The first tag here is a 1001, if there is one, so a group is open before any value arrives.
    // An application that comes twice gets two groups.
    for (std::size_t i = xdata_at; i < end; ++i) {
        if (tags[i].code == 1001) {
            extras().xdata.push_back({tags[i].value, {}});
        } else if (_extras && !_extras->xdata.empty()) {
            _extras->xdata.back().tags.push_back(tags[i]);
        }
    }
    // Copied, as the recorder's list may be the buffer the next object reuses. When the file
    // already follows the writer's order nothing is stored, and an object without other extras
    // stays without the block.
    if (order.differs()) extras().order = order.items();
    _attribs.shrink_to_fit();
    // Comes last, when values, groups, XDATA and the order are all in place.
    loaded();
}

// ---------------------------------------------------------------- writing

void append_value_tags(Tags& out, const AttrDef& def, const AttribStore& store, std::size_t index) {
    // The value must be present, as the results are read unchecked; write_attr tests for it first.
    // A Point2 is written without z whatever was stored, while a Point3 follows the z flag it was
    // read with.
    switch (def.type) {
    case AttrType::Int: out.emplace_back(def.code, std::to_string(*store.get_int(index))); break;
    case AttrType::Double: out.emplace_back(def.code, format_double(*store.get_double(index))); break;
    case AttrType::Point2: out.emplace_back(def.code, *store.get_point(index), false); break;
    case AttrType::Point3: out.emplace_back(def.code, *store.get_point(index), store.point_has_z(index)); break;
    case AttrType::String:
    case AttrType::Name:
    case AttrType::Handle: out.emplace_back(def.code, std::string(*store.get_text(index))); break;
    }
}

// Single place that decides whether an attribute is written, for the recorded order and the schema
// order alike. It writes nothing when the value is absent or filtered out, and the caller is not
// told.
void DxfObject::write_attr(std::size_t index, Tags& out, const WriteContext& ctx) const {
    if (!_attribs.has(index)) return;
    const AttrDef& def = _schema->attr(index);
    if (def.min_version > ctx.version) {
        // left out, unless the file had it
        if (!_extras || std::find(_extras->newer.begin(), _extras->newer.end(), index) == _extras->newer.end()) return;
    }
    // Holds even for attributes listed in newer: before R2000 no attribute of type Handle is
    // written.
    if (ctx.version < R2000 && def.type == AttrType::Handle) return;
    if (ctx.omit_defaults && def.default_value) {
        // Compares variants, which are equal only when they hold the same type. An integer default
        // is thus not equal to a stored double of the same size.
        if (auto v = _attribs.get(*_schema, index); v && *v == *def.default_value) return;
    }
    append_value_tags(out, def, _attribs, index);
}

// Walks the present values, which come in schema order, and takes those of one subclass and one
// side of the type data. done marks what write_placed has dealt with; it is null when there is no
// recorded order.
void DxfObject::write_attrs(std::size_t subclass, bool after_data, Tags& out, const WriteContext& ctx,
                            const std::vector<bool>* done) const {
    for (std::size_t k = 0; k < _attribs.size(); ++k) {
        const std::size_t i = _attribs.index_at(k);
        const AttrDef& def = _schema->attr(i);
        if (def.subclass != subclass || def.after_data != after_data || (done && (*done)[i])) continue;
        write_attr(i, out, ctx);
    }
}

namespace {

// Markers, 102 groups and the 330 and 360 links are held back from files before R2000.
bool written_in_r12(const Tag& t) { return !(t.code == 100 || t.code == 330 || t.code == 360 || t.code == 102); }

} // namespace

// Keeps loading order, so the position in the result is the rank in the recorded order. The
// pointers lead into the extras and hold until the unknown tags change.
std::vector<const Tag*> DxfObject::unknown_of(std::size_t subclass) const {
    std::vector<const Tag*> out;
    if (_extras) {
        for (const auto& [k, t] : _extras->unknown) {
            if (k == subclass) out.push_back(&t);
        }
    }
    return out;
}

// Highest placed rank plus one, or 0 when none is placed. export_tags takes the tags below it as
// dealt with by write_placed and writes the rest after the type data.
std::size_t DxfObject::placed_unknowns(std::size_t subclass) const {
    std::size_t n = 0;
    if (_extras) {
        for (const Placed& p : _extras->order) {
            if (p.kind == Placed::Unknown && p.subclass == subclass) n = std::max<std::size_t>(n, p.index + 1u);
        }
    }
    return n;
}

// Works as placed_unknowns does, for app data: groups from this index on were added after loading,
// and write_head writes them itself.
std::size_t DxfObject::placed_app_data() const {
    std::size_t n = 0;
    if (_extras) {
        for (const Placed& p : _extras->order) {
            if (p.kind == Placed::AppData) n = std::max<std::size_t>(n, p.index + 1u);
        }
    }
    return n;
}

bool DxfObject::placed(Placed::Kind kind) const {
    if (!_extras) return false;
    return std::any_of(_extras->order.begin(), _extras->order.end(), [&](const Placed& p) { return p.kind == kind; });
}

void DxfObject::write_group(const Placed& item, Tags& out, const WriteContext& ctx) const {
    if (!_extras) return;
    switch (item.kind) {
    case Placed::AppData:
        // The group may have been discarded since the order was recorded; an index past the end
        // writes nothing.
        if (item.index < _extras->app_data.size()) {
            const AppDataGroup& g = _extras->app_data[item.index];
            out.emplace_back(102, "{" + g.name);
            out.insert(out.end(), g.tags.begin(), g.tags.end());
            out.emplace_back(102, "}");
        }
        break;
    case Placed::Reactors:
        if (_extras->has_reactors) {
            // With start = 5 the opening tag makes the size 6. If it is still 6 after the loop
            // although there were reactors, each one was gone and the opening tag is taken back.
            const std::size_t start = out.size();
            out.emplace_back(102, "{ACAD_REACTORS");
            for (const std::string& r : _extras->reactors) {
                if (!ctx.gone || !ctx.gone(r)) out.emplace_back(330, r);
            }
            // A group left without a member is not written at all.
            if (out.size() == start + 1 && !_extras->reactors.empty()) out.pop_back();
            else out.emplace_back(102, "}");
        }
        break;
    case Placed::XDict:
        if (!_extras->xdict.empty()) {
            out.emplace_back(102, "{ACAD_XDICTIONARY");
            out.emplace_back(360, _extras->xdict);
            out.emplace_back(102, "}");
        }
        break;
    default: break;
    }
}

// Without a recorded order this writes app data, reactors, dictionary and then the owner. With
// one, the file's sequence leads, and unplaced groups go in just before the owner.
void DxfObject::write_head(Tags& out, const WriteContext& ctx) const {
    // Groups the file did not place (or that came later) stand before the owner, in this order.
    auto unplaced_groups = [&] {
        if (!_extras) return;
        for (std::size_t k = placed_app_data(); k < _extras->app_data.size(); ++k) {
            write_group({Placed::AppData, 0, static_cast<std::uint16_t>(k)}, out, ctx);
        }
        if (!placed(Placed::Reactors)) write_group({Placed::Reactors, 0, 0}, out, ctx);
        if (!placed(Placed::XDict)) write_group({Placed::XDict, 0, 0}, out, ctx);
    };
    bool owner_written = false;
    if (_extras) {
        for (const Placed& p : _extras->order) {
            // Groups of later subclasses are written by write_placed, as are attributes and
            // unknown tags.
            if (p.subclass != 0 || p.kind == Placed::Attr || p.kind == Placed::Unknown) continue;
            if (p.kind != Placed::Owner) {
                write_group(p, out, ctx);
                continue;
            }
            unplaced_groups();
            // handle_hex gives empty text for 0, so the null owner is spelled out.
            out.emplace_back(330, _owner ? handle_hex(_owner) : std::string("0"));
            owner_written = true;
        }
    }
    // Reached when there is no order, or when the file had no owner tag to place. The owner is
    // written in either case.
    if (!owner_written) {
        unplaced_groups();
        out.emplace_back(330, _owner ? handle_hex(_owner) : std::string("0"));
    }
}

// Replays the recorded order for one subclass or, with all set, for the whole object in one run.
// Attributes it handles are marked in done, so that the caller can add the remaining ones without
// repeating any.
void DxfObject::write_placed(std::size_t subclass, bool all, Tags& out, const WriteContext& ctx, std::vector<bool>& done,
                             const std::function<void(std::size_t)>* hook) const {
    if (!_extras || _extras->order.empty()) return;
    const bool modern = ctx.version >= R2000;
    std::vector<std::vector<const Tag*>> unknown;
    for (const Placed& p : _extras->order) {
        if (!all && p.subclass != subclass) continue;
        switch (p.kind) {
        case Placed::Attr:
            if (done[p.index]) break;
            // Marked even if write_attr then leaves the value out, as the same tests would leave
            // it out again later.
            done[p.index] = true;
            write_attr(p.index, out, ctx);
            if (hook) (*hook)(p.index);
            break;
        case Placed::Unknown: {
            if (unknown.size() <= p.subclass) unknown.resize(p.subclass + 1u);
            // The list for a subclass is built when its first unknown tag comes up and then
            // reused, which saves a full scan for each tag.
            if (unknown[p.subclass].empty()) unknown[p.subclass] = unknown_of(p.subclass);
            const auto& tags = unknown[p.subclass];
            if (p.index < tags.size() && (modern || written_in_r12(*tags[p.index]))) out.push_back(*tags[p.index]);
            break;
        }
        case Placed::Owner: break;
        default:
            // the head's groups are written with the head
            if (modern && p.subclass > 0) write_group(p, out, ctx);
            break;
        }
    }
}

// Lets a type put its own data between attributes. The hook runs once for each attribute of the
// subclass, after the point where it is written and even if it has no value, so data tied to an
// absent attribute still comes out.
void DxfObject::export_subclass_attrs(std::size_t subclass, Tags& out, const WriteContext& ctx,
                                      const std::function<void(std::size_t)>& hook) const {
    const Schema& s = *_schema;
    const bool modern = ctx.version >= R2000;
    std::vector<bool> done(s.attrs().size(), false);
    // Before R2000 the attributes are already written; only the type data is added.
    if (modern) write_placed(subclass, false, out, ctx, done, &hook);
    for (std::size_t i = 0; i < s.attrs().size(); ++i) {
        if (s.attr(i).subclass != subclass || done[i]) continue;
        if (modern) write_attr(i, out, ctx);
        hook(i);
    }
}

// For each subclass the sequence is marker, placed items, remaining attributes, type data,
// after_data attributes and remaining unknown tags. Before R2000 the head, the markers and the
// groups are left out.
void DxfObject::export_tags(Tags& out, const WriteContext& ctx) const {
    const Schema& s = *_schema;
    const bool modern = ctx.version >= R2000;
    const bool ordered = _extras && !_extras->order.empty();
    out.emplace_back(0, dxftype());
    // An object without a handle gets no handle tag at all, unlike the owner, which is written as
    // "0".
    if (_handle) out.emplace_back(handle_code(), handle_hex(_handle));
    if (modern) write_head(out, ctx);
    std::vector<bool> done;
    if (ordered) done.assign(s.attrs().size(), false);
    for (std::size_t sub = 0; sub < s.subclasses().size(); ++sub) {
        if (sub > 0) {
            // Empty when the file left the marker out; then no 100 tag is written.
            std::string marker = subclass_marker(sub);
            if (modern && !marker.empty()) out.emplace_back(100, std::move(marker));
        }
        // Without markers the file's order runs across the subclasses.
        if (ordered && (modern || sub == 0)) write_placed(sub, !modern, out, ctx, done, nullptr);
        write_attrs(sub, false, out, ctx, ordered ? &done : nullptr);
        export_data(sub, out, ctx);
        // No done list is needed, since load_tags does not place after_data attributes.
        write_attrs(sub, true, out, ctx, nullptr);
        if (_extras) {
            const std::size_t placed_before = ordered ? placed_unknowns(sub) : 0;
            std::size_t rank = 0;
            for (const auto& [k, t] : _extras->unknown) {
                if (k != sub) continue;
                // The rank counts on before the version test, so tags held back from old files do
                // not shift it. With three unknown tags and two placed, ranks 0 and 1 are skipped
                // and the third is written here.
                if (rank++ < placed_before) continue;
                if (!modern && !written_in_r12(t)) continue;
                out.push_back(t);
            }
        }
    }
    // XDATA has to come last, because load_tags reads everything from the first 1001 on as XDATA.
    if (_extras) {
        for (const XDataGroup& g : _extras->xdata) {
            out.emplace_back(1001, g.app);
            out.insert(out.end(), g.tags.begin(), g.tags.end());
        }
    }
}

} // namespace pelmio::dxf
