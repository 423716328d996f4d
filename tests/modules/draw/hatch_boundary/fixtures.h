#pragma once
// Drawings built in code for the boundary search: rooms of separate lines,
// columns, arcs and blocks.
#include <memory>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "modules/draw/hatch_boundary/pieces.h"

namespace pelmio::hatch_boundary::test {

struct Drawing {
    std::unique_ptr<dxf::Document> doc = dxf::new_document();
    dxf::BlockLayout& msp() const { return doc->modelspace(); }
    std::vector<EntityPtr> entities() const { return {msp().begin(), msp().end()}; }
};

/// The four walls of an axis-parallel room as separate LINEs, each running
/// `overshoot` past the corners.
inline void add_room(dxf::BlockLayout& msp, double x0, double y0, double x1, double y1, double overshoot = 0.0) {
    dxf::add_line(msp, {x0 - overshoot, y0, 0}, {x1 + overshoot, y0, 0});
    dxf::add_line(msp, {x1, y0 - overshoot, 0}, {x1, y1 + overshoot, 0});
    dxf::add_line(msp, {x1 + overshoot, y1, 0}, {x0 - overshoot, y1, 0});
    dxf::add_line(msp, {x0, y1 + overshoot, 0}, {x0, y0 - overshoot, 0});
}

/// A closed LWPOLYLINE rectangle.
inline EntityPtr add_box(dxf::BlockLayout& msp, double x0, double y0, double x1, double y1,
                         const dxf::DxfAttribs& attribs = {}) {
    return dxf::add_lwpolyline(msp, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, "xy", true, attribs);
}

/// The model space in its stored order.
inline std::vector<EntityPtr> entities_of(const dxf::Document& doc) {
    return {doc.modelspace().begin(), doc.modelspace().end()};
}

/// Whether two paths are equal vertex for vertex, bit for bit.
inline bool same_path(const BulgePath& a, const BulgePath& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].point.x != b[i].point.x || a[i].point.y != b[i].point.y || a[i].bulge != b[i].bulge) return false;
    return true;
}

/// The vertices of a path as points.
inline std::vector<Vec2> corners(const BulgePath& p) {
    std::vector<Vec2> out;
    for (const BulgeVertex& v : p) out.push_back(v.point);
    return out;
}

/// Whether `p` is one of `pts` exactly, in any order.
inline bool has_point(const std::vector<Vec2>& pts, Vec2 p) {
    for (const Vec2& q : pts)
        if (q.x == p.x && q.y == p.y) return true;
    return false;
}

} // namespace pelmio::hatch_boundary::test
