#pragma once
// The OBJECTS section: the root dictionary, DICTIONARY (ordered keys),
// DICTIONARYWDFLT, XRECORD as typed tags, LAYOUT and every other object kept
// as its tags.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dxf/model/dxf_object.h"

namespace pelmio::dxf {

class Document;

const Schema& dictionary_schema();
const Schema& dictionary_wdflt_schema();
const Schema& xrecord_schema();
const Schema& layout_schema();
/// PLOTSETTINGS: a named page setup (ACAD_PLOTSETTINGS), the same fields as a LAYOUT's AcDbPlotSettings.
const Schema& plotsettings_schema();
const Schema& placeholder_schema();

/// DICTIONARY and DICTIONARYWDFLT: ordered (key, handle) entries. A hard
/// owner (280 = 1) writes its entries with 360, others with 350.
class Dictionary : public DxfObject {
public:
    explicit Dictionary(const Schema& s = dictionary_schema()) : DxfObject(s) {}
    ObjectPtr clone() const override { return std::make_shared<Dictionary>(*this); }

    std::size_t size() const noexcept { return _entries.size(); }
    const std::vector<std::pair<std::string, std::string>>& entries() const noexcept { return _entries; }
    bool has(std::string_view key) const;
    /// Handle of the entry, "" when none.
    std::string get_handle(std::string_view key) const;
    /// The entry object from the document, null when none.
    ObjectPtr get_object(std::string_view key) const;
    /// Sets or replaces an entry (keeps its place when replacing).
    void set_entry(std::string_view key, std::string_view handle);
    void remove_entry(std::string_view key);
    bool is_hard_owner() const;
    void collect_handles(std::vector<std::string>& out) const override;
    /// Also the entries; an emptied entry is removed.
    void visit_pointers(const PointerVisitor& f) override;

protected:
    bool load_data_tag(std::size_t subclass, const Tag& tag) override;
    void export_data(std::size_t subclass, Tags& out, const WriteContext& ctx) const override;

private:
    std::vector<std::pair<std::string, std::string>> _entries;
    /// Code of each entry as read (350 or 360).
    std::vector<int> _codes;
    std::string _pending_key;
    bool _key_pending = false;
};
using DictionaryPtr = std::shared_ptr<Dictionary>;

/// XRECORD: the cloning flag and the data as typed tags.
class XRecord : public DxfObject {
public:
    explicit XRecord(const Schema& s = xrecord_schema()) : DxfObject(s) {}
    ObjectPtr clone() const override { return std::make_shared<XRecord>(*this); }
    const Tags& data() const noexcept { return _data; }
    void set_data(Tags t) { _data = std::move(t); }
    void visit_typed_pointers(const TypedPointerVisitor& f) override;

protected:
    bool load_data_tag(std::size_t subclass, const Tag& tag) override;
    void export_data(std::size_t subclass, Tags& out, const WriteContext& ctx) const override;

private:
    Tags _data;
};

/// The objects of the OBJECTS section in file order; the first is the root dictionary.
class Objects {
public:
    explicit Objects(Document* doc) : _doc(doc) {}

    std::size_t size() const noexcept { return _objects.size(); }
    const std::vector<ObjectPtr>& all() const noexcept { return _objects; }
    auto begin() const { return _objects.begin(); }
    auto end() const { return _objects.end(); }

    DictionaryPtr rootdict() const;
    void set_rootdict(const DictionaryPtr& d) { _root = d; }
    /// Adds an object (new handle unless it keeps a free one) at the end.
    void add_object(const ObjectPtr& obj);
    /// Appends an object as read from a file (already in the handle database).
    void append_loaded(const ObjectPtr& obj) { _objects.push_back(obj); }
    void prepend_loaded(const ObjectPtr& obj) { _objects.insert(_objects.begin(), obj); }
    DictionaryPtr add_dictionary(Handle owner, bool hard_owner);
    std::shared_ptr<XRecord> add_xrecord(Handle owner);
    /// Removes and destroys an object; a hard-owning dictionary takes its entries with it.
    void delete_object(const ObjectPtr& obj);
    /// The dictionary under `key` in the root dictionary, created when missing.
    DictionaryPtr required_dict(std::string_view key);
    /// Every object in order.
    template <class F>
    void walk(F&& f) const {
        for (const ObjectPtr& o : _objects) f(o);
    }

private:
    Document* _doc;
    std::vector<ObjectPtr> _objects;
    DictionaryPtr _root;
};

} // namespace pelmio::dxf
