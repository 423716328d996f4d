// The guide pictures. Each function draws one picture in the design space
// (226 × 138, y downwards) with the palette of its call; the caller has
// filled the background, drawn the grid and scaled the painter.
#include "app/guide/guide_diagrams.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "dxf/math/angles.h"
#include "render/qt_font_engine.h"

namespace pelmio {
namespace {

// Fixed colours, the same in both themes; whatever must follow the theme comes from the palette
// passed to each picture.
const QColor GREEN("#34D399");
const QColor TEAL("#2DD4BF");
const QColor SKY("#38BDF8");
const QColor CYAN("#22D3EE");
const QColor BLUE_LINE("#60A5FA");
const QColor ORANGE("#FB923C");
const QColor YELLOW("#FBBF24");
const QColor TRACK_GREEN("#19C37D");
const QColor VIOLET("#A78BFA");
const QColor DARK_BOX("#1c1e22");
const QColor DARK_EDGE("#34353a");
const QColor ACTIVE_FILL("#26314a");
const QColor ACTIVE_TEXT("#5b9bf8");

// `y` is the text's baseline. The default 130 lies 8 units above the lower edge of the 138-unit
// space, so pictures keep their shapes above it.
void caption(QPainter& p, const DiagramPalette& c, const QString& text, double y = 130) {
    label(p, c, {8, y}, text);
}

// Uses the palette's stronger text colour, where a caption falls back to the hint colour.
void heading(QPainter& p, const DiagramPalette& c, const QString& text, int size = 8) {
    label(p, c, {8, 16}, text, c.text, size);
}

void d_line(QPainter& p, const DiagramPalette& c) {
    const QPointF a(40, 98), b(180, 34);
    p.setPen(diagram_pen(GREEN));
    p.drawLine(a, b);
    // Drawn after the line, so the discs cover its ends. `badge` restores the painter, so the pen
    // set by the picture still holds afterwards.
    badge(p, a, 1);
    badge(p, b, 2);
    caption(p, c, QStringLiteral("①始点をクリック → ②終点をクリック"));
}

void d_circle(QPainter& p, const DiagramPalette& c) {
    const QPointF centre(113, 62);
    p.setPen(diagram_pen(SKY));
    p.drawEllipse(centre, 42, 42);
    p.setPen(diagram_pen(c.hint, 1.2, true));
    p.drawLine(centre, centre + QPointF(42, 0));
    badge(p, centre, 1);
    badge(p, centre + QPointF(42, 0), 2);
    caption(p, c, QStringLiteral("①中心 → ②円周上の点 (半径)"));
}

// Angles run counter-clockwise from the right, as in a drawing. The sine is negated because y
// grows downwards here: radius 56 at 90° around (113, 92) gives (113, 36), which is above the
// centre.
QPointF on_circle(QPointF centre, double r, double degrees) {
    const double a = degrees * dxf::PI / 180.0;
    return centre + QPointF(r * std::cos(a), -r * std::sin(a));
}

void d_arc(QPainter& p, const DiagramPalette& c) {
    const QPointF centre(113, 92);
    const double r = 56;
    p.setPen(diagram_pen(CYAN));
    // Qt takes the start and the span, not the end, in sixteenths of a degree. Starting at 20° and
    // spanning 140° ends at 160°, where badge 3 sits. Qt's positive direction matches `on_circle`,
    // so badges 2 and 3 fall on the ends of the arc.
    p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 20 * 16, 140 * 16);
    badge(p, centre, 1);
    badge(p, on_circle(centre, r, 20), 2);
    badge(p, on_circle(centre, r, 160), 3);
    caption(p, c, QStringLiteral("①中心 → ②始点 → ③終点"));
}

void d_rect(QPainter& p, const DiagramPalette& c) {
    const QRectF r(50, 26, 126, 74);
    p.setPen(diagram_pen(BLUE_LINE));
    p.drawRect(r);
    badge(p, r.topLeft(), 1);
    // With QRectF this is the true corner, (176, 100); the integer QRect would give a point one
    // less each way.
    badge(p, r.bottomRight(), 2);
    caption(p, c, QStringLiteral("①角 → ②対角 をクリック"));
}

void d_polyline(QPainter& p, const DiagramPalette& c) {
    const QPointF pts[] = {{30, 96}, {80, 36}, {140, 92}, {196, 32}};
    p.setPen(diagram_pen(TEAL));
    p.drawPolyline(pts, 4);
    for (int i = 0; i < 4; ++i) badge(p, pts[i], i + 1);
    caption(p, c, QStringLiteral("頂点を順にクリック → Enter で確定"));
}

void d_move(QPainter& p, const DiagramPalette& c) {
    const QRectF left(22, 40, 60, 50), right(144, 40, 60, 50);
    p.setPen(diagram_pen(c.hint, 1.8));
    p.drawRect(left);
    p.setPen(diagram_pen(ORANGE, 2.2, true));
    p.drawRect(right);
    // The boxes leave a gap from x 82 to 144; the arrow runs from 90 to 136 and so stays 8 units
    // clear of both.
    arrow(p, c, {90, 65}, {136, 65}, ORANGE);
    badge(p, left.center(), 1);
    badge(p, right.center(), 2);
    caption(p, c, QStringLiteral("選択 → ①基点 → ②移動先"));
}

void d_grip(QPainter& p, const DiagramPalette& c) {
    const QPointF a(30, 84), b(196, 84), m = (a + b) / 2;
    p.setPen(diagram_pen(GREEN));
    p.drawLine(a, b);
    p.setPen(QPen(DIAGRAM_ACCENT, 1.5));
    p.setBrush(QColor("#1e2738"));
    // Squares of 10 units centred on the ends and on the middle, (113, 84).
    for (const QPointF& g : {a, m, b}) p.drawRect(QRectF(g.x() - 5, g.y() - 5, 10, 10));
    // The painter keeps its brush from shape to shape, so the fill is switched off at once to keep
    // it out of later outlines.
    p.setBrush(Qt::NoBrush);
    // Starts at y 76, just above the grip's upper edge at 79, and points straight up.
    arrow(p, c, b + QPointF(0, -8), b + QPointF(0, -52), YELLOW);
    caption(p, c, QStringLiteral("伸縮モードで□をドラッグ→頂点を編集"));
}

void d_polar(QPainter& p, const DiagramPalette& c) {
    const QPointF o(60, 100);
    // Dashed guide rays every 45°. The green line afterwards covers the 45° ray at the same
    // length, so it must be drawn after them.
    for (const double deg : {0.0, 45.0, 90.0, 135.0}) {
        p.setPen(diagram_pen(c.grid, 1.2, true));
        p.drawLine(o, on_circle(o, 90, deg));
    }
    p.setPen(diagram_pen(GREEN, 2.4));
    p.drawLine(o, on_circle(o, 90, 45));
    // Placed two thirds along the ray, at about (102, 58), then pushed aside so the text does not
    // lie on the line.
    label(p, c, on_circle(o, 60, 45) + QPointF(10, 4), QStringLiteral("45°"), GREEN, 9);
    badge(p, o, 1);
    caption(p, c, QStringLiteral("極(F10): 角度が一定刻みに吸着"));
}

// Strokes with whatever pen the caller has set. `arm` is measured along each axis, so 5 gives a
// cross 10 units wide.
void draw_cross(QPainter& p, QPointF at, double arm) {
    p.drawLine(at + QPointF(-arm, -arm), at + QPointF(arm, arm));
    p.drawLine(at + QPointF(-arm, arm), at + QPointF(arm, -arm));
}

void d_otrack(QPainter& p, const DiagramPalette& c) {
    // `meet` takes its x from the first point and its y from the second, which is where the two
    // dashed tracking lines cross. If either point moves, `meet` must move with it.
    const QPointF first(70, 96), second(170, 40), meet(70, 40);
    p.setPen(diagram_pen(TRACK_GREEN, 2.0));
    draw_cross(p, first, 5);
    draw_cross(p, second, 5);
    p.setPen(diagram_pen(TRACK_GREEN, 1.2, true));
    p.drawLine(QPointF(first.x(), 112), QPointF(first.x(), 22));
    p.drawLine(QPointF(30, second.y()), QPointF(206, second.y()));
    p.setPen(Qt::NoPen);
    p.setBrush(YELLOW);
    p.drawEllipse(meet, 4, 4);
    p.setBrush(Qt::NoBrush);
    caption(p, c, QStringLiteral("追跡(F11): 取得点の整列・交点に吸着"));
}

void d_dyninput(QPainter& p, const DiagramPalette& c) {
    const QPointF start(36, 100), end(120, 50);
    p.setPen(diagram_pen(GREEN));
    p.drawLine(start, end);
    const QRectF box(124, 34, 76, 24);
    p.setPen(QPen(DIAGRAM_ACCENT, 1.5));
    p.setBrush(QColor("#11151c"));
    p.drawRoundedRect(box, 4, 4);
    p.setBrush(Qt::NoBrush);
    // The offset is from the box's lower left corner, since text is placed by its baseline: (124,
    // 58) becomes (132, 51), inside the frame.
    label(p, c, box.bottomLeft() + QPointF(8, -7), QStringLiteral("100<45"), c.text, 9);
    badge(p, start, 1);
    caption(p, c, QStringLiteral("作図中に数値入力 → 長さ<角度 で確定"));
}

void d_snap(QPainter& p, const DiagramPalette& c) {
    const QPointF corner(120, 44);
    p.setPen(diagram_pen(GREEN));
    p.drawLine(QPointF(30, 100), corner);
    p.drawLine(corner, QPointF(200, 100));
    p.setPen(QPen(QColor("#00FF00"), 1.6));
    // A 14-unit square centred on the corner where the two lines meet, standing for the snap
    // marker.
    p.drawRect(QRectF(corner.x() - 7, corner.y() - 7, 14, 14));
    caption(p, c, QStringLiteral("端点/中点/中心に自動吸着 (F3)"));
}

void d_mdi(QPainter& p, const DiagramPalette& c) {
    const QStringList names = {QStringLiteral("図面A"), QStringLiteral("図面B"), QStringLiteral("図面C")};
    for (int i = 0; i < 3; ++i) {
        // Tabs 60 wide at a step of 66 start at x 16, 82 and 148. The last ends at 208, inside the
        // 226-unit width; a fourth would not fit.
        const QRectF tab(16 + i * 66, 30, 60, 24);
        const bool active = i == 1;
        p.setPen(QPen(DARK_EDGE, 1));
        p.setBrush(active ? ACTIVE_FILL : DARK_BOX);
        p.drawRoundedRect(tab, 4, 4);
        label(p, c, tab.bottomLeft() + QPointF(12, -7), names[i], active ? ACTIVE_TEXT : c.hint, 9);
    }
    p.setBrush(Qt::NoBrush);
    label(p, c, {8, 88}, QStringLiteral("Ctrl+N 新規 / Ctrl+O で図面をタブで追加"));
    // Raised to 112 because this picture has little below its tabs; the shortcut line stands above
    // it at 88.
    caption(p, c, QStringLiteral("タブで複数図面を切替 (履歴も独立)"), 112);
}

void d_paperspace(QPainter& p, const DiagramPalette& c) {
    const QRectF model(12, 28, 84, 66);
    p.setPen(QPen(DARK_EDGE, 1));
    p.setBrush(DARK_BOX);
    p.drawRect(model);
    p.setBrush(Qt::NoBrush);
    p.setPen(diagram_pen(SKY));
    p.drawLine(model.topLeft() + QPointF(12, 50), model.topLeft() + QPointF(70, 16));
    label(p, c, {16, 108}, QStringLiteral("モデル空間"));
    arrow(p, c, {102, 61}, {128, 61}, YELLOW);
    const QRectF sheet(134, 24, 80, 74);
    p.setPen(QPen(QColor("#9aa7b8"), 1.4));
    // The sheet keeps its light paper colour in the dark theme too.
    p.setBrush(QColor("#f4f3ef"));
    p.drawRect(sheet);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(DIAGRAM_ACCENT, 1));
    // The printable frame: 10 units in from the left, top and right, and 18 from the bottom, so it
    // spans (144, 34) to (204, 80).
    p.drawRect(sheet.adjusted(10, 10, -10, -18));
    label(p, c, {120, 112}, QStringLiteral("紙空間レイアウト(用紙)"), std::nullopt, 7);
    caption(p, c, QStringLiteral("下部タブで切替・印刷は印刷枠の内側"));
}

