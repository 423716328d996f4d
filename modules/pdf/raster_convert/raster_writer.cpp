/*
 * Turns one conversion result into DXF entities in a document's model space and returns how many
 * were added. The header records go in first, then one of two routes runs: plain segments become
 * lines on a single layer, or, when primitives are present, those are written instead, each kind
 * in turn. Coordinates are already real millimetres, so only paper sizes such as text heights and
 * dash lengths are multiplied by the scale denominator. Layers, the linetype and the dimension
 * style are set up just before the entities that name them. The axis grid comes last, because it
 * works on the document as filled so far.
 */
#include "modules/pdf/raster_convert/raster_writer.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/document/blocks.h"
#include "dxf/document/tables.h"
#include "dxf/entities/factories.h"
#include "dxf/io/ascii.h"
#include "dxf/named/table_rows.h"
#include "modules/annotate/axis_grid/axis_grid.h"
#include "modules/pdf/pdf_scale/pdf_scale.h"
#include "modules/pdf/raster_vectorizer/skeleton.h"

namespace pelmio::raster_convert {

namespace rv = raster_vectorizer;

namespace {

constexpr const char* DASHED = "DASHED";

// A layer that already exists keeps its colour; the colour applies only on creation, so repeated
// calls are harmless.
void ensure_layer(dxf::Document& doc, const std::string& name, int colour) {
    if (!doc.layers().has(name)) dxf::Layer(doc.layers().add(name)).set_color(colour);
}

dxf::Vec3 at(const dxf::Vec2& p) { return {p.x, p.y, 0.0}; }

dxf::PointList points_of(const std::vector<dxf::Vec2>& pts) {
    dxf::PointList out;
    out.reserve(pts.size());
    for (const dxf::Vec2& p : pts) out.push_back({p.x, p.y});
    return out;
}

// The width is paper millimetres snapped to a DXF lineweight, so it is not multiplied by the scale
// as lengths are.
dxf::DxfAttribs weighted(const std::string& layer, double width_mm) {
    return {{"layer", layer}, {"lineweight", static_cast<std::int64_t>(rv::nearest_lineweight(width_mm))}};
}

// Creates the style or reopens an existing one, and sets the values below either way, so they
// follow the `d` of the current run. Paper sizes are multiplied by `d`: at 1:100 the 2.5 mm text
// becomes 250 units high.
void set_redraw_dimstyle(dxf::Document& doc, double d) {
    dxf::DimStyle style = doc.dimstyles().has(REDRAW_DIMSTYLE) ? dxf::DimStyle(doc, REDRAW_DIMSTYLE)
                                                               : dxf::new_dimstyle(doc, REDRAW_DIMSTYLE);
    style.set("dimtxt", 2.5 * d);
    // A tick size above zero makes DXF draw oblique strokes in place of arrowheads.
    style.set("dimtsz", 1.0 * d);
    style.set("dimexo", 0.625 * d);
    style.set("dimexe", 1.25 * d);
    style.set("dimdec", std::int64_t{0});
    // The geometry is at real size, so measured lengths need no further factor.
    style.set("dimlfac", 1.0);
}

int write_dims(dxf::Document& doc, const std::vector<rv::PrimsMm::Dim>& dims, double d) {
    dxf::BlockLayout& msp = doc.modelspace();
    ensure_layer(doc, REDRAW_DIM_LAYER, 140);
    set_redraw_dimstyle(doc, d);
    for (const rv::PrimsMm::Dim& dim : dims) {
        // The try sits inside the loop, so one dimension that cannot be built does not stop the
        // others; its text is placed at the first measured point instead.
        try {
            dxf::DimOptions options;
            options.text = dim.text;
            options.dimstyle = REDRAW_DIMSTYLE;
            options.dxfattribs = {{"layer", std::string(REDRAW_DIM_LAYER)}};
            dxf::DimStyleOverride ovr = dxf::add_linear_dim(msp, at(dim.base), at(dim.p1), at(dim.p2), dim.angle, options);
            dxf::render(ovr);
        } catch (const std::exception& e) {
            std::cerr << "[raster] 寸法を作れないため文字で置きます (" << dim.text << "): " << e.what() << '\n';
            dxf::add_text(msp, dim.text, {{"layer", std::string(REDRAW_DIM_LAYER)}, {"height", 2.5 * d}, {"insert", at(dim.p1)}});
        }
    }
    // Each dimension counts once, whether it became a dimension or the fallback text.
    return static_cast<int>(dims.size());
}

// Adds the grid's entities to `count` and stores the outcome in the statistics. An exception
// leaves `count` unchanged and is stored under "error", so the entities already written still get
// reported.
void run_axis_grid(dxf::Document& doc, rv::RasterConvertResult& result, int& count) {
    nlohmann::json record;
    try {
        const AxisGridResult grid = axis_grid::generate(doc);
        nlohmann::json xs = nlohmann::json::array(), ys = nlohmann::json::array();
        for (const AxisCand& a : grid.axes_v) xs.push_back(a.label);
        for (const AxisCand& a : grid.axes_h) ys.push_back(a.label);
        const auto& s = grid.stats;
        record = {{"x", xs},
                  {"y", ys},
                  {"strict", s.strict},
                  {"reason", s.reason},
                  {"n_bubble", s.n_bubble},
                  {"n_wall", s.n_wall},
                  {"n_chain", s.n_chain},
                  {"n_axes_v", s.n_axes_v},
                  {"n_axes_h", s.n_axes_h},
                  {"n_entities", s.n_entities}};
        count += static_cast<int>(grid.handles.size());
    } catch (const std::exception& e) {
        record = {{"error", e.what()}};
    }
    result.stats["axis_grid"] = record;
}

} // namespace

std::string raster_xform_text(int dpi, double px_to_mm) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d|%.6f", dpi, px_to_mm);
    return buf;
}

