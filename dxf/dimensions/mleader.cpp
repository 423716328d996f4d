/*
 * Turns the flat tag list kept on a MULTILEADER into structured data, and that data into drawable
 * entities. mleader_tags picks out the subclass's tags, Reader walks them once with a shared
 * position, and mleader_parts hands the result to the helpers that build lines, arrows, text and
 * block references. Group codes are reused between sections, so a tag means something only within
 * the loop that consumes it. Properties are settled from the narrowest source outward: a leader
 * line's own value, then the entity-wide one, then what the source entity itself carries.
 */
#include "dxf/dimensions/mleader.h"

#include <cmath>
#include <numbers>

#include "dxf/dimensions/arrows.h"
#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/dimensions/leader.h"
#include "dxf/document/blocks.h"
#include "dxf/document/document.h"
#include "dxf/document/tables.h"
#include "dxf/geometry/explode.h"
#include "dxf/geometry/transform.h"
#include "dxf/errors.h"
#include "dxf/math/angles.h"
#include "dxf/math/ocs.h"
#include "dxf/model/registry.h"

namespace pelmio::dxf {
namespace {

constexpr const char* MARKER = "AcDbMLeader";

// Per-line override flags: which of the line's own values count.
constexpr std::int64_t LINE_TYPE_FLAG = 1;
// The flags are single bits and combine by addition: 34 is 2 + 32, so the line's colour and arrow
// count while its other values are ignored.
constexpr std::int64_t LINE_COLOR_FLAG = 2;
constexpr std::int64_t LINE_LINETYPE_FLAG = 4;
constexpr std::int64_t LINE_WEIGHT_FLAG = 8;
constexpr std::int64_t LINE_ARROW_SIZE_FLAG = 16;
constexpr std::int64_t LINE_ARROW_FLAG = 32;

// A value that does not parse yields the fallback, so one bad tag does not stop the reading.
double finite_or(const Tag& t, double fallback) { return t.parsed_double().value_or(fallback); }

std::int64_t integer(const Tag& t, std::int64_t fallback) { return t.parsed_int().value_or(fallback); }

// The range check comes before the narrowing cast, so a huge number in the tags becomes the
// fallback instead of a truncated int. Exactly 1000000 still passes, 1000001 does not.
int small_int(const Tag& t, int fallback) {
    const std::int64_t v = integer(t, fallback);
    return v < -1000000 || v > 1000000 ? fallback : static_cast<int>(v);
}

// A number other than 0 counts as true; the fallback applies when the tag does not parse.
bool flag(const Tag& t, bool fallback) { return integer(t, fallback ? 1 : 0) != 0; }

// Guards the points read from tags: one NaN or infinite coordinate makes the reader skip the whole
// point and keep the earlier value or default.
bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

/// Reads tags in order; the sections are read by nested loops that stop at their closing tag.
class Reader {
public:
    // Keeps a reference, not a copy, so the tags must outlive the reader.
    explicit Reader(const Tags& tags) : _tags(tags) {}

