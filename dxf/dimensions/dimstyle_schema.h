#pragma once
// The dimension variables: every DIMSTYLE variable with its group code, value
// type, metric default (what a new style holds) and first version, plus the
// public code <-> name table that overrides and pasted DSTYLE lists use.
// DimStyle is a typed view over a DIMSTYLE row that tells a value written in
// the row from a default the library supplies.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/document/tables.h"
#include "dxf/model/attribs.h"

namespace pelmio::dxf {

/// What a reference variable points at; its name form holds the row name,
/// its `_handle` form the row's handle.
enum class DimRef : std::uint8_t { None, Block, TextStyle, Linetype };

struct DimVarDef {
    std::string name;      ///< "dimtxt", "dimblk_handle"
    int code = 0;          ///< group code in the DIMSTYLE row and in a DSTYLE list
    AttrType type = AttrType::Int;
    DxfValue default_value;
    DxfVersion min_version = R12;
    DimRef ref = DimRef::None;
    /// For a reference: the name of the other form ("dimblk" <-> "dimblk_handle"), else "".
    std::string partner;
};

/// Every dimension variable in code order.
const std::vector<DimVarDef>& dimvar_table();
/// The definition by name (any case; "DIMTXT" = "dimtxt"), null when unknown.
const DimVarDef* dimvar_by_name(std::string_view name);
/// The definition by group code, null when unknown. Codes 5/6/7 give the R12
/// name forms of dimblk/dimblk1/dimblk2; 340–347 the `_handle` forms.
const DimVarDef* dimvar_by_code(int code);
/// Code -> name and name -> code of the public table; nothing when unknown.
std::optional<std::string> dimvar_name(int code);
std::optional<int> dimvar_code(std::string_view name);

/// The value of a variable as kept in a DXF tag.
DxfValue dimvar_from_tag(const DimVarDef& def, const Tag& tag);
/// The tag value text of a variable.
std::string dimvar_to_text(const DimVarDef& def, const DxfValue& value);

/// A typed view over one DIMSTYLE row of `doc`. Reference variables are read
/// and written by name ("dimblk", "dimtxsty"); the row stores them as handles
/// from R2000 and as names in R12.
class DimStyle {
public:
    /// DxfKeyError when the drawing has no such style.
    DimStyle(Document& doc, std::string_view name);

    const std::string& name() const noexcept { return _name; }
    RowPtr row() const;
    /// Whether the row holds the variable explicitly (a default does not count).
    bool has(std::string_view var) const;
    /// The explicit value, nothing when the row does not hold it.
    std::optional<DxfValue> get(std::string_view var) const;
    /// The explicit value, else the metric default.
    DxfValue get_or_default(std::string_view var) const;
    double get_double(std::string_view var) const;
    std::int64_t get_int(std::string_view var) const;
    std::string get_string(std::string_view var) const;
    /// Writes the variable into the row; DxfAttributeError for an unknown
    /// name, DxfValueError for a value of the wrong kind or an unknown reference.
    void set(std::string_view var, const DxfValue& value);
    void discard(std::string_view var);

private:
    Document* _doc;
    std::string _name;
};

/// Adds a DIMSTYLE row with the metric defaults written out; DxfTableNameError when taken.
DimStyle new_dimstyle(Document& doc, std::string_view name);

/// The explicit value a DIMSTYLE row holds for a variable (what
/// DimStyle::get reads), nothing when the row does not hold it.
std::optional<DxfValue> dimstyle_row_value(const Document& doc, const TableRow& row, const DimVarDef& def);

/// Handle <-> name of the rows a reference variable points at.
std::optional<std::string> resolve_dim_ref_handle(const Document& doc, DimRef ref, std::string_view handle);
std::optional<std::string> dim_ref_handle(const Document& doc, DimRef ref, std::string_view name);

/// The typed value of `value` for `def`; DxfValueError for the wrong kind.
DxfValue coerce_dimvar(const DimVarDef& def, const DxfValue& value);

} // namespace pelmio::dxf
