#pragma once
// A generated drawing of mixed entities (lines, arcs, circles, polylines,
// texts with Japanese words, block inserts) on 20 Japanese layers, as a
// document or written as DXF bytes; for benchmarks that need a large
// realistic input.
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/writer.h"
#include "dxf/model/registry.h"

namespace pelmio::bench {

/// `count` model-space entities in a drawing of `version`; older versions
/// are written in `encoding` (R2007 and later always in UTF-8).
inline std::unique_ptr<dxf::Document> generated_drawing(int count, dxf::DxfVersion version,
                                                        const std::string& encoding = "cp932") {
    using namespace pelmio::dxf;
    auto doc = new_document(version);
    doc->set_encoding(encoding);
    for (int i = 0; i < 20; ++i) doc->layers().add("壁" + std::to_string(i))->set("color", std::int64_t{i % 7 + 1});
    auto block = doc->blocks().new_block("建具");
    for (int i = 0; i < 4; ++i) {
        auto l = create_entity("LINE");
        l->set("start", Vec3{0, 0, 0});
        l->set("end", Vec3{std::cos(i * 1.5), std::sin(i * 1.5), 0});
        block->add_entity(l);
    }
    BlockLayout& ms = doc->modelspace();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(0, 100000);
    const char* texts[] = {"寸法線", "壁芯 120", "通り芯 X1", "仕上げ é", "開口部 W900"};
    for (int i = 0; i < count; ++i) {
        const Vec3 p{coord(rng), coord(rng), 0};
        EntityPtr e;
        switch (i % 6) {
        case 0:
            e = create_entity("LINE");
            e->set("start", p);
            e->set("end", Vec3{p.x + 100.5, p.y + 33.25, 0});
            break;
        case 1:
            e = create_entity("ARC");
            e->set("center", p);
            e->set("radius", 25.0 + i % 10);
            e->set("start_angle", 15.0);
            e->set("end_angle", 195.0);
            break;
        case 2:
            e = create_entity("CIRCLE");
            e->set("center", p);
            e->set("radius", 12.5);
            break;
        case 3: {
            auto pl = std::static_pointer_cast<LWPolyline>(create_entity("LWPOLYLINE"));
            std::vector<LwVertex> v;
            for (int k = 0; k < 4; ++k) v.push_back(LwVertex{p.x + k * 10.0, p.y + (k % 2) * 5.0});
            pl->set_vertices(v);
            e = pl;
            break;
        }
        case 4:
            e = create_entity("TEXT");
            e->set("insert", p);
            e->set("height", 3.5);
            e->set("text", std::string(texts[i % 5]));
            break;
        default:
            e = create_entity("INSERT");
            e->set("name", std::string("建具"));
            e->set("insert", p);
            e->set("rotation", 90.0);
        }
        e->set_layer("壁" + std::to_string(i % 20));
        ms.add_entity(e);
    }
    return doc;
}

/// The same drawing as DXF bytes.
inline std::string generated_drawing_bytes(int count, dxf::DxfVersion version, const std::string& encoding = "cp932") {
    return dxf::write_string(*generated_drawing(count, version, encoding));
}

} // namespace pelmio::bench
