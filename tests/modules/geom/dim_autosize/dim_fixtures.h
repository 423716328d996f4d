#pragma once
// Small drawings for the dimension-size tests: lines that give the drawing
// its size, dimensions with a chosen text height, texts and blocks.
#include <memory>
#include <string>

#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/document/document.h"
#include "dxf/entities/factories.h"

namespace pelmio::test {

inline std::unique_ptr<dxf::Document> empty_drawing() { return dxf::new_document(dxf::R2010); }

/// A diagonal line from (0, 0) whose length is `diagonal`.
inline void add_extent(dxf::BlockLayout& space, double diagonal) {
    const double side = diagonal / std::sqrt(2.0);
    dxf::add_line(space, {0, 0, 0}, {side, side, 0});
}

/// A drawn horizontal dimension 1000 long at `x` with text height `h` and
/// (optionally) arrow `arrow`.
inline dxf::EntityPtr add_dim(dxf::BlockLayout& space, double x, double h, std::optional<double> arrow = std::nullopt,
                              double length = 1000.0) {
    dxf::DimOptions options;
    options.override["dimtxt"] = h;
    if (arrow) options.override["dimasz"] = *arrow;
    dxf::DimStyleOverride ovr =
        dxf::add_linear_dim(space, {x, 500, 0}, {x, 0, 0}, {x + length, 0, 0}, 0.0, options);
    dxf::render(ovr);
    return ovr.dimension();
}

inline dxf::EntityPtr add_text(dxf::BlockLayout& space, const std::string& text, double h, double x = 0.0) {
    return dxf::add_text(space, text, {{"height", h}, {"insert", dxf::Vec3{x, 0, 0}}});
}

} // namespace pelmio::test
