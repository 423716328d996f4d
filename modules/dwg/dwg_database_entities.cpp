/*
 * Turns the entities of a DWG, given as JSON by a reader, into entities of a DXF document layout.
 * add_entities walks the array and hands each item to add_entity, which collects common
 * attributes, adds those of the type and calls the matching factory. Multileaders and hatches have
 * their own helpers, since one becomes several simpler entities and the other carries nested
 * boundary paths. What could not be carried is logged and counted by type in the shared Build, and
 * the walk goes on with the next entity.
 */
#include "modules/dwg/dwg_database_parts.h"

#include "core/base/log.h"
#include "dxf/errors.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace pelmio::dwgdb {

namespace {

dxf::Vec3 extrusion(const json& entity) {
    const auto normal = point(entity, "extrusionDirection");
    // The reader gives a zero vector where the DWG stores none.
    if (!normal || (normal->x == 0 && normal->y == 0 && normal->z == 0)) return {0, 0, 1};
    return *normal;
}

// The comparison is exact, so the attribute is written just for a normal that differs from the DXF
// default (0, 0, 1). A mirrored entity with (0, 0, -1) has its own extrusion.
bool has_own_extrusion(const json& entity) {
    const dxf::Vec3 normal = extrusion(entity);
    return normal.x != 0 || normal.y != 0 || normal.z != 1;
}

void add_extrusion(dxf::DxfAttribs& attribs, const json& entity) {
    if (has_own_extrusion(entity)) attribs["extrusion"] = extrusion(entity);
}

std::vector<dxf::Vec3> corners(const json& entity) {
    std::vector<dxf::Vec3> points;
    for (const char* key : {"corner1", "corner2", "corner3"}) points.push_back(need_point(entity, key));
    // With no fourth corner the third is repeated, which is how DXF writes a triangle in these
    // four-cornered kinds. The callers can therefore count on four points.
    points.push_back(point(entity, "corner4").value_or(points.back()));
    return points;
}

// TEXT, ATTRIB and ATTDEF share their text part; ATTRIB and ATTDEF carry it
// under "text".
void add_text_attribs(dxf::DxfAttribs& attribs, const json& base) {
    attribs["insert"] = need_point(base, "startPoint");
    attribs["height"] = number(base, "textHeight", 2.5);
    attribs["rotation"] = degrees(number(base, "rotation"));
    attribs["width"] = number(base, "xScale", 1.0);
    attribs["oblique"] = degrees(number(base, "obliqueAngle"));
    attribs["text_generation_flag"] = integer(base, "generationFlag");
    attribs["halign"] = integer(base, "halign");
    const std::string style = text(base, "styleName");
    if (!style.empty()) attribs["style"] = style;
    // DXF uses the second alignment point when either alignment is non-zero; with both at 0 the
    // text hangs on its insert point alone. The valign value is not stored here: the TEXT branch
    // and set_attribute_tail set it on the finished entity.
    if (integer(base, "halign") != 0 || integer(base, "valign") != 0) {
        if (const auto align = point(base, "endPoint")) attribs["align_point"] = *align;
    }
    add_extrusion(attribs, base);
}

// The text part of an ATTRIB or ATTDEF: the reader nests it under "text".
const json& text_part(const json& entity) {
    const auto nested = entity.find("text");
    // A plain string under "text" is the content, not a nested part, so the entity itself is
    // returned then, as it is when the key is absent.
    return nested != entity.end() && nested->is_object() ? *nested : entity;
}

// Works on an entity that already exists, so callers run it after creating the ATTRIB or ATTDEF.
// The flags and field length come from the outer object, the vertical alignment from the nested
// text part.
void set_attribute_tail(const dxf::EntityPtr& e, const json& entity) {
    e->set("flags", integer(entity, "flags"));
    e->set("field_length", integer(entity, "fieldLength"));
    e->set("valign", integer(text_part(entity), "valign"));
}

// The style name of a text style handle, "" when none.
std::string style_name(const Build& build, const json& entity, std::string_view key) {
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
            const auto landing = point(section, "lastLeaderLinePoint");
            if (section.contains("leaderLines") && section["leaderLines"].is_array()) {
                for (const json& line : section["leaderLines"]) {
                    std::vector<dxf::Vec3> vertices;
                    if (line.contains("vertices") && line["vertices"].is_array()) {
                        for (const json& v : line["vertices"]) {
                            // point reads a member by key, so the bare vertex is wrapped in a
                            // one-member object first.
                            if (const auto p = point(json::object({{"p", v}}), "p")) vertices.push_back(*p);
                        }
                    }
                    // The landing point closes the gap between the leader line and the dogleg. It
                    // also counts towards the two points a polyline needs: one vertex plus a
                    // landing is drawn, one vertex without it is not.
                    if (landing) vertices.push_back(*landing);
                    if (vertices.size() >= 2) dxf::add_polyline3d(layout, vertices, false, attribs);
                }
            }
            const auto direction = point(section, "doglegVector");
            // A section's own dogleg length goes before the one of the whole multileader.
            const double length = number(section, "doglegLength", number(entity, "doglegLength"));
            // The dogleg starts at the landing and follows the direction vector times the length:
            // from (10, 5) along (1, 0) with length 8 it ends at (18, 5). A missing
            // "doglegEnabled" counts as enabled.
            if (landing && direction && flag(entity, "doglegEnabled", true) && length > 0) {
                dxf::add_line(layout, *landing, *landing + *direction * length, attribs);
            }
        }
    }
    const std::string content = text(entity, "textContent");
    if (flag(entity, "hasMText") && !content.empty()) {
        dxf::DxfAttribs mtext = attribs;
        mtext["insert"] = need_point(entity, "textAnchor");
        // The text height is stored before the content scale, so a height of 2.5 at scale 2
        // becomes a character height of 5.
        mtext["char_height"] = number(entity, "textHeight", 2.5) * number(entity, "contentScale", 1.0);
        // DXF attachment points start at 1 (top left), so a stored 0 is raised to 1.
        mtext["attachment_point"] = std::max<std::int64_t>(1, integer(entity, "textAttachmentPoint", 1));
        if (const auto direction = point(entity, "textDirection")) mtext["text_direction"] = *direction;
        // A zero or missing width leaves the attribute out rather than writing a column of width
        // 0.
        if (const double width = number(entity, "textWidth"); width > 0) mtext["width"] = width;
        const std::string style = style_name(build, entity, "textStyleId");
        if (!style.empty()) mtext["style"] = style;
        dxf::add_mtext(layout, content, mtext);
    }
    // Counted once per multileader, however many lines and texts it became, so that the caller can
    // tell it was carried in a simpler form.
    ++build.simplified["MULTILEADER"];
}