/// `text` cut with "…" so that it fits in `width` in `font`.
QString fitted(const QString& text, const QFont& font, double width) {
    // Text that already fits comes back unchanged. Otherwise one character at a time is dropped
    // from the end, measuring with the ellipsis included, so the result fits as a whole. If even
    // the ellipsis is too wide, it is still returned alone.
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(text) <= width) return text;
    QString cut = text;
    while (!cut.isEmpty() && metrics.horizontalAdvance(cut + QStringLiteral("…")) > width) cut.chop(1);
    return cut + QStringLiteral("…");
}

void d_overview(QPainter& p, const DiagramPalette& c) {
    label(p, c, {10, 20}, QStringLiteral("Pelmio の使い方"), DIAGRAM_ACCENT, 11);
    // Plain char literals read back with `fromUtf8`, so they must be compiled as UTF-8.
    const std::pair<const char*, const char*> rows[] = {
        {"作図", "直線/円/弧/矩形/ポリラインをクリック作図"},
        {"精密", "F8直交・F10極・F11追跡・数値入力"},
        {"編集", "選択→移動/複写/鏡像/伸縮"},
        {"図面", "Ctrl+O複数タブ・下部タブで紙空間"},
    };
    double y = 46;
    for (const auto& [key, text] : rows) {
        label(p, c, {10, y}, QString::fromUtf8(key), DIAGRAM_ACCENT, 8, true);
        // The width is measured in the same font size, 8 and not bold, that the label draws with;
        // change both together. Starting at x 50, a width of 164 ends at 214, which leaves 12
        // units to the right edge.
        label(p, c, {50, y}, fitted(QString::fromUtf8(text), diagram_font(8), 164), c.text, 8);
        y += 22;
    }
}

