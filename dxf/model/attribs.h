#pragma once
// The schema-driven attribute store. Every object type has one static Schema:
// a table of its attributes (name, group code, value type, default, first
// version, subclass). An object keeps only the values that are present, as
// small inline slots sorted by attribute index, so absent stays absent through
// copy and save, and a by-name access is one lookup in the type's table.
#include <atomic>
#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "dxf/io/dxf_version.h"
#include "dxf/math/vec.h"
#include "dxf/model/type_ids.h"

namespace pelmio::dxf {

/// How a value is kept and written. Name values (layers, linetypes, styles)
/// are interned; Handle values are kept as their hex text.
enum class AttrType : std::uint8_t { Int, Double, Point2, Point3, String, Name, Handle };

/// A value as generic code sees it.
using DxfValue = std::variant<std::int64_t, double, Vec3, std::string>;

/// One process-wide copy of a repeated name; the pointer stays valid for the
/// life of the program. Safe to call from several threads.
const std::string* intern(std::string_view name);

struct AttrDef {
    std::string name;
    int code = 0;
    AttrType type = AttrType::Int;
    /// Index into Schema::subclasses.
    std::uint8_t subclass = 0;
    DxfVersion min_version = DxfVersion::AC1009;
    std::optional<DxfValue> default_value;
    /// Written after the type's own data of the subclass (e.g. LWPOLYLINE's
    /// extrusion after the vertices).
    bool after_data = false;
    /// Next attribute of the same subclass with the same code (-1: none); a
    /// second occurrence of a code in the file fills it.
    std::int16_t next_same_code = -1;
};

/// Shorthand for the schema tables: one attribute definition.
namespace schema_builders {
AttrDef def(const char* name, int code, AttrType type, std::optional<DxfValue> dflt = std::nullopt,
            DxfVersion min = DxfVersion::AC1009, bool after_data = false);
} // namespace schema_builders

/// The place of an attribute in its type's schema, or "absent" for a name or
/// code the type does not have. It does not turn into a number by itself:
/// `*i` reads the index once `i` has been checked, and value() throws when
/// absent, so a missing attribute cannot be used as an index by mistake.
class AttrIndex {
public:
    constexpr AttrIndex() noexcept = default;
    constexpr explicit AttrIndex(std::size_t index) noexcept : _v(static_cast<std::uint16_t>(index)) {}

    constexpr bool has_value() const noexcept { return _v != ABSENT; }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    /// The index of a present attribute.
    constexpr std::size_t operator*() const noexcept {
        assert(has_value());
        return _v;
    }
    /// The index; DxfAttributeError when absent.
    std::size_t value() const;
    constexpr bool operator==(const AttrIndex&) const noexcept = default;

private:
    friend class AttrKey;
    static constexpr std::uint16_t ABSENT = 0xFFFF;
    std::uint16_t _v = ABSENT;
};

class Schema;

/// An attribute name for hot paths: it keeps the index it had in the last
/// schema it was looked up in, so a run of entities of one type costs one
/// name lookup, not one per entity. Meant for objects of static storage; safe
/// to share between threads.
class AttrKey {
public:
    constexpr explicit AttrKey(std::string_view name) noexcept : _name(name) {}
    AttrKey(const AttrKey&) = delete;
    AttrKey& operator=(const AttrKey&) = delete;

    std::string_view name() const noexcept { return _name; }
    /// The attribute's index in `schema`, absent when the type has no such attribute.
    AttrIndex in(const Schema& schema) const noexcept;

private:
    std::string_view _name;
    /// The serial number of the schema (high bits) and the index found in it
    /// (low 16 bits), in one word so that threads see the two together.
    mutable std::atomic<std::uint64_t> _cache{0};
};

/// The attribute table of one object type.
class Schema {
public:
    struct Subclass {
        Subclass(std::string m = {}, std::vector<std::string> a = {}, DxfVersion min = DxfVersion::AC1009)
            : marker(std::move(m)), aliases(std::move(a)), min_version(min) {}
        Subclass(const char* m) : marker(m) {}
        /// Marker written with code 100 ("" for the group before any marker).
        std::string marker;
        /// Other markers the loader accepts at this place ("AcDb3dPolyline"...).
        std::vector<std::string> aliases;
        DxfVersion min_version = DxfVersion::AC1009;
    };
    struct Group {
        Subclass subclass;
        std::vector<AttrDef> attrs;
    };

    Schema(std::string dxftype, std::vector<Group> groups);
    // The lookup tables point into the attribute names: moving keeps them, copying would not.
    Schema(const Schema&) = delete;
    Schema& operator=(const Schema&) = delete;
    Schema(Schema&&) = default;

