#pragma once
// Per-dimension overrides of dimension variables. They live in the entity's
// extended data, application "ACAD", as the list "DSTYLE": pairs of a 1070
// group code and a typed value (1000 text, 1040 real, 1070 integer, 1005
// handle). References (arrow blocks, the text style, linetypes) are stored
// as handles from R2000 and as names in R12; in memory they are always names.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/model/entity.h"

namespace pelmio::dxf {

using DimOverrideMap = std::map<std::string, DxfValue>;

/// The DSTYLE overrides of a dimension or leader by variable name (handles
/// turned into names within the entity's drawing; a dangling handle is left
/// out, an arrow block handle "0" reads as "", the closed filled arrow).
/// Empty without a list; unknown codes are skipped.
DimOverrideMap read_dstyle(const Entity& entity);

/// The DSTYLE items (without the list name and braces) for `overrides`,
/// encoded for `doc`'s version. DxfValueError for an unknown reference name.
Tags encode_dstyle(Document& doc, const DimOverrideMap& overrides);

/// The overrides of one dimension, read once and written back by commit().
class DimStyleOverride {
public:
    /// `entity` must belong to a drawing (DxfValueError otherwise).
    explicit DimStyleOverride(EntityPtr entity);

    const EntityPtr& dimension() const noexcept { return _entity; }
    Document& doc() const { return *_doc; }
    /// The name of the entity's dimension style; falls back to "Standard" when the drawing lacks it.
    std::string dimstyle_name() const;

    /// The override, else the style's explicit value, else the default.
    DxfValue get(std::string_view var) const;
    double get_double(std::string_view var) const;
    std::int64_t get_int(std::string_view var) const;
    std::string get_string(std::string_view var) const;
    /// Whether an override or the style holds the variable explicitly.
    bool is_explicit(std::string_view var) const;
    /// DxfAttributeError for an unknown name; DxfValueError for the wrong kind.
    void set(std::string_view var, const DxfValue& value);
    void discard(std::string_view var);
    /// The pending overrides by name.
    const DimOverrideMap& raw() const noexcept { return _values; }

    /// Writes the overrides into the entity (removes the list when empty).
    void commit();
    /// Removes the overrides from the entity and from this object.
    void remove();

private:
    EntityPtr _entity;
    Document* _doc;
    DimOverrideMap _values;
};

/// The override object of a dimension, LEADER, ARC_DIMENSION or LARGE_RADIAL_DIMENSION.
DimStyleOverride dim_override(const EntityPtr& entity);

} // namespace pelmio::dxf
