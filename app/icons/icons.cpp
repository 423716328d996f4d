// Icon names, their glyphs and group colours, the two tables that turn a
// button text into an icon name, and the line drawings used without the font.
#include "app/icons/icons.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include <cmath>
#include <functional>
#include <map>

namespace pelmio {

namespace {
// An entry with a fixed colour, which `make_icon` prefers to the caller's when it draws the glyph.
IconSpecEntry spec(const char* name, const char* glyph, const QString& color) {
    return {QString::fromUtf8(name), QString::fromUtf8(glyph), color};
}
// An entry without a colour of its own: `icon_of` then falls back to the one the caller passes.
IconSpecEntry neutral(const char* name, const char* glyph) {
    return {QString::fromUtf8(name), QString::fromUtf8(glyph), std::nullopt};
}
}  // namespace

// Names are the keys and `icon_spec` returns the first match, so a repeated name would hide the
// later entry. Glyphs may repeat: "linetype" and "line" share one and differ only in colour.
const std::vector<IconSpecEntry> ICON_SPEC = {
    spec("linetype", "mdi6.vector-line", GROUP_COLOR),
    spec("multiline", "mdi6.vector-polyline", GROUP_DRAW),
    spec("corner", "mdi6.vector-square-edit", GROUP_MODIFY),
    spec("envelope", "mdi6.vector-union", GROUP_MODIFY),
    spec("fillet", "mdi6.vector-radius", GROUP_MODIFY),
    spec("folder", "mdi6.folder-open-outline", GROUP_FILE),
    spec("save", "mdi6.content-save-outline", GROUP_FILE),
    spec("print", "mdi6.printer-outline", GROUP_FILE),
    neutral("undo", "mdi6.undo-variant"),
    neutral("redo", "mdi6.redo-variant"),
    spec("delete", "mdi6.delete-outline", GROUP_DELETE),
    spec("erase", "mdi6.eraser", GROUP_DELETE),
    spec("image_off", "mdi6.image-off-outline", GROUP_DELETE),
    spec("fit", "mdi6.fit-to-page-outline", GROUP_VIEW),
    spec("layers", "mdi6.layers-outline", GROUP_VIEW),
    spec("block", "mdi6.cube-outline", GROUP_VIEW),
    spec("library", "mdi6.shape-outline", GROUP_VIEW),
    neutral("ortho", "mdi6.set-square"),
    spec("pdf2dxf", "mdi6.file-pdf-box", GROUP_CONV),
    spec("batch", "mdi6.layers-triple-outline", GROUP_CONV),
    spec("broom", "mdi6.broom", GROUP_CONV),
    spec("image", "mdi6.image-outline", GROUP_CONV),
    spec("palette", "mdi6.palette-outline", GROUP_COLOR),
    spec("transparency", "mdi6.checkerboard", GROUP_COLOR),
    spec("fill", "mdi6.format-color-fill", GROUP_COLOR),
    spec("bolt", "mdi6.flash-outline", GROUP_COLOR),
    neutral("select", "mdi6.cursor-default-outline"),
    spec("dim_linear", "mdi6.arrow-expand-horizontal", GROUP_DIM),
    spec("dim_aligned", "mdi6.ruler", GROUP_DIM),
    spec("dim_radius", "mdi6.radius-outline", GROUP_DIM),
    spec("dim_diameter", "mdi6.diameter-outline", GROUP_DIM),
    spec("line", "mdi6.vector-line", GROUP_DRAW),
    spec("polyline", "mdi6.vector-polyline", GROUP_DRAW),
    spec("circle", "mdi6.vector-circle", GROUP_DRAW),
    spec("arc", "mdi6.vector-radius", GROUP_DRAW),
    spec("rectangle", "mdi6.vector-square", GROUP_DRAW),
    spec("polygon", "mdi6.hexagon-outline", GROUP_DRAW),
    spec("ellipse", "mdi6.ellipse-outline", GROUP_DRAW),
    spec("hatch", "mdi6.checkerboard", GROUP_DRAW),
    spec("dim_angular", "mdi6.angle-acute", GROUP_DIM),
    spec("leader", "mdi6.arrow-top-left", GROUP_DIM),
    spec("stretch", "mdi6.arrow-expand-horizontal", GROUP_MODIFY),
    spec("move", "mdi6.cursor-move", GROUP_MODIFY),
    spec("copy", "mdi6.content-copy", GROUP_MODIFY),
    spec("mirror", "mdi6.flip-horizontal", GROUP_MODIFY),
    spec("scale", "mdi6.arrow-top-right-bottom-left", GROUP_MODIFY),
    spec("offset", "mdi6.vector-difference-ba", GROUP_MODIFY),
    spec("rotate", "mdi6.rotate-right", GROUP_MODIFY),
    spec("trim", "mdi6.content-cut", GROUP_MODIFY),
    spec("chamfer", "mdi6.vector-square-edit", GROUP_MODIFY),
    spec("center", "mdi6.image-filter-center-focus", GROUP_MODIFY),
    spec("centerline", "mdi6.crosshairs", GROUP_MODIFY),
    spec("parametric", "mdi6.move-resize", GROUP_MODIFY),
    spec("text", "mdi6.format-text", GROUP_COLOR),
    spec("mtext", "mdi6.text-box-outline", GROUP_COLOR),
    spec("translate", "mdi6.translate", QStringLiteral("#00A8FF")),
    neutral("settings", "mdi6.cog-outline"),
};

namespace {
using TextPairs = std::vector<std::pair<QString, QString>>;
// Keeps the pairs in the order written, which a map would lose; `icon_for_text` takes the first
// match.
TextPairs pairs(std::initializer_list<std::pair<const char*, const char*>> list) {
    TextPairs out;
    for (const auto& [k, v] : list) out.emplace_back(QString::fromUtf8(k), QString::fromUtf8(v));
    return out;
}
}  // namespace

// Each key is compared with just the first character of the text, so a key of two characters would
// never match. Each value must be a name that ICON_SPEC or `drawings` knows, or the button gets a
// null icon.
const std::vector<std::pair<QString, QString>> PREFIX_MAP = pairs({
    {"📁", "folder"},     {"💾", "save"},         {"🖨", "print"},       {"↶", "undo"},
    {"↷", "redo"},        {"✕", "delete"},        {"⌂", "fit"},          {"⊥", "ortho"},
    {"⊘", "image_off"},   {"🗑", "erase"},        {"📐", "pdf2dxf"},     {"📦", "batch"},
    {"🧹", "broom"},      {"🎨", "palette"},      {"▦", "transparency"}, {"■", "fill"},
    {"⚡", "bolt"},       {"📄", "image"},        {"▶", "select"},       {"⊢", "dim_linear"},
    {"⟋", "dim_aligned"}, {"⊙", "dim_radius"},    {"◯", "dim_diameter"}, {"／", "line"},
    {"⌒", "polyline"},    {"○", "circle"},        {"◜", "arc"},          {"□", "rectangle"},
    {"⇱", "stretch"},     {"⬡", "polygon"},       {"⬯", "ellipse"},      {"▨", "hatch"},
    {"∠", "dim_angular"}, {"↖", "leader"},        {"⤧", "move"},         {"⧉", "copy"},
    {"⊽", "mirror"},      {"⤢", "scale"},         {"∥", "offset"},       {"↻", "rotate"},
    {"⇿", "trim"},        {"⌐", "chamfer"},       {"•", "center"},       {"📚", "library"},
    {"⊕", "centerline"},  {"⇲", "parametric"},    {"A", "text"},         {"M", "mtext"},
    {"🌐", "translate"},  {"⚙", "settings"},
});

// Matched as the start of the text, and the text stays whole. Full-width and half-width katakana
// are different characters to `startsWith`, hence both spellings. If one label begins with
// another, the longer must come first.
const std::vector<std::pair<QString, QString>> LABEL_MAP = pairs({
    {"線種", "linetype"},
    {"マルチ線", "multiline"},
    {"コーナー", "corner"},
    {"包絡", "envelope"},
    {"角丸", "fillet"},
    {"レイヤ", "layers"},
    {"ブロック", "block"},
    {"ﾚｲﾔ", "layers"},
    {"ﾌﾞﾛｯｸ", "block"},
});

// Null for an unknown name. The pointer leads into the constant table, so callers may keep it.
const IconSpecEntry* icon_spec(const QString& name) {
    for (const IconSpecEntry& e : ICON_SPEC)
        if (e.name == name) return &e;
    return nullptr;
}

// Splits a button text into an icon name and the label to show. A leading symbol is cut off with
// the spaces after it; a known label start is kept. For example "💾 保存" gives "save" and "保存",
// while "レイヤ管理" gives "layers" and the unchanged text.
IconForText icon_for_text(const QString& text) {
    if (text.isEmpty()) return {QString(), text};
    // The first character as the user sees it: a symbol outside the basic
    // plane is two UTF-16 units.
    const int first_len = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    const QString first = text.left(first_len);
    // "A" and "M" are also ordinary first letters, so they count as symbols only with a space
    // behind them: "A 文字" gives "text" and "文字", but "Arc" and a lone "A" go on to the label
    // table.
    const bool letter = first == QStringLiteral("A") || first == QStringLiteral("M");
    if (!letter || (text.size() > 1 && text.at(1) == QLatin1Char(' '))) {
        for (const auto& [symbol, icon] : PREFIX_MAP) {
            if (symbol != first) continue;
            // Cuts by UTF-16 units, so a symbol stored as a surrogate pair goes as a whole. A text
            // that is only the symbol leaves an empty label.
            QString rest = text.mid(first_len);
            qsizetype i = 0;
            while (i < rest.size() && rest.at(i).isSpace()) ++i;
            return {icon, rest.mid(i)};
        }
    }
    for (const auto& [start, icon] : LABEL_MAP)
        if (text.startsWith(start)) return {icon, text};
    // No match: an empty icon name and the text as it came.
    return {QString(), text};
}

namespace {

using Drawing = std::function<void(QPainter&, qreal)>;

// Turns fractions into pixels: with s = 20 the point (0.5, 0.2) becomes (10, 4).
QPolygonF poly(qreal s, std::initializer_list<std::pair<qreal, qreal>> points) {
    QPolygonF p;
    for (const auto& [x, y] : points) p << QPointF(x * s, y * s);
    return p;
}

// The corner radius is 2 units whatever the side, so corners look rounder on small icons.
void rounded(QPainter& p, const QRectF& r) { p.drawRoundedRect(r, 2, 2); }

/// The sixteen line drawings; coordinates are fractions of the side s.
const std::map<QString, Drawing>& drawings() {
    // Built once, on first use. The map sorts by name, which also sets the order of
    // `painted_icon_names`. "ruler" and "box" have no ICON_SPEC entry, so they are drawn from here
    // even when the font is loaded.
    static const std::map<QString, Drawing> table = {
        {QStringLiteral("folder"),
         [](QPainter& p, qreal s) {
             const qreal m = 0.16 * s;
             // The tab starts and ends at 0.36, the top edge of the body, so the two outlines
             // join.
             p.drawPolyline(QPolygonF() << QPointF(m, 0.36 * s) << QPointF(m + 0.12 * s, 0.27 * s)
                                        << QPointF(m + 0.30 * s, 0.27 * s) << QPointF(m + 0.36 * s, 0.36 * s));
             rounded(p, QRectF(m, 0.36 * s, s - 2 * m, 0.40 * s));
         }},
        {QStringLiteral("save"),
         [](QPainter& p, qreal s) {
             const qreal m = 0.18 * s;
             rounded(p, QRectF(m, m, s - 2 * m, s - 2 * m));
             p.drawRect(QRectF(0.36 * s, m, 0.28 * s, 0.18 * s));
             // The lower box ends at 0.50 + 0.32 = 0.82, exactly on the bottom edge of the body (1
             // - 0.18).
             p.drawRect(QRectF(0.32 * s, 0.50 * s, 0.36 * s, 0.32 * s));
         }},
        {QStringLiteral("print"),
         [](QPainter& p, qreal s) {
             // The upper sheet ends at 0.36 where the body begins; the lower one starts at 0.60,
             // inside the body, which reaches 0.64.
             p.drawRect(QRectF(0.30 * s, 0.18 * s, 0.40 * s, 0.18 * s));
             p.drawRect(QRectF(0.30 * s, 0.60 * s, 0.40 * s, 0.22 * s));
             rounded(p, QRectF(0.18 * s, 0.36 * s, 0.64 * s, 0.28 * s));
         }},
        {QStringLiteral("undo"),
         [](QPainter& p, qreal s) {
             // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
             // o'clock, hence the factor 16: this arc runs from 40 to 300 degrees.
             p.drawArc(QRectF(0.22 * s, 0.26 * s, 0.56 * s, 0.48 * s), 40 * 16, 260 * 16);
             p.drawLine(QPointF(0.26 * s, 0.30 * s), QPointF(0.26 * s, 0.46 * s));
             p.drawLine(QPointF(0.26 * s, 0.30 * s), QPointF(0.42 * s, 0.30 * s));
         }},
        {QStringLiteral("redo"),
         [](QPainter& p, qreal s) {
             p.drawArc(QRectF(0.22 * s, 0.26 * s, 0.56 * s, 0.48 * s), 100 * 16, 260 * 16);
             // The arrow corner is that of "undo" mirrored about the middle: x 0.26 becomes 0.74
             // and 0.42 becomes 0.58.
             p.drawLine(QPointF(0.74 * s, 0.30 * s), QPointF(0.74 * s, 0.46 * s));
             p.drawLine(QPointF(0.74 * s, 0.30 * s), QPointF(0.58 * s, 0.30 * s));
         }},
        {QStringLiteral("delete"),
         [](QPainter& p, qreal s) {
             const qreal m = 0.30 * s;
             p.drawLine(QPointF(m, m), QPointF(s - m, s - m));
             p.drawLine(QPointF(s - m, m), QPointF(m, s - m));
         }},
        {QStringLiteral("fit"),
         [](QPainter& p, qreal s) {
             p.drawRect(QRectF(0.24 * s, 0.24 * s, 0.52 * s, 0.52 * s));
             for (int sx : {-1, 1}) {
                 for (int sy : {-1, 1}) {
                     // The signs pick the corner and also turn its arms inward: -1, -1 gives (0.2,
                     // 0.2) with arms to (0.3, 0.2) and (0.2, 0.3), just outside the frame that
                     // starts at 0.24.
                     const QPointF corner(0.5 * s + sx * 0.3 * s, 0.5 * s + sy * 0.3 * s);
                     p.drawLine(corner, corner - QPointF(sx * 0.1 * s, 0));
                     p.drawLine(corner, corner - QPointF(0, sy * 0.1 * s));
                 }
             }
         }},
        {QStringLiteral("layers"),
         [](QPainter& p, qreal s) {
             // The rhombi are 0.16 apart but 0.20 high, so neighbours overlap by 0.04; with no
             // fill both outlines stay visible.
             for (qreal y : {0.30, 0.46, 0.62}) {
                 p.drawPolygon(poly(s, {{0.5 - 0.26, y}, {0.5, y - 0.10}, {0.5 + 0.26, y}, {0.5, y + 0.10}}));
             }
         }},
        {QStringLiteral("block"),
         [](QPainter& p, qreal s) {
             const qreal m = 0.24 * s;
             p.drawRect(QRectF(m, m, s - 2 * m, s - 2 * m));
             // The upright starts on this line rather than at the top, leaving one strip above two
             // cells.
             p.drawLine(QPointF(m, 0.42 * s), QPointF(s - m, 0.42 * s));
             p.drawLine(QPointF(0.5 * s, 0.42 * s), QPointF(0.5 * s, s - m));
         }},
        {QStringLiteral("palette"),
         [](QPainter& p, qreal s) {
             p.drawEllipse(QRectF(0.2 * s, 0.2 * s, 0.6 * s, 0.6 * s));
             // Angles in radians. The dots reach 0.18 + 0.05 = 0.23 from the centre, inside the
             // rim at 0.3.
             for (qreal a : {0.4, 1.4, 2.4, 3.4}) {
                 const QPointF c(0.5 * s + 0.18 * s * std::cos(a), 0.5 * s + 0.18 * s * std::sin(a));
                 p.drawEllipse(c, 0.05 * s, 0.05 * s);
             }
         }},
        {QStringLiteral("broom"),
         [](QPainter& p, qreal s) {
             p.drawLine(QPointF(0.66 * s, 0.22 * s), QPointF(0.42 * s, 0.58 * s));
             // The first corner of the head is the lower end of the handle, so moving one means
             // moving the other.
             p.drawPolygon(poly(s, {{0.42, 0.58}, {0.56, 0.66}, {0.40, 0.80}, {0.26, 0.70}}));
         }},
        {QStringLiteral("image"),
         [](QPainter& p, qreal s) {
             const qreal m = 0.24 * s;
             p.drawRect(QRectF(m, 0.18 * s, s - 2 * m, 0.64 * s));
             for (qreal y : {0.34, 0.46, 0.58}) p.drawLine(QPointF(0.34 * s, y * s), QPointF(0.66 * s, y * s));
         }},
        {QStringLiteral("bolt"),
         [](QPainter& p, qreal s) {
             p.drawPolygon(
                 poly(s, {{0.56, 0.20}, {0.36, 0.52}, {0.50, 0.52}, {0.44, 0.80}, {0.66, 0.46}, {0.52, 0.46}}));
         }},
        {QStringLiteral("transparency"),
         [](QPainter& p, qreal s) {
             const qreal m = 0.22 * s;
             p.drawRect(QRectF(m, m, s - 2 * m, s - 2 * m));
             p.drawLine(QPointF(0.5 * s, m), QPointF(0.5 * s, s - m));
             p.drawLine(QPointF(m, 0.5 * s), QPointF(s - m, 0.5 * s));
         }},
        {QStringLiteral("ruler"),
         [](QPainter& p, qreal s) {
             // The ticks rise from the base at 0.70 to 0.62 and must stay below the slope. The
             // tightest is x = 0.58, where the slope is at about 0.56.
             p.drawPolygon(poly(s, {{0.22, 0.30}, {0.78, 0.70}, {0.22, 0.70}}));
             for (qreal x : {0.34, 0.46, 0.58}) p.drawLine(QPointF(x * s, 0.70 * s), QPointF(x * s, 0.62 * s));
         }},
        {QStringLiteral("box"),
         [](QPainter& p, qreal s) {
             const qreal m = 0.22 * s;
             p.drawRect(QRectF(m, 0.34 * s, s - 2 * m, 0.44 * s));
             p.drawLine(QPointF(m, 0.46 * s), QPointF(s - m, 0.46 * s));
         }},
    };
    return table;
}

// Draws into a bitmap of exactly `size` pixels a side, unlike a glyph, which is drawn anew for
// each size asked for. No value for a name without a drawing, which `icon_of` turns into a null
// icon.
std::optional<QIcon> painted(const QString& name, const QString& color, int size) {
    const auto it = drawings().find(name);
    if (it == drawings().end()) return std::nullopt;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // QImage leaves its memory uninitialised, so the background would otherwise hold random
    // pixels.
    image.fill(Qt::transparent);
    {
        // The inner block destroys the painter, which ends painting, before the image is converted
        // below.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen{QColor(color)};
        // Widths are in pixels and do not grow with `size`. The cross of "delete" is only two
        // strokes and gets a heavier pen.
        pen.setWidthF(name == QStringLiteral("delete") ? 2.0 : 1.7);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        it->second(p, size);
    }
    return QIcon(QPixmap::fromImage(image));
}

bool& font_enabled() {
    // A function-local static is set up on first use, so the switch already holds its value if
    // another file's static initialiser asks for an icon.
    static bool enabled = true;
    return enabled;
}

// Tries the glyph first, then the line drawing, then gives up with a null icon. Group colours
// apply to glyphs only; a drawing takes the caller's `color` even when the entry has its own.
QIcon icon_of(const QString& name, const QString& color, int size, bool force_color) {
    const IconSpecEntry* entry = icon_spec(name);
    if (entry && icon_font_available()) {
        // Unforced, "save" takes GROUP_FILE whatever the caller passes, while "undo" has no colour
        // and takes `color`. Forced, both take `color`.
        const QString glyph_color = force_color ? color : entry->color.value_or(color);
        // Can still be empty when the loaded font lacks this glyph; the drawing below then steps
        // in.
        if (auto icon = icon_font::icon(entry->glyph, QColor(glyph_color))) return *icon;
    }
    if (auto icon = painted(name, color, size)) return *icon;
    // Reached for names that have no drawing, such as "mirror" when the font is absent.
    return QIcon();
}

}  // namespace

// The switch is tested first, so while it is off this check does not trigger loading the font.
bool icon_font_available() { return font_enabled() && icon_font::loaded(); }

// Affects only icons made afterwards; those already handed out keep their glyph or bitmap.
void set_icon_font_enabled(bool enabled) { font_enabled() = enabled; }

// Names come in the map's sorted order, from "block" to "undo". The list is built once, so the
// reference stays valid.
const std::vector<QString>& painted_icon_names() {
    static const std::vector<QString> names = [] {
        std::vector<QString> out;
        for (const auto& [name, drawing] : drawings()) out.push_back(name);
        return out;
    }();
    return names;
}

// `color` is only a fallback for glyphs whose entry has its own, and `size` matters only for line
// drawings.
QIcon make_icon(const QString& name, const QString& color, int size) { return icon_of(name, color, size, false); }

// The caller's colour wins over the entry's, for places where the group colour would not do.
QIcon make_icon_colored(const QString& name, const QString& color, int size) {
    return icon_of(name, color, size, true);
}

}  // namespace pelmio
