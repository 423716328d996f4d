/*
 * Defines the schemas of the non-graphical objects and the behaviour of dictionaries, XRecords and
 * the document's object list. On reading, load_data_tag() takes the tags that are content and
 * returns false for the rest; export_data() writes the content back under its subclass. A
 * dictionary holds its content as handles, which are resolved through the entity database of its
 * document, so lookups of objects need the document to be set. Objects creates and deletes such
 * objects and keeps its own list in step with that database. The extension dictionary members at
 * the end build on it.
 */
#include "dxf/document/objects.h"

#include <algorithm>

#include "dxf/document/document.h"
#include "dxf/errors.h"

namespace pelmio::dxf {

namespace {

using G = Schema::Group;
using T = AttrType;

using schema_builders::def;

} // namespace

// The function-local static is built once, on first use, and that initialisation is thread-safe;
// callers share the one instance by reference.
const Schema& dictionary_schema() {
    // hard_owned must stay the first attribute: is_hard_owner() and add_dictionary() address it as
    // attribute 0.
    static const Schema s("DICTIONARY", {G{{""}, {}},
                                         G{{"AcDbDictionary"},
                                           {def("hard_owned", 280, T::Int, std::int64_t{0}),
                                            def("cloning", 281, T::Int, std::int64_t{1})}}});
    return s;
}

const Schema& dictionary_wdflt_schema() {
    // The first two groups match those of DICTIONARY, so attribute 0 and subclass 1 mean the same
    // to the Dictionary code for both types.
    static const Schema s("ACDBDICTIONARYWDFLT",
                          {G{{""}, {}},
                           G{{"AcDbDictionary"},
                             {def("hard_owned", 280, T::Int, std::int64_t{0}), def("cloning", 281, T::Int, std::int64_t{1})}},
                           G{{"AcDbDictionaryWithDefault"}, {def("default_handle", 340, T::Handle)}}});
    return s;
}

const Schema& xrecord_schema() {
    // cloning must stay attribute 0, because XRecord::load_data_tag() asks for it by that number.
    static const Schema s("XRECORD", {G{{""}, {}}, G{{"AcDbXrecord"}, {def("cloning", 280, T::Int, std::int64_t{1})}}});
    return s;
}

const Schema& placeholder_schema() {
    static const Schema s("ACDBPLACEHOLDER", {G{{""}, {}}});
    return s;
}

namespace {

/// The page setup shared by PLOTSETTINGS and LAYOUT (subclass AcDbPlotSettings).
std::vector<AttrDef> plot_settings_attrs() {
    // An attribute added here reaches both PLOTSETTINGS and LAYOUT.
    return {def("page_setup_name", 1, T::String, std::string()),
            def("plot_configuration_file", 2, T::String, std::string("none_device")),
            def("paper_size", 4, T::String, std::string()), def("plot_view_name", 6, T::String, std::string()),
            def("left_margin", 40, T::Double, 0.0), def("bottom_margin", 41, T::Double, 0.0),
            def("right_margin", 42, T::Double, 0.0), def("top_margin", 43, T::Double, 0.0),
            def("paper_width", 44, T::Double, 0.0), def("paper_height", 45, T::Double, 0.0),
            def("plot_origin_x_offset", 46, T::Double, 0.0), def("plot_origin_y_offset", 47, T::Double, 0.0),
            def("plot_window_x1", 48, T::Double, 0.0), def("plot_window_y1", 49, T::Double, 0.0),
            def("plot_window_x2", 140, T::Double, 0.0), def("plot_window_y2", 141, T::Double, 0.0),
            def("scale_numerator", 142, T::Double, 1.0), def("scale_denominator", 143, T::Double, 1.0),
            def("plot_layout_flags", 70, T::Int, std::int64_t{688}), def("plot_paper_units", 72, T::Int, std::int64_t{1}),
            def("plot_rotation", 73, T::Int, std::int64_t{0}), def("plot_type", 74, T::Int, std::int64_t{5}),
            def("current_style_sheet", 7, T::String, std::string()), def("standard_scale_type", 75, T::Int, std::int64_t{16}),
            def("shade_plot_mode", 76, T::Int, std::int64_t{0}, R2004),
            def("shade_plot_resolution_level", 77, T::Int, std::int64_t{2}, R2004),
            def("shade_plot_custom_dpi", 78, T::Int, std::int64_t{300}, R2004), def("unit_factor", 147, T::Double, 1.0),
            def("paper_image_origin_x", 148, T::Double, 0.0), def("paper_image_origin_y", 149, T::Double, 0.0),
            def("shade_plot_handle", 333, T::Handle, std::nullopt, R2004)};
}

} // namespace

const Schema& plotsettings_schema() {
    static const Schema s("PLOTSETTINGS", {G{{""}, {}}, G{{"AcDbPlotSettings"}, plot_settings_attrs()}});
    return s;
}

const Schema& layout_schema() {
    // Group codes repeat between the subclasses, so the two attribute lists cannot be merged: code
    // 1 is page_setup_name under AcDbPlotSettings but name under AcDbLayout, and 76 is
    // shade_plot_mode in one and ucs_type in the other.
    static const Schema s(
        "LAYOUT",
        {G{{""}, {}},
         G{{"AcDbPlotSettings"}, plot_settings_attrs()},
         G{{"AcDbLayout"},
           {def("name", 1, T::String, std::string()), def("layout_flags", 70, T::Int, std::int64_t{1}),
            def("taborder", 71, T::Int, std::int64_t{1}), def("limmin", 10, T::Point2), def("limmax", 11, T::Point2),
            def("insert_base", 12, T::Point3), def("extmin", 14, T::Point3), def("extmax", 15, T::Point3),
            def("elevation", 146, T::Double, 0.0), def("ucs_origin", 13, T::Point3), def("ucs_xaxis", 16, T::Point3),
            def("ucs_yaxis", 17, T::Point3), def("ucs_type", 76, T::Int, std::int64_t{1}),
            def("block_record_handle", 330, T::Handle), def("viewport_handle", 331, T::Handle),
            def("ucs_handle", 345, T::Handle), def("base_ucs_handle", 346, T::Handle)}}});
    return s;
}

// ---------------------------------------------------------------- Dictionary

bool Dictionary::has(std::string_view key) const {
    return std::any_of(_entries.begin(), _entries.end(), [&](const auto& e) { return e.first == key; });
}

// Returns the first match, comparing case-sensitively. Loading does not filter duplicate keys, so
// a later duplicate is kept but not found here. An empty result means either no such key or a key
// stored without a handle.
std::string Dictionary::get_handle(std::string_view key) const {
    for (const auto& [k, h] : _entries) {
        if (k == key) return h;
    }
    return {};
}

ObjectPtr Dictionary::get_object(std::string_view key) const {
    std::string h = get_handle(key);
    if (h.empty() || !doc()) return nullptr;
    return doc()->entitydb().get(h);
}

// Replacing a handle keeps the entry's position and its group code. A new entry gets 360 (hard
// owner) or 350 (soft owner) from the flag as it is now, so the flag has to be set before entries
// are added.
void Dictionary::set_entry(std::string_view key, std::string_view handle) {
    for (std::size_t i = 0; i < _entries.size(); ++i) {
        if (_entries[i].first == key) {
            _entries[i].second = std::string(handle);
            return;
        }
    }
    _entries.emplace_back(std::string(key), std::string(handle));
    _codes.push_back(is_hard_owner() ? 360 : 350);
}

void Dictionary::remove_entry(std::string_view key) {
    for (std::size_t i = 0; i < _entries.size(); ++i) {
        if (_entries[i].first == key) {
            _entries.erase(_entries.begin() + static_cast<std::ptrdiff_t>(i));
            // _codes runs parallel to _entries; erasing from only one would give the later entries
            // their neighbour's group code.
            _codes.erase(_codes.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

bool Dictionary::is_hard_owner() const { return attribs().get_int(0).value_or(0) != 0; }

void Dictionary::collect_handles(std::vector<std::string>& out) const {
    DxfObject::collect_handles(out);
    for (const auto& e : _entries) out.push_back(e.second);
}

void Dictionary::visit_pointers(const PointerVisitor& f) {
    DxfObject::visit_pointers(f);
    // The visitor may change a handle or empty it to drop the entry. Entries that were loaded
    // without a handle go too, unless the visitor fills them in. After an erase the index stays:
    // with A, B, C and B emptied at 1, C moves to 1 and is visited next.
    for (std::size_t i = 0; i < _entries.size();) {
        f(PointerKind::Entry, i < _codes.size() ? _codes[i] : 350, _entries[i].second);
        if (!_entries[i].second.empty()) {
            ++i;
            continue;
        }
        _entries.erase(_entries.begin() + static_cast<std::ptrdiff_t>(i));
        if (i < _codes.size()) _codes.erase(_codes.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

bool Dictionary::load_data_tag(std::size_t subclass, const Tag& tag) {
    // In a dictionary with default, subclass 2 holds default_handle, which is an attribute and not
    // an entry.
    if (subclass == 2 && dxftype() != "DICTIONARY") return false;
    if (tag.code == 3) {
        // For the tags 3 A, 3 B, 350 2F this stores A with an empty handle and then B with 2F, so
        // A does not take B's handle.
        if (_key_pending) { // a key without handle
            _entries.emplace_back(_pending_key, std::string());
            _codes.push_back(350);
        }
        _pending_key = tag.value;
        _key_pending = true;
        return true;
    }
    // A handle tag counts as an entry only directly after a key; without a pending key it is
    // refused.
    if ((tag.code == 350 || tag.code == 360) && _key_pending) {
        _entries.emplace_back(std::move(_pending_key), tag.value);
        // The code is kept as read, even where it disagrees with hard_owned, so that export writes
        // the same one.
        _codes.push_back(tag.code);
        // A moved-from string has an unspecified value, hence the explicit clear.
        _pending_key.clear();
        _key_pending = false;
        return true;
    }
    return false;
}

void Dictionary::export_data(std::size_t subclass, Tags& out, const WriteContext&) const {
    if (subclass != 1) return;
    for (std::size_t i = 0; i < _entries.size(); ++i) {
        out.emplace_back(3, _entries[i].first);
        int code = i < _codes.size() ? _codes[i] : 350;
        out.emplace_back(code, _entries[i].second);
    }
}

// ---------------------------------------------------------------- XRecord

bool XRecord::load_data_tag(std::size_t subclass, const Tag& tag) {
    if (subclass == 0 && tag.code != 280 && tag.code != 100) {
        // files without markers: everything but the cloning flag is data
        _data.push_back(tag);
        return true;
    }
    if (subclass != 1) return false;
    // Only a leading 280 is the cloning flag. With 280 1 followed by 280 7, the first is left to
    // the attributes and the second is data; a 280 after any other data is data as well.
    if (tag.code == 280 && _data.empty() && !attribs().has(0)) return false;
    _data.push_back(tag);
    return true;
}

void XRecord::visit_typed_pointers(const TypedPointerVisitor& f) {
    // The data is read by position: a pointer that goes stays as "0".
    for (Tag& t : _data) {
        if (!is_pointer_code(t.code)) continue;
        f(PointerTarget::Any, t.code, t.value);
        if (t.value.empty()) t.value = "0";
    }
}

void XRecord::export_data(std::size_t subclass, Tags& out, const WriteContext&) const {
    // Data that was read without subclass markers is also written here, under AcDbXrecord.
    if (subclass == 1) out.insert(out.end(), _data.begin(), _data.end());
}

// ---------------------------------------------------------------- Objects

DictionaryPtr Objects::rootdict() const { return _root; }

void Objects::add_object(const ObjectPtr& obj) {
    obj->set_doc(_doc);
    _doc->entitydb().readd(obj);
    _objects.push_back(obj);
}

DictionaryPtr Objects::add_dictionary(Handle owner, bool hard_owner) {
    auto d = std::make_shared<Dictionary>();
    if (hard_owner) d->attribs().set_int(0, 1);
    d->set_owner(owner);
    d->set_doc(_doc);
    // Callers read the new handle straight after this returns, so the object must be in the
    // database by then.
    _doc->entitydb().add(d);
    _objects.push_back(d);
    return d;
}

std::shared_ptr<XRecord> Objects::add_xrecord(Handle owner) {
    auto x = std::make_shared<XRecord>();
    x->set_owner(owner);
    x->set_doc(_doc);
    _doc->entitydb().add(x);
    _objects.push_back(x);
    return x;
}

// Deletes an object and, for a hard-owning dictionary, its contents recursively. It does not
// itself remove the entry or link that points at the object; that is left to the caller, as
// discard_extension_dict() does.
void Objects::delete_object(const ObjectPtr& obj) {
    if (!obj) return;
    if (auto d = std::dynamic_pointer_cast<Dictionary>(obj); d && d->is_hard_owner()) {
        for (const auto& [key, h] : d->entries()) {
            // Being listed is not enough, the child must also name this dictionary as its owner.
            // If dictionary 1A lists 2B owned by 1A and 3C owned by 40, only 2B is deleted.
            if (auto child = _doc->entitydb().get(h); child && child != obj && child->owner_value() == obj->handle_value()) {
                delete_object(child);
            }
        }
    }
    std::erase(_objects, obj);
    _doc->entitydb().destroy(obj);
}

DictionaryPtr Objects::required_dict(std::string_view key) {
    DictionaryPtr root = rootdict();
    if (!root) throw DxfStructureError("the document has no root dictionary");
    // An entry that resolves to nothing, or to something other than a dictionary, counts as
    // absent: a new dictionary is made and the entry is pointed at it.
    if (auto existing = std::dynamic_pointer_cast<Dictionary>(root->get_object(key))) return existing;
    auto d = add_dictionary(root->handle_value(), false);
    root->set_entry(key, d->handle());
    return d;
}

// The extension dictionary of any object lives in the document's OBJECTS
// section: these members of the object base are defined here, with the
// document they need, so that the base itself does not include it.

ObjectPtr DxfObject::get_extension_dict() const {
    // Null also results when the stored handle no longer resolves; new_extension_dict() then
    // creates a dictionary and overwrites that handle.
    if (!has_extension_dict() || !_doc) return nullptr;
    return _doc->entitydb().get(_extras->xdict);
}

ObjectPtr DxfObject::new_extension_dict() {
    if (auto existing = get_extension_dict()) return existing;
    if (!_doc) throw DxfTypeError("an extension dictionary needs the object's document");
    if (_handle == 0) throw DxfTypeError("an extension dictionary needs an object stored in its document");
    // Created as hard owner, so that deleting it also deletes the objects it owns.
    auto dict = _doc->objects().add_dictionary(_handle, true);
    extras().xdict = dict->handle();
    return dict;
}

void DxfObject::discard_extension_dict() {
    if (!has_extension_dict()) return;
    if (_doc) {
        if (auto dict = get_extension_dict()) _doc->objects().delete_object(dict);
    }
    // Cleared last, since the lookup above needs the handle. Without a document only the link is
    // dropped.
    _extras->xdict.clear();
}

} // namespace pelmio::dxf
