/*
 * Measures areas and angles from clicks: a press either takes an object of the drawing or adds a
 * point, and a finished measurement goes through the tool's report to the result panel and the
 * status bar. The area tool keeps its corners in the host's tool points, while the angle tool
 * keeps a first line or its own points. Cursor moves reach preview, and hud_note computes the
 * running value from the same held points. The arithmetic itself is left to measure_geom.
 */
#include "app/tools/measure_tools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/canvas/overlays.h"
#include "app/support/qt_text.h"
#include "core/base/user_error.h"
#include "core/history/document_context.h"

namespace pelmio {

namespace mg = measure_geom;

namespace {

// In drawing units: clicks no farther apart than this count as one point. It is also the least
// closing radius, so a pick radius of zero still lets the exact first corner close the polygon.
constexpr double MEASURE_SAME_POINT = 1e-09;

} // namespace

QString area_kind_name(const std::string& kind) {
    static const std::pair<const char*, const char*> names[] = {
        {"polyline", "閉じた連続線"}, {"circle", "円"},  {"ellipse", "楕円"},
        {"hatch", "ハッチ (外側の境界)"}, {"points", "点で囲んだ範囲"},
    };
    for (const auto& [key, label] : names)
        if (kind == key) return QString::fromUtf8(label);
    // A kind missing from the table is shown by its raw key instead of an empty label.
    return q(kind);
}

std::pair<dxf::EntityPtr, std::optional<mg::ClosedShape>> hatch_at(HostDocument& documents, HostPicking& picking,
                                                                   HostCanvas& canvas, dxf::Vec2 at) {
    DocumentContext* ctx = documents.document();
    // Without an open drawing the answer is a null entity and no shape.
    if (!ctx || !ctx->doc()) return {};
    dxf::EntityPtr best;
    std::optional<mg::ClosedShape> best_shape;
    // The scope is taken once: a click may walk every hatch of the drawing.
    const std::function<bool(const dxf::EntityPtr&)> selectable = picking.selectable_test();
    // The index hands over only the entities filed around the click; a
    // drawing of tens of thousands of hatches is walked only without it.
    const std::optional<std::vector<dxf::EntityPtr>> near = canvas.indexed_near(at, 0.0);
    // Both walks below use this one test, so the index only narrows the candidates and never
    // changes what counts as a hit.
    const auto consider = [&](const dxf::EntityPtr& entity) {
        if (!entity || entity->type_id() != dxf::type_ids::HATCH) return;
        // The cheap tests first, the boundary loops last.
        if (!selectable(entity)) return;
        const std::optional<mg::Box> box = mg::hatch_bbox(entity);
        if (!box || at.x < box->xmin || at.x > box->xmax || at.y < box->ymin || at.y > box->ymax) return;
        std::optional<mg::ClosedShape> shape = mg::closed_shape_of(entity);
        if (!shape || !mg::shape_contains(*shape, at.x, at.y)) return;
        // The strict comparison keeps the first hatch met among equal areas. With a hatch of area
        // 25 inside one of 100, the 25 wins in whichever order they come.
        if (!best_shape || shape->area < best_shape->area) {
            best = entity;
            best_shape = std::move(shape);
        }
    };
    // An empty list from the index is still an answer: no walk over the model space follows.
    if (near) {
        for (const dxf::EntityPtr& entity : *near) consider(entity);
    } else {
        for (const dxf::EntityPtr& entity : ctx->doc()->modelspace()) consider(entity);
    }
    return {best, best_shape};
}

std::vector<mg::Point> MeasureAreaTool::corners() {
    std::vector<mg::Point> pts;
    for (const dxf::Vec3& p : host_.tool_points()) pts.push_back(p.xy());
    return pts;
}

// An empty result is what makes press take the click as a first corner. Hatches are searched only
// when find_pick reports no hit.
std::optional<mg::ClosedShape> MeasureAreaTool::shape_at(dxf::Vec2 at) {
    const PickCandidate found = host_.find_pick(at, nullptr);
    // A line under the click decides: an open one starts a polygon rather
    // than measuring a hatch behind it.
    if (found.hit()) return mg::closed_shape_of(found.entity);
    return hatch_at(host_, host_, host_, at).second;
}

// The order of the tests matters: whole shape, closing click, repeated point, new corner. Shapes
// are looked up only while no corner is held, so a click on a circle in the middle of a polygon
// adds a corner instead of measuring the circle. A click from the right skips the lookup as well.
void MeasureAreaTool::press(dxf::Vec2 at) {
    std::vector<dxf::Vec3>& pts = host_.tool_points();
    if (pts.empty() && !host_.click_from_right()) {
        if (const std::optional<mg::ClosedShape> shape = shape_at(at)) {
            report(*shape);
            return;
        }
    }
    // With corners (0,0), (10,0), (10,10) and a pick radius of 0.5, a click at (0.3,0.2) lies
    // about 0.36 from the first corner and closes. With only the first two held, the same click
    // becomes the third corner.
    if (pts.size() >= 3) {
        const double radius = std::max(host_.pick_radius(), MEASURE_SAME_POINT);
        if (std::hypot(at.x - pts.front().x, at.y - pts.front().y) <= radius) {
            close();
            return;
        }
    }
    // Only the last corner is compared, so a double click adds no edge of zero length while a
    // return to an earlier corner stays possible.
    if (!pts.empty() && std::hypot(at.x - pts.back().x, at.y - pts.back().y) <= MEASURE_SAME_POINT) {
        host_.show_status(QStringLiteral("[面積の計測] 直前の点と同じ位置です — 次の角をクリック | Esc: 終了"));
        return;
    }
    // A new polygon drops the former result, so preview cannot fall back to the old fill if the
    // corners are emptied again.
    if (pts.empty()) _done_shape.clear();
    // The vector is the host's own, so preview and the area in the status text already count this
    // corner.
    pts.push_back({at.x, at.y, 0.0});
    host_.set_ortho_anchor(at);
    preview(at);
    const std::size_t n = pts.size();
    if (n < 3) {
        host_.show_status(QStringLiteral("[面積の計測] %1 点 — 次の角をクリック (3 点以上で閉じられます) | 右クリック: "
                                         "近くの角を読む | Esc: 終了")
                              .arg(n));
        return;
    }
    host_.show_status(QStringLiteral("[面積の計測] %1 点 — いま %2 | 次の角をクリック / 閉じる: Enter・何も無い所で右クリッ"
                                     "ク・1 点目をクリック | Esc: 終了")
                          .arg(n)
                          .arg(q(mg::format_area_m2(mg::polygon_area(corners())))));
}

bool MeasureAreaTool::finish() {
    // With no corner held, Enter is not claimed by this tool.
    if (host_.tool_points().empty()) return false;
    close();
    // Enter with corners held is the tool's own even when it refuses: the
    // corners stay for another one.
    return true;
}

bool MeasureAreaTool::close() {
    const std::vector<mg::Point> pts = corners();
    if (pts.size() < 3) {
        host_.show_status(
            QStringLiteral("[面積の計測] 閉じるには 3 点以上が要ります (いま %1 点) — 次の角をクリック | Esc: 終了")
                .arg(pts.size()));
        return false;
    }
    const double area = mg::polygon_area(pts);
    // Crossing edges alone do not refuse the polygon: if an area is left it is reported, with a
    // note that it is not the enclosed extent.
    const bool crossing = mg::polygon_self_intersects(pts);
    if (area <= 1e-12) {
        // A figure of eight whose halves cancel has no area either, but telling
        // the user the corners lie on one line would send them looking for a
        // straight row that is not there.
        host_.show_status(crossing ? QStringLiteral("[面積の計測] 囲んだ線が途中で交わっていて、面積がありません — "
                                                    "角をもう 1 点クリック | Esc: 終了")
                                   : QStringLiteral("[面積の計測] 点が一直線に並んでいて、面積がありません — 角をもう 1 "
                                                    "点クリック | Esc: 終了"));
        return false;
    }
    mg::ClosedShape shape;
    shape.kind = "points";
    shape.area = area;
    shape.perimeter = mg::polygon_perimeter(pts, true);
    // The outline is stored from the local copy, because report empties the tool points.
    shape.outlines = {pts};
    report(shape, crossing ? QStringLiteral("囲んだ線が途中で交わっています。面積は、囲んだ広さを表していません")
                           : QString());
    return true;
}

// Picked shapes and closed polygons both end here. Clearing the tool points makes the next press a
// first click again, and _done_shape lets preview keep the fill on later mouse moves.
void MeasureAreaTool::report(const mg::ClosedShape& shape, const QString& note) {
    host_.tool_points().clear();
    host_.set_ortho_anchor(std::nullopt);
    _done_shape = shape.outlines;
    if (ToolPreview* preview = host_.preview()) preview->show_area(_done_shape, QStringLiteral("area_done"));
    const QString text = q(mg::format_area_result(shape.area, shape.perimeter));
    const QString name = area_kind_name(shape.kind);
    QString detail = name;
    if (shape.kind == "ellipse") detail += QStringLiteral("・周長は近似値");
    if (!note.isEmpty()) detail += QLatin1Char('\n') + note;
    host_.show_measure_result(QStringLiteral("面積の計測"), text, detail);
    const QString noted = note.isEmpty() ? QString() : QStringLiteral(" — ") + note;
    host_.show_status(QStringLiteral("%1 (%2)%3 — 続けて測るには 閉じた図形か 1 点目をクリック | Esc: 終了")
                          .arg(text, name, noted));
}

// Corners in progress come before the kept result. The cursor is added to a copy of the ring only,
// so moving never changes the held corners. The return value tells whether this tool has something
// on show.
bool MeasureAreaTool::preview(std::optional<dxf::Vec2> cursor) {
    ToolPreview* preview = host_.preview();
    if (!preview) return false;
    std::vector<mg::Point> ring = corners();
    if (!ring.empty()) {
        if (cursor) ring.push_back(*cursor);
        preview->show_area({ring}, QStringLiteral("area_progress"));
        return true;
    }
    if (_done_shape.empty()) return false;
    // The kept fill is not rebuilt on every mouse move.
    if (preview->tag() != QStringLiteral("area_done")) preview->show_area(_done_shape, QStringLiteral("area_done"));
    return true;
}

std::string MeasureAreaTool::hud_note(dxf::Vec2 at) {
    std::vector<mg::Point> pts = corners();
    if (pts.size() < 2) return {};
    // The cursor stands in as the next corner: (0,0) and (4,0) held with the cursor at (4,3) give
    // a triangle of 6 square drawing units.
    pts.push_back(at);
    return "面積 " + mg::format_area_m2(mg::polygon_area(pts));
}

// The first click settles the way of measuring: a line starts the two-lines way, anything else
// sets the vertex of the three-point way. From then on, a held vertex sends each press straight to
// point, even on a line.
void MeasureAngleTool::press(dxf::Vec2 at) {
    if (!_pts.empty()) {
        point(at);
        return;
    }
    // A click from the right takes no line: it sets the vertex when nothing is held, and is
    // refused while a first line waits for its partner.
    const std::optional<LinePick> hit = host_.click_from_right() ? std::nullopt : host_.pick_line(at);
    if (_first) {
        if (!hit) {
            host_.show_status(QStringLiteral("[角度の計測] (2/2) 2 本目は、線の上をクリックしてください | Esc: 終了 (3 点"
                                             "で測るときは、もう一度 角度の計測 を選びます)"));
            return;
        }
        // Segments are compared in both directions, not by entity, so two edges of one polyline
        // can be measured against each other.
        const bool same = (hit->seg_start == _first->start && hit->seg_end == _first->end) ||
                          (hit->seg_start == _first->end && hit->seg_end == _first->start);
        if (same) {
            host_.show_status(QStringLiteral("[角度の計測] (2/2) 1 本目と同じ線です — 別の線をクリック | Esc: 終了"));
            return;
        }
        mg::AngleResult result;
        // On a failure _first stays set, so the user only has to pick another second line. Both
        // click positions go along because they tell which angle at the crossing is meant.
        try {
            result = mg::angle_between_lines(_first->start, _first->end, hit->seg_start, hit->seg_end, _first->click, at);
        } catch (const UserError& e) {
            host_.show_status(
                QStringLiteral("[角度の計測] %1 — 別の線をクリック | Esc: 終了").arg(QString::fromUtf8(e.what())));
            return;
        }
        _first.reset();
        report(result, true, result.intersection ? QString() : QStringLiteral("2 本の線は平行です"));
        return;
    }
    if (hit) {
        _first = FirstLine{hit->seg_start, hit->seg_end, at};
        preview(std::nullopt);
        host_.show_status(
            QStringLiteral("[角度の計測] (2/2) 2 本目の線をクリック (測りたい角をはさむ側を押します) | Esc: 終了"));
        return;
    }
    point(at);
}

void MeasureAngleTool::point(dxf::Vec2 at) {
    // Checked for the second and the third click alike, since an arm of zero length has no
    // direction.
    if (!_pts.empty() && std::hypot(at.x - _pts.front().x, at.y - _pts.front().y) <= MEASURE_SAME_POINT) {
        host_.show_status(QStringLiteral("[角度の計測] 頂点と同じ位置の点は使えません — 別の位置をクリック | Esc: 終了"));
        return;
    }
    _pts.push_back(at);
    if (_pts.size() == 1) {
        host_.set_ortho_anchor(at);
        host_.show_status(QStringLiteral("[角度の計測] (2/3) 頂点を置きました — 1 点目 (頂点から伸びる 1 本目の先) をク"
                                         "リック | Esc: 終了"));
        return;
    }
    if (_pts.size() == 2) {
        host_.show_status(
            QStringLiteral("[角度の計測] (3/3) 2 点目 (2 本目の先) をクリック (カーソル横に角度が出ます) | Esc: 終了"));
        return;
    }
    // The points are taken out before reporting, so the next press starts afresh. Vertex (0,0)
    // with points (1,0) and (0,1) gives 90 degrees.
    const std::vector<dxf::Vec2> pts = std::move(_pts);
    _pts.clear();
    host_.set_ortho_anchor(std::nullopt);
    // The second point was refused above when it lies on the vertex.
    report(mg::angle_at_vertex(pts[0], pts[1], pts[2]), false);
}

// The flag only selects the description in the panel. Unlike the area tool, nothing stays drawn
// after the report.
void MeasureAngleTool::report(const mg::AngleResult& result, bool lines, const QString& note) {
    if (ToolPreview* preview = host_.preview()) preview->clear();
    const QString text = q(mg::format_angle_result(result.angle, result.supplement));
    QString detail = lines ? QStringLiteral("線 2 本のなす角") : QStringLiteral("3 点 (頂点 → 1 点目 → 2 点目)");
    if (!note.isEmpty()) detail += QLatin1Char('\n') + note;
    host_.show_measure_result(QStringLiteral("角度の計測"), text, detail);
    const QString noted = note.isEmpty() ? QString() : QStringLiteral(" — ") + note;
    host_.show_status(QStringLiteral("%1%2 — 続けて測るには 線か 頂点をクリック | Esc: 終了").arg(text, noted));
}

bool MeasureAngleTool::preview(std::optional<dxf::Vec2> cursor) {
    ToolPreview* preview = host_.preview();
    if (!preview) return false;
    if (!_pts.empty() && cursor) {
        std::vector<dxf::Vec2> path;
        // The path runs first point, vertex, cursor, so both arms meet at the vertex; before the
        // first point is set only one arm is drawn.
        if (_pts.size() == 2) path.push_back(_pts[1]);
        path.push_back(_pts[0]);
        path.push_back(*cursor);
        preview->show_polyline(path);
        return true;
    }
    // A first line and held points never exist together, because press fills one only while the
    // other is empty.
    if (_first) {
        // The first line is not redrawn on every mouse move.
        if (preview->tag() != QStringLiteral("angle_first")) {
            // Two points are drawn as a line; the tag marks it as shown.
            preview->show_area({{_first->start, _first->end}}, QStringLiteral("angle_first"));
        }
        return true;
    }
    return false;
}

std::string MeasureAngleTool::hud_note(dxf::Vec2 at) {
    if (_pts.size() != 2) return {};
    try {
        const mg::AngleResult result = mg::angle_at_vertex(_pts[0], _pts[1], at);
        // The longest usual text, with 180.0, takes 14 bytes in UTF-8 plus the terminator.
        char text[32];
        std::snprintf(text, sizeof text, "角度 %.1f°", result.angle);
        return text;
    } catch (const UserError& e) {
        // error value: the cursor on the vertex has no angle to show.
        return {};
    }
}

// The registry receives ownership of both tools; the host is only referenced and has to outlive
// them.
void add_measure_tools(ToolRegistry& tools, ToolHost& host) {
    tools.add(ToolMode::MEASURE_AREA, std::make_unique<MeasureAreaTool>(host));
    tools.add(ToolMode::MEASURE_ANGLE, std::make_unique<MeasureAngleTool>(host));
}

} // namespace pelmio
