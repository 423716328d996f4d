#pragma once
// Small drawings for the curve and break tests: entities made through the
// library's factories on the model space of an in-memory drawing.
#include <memory>
#include <string>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "modules/edit/break_trim/curve.h"

namespace pelmio::break_trim::testing {

inline std::unique_ptr<dxf::Document> drawing() { return dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal); }

inline const dxf::DxfAttribs MINUS_Z{{"extrusion", dxf::Vec3{0, 0, -1}}};

inline dxf::PointList xy_points(const std::vector<Vec2>& points) {
    dxf::PointList out;
    for (const Vec2& p : points) out.push_back({p.x, p.y});
    return out;
}

/// The curve of an entity that must become one.
inline Curve curve_of(const dxf::Entity& e) {
    auto [curve, reason] = curve_from_entity(e);
    if (!curve) throw std::runtime_error("no curve: " + reason);
    return *curve;
}

/// The pieces of straight cutters.
inline std::vector<CurvePiece> lines(const std::vector<std::pair<Vec2, Vec2>>& ends) {
    std::vector<CurvePiece> out;
    for (const auto& [a, b] : ends) out.push_back(CurvePiece::line(a, b));
    return out;
}

/// Writes a point straight into the entity's store, past the checks of `set`:
/// the values a damaged file can leave behind.
inline void set_raw_point(dxf::Entity& e, const char* name, dxf::Vec3 p) {
    e.attribs().set_point(*e.schema().index_of(name), p);
}
inline void set_raw_double(dxf::Entity& e, const char* name, double v) {
    e.attribs().set_double(*e.schema().index_of(name), v);
}

/// An entity of the given type with one damaged value.
template <class Make, class Damage>
dxf::EntityPtr damaged(Make&& make, Damage&& damage) {
    dxf::EntityPtr e = make();
    damage(*e);
    return e;
}

inline double deg(double radians) { return radians * 180.0 / 3.14159265358979323846; }

} // namespace pelmio::break_trim::testing