void d_mouse(QPainter& p, const DiagramPalette& c) {
    const QRectF body(20, 22, 60, 92);
    p.setPen(diagram_pen(c.text, 1.6));
    p.setBrush(c.grid);
    p.drawRoundedRect(body, 26, 26);
    p.setBrush(Qt::NoBrush);
    // Splits the body at y 58; the short vertical line above it then separates the left and right
    // buttons.
    p.drawLine(QPointF(body.left(), 58), QPointF(body.right(), 58));
    p.drawLine(QPointF(body.center().x(), body.top()), QPointF(body.center().x(), 58));
    p.setPen(Qt::NoPen);
    p.setBrush(DIAGRAM_ACCENT);
    // The wheel, 8 units wide and centred on the body's middle at x 50. Badges 1 and 2 sit 14
    // units to either side of that middle.
    p.drawRoundedRect(QRectF(body.center().x() - 4, 32, 8, 16), 3, 3);
    p.setBrush(Qt::NoBrush);
    badge(p, {36, 44}, 1, GREEN);
    badge(p, {64, 44}, 2, YELLOW);
    badge(p, {50, 72}, 3);
    // Each line of the legend repeats the colour of its badge, which ties the text to the part of
    // the mouse.
    label(p, c, {92, 40}, QStringLiteral("① 左: 選ぶ・移動"), GREEN);
    label(p, c, {92, 60}, QStringLiteral("② 右: 詳細・複製"), YELLOW);
    label(p, c, {92, 80}, QStringLiteral("③ 回す: 拡大縮小"), DIAGRAM_ACCENT);
    label(p, c, {92, 96}, QStringLiteral("   押しドラッグ: 画面移動"), DIAGRAM_ACCENT);
    caption(p, c, QStringLiteral("迷ったら Esc / 戻すは Ctrl+Z / 全体は Home"));
}

