/*
 * Edits DICTIONARY entries together with the objects behind them. Keys and documents are checked
 * before an object is made or stored, and the owner handle is kept in step with the entry.
 * Ownership decides what removal does: the object is deleted or released only when its owner is
 * the dictionary itself. XRECORD data is checked as a whole before it replaces the old.
 */
#include "dxf/named/dictionaries.h"

#include "dxf/errors.h"

namespace pelmio::dxf {

namespace {

Document& doc_of(const Dictionary& d) {
    if (!d.doc()) throw DxfValueError("the dictionary belongs to no document");
    return *d.doc();
}

void require_free(const Dictionary& d, std::string_view key) {
    if (key.empty()) throw DxfValueError("a dictionary key cannot be empty");
    if (d.has(key)) throw DxfKeyError("dictionary key '" + std::string(key) + "' is taken");
}

} // namespace

DictionaryPtr get_required_dict(Document& doc, std::string_view key) { return doc.objects().required_dict(key); }

DictionaryPtr add_dict(Dictionary& parent, std::string_view key, bool hard_owner) {
    // Checked before the object is made, so a refused key leaves no unfiled dictionary in the
    // document.
    require_free(parent, key);
    DictionaryPtr d = doc_of(parent).objects().add_dictionary(parent.handle_value(), hard_owner);
    parent.set_entry(key, d->handle());
    return d;
}

std::shared_ptr<XRecord> add_xrecord(Dictionary& parent, std::string_view key) {
    require_free(parent, key);
    auto x = doc_of(parent).objects().add_xrecord(parent.handle_value());
    parent.set_entry(key, x->handle());
    return x;
}

void add_object(Dictionary& parent, std::string_view key, const ObjectPtr& obj) {
    if (!obj || !obj->is_alive()) throw DxfValueError("a dead object cannot be filed");
    Document& doc = doc_of(parent);
    if (obj->doc() && obj->doc() != &doc) throw DxfValueError("the object belongs to another document");
    require_free(parent, key);
    // The object is stored unless the database already resolves its handle to this same object; a
    // handle that is missing, unknown or held by another object leads to add_object.
    if (!obj->handle_value() || doc.entitydb().get(obj->handle_value()) != obj) doc.objects().add_object(obj);
    obj->set_owner(parent.handle_value());
    parent.set_entry(key, obj->handle());
}

void remove_entry(Dictionary& parent, std::string_view key) {
    if (!parent.has(key)) throw DxfKeyError("no dictionary key '" + std::string(key) + "'");
    // Fetched before the entry goes, since the key no longer leads to the object afterwards.
    ObjectPtr obj = parent.get_object(key);
    parent.remove_entry(key);
    if (obj && obj->owner_value() == parent.handle_value() && parent.doc()) parent.doc()->objects().delete_object(obj);
}

ObjectPtr take_entry(Dictionary& parent, std::string_view key) {
    if (!parent.has(key)) throw DxfKeyError("no dictionary key '" + std::string(key) + "'");
    ObjectPtr obj = parent.get_object(key);
    parent.remove_entry(key);
    if (obj && obj->owner_value() == parent.handle_value()) obj->set_owner(0);
    return obj;
}

void rename_entry(Dictionary& parent, std::string_view key, std::string_view new_key) {
    if (!parent.has(key)) throw DxfKeyError("no dictionary key '" + std::string(key) + "'");
    // Without this return, require_free would refuse the entry's own key as taken.
    if (key == new_key) return;
    require_free(parent, new_key);
    // rebuild the entries in order with the one key changed
    const auto entries = parent.entries();
    // With entries A, B, C, renaming B to X removes all three and sets A, X, C again, so X keeps
    // the second place.
    for (const auto& [k, h] : entries) parent.remove_entry(k);
    for (const auto& [k, h] : entries) parent.set_entry(k == key ? new_key : std::string_view(k), h);
}

void set_hard_owner(Dictionary& dict, bool hard) {
    const auto entries = dict.entries();
    for (const auto& [k, h] : entries) dict.remove_entry(k);
    // The flag changes while the dictionary is empty, so each entry is set again under the new
    // flag, in its old order.
    dict.attribs().set_int(dict.schema().index_of("hard_owned").value(), hard ? 1 : 0);
    for (const auto& [k, h] : entries) dict.set_entry(k, h);
}

void set_xrecord_data(XRecord& xrecord, Tags data) {
    for (const Tag& t : data) {
        const bool own = t.code == 5 || t.code == 100 || t.code == 102 || t.code == 105 || t.code == 330 ||
                         t.code == 360;
        // For example 340 passes, 370 is above the range, and 330 is inside it but refused as one
        // of the object's own.
        if (t.code < 1 || t.code > 369 || own) {
            throw DxfValueError("XRECORD data cannot hold group code " + std::to_string(t.code));
        }
    }
    xrecord.set_data(std::move(data));
}

} // namespace pelmio::dxf
