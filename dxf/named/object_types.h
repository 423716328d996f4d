#pragma once
// Smaller objects of the OBJECTS section: MLINESTYLE with its line elements,
// DICTIONARYVAR and MLEADERSTYLE. Their fields are schema attributes, so
// generic code (purge's walk over "_handle" fields, copies, saving) sees them.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/document/document.h"

namespace pelmio::dxf {

const Schema& mline_style_schema();
const Schema& dictionary_var_schema();
const Schema& mleader_style_schema();

/// One line of a multiline style: its offset from the centre line, colour
/// (ACI, 256 = by layer) and linetype name.
struct MLineStyleElement {
    double offset = 0.0;
    int color = 256;
    std::string linetype = "BYLAYER";
    bool operator==(const MLineStyleElement&) const = default;
};

/// MLINESTYLE: `name` (2), `flags` (70), `description` (3), `fill_color`
/// (62), `start_angle` (51), `end_angle` (52) as attributes; the elements
/// (71 count, then 49 offset, 62 colour, 6 linetype each) as type data.
class MLineStyle : public DxfObject {
public:
    explicit MLineStyle(const Schema& s = mline_style_schema()) : DxfObject(s) {}
    ObjectPtr clone() const override { return std::make_shared<MLineStyle>(*this); }

    std::string name() const;
    const std::vector<MLineStyleElement>& elements() const noexcept { return _elements; }
    /// DxfValueError, with nothing changed, for an offset or a colour out of
    /// range (ACI 0–256) or an empty linetype name.
    void set_elements(std::vector<MLineStyleElement> elements);

protected:
    bool load_data_tag(std::size_t subclass, const Tag& tag) override;
    void export_data(std::size_t subclass, Tags& out, const WriteContext& ctx) const override;

private:
    std::vector<MLineStyleElement> _elements;
    /// The element list starts at code 71; a 62 before it is the fill colour.
    bool _in_elements = false;
};
using MLineStylePtr = std::shared_ptr<MLineStyle>;

/// The styles of ACAD_MLINESTYLE in dictionary order (live MLINESTYLEs only).
std::vector<MLineStylePtr> mline_styles(const Document& doc);
/// The style filed under `name` in ACAD_MLINESTYLE; null when none.
MLineStylePtr find_mline_style(const Document& doc, std::string_view name);
/// A new style in ACAD_MLINESTYLE (start and end angles 90°, fill colour by
/// layer). DxfVersionError below R2000, DxfKeyError when the name is taken,
/// DxfValueError for an empty name or bad elements.
MLineStylePtr add_mline_style(Document& doc, std::string_view name, std::vector<MLineStyleElement> elements,
                              std::string_view description = {});

} // namespace pelmio::dxf