void d_firstroom(QPainter& p, const DiagramPalette& c) {
    // A schematic room, not to scale: 120 by 66 units stand for the 3640 by 2730 typed in the
    // label.
    const QRectF room(24, 24, 120, 66);
    p.setPen(diagram_pen(GREEN, 2.0));
    p.drawRect(room);
    badge(p, room.topLeft(), 1);
    label(p, c, {36, 38}, QStringLiteral("3640,2730 と入力 → Enter"), std::nullopt, 7);
    label(p, c, {70, 66}, QStringLiteral("洋室"), c.text, 10);
    badge(p, {112, 62}, 4, VIOLET);
    // Height of the dimension line, 18 units below the room. It reuses the room's left and right
    // edges, so it keeps spanning the room if that is resized.
    const double y = 108;
    p.setPen(diagram_pen(YELLOW, 1.2));
    p.drawLine(QPointF(room.left(), y), QPointF(room.right(), y));
    p.drawLine(QPointF(room.left(), y - 5), QPointF(room.left(), y + 5));
    p.drawLine(QPointF(room.right(), y - 5), QPointF(room.right(), y + 5));
    badge(p, {room.left(), y}, 2, YELLOW);
    badge(p, {room.right(), y}, 3, YELLOW);
    label(p, c, {70, y - 4}, QStringLiteral("3,640"), YELLOW);
    label(p, c, {158, 36}, QStringLiteral("①矩形"), GREEN);
    label(p, c, {158, 54}, QStringLiteral("④文字"), VIOLET);
    label(p, c, {158, 72}, QStringLiteral("②③角を"), YELLOW);
    label(p, c, {158, 88}, QStringLiteral("右クリック"), YELLOW);
    label(p, c, {158, 104}, QStringLiteral("→寸法"), YELLOW);
}

