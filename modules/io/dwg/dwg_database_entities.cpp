/*
 * Turns the entities of the reader's JSON into entities of the document being built, one type at a
 * time, and puts them into the given layout. add_entities drives the pass: it hands each item to
 * add_entity, which builds the common attributes and branches on the type string, and a false
 * return or an exception is logged and counted before the next item follows. MULTILEADERs are only
 * queued there, as pointers to their layout and JSON, so add_multileaders has to run after the
 * last add_entities call, while both still exist. It writes the full tags first and falls back to
 * plain lines and MTEXT when that throws. Build carries the state the two passes share:
 * handle-to-name maps, new ATTDEF handles, image definitions and the counts.
 */
#include "modules/io/dwg/dwg_database_parts.h"

#include "core/base/log.h"
#include "dxf/dimensions/mleader.h"
#include "dxf/entities/types.h"
#include "dxf/errors.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "dxf/math/angles.h"

namespace pelmio::dwgdb {

namespace {

// A missing vector and a zero one both become {0, 0, 1}, so callers need no test of their own.
// Anything else is passed on as stored, without being normalised: {0, 0, -1} of a mirrored entity
// stays as it is.
dxf::Vec3 extrusion(const json& entity) {
    const auto normal = point(entity, "extrusionDirection");
    // The reader gives a zero vector where the DWG stores none.
    if (!normal || (normal->x == 0 && normal->y == 0 && normal->z == 0)) return {0, 0, 1};
    return *normal;
}

// Compares exactly, so a normal that is only nearly {0, 0, 1} still counts as its own and is kept
// rather than flattened. A stored zero vector gives false, because extrusion has already replaced
// it.
bool has_own_extrusion(const json& entity) {
    const dxf::Vec3 normal = extrusion(entity);
    return normal.x != 0 || normal.y != 0 || normal.z != 1;
}

// Leaves the attribute unset for the default direction, so that ordinary entities carry no
// extrusion at all.
void add_extrusion(dxf::DxfAttribs& attribs, const json& entity) {
    if (has_own_extrusion(entity)) attribs["extrusion"] = extrusion(entity);
}

// Three corners are required. Without a fourth the third is repeated, so a triangle A, B, C
// becomes A, B, C, C, and the callers always get four points.
std::vector<dxf::Vec3> corners(const json& entity) {
    std::vector<dxf::Vec3> points;
    for (const char* key : {"corner1", "corner2", "corner3"}) points.push_back(need_point(entity, key));
    points.push_back(point(entity, "corner4").value_or(points.back()));
    return points;
}

// TEXT, ATTRIB and ATTDEF share their text part; ATTRIB and ATTDEF carry it
// under "text".
void add_text_attribs(dxf::DxfAttribs& attribs, const json& base) {
    // Leaves valign out on purpose for every caller: TEXT sets it on the finished entity, ATTRIB
    // and ATTDEF through set_attribute_tail. A new caller has to do the same or the vertical
    // alignment is lost.
    attribs["insert"] = need_point(base, "startPoint");
    attribs["height"] = number(base, "textHeight", 2.5);
    // The reader gives angles in radians while these attributes hold degrees: 1.5708 becomes about
    // 90.
    attribs["rotation"] = degrees(number(base, "rotation"));
    attribs["width"] = number(base, "xScale", 1.0);
    attribs["oblique"] = degrees(number(base, "obliqueAngle"));
    attribs["text_generation_flag"] = integer(base, "generationFlag");
    attribs["halign"] = integer(base, "halign");
    const std::string style = text(base, "styleName");
    if (!style.empty()) attribs["style"] = style;
    // With halign and valign both 0 the text hangs on its insert point alone and endPoint has no
    // meaning, so it is not carried. With halign 1, for example, the second point places the text;
    // if it is missing the attribute simply stays unset.
    if (integer(base, "halign") != 0 || integer(base, "valign") != 0) {
        if (const auto align = point(base, "endPoint")) attribs["align_point"] = *align;
    }
    add_extrusion(attribs, base);
}

// The text part of an ATTRIB or ATTDEF: the reader nests it under "text".
const json& text_part(const json& entity) {
    // Only an object counts as nested. A plain string under "text" is the content itself, and then
    // the entity is its own text part. The result refers into the argument, so the argument has to
    // outlive it.
    const auto nested = entity.find("text");
    return nested != entity.end() && nested->is_object() ? *nested : entity;
}

// Adds what add_text_attribs does not cover. The flags and the field length are read from the
// outer object, but valign from the nested text part, where the reader keeps it beside halign.
void set_attribute_tail(const dxf::EntityPtr& e, const json& entity) {
    e->set("flags", integer(entity, "flags"));
    e->set("field_length", integer(entity, "fieldLength"));
    e->set("valign", integer(text_part(entity), "valign"));
}

// The style name of a text style handle, "" when none.
std::string style_name(const Build& build, const json& entity, std::string_view key) {
    // An unknown or missing handle gives an empty name rather than an error, and the caller then
    // leaves the style attribute out.
    const auto found = build.style_by_handle.find(text(entity, key));
    return found == build.style_by_handle.end() ? std::string() : found->second;
}

// A MULTILEADER becomes what it draws: each leader line as a polyline from
// its vertices to the landing point, the dogleg, and the text as MTEXT. Its
// arrowheads and block content stay out.
void add_multileader_parts(Build& build, dxf::BlockLayout& layout, const json& entity, dxf::DxfAttribs attribs) {
    // Leader colour: ByBlock and ByLayer come as raw colour words; only an ACI is taken over.
    if (const auto sections = entity.find("leaderSections"); sections != entity.end() && sections->is_array()) {
        for (const json& section : *sections) {
            // Shared by all leader lines of the section: each one ends here, and the dogleg starts
            // here. A line with vertices A and B and the landing L is drawn as A, B, L.
            const auto landing = point(section, "lastLeaderLinePoint");
            if (section.contains("leaderLines") && section["leaderLines"].is_array()) {
                for (const json& line : section["leaderLines"]) {
                    std::vector<dxf::Vec3> vertices;
                    if (line.contains("vertices") && line["vertices"].is_array()) {
                        for (const json& v : line["vertices"]) {
                            // point looks a value up by key, so the bare vertex is wrapped in a
                            // small object first. A vertex that does not read as a point is
                            // skipped and the rest of the line is kept.
                            if (const auto p = point(json::object({{"p", v}}), "p")) vertices.push_back(*p);
                        }
                    }
                    if (landing) vertices.push_back(*landing);
                    // A polyline needs two points. One vertex plus the landing is enough, while
                    // one vertex without a landing draws nothing.
                    if (vertices.size() >= 2) dxf::add_polyline3d(layout, vertices, false, attribs);
                }
            }
            const auto direction = point(section, "doglegVector");
            // The section's own length comes first and the entity's is the fallback for sections
            // that name none.
            const double length = number(section, "doglegLength", number(entity, "doglegLength"));
            // From the landing (10, 5) with the direction (1, 0) and the length 2, the dogleg runs
            // to (12, 5). It is left out when a part is missing, when the entity switches doglegs
            // off or when the length is zero.
            if (landing && direction && flag(entity, "doglegEnabled", true) && length > 0) {
                dxf::add_line(layout, *landing, *landing + *direction * length, attribs);
            }
        }
    }
    const std::string content = text(entity, "textContent");
    if (flag(entity, "hasMText") && !content.empty()) {
        dxf::DxfAttribs mtext = attribs;
        mtext["insert"] = need_point(entity, "textAnchor");
        // The stored height is multiplied by the scale of the content, because MTEXT has no such
        // scale: 2.5 at scale 4 becomes 10.
        mtext["char_height"] = number(entity, "textHeight", 2.5) * number(entity, "contentScale", 1.0);
        // Attachment points count from 1, top left, so a 0 from the reader is raised to 1. The
        // other places that read an attachment point do the same.
        mtext["attachment_point"] = std::max<std::int64_t>(1, integer(entity, "textAttachmentPoint", 1));
        if (const auto direction = point(entity, "textDirection")) mtext["text_direction"] = *direction;
        // A width of zero means no wrapping, so only a positive one is written.
        if (const double width = number(entity, "textWidth"); width > 0) mtext["width"] = width;
        const std::string style = style_name(build, entity, "textStyleId");
        if (!style.empty()) mtext["style"] = style;
        dxf::add_mtext(layout, content, mtext);
    }
    // Reached only when nothing above threw. Otherwise the caller counts the entity as left out,
    // so it never stands in both counts.
    ++build.simplified["MULTILEADER"];
}

// The definition of the IMAGEDEF `handle`: the file's location and its size
// in pixels, made once and filed in the image dictionary under the name the
// DWG gave it. `pixels` stands in for a size the definition lacks.
dxf::ImageDefPtr image_definition(Build& build, const std::string& handle, dxf::Vec2 pixels) {
    ImageDefinitions& images = build.images;
    // Several IMAGE entities may name one definition. The first one makes it and files it under
    // its DWG handle at the end of this function; later ones get the same object back from here.
    if (const auto made = images.made.find(handle); made != images.made.end()) return made->second;
    const auto source = images.sources.find(handle);
    // The exception ends the IMAGE that asked for the definition, which is then logged and counted
    // as left out.
    if (source == images.sources.end()) throw std::invalid_argument("no image definition " + handle);
    const json& def = *source->second;
    const std::string file = text(def, "fileName");
    // The definition's size replaces the caller's only if both sides are positive, so a
    // half-filled size does not mix with the one from the entity.
    if (const auto size = point(def, "size"); size && size->x > 0 && size->y > 0) pixels = {size->x, size->y};
    std::string key;
    // The dictionary's name is preferred. An absent name and an empty one are treated alike, and
    // the file name stands in for both.
    if (const auto named = images.keys.find(handle); named != images.keys.end()) key = named->second;
    if (key.empty()) {
        // The file's name without folder and extension; DWGs name Windows paths.
        const size_t slash = file.find_last_of("/\\");
        key = slash == std::string::npos ? file : file.substr(slash + 1);
        // Cuts at the last dot only: "plan.v2.png" becomes "plan.v2". A name without a dot stays
        // whole, since substr up to npos takes everything, and ".png" becomes empty and so ends as
        // "IMAGE".
        key = key.substr(0, key.rfind('.'));
        if (key.empty()) key = "IMAGE";
    }
    // Two definitions under one name (a damaged dictionary) each keep a key of their own.
    const std::string base = key;
    // The suffix starts at 2 and is always put after the original name: with "plan" and "plan_2"
    // taken, the next key is "plan_3" and not "plan_2_3".
    for (int n = 2; images.keys_taken.count(key); ++n) key = base + "_" + std::to_string(n);
    dxf::ImageDefPtr made = dxf::add_image_def(build.doc, file, pixels, key);
    images.keys_taken.insert(key);
    // Written only when both sides are positive; otherwise the definition keeps whatever pixel
    // size it was made with.
    if (const auto pixel = point(def, "sizeOfOnePixel"); pixel && pixel->x > 0 && pixel->y > 0) {
        made->set("pixel_size", dxf::Vec3{pixel->x, pixel->y, 0});
    }
    made->set("loaded", std::int64_t{flag(def, "isLoaded", true) ? 1 : 0});
    made->set("resolution_units", integer(def, "resolutionUnits"));
    images.made[handle] = made;
    return made;
}

// IMAGE and WIPEOUT share their frame: the position, the vectors of one
// pixel, the size in pixels and the clipping boundary. An IMAGE is tied to
// its definition; a WIPEOUT has none.
void add_raster(Build& build, dxf::BlockLayout& layout, const json& entity, const std::string& type,
                const dxf::DxfAttribs& attribs) {
    const dxf::Vec3 size = need_point(entity, "imageSize");
    // Written as a negation so that NaN sizes fail as well as zero and negative ones. A WIPEOUT
    // passes with any size, because it has no pixels to show.
    if (!(size.x > 0 && size.y > 0) && type == "IMAGE") throw std::invalid_argument("an image without pixels");
    dxf::ImageDefPtr def;
    // Made before the entity, so an IMAGE whose definition is missing throws before anything of it
    // exists in the drawing.
    if (type == "IMAGE") def = image_definition(build, text(entity, "imageDefHandle"), {size.x, size.y});
    dxf::EntityPtr e = build.doc.new_entity(type);
    for (const auto& [name, value] : attribs) e->set(name, value);
    // Each required point that is missing throws here, before add_entity below puts the raster
    // into the layout, so no half-read raster is left there.
    e->set("insert", need_point(entity, "position"));
    e->set("u_pixel", need_point(entity, "uPixel"));
    e->set("v_pixel", need_point(entity, "vPixel"));
    e->set("image_size", dxf::Vec3{size.x, size.y, 0});
    e->set("flags", integer(entity, "flags", 3));
    e->set("clipping", integer(entity, "clipping"));
    e->set("brightness", integer(entity, "brightness", 50));
    e->set("contrast", integer(entity, "contrast", 50));
    e->set("fade", integer(entity, "fade"));
    // The boundary types count from 1, so a 0 from the reader is taken as 1.
    e->set("clipping_boundary_type", std::max<std::int64_t>(1, integer(entity, "clippingBoundaryType", 1)));
    e->set("clip_mode", integer(entity, "clipMode"));
    // The boundary is a member of the Image class and not a named attribute, so it cannot go
    // through set and needs the cast. A missing path reads as an empty list and adds no points.
    if (auto* raster = dynamic_cast<dxf::Image*>(e.get())) {
        for (const json& p : entity.value("clippingBoundaryPath", json::array())) {
            raster->boundary.push_back({number(p, "x"), number(p, "y")});
        }
    }
    layout.add_entity(e);
    // The pointer is null for a WIPEOUT, which is therefore never linked.
    if (def) dxf::link_image(*e, *def);
}

// The drawing's own handle of a row or block the DWG names by its handle; "" when none.
std::string style_row_handle(const Build& build, const std::string& dwg_handle) {
    // Goes from the DWG handle to the name and from the name to the row in this document, because
    // the rows here have handles of their own and a DWG handle would point at the wrong object.
    // Each failed step gives "", and MLeaderTags::handle then writes no tag.
    const auto name = build.style_by_handle.find(dwg_handle);
    if (name == build.style_by_handle.end()) return {};
    const dxf::RowPtr row = build.doc.styles().find(name->second);
    return row ? row->handle() : std::string();
}

std::string linetype_row_handle(const Build& build, const std::string& dwg_handle) {
    const auto name = build.linetype_by_handle.find(dwg_handle);
    if (name == build.linetype_by_handle.end()) return {};
    const dxf::RowPtr row = build.doc.linetypes().find(name->second);
    return row ? row->handle() : std::string();
}

// MULTILEADER tags name a block by its block record, not by the block, so the record's handle is
// returned. Both have to exist; otherwise the result is "" as for the rows above.
std::string block_record_handle(const Build& build, const std::string& dwg_handle) {
    const auto name = build.block_by_handle.find(dwg_handle);
    if (name == build.block_by_handle.end()) return {};
    const dxf::BlockLayoutPtr block = build.doc.blocks().find(name->second);
    return block && block->block_record() ? block->block_record()->handle() : std::string();
}

// A lineweight the reader gives either as a DWG code or in 1/100 mm.
std::int64_t mleader_lineweight(const json& entity, std::string_view key) {
    // A missing weight becomes -2, ByBlock. Negative values and those above 31 are taken as
    // already being in DXF form, so 50 stays 50 for 0.50 mm; values from 0 to 31 are read as DWG
    // codes.
    const std::int64_t value = integer(entity, key, -2);
    if (value < 0 || value > 31) return value;
    const int weight = lineweight_from_dwg(value);
    // The conversion gives -1, ByLayer, for code 29, and that is kept. A -1 for another code is
    // turned into ByBlock instead, so that an odd code does not look like a deliberate ByLayer.
    return weight == -1 && value != 29 ? -2 : weight;
}

// The tags of a MULTILEADER's AcDbMLeader part, in the order files hold them.
class MLeaderTags {
public:
    // Values are kept as text, as in a DXF file. The order of the calls is the order of the tags,
    // and it matters, since the same code means different things in different places.
    void text(int code, std::string value) { _tags.emplace_back(code, std::move(value)); }
    void integer(int code, std::int64_t value) { text(code, std::to_string(value)); }
    void number(int code, double value) {
        char digits[32];
        // to_chars gives the shortest text that reads back as the same double, 0.1 as "0.1", and
        // always with a point as the decimal sign, whatever the locale. The longest double fits
        // well within 32 characters.
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        text(code, std::string(digits, end));
    }
    void flag(int code, bool value) { integer(code, value ? 1 : 0); }
    void point(int code, const dxf::Vec3& p) { _tags.emplace_back(code, p, true); }
    /// A handle tag only for a handle that resolved.
    void handle(int code, const std::string& value) {
        // A tag with an empty handle would name nothing, so it is left out and the lookups above
        // may return "" without a check by the caller.
        if (!value.empty()) text(code, value);
    }
    const dxf::Tags& tags() const { return _tags; }

private:
    dxf::Tags _tags;
};

void mleader_context(const Build& build, const json& entity, MLeaderTags& out) {
    // The context is a nest of brackets: 300 and 301 enclose it, 302 and 303 each leader, 304 and
    // 305 each leader line. A code takes its meaning from the bracket around it: 10 is the base
    // point out here, the landing point in a leader and a vertex in a line. Moving a tag across a
    // bracket changes what it says.
    out.text(300, "CONTEXT_DATA{");
    out.number(40, number(entity, "contentScale", 1.0));
    out.point(10, point(entity, "contentBasePosition").value_or(dxf::Vec3{}));
    out.number(41, number(entity, "textHeight"));
    out.number(145, number(entity, "landingGap"));
    const bool has_text = flag(entity, "hasMText");
    // The flag is always written, and the text tags follow only when it is 1, so a reader of the
    // tags knows what comes next.
    out.flag(290, has_text);
    if (has_text) {
        out.text(304, dwgdb::text(entity, "textContent"));
        out.point(11, point(entity, "normal").value_or(dxf::Vec3{0, 0, 1}));
        out.handle(340, style_row_handle(build, dwgdb::text(entity, "textStyleId")));
        // Text without an anchor cannot be placed. The exception leaves the whole tag build, and
        // add_multileaders tries the plain lines and text instead.
        out.point(12, need_point(entity, "textAnchor"));
        out.point(13, point(entity, "textDirection").value_or(dxf::Vec3{1, 0, 0}));
        out.number(42, number(entity, "textRotation"));
        out.number(43, number(entity, "textWidth"));
        out.number(45, number(entity, "textLineSpacingFactor", 1.0));
        out.integer(170, integer(entity, "textLineSpacingStyle", 1));
        out.integer(90, integer(entity, "textColor", dxf::MLEADER_BYBLOCK));
        out.integer(171, std::max<std::int64_t>(1, integer(entity, "textAttachmentPoint", 1)));
        out.integer(172, integer(entity, "textFlowDirection", 1));
    }
    const auto block = entity.find("blockContent");
    // The flag alone is not enough: if the block's data is missing, 296 is written as 0 and no
    // block tags follow, so flag and content agree.
    const bool has_block = flag(entity, "hasBlock") && block != entity.end() && block->is_object();
    out.flag(296, has_block);
    if (has_block) {
        out.handle(341, block_record_handle(build, dwgdb::text(*block, "blockContentId")));
        out.point(14, point(*block, "normal").value_or(dxf::Vec3{0, 0, 1}));
        out.point(15, point(*block, "position").value_or(dxf::Vec3{}));
        out.point(16, point(*block, "scale").value_or(dxf::Vec3{1, 1, 1}));
        out.number(46, number(*block, "rotation"));
        out.integer(93, integer(*block, "color", dxf::MLEADER_BYBLOCK));
    }
    for (const json& section : entity.value("leaderSections", json::array())) {
        out.text(302, "LEADER{");
        const auto last = point(section, "lastLeaderLinePoint");
        const auto dogleg = point(section, "doglegVector");
        // The two flags announce which of the points 10 and 11 follow, so they come first and are
        // derived from the points themselves.
        out.flag(290, last.has_value());
        out.flag(291, dogleg.has_value());
        if (last) out.point(10, *last);
        if (dogleg) out.point(11, *dogleg);
        out.integer(90, integer(section, "leaderBranchIndex"));
        out.number(40, number(section, "doglegLength"));
        // A missing list reads as an empty one, so a leader without lines still gets its closing
        // 303.
        for (const json& line : section.value("leaderLines", json::array())) {
            out.text(304, "LEADER_LINE{");
            for (const json& v : line.value("vertices", json::array())) {
                // NAN as the default makes a missing x or y fail the isfinite test, so such a
                // vertex is dropped instead of being drawn at 0. A missing z is harmless and
                // counts as 0.
                const double x = number(v, "x", NAN), y = number(v, "y", NAN);
                if (std::isfinite(x) && std::isfinite(y)) out.point(10, {x, y, number(v, "z")});
            }
            out.integer(91, integer(line, "leaderLineIndex"));
            out.text(305, "}");
        }
        out.text(303, "}");
    }
    out.text(301, "}");
}

// A MULTILEADER as the drawing keeps one: the tags of its AcDbMLeader part,
// naming the drawing's own text styles, linetypes, arrow and content blocks
// and attribute definitions. The drawing draws its leader lines, arrowheads
// and MTEXT or block content from them.
void add_multileader(Build& build, dxf::BlockLayout& layout, const json& entity) {
    // All tags are gathered before the entity is made, and it enters the layout on the last line.
    // An exception on the way therefore leaves nothing in the layout that the fallback would draw
    // a second time.
    MLeaderTags out;
    out.integer(270, integer(entity, "version", 2));
    // The context has to stand before the tags below. They use some of the same codes, 290, 341
    // and 170 among them, with other meanings once the context is closed.
    mleader_context(build, entity, out);
    out.integer(90, integer(entity, "propertyOverrideFlag"));
    out.integer(170, integer(entity, "leaderLineType", 1));
    out.integer(91, integer(entity, "leaderLineColor", dxf::MLEADER_BYBLOCK));
    out.handle(341, linetype_row_handle(build, text(entity, "leaderLineTypeId")));
    out.integer(171, mleader_lineweight(entity, "leaderLineWeight"));
    out.flag(290, flag(entity, "landingEnabled", true));
    out.flag(291, flag(entity, "doglegEnabled", true));
    out.number(41, number(entity, "doglegLength"));
    out.handle(342, block_record_handle(build, text(entity, "arrowheadId")));
    out.number(42, number(entity, "arrowheadSize"));
    out.integer(172, integer(entity, "contentType", 2));
    out.handle(343, style_row_handle(build, text(entity, "textStyleId")));
    out.integer(92, integer(entity, "textColor", dxf::MLEADER_BYBLOCK));
    out.flag(292, flag(entity, "textFrameEnabled"));
    out.handle(344, block_record_handle(build, text(entity, "blockContentId")));
    out.integer(93, integer(entity, "blockContentColor", dxf::MLEADER_BYBLOCK));
    for (const json& arrow : entity.value("arrowheadOverrides", json::array())) {
        const std::string handle = block_record_handle(build, text(arrow, "handle"));
        // Index and handle form a pair, so when the block is unknown both are left out; an index
        // alone would attach itself to the next handle.
        if (handle.empty()) continue;
        out.integer(94, integer(arrow, "index"));
        out.text(345, handle);
    }
    for (const json& attribute : entity.value("blockAttributes", json::array())) {
        // The map is filled by the ATTDEF branch of add_entity and leads to the handle in this
        // drawing. This lookup is the reason why MULTILEADERs wait until the blocks are read.
        const auto attdef = build.attdef_handles.find(text(attribute, "id"));
        if (attdef == build.attdef_handles.end()) continue;
        // 330 opens a group of four tags for one attribute. An unresolved definition skips the
        // whole group, so no index, width or text is left without its owner.
        out.text(330, attdef->second);
        out.integer(177, integer(attribute, "index"));
        out.number(44, number(attribute, "width"));
        out.text(302, text(attribute, "text"));
    }
    out.integer(179, std::max<std::int64_t>(1, integer(entity, "textAttachmentPoint", 1)));
    out.number(45, number(entity, "contentScale", 1.0));

    dxf::EntityPtr e = build.doc.new_entity("MULTILEADER");
    for (const auto& [name, value] : common_attribs(build, entity)) e->set(name, value);
    const int subclass = e->schema().subclass_of_marker("AcDbMLeader", 1);
    // Also caught by add_multileaders, so even then the leader is still carried as lines and text.
    if (subclass < 0) throw std::logic_error("the MULTILEADER type has no AcDbMLeader part");
    // The tags go in as unknown ones of that subclass, one by one and in order, because they have
    // no named attributes to be set through.
    for (const dxf::Tag& tag : out.tags()) e->add_unknown_tag(static_cast<std::uint8_t>(subclass), tag);
    layout.add_entity(e);
}

void add_hatch(dxf::BlockLayout& layout, const json& entity, const dxf::DxfAttribs& attribs) {
    auto hatch = dxf::add_hatch(layout, 7, attribs);
    const bool solid = integer(entity, "solidFill") == 1;
    if (solid) {
        hatch->set_solid_fill(std::nullopt);
    } else {
        std::vector<dxf::PatternLine> lines;
        if (entity.contains("definitionLines") && entity["definitionLines"].is_array()) {
            for (const json& item : entity["definitionLines"]) {
                dxf::PatternLine line;
                line.angle = degrees(number(item, "angle"));
                const dxf::Vec3 base = point(item, "base").value_or(dxf::Vec3{});
                const dxf::Vec3 offset = point(item, "offset").value_or(dxf::Vec3{});
                line.base = {base.x, base.y};
                line.offset = {offset.x, offset.y};
                if (item.contains("dashLengths") && item["dashLengths"].is_array()) {
                    // An entry that is not a number becomes 0 instead of being dropped, so the
                    // dashes after it keep their places: 0.5, null, -0.25 gives 0.5, 0, -0.25.
                    for (const json& dash : item["dashLengths"]) line.dashes.push_back(dash.is_number() ? dash.get<double>() : 0.0);
                }
                lines.push_back(std::move(line));
            }
        }
        // The DWG holds the lines already scaled and rotated.
        hatch->set_pattern_fill(text(entity, "patternName", "ANSI31"), 1.0, 0.0, lines);
        hatch->set("pattern_scale", number(entity, "patternScale", 1.0));
        hatch->set("pattern_angle", degrees(number(entity, "patternAngle")));
    }
    hatch->set("hatch_style", integer(entity, "hatchStyle"));
    hatch->set("pattern_type", integer(entity, "patternType", 1));
    // A hatch without boundary data keeps its fill and style and still counts as carried.
    if (!entity.contains("boundaryPaths") || !entity["boundaryPaths"].is_array()) return;
    for (const json& path : entity["boundaryPaths"]) {
        const std::int64_t flags = integer(path, "boundaryPathTypeFlag", 1);
        // The presence of vertices decides between the two kinds of path, not the type flag.
        if (path.contains("vertices")) {
            std::vector<dxf::Vec3> points;
            // The third component carries the bulge, not a height: 0 is a straight segment, 1 a
            // half circle to the next vertex.
            for (const json& v : path["vertices"]) points.emplace_back(number(v, "x"), number(v, "y"), number(v, "bulge"));
            // The polyline bit is added even if the reader's flag lacks it, so that the flag
            // agrees with the kind of path made here.
            dxf::HatchPath& added = hatch->add_polyline_path(points, flags | dxf::HatchPath::Polyline);
            added.closed = flag(path, "isClosed", true);
            continue;
        }
        dxf::HatchPath& added = hatch->add_edge_path(flags);
        // A path without edges stays in the hatch as an empty one, which keeps the number of paths
        // as in the DWG.
        if (!path.contains("edges") || !path["edges"].is_array()) continue;
        for (const json& item : path["edges"]) {
            dxf::HatchEdge edge;
            // The number is cast unchecked; one that matches no edge type ends in the default
            // branch, which throws.
            edge.type = static_cast<dxf::HatchEdge::Type>(integer(item, "type", 1));
            const auto xy = [&](const char* key) {
                const dxf::Vec3 p = point(item, key).value_or(dxf::Vec3{});
                return dxf::Vec2{p.x, p.y};
            };
            switch (edge.type) {
            case dxf::HatchEdge::Line:
                edge.start = xy("start");
                edge.end = xy("end");
                break;
            case dxf::HatchEdge::Arc:
            case dxf::HatchEdge::Ellipse: {
                edge.center = xy("center");
                edge.ccw = flag(item, "isCCW", true);
                edge.start_angle = degrees(number(item, "startAngle"));
                edge.end_angle = degrees(number(item, "endAngle"));
                if (edge.type == dxf::HatchEdge::Arc) {
                    edge.radius = number(item, "radius");
                } else {
                    // For an ellipse "end" holds the major axis as a vector, so its length is the
                    // major radius.
                    edge.major_axis = xy("end");
                    const double major = std::hypot(edge.major_axis.x, edge.major_axis.y);
                    // For an ellipse the radius field holds the ratio of the minor to the major
                    // axis: with the axis (3, 4) and a minor length of 2 it is 2 / 5 = 0.4. An
                    // axis of length zero gives 1.0 and avoids the division.
                    edge.radius = major > 0 ? number(item, "lengthOfMinorAxis") / major : 1.0;
                }
                break;
            }
            case dxf::HatchEdge::Spline:
                edge.degree = integer(item, "degree", 3);
                edge.periodic = flag(item, "isPeriodic");
                if (item.contains("knots")) {
                    for (const json& k : item["knots"]) edge.knots.push_back(k.is_number() ? k.get<double>() : 0.0);
                }
                if (item.contains("controlPoints")) {
                    for (const json& c : item["controlPoints"]) {
                        edge.control_points.push_back({number(c, "x"), number(c, "y")});
                        // A single point with a weight is enough to make the edge rational; edges
                        // without weights stay plain and their weight list empty.
                        if (c.contains("weight")) {
                            edge.rational = true;
                            edge.weights.push_back(number(c, "weight", 1.0));
                        }
                    }
                }
                break;
            default:
                throw std::invalid_argument("hatch edge of unknown type");
            }
            added.edges.push_back(std::move(edge));
        }
    }
}

// Adds one entity; returns false for a type not carried.
bool add_entity(Build& build, dxf::BlockLayout& layout, const json& entity) {
    // Returns false for an unknown type and for mesh polylines, while damaged data leaves through
    // an exception; add_entities counts both. True does not always mean something was added: a
    // MULTILEADER is only queued and the overall paper viewport is passed over, and neither is a
    // loss at this point.
    const std::string type = text(entity, "type");
    dxf::DxfAttribs attribs = common_attribs(build, entity);
    if (type == "LINE") {
        if (const double t = number(entity, "thickness"); t != 0) attribs["thickness"] = t;
        add_extrusion(attribs, entity);
        dxf::add_line(layout, need_point(entity, "startPoint"), need_point(entity, "endPoint"), attribs);
    } else if (type == "POINT") {
        add_extrusion(attribs, entity);
        dxf::add_point(layout, need_point(entity, "position"), attribs);
    } else if (type == "CIRCLE") {
        add_extrusion(attribs, entity);
        dxf::add_circle(layout, need_point(entity, "center"), number(entity, "radius"), attribs);
    } else if (type == "ARC") {
        add_extrusion(attribs, entity);
        dxf::add_arc(layout, need_point(entity, "center"), number(entity, "radius"),
                     degrees(number(entity, "startAngle")), degrees(number(entity, "endAngle")), true, attribs);
    } else if (type == "ELLIPSE") {
        add_extrusion(attribs, entity);
        // Unlike the arc above, the angles are not converted: an ELLIPSE holds its start and end
        // parameters in radians. Without an end angle it is a full ellipse, from 0 to TAU.
        dxf::add_ellipse(layout, need_point(entity, "center"), need_point(entity, "majorAxisEndPoint"),
                         number(entity, "axisRatio", 1.0), number(entity, "startAngle"),
                         number(entity, "endAngle", dxf::TAU), attribs);
    } else if (type == "LWPOLYLINE") {
        dxf::PointList points;
        // The at call throws when there are no vertices, so the polyline is left out. Optional
        // lists elsewhere use value with an empty array instead.
        for (const json& v : entity.at("vertices")) {
            // The five values have to stay in the order the format "xyseb" below names: x, y,
            // start width, end width, bulge.
            points.push_back({number(v, "x"), number(v, "y"), number(v, "startWidth"), number(v, "endWidth"),
                              number(v, "bulge")});
        }
        if (const double width = number(entity, "constantWidth"); width != 0) attribs["const_width"] = width;
        if (const double elevation = number(entity, "elevation"); elevation != 0) attribs["elevation"] = elevation;
        add_extrusion(attribs, entity);
        // Either bit closes the polyline, 512 or 1: a flag of 516 closes it, a flag of 4 leaves it
        // open.
        dxf::add_lwpolyline(layout, points, "xyseb", (integer(entity, "flag") & 512) != 0 || (integer(entity, "flag") & 1) != 0,
                            attribs);
    } else if (type == "POLYLINE2D" || type == "POLYLINE3D") {
        const std::int64_t flags = integer(entity, "flag");
        std::vector<dxf::Vec3> points;
        for (const json& v : entity.at("vertices")) {
            // The third component means the bulge for a 2D polyline and the height for a 3D one,
            // as the two functions called below expect.
            points.emplace_back(number(v, "x"), number(v, "y"), type == "POLYLINE2D" ? number(v, "bulge") : number(v, "z"));
        }
        // Mesh and polyface polylines need their face records, which the reader does not give in order.
        if ((flags & (16 | 64)) != 0) return false;
        add_extrusion(attribs, entity);
        if (type == "POLYLINE2D") {
            dxf::add_polyline2d(layout, points, (flags & 1) != 0, attribs);
        } else {
            dxf::add_polyline3d(layout, points, (flags & 1) != 0, attribs);
        }
    } else if (type == "SPLINE") {
        std::vector<dxf::Vec3> fit;
        for (const json& p : entity.value("fitPoints", json::array())) fit.emplace_back(number(p, "x"), number(p, "y"), number(p, "z"));
        const int degree = static_cast<int>(integer(entity, "degree", 3));
        dxf::EntityPtr spline = dxf::add_spline(layout, fit, degree, attribs);
        // The control points and knots as the DWG holds them, beside its fit points.
        if (auto* data = dynamic_cast<dxf::Spline*>(spline.get())) {
            for (const json& p : entity.value("controlPoints", json::array())) {
                data->control_points.emplace_back(number(p, "x"), number(p, "y"), number(p, "z"));
            }
            // Emptied so that only the DWG's values remain. An unreadable knot counts as 0 and an
            // unreadable weight as 1, which keeps the lengths of the lists as stored.
            data->knots.clear();
            for (const json& k : entity.value("knots", json::array())) data->knots.push_back(k.is_number() ? k.get<double>() : 0.0);
            data->weights.clear();
            for (const json& w : entity.value("weights", json::array())) data->weights.push_back(w.is_number() ? w.get<double>() : 1.0);
        }
        spline->set("flags", integer(entity, "flag"));
    } else if (type == "TEXT") {
        add_text_attribs(attribs, entity);
        auto e = dxf::add_text(layout, text(entity, "text"), attribs);
        // Set here because add_text_attribs leaves the vertical alignment to its callers.
        e->set("valign", integer(entity, "valign"));
    } else if (type == "MTEXT") {
        attribs["insert"] = need_point(entity, "insertionPoint");
        attribs["char_height"] = number(entity, "textHeight", 2.5);
        attribs["width"] = number(entity, "rectWidth");
        attribs["attachment_point"] = std::max<std::int64_t>(1, integer(entity, "attachmentPoint", 1));
        attribs["flow_direction"] = integer(entity, "drawingDirection", 1);
        attribs["line_spacing_style"] = integer(entity, "lineSpacingStyle", 1);
        attribs["line_spacing_factor"] = number(entity, "lineSpacing", 1.0);
        if (const auto direction = point(entity, "direction")) attribs["text_direction"] = *direction;
        const std::string style = text(entity, "styleName");
        if (!style.empty()) attribs["style"] = style;
        add_extrusion(attribs, entity);
        dxf::add_mtext(layout, text(entity, "text"), attribs);
    } else if (type == "ATTDEF") {
        const json& part = text_part(entity);
        add_text_attribs(attribs, part);
        attribs["tag"] = text(entity, "tag");
        attribs["prompt"] = text(entity, "prompt");
        attribs["text"] = text(part, "text");
        dxf::EntityPtr attdef = build.doc.new_entity("ATTDEF");
        for (const auto& [name, value] : attribs) attdef->set(name, value);
        set_attribute_tail(attdef, entity);
        layout.add_entity(attdef);
        // Remembers which ATTDEF here stands for the DWG's handle, so that add_multileader can
        // later tie its block attributes to it. One without a handle cannot be named by others and
        // is not filed.
        if (const std::string handle = text(entity, "handle"); !handle.empty()) build.attdef_handles[handle] = attdef->handle();
    } else if (type == "INSERT") {
        attribs["xscale"] = number(entity, "xScale", 1.0);
        attribs["yscale"] = number(entity, "yScale", 1.0);
        attribs["zscale"] = number(entity, "zScale", 1.0);
        attribs["rotation"] = degrees(number(entity, "rotation"));
        // The grid is written only if there is more than one column or row. With 3 columns and no
        // row count it becomes 3 by 1; a missing or single count on both sides leaves a plain
        // insert.
        if (integer(entity, "columnCount") > 1 || integer(entity, "rowCount") > 1) {
            attribs["column_count"] = integer(entity, "columnCount", 1);
            attribs["row_count"] = integer(entity, "rowCount", 1);
            attribs["column_spacing"] = number(entity, "columnSpacing");
            attribs["row_spacing"] = number(entity, "rowSpacing");
        }
        add_extrusion(attribs, entity);
        auto insert = dxf::add_blockref(layout, text(entity, "name"), need_point(entity, "insertionPoint"), attribs);
        for (const json& attrib : entity.value("attribs", json::array())) {
            const json& part = text_part(attrib);
            dxf::DxfAttribs a = common_attribs(build, attrib);
            add_text_attribs(a, part);
            // The position goes to add_attrib as an argument of its own, so it is taken out of the
            // attributes again. add_text_attribs has just stored it as a Vec3, so the get holds.
            const dxf::Vec3 at = std::get<dxf::Vec3>(a["insert"]);
            a.erase("insert");
            auto added = dxf::add_attrib(*insert, text(attrib, "tag"), text(part, "text"), at, a);
            set_attribute_tail(added, attrib);
        }
    } else if (type == "DIMENSION") {
        dxf::EntityPtr dim = build.doc.new_entity("DIMENSION");
        for (const auto& [name, value] : attribs) dim->set(name, value);
        // Names the block that holds the drawn picture of the dimension.
        dim->set("geometry", text(entity, "name"));
        dim->set("dimstyle", text(entity, "styleName", "Standard"));
        dim->set("defpoint", need_point(entity, "definitionPoint"));
        dim->set("text_midpoint", need_point(entity, "textPoint"));
        if (const auto insert = point(entity, "insertionPoint")) dim->set("insert", *insert);
        dim->set("dimtype", integer(entity, "dimensionType"));
        dim->set("attachment_point", std::max<std::int64_t>(1, integer(entity, "attachmentPoint", 5)));
        dim->set("line_spacing_style", integer(entity, "textLineSpacingStyle", 1));
        dim->set("line_spacing_factor", number(entity, "textLineSpacingFactor", 1.0));
        // The default of -1 tells a missing measurement from a measured 0: the first leaves the
        // attribute unset, the second is written.
        if (const double measured = number(entity, "measurement", -1); measured >= 0) dim->set("actual_measurement", measured);
        dim->set("text", text(entity, "text"));
        dim->set("text_rotation", degrees(number(entity, "textRotation")));
        dim->set("horizontal_direction", degrees(number(entity, "ocsRotation")));
        if (has_own_extrusion(entity)) dim->set("extrusion", extrusion(entity));
        // The points of the kinds: linear and aligned name them subDefinitionPoint1/2,
        // the others centre, chord and arc points.
        const std::pair<const char*, const char*> points[] = {
            {"subDefinitionPoint1", "defpoint2"}, {"subDefinitionPoint2", "defpoint3"},
            {"centerPoint", "defpoint4"},         {"arcPoint", "defpoint4"},
            {"leaderEndPoint", "defpoint2"},      {"firstArcPoint", "defpoint5"},
            {"secondArcPoint", "defpoint2"},      {"chordPoint", "defpoint4"},
        };
        // Several keys share one target, such as centerPoint, arcPoint and chordPoint for
        // defpoint4. The rows are applied in order, so if an entity holds more than one of them
        // the last one wins; missing points leave their target alone.
        for (const auto& [key, name] : points) {
            if (const auto p = point(entity, key)) dim->set(name, *p);
        }
        dim->set("angle", degrees(number(entity, "rotationAngle")));
        dim->set("oblique_angle", degrees(number(entity, "obliqueAngle")));
        if (const double leader = number(entity, "leaderLength"); leader != 0) dim->set("leader_length", leader);
        layout.add_entity(dim);
    } else if (type == "LEADER") {
        std::vector<dxf::Vec3> vertices;
        for (const json& v : entity.at("vertices")) vertices.emplace_back(number(v, "x"), number(v, "y"), number(v, "z"));
        const std::string style = text(entity, "styleName");
        if (!style.empty()) attribs["dimstyle"] = style;
        attribs["has_arrowhead"] = std::int64_t{flag(entity, "isArrowheadEnabled", true) ? 1 : 0};
        attribs["path_type"] = std::int64_t{flag(entity, "isSpline") ? 1 : 0};
        attribs["annotation_type"] = integer(entity, "leaderCreationFlag", 3);
        attribs["has_hookline"] = std::int64_t{flag(entity, "isHooklineExists") ? 1 : 0};
        attribs["hookline_direction"] = std::int64_t{flag(entity, "isHooklineSameDirection") ? 1 : 0};
        if (const auto normal = point(entity, "normal")) attribs["normal_vector"] = *normal;
        if (const auto horizontal = point(entity, "horizontalDirection")) attribs["horizontal_direction"] = *horizontal;
        dxf::add_leader(layout, vertices, attribs);
    } else if (type == "MULTILEADER") {
        // Made once every block and ATTDEF it names is in the drawing.
        build.multileaders.emplace_back(&layout, &entity);
    } else if (type == "HATCH") {
        add_extrusion(attribs, entity);
        add_hatch(layout, entity, attribs);
    } else if (type == "SOLID" || type == "TRACE") {
        if (const double t = number(entity, "thickness"); t != 0) attribs["thickness"] = t;
        add_extrusion(attribs, entity);
        std::vector<dxf::Vec3> points = corners(entity);
        if (type == "SOLID") {
            dxf::add_solid(layout, points, attribs);
        } else {
            dxf::add_trace(layout, points, attribs);
        }
    } else if (type == "3DFACE") {
        attribs["invisible_edge"] = integer(entity, "flag");
        dxf::add_3dface(layout, corners(entity), attribs);
    } else if (type == "RAY" || type == "XLINE") {
        const dxf::Vec3 start = need_point(entity, "firstPoint");
        const dxf::Vec3 direction = need_point(entity, "unitDirection");
        if (type == "RAY") {
            dxf::add_ray(layout, start, direction, attribs);
        } else {
            dxf::add_xline(layout, start, direction, attribs);
        }
    } else if (type == "IMAGE" || type == "WIPEOUT") {
        add_raster(build, layout, entity, type, attribs);
    } else if (type == "VIEWPORT") {
        // The overall paper viewport (id 1) belongs to the layout itself, which the document already has.
        if (integer(entity, "viewportId") == 1) return true;
        const dxf::Vec3 center = need_point(entity, "viewportCenter");
        const dxf::Vec3 view = point(entity, "displayCenter").value_or(dxf::Vec3{});
        attribs["status"] = std::int64_t{1};
        attribs["flags"] = integer(entity, "statusBitFlags");
        // Centre, width and height lie on the paper, while the view centre and view height
        // describe what is seen through it: a view height of 100 in a viewport 50 high shows the
        // model at 1:2.
        dxf::add_viewport(layout, center, {number(entity, "width"), number(entity, "height")}, view,
                          number(entity, "viewHeight", 1.0), attribs);
    } else {
        return false;
    }
    return true;
}

} // namespace

// A value that is not an array, such as null for a block without entities, adds nothing and counts
// nothing.
void add_entities(Build& build, dxf::BlockLayout& layout, const json& entities) {
    if (!entities.is_array()) return;
    for (const json& entity : entities) {
        // An entity without a type is counted under "?", so it still appears among the losses.
        const std::string type = text(entity, "type", "?");
        // The try stands inside the loop, so one damaged entity costs only itself and the ones
        // after it are still read.
        try {
            if (!add_entity(build, layout, entity)) {
                log_line("dwg", "entity " + type + " " + text(entity, "handle") + " not carried: type not supported");
                ++build.left_out[type];
            }
        } catch (const std::exception& e) {
            log_line("dwg", "entity " + type + " " + text(entity, "handle") + " not carried: " + e.what());
            ++build.left_out[type];
        }
    }
}

// A leader written with its full tags enters no count. One drawn as lines and text is counted in
// simplified, and only one that fails both ways goes to left_out.
void add_multileaders(Build& build) {
    for (const auto& [layout, entity] : build.multileaders) {
        try {
            add_multileader(build, *layout, *entity);
            // Skips the fallback below; without it a leader that succeeded would be drawn a second
            // time as lines and text.
            continue;
        } catch (const std::exception& e) {
            log_line("dwg", "MULTILEADER " + text(*entity, "handle") + " carried as lines and text: " + e.what());
        }
        try {
            add_multileader_parts(build, *layout, *entity, common_attribs(build, *entity));
        } catch (const std::exception& e) {
            log_line("dwg", "entity MULTILEADER " + text(*entity, "handle") + " not carried: " + e.what());
            ++build.left_out["MULTILEADER"];
        }
    }
    // Emptied so that another call does not add the same leaders again and no pointers into the
    // JSON are kept.
    build.multileaders.clear();
}

} // namespace pelmio::dwgdb
