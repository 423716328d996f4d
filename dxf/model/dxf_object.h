#pragma once
// The base of every DXF object: table rows, block and entity records, objects
// of the OBJECTS section and entities. It holds what every object has (handle,
// owner, document, extended data, app data, reactors, extension dictionary,
// tags the library does not understand) and the attribute store of its type.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dxf/io/dxf_version.h"
#include "dxf/io/tags.h"
#include "dxf/model/attribs.h"

namespace pelmio::dxf {

class Document;
class DxfObject;
using ObjectPtr = std::shared_ptr<DxfObject>;

/// Handles are kept as numbers; 0 means "none".
using Handle = std::uint64_t;
/// Upper-case hex without leading zeros ("1F"); "" for 0.
std::string handle_hex(Handle h);
/// As handle_hex, but "0" for no handle: how a message names a pointer.
inline std::string handle_or_zero(Handle h) { return h ? handle_hex(h) : std::string("0"); }
/// Parses a hex handle; nothing for empty, "0" or a text that is not hex.
std::optional<Handle> parse_handle(std::string_view text) noexcept;
/// "", "0" (or only zeros and blanks): a pointer at no object.
bool is_null_handle(std::string_view text) noexcept;

/// Group codes of pointers at other objects of the file (330–369, 390–399,
/// 480, 481); 1005 points from extended data.
bool is_pointer_code(int code) noexcept;

/// Where an object keeps a pointer (see DxfObject::visit_pointers); `Data`
/// is a link among the type data that the object can do without (a hatch's
/// boundary objects).
enum class PointerKind : std::uint8_t { Attribute, Reactor, ExtensionDict, Entry, XData, Kept, Data };
using PointerVisitor = std::function<void(PointerKind kind, int code, std::string& value)>;

/// What a pointer among an object's type data must point at.
enum class PointerTarget : std::uint8_t { Any, Entity, Layer };
using TypedPointerVisitor = std::function<void(PointerTarget target, int code, std::string& value)>;

/// Extended data of one registered application (the tags after its 1001).
struct XDataGroup {
    std::string app;
    Tags tags;
};

/// An app-data group "102 {NAME ... 102 }"; `name` is without the brace.
struct AppDataGroup {
    std::string name;
    Tags tags;
};

/// What writing needs to know.
struct WriteContext {
    DxfVersion version = R2010;
    /// Leave out attributes whose value equals the schema default.
    bool omit_defaults = false;
    /// Whether a handle names an object that has left the drawing (a deleted
    /// entity, held for its undo, stays named in reactors and sort tables);
    /// when set, such back-pointers are left out.
    std::function<bool(std::string_view handle)> gone;
};

/// What loading needs to know.
struct LoadContext {
    DxfVersion version = R2010;
};

class DxfObject {
public:
    /// One attribute, tag or group as it stood in the file.
    struct Placed {
        enum Kind : std::uint8_t { Attr, Unknown, AppData, Reactors, XDict, Owner };
        Kind kind = Attr;
        std::uint8_t subclass = 0;
        /// Attribute index, or rank among the unknown tags of the subclass or
        /// among the app-data groups.
        std::uint16_t index = 0;
    };
    explicit DxfObject(const Schema& schema) noexcept : _schema(&schema) {}
    DxfObject(const DxfObject& o);
    DxfObject& operator=(const DxfObject&) = delete;
    virtual ~DxfObject();

    const std::string& dxftype() const noexcept { return _schema->dxftype(); }
    /// The id of the type name (see type_ids), for dispatch without comparing names.
    TypeId type_id() const noexcept { return _schema->type_id(); }
    const Schema& schema() const noexcept { return *_schema; }
    virtual bool is_entity() const noexcept { return false; }
    /// A deep copy of the object; handle, owner, reactors and extension dictionary are not copied.
    virtual ObjectPtr clone() const;

    // Identity ---------------------------------------------------------------
    Handle handle_value() const noexcept { return _handle; }
    std::string handle() const { return handle_hex(_handle); }
    void set_handle(Handle h) noexcept { _handle = h; }
    Handle owner_value() const noexcept { return _owner; }
    std::string owner() const { return handle_hex(_owner); }
    void set_owner(Handle h) noexcept { _owner = h; }
    /// The document the object belongs to, also when it is not stored in it.
    Document* doc() const noexcept { return _doc; }
    void set_doc(Document* d) noexcept { _doc = d; }
    bool is_alive() const noexcept { return _alive; }
    /// Marks the object dead; holders may keep it but must not store it again.
    virtual void destroy();