    MLeaderData read() {
        MLeaderData d;
        while (_pos < _tags.size()) {
            // The position advances before the tag is handled, so a nested reader starts just
            // after its opening tag and the outer loop resumes just after the closing one.
            const Tag& t = _tags[_pos++];
            if (t.code == 300 && t.value == "CONTEXT_DATA{") {
                context(d);
                continue;
            }
            entity_tag(d, t);
        }
        return d;
    }

private:
    // Text and block are gathered in locals because their values may arrive before or after the
    // flags 290 and 296 that say whether they count. finish_context decides at the end.
    void context(MLeaderData& d) {
        MLeaderText text;
        MLeaderBlock block;
        bool has_text = false, has_block = false, block_seen = false;
        while (_pos < _tags.size()) {
            const Tag& t = _tags[_pos++];
            if (t.code == 301) return finish_context(d, text, has_text, block, has_block && block_seen);
            // Must be tested ahead of the switch: the leader's codes (10, 40, 90, 290) also have
            // meanings in this section and would overwrite the context's values if the leader were
            // not consumed here.
            if (t.code == 302 && t.value == "LEADER{") {
                d.leaders.push_back(leader());
                continue;
            }
            switch (t.code) {
            case 40: d.content_scale = finite_or(t, 1.0); break;
            case 10: if (finite(t.point)) d.base_point = t.point; break;
            case 41: d.text_height = finite_or(t, 0.0); break;
            case 140: d.arrow_size = finite_or(t, 0.0); break;
            case 145: d.landing_gap = finite_or(t, 0.0); break;
            case 290: has_text = flag(t, false); break;
            case 304: text.text = t.value; break;
            // A zero vector has no direction to normalise, so it is skipped and the default normal
            // stays. The text direction and the block normal follow the same rule.
            case 11: if (finite(t.point) && !t.point.is_null()) text.normal = t.point.normalized(); break;
            case 340: text.style_handle = t.value; break;
            case 12: if (finite(t.point)) text.location = t.point; break;
            case 13: if (finite(t.point) && !t.point.is_null()) text.direction = t.point.normalized(); break;
            case 43: text.width = std::max(0.0, finite_or(t, 0.0)); break;
            case 45: text.line_spacing_factor = finite_or(t, 1.0); break;
            case 170: text.line_spacing_style = small_int(t, 1); break;
            case 90: text.color = integer(t, MLEADER_BYBLOCK); break;
            case 171: text.attachment = small_int(t, 1); break;
            case 172: text.flow_direction = small_int(t, 1); break;
            case 296: has_block = flag(t, false); break;
            // Block content needs this handle as well as flag 296; without it there is nothing to
            // refer to.
            case 341: block.block_record_handle = t.value; block_seen = true; break;
            case 14: if (finite(t.point) && !t.point.is_null()) block.normal = t.point.normalized(); break;
            case 15: if (finite(t.point)) block.location = t.point; break;
            case 16: if (finite(t.point)) block.scale = t.point; break;
            case 46: block.rotation = finite_or(t, 0.0); break;
            case 93: block.color = integer(t, MLEADER_BYBLOCK); break;
            default: break; // kept in the entity; not needed for the parts
            }
        }
        // Reached when the tags run out before code 301; what was read so far is still used.
        finish_context(d, text, has_text, block, has_block && block_seen);
    }

    // The locals of context are moved from here, so this must be the last use of them. An
    // attachment outside 1..9 becomes 1, which lets text_part write it without a check.
    static void finish_context(MLeaderData& d, MLeaderText& text, bool has_text, MLeaderBlock& block, bool has_block) {
        if (text.attachment < 1 || text.attachment > 9) text.attachment = 1;
        if (has_text) d.text = std::move(text);
        if (has_block) d.block = std::move(block);
    }

    MLeaderLeader leader() {
        MLeaderLeader l;
        // Both default to true, so a point or vector counts unless its flag explicitly says 0.
        bool has_last = true, has_dogleg = true;
        while (_pos < _tags.size()) {
            const Tag& t = _tags[_pos++];
            if (t.code == 303) break;
            if (t.code == 304 && t.value == "LEADER_LINE{") {
                l.lines.push_back(leader_line());
                continue;
            }
            switch (t.code) {
            case 290: has_last = flag(t, true); break;
            case 291: has_dogleg = flag(t, true); break;
            case 10: if (finite(t.point)) l.last_point = t.point; break;
            case 11: if (finite(t.point)) l.dogleg_vector = t.point; break;
            case 90: l.branch_index = small_int(t, 0); break;
            case 40: l.dogleg_length = finite_or(t, 0.0); break;
            default: break;
            }
        }
        // Applied after the loop, so the result does not depend on whether the flag or the point
        // came first.
        if (!has_last) l.last_point.reset();
        if (!has_dogleg) l.dogleg_vector.reset();
        return l;
    }

