#pragma once
// The meaning of the rows of LAYER, LTYPE, STYLE and APPID beyond their plain
// attributes: a layer's on/off state kept in the sign of its colour, its
// flags and its transparency in extended data; linetype patterns with their
// complex elements; a text style's font family in extended data. The views
// work on any row object of the right table, however it was made (read from
// a file, copied or added), and change nothing but that row.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dxf/document/tables.h"
#include "dxf/text/font_manager.h"

namespace pelmio::dxf {

/// The row of the application `name` in the APPID table, added when missing.
/// Asking twice gives the same row. DxfTableNameError for an empty or invalid name.
RowPtr register_appid(Document& doc, std::string_view name);

/// Pairs the named rows of two tables of the same kind (source row, target
/// row). The k-th source row of a name pairs with the k-th target row of that
/// name, or with the first when the target has fewer (several "*Active"
/// viewport rows); unnamed rows and names the target lacks are left out.
std::vector<std::pair<RowPtr, RowPtr>> pair_rows_by_name(const Table& source, const Table& target);

// ---------------------------------------------------------------- LAYER

/// A layer row. A layer that is off stores its colour negated; the flags hold
/// frozen (1) and locked (4). Constructing from a row of another table is a
/// DxfTypeError.
class Layer {
public:
    explicit Layer(TableRow& row);
    explicit Layer(const RowPtr& row);

    TableRow& row() const noexcept { return *_row; }
    std::string name() const { return _row->name(); }

    /// The colour number 1–255 without the off sign; 7 when absent or unusable.
    int color() const;
    /// Sets the colour number (1–255, DxfValueError otherwise), keeping the on/off state.
    void set_color(int aci);
    bool is_on() const;
    /// Turns the layer on or off, keeping its colour number.
    void set_on(bool on);
    void on() { set_on(true); }
    void off() { set_on(false); }

    bool is_frozen() const;
    void set_frozen(bool frozen);
    void freeze() { set_frozen(true); }
    void thaw() { set_frozen(false); }
    bool is_locked() const;
    void set_locked(bool locked);
    void lock() { set_locked(true); }
    void unlock() { set_locked(false); }

    /// Whether the layer is printed (290; absent means yes).
    bool plot() const;
    void set_plot(bool plot);
    /// The lineweight in 1/100 mm; -3 (the default lineweight) when absent.
    int lineweight() const;
    /// A standard lineweight or -3; DxfValueError for anything else (-1 and -2 included).
    void set_lineweight(int lineweight);
    /// The 24-bit true colour, nothing when the layer has none.
    std::optional<std::int64_t> true_color() const;
    /// Sets (0..0xFFFFFF, DxfValueError otherwise) or removes the true colour.
    void set_true_color(std::optional<std::int64_t> rgb);

    /// The transparency 0.0 (opaque) to 1.0 from the extended data
    /// "AcCmTransparency" (1071); 0.0 when the layer has none or it cannot be read.
    double transparency() const;
    /// Writes the transparency (DxfValueError outside 0.0–1.0). 0.0 removes
    /// the extended data: an opaque layer carries none.
    void set_transparency(double transparency);

private:
    TableRow* _row;
};

/// Renames the layer `old_name` and moves every entity on it (compared by
/// name key, in every block, layout and sub-entity) to the new name; the row
/// keeps its handle. DxfKeyError when there is no such layer; DxfValueError
/// for the layers "0" and "Defpoints" (either way); DxfTableNameError for an
/// invalid name or one another layer has. A change of letter case alone is
/// allowed. Nothing changes when it fails. With `check_name` false (undo)
/// a name that breaks the name rules, as another program may have written
/// it, is accepted; the other refusals stay.
void rename_layer(Document& doc, std::string_view old_name, std::string_view new_name, bool check_name = true);

// ---------------------------------------------------------------- LTYPE


/// The simplified pattern of LTYPE elements (group 49: dash > 0, gap < 0,
/// dot 0): alternating dash and gap lengths starting with a dash, even count;
/// empty when nothing remains.
std::vector<double> simplified_pattern(const std::vector<double>& elements);

/// A linetype row and its pattern elements.
class Linetype {
public:
    explicit Linetype(TableRow& row);
    explicit Linetype(const RowPtr& row);

    TableRow& row() const noexcept { return *_row; }
    std::string name() const { return _row->name(); }
    std::string description() const;
    void set_description(std::string_view text);

    /// The pattern elements in order, as kept from the file or set.
    std::vector<LinetypeElement> elements() const;
    /// Replaces the elements and updates the element count and total length.
    /// DxfValueError, with nothing changed, for a number that is not finite.
    void set_elements(const std::vector<LinetypeElement>& elements);
    /// The stored total pattern length (40).
    double total_length() const;
    bool is_complex() const;
    /// Dash and gap lengths alternating, beginning with a dash (a zero dash
    /// is a dot); texts and shapes count by their element length. Empty for
    /// a continuous line or a pattern of length 0.
    std::vector<double> simplified_pattern() const;

private:
    TableRow* _row;
};


// ---------------------------------------------------------------- STYLE

/// The font family a text style names in its extended data "ACAD":
/// 1000 family name, 1071 flag word (italic 0x1000000, bold 0x2000000; the
/// low bytes hold pitch, family kind and character set).
struct FontFamily {
    std::string family;
    bool italic = false;
    bool bold = false;
    std::int64_t flags = 0;
};

/// A text style row.
class TextStyle {
public:
    static constexpr std::int64_t ITALIC = 0x1000000;
    static constexpr std::int64_t BOLD = 0x2000000;
    /// The flag word written for a family without a word of its own
    /// (variable pitch, Swiss family).
    static constexpr std::int64_t DEFAULT_FONT_FLAGS = 34;

    explicit TextStyle(TableRow& row);
    explicit TextStyle(const RowPtr& row);

    TableRow& row() const noexcept { return *_row; }
    std::string name() const { return _row->name(); }

    /// The font file (3); "" when absent.
    std::string font() const;
    /// What the font cache needs to find the style's face: font, big font and family.
    StyleInfo style_info() const;
    void set_font(std::string_view file);
    /// The big font file (4); "" when absent.
    std::string bigfont() const;
    /// Sets the big font; "" removes it.
    void set_bigfont(std::string_view file);
    /// The width factor (41), 1.0 when absent.
    double width() const;
    /// DxfValueError unless finite and above 0.
    void set_width(double factor);
    /// The oblique angle in degrees (50), 0.0 when absent.
    double oblique() const;
    /// DxfValueError unless finite.
    void set_oblique(double degrees);
    /// The fixed height (40), 0.0 (none) when absent.
    double height() const;
    /// DxfValueError unless finite and not negative.
    void set_height(double height);
    /// The last height used (42).
    double last_height() const;
    void set_last_height(double height);
    /// The style flags (70; 1 = a shape file).
    std::int64_t flags() const;
    /// The text generation flags (71; 2 backward, 4 upside down).
    std::int64_t generation_flags() const;
    void set_generation_flags(std::int64_t flags);

    /// The family from the extended data, nothing when there is none or it
    /// cannot be read.
    std::optional<FontFamily> font_family() const;
    /// Writes exactly 1000 `family` and 1071 the flag word: the present
    /// word's other bits (DEFAULT_FONT_FLAGS when there is none) with the
    /// italic and bold bits as given.
    void set_font_family(std::string_view family, bool italic = false, bool bold = false);
    void discard_font_family();

private:
    TableRow* _row;
};

} // namespace pelmio::dxf