    const std::string& dxftype() const noexcept { return _dxftype; }
    /// The id of the type name, shared by every schema of that name.
    TypeId type_id() const noexcept { return _type_id; }
    /// A number no other schema of the process has (never 0).
    std::uint32_t serial() const noexcept { return _serial; }
    const std::vector<Subclass>& subclasses() const noexcept { return _subclasses; }
    const std::vector<AttrDef>& attrs() const noexcept { return _attrs; }
    /// Indices of the attributes of type Handle, ascending.
    const std::vector<std::uint16_t>& handle_attrs() const noexcept { return _handle_attrs; }
    const AttrDef& attr(std::size_t index) const { return _attrs[index]; }
    /// Index of the attribute, absent when the type has no such attribute.
    AttrIndex index_of(std::string_view name) const noexcept;
    /// First attribute with this code in the subclass, absent when none.
    AttrIndex first_with_code(std::size_t subclass, int code) const noexcept;
    /// First attribute with this code in any subclass (for files without markers).
    AttrIndex first_with_code_any(int code) const noexcept;
    /// Index of the subclass whose marker (or alias) is `marker`, searching from `from`; -1 when none.
    int subclass_of_marker(std::string_view marker, std::size_t from) const noexcept;

private:
    std::string _dxftype;
    TypeId _type_id = type_ids::NONE;
    std::uint32_t _serial = 0;
    std::vector<Subclass> _subclasses;
    std::vector<AttrDef> _attrs;
    std::unordered_map<std::string_view, int> _by_name;
    /// Per subclass: (code, first attribute) in schema order. A subclass has
    /// a few dozen codes at most, and a short scan is cheaper than a hash per tag read.
    std::vector<std::vector<std::pair<int, int>>> _by_code;
    std::unordered_map<int, int> _by_code_any;
    std::vector<std::int16_t> _next_any;
    std::vector<std::uint16_t> _handle_attrs;
    friend class AttribStore;

public:
    /// Next attribute with the same code in any subclass, absent after the last.
    AttrIndex next_with_code_any(std::size_t index) const noexcept {
        const std::int16_t next = _next_any[index];
        return next < 0 ? AttrIndex{} : AttrIndex{static_cast<std::size_t>(next)};
    }
};

/// The values of one object, kept sorted by attribute index.
class AttribStore {
public:
    AttribStore() = default;

    bool has(std::size_t index) const noexcept { return find(index) != nullptr; }
    std::size_t size() const noexcept { return _slots.size(); }
    void reserve(std::size_t n) { _slots.reserve(n); }
    void shrink_to_fit() { _slots.shrink_to_fit(); }

    std::optional<DxfValue> get(const Schema& s, std::size_t index) const;
    /// Stores a value converted to the attribute's type; throws DxfValueError
    /// when it cannot be converted.
    void set(const Schema& s, std::size_t index, const DxfValue& value);
    void discard(std::size_t index);
    void clear() { _slots.clear(); }

    // Typed access for hot paths; nothing when absent.
    std::optional<std::int64_t> get_int(std::size_t index) const;
    std::optional<double> get_double(std::size_t index) const;
    std::optional<Vec3> get_point(std::size_t index) const;
    /// Strings, names and handles; the view lives as long as the value.
    std::optional<std::string_view> get_text(std::size_t index) const;
    bool point_has_z(std::size_t index) const;
    // The same for an index that may be absent: an absent attribute has no value.
    bool has(AttrIndex index) const noexcept { return index && has(*index); }
    std::optional<std::int64_t> get_int(AttrIndex index) const { return index ? get_int(*index) : std::nullopt; }
    std::optional<double> get_double(AttrIndex index) const { return index ? get_double(*index) : std::nullopt; }
    std::optional<Vec3> get_point(AttrIndex index) const { return index ? get_point(*index) : std::nullopt; }
    std::optional<std::string_view> get_text(AttrIndex index) const { return index ? get_text(*index) : std::nullopt; }

    void set_int(std::size_t index, std::int64_t v);
    void set_double(std::size_t index, double v);
    void set_point(std::size_t index, Vec3 v, bool has_z = true);
    void set_text(std::size_t index, std::string_view v, AttrType type);

    /// Indices of the present values, ascending.
    std::vector<std::size_t> indices() const;
    /// Index of the k-th present value (k < size()), ascending in k; walks the
    /// values without the copy indices() makes.
    std::size_t index_at(std::size_t k) const noexcept { return _slots[k].index; }
    /// Asks for the values' memory ahead of reading them: a pass over many
    /// objects otherwise waits for each one's values, which lie apart from it.
    void prefetch() const noexcept {
        const char* at = reinterpret_cast<const char*>(_slots.data());
        const char* end = reinterpret_cast<const char*>(_slots.data() + _slots.size());
        for (; at < end; at += 64) __builtin_prefetch(at);
    }
    bool operator==(const AttribStore& o) const;

private:
    struct Slot {
        std::uint16_t index = 0;
        AttrType type = AttrType::Int;
        bool has_z = true;
        union {
            std::int64_t i;
            double d;
            Vec3 p;
            const std::string* name;
            /// Owned text of String and Handle values.
            std::string* text;
        };
        Slot() : p() {}
        Slot(const Slot& o);
        Slot& operator=(const Slot& o);
        Slot(Slot&& o) noexcept;
        Slot& operator=(Slot&& o) noexcept;
        ~Slot();
        bool owns_text() const noexcept { return type == AttrType::String || type == AttrType::Handle; }
        void release() noexcept;
    };
    const Slot* find(std::size_t index) const noexcept;
    Slot& slot_for(std::size_t index);

    std::vector<Slot> _slots;
};

} // namespace pelmio::dxf