    // Override values wait in optionals until the flags (code 93) are known, since that tag may
    // follow them.
    MLeaderLine leader_line() {
        MLeaderLine line;
        std::optional<int> type, weight;
        std::optional<std::int64_t> color;
        std::optional<std::string> linetype, arrow;
        std::optional<double> size;
        while (_pos < _tags.size()) {
            const Tag& t = _tags[_pos++];
            if (t.code == 305) break;
            switch (t.code) {
            case 10: if (finite(t.point)) line.vertices.push_back(t.point); break;
            case 91: line.index = small_int(t, 0); break;
            case 170: type = small_int(t, 1); break;
            case 92: color = integer(t, MLEADER_BYBLOCK); break;
            case 340: linetype = t.value; break;
            case 171: weight = small_int(t, -2); break;
            case 40: size = finite_or(t, 0.0); break;
            case 341: arrow = t.value; break;
            case 93: line.override_flags = integer(t, 0); break;
            default: break; // break points and their indices
            }
        }
        // A set flag without a matching value tag copies an empty optional, so the entity-wide
        // property still applies to the line.
        const std::int64_t f = line.override_flags;
        if (f & LINE_TYPE_FLAG) line.line_type = type;
        if (f & LINE_COLOR_FLAG) line.color = color;
        if (f & LINE_LINETYPE_FLAG) line.linetype_handle = linetype;
        if (f & LINE_WEIGHT_FLAG) line.lineweight = weight;
        if (f & LINE_ARROW_SIZE_FLAG) line.arrow_size = size;
        if (f & LINE_ARROW_FLAG) line.arrow_handle = arrow;
        return line;
    }

    // Handles the tags outside the context section. Some form groups that depend on order: 330
    // opens a block attribute that the following 177, 44 and 302 fill in, and 94 gives the line
    // index for the next 345.
    void entity_tag(MLeaderData& d, const Tag& t) {
        switch (t.code) {
        case 340: d.style_handle = t.value; break;
        case 170: d.leader_type = small_int(t, 1); break;
        case 91: d.leader_color = integer(t, MLEADER_BYBLOCK); break;
        case 341: d.linetype_handle = t.value; break;
        case 171: d.lineweight = small_int(t, -2); break;
        case 290: d.enable_landing = flag(t, true); break;
        case 291: d.enable_dogleg = flag(t, true); break;
        case 41: d.dogleg_length = finite_or(t, 0.0); break;
        case 342: d.arrow_handle = t.value; break;
        case 42: d.entity_arrow_size = finite_or(t, 0.0); break;
        case 172: d.content_type = small_int(t, 2); break;
        case 94: _arrow_index = small_int(t, 0); break;
        case 330: d.block_attribs.push_back({t.value, 0, 0.0, {}}); break;
        // Attribute details that come before a 330 have no record to belong to and are dropped.
        case 177: if (!d.block_attribs.empty()) d.block_attribs.back().index = small_int(t, 0); break;
        case 44: if (!d.block_attribs.empty()) d.block_attribs.back().width = finite_or(t, 0.0); break;
        case 302: if (!d.block_attribs.empty()) d.block_attribs.back().text = t.value; break;
        case 345:
            // The index is cleared after use, so a second 345 without its own 94 is ignored rather
            // than attached to the previous line.
            if (_arrow_index) d.arrow_overrides.emplace_back(*_arrow_index, t.value);
            _arrow_index.reset();
            break;
        default: break;
        }
    }

    const Tags& _tags;
    std::size_t _pos = 0;
    std::optional<int> _arrow_index;
};

/// The name of the table row `handle` points at; nothing when it does not resolve.
std::optional<std::string> row_name(const Entity& source, DimRef ref, const std::string& handle) {
    // An empty or "0" handle means that nothing is referenced; callers then keep their default,
    // such as the empty arrow name.
    if (!source.doc() || handle.empty() || handle == "0") return std::nullopt;
    return resolve_dim_ref_handle(*source.doc(), ref, handle);
}

// The cast keeps the low 32 bits, so the value may be stored signed or unsigned: -1056964608
// becomes 0xC1000000, whose high byte 0xC1 is ByBlock. Expects an entity that already carries the
// source's colour, since ByBlock leaves it untouched.
void apply_color(Entity& e, std::int64_t raw) {
    const auto bits = static_cast<std::uint32_t>(raw);
    switch (bits >> 24) {
    case 0xC1: return; // ByBlock: the entity's own colour, already copied
    case 0xC2:
        e.set_color(256);
        // The low 24 bits are the RGB value: 0xC2FF0000 gives 0xFF0000, pure red.
        e.set("true_color", static_cast<std::int64_t>(bits & 0xFFFFFF));
        return;
    case 0xC3:
        if ((bits & 0xFF) == 0) return; // colour number 0 is ByBlock too
        e.set_color(static_cast<int>(bits & 0xFF));
        // A true colour copied from the source would take precedence over the colour number, so it
        // has to go.
        if (e.has("true_color")) e.discard("true_color");
        return;
    default: break;
    }
    // ByLayer (0xC0) and unknown high bytes end here as colour 256, without a true colour.
    e.set_color(256);
    if (e.has("true_color")) e.discard("true_color");
}

/// Colour, linetype and lineweight of leader lines and arrows.
struct LineStyle {
    std::int64_t color = MLEADER_BYBLOCK;
    std::string linetype_handle;
    int lineweight = -2;