// The upper limit is applied last and wins over the floor of 1.0. At 1:100 a box 400 high gets
// 200, one 1000 high gets 350 rather than 500, and one 1 high gets 1.0.
double todo_label_height(double box_height, double scale_denom) {
    return std::min(3.5 * scale_denom, std::max(0.5 * box_height, 1.0));
}

int add_result_to_modelspace(dxf::Document& doc, rv::RasterConvertResult& result, const std::string& layer) {
    dxf::BlockLayout& msp = doc.modelspace();
    ensure_layer(doc, layer, 7);
    if (!result.source_pdf.empty())
        pdf_scale::put_header_record(doc.header(), "raster", RASTER_SRC_VAR,
                                     result.source_pdf + "|" + std::to_string(result.source_page) + "|" +
                                         result.source_mode);
    if (result.px_to_mm > 0.0)
        pdf_scale::put_header_record(doc.header(), "raster", RASTER_XFORM_VAR,
                                     raster_xform_text(result.source_dpi > 0 ? result.source_dpi : 300, result.px_to_mm));

    // Without primitives this route ends here: no dimensions, texts or axis grid. With them,
    // `segments_mm` is not written.
    if (!result.prims_mm) {
        const dxf::DxfAttribs on_layer{{"layer", layer}};
        for (const dxf::Segment& s : result.segments_mm) dxf::add_line(msp, at(s.a), at(s.b), on_layer);
        return static_cast<int>(result.segments_mm.size());
    }

    const rv::PrimsMm& p = *result.prims_mm;
    // With no known scale the paper sizes are used unmultiplied.
    const double d = result.scale_denom.value_or(1.0);
    int count = 0;
    for (const rv::PrimsMm::Line& l : p.lines) {
        dxf::DxfAttribs attribs = weighted(layer, l.width);
        if (l.linetype == DASHED) {
            // The pattern gives its total length first, then the dash and the gap as a negative
            // number. Scaled by `d`, a 1:100 drawing shows dashes of 300 and gaps of 150 units.
            if (!doc.linetypes().has(DASHED)) dxf::add_linetype(doc, DASHED, {4.5, 3.0, -1.5}, "Dashed __ __ __");
            attribs["linetype"] = std::string(DASHED);
            attribs["ltscale"] = d;
        }
        dxf::add_line(msp, at(l.start), at(l.end), attribs);
        ++count;
    }
    for (const rv::PrimsMm::Arc& a : p.arcs) {
        dxf::add_arc(msp, at(a.centre), a.radius, a.start_angle, a.end_angle, true, weighted(layer, a.width));
        ++count;
    }
    for (const rv::PrimsMm::Circle& c : p.circles) {
        dxf::add_circle(msp, at(c.centre), c.radius, weighted(layer, c.width));
        ++count;
    }
    for (const rv::PrimsMm::Poly& poly : p.polys) {
        dxf::add_lwpolyline(msp, points_of(poly.points), "xy", poly.closed, weighted(layer, poly.width));
        ++count;
    }
    // Either list may be absent or empty; the check layer is made only when there is something to
    // put on it.
    const bool has_checks = (p.check_lines && !p.check_lines->empty()) || (p.check_polys && !p.check_polys->empty());
    if (has_checks) {
        ensure_layer(doc, REDRAW_CHECK_LAYER, 30);
        for (const rv::PrimsMm::CheckLine& l : p.check_lines.value_or(std::vector<rv::PrimsMm::CheckLine>{})) {
            dxf::add_line(msp, at(l.start), at(l.end), weighted(REDRAW_CHECK_LAYER, l.width));
            ++count;
        }
        for (const rv::PrimsMm::CheckPoly& l : p.check_polys.value_or(std::vector<rv::PrimsMm::CheckPoly>{})) {
            dxf::add_lwpolyline(msp, points_of(l.points), "xy", false, weighted(REDRAW_CHECK_LAYER, l.width));
            ++count;
        }
    }
    if (p.dims && !p.dims->empty()) count += write_dims(doc, *p.dims, d);
    if (p.texts) {
        for (const rv::PrimsMm::Text& t : *p.texts) {
            // One arm of the conditional is a temporary, so the result is a temporary string too,
            // kept alive by the const reference.
            const std::string& on = t.layer.empty() ? std::string(REDRAW_TEXT_LAYER) : t.layer;
            // DXF layer names ignore case, so the comparison does as well; the colour matters only
            // if the layer has yet to be made.
            const std::string folded = dxf::ascii_lower(on);
            const bool dim = folded == dxf::ascii_lower(REDRAW_DIM_LAYER);
            const bool check = folded == dxf::ascii_lower(REDRAW_CHECK_LAYER);
            ensure_layer(doc, on, dim ? 140 : check ? 30 : 7);
            dxf::add_text(msp, t.text,
                          {{"layer", on}, {"height", t.height}, {"rotation", static_cast<double>(t.rotation)},
                           {"insert", at(t.insert)}});
            ++count;
        }
    }
    if (p.todo && !p.todo->empty()) {
        ensure_layer(doc, REDRAW_TODO_LAYER, 6);
        const dxf::DxfAttribs on_todo{{"layer", std::string(REDRAW_TODO_LAYER)}};
        for (const dxf::Box& b : *p.todo) {
            const double x0 = b.xmin, y0 = b.ymin, x1 = b.xmax, y1 = b.ymax;
            dxf::add_lwpolyline(msp, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, "xy", true, on_todo);
            // The label starts at the box's left edge, 0.3 of its height above the top. For a box
            // 400 high at 1:100 that is 200 high and 60 above.
            const double h = todo_label_height(y1 - y0, d);
            dxf::add_text(msp, TODO_LABEL,
                          {{"layer", std::string(REDRAW_TODO_LAYER)}, {"height", h}, {"insert", dxf::Vec3{x0, y1 + 0.3 * h, 0.0}}});
            count += 2;
        }
    }
    // Tests presence, not content: an empty dimension list still runs the grid, while an absent
    // one skips it.
    if (p.dims) run_axis_grid(doc, result, count);
    return count;
}

} // namespace pelmio::raster_convert
