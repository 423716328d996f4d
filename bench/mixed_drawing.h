#pragma once
// A drawing with the mix that real files have, for the benchmarks that the
// tidy generated drawings flatter: R2010 over a 100 m square (millimetres),
// 20 layers with Japanese names; lines of up to 3 m in any direction, circles
// and arcs of up to 0.9 m radius, polylines with bulged edges, 250 mm texts
// of Japanese words, rotated references to a door block (a leaf and its
// swing) and ellipses. Long lines and rotated references are what make a
// grid index file one entity in many cells, so they are here in number.
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"

namespace pelmio::bench {

/// Side of the square the mixed drawing covers, in drawing units (mm).
inline constexpr double MIXED_SPAN = 100000.0;

/// `count` model-space entities in a fixed mix (in twenty: eight lines, two
/// arcs, two circles, three polylines, two texts, two door references and
/// one ellipse), the same for the same count on every run.
inline std::unique_ptr<dxf::Document> mixed_drawing(int count) {
    using namespace pelmio::dxf;
    auto doc = new_document(R2010);
    const char* layer_names[] = {"壁",   "柱",   "建具", "家具", "設備", "衛生", "電気",
                                 "照明", "空調", "換気", "寸法", "文字", "通り芯", "外構",
                                 "植栽", "敷地", "階段", "手摺", "天井", "床"};
    for (int i = 0; i < 20; ++i) doc->layers().add(layer_names[i])->set("color", std::int64_t{i % 7 + 1});
    auto door = doc->blocks().new_block("片開き戸");
    add_line(*door, {0, 0, 0}, {900, 0, 0});
    add_arc(*door, {0, 0, 0}, 900, 0, 90);

    BlockLayout& ms = doc->modelspace();
    std::mt19937 rng(20101);
    std::uniform_real_distribution<double> coord(0, MIXED_SPAN);
    std::uniform_real_distribution<double> unit(0, 1);
    const auto angle = [&] { return unit(rng) * 2 * std::numbers::pi; };
    const char* words[] = {"居間", "食堂 台所", "寝室 1", "浴室", "玄関ホール",
                           "収納", "洗面所", "廊下", "和室 6帖"};
    for (int i = 0; i < count; ++i) {
        const Vec3 p{coord(rng), coord(rng), 0};
        DxfAttribs a{{"layer", std::string(layer_names[i % 20])}};
        switch (i % 20) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7: {
            const double length = 10 + unit(rng) * 2990, t = angle();
            add_line(ms, p, {p.x + length * std::cos(t), p.y + length * std::sin(t), 0}, a);
            break;
        }
        case 8:
        case 9: {
            const double start = unit(rng) * 360;
            add_arc(ms, p, 20 + unit(rng) * 880, start, start + 20 + unit(rng) * 300, true, a);
            break;
        }
        case 10:
        case 11: add_circle(ms, p, 20 + unit(rng) * 880, a); break;
        case 12:
        case 13:
        case 14: {
            // Three to six vertices a step of up to 1.5 m apart; every other edge bulged.
            PointList points;
            double x = p.x, y = p.y;
            const int n = 3 + i % 4;
            for (int k = 0; k < n; ++k) {
                const double bulge = k % 2 == 0 ? unit(rng) * 2 - 1 : 0.0;
                points.push_back({x, y, 0, 0, bulge});
                const double step = 100 + unit(rng) * 1400, t = angle();
                x += step * std::cos(t);
                y += step * std::sin(t);
            }
            add_lwpolyline(ms, points, "xyseb", i % 3 == 0, a);
            break;
        }
        case 15:
        case 16:
            a["insert"] = p;
            a["height"] = 250.0;
            a["rotation"] = i % 4 == 0 ? 90.0 : 0.0;
            add_text(ms, words[i % 9], a);
            break;
        case 17:
        case 18:
            a["rotation"] = unit(rng) * 360;
            add_blockref(ms, "片開き戸", p, a);
            break;
        default: {
            const double major = 50 + unit(rng) * 850, t = angle();
            const bool whole = i % 40 == 19;
            add_ellipse(ms, p, {major * std::cos(t), major * std::sin(t), 0}, 0.2 + unit(rng) * 0.8, 0.0,
                        whole ? 2 * std::numbers::pi : 0.5 + unit(rng) * 5, a);
        }
        }
    }
    return doc;
}

/// The drawing of `count` entities, made once per process for every benchmark that reads it.
inline dxf::Document& shared_mixed_drawing(int count) {
    static std::map<int, std::unique_ptr<dxf::Document>> made;
    auto& doc = made[count];
    if (!doc) doc = mixed_drawing(count);
    return *doc;
}

/// The same drawing as DXF bytes (R2010, UTF-8).
inline std::string mixed_drawing_bytes(int count) { return dxf::write_string(*mixed_drawing(count)); }

} // namespace pelmio::bench