// The hatch is created in the layout first and then filled in through the returned pointer: the
// fill, then the style values, then the boundary paths.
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
                    // An entry that is not a number becomes 0.0 instead of being skipped, so the
                    // dashes after it keep their places in the sequence.
                    for (const json& dash : item["dashLengths"]) line.dashes.push_back(dash.is_number() ? dash.get<double>() : 0.0);
                }
                lines.push_back(std::move(line));
            }
        }
        // The DWG holds the lines already scaled and rotated.
        hatch->set_pattern_fill(text(entity, "patternName", "ANSI31"), 1.0, 0.0, lines);
        // The fill above was given the neutral scale 1.0 and angle 0.0 so that the finished lines
        // are not transformed a second time. The real values are recorded here afterwards.
        hatch->set("pattern_scale", number(entity, "patternScale", 1.0));
        hatch->set("pattern_angle", degrees(number(entity, "patternAngle")));
    }
    hatch->set("hatch_style", integer(entity, "hatchStyle"));
    hatch->set("pattern_type", integer(entity, "patternType", 1));
    if (!entity.contains("boundaryPaths") || !entity["boundaryPaths"].is_array()) return;
    for (const json& path : entity["boundaryPaths"]) {
        const std::int64_t flags = integer(path, "boundaryPathTypeFlag", 1);
        // The presence of "vertices" decides between the two path forms, not the type flag.
        if (path.contains("vertices")) {
            std::vector<dxf::Vec3> points;
            // The third component of the point carries the bulge, not a height.
            for (const json& v : path["vertices"]) points.emplace_back(number(v, "x"), number(v, "y"), number(v, "bulge"));
            // The polyline bit is added in case the stored flag lacks it: 1 becomes 1 | Polyline,
            // and a flag that has the bit stays as it is.
            dxf::HatchPath& added = hatch->add_polyline_path(points, flags | dxf::HatchPath::Polyline);
            added.closed = flag(path, "isClosed", true);
            continue;
        }
        dxf::HatchPath& added = hatch->add_edge_path(flags);
        if (!path.contains("edges") || !path["edges"].is_array()) continue;
        for (const json& item : path["edges"]) {
            dxf::HatchEdge edge;
            // The cast accepts whatever number the file holds; values outside the four known edge
            // types end in the default case of the switch.
            edge.type = static_cast<dxf::HatchEdge::Type>(integer(item, "type", 1));
            // Edge points are two-dimensional: z is dropped, and a missing point becomes (0, 0).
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
                // Both kinds store their angles in degrees here, unlike the ELLIPSE entity in
                // add_entity, whose parameters are passed on as read.
                edge.start_angle = degrees(number(item, "startAngle"));
                edge.end_angle = degrees(number(item, "endAngle"));
                if (edge.type == dxf::HatchEdge::Arc) {
                    edge.radius = number(item, "radius");
                } else {
                    // For an ellipse "end" holds the major axis as a vector, and radius takes the
                    // ratio of the minor to the major axis. With the vector (6, 8) the major
                    // length is 10, so a minor length of 5 gives 0.5. A zero-length axis gets the
                    // ratio 1.0, which avoids dividing by zero.
                    edge.major_axis = xy("end");
                    const double major = std::hypot(edge.major_axis.x, edge.major_axis.y);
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
                        // A weight on a control point is what marks the edge as rational.
                        if (c.contains("weight")) {
                            edge.rational = true;
                            edge.weights.push_back(number(c, "weight", 1.0));
                        }
                    }
                }
                break;
            default:
                // The exception passes through add_entity and is caught in add_entities, which
                // logs it and counts the HATCH.
                throw std::invalid_argument("hatch edge of unknown type");
            }
            added.edges.push_back(std::move(edge));
        }
    }
}

