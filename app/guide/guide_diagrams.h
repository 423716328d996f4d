#pragma once
// The small explanatory pictures of the guide, drawn by code at the size
// asked so that they stay sharp: how a tool is operated (click order as
// numbered badges, the result in the tool's colour) and a few general ideas.
// Every picture is drawn in a design area of 226 × 138 units, y downwards,
// scaled to the image; the palette of a call travels with that call.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPen>
#include <QPointF>
#include <QString>

#include <optional>
#include <vector>

class QPainter;

namespace pelmio {

/// The four colours of a palette.
struct DiagramPalette {
    QColor bg, grid, text, hint;
};

/// The palette of `theme`: "light", else "dark".
const DiagramPalette& diagram_palette(const QString& theme);

/// The blue shared by both palettes.
inline const QColor DIAGRAM_ACCENT{0x3b, 0x82, 0xf6};

/// Design size of every picture.
inline constexpr int DIAGRAM_W = 226;
inline constexpr int DIAGRAM_H = 138;
/// Grid spacing in image pixels, whatever the size asked.
inline constexpr int DIAGRAM_GRID = 22;

using DiagramFunction = void (*)(QPainter&, const DiagramPalette&);

struct DiagramEntry {
    const char* key;
    DiagramFunction draw;
};

/// The 26 pictures in catalogue order.
const std::vector<DiagramEntry>& diagram_catalogue();

/// A new `w` × `h` picture of `name` in the palette of `theme` ("light", else
/// dark); nothing for a name not in the catalogue. A picture whose drawing
/// fails throws after its painter has ended.
std::optional<QImage> make_diagram(const QString& name, int w = DIAGRAM_W, int h = DIAGRAM_H,
                                   const QString& theme = QStringLiteral("dark"));

// Drawing primitives, in design units ------------------------------------
/// Round caps and joins, no fill.
QPen diagram_pen(const QColor& color, double width = 2.2, bool dashed = false);
/// "Meiryo UI" (or its installed stand-in) at `size` + 3 pixels.
QFont diagram_font(int size = 8, bool bold = false);
/// The click-order number `n` in a filled circle of radius 9.
void badge(QPainter& p, QPointF at, int n, const QColor& color = DIAGRAM_ACCENT);
/// A text whose baseline starts at `at`; the palette's hint colour unless given.
void label(QPainter& p, const DiagramPalette& palette, QPointF at, const QString& text,
            std::optional<QColor> color = std::nullopt, int size = 8, bool bold = false);
/// A line with a two-stroke head at `to`; the palette's hint colour unless given.
void arrow(QPainter& p, const DiagramPalette& palette, QPointF from, QPointF to,
            std::optional<QColor> color = std::nullopt);

} // namespace pelmio
