#pragma once
// The symbol tables (LAYER, LTYPE, STYLE, ...): rows in table order with their
// handles, looked up by a case-insensitive key (full Unicode case folding)
// that keeps the spelling of the row's name.
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dxf/model/dxf_object.h"

namespace pelmio::dxf {

class Document;

/// The subclass of an LTYPE row that holds the pattern (AcDbLinetypeTableRecord).
inline constexpr std::uint8_t LTYPE_SUBCLASS = 2;

/// The lookup key of a table name: full Unicode case folding ("Straße" and
/// "STRASSE" give the same key). Preserved bytes are kept as they are.
std::string name_key(std::string_view name);

/// Whether two names give the same name_key; without building the keys when
/// both are ASCII, as table and block names mostly are.
bool same_name_key(std::string_view a, std::string_view b);

/// False for names with <>/\":;?*|=, back-quote, control characters or more
/// than 255 characters (code points). The empty name is valid only as an unnamed row.
bool is_valid_table_name(std::string_view name);

/// The names of the nine symbol tables in file order.
const std::vector<std::string>& table_names();

const Schema& table_head_schema();
/// The row schema of a table ("LAYER" ...); the row name is always attribute 0.
const Schema& table_row_schema(std::string_view table);

/// A table row. The DIMSTYLE row keeps everything but its name and flags as tags.
class TableRow : public DxfObject {
public:
    using DxfObject::DxfObject;
    ObjectPtr clone() const override { return std::make_shared<TableRow>(*this); }
    std::string name() const { return std::string(attribs().get_text(0).value_or("")); }
    void set_name(std::string_view n) { attribs().set_text(0, n, AttrType::String); }
    int handle_code() const noexcept override { return dxftype() == "DIMSTYLE" ? 105 : 5; }
    /// Also the text-style handles (340) of complex linetype elements.
    void collect_handles(std::vector<std::string>& out) const override;
    /// Replaces the kept tags whose code is one of `codes` (for example the
    /// pattern elements of a linetype) by `tags`, appended under `subclass`.
    void replace_kept_tags(std::initializer_list<int> codes, std::uint8_t subclass, const Tags& tags);
};
using RowPtr = std::shared_ptr<TableRow>;

class Table {
public:
    Table(std::string name, Document* doc);

    const std::string& name() const noexcept { return _name; }
    /// The TABLE object heading the table in the file.
    const ObjectPtr& head() const noexcept { return _head; }
    void set_head(ObjectPtr head) { _head = std::move(head); }

    std::size_t size() const noexcept { return _rows.size(); }
    const std::vector<RowPtr>& rows() const noexcept { return _rows; }
    auto begin() const { return _rows.begin(); }
    auto end() const { return _rows.end(); }

    bool has(std::string_view name) const;
    /// The row of that name in any case; DxfKeyError when none.
    RowPtr get(std::string_view name) const;
    /// The row of that name, null when none.
    RowPtr find(std::string_view name) const;
    /// Adds a new row; DxfTableNameError for an invalid or taken name.
    RowPtr add(std::string_view name);
    /// Adds an existing row object: a row taken out earlier keeps its handle
    /// when the handle is free. DxfTableNameError for an invalid or taken name.
    void add_row(const RowPtr& row);
    /// Takes a row out of the table and the handle database without destroying it.
    RowPtr take(std::string_view name);
    /// Removes and destroys a row; DxfKeyError when none.
    void remove(std::string_view name);
    /// Re-files the same row object (same handle) under `new_name` and returns
    /// the name it had. DxfKeyError when there is no `old_name`;
    /// DxfTableNameError when `new_name` is empty or another row's (a change
    /// of letter case alone is allowed) and, with `check_name`, when it breaks
    /// the name rules. Undo passes `check_name` false to give back a name
    /// that another program wrote. Block records are renamed through the
    /// blocks (DxfTypeError here).
    std::string rename(std::string_view old_name, std::string_view new_name, bool check_name = true);
    /// Adds a new row without the name check (reserved names such as "*Active").
    RowPtr add_reserved(std::string_view name);
    /// Appends a row as read from a file: no checks, duplicate keys allowed.
    void append_loaded(const RowPtr& row);
    /// Takes a row object out of the table only (the handle database is the
    /// caller's); returns where it stood, -1 when it was not here.
    std::ptrdiff_t remove_row(const RowPtr& row);
    /// Puts a row taken out by remove_row back at `index` (clamped to the
    /// size), without name checks: a row another program named against the
    /// rules comes back as it was. DxfTableNameError when another row holds
    /// its name now; the handle database is the caller's.
    void put_back(const RowPtr& row, std::size_t index);
    /// Rebuilds the key index (after rows were renamed).
    void reindex();

private:
    std::string _name;
    Document* _doc;
    ObjectPtr _head;
    std::vector<RowPtr> _rows;
    std::unordered_map<std::string, RowPtr> _by_key;
    /// Two rows answered to one key when indexed (a damaged file): removing one must look for the other.
    bool _shared_keys = false;
};

// ---------------------------------------------------------------- LTYPE

/// One element of a linetype pattern (49, then 74 and the complex fields).
struct LinetypeElement {
    /// Dash > 0, gap < 0, dot 0 (49).
    double length = 0.0;
    /// 0 simple; bit 1 absolute rotation, bit 2 a text, bit 4 a shape (74).
    int type = 0;
    /// The shape number, 0 for a text (75).
    int shape_number = 0;
    /// The STYLE row of the text or shape file (340), "" when none.
    std::string style_handle;
    double scale = 1.0;    // 46
    double rotation = 0.0; // 50, degrees
    double x_offset = 0.0; // 44
    double y_offset = 0.0; // 45
    /// The text of a text element (9).
    std::string text;

    /// A plain dash, gap or dot of that length.
    static LinetypeElement simple(double length) {
        LinetypeElement e;
        e.length = length;
        return e;
    }
    bool is_complex() const noexcept { return (type & 6) != 0; }
    bool operator==(const LinetypeElement&) const = default;
};

/// DxfValueError naming `what` unless `v` is finite.
void require_finite(double v, const char* what);

/// Writes the pattern elements into a LTYPE row (49, then 74 and the complex
/// fields; R12 rows leave 74 out of simple elements) and its element count.
void set_linetype_elements(TableRow& row, const std::vector<LinetypeElement>& elements);

/// Adds a linetype from a pattern [total, dash > 0, gap < 0, dot 0, ...]:
/// CENTER is {2.0, 1.25, -0.25, 0.25, -0.25}. An empty pattern, or the total
/// alone, gives a continuous line; a total of 0 is summed from the elements.
/// DxfTableNameError for an invalid or taken name; DxfValueError for a
/// number that is not finite. Returns the new row.
RowPtr add_linetype(Document& doc, std::string_view name, const std::vector<double>& pattern,
                    std::string_view description = {});

} // namespace pelmio::dxf