    // Overwrites the copied properties only where the style is explicit. Lineweight -2, a BYBLOCK
    // linetype and a handle that does not resolve all leave the entity's value in place, so call
    // this after the common attributes have been copied.
    void apply(const Entity& source, Entity& e) const {
        apply_color(e, color);
        if (lineweight != -2) e.set("lineweight", static_cast<std::int64_t>(lineweight));
        if (auto name = row_name(source, DimRef::Linetype, linetype_handle)) {
            if (name_key(*name) != name_key("BYBLOCK")) e.set("linetype", *name);
        }
    }
};

EntityPtr line_part(const Entity& source, const LineStyle& style, Vec3 a, Vec3 b) {
    EntityPtr l = new_part(source, "LINE");
    l->set("start", a);
    l->set("end", b);
    style.apply(source, *l);
    return l;
}

// Builds the line work from the arrow tip at pts[0] to the leader's last point, then the arrow
// itself.
void leader_line_parts(const Entity& source, const MLeaderData& d, const MLeaderLeader& leader, const MLeaderLine& line,
                       std::vector<EntityPtr>& out) {
    std::vector<Vec3> pts;
    // Consecutive duplicates are dropped so that the first segment has a length; the arrow's
    // direction and the shortened start are derived from it.
    for (const Vec3& v : line.vertices)
        if (pts.empty() || !pts.back().is_close(v, 1e-12)) pts.push_back(v);
    // The shared last point is added unless the line already ends there, so a line with a single
    // vertex can still be drawn.
    if (leader.last_point && (pts.empty() || !pts.back().is_close(*leader.last_point, 1e-12)))
        pts.push_back(*leader.last_point);
    const int type = line.line_type.value_or(d.leader_type);
    if (type == 0 || pts.size() < 2) return; // an invisible leader draws neither line nor arrow
    const LineStyle style{line.color.value_or(d.leader_color), line.linetype_handle.value_or(d.linetype_handle),
                          line.lineweight.value_or(d.lineweight)};
    // The context's size is already scaled and is taken as it is; the entity's size is not, so
    // 0.18 at a content scale of 10 gives 1.8. A line's own size replaces either without scaling.
    double size = d.arrow_size.value_or(d.entity_arrow_size * d.content_scale);
    if (line.arrow_size) size = *line.arrow_size;
    // Later assignments win: the entity-wide arrow, then the last override for this line's index,
    // then the line's own handle.
    std::string arrow_handle = d.arrow_handle;
    for (const auto& [index, handle] : d.arrow_overrides)
        if (index == line.index) arrow_handle = handle;
    if (line.arrow_handle) arrow_handle = *line.arrow_handle;
    std::string arrow;
    if (auto name = row_name(source, DimRef::Block, arrow_handle)) arrow = *name;

    // Points from the tip back along the leader and later gives the arrow its rotation.
    Vec3 tail = pts[1] - pts[0];
    // A spline that cannot be made (too many or coincident points) is drawn straight.
    EntityPtr spline = type == 2 && pts.size() > 2 ? spline_through(source.doc(), pts) : nullptr;
    if (spline) {
        copy_common_attribs(source, *spline);
        style.apply(source, *spline);
        out.push_back(spline);
        // On a curve the chord to the second point is not the starting direction, so the tangent
        // replaces it when there is one.
        if (auto t = spline_start_tangent(*spline)) tail = *t;
    } else {
        // The line starts where a closed arrow ends, when the first segment is long enough.
        const double gap = size > 0 && pts[0].distance(pts[1]) > size ? arrow_line_gap(arrow, size) : 0.0;
        for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
            // Only the first segment is shortened: from (0,0) to (10,0) with a gap of 2 it starts
            // at (2,0). Later segments join at their vertices.
            const Vec3 a = k == 0 ? pts[0] + (pts[1] - pts[0]).normalized() * gap : pts[k];
            out.push_back(line_part(source, style, a, pts[k + 1]));
        }
    }
    // The lines are already in the output at this point; just the arrow is left out when it has no
    // size, no direction or no document to take its shape from.
    if (size <= 0 || tail.is_null() || !source.doc()) return;
    // The arrow faces against the tail: a leader leaving the tip along (0,5) gives -90 degrees,
    // pointing down at the tip. Only x and y count.
    const double rotation = std::atan2(-tail.y, -tail.x) * RAD_TO_DEG;
    for (EntityPtr& a : arrow_entities(*source.doc(), arrow, pts[0], size, rotation)) {
        copy_common_attribs(source, *a);
        style.apply(source, *a);
        out.push_back(a);
    }
}

// Out-of-range or absent values are not set at all, which leaves the MTEXT's own defaults in
// force.
EntityPtr text_part(const Entity& source, const MLeaderData& d, const MLeaderText& t) {
    EntityPtr m = new_part(source, "MTEXT");
    m->set("insert", t.location);
    if (d.text_height > 0) m->set("char_height", d.text_height);
    if (t.width > 0) m->set("width", t.width);
    m->set("attachment_point", static_cast<std::int64_t>(t.attachment));
    if (t.flow_direction >= 1 && t.flow_direction <= 5) m->set("flow_direction", static_cast<std::int64_t>(t.flow_direction));
    m->set("text", t.text);
    if (auto style = row_name(source, DimRef::TextStyle, t.style_handle)) m->set("style", *style);
    // The extrusion is written only for a normal that differs from the Z axis, so plain text
    // carries no redundant attribute.
    if (!t.normal.is_close(Z_AXIS, 1e-12)) m->set("extrusion", t.normal);
    m->set("text_direction", t.direction);
    if (t.line_spacing_style == 1 || t.line_spacing_style == 2)
        m->set("line_spacing_style", static_cast<std::int64_t>(t.line_spacing_style));
    if (t.line_spacing_factor > 0) m->set("line_spacing_factor", t.line_spacing_factor);
    apply_color(*m, t.color);
    return m;
}

/// The attribute of ATTDEF `a` of the referenced block, placed with the reference.
void add_block_attrib(const Entity& source, Entity& ins, const BlockLayout& block, const MLeaderAttrib& a) {
    // A handle that does not parse, finds no ATTDEF, or finds one outside this block adds nothing;
    // the block reference itself is still made.
    const auto h = parse_handle(a.attdef_handle);
    if (!h) return;
    const ObjectPtr obj = source.doc()->entitydb().get(*h);
    const auto attdef = std::dynamic_pointer_cast<Entity>(obj);
    if (!attdef || attdef->type_id() != type_ids::ATTDEF || block.index_of(attdef) < 0) return;
    EntityPtr attrib = create_entity("ATTRIB");
    attrib->set_doc(source.doc());
    for (const auto& [name, value] : attdef->all_set()) {
        if (name == "prompt" || !attrib->is_supported(name)) continue;
        // Common attributes other than the layer are not copied, so the new ATTRIB does not take
        // over properties that belong to the ATTDEF as a stored entity.
        if (*attrib->schema().index_of(name) < COMMON_ATTR_COUNT && name != "layer") continue;
        attrib->set(name, value);
    }
    // Set after the copy loop, which may have brought over the ATTDEF's own text.
    attrib->set("text", a.text);
    // Layer "0" in a block stands for the layer of the reference, so the attribute moves to the
    // source's layer.
    if (attrib->layer() == "0") attrib->set_layer(source.layer());
    // The ATTDEF is in block coordinates. The matrix comes from the INSERT, so its position,
    // scale, rotation and extrusion must be set before this call.
    transform(*attrib, insert_matrix44(ins));
    ins.set("attribs_follow", std::int64_t{1});
    ins.add_sub_entity(attrib);
}

EntityPtr block_part(const Entity& source, const MLeaderData& d, const MLeaderBlock& b) {
    const auto name = row_name(source, DimRef::Block, b.block_record_handle);
    // row_name yields nothing without a document, so testing the name first protects the
    // dereference. Returns null when the block cannot be found.
    if (!name || !source.doc()->blocks().find(*name)) return nullptr;
    EntityPtr ins = new_part(source, "INSERT");
    ins->set("name", *name);
    const OCS ocs(b.normal);
    // An INSERT stores its position in the coordinate system of its extrusion, whereas the content
    // location is in WCS.
    ins->set("insert", ocs.is_wcs() ? b.location : ocs.from_wcs(b.location));
    if (!ocs.is_wcs()) ins->set("extrusion", b.normal);
    // A zero factor would flatten the block, so it is skipped and the default scale of that axis
    // stays.
    if (b.scale.x != 0) ins->set("xscale", b.scale.x);
    if (b.scale.y != 0) ins->set("yscale", b.scale.y);
    if (b.scale.z != 0) ins->set("zscale", b.scale.z);
    // The tags hold radians and INSERT wants degrees: 1.5708 becomes about 90.
    if (b.rotation != 0) ins->set("rotation", b.rotation * RAD_TO_DEG);
    apply_color(*ins, b.color);
    const BlockLayoutPtr block = source.doc()->blocks().find(*name);
    for (const MLeaderAttrib& a : d.block_attribs) add_block_attrib(source, *ins, *block, a);
    return ins;
}

} // namespace