void d_rightclick(QPainter& p, const DiagramPalette& c) {
    const QPointF corner(150, 44);
    p.setPen(diagram_pen(GREEN));
    p.drawLine(QPointF(40, 44), corner);
    p.drawLine(corner, QPointF(150, 108));
    const QPointF cursor(120, 76);
    p.setPen(diagram_pen(c.text, 1.4));
    p.drawLine(cursor + QPointF(-7, 0), cursor + QPointF(7, 0));
    p.drawLine(cursor + QPointF(0, -7), cursor + QPointF(0, 7));
    label(p, c, cursor + QPointF(-44, 20), QStringLiteral("右クリック"), c.text);
    p.setPen(QPen(YELLOW, 1.6));
    p.drawRect(QRectF(corner.x() - 6, corner.y() - 6, 12, 12));
    // Leads from the cursor to (143, 51), one unit outside the marker square's lower left corner
    // at (144, 50), so the tip does not cover the marker.
    arrow(p, c, cursor + QPointF(5, -5), corner + QPointF(-7, 7), YELLOW);
    label(p, c, {8, 16}, QStringLiteral("左クリックは端点・中点・交点に吸着 (F3)"), std::nullopt, 7);
    caption(p, c, QStringLiteral("少しずれていても、いちばん近い角を読む"));
}

/// The path of three points running right and then up, shifted sideways by `offset`.
QPolygonF right_then_up(double offset) {
    // A positive offset moves the horizontal leg down and the vertical leg right, to the outside
    // of the bend; a negative one goes inside. Both legs shift by the same amount, so the copies
    // stay parallel. With 8 the corner goes from (150, 96) to (158, 104).
    return QPolygonF({QPointF(30, 96 + offset), QPointF(150 + offset, 96 + offset), QPointF(150 + offset, 30)});
}

void d_double_line(QPainter& p, const DiagramPalette& c) {
    const QPolygonF centre = right_then_up(0);
    p.setPen(diagram_pen(c.hint, 1.2, true));
    p.drawPolyline(centre);
    p.setPen(diagram_pen(TEAL));
    p.drawPolyline(right_then_up(-8));
    p.drawPolyline(right_then_up(8));
    for (int i = 0; i < 3; ++i) badge(p, centre[i], i + 1);
    label(p, c, {170, 70}, QStringLiteral("間隔"), c.text);
    caption(p, c, QStringLiteral("壁の点を順にクリック → Enter で確定"));
}

void d_multiline(QPainter& p, const DiagramPalette& c) {
    heading(p, c, QStringLiteral("例: 3 本・間隔 100 → 全幅 200"));
    p.setPen(diagram_pen(TEAL));
    // Here 10 units stand for the 100 of the heading: three lines have two gaps, so the full width
    // is 2 × 100 = 200, drawn as 20 units.
    for (const double offset : {-10.0, 0.0, 10.0}) p.drawPolyline(right_then_up(offset));
    const QPolygonF middle = right_then_up(0);
    for (int i = 0; i < 3; ++i) badge(p, middle[i], i + 1);
    label(p, c, {176, 56}, QStringLiteral("間隔"), c.text);
    arrow(p, c, {186, 60}, {186, 74});
    label(p, c, {8, 130}, QStringLiteral("① → ② → ③ → Enter で確定"), c.text);
}

void d_corner(QPainter& p, const DiagramPalette& c) {
    heading(p, c, QStringLiteral("残す側を ① → ② の順にクリック"));
    const QPointF meet(120, 74);
    p.setPen(diagram_pen(c.hint, 1.0, true));
    // Both lines are first drawn dashed at full length, then the kept parts are laid over them
    // thick and solid. What still shows dashed, right of x 120 and below y 74, is the part that is
    // cut off. The badges sit on the kept parts.
    p.drawLine(QPointF(30, 74), QPointF(200, 74));
    p.drawLine(QPointF(120, 28), QPointF(120, 118));
    p.setPen(diagram_pen(TEAL, 3.0));
    p.drawLine(QPointF(30, 74), meet);
    p.drawLine(QPointF(120, 28), meet);
    badge(p, {66, 74}, 1);
    badge(p, {120, 44}, 2);
    label(p, c, meet + QPointF(8, -6), QStringLiteral("交点"), c.text);
    caption(p, c, QStringLiteral("実線を残す / 点線部分は取り除く"));
}