    // Attributes by name -----------------------------------------------------
    bool is_supported(std::string_view name) const noexcept { return _schema->index_of(name).has_value(); }
    bool has(std::string_view name) const;
    /// The stored value, nothing when absent; raises DxfAttributeError for an unknown name.
    std::optional<DxfValue> get(std::string_view name) const;
    /// The stored value, else `fallback`.
    DxfValue get_or(std::string_view name, DxfValue fallback) const;
    /// The stored value, else the schema default; DxfValueError when there is neither.
    DxfValue get_or_default(std::string_view name) const;
    void set(std::string_view name, const DxfValue& value);
    void discard(std::string_view name);
    /// Every present attribute in schema order.
    std::vector<std::pair<std::string, DxfValue>> all_set() const;
    AttribStore& attribs() noexcept { return _attribs; }
    const AttribStore& attribs() const noexcept { return _attribs; }
    /// Index of an attribute; raises DxfAttributeError for an unknown name.
    std::size_t attr_index(std::string_view name) const;

    // Typed reads for hot paths, by an index looked up once (Schema::index_of
    // or an AttrKey). A value the object does not store reads as the schema
    // default, as get_or_default() does by name; an attribute the type does
    // not have, or one without a default, reads as `fallback`. Never raise.
    bool has(AttrIndex index) const noexcept { return _attribs.has(index); }
    std::int64_t get_int(AttrIndex index, std::int64_t fallback) const;
    double get_double(AttrIndex index, double fallback) const;
    Vec3 get_point(AttrIndex index, Vec3 fallback = {}) const;
    /// The view lives as long as the stored value, or for the program when it is the default.
    std::string_view get_text(AttrIndex index, std::string_view fallback = {}) const;
    bool has(const AttrKey& key) const noexcept { return has(key.in(*_schema)); }
    std::int64_t get_int(const AttrKey& key, std::int64_t fallback) const { return get_int(key.in(*_schema), fallback); }
    double get_double(const AttrKey& key, double fallback) const { return get_double(key.in(*_schema), fallback); }
    Vec3 get_point(const AttrKey& key, Vec3 fallback = {}) const { return get_point(key.in(*_schema), fallback); }
    std::string_view get_text(const AttrKey& key, std::string_view fallback = {}) const {
        return get_text(key.in(*_schema), fallback);
    }

    // Extended data ----------------------------------------------------------
    std::vector<std::string> xdata_apps() const;
    bool has_xdata(std::string_view app) const;
    /// The tags after the 1001 of `app`; DxfKeyError when absent.
    const Tags& get_xdata(std::string_view app) const;
    /// Replaces the data of `app` (appends the app when new).
    void set_xdata(std::string_view app, Tags tags);
    void discard_xdata(std::string_view app);
    /// A named list "1000 name, 1002 {, ..., 1002 }" inside the data of `app`; nothing when absent.
    std::optional<Tags> get_xdata_list(std::string_view app, std::string_view name) const;
    void set_xdata_list(std::string_view app, std::string_view name, const Tags& items);
    void discard_xdata_list(std::string_view app, std::string_view name);
    const std::vector<XDataGroup>& xdata() const;

    // App data ---------------------------------------------------------------
    std::vector<std::string> app_data_names() const;
    bool has_app_data(std::string_view name) const;
    void set_app_data(std::string_view name, Tags tags);
    void discard_app_data(std::string_view name);

    // Reactors ---------------------------------------------------------------
    std::vector<std::string> reactors() const;
    void set_reactors(std::vector<std::string> handles);
    void append_reactor(std::string_view handle);
    void discard_reactor(std::string_view handle);

    // Extension dictionary ---------------------------------------------------
    bool has_extension_dict() const;
    /// Handle of the extension dictionary, "" when none.
    std::string extension_dict_handle() const;
    /// The dictionary object, null when none or not found in the document.
    ObjectPtr get_extension_dict() const;
    /// Creates a hard-owner dictionary owned by this object (returns the existing one).
    ObjectPtr new_extension_dict();
    /// Removes the link and destroys the dictionary with its entries.
    void discard_extension_dict();
    /// Removes the link only and returns the dictionary handle.
    std::string detach_extension_dict();
    void set_extension_dict_handle(std::string_view handle);

    /// Tags not understood, with the index of the subclass they stood in.
    const std::vector<std::pair<std::uint8_t, Tag>>& unknown_tags() const;
    void add_unknown_tag(std::uint8_t subclass, Tag tag);
    /// The unknown tag at `index` of unknown_tags(), to change in place
    /// (its place among the others stays); DxfKeyError past the end.
    Tag& unknown_tag(std::size_t index);
    /// Replaces the first unknown tag with group code `code` by `tag` where it
    /// stands and drops the others with that code; appends `tag` to `subclass`
    /// when there was none. Without a tag, drops them all.
    void set_unknown_tag(std::uint8_t subclass, int code, std::optional<Tag> tag);

