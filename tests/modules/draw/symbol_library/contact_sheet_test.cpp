// A contact sheet of every symbol's preview (and the paper symbols of the
// lighting fixtures), painted as the panel's previews are: outlines, fills,
// texts, the base point as a red cross. The picture is written for a person
// to look at; the checks hold what can be told without looking.
#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "modules/draw/symbol_library/placement_scale.h"

namespace {

using namespace pelmio::symbol_library;
namespace fs = std::filesystem;

// Pixels per side of a cell. With 15 columns the sheet is 2550 pixels wide.
constexpr int CELL = 170;
constexpr int COLUMNS = 15;
// Pixels given to the longer side of a shape. Centred 75 below the cell's top, it ends at 135 at
// the latest, above the caption, which starts at 170 - 28 = 142.
constexpr double DRAW = 120.0;

// Qt keeps references to `argc` and `argv` for the life of the application, so they are static
// like the application itself. The platform has to be chosen before the constructor runs; a value
// already set in the environment wins. Fonts and text painting need this object, so the test calls
// it first.
QGuiApplication& gui() {
    static int argc = 1;
    static char name[] = "contact_sheet";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    return app;
}

/// Paints one symbol into the cell whose top-left corner is (x0, y0).
void paint_symbol(QPainter& p, const std::string& caption, const Prims& shape, int x0, int y0) {
    // The box takes in the texts too, so a note beside the shape makes the whole symbol smaller.
    // Without a box the cell stays empty, with no caption either.
    const std::optional<Box> box = bbox_of_polylines(prims_polylines(shape));
    if (!box) return;
    // The lower bound keeps the division below from hitting zero when the shape has no extent. A
    // shape 5 by 3 gets k = 120 / 5 = 24 and is drawn 120 by 72 pixels.
    const double span = std::max({box->xmax - box->xmin, box->ymax - box->ymin, 1e-9});
    const double k = DRAW / span;
    const double cx = (box->xmin + box->xmax) / 2, cy = (box->ymin + box->ymax) / 2;
    // The y term is subtracted because y grows upwards in a symbol and downwards in an image.
    const auto at = [&](Vec2 v) { return QPointF(x0 + CELL / 2.0 + (v.x - cx) * k, y0 + 75 - (v.y - cy) * k); };
    p.setPen(QPen(Qt::black, 1.2));
    for (const Prim& prim : shape) {
        if (prim.kind == "T") {
            const double h = prim.v[2] * k;
            QFont font("IPAGothic");
            // The floor of 4 keeps a tiny text from asking Qt for a pixel size of zero, which it
            // does not accept.
            font.setPixelSize(std::max(4, static_cast<int>(h)));
            p.setFont(font);
            const QPointF c = at({prim.v[0], prim.v[1]});
            // Half the width of the text's rectangle. It is generous, so that centring decides
            // where the text lands: three characters get 2 × 2.4h = 4.8h.
            const double w = h * 0.8 * std::max(1.0, char_count(prim.text));
            p.drawText(QRectF(c.x() - w, c.y() - h, 2 * w, 2 * h), Qt::AlignCenter, QString::fromStdString(prim.text));
            continue;
        }
        // One prim at a time, because the kind that decides about filling is lost once everything
        // is polylines.
        for (const Polyline& line : prims_polylines({prim})) {
            QPolygonF poly;
            for (const Vec2& v : line) poly << at(v);
            if (prim.kind == "H" || prim.kind == "HA" || prim.kind == "S") {
                // Filling closes the path by itself, while the polyline drawn afterwards shows
                // only the sides that are really there.
                QPainterPath path;
                path.addPolygon(poly);
                p.fillPath(path, Qt::black);
            }
            p.drawPolyline(poly);
        }
    }
    // Painted after the shape so that the cross stays visible on filled areas.
    const QPointF base = at({0, 0});
    p.setPen(QPen(Qt::red, 1.5));
    p.drawLine(base + QPointF(-5, 0), base + QPointF(5, 0));
    p.drawLine(base + QPointF(0, -5), base + QPointF(0, 5));
    p.setPen(Qt::darkBlue);
    QFont small("IPAGothic");
    small.setPixelSize(10);
    p.setFont(small);
    p.drawText(QRectF(x0, y0 + CELL - 28, CELL, 28), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
               QString::fromStdString(caption));
}

TEST(SymbolContactSheet, PaintsEverySymbolWithItsLabelsInside) {
    gui();
    std::vector<std::pair<std::string, Prims>> cells;
    for (const Symbol* s : symbols()) cells.emplace_back(s->id + " " + s->name, s->prims);
    for (const Symbol* s : symbols())
        if (!s->paper_prims.empty()) cells.emplace_back(s->id + " (paper)", symbol_for_placement(*s, "paper").prims);
    // 202 symbols and the 7 paper symbols of the lighting fixtures.
    ASSERT_EQ(cells.size(), 209u);

    // Rounds up so that a part-filled last row gets its space: (209 + 14) / 15 gives 14 rows.
    const int rows = static_cast<int>((cells.size() + COLUMNS - 1) / COLUMNS);
    QImage sheet(COLUMNS * CELL, rows * CELL, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const int x0 = static_cast<int>(i % COLUMNS) * CELL, y0 = static_cast<int>(i / COLUMNS) * CELL;
        painter.setPen(QColor(220, 220, 220));
        painter.drawRect(x0, y0, CELL - 1, CELL - 1);
        paint_symbol(painter, cells[i].first, cells[i].second, x0, y0);

        // a label centred on the shape stays inside the shape's outline box
        Prims body;
        // Texts are left out here, or a label that sticks out would widen the very box it is
        // checked against.
        for (const Prim& p : cells[i].second)
            if (p.kind != "T") body.push_back(p);
        const std::optional<Box> outline = bbox_of_polylines(prims_polylines(body));
        ASSERT_TRUE(outline.has_value()) << cells[i].first;
        for (const Prim& p : cells[i].second) {
            // Texts whose position lies outside the outline are notes beside the shape and are not
            // expected to fit.
            if (p.kind != "T" || !outline->contains({p.v[0], p.v[1]})) continue;
            // The label's extent is what `prims_polylines` gives for a text, not the font's own
            // metrics, so the check does not depend on the installed fonts.
            const std::optional<Box> label = bbox_of_polylines(prims_polylines({p}));
            const bool centred_on_body = std::abs(p.v[0] - (outline->xmin + outline->xmax) / 2) < 1e-9 &&
                                         std::abs(p.v[1] - (outline->ymin + outline->ymax) / 2) < 1e-9;
            if (centred_on_body) {
                EXPECT_TRUE(outline->encloses(*label)) << cells[i].first << " " << p.text;
            }
        }
    }
    // The painter has to let go of the image before it is saved.
    painter.end();
    // The name is fixed, so a new run replaces the last picture instead of piling up files.
    const fs::path out = fs::temp_directory_path() / "pelmio_symbol_contact_sheet.png";
    ASSERT_TRUE(sheet.save(QString::fromStdString(out.string()))) << out;
    std::cout << "[contact sheet] " << out.string() << "\n";
}

} // namespace
