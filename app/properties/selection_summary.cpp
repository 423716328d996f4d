/*
 * Reduces a list of selected entities to the plain values a panel shows, and computes the vertices
 * of a polyline stretched to a new size. summarize_selection passes once over the entities to find
 * what they share, then gives a lone entity to describe_geometry and a lone polyline to
 * vertex_extent. resized_vertices divides by that same extent, so the size shown and the size
 * applied are measured alike. No state is kept between calls and no entity is changed.
 */
#include "app/properties/selection_summary.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "app/layers/layer_info.h"
#include "core/base/log.h"
#include "core/base/type_names.h"
#include "dxf/document/document.h"
#include "dxf/errors.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/tables.h"
#include "dxf/model/type_ids.h"
#include "dxf/named/table_rows.h"

namespace pelmio {
namespace {

/// A number attribute as stored, else its default.
double number(const dxf::Entity& e, std::string_view name) {
    const dxf::DxfValue v = e.get_or_default(name);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    // An integer is accepted as well as a double, so a radius stored as 5 reads as 5.0. A value of
    // another kind throws, which describe_geometry turns into the bare type name.
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    throw dxf::DxfValueError(std::string(name) + " is not a number");
}

dxf::Vec3 point(const dxf::Entity& e, std::string_view name) {
    const dxf::DxfValue v = e.get_or_default(name);
    if (const auto* p = std::get_if<dxf::Vec3>(&v)) return *p;
    throw dxf::DxfValueError(std::string(name) + " is not a point");
}

QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

int layer_lineweight(const dxf::Document& doc, const std::string& name) {
    try {
        // An empty row means the layer is not in the table and falls through to -3, the same
        // answer as a failed read, so the rest of the summary is still filled.
        if (const dxf::RowPtr row = doc.find_layer(name)) return dxf::Layer(row).lineweight();
    } catch (const std::exception& e) {
        log_line("プロパティ", std::string("the lineweight of layer ") + name + " could not be read: " + e.what());
    }
    return -3;
}

} // namespace

QString describe_geometry(const dxf::Entity& entity) {
    const QString type = QString::fromStdString(entity.dxftype());
    try {
        switch (entity.type_id()) {
        case dxf::type_ids::LINE: {
            const dxf::Vec3 a = point(entity, "start");
            const dxf::Vec3 b = point(entity, "end");
            // The length is measured in plan and ignores z: from (0, 0, 0) to (3, 4, 12) it reads
            // 5.0.
            return QStringLiteral("長さ ") + fixed(std::hypot(b.x - a.x, b.y - a.y), 1);
        }
        case dxf::type_ids::CIRCLE:
            return QStringLiteral("半径 ") + fixed(number(entity, "radius"), 1);
        case dxf::type_ids::ARC:
            return QStringLiteral("半径 %1 / %2–%3°")
                .arg(fixed(number(entity, "radius"), 1), fixed(number(entity, "start_angle"), 0),
                     fixed(number(entity, "end_angle"), 0));
        case dxf::type_ids::LWPOLYLINE:
            // The type id alone does not give access to the vertices, so the cast is checked; an
            // entity that is not an LWPolyline object is described by its type name.
            if (const auto* pl = dynamic_cast<const dxf::LWPolyline*>(&entity))
                return QStringLiteral("頂点 %1").arg(pl->vertices().size());
            return type;
        case dxf::type_ids::TEXT:
        case dxf::type_ids::MTEXT:
            return QStringLiteral("文字");
        default:
            return type;
        }
    } catch (const std::exception& e) {
        log_line("プロパティ", "the geometry of a " + entity.dxftype() + " could not be read: " + e.what());
        return type;
    }
}

QString size_text(double value) {
    // The C library's %g: an exact tie rounds to even (1820.125 shows as 1820.12).
    char text[32];
    // Large values switch to an exponent, so 1234567 becomes 1.23457e+06. Even with sign and
    // exponent the text stays far below 32 characters.
    std::snprintf(text, sizeof text, "%.6g", value);
    return QString::fromLatin1(text);
}

std::pair<double, double> vertex_extent(const PolylinePoints& points) {
    // minmax_element on an empty range returns end iterators, which must not be dereferenced
    // below.
    if (points.empty()) return {0.0, 0.0};
    const auto [min_x, max_x] = std::minmax_element(points.begin(), points.end(),
                                                    [](const dxf::LwVertex& a, const dxf::LwVertex& b) { return a.x < b.x; });
    const auto [min_y, max_y] = std::minmax_element(points.begin(), points.end(),
                                                    [](const dxf::LwVertex& a, const dxf::LwVertex& b) { return a.y < b.y; });
    // Just the vertices count: the bulge of an arc segment that swells past them does not widen
    // the extent.
    return {max_x->x - min_x->x, max_y->y - min_y->y};
}

PolylinePoints resized_vertices(const PolylinePoints& points, double width, double height, bool mirrored_x) {
    if (points.empty()) return points;
    double min_x = points.front().x, max_x = min_x, min_y = points.front().y;
    for (const dxf::LwVertex& v : points) {
        min_x = std::min(min_x, v.x);
        max_x = std::max(max_x, v.x);
        min_y = std::min(min_y, v.y);
    }
    const auto [old_w, old_h] = vertex_extent(points);
    // With x from 10 to 30 and a width of 40 the scale is 2. Anchored at 10, the far vertex moves
    // to 10 + 20 * 2 = 50; mirrored, 30 stays and the vertex at 10 moves to 30 - 20 * 2 = -10. The
    // threshold keeps a flat axis from dividing by zero.
    const double sx = old_w > 1e-9 ? width / old_w : 1.0;
    const double sy = old_h > 1e-9 ? height / old_h : 1.0;
    // Under −Z the largest stored x is the world's leftmost point.
    const double anchor_x = mirrored_x ? max_x : min_x;
    PolylinePoints out = points;
    for (dxf::LwVertex& v : out) {
        v.x = anchor_x + (v.x - anchor_x) * sx;
        v.y = min_y + (v.y - min_y) * sy;
    }
    return out;
}

SelectionSummary summarize_selection(const dxf::Document& doc, const std::vector<dxf::EntityPtr>& selected) {
    SelectionSummary out;
    out.count = selected.size();
    if (selected.empty()) return out;
    const dxf::Entity& first = *selected.front();

    // One pass with typed reads: a selection can hold hundreds of thousands.
    // Each distinct type with one entity of it, whose name it reads.
    std::vector<std::pair<dxf::TypeId, const dxf::Entity*>> types;
    const std::string_view layer = first.layer();
    bool one_layer = true;
    const int color = first.color();
    bool one_color = true;
    const auto lineweight_of = [](const dxf::Entity& e) {
        return static_cast<int>(e.attribs().get_int(dxf::ATTR_LINEWEIGHT).value_or(-1));
    };
    const int lineweight = lineweight_of(first);
    bool one_lineweight = true;
    dxf::TypeId last_type = dxf::type_ids::NONE;
    for (const dxf::EntityPtr& e : selected) {
        // Neighbours of the same type skip the search through the types found so far, which keeps
        // long runs cheap. The raw entity pointers stay valid because the selection owns the
        // entities for the whole call.
        const dxf::TypeId type = e->type_id();
        if (type != last_type &&
            std::none_of(types.begin(), types.end(), [type](const auto& t) { return t.first == type; }))
            types.emplace_back(type, e.get());
        last_type = type;
        // Once a flag has dropped, its attribute is no longer read, so a mixed selection costs
        // less per entity.
        if (one_layer && e->layer() != layer) one_layer = false;
        if (one_color && e->color() != color) one_color = false;
        if (one_lineweight && lineweight_of(*e) != lineweight) one_lineweight = false;
    }

    // Named as every message names them, in the order of their DXF types;
    // two types of one name (TEXT and MTEXT are both 文字) are one kind here.
    std::set<std::string> dxftypes;
    for (const auto& [type, e] : types) dxftypes.insert(e->dxftype());
    QStringList names;
    for (const std::string& dxftype : dxftypes) {
        const QString name = QString::fromStdString(type_name(dxftype));
        if (!names.contains(name)) names << name;
    }
    // Four names are written out; with five the text becomes 5種類. The limit counts display names
    // after merging, not DXF types.
    out.types = names.size() <= 4 ? names.join(QStringLiteral(", ")) : QStringLiteral("%1種類").arg(names.size());

    if (one_layer) {
        out.layer = std::string(layer);
        // Looked up for a shared layer alone; with several layers the field keeps its initial -3.
        out.layer_lineweight = layer_lineweight(doc, *out.layer);
    }
    out.color = one_color ? aci_label(color) : QStringLiteral("*複数*");
    if (one_lineweight) out.lineweight = lineweight;
    out.geometry = selected.size() == 1 ? describe_geometry(first) : QStringLiteral("%1個 選択中").arg(selected.size());
    if (selected.size() == 1) {
        if (const auto* pl = dynamic_cast<const dxf::LWPolyline*>(&first)) {
            // The target is set together with its extent, so a non-null size_target means width
            // and height belong to that polyline. For other selections it stays null and both
            // sizes stay 0.
            out.size_target = selected.front();
            std::tie(out.width, out.height) = vertex_extent(pl->vertices());
        }
    }
    return out;
}

} // namespace pelmio