void d_linetype(QPainter& p, const DiagramPalette& c) {
    heading(p, c, QStringLiteral("線種ボタン → 模様を選ぶ → OK"));
    const std::pair<const char*, Qt::PenStyle> rows[] = {
        {"実線", Qt::SolidLine}, {"破線", Qt::DashLine}, {"点線", Qt::DotLine},
        {"一点鎖線", Qt::DashDotLine}, {"二点鎖線", Qt::DashDotDotLine}};
    double y = 40;
    for (const auto& [name, style] : rows) {
        label(p, c, {12, y + 4}, QString::fromUtf8(name), c.text);
        QPen pen = diagram_pen(c.text, 1.8);
        pen.setStyle(style);
        // The round caps of `diagram_pen` would lengthen every dash and dot and narrow the gaps
        // between them; flat caps keep the five patterns easy to tell apart.
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.drawLine(QPointF(80, y), QPointF(210, y));
        // Five rows, at y 40, 58, 76, 94 and 112.
        y += 18;
    }
}

void d_transparency(QPainter& p, const DiagramPalette& c) {
    heading(p, c, QStringLiteral("透過率が大きいほど下の線が見える"));
    const QColor fill("#378ADD");
    for (int i = 0; i < 2; ++i) {
        const double x = 20 + i * 104;
        p.setPen(diagram_pen(c.text, 3.0));
        p.drawRect(QRectF(x, 36, 70, 60));
        p.setPen(Qt::NoPen);
        // Opacity is the reverse of the transparency in the label: 0.4 opaque is shown as 60%. The
        // fill reaches over the frame's right and lower edges, so only in the second sample do
        // these lines show through.
        p.setOpacity(i == 0 ? 1.0 : 0.4);
        p.fillRect(QRectF(x + 24, 50, 62, 52), fill);
        // Opacity stays on the painter, so without this the label and whatever follows would be
        // faded too.
        p.setOpacity(1.0);
        label(p, c, {x + 24, 122}, i == 0 ? QStringLiteral("0%") : QStringLiteral("60%"), c.text);
    }
}

void d_compare(QPainter& p, const DiagramPalette& c) {
    label(p, c, {8, 16}, QStringLiteral("旧図と新図を開く → 表示 → 図面比較"), c.text, 7);
    p.setPen(diagram_pen(c.text, 1.6));
    p.drawRect(QRectF(30, 30, 120, 78));
    // Removed is dashed and added is solid, so the two can be told apart without relying on
    // colour. The legend labels repeat the same two colours.
    p.setPen(diagram_pen(QColor("#d73027"), 3.0, true));
    p.drawLine(QPointF(70, 30), QPointF(70, 108));
    p.setPen(diagram_pen(QColor("#0072b2"), 3.0));
    p.drawLine(QPointF(110, 30), QPointF(110, 108));
    label(p, c, {160, 52}, QStringLiteral("削除"), QColor("#d73027"));
    label(p, c, {160, 76}, QStringLiteral("追加"), QColor("#0072b2"));
    label(p, c, {8, 128}, QStringLiteral("色は凡例で確認"), c.text, 7);
}

// Uses the colours given and not the theme's, since it shows a canvas setting. Unlike `label`, it
// leaves its pen and font set on the painter.
void swatch(QPainter& p, const QRectF& area, const QColor& background, const QColor& drawing) {
    p.fillRect(area, background);
    p.setPen(diagram_pen(drawing, 1.6));
    p.drawRect(area.adjusted(12, 12, -12, -12));
    p.setPen(drawing);
    p.setFont(diagram_font(10));
    p.drawText(area, Qt::AlignCenter, QStringLiteral("室名"));
}

void d_canvas_colors(QPainter& p, const DiagramPalette& c) {
    heading(p, c, QStringLiteral("表示 → キャンバス配色"));
    swatch(p, QRectF(14, 28, 94, 76), QColor("#F7F7F2"), QColor("#26323d"));
    swatch(p, QRectF(118, 28, 94, 76), QColor("#15283B"), QColor("#e9edf0"));
    label(p, c, {8, 126}, QStringLiteral("線・文字は背景に合わせて自動補正"), c.text, 7);
}

