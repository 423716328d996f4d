#pragma once
// The plan the dimension-driven edit benchmarks measure: the mixed drawing
// of real files (48,000 entities) inside a building grid of 1 km each way,
// 3,000 axes a direction (per metre a grid line and a wall of two faces 150
// apart) drawn as 150,000 line pieces, and 2,000 dimensions: chains of four
// bays with their total along both directions.
#include <memory>
#include <string>

#include "bench/mixed_drawing.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"

namespace pelmio::bench {

struct DimDrivePlan {
    std::unique_ptr<dxf::Document> doc;
    /// The total of the middle chain along x, 4,000 long.
    dxf::EntityPtr total;
};

inline DimDrivePlan dim_drive_plan() {
    using namespace pelmio::dxf;
    DimDrivePlan plan{mixed_drawing(48000), nullptr};
    BlockLayout& ms = plan.doc->modelspace();
    constexpr int UNITS = 1000;
    constexpr double UNIT = 1000.0;
    constexpr int PIECES = 25;
    constexpr double PIECE = 40000.0;
    for (int u = 0; u < UNITS; ++u) {
        for (double offset : {0.0, 500.0, 650.0}) {
            const double at = u * UNIT + offset;
            for (int s = 0; s < PIECES; ++s) {
                const double a = s * PIECE, b = a + 35000.0;
                add_line(ms, {at, a, 0}, {at, b, 0});
                add_line(ms, {a, at, 0}, {b, at, 0});
            }
        }
    }
    DimOptions options;
    options.override["dimtxt"] = 250.0;
    const auto dim = [&](double a, double b, bool along_x, double line, const std::string& text) {
        options.text = text;
        DimStyleOverride d = along_x ? add_linear_dim(ms, {a, line, 0}, {a, 0, 0}, {b, 0, 0}, 0.0, options)
                                     : add_linear_dim(ms, {line, a, 0}, {0, a, 0}, {0, b, 0}, 90.0, options);
        render(d);
        return d.dimension();
    };
    for (bool along_x : {true, false}) {
        for (int c = 0; c < UNITS / 5; ++c) {
            const double start = c * 5 * UNIT;
            for (int k = 0; k < 4; ++k) dim(start + k * UNIT, start + (k + 1) * UNIT, along_x, -1000.0, "<>");
            const EntityPtr total = dim(start, start + 4 * UNIT, along_x, -2000.0, "4,000");
            if (along_x && c == UNITS / 10) plan.total = total;
        }
    }
    return plan;
}

} // namespace pelmio::bench