// Adds one entity; returns false for a type not carried.
bool add_entity(Build& build, dxf::BlockLayout& layout, const json& entity) {
    const std::string type = text(entity, "type");
    // The attributes shared by all types come first; the branches below add their own to this set
    // before creating the entity.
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
        // The start and end are ellipse parameters in radians and stay unconverted; without an end
        // value the ellipse is full, from 0 to 2π.
        add_extrusion(attribs, entity);
        dxf::add_ellipse(layout, need_point(entity, "center"), need_point(entity, "majorAxisEndPoint"),
                         number(entity, "axisRatio", 1.0), number(entity, "startAngle"),
                         number(entity, "endAngle", 2 * std::numbers::pi), attribs);
    } else if (type == "LWPOLYLINE") {
        dxf::PointList points;
        // A missing "vertices" member makes at() throw, so the entity is reported as not carried
        // instead of becoming an empty polyline.
        for (const json& v : entity.at("vertices")) {
            // The five numbers must stay in the order of the "xyseb" format given below: x, y,
            // start width, end width, bulge.
            points.push_back({number(v, "x"), number(v, "y"), number(v, "startWidth"), number(v, "endWidth"),
                              number(v, "bulge")});
        }
        if (const double width = number(entity, "constantWidth"); width != 0) attribs["const_width"] = width;
        if (const double elevation = number(entity, "elevation"); elevation != 0) attribs["elevation"] = elevation;
        add_extrusion(attribs, entity);
        // Either bit 512 or bit 1 closes the polyline: flags 512, 1 and 513 give a closed one, 4
        // an open one.
        dxf::add_lwpolyline(layout, points, "xyseb", (integer(entity, "flag") & 512) != 0 || (integer(entity, "flag") & 1) != 0,
                            attribs);
    } else if (type == "POLYLINE2D" || type == "POLYLINE3D") {
        const std::int64_t flags = integer(entity, "flag");
        std::vector<dxf::Vec3> points;
        for (const json& v : entity.at("vertices")) {
            // The third component has two meanings: the bulge for a 2D polyline, the height for a
            // 3D one.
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
        // Lists that are absent are read as empty arrays, so a spline given by control points
        // alone passes through here with no fit points.
        for (const json& p : entity.value("fitPoints", json::array())) fit.emplace_back(number(p, "x"), number(p, "y"), number(p, "z"));
        const int degree = static_cast<int>(integer(entity, "degree", 3));
        dxf::EntityPtr spline = dxf::add_spline(layout, fit, degree, attribs);
        // The control points and knots as the DWG holds them, beside its fit points.
        if (auto* data = dynamic_cast<dxf::Spline*>(spline.get())) {
            for (const json& p : entity.value("controlPoints", json::array())) {
                data->control_points.emplace_back(number(p, "x"), number(p, "y"), number(p, "z"));
            }
            // Knots and weights are emptied first so that just the values of the DWG remain. An
            // unreadable weight becomes 1.0, the neutral value, and an unreadable knot 0.0.
            data->knots.clear();
            for (const json& k : entity.value("knots", json::array())) data->knots.push_back(k.is_number() ? k.get<double>() : 0.0);
            data->weights.clear();
            for (const json& w : entity.value("weights", json::array())) data->weights.push_back(w.is_number() ? w.get<double>() : 1.0);
        }
        spline->set("flags", integer(entity, "flag"));
    } else if (type == "TEXT") {
        add_text_attribs(attribs, entity);
        auto e = dxf::add_text(layout, text(entity, "text"), attribs);
        // add_text_attribs leaves the vertical alignment out, so it is set on the created entity.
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
        // The placement and content come from the nested text part, while tag and prompt sit on
        // the outer object.
        add_text_attribs(attribs, part);
        attribs["tag"] = text(entity, "tag");
        attribs["prompt"] = text(entity, "prompt");
        attribs["text"] = text(part, "text");
        // The definition is created detached, completed with its attributes and tail, and added to
        // the layout last.
        dxf::EntityPtr attdef = build.doc.new_entity("ATTDEF");
        for (const auto& [name, value] : attribs) attdef->set(name, value);
        set_attribute_tail(attdef, entity);
        layout.add_entity(attdef);
    } else if (type == "INSERT") {
        attribs["xscale"] = number(entity, "xScale", 1.0);
        attribs["yscale"] = number(entity, "yScale", 1.0);
        attribs["zscale"] = number(entity, "zScale", 1.0);
        attribs["rotation"] = degrees(number(entity, "rotation"));
        // The array attributes are written together once there is more than one column or row: 3
        // columns and 1 row store all four values, a single insert stores none.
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
            // add_attrib takes the position as an argument of its own, so the point is taken out
            // of the attributes and its entry removed before the call.
            const dxf::Vec3 at = std::get<dxf::Vec3>(a["insert"]);
            a.erase("insert");
            auto added = dxf::add_attrib(*insert, text(attrib, "tag"), text(part, "text"), at, a);
            set_attribute_tail(added, attrib);
        }
    } else if (type == "DIMENSION") {
        dxf::EntityPtr dim = build.doc.new_entity("DIMENSION");
        for (const auto& [name, value] : attribs) dim->set(name, value);
        // In a DIMENSION this is the name of the block that holds its drawn lines and text, not a
        // name of the dimension itself.
        dim->set("geometry", text(entity, "name"));
        dim->set("dimstyle", text(entity, "styleName", "Standard"));
        dim->set("defpoint", need_point(entity, "definitionPoint"));
        dim->set("text_midpoint", need_point(entity, "textPoint"));
        if (const auto insert = point(entity, "insertionPoint")) dim->set("insert", *insert);
        dim->set("dimtype", integer(entity, "dimensionType"));
        dim->set("attachment_point", std::max<std::int64_t>(1, integer(entity, "attachmentPoint", 5)));
        dim->set("line_spacing_style", integer(entity, "textLineSpacingStyle", 1));
        dim->set("line_spacing_factor", number(entity, "textLineSpacingFactor", 1.0));
        // The default -1 stands for a missing measurement. A measured 0 is still written, while
        // negative values are left out.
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
        // Several source names share a target, and the table is applied from top to bottom, so the
        // later entry wins: with both "centerPoint" and "chordPoint" present, defpoint4 ends up as
        // the chord point.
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
        // The switches are stored as the integers 1 and 0, the form DXF uses for them; the
        // explicit 64-bit type matches the other integer attributes.
        attribs["has_arrowhead"] = std::int64_t{flag(entity, "isArrowheadEnabled", true) ? 1 : 0};
        attribs["path_type"] = std::int64_t{flag(entity, "isSpline") ? 1 : 0};
        attribs["annotation_type"] = integer(entity, "leaderCreationFlag", 3);
        attribs["has_hookline"] = std::int64_t{flag(entity, "isHooklineExists") ? 1 : 0};
        attribs["hookline_direction"] = std::int64_t{flag(entity, "isHooklineSameDirection") ? 1 : 0};
        if (const auto normal = point(entity, "normal")) attribs["normal_vector"] = *normal;
        if (const auto horizontal = point(entity, "horizontalDirection")) attribs["horizontal_direction"] = *horizontal;
        dxf::add_leader(layout, vertices, attribs);
    } else if (type == "MULTILEADER") {
        add_multileader_parts(build, layout, entity, attribs);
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
        // The flag is a bit mask of hidden edges. No extrusion is added for this type, because the
        // corners of a 3DFACE are in world coordinates.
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
    } else if (type == "VIEWPORT") {
        // The overall paper viewport (id 1) belongs to the layout itself, which the document already has.
        if (integer(entity, "viewportId") == 1) return true;
        // The skipped viewport above returns true, so it is not counted as left out. For the
        // others a missing display centre means the origin and a missing view height 1.0.
        const dxf::Vec3 center = need_point(entity, "viewportCenter");
        const dxf::Vec3 view = point(entity, "displayCenter").value_or(dxf::Vec3{});
        attribs["status"] = std::int64_t{1};
        attribs["flags"] = integer(entity, "statusBitFlags");
        dxf::add_viewport(layout, center, {number(entity, "width"), number(entity, "height")}, view,
                          number(entity, "viewHeight", 1.0), attribs);
    } else {
        // Tells add_entities that the type is not supported; nothing has been added to the layout
        // at this point.
        return false;
    }
    return true;
}

} // namespace

// Anything but an array is taken as having no entities, and the function returns without a log
// line.
void add_entities(Build& build, dxf::BlockLayout& layout, const json& entities) {
    if (!entities.is_array()) return;
    for (const json& entity : entities) {
        // The type is read outside the try block because both failure paths need it for the log
        // and as the counter key; an entity without one is counted under "?".
        const std::string type = text(entity, "type", "?");
        // The try block surrounds a single entity, so one that throws does not stop those after
        // it. Unsupported types and exceptions end in the same counter: three entities of an
        // unsupported type raise its left_out count by 3.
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

} // namespace pelmio::dwgdb