bool is_mleader(const Entity& e) { return e.type_id() == type_ids::MULTILEADER || e.type_id() == type_ids::MLEADER; }

Tags mleader_tags(const Entity& e) {
    // A type that knows the subclass keeps its tags under that subclass; a
    // type read without knowing it keeps the marker itself among the tags.
    const int known = e.schema().subclass_of_marker(MARKER, 1);
    Tags out;
    bool inside = false;
    // Each code 100 tag switches collecting on or off and is itself left out, so tags of other
    // subclasses are not mixed in.
    for (const auto& [sub, tag] : e.unknown_tags()) {
        if (tag.code == 100) {
            inside = tag.value == MARKER;
            continue;
        }
        if (inside || (known >= 0 && sub == known)) out.push_back(tag);
    }
    return out;
}

MLeaderData read_mleader(const Entity& e) {
    if (!is_mleader(e)) throw DxfTypeError(e.dxftype() + " is no MULTILEADER");
    // The temporary tag list lives until the end of this full expression, long enough for the
    // reader's reference to it.
    return Reader(mleader_tags(e)).read();
}

std::vector<EntityPtr> mleader_parts(const Entity& e) {
    const MLeaderData d = read_mleader(e);
    std::vector<EntityPtr> out;
    // Doglegs use the entity-wide style, because overrides belong to single lines and a leader may
    // have several.
    const LineStyle leader_style{d.leader_color, d.linetype_handle, d.lineweight};
    for (const MLeaderLeader& leader : d.leaders) {
        for (const MLeaderLine& line : leader.lines) leader_line_parts(e, d, leader, line, out);
        // The leader's own length is used unscaled. The entity's is multiplied by the content
        // scale: 0.36 at scale 10 gives 3.6.
        const double length = leader.dogleg_length > 0 ? leader.dogleg_length : d.dogleg_length * d.content_scale;
        if (d.enable_dogleg && d.leader_type != 0 && leader.last_point && leader.dogleg_vector && length > 0 &&
            !leader.dogleg_vector->is_null()) {
            const Vec3 start = *leader.last_point;
            out.push_back(line_part(e, leader_style, start, start + leader.dogleg_vector->normalized() * length));
        }
    }
    // Without an explicit type, a block is chosen only when there is no text. An explicit type
    // whose content is absent draws no content.
    const int content = d.content_type.value_or(d.block && !d.text ? 1 : 2);
    if (content == 2 && d.text && !d.text->text.empty()) out.push_back(text_part(e, d, *d.text));
    if (content == 1 && d.block && e.doc()) {
        if (EntityPtr ins = block_part(e, d, *d.block)) out.push_back(ins);
    }
    return out;
}

} // namespace pelmio::dxf
