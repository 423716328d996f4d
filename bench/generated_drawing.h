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
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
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

/// `count` model-space entities of the kinds a large-drawing scene draws, in
/// turn: lines, arcs, dashed lines (by entity and by layer linetype),
/// polylines, texts and inserts of a block that inserts another block; on 20
/// Japanese layers spread over 100 km.
inline std::unique_ptr<dxf::Document> generated_mixed_drawing(int count) {
    using namespace pelmio::dxf;
    auto doc = new_document();
    Linetype(doc->linetypes().add("破線")).set_elements({LinetypeElement::simple(10.0), LinetypeElement::simple(-5.0)});
    Linetype(doc->linetypes().add("一点鎖線"))
        .set_elements({LinetypeElement::simple(20.0), LinetypeElement::simple(-3.0), LinetypeElement::simple(0.0),
                       LinetypeElement::simple(-3.0)});
    for (int i = 0; i < 20; ++i) {
        auto layer = doc->layers().add("壁" + std::to_string(i));
        layer->set("color", std::int64_t{i % 7 + 1});
        if (i % 4 == 0) layer->set("linetype", std::string("一点鎖線"));
    }
    auto inner = doc->blocks().new_block("取手");
    add_circle(*inner, {0, 0, 0}, 20);
    add_line(*inner, {-20, 0, 0}, {20, 0, 0});
    auto block = doc->blocks().new_block("建具");
    add_line(*block, {0, 0, 0}, {900, 0, 0});
    add_arc(*block, {0, 0, 0}, 900, 0, 90);
    add_blockref(*block, "取手", {800, 50, 0});
    BlockLayout& ms = doc->modelspace();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(0, 100000);
    const char* texts[] = {"寸法線", "壁芯 120", "通り芯 X1", "仕上げ", "開口部 W900"};
    for (int i = 0; i < count; ++i) {
        const Vec3 p{coord(rng), coord(rng), 0};
        DxfAttribs a{{"layer", std::string("壁") + std::to_string(i % 20)}};
        switch (i % 6) {
        case 0: add_line(ms, p, {p.x + 100.5, p.y + 33.25, 0}, a); break;
        case 1:
            a["linetype"] = std::string("破線");
            add_line(ms, p, {p.x + 300, p.y, 0}, a);
            break;
        case 2: add_arc(ms, p, 25.0 + i % 10, 15.0, 195.0, true, a); break;
        case 3:
            add_lwpolyline(ms, {{p.x, p.y}, {p.x + 50, p.y}, {p.x + 50, p.y + 30}, {p.x, p.y + 30}}, "xy", true, a);
            break;
        case 4:
            a["insert"] = p;
            a["height"] = 3.5;
            add_text(ms, texts[i % 5], a);
            break;
        default: add_blockref(ms, "建具", p, a);
        }
    }
    return doc;
}

/// `count` solid model-space lines of 100 units on layer "0", spread over 100 km.
inline std::unique_ptr<dxf::Document> generated_lines(int count) {
    using namespace pelmio::dxf;
    auto doc = new_document();
    BlockLayout& ms = doc->modelspace();
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> coord(0, 100000);
    for (int i = 0; i < count; ++i) {
        const Vec3 p{coord(rng), coord(rng), 0};
        add_line(ms, p, {p.x + 100, p.y + (i % 7) * 10.0, 0});
    }
    return doc;
}

} // namespace pelmio::bench
