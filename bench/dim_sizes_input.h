#pragma once
// The drawing the dimension-size benchmarks measure: the generated pick
// drawing (dimensions, texts, references) with numeric texts and a block of
// 40,000 lines inserted at 2,000 different scales, each reference also
// holding a small block with one dimension.
#include <memory>
#include <string>

#include "bench/generated_drawing.h"

namespace pelmio::bench {

inline void add_dim_size_extras(dxf::Document& doc, bool with_block_dimensions) {
    using namespace pelmio::dxf;
    auto big = doc.blocks().new_block("大ブロック");
    for (int i = 0; i < 40000; ++i) add_line(*big, {i * 1.0, 0, 0}, {i * 1.0, 50, 0});
    if (with_block_dimensions) {
        auto dim_block = doc.blocks().new_block("寸法入り");
        DimOptions options;
        options.override["dimtxt"] = 2.5;
        DimStyleOverride dim = add_linear_dim(*dim_block, {0, 50, 0}, {0, 0, 0}, {1200, 0, 0}, 0.0, options);
        render(dim);
        add_blockref(*big, "寸法入り", {0, 0, 0});
    }
    BlockLayout& ms = doc.modelspace();
    for (int i = 0; i < 2000; ++i) {
        const double s = 1.0 + i * 0.01;
        add_blockref(ms, "大ブロック", {i * 50.0, 100000.0, 0}, {{"xscale", s}, {"yscale", s}});
    }
    const char* values[] = {"1,820", "910", "3,640", "455", "12.5"};
    for (int i = 0; i < 2000; ++i)
        add_text(ms, values[i % 5], {{"insert", Vec3{i * 40.0, 50000.0, 0}}, {"height", 250.0}});
}

} // namespace pelmio::bench
