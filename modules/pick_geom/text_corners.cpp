/*
 * Measures drawn text by laying it out with the DXF library, and separately scans MTEXT content
 * for formatting. For corners, the layout parameters are read from the entity, their face is
 * replaced by the one its style resolves to, and the outline is flattened by dropping z. The face
 * must be set before the layout call, since the layout takes it from the parameters. The content
 * scan shares no state with that path.
 */
#include "modules/pick_geom/text_corners.h"

#include <string>

#include "dxf/document/document.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/attr_access.h"
#include "dxf/named/table_rows.h"
#include "dxf/text/face_cache.h"
#include "dxf/text/mtext_layout.h"
#include "dxf/text/text_layout.h"

namespace pelmio {
namespace {

using namespace dxf::geometry_detail;

const dxf::AttrKey STYLE{"style"};

// An empty style name is looked up as "Standard"; without a document or a matching STYLE row the
// default face is used.
dxf::FontFace face_of(const dxf::Entity& text) {
    const dxf::Document* doc = text.doc();
    if (!doc) return dxf::font_manager().default_face();
    const std::string_view name = text.get_text(STYLE, "Standard");
    dxf::RowPtr row = doc->table("STYLE").find(name.empty() ? std::string_view("Standard") : name);
    if (!row || row->type_id() != dxf::type_ids::STYLE) return dxf::font_manager().default_face();
    return dxf::face_cache().face_for_style(dxf::TextStyle(*row).style_info());
}

std::vector<dxf::Vec2> flat(const std::vector<dxf::Vec3>& corners) {
    std::vector<dxf::Vec2> out;
    out.reserve(corners.size());
    for (const dxf::Vec3& p : corners) out.emplace_back(p.x, p.y);
    return out;
}

} // namespace

std::vector<dxf::Vec2> text_corners(const dxf::Entity& e) {
    if (e.type_id() == dxf::type_ids::MTEXT) {
        dxf::MTextParams p = mtext_params_of(e);
        p.face = face_of(e);
        return flat(dxf::outline(dxf::layout_mtext(p)));
    }
    dxf::TextParams p = text_params_of(e);
    p.face = face_of(e);
    return flat(dxf::outline(dxf::layout_text(p)));
}

bool mtext_is_plain(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '{' || c == '}') return false;
        if (c == '^') {
            if (i + 1 >= s.size() || s[i + 1] != ' ') return false;
            ++i;
            continue;
        }
        if (c == '\\') {
            if (i + 1 >= s.size()) return false;
            const char n = s[i + 1];
            if (n != 'P' && n != '\\' && n != '{' && n != '}') return false;
            // Steps over the escaped character, so it isn't read as a code itself: in \\P the
            // second backslash is consumed and P is an ordinary letter.
            ++i;
        }
    }
    return true;
}

} // namespace pelmio