void d_text_size(QPainter& p, const DiagramPalette& c) {
    heading(p, c, QStringLiteral("mm図面の文字サイズと印刷縮尺"));
    label(p, c, {14, 44}, QStringLiteral("図面上"), c.text);
    // The figures belong together: a height of 250 at a scale of 1:100 prints as 250 / 100 = 2.5
    // mm. Change one and the others must follow.
    label(p, c, {10, 72}, QStringLiteral("高さ250"), DIAGRAM_ACCENT, 13);
    label(p, c, {100, 70}, QStringLiteral("→"), c.text, 16);
    label(p, c, {140, 44}, QStringLiteral("紙の上"), c.text);
    label(p, c, {136, 72}, QStringLiteral("2.5 mm"), DIAGRAM_ACCENT, 13);
    label(p, c, {84, 100}, QStringLiteral("縮尺1:100"), c.text, 9);
    label(p, c, {8, 128}, QStringLiteral("右クリック → 文字サイズ・書体を変更"), c.text, 7);
}

// One row of before, arrow and after: the dashed box is the start and the solid one the result.
// `y` is the row's reference height, with the boxes reaching from 10 above it to 8 below.
void drag_row(QPainter& p, const DiagramPalette& c, double y, const QColor& colour, const QString& text) {
    p.setPen(diagram_pen(colour, 1.6, true));
    p.drawRect(QRectF(12, y - 10, 26, 18));
    label(p, c, {44, y + 5}, QStringLiteral("→"), colour, 13);
    p.setPen(diagram_pen(colour, 1.6));
    p.drawRect(QRectF(66, y - 10, 26, 18));
    label(p, c, {102, y + 4}, text, colour, 7);
}

void d_object_drag(QPainter& p, const DiagramPalette& c) {
    label(p, c, {8, 16}, QStringLiteral("図形の上で操作（先に選ばなくても可）"), c.text, 7);
    drag_row(p, c, 42, GREEN, QStringLiteral("左ドラッグ → 移動"));
    drag_row(p, c, 74, YELLOW, QStringLiteral("右ドラッグ → 複製"));
    label(p, c, {8, 110}, QStringLiteral("右クリックだけ → サイズなどの詳細"), c.text, 7);
    label(p, c, {8, 128}, QStringLiteral("空白から左ドラッグ → 範囲選択"), c.text, 7);
}

/// Ends the painter however the picture's drawing ends: an image released
/// while its painter is still active takes the process down.
struct PainterEnd {
    QPainter& painter;
    ~PainterEnd() {
        // The normal path has already ended the painter, and then nothing is done here. The guard
        // holds a reference, so it must be declared after the painter to be destroyed before it.
        if (painter.isActive()) painter.end();
    }
};

} // namespace

const DiagramPalette& diagram_palette(const QString& theme) {
    static const DiagramPalette DARK{QColor("#15171c"), QColor("#23262d"), QColor("#c7cbd3"), QColor("#8a8f99")};
    static const DiagramPalette LIGHT{QColor("#f6f7fa"), QColor("#e2e5eb"), QColor("#2b2f36"), QColor("#5b616d")};
    // Only the exact text "light" selects the light palette; every other name, an empty one
    // included, gives the dark one. Both are static, so the returned reference stays valid.
    return theme == QLatin1String("light") ? LIGHT : DARK;
}

// Ties each name to its drawing function. `make_diagram` looks names up here alone, so a new
// picture cannot be drawn until it has an entry, and a changed key must also change wherever that
// name is requested.
const std::vector<DiagramEntry>& diagram_catalogue() {
    static const std::vector<DiagramEntry> catalogue = {
        {"object_drag", d_object_drag}, {"text_size", d_text_size},     {"multiline", d_multiline},
        {"corner", d_corner},           {"linetype", d_linetype},       {"transparency", d_transparency},
        {"compare", d_compare},         {"canvas_colors", d_canvas_colors}, {"line", d_line},
        {"circle", d_circle},           {"arc", d_arc},                 {"rect", d_rect},
        {"polyline", d_polyline},       {"move", d_move},               {"grip", d_grip},
        {"polar", d_polar},             {"otrack", d_otrack},           {"dyninput", d_dyninput},
        {"snap", d_snap},               {"mdi", d_mdi},                 {"paperspace", d_paperspace},
        {"overview", d_overview},       {"mouse", d_mouse},             {"firstroom", d_firstroom},
        {"rightclick", d_rightclick},   {"double_line", d_double_line},
    };
    return catalogue;
}

