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
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/entities/hatch.h"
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

/// The door block "建具" (a leaf, its swing and an inserted handle "取手").
inline void add_door_blocks(dxf::Document& doc) {
    using namespace pelmio::dxf;
    auto inner = doc.blocks().new_block("取手");
    add_circle(*inner, {0, 0, 0}, 20);
    add_line(*inner, {-20, 0, 0}, {20, 0, 0});
    auto block = doc.blocks().new_block("建具");
    add_line(*block, {0, 0, 0}, {900, 0, 0});
    add_arc(*block, {0, 0, 0}, 900, 0, 90);
    add_blockref(*block, "取手", {800, 50, 0});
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
    add_door_blocks(*doc);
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

/// `count` model-space entities of every kind that picking meets, in turn:
/// lines (short, longer, and one in 1,000 an axis line across the drawing),
/// arcs, circles, bulged polylines, texts and multi-line texts, plain,
/// rotated and MINSERT references, hatches, linear dimensions with their
/// drawn blocks and, now and then, an XLINE; on 20 Japanese layers spread
/// over 100 km.
inline std::unique_ptr<dxf::Document> generated_pick_drawing(int count) {
    using namespace pelmio::dxf;
    auto doc = new_document();
    for (int i = 0; i < 20; ++i) doc->layers().add("壁" + std::to_string(i))->set("color", std::int64_t{i % 7 + 1});
    add_door_blocks(*doc);
    auto unit = doc->blocks().new_block("設備");
    add_lwpolyline(*unit, {{0, 0}, {400, 0}, {400, 300}, {0, 300}}, "xy", true);
    add_circle(*unit, {200, 150, 0}, 100);
    BlockLayout& ms = doc->modelspace();
    std::mt19937 rng(13);
    std::uniform_real_distribution<double> coord(0, 100000);
    const char* texts[] = {"寸法線", "壁芯 120", "通り芯 X1", "仕上げ", "開口部 W900"};
    for (int i = 0; i < count; ++i) {
        const Vec3 p{coord(rng), coord(rng), 0};
        DxfAttribs a{{"layer", std::string("壁") + std::to_string(i % 20)}};
        if (i % 50000 == 49999) {
            add_xline(ms, p, {std::cos(i * 0.1), std::sin(i * 0.1), 0}, a);
            continue;
        }
        switch (i % 20) {
        case 6:
        case 7: add_arc(ms, p, 25.0 + i % 10, 15.0, 195.0, true, a); break;
        case 8: add_circle(ms, p, 12.5, a); break;
        case 9:
        case 10:
            add_lwpolyline(ms,
                           {{p.x, p.y, 0, 0, 0.4}, {p.x + 50, p.y, 0, 0, 0}, {p.x + 50, p.y + 30, 0, 0, 0},
                            {p.x, p.y + 30, 0, 0, 0}},
                           "xyseb", i % 2 == 0, a);
            break;
        case 11:
        case 12:
            a["insert"] = p;
            a["height"] = 3.5;
            a["rotation"] = double(i % 4) * 30.0;
            add_text(ms, texts[i % 5], a);
            break;
        case 13:
            a["insert"] = p;
            a["char_height"] = 2.5;
            a["width"] = 40.0;
            add_mtext(ms, "設備 系統図\\P二行目", a);
            break;
        case 14: add_blockref(ms, "建具", p, a); break;
        case 15:
            a["rotation"] = 15.0 + i % 60;
            add_blockref(ms, "建具", p, a);
            break;
        case 16:
            a["column_count"] = std::int64_t{3};
            a["row_count"] = std::int64_t{4};
            a["column_spacing"] = 600.0;
            a["row_spacing"] = 400.0;
            add_blockref(ms, "設備", p, a);
            break;
        case 17: {
            auto hatch = add_hatch(ms, 3, a);
            hatch->add_polyline_path(
                {{p.x, p.y, 0}, {p.x + 200, p.y, 0.3}, {p.x + 200, p.y + 150, 0}, {p.x, p.y + 150, 0}});
            break;
        }
        case 18:
            if (i % 40 == 18) {
                DimOptions options;
                options.dxfattribs = a;
                DimStyleOverride dim = add_linear_dim(ms, {p.x, p.y + 50, 0}, p, {p.x + 1200, p.y, 0}, 0.0, options);
                render(dim);
                break;
            }
            [[fallthrough]];
        case 19:
            // Now and then an axis line across the whole drawing.
            if (i % 1000 == 19) {
                if (i % 2000 == 19) add_line(ms, {0, p.y, 0}, {100000, p.y, 0}, a);
                else add_line(ms, {p.x, 0, 0}, {p.x, 100000, 0}, a);
                break;
            }
            add_line(ms, p, {p.x + 600, p.y + 250, 0}, a);
            break;
        default: add_line(ms, p, {p.x + 100.5, p.y + 33.25, 0}, a);
        }
    }
    return doc;
}

} // namespace pelmio::bench
