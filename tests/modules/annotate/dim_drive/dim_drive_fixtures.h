#pragma once
// Small plans of a building for the dimension-driven edit: vertical grid
// lines and wall faces, horizontal dimensions between them, labels.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/dims/dimension_drive.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/document/document.h"
#include "dxf/entities/factories.h"

namespace pelmio::test {

inline std::unique_ptr<dxf::Document> empty_plan() { return dxf::new_document(dxf::R2010); }

/// A vertical line at x, 6 m long.
inline dxf::EntityPtr vline(dxf::Document& doc, double x, double y0 = 0.0, double y1 = 6000.0) {
    return dxf::add_line(doc.modelspace(), {x, y0, 0}, {x, y1, 0});
}

/// A drawn horizontal dimension from x0 to x1 with its line at y and its stored text.
inline dxf::EntityPtr hdim(dxf::BlockLayout& space, double x0, double x1, const std::string& text = "<>",
                           double y = -1000.0, double angle = 0.0) {
    dxf::DimOptions options;
    options.text = text;
    options.override["dimtxt"] = 250.0;
    dxf::DimStyleOverride dim = dxf::add_linear_dim(space, {x0, y, 0}, {x0, 0, 0}, {x1, 0, 0}, angle, options);
    dxf::render(dim);
    return dim.dimension();
}

inline dxf::EntityPtr label(dxf::Document& doc, const std::string& text, double x, double y = 3000.0) {
    return dxf::add_text(doc.modelspace(), text, {{"insert", dxf::Vec3{x, y, 0}}, {"height", 250.0}});
}

/// Grid lines at 0, 3000, 6000 and 9000, three bays of 3000 and the total
/// "9,000" below them.
struct AxisPlan {
    std::unique_ptr<dxf::Document> doc = empty_plan();
    std::vector<dxf::EntityPtr> lines;
    std::vector<dxf::EntityPtr> bays;
    dxf::EntityPtr total;

    AxisPlan() {
        for (double x : {0.0, 3000.0, 6000.0, 9000.0}) lines.push_back(vline(*doc, x));
        for (int k = 0; k < 3; ++k) bays.push_back(hdim(doc->modelspace(), k * 3000.0, (k + 1) * 3000.0));
        total = hdim(doc->modelspace(), 0.0, 9000.0, "9,000", -2000.0);
    }
};

/// Where the plan puts a line's start (its present start when it does not move it).
inline dxf::Vec2 planned_start(const EditPlan& plan, const dxf::EntityPtr& line) {
    for (const LineMove& m : plan.line_moves)
        if (m.entity == line) return m.new_start;
    return std::get<dxf::Vec3>(*line->get("start")).xy();
}

/// The planned update of a dimension, null when the plan leaves it.
inline const DimUpdate* planned_update(const EditPlan& plan, const dxf::EntityPtr& dim) {
    for (const DimUpdate& u : plan.dim_updates)
        if (u.entity == dim) return &u;
    return nullptr;
}

/// The planned text of a dimension, empty when the plan sets none.
inline std::string planned_text(const EditPlan& plan, const dxf::EntityPtr& dim) {
    const DimUpdate* u = planned_update(plan, dim);
    if (!u) return {};
    const auto it = u->new_values.find("text");
    return it == u->new_values.end() ? std::string() : std::get<std::string>(it->second);
}

/// Where the plan puts a point attribute (its present value when it does not move it).
inline dxf::Vec2 planned_point(const EditPlan& plan, const dxf::EntityPtr& e, const std::string& attribute) {
    for (const PointMove& m : plan.point_moves)
        if (m.entity == e && m.attribute == attribute) return m.new_point;
    return std::get<dxf::Vec3>(*e->get(attribute)).xy();
}

} // namespace pelmio::test