// Paints in a fixed order: background, grid in real pixels, then the scaled picture on top. An
// unknown name or a size that is not positive gives nothing, before an image is made.
std::optional<QImage> make_diagram(const QString& name, int w, int h, const QString& theme) {
    DiagramFunction draw = nullptr;
    for (const DiagramEntry& entry : diagram_catalogue())
        if (name == QLatin1String(entry.key)) draw = entry.draw;
    if (!draw || w <= 0 || h <= 0) return std::nullopt;
    const DiagramPalette& palette = diagram_palette(theme);

    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(palette.bg);
    QPainter painter(&image);
    const PainterEnd end{painter};
    // Off for the grid, so its one-pixel lines stay sharp. The grid is drawn before the scaling,
    // which keeps its spacing the same in pixels at any image size.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(palette.grid, 1));
    for (int x = 0; x < w; x += DIAGRAM_GRID) painter.drawLine(x, 0, x, h - 1);
    for (int y = 0; y < h; y += DIAGRAM_GRID) painter.drawLine(0, y, w - 1, y);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // From here on the design coordinates of the pictures apply. Width and height scale
    // separately: 452 by 276 doubles both, while other proportions stretch the picture.
    painter.scale(double(w) / DIAGRAM_W, double(h) / DIAGRAM_H);
    draw(painter, palette);
    // Ended before the image is handed out; the guard then finds the painter inactive.
    painter.end();
    return image;
}

QPen diagram_pen(const QColor& color, double width, bool dashed) {
    // Qt measures dashes in pen widths, so a dashed line drawn with a wider pen also gets longer
    // dashes and gaps.
    QPen pen(color, width, dashed ? Qt::DashLine : Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    return pen;
}

QFont diagram_font(int size, bool bold) {
    // Looked up once and kept for the rest of the run. When the lookup finds nothing, the plain
    // name is used and Qt picks a substitute.
    static const QString family = [] {
        const QString installed = platform_font_family(QStringLiteral("Meiryo UI"));
        return installed.isEmpty() ? QStringLiteral("Meiryo UI") : installed;
    }();
    QFont font(family);
    // `size` is not the pixel size: 8 becomes 11. The pixels are design units, which the painter's
    // scale then enlarges with the rest of the picture.
    font.setPixelSize(size + 3);
    font.setBold(bold);
    return font;
}

void badge(QPainter& p, QPointF at, int n, const QColor& color) {
    // Saving and restoring lets a picture place badges between its own strokes without setting its
    // pen again.
    p.save();
    p.setPen(QPen(QColor("#0d0f13"), 1));
    p.setBrush(color);
    p.drawEllipse(at, 9, 9);
    p.setPen(QColor("#ffffff"));
    p.setFont(diagram_font(8, true));
    // The text box is the square around the disc of radius 9, so centring in it puts the number in
    // the middle of the disc.
    p.drawText(QRectF(at.x() - 9, at.y() - 9, 18, 18), Qt::AlignCenter, QString::number(n));
    p.restore();
}

// `at` is the left end of the text's baseline, not its upper corner. Without a colour the
// palette's hint colour is used. The painter's pen and font are restored.
void label(QPainter& p, const DiagramPalette& palette, QPointF at, const QString& text, std::optional<QColor> color,
            int size, bool bold) {
    p.save();
    p.setPen(color.value_or(palette.hint));
    p.setFont(diagram_font(size, bold));
    p.drawText(at, text);
    p.restore();
}

void arrow(QPainter& p, const DiagramPalette& palette, QPointF from, QPointF to, std::optional<QColor> color) {
    p.save();
    p.setPen(diagram_pen(color.value_or(palette.hint), 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawLine(from, to);
    // The angle points back from the tip towards the start. For (90, 65) to (136, 65) it is 180°,
    // so the strokes go at 150° and 210° and end near (129, 69) and (129, 61). With equal points
    // the angle is 0 and only a small head is drawn.
    const double angle = std::atan2(from.y() - to.y(), from.x() - to.x());
    for (const double turn : {-30.0, 30.0}) {
        // The strokes lie 150° either way from the line's direction, i.e. 30° off its reverse.
        const double a = angle + turn * dxf::PI / 180.0;
        p.drawLine(to, to + QPointF(8 * std::cos(a), 8 * std::sin(a)));
    }
    p.restore();
}

} // namespace pelmio