    // Loading and writing ----------------------------------------------------
    /// Fills the object from the tags of one object (tags[0] is its "0 TYPE").
    void load_tags(const Tags& tags, std::size_t begin, std::size_t end, const LoadContext& ctx);
    /// Appends the tags of the object as written for `ctx.version`.
    void export_tags(Tags& out, const WriteContext& ctx) const;
    /// Writes every attribute of a subclass with `hook(index)` after each
    /// attribute index (present or not), so type data lands at its place; in
    /// the order the file gave them, with the tags and groups that stood
    /// among them, when the object was read in another order than this.
    void export_subclass_attrs(std::size_t subclass, Tags& out, const WriteContext& ctx,
                               const std::function<void(std::size_t)>& hook) const;
    /// Every handle the object refers to (attributes ending in "_handle",
    /// owner, reactors, extension dictionary and type data).
    virtual void collect_handles(std::vector<std::string>& out) const;
    /// Hands every pointer the object holds but its owner and its type data
    /// to `f`, which may change it: handle attributes, reactors, the
    /// extension dictionary, dictionary entries, 1005 of extended data and
    /// pointer codes among app data and kept tags. An emptied value removes
    /// the link where the object can do without it (attribute, reactor,
    /// extension dictionary, entry) and stays as "0" where the tag must stay.
    virtual void visit_pointers(const PointerVisitor& f);
    /// Hands every pointer among the object's type data to `f` with what it
    /// must point at (a hatch's boundary objects, a group's members, a sort
    /// table's entities, a viewport's frozen layers, an XRECORD's pointers);
    /// an emptied value takes the item out, or stays as "0" where its place
    /// in the data matters. None by default.
    virtual void visit_typed_pointers(const TypedPointerVisitor& f);

    /// The group code of the object's handle (5, DIMSTYLE 105).
    virtual int handle_code() const noexcept { return 5; }

protected:
    /// Type data outside the attribute table (vertices, dictionary entries).
    /// Returns true when the tag was taken.
    virtual bool load_data_tag(std::size_t subclass, const Tag& tag);
    /// Writes the type data of a subclass.
    virtual void export_data(std::size_t subclass, Tags& out, const WriteContext& ctx) const;
    /// The marker of a subclass as written (some types choose by their flags).
    virtual std::string subclass_marker(std::size_t subclass) const;
    /// Called once after all tags were loaded.
    virtual void loaded() {}

    struct Extras {
        std::vector<XDataGroup> xdata;
        std::vector<AppDataGroup> app_data;
        bool has_reactors = false;
        std::vector<std::string> reactors;
        std::string xdict;
        std::vector<std::pair<std::uint8_t, Tag>> unknown;
        /// Markers that differ from the schema's, as loaded.
        std::vector<std::pair<std::uint8_t, std::string>> markers;
        /// The file's order of attributes, unknown tags before the type
        /// data and groups; kept only when the writer's would differ.
        std::vector<Placed> order;
        /// Attributes the file has although their version is later than its own.
        std::vector<std::uint16_t> newer;
    };
    Extras& extras();
    /// The marker loaded for a subclass, nothing when the schema's was used.
    const std::string* loaded_marker(std::size_t subclass) const;

private:
    /// Writes the present attributes of a subclass in schema order, but for those `done` marks.
    void write_attrs(std::size_t subclass, bool after_data, Tags& out, const WriteContext& ctx,
                     const std::vector<bool>* done) const;
    /// Writes what the recorded order places in `subclass` (in every subclass
    /// when `all`): attributes (marked in `done`, each followed by `hook`),
    /// unknown tags and the groups of later subclasses.
    void write_placed(std::size_t subclass, bool all, Tags& out, const WriteContext& ctx, std::vector<bool>& done,
                      const std::function<void(std::size_t)>* hook) const;
    /// Writes attribute `index` when present and written in `ctx`.
    void write_attr(std::size_t index, Tags& out, const WriteContext& ctx) const;
    /// Writes the head groups (app data, reactors, extension dictionary) and the owner.
    void write_head(Tags& out, const WriteContext& ctx) const;
    void write_group(const Placed& item, Tags& out, const WriteContext& ctx) const;
    /// The unknown tags of a subclass, in order.
    std::vector<const Tag*> unknown_of(std::size_t subclass) const;
    /// How many unknown tags of a subclass and app-data groups the recorded order places.
    std::size_t placed_unknowns(std::size_t subclass) const;
    std::size_t placed_app_data() const;
    bool placed(Placed::Kind kind) const;

    const Schema* _schema;
    Document* _doc = nullptr;
    Handle _handle = 0;
    Handle _owner = 0;
    std::unique_ptr<Extras> _extras;
    AttribStore _attribs;

protected:
    bool _alive = true;
};

/// Writes one attribute value as tags.
void append_value_tags(Tags& out, const AttrDef& def, const AttribStore& store, std::size_t index);

} // namespace pelmio::dxf
