#include "modules/pdf/raster_redraw/output.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/base/log.h"
#include "core/text/text_style_edits.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/document/blocks.h"
#include "dxf/document/tables.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/hatch.h"
#include "dxf/named/images.h"
#include "dxf/named/table_rows.h"
#include "dxf/patterns/patterns.h"
#include "modules/pdf/raster_redraw/perception.h"
#include "modules/state/image_attach/codec_library.h"
#include "modules/state/image_attach/image_attach.h"

namespace pelmio::raster_redraw {

namespace fs = std::filesystem;

namespace {

constexpr const char* HATCH_PATTERN = "ANSI31";
constexpr const char* TODO_ELEMENT_LABEL = "未回収: 図形?";
constexpr const char* TODO_UNKNOWN_LABEL = "未回収: 要確認";
constexpr const char* UNDERLAY_SUFFIX = "_下絵";

dxf::Vec3 at(const dxf::Vec2& p) { return {p.x, p.y, 0.0}; }

/// The layer's name as the drawing spells it; made with `colour` when the
/// drawing has no layer of that name in any case.
std::string ensure_layer(dxf::Document& doc, const std::string& name, int colour) {
    if (const dxf::RowPtr row = doc.layers().find(name)) return row->name();
    dxf::Layer(doc.layers().add(name)).set_color(colour);
    return name;
}

std::string ensure_text_style(dxf::Document& doc) {
    if (const dxf::RowPtr row = doc.styles().find(REDRAW_TEXT_STYLE)) return row->name();
    const dxf::RowPtr row = doc.styles().add(REDRAW_TEXT_STYLE);
    set_font_data(*row, {"MS ゴシック", REDRAW_TEXT_FONT, REDRAW_TEXT_FAMILY, true});
    return REDRAW_TEXT_STYLE;
}

/// The first name of the underlay picture not taken in `folder`, opened for
/// writing without ever replacing a file; nothing when none can be made.
std::pair<fs::path, std::FILE*> open_free_underlay(const fs::path& folder, const std::string& stem) {
    for (int k = 1; k < 1000; ++k) {
        const std::string name = stem + UNDERLAY_SUFFIX + (k == 1 ? "" : "_" + std::to_string(k)) + ".png";
        const fs::path candidate = folder / fs::path(name);
        std::error_code ec;
        if (fs::exists(fs::symlink_status(candidate, ec))) continue;
        // "x": the open fails rather than replace a file made meanwhile.
        std::FILE* file = std::fopen(candidate.c_str(), "wbx");
        if (file) return {candidate, file};
        if (errno == EEXIST) continue;
        log_line("redraw", "下絵を書けません: " + candidate.string() + ": " + std::strerror(errno));
        return {{}, nullptr};
    }
    log_line("redraw", "下絵の空いた名前がありません: " + (folder / fs::path(stem)).string());
    return {{}, nullptr};
}

void add_hatch_of(dxf::BlockLayout& msp, const dxf::Document& doc, const RedrawResult::Hatch& h,
                  const std::string& layer, double pattern_scale) {
    auto hatch = dxf::add_hatch(msp, 256, {{"layer", layer}});
    const dxf::patterns::PatternTable table = dxf::patterns::table_for(doc);
    hatch->set_pattern_fill(HATCH_PATTERN, pattern_scale, 0.0, dxf::patterns::pattern_definition(HATCH_PATTERN, table));
    if (h.kind == "circle") {
        if (!(h.r > 0.0) || !std::isfinite(h.r) || !std::isfinite(h.center.x) || !std::isfinite(h.center.y))
            throw std::invalid_argument("a hatched circle needs a finite positive radius");
        dxf::HatchPath& path = hatch->add_edge_path();
        dxf::HatchEdge arc;
        arc.type = dxf::HatchEdge::Arc;
        arc.center = h.center;
        arc.radius = h.r;
        arc.start_angle = 0.0;
        arc.end_angle = 360.0;
        arc.ccw = true;
        path.edges.push_back(arc);
    } else {
        const dxf::Box& b = h.bbox;
        hatch->add_polyline_path({{b.xmin, b.ymin, 0}, {b.xmax, b.ymin, 0}, {b.xmax, b.ymax, 0}, {b.xmin, b.ymax, 0}},
                                 dxf::HatchPath::External, true);
    }
}

} // namespace

cv::Mat build_underlay_png(const cv::Mat& grey, const cv::Mat& ink, double f) {
    if (grey.size() != ink.size())
        throw std::invalid_argument("build_underlay_png: the page and its ink mask differ in size");
    if (grey.empty()) return {};
    if (grey.type() != CV_8UC1 || ink.type() != CV_8UC1)
        throw std::invalid_argument("build_underlay_png: a grey page and a one-channel mask are needed");
    cv::Mat kept = despeckle(ink, f, UNDERLAY_MIN_AREA_PX2);
    const int w = grey.cols, h = grey.rows;
    const int ex = static_cast<int>(FRAME_EDGE_FRAC * w), ey = static_cast<int>(FRAME_EDGE_FRAC * h);
    const int ty = static_cast<int>(FRAME_TITLE_FRAC * h);
    const int bottom = std::max(ey, ty);
    cv::Mat picture(grey.size(), CV_8U, cv::Scalar(255));
    for (int r = ey; r < h - bottom; ++r) {
        const std::uint8_t* g = grey.ptr<std::uint8_t>(r);
        const std::uint8_t* k = kept.ptr<std::uint8_t>(r);
        std::uint8_t* o = picture.ptr<std::uint8_t>(r);
        for (int c = ex; c < w - ex; ++c)
            if (k[c]) o[c] = static_cast<std::uint8_t>(255.0 - (255.0 - g[c]) * UNDERLAY_INK_ATTEN);
    }
    const int longer = std::max(w, h);
    if (longer <= UNDERLAY_MAX_SIDE_PX) return picture;
    const double k = static_cast<double>(UNDERLAY_MAX_SIDE_PX) / longer;
    const cv::Size size(std::max(2, static_cast<int>(w * k)), std::max(2, static_cast<int>(h * k)));
    cv::Mat reduced;
    cv::resize(picture, reduced, size, 0, 0, cv::INTER_AREA);
    return reduced;
}

std::vector<std::uint8_t> encode_underlay_png(const cv::Mat& picture) {
    if (picture.empty() || picture.type() != CV_8UC1) return {};
    cv::Mat clear(picture.size(), CV_8UC4, cv::Scalar(0, 0, 0, 0));
    constexpr int ink = UNDERLAY_INK_GREY;
    for (int r = 0; r < picture.rows; ++r) {
        const std::uint8_t* v = picture.ptr<std::uint8_t>(r);
        cv::Vec4b* o = clear.ptr<cv::Vec4b>(r);
        for (int c = 0; c < picture.cols; ++c) {
            if (v[c] == 255) continue;
            if (v[c] <= ink) {
                o[c] = {v[c], v[c], v[c], 255};
                continue;
            }
            // Over white, 255 · (1 − a) + ink · a gives the picture's grey back.
            const double a = (255.0 - v[c]) / (255.0 - ink);
            const auto alpha = static_cast<std::uint8_t>(std::lround(255.0 * a));
            o[c] = {static_cast<std::uint8_t>(ink), static_cast<std::uint8_t>(ink), static_cast<std::uint8_t>(ink),
                    alpha};
        }
    }
    std::vector<std::uint8_t> png;
    try {
        if (!encode_image(".png", clear, png)) return {};
    } catch (const cv::Exception& e) {
        log_line("redraw", std::string("下絵を PNG にできません: ") + e.what());
        return {};
    }
    return png;
}

bool attach_underlay(dxf::Document& doc, const RedrawResult& result, const std::string& dxf_path) {
    if (!result.underlay_png || result.underlay_png->empty()) return false;
    try {
        const auto [page_w, page_h] = result.page_size_mm;
        if (!(page_w > 0.0) || !(page_h > 0.0) || !std::isfinite(page_w) || !std::isfinite(page_h)) {
            log_line("redraw", "下絵を置けません: 用紙の大きさがありません");
            return false;
        }
        const std::vector<std::uint8_t>& bytes = *result.underlay_png;
        const cv::Mat decoded = decode_image(bytes, cv::IMREAD_UNCHANGED);
        if (decoded.empty()) {
            log_line("redraw", "下絵の画像を読めません");
            return false;
        }
        const fs::path dxf = fs::path(dxf_path);
        if (!dxf.has_filename() || dxf.stem().empty()) {
            log_line("redraw", "下絵を置けません: 図面のファイル名がありません");
            return false;
        }
        const fs::path folder = dxf.has_parent_path() ? dxf.parent_path() : fs::path(".");
        auto [written, file] = open_free_underlay(folder, dxf.stem().string());
        if (!file) return false;
        const std::size_t put = std::fwrite(bytes.data(), 1, bytes.size(), file);
        const bool closed = std::fclose(file) == 0;
        if (put != bytes.size() || !closed) {
            log_line("redraw", "下絵を書けません: " + written.string());
            std::error_code ec;
            fs::remove(written, ec);
            return false;
        }

        const std::string layer = ensure_layer(doc, REDRAW_UNDERLAY_LAYER, 8);
        try {
            dxf::Layer(doc.layers().get(layer)).lock();
        } catch (const std::exception& e) {
            log_line("redraw", std::string("下絵の画層をロックできません: ") + e.what());
        }
        const auto [def, created] = ensure_image_def(
            doc, written.filename().string(), {static_cast<double>(decoded.cols), static_cast<double>(decoded.rows)});
        dxf::BlockLayout& msp = doc.modelspace();
        const dxf::EntityPtr image = dxf::add_image(msp, def, {0.0, 0.0, 0.0}, {page_w, page_h}, 0.0, {{"layer", layer}});
        const int clear = decoded.channels() == 4 ? FLAG_USE_TRANSPARENCY : 0;
        image->set("flags", static_cast<std::int64_t>(FLAG_SHOW_IMAGE | FLAG_SHOW_WHEN_NOT_ALIGNED | clear));
        // Drawn in file order: anything before the picture would be covered by it.
        msp.move_to(image, 0);
        return true;
    } catch (const std::exception& e) {
        log_line("redraw", std::string("下絵を付けられません: ") + e.what());
        return false;
    }
}

int add_redraw_to_doc(dxf::Document& doc, const RedrawResult& result) {
    dxf::BlockLayout& msp = doc.modelspace();
    const std::string solid = ensure_layer(doc, REDRAW_LAYER, 7);
    const std::string dash = ensure_layer(doc, REDRAW_DASH_LAYER, 8);
    const std::string dim = ensure_layer(doc, REDRAW_DIM_LAYER, 140);
    const std::string check = result.check_lines.empty() ? "" : ensure_layer(doc, REDRAW_CHECK_LAYER, 30);
    const std::string todo = result.todo_regions.empty() ? "" : ensure_layer(doc, REDRAW_TODO_LAYER, 6);
    const std::string text_layer = result.texts_mm.empty() ? "" : ensure_layer(doc, REDRAW_TEXT_LAYER, 5);
    const std::string frame_layer = result.frame ? ensure_layer(doc, REDRAW_FRAME_LAYER, 7) : "";
    if (!doc.linetypes().has(DASHED_LINETYPE))
        dxf::add_linetype(doc, DASHED_LINETYPE, {7.6, 6.35, -1.25}, "Dashed __ __ __");
    const bool any_text = !result.todo_regions.empty() || !result.texts_mm.empty() || result.frame;
    const std::string style = any_text ? ensure_text_style(doc) : "";
    const auto text_attribs = [&](const std::string& layer, const dxf::Vec2& insert, double height, double rotation) {
        return dxf::DxfAttribs{{"layer", layer}, {"style", style}, {"insert", at(insert)}, {"height", height},
                               {"rotation", rotation}};
    };

    int count = 0;
    const std::set<int> checks(result.check_lines.begin(), result.check_lines.end());
    for (std::size_t i = 0; i < result.lines_mm.size(); ++i) {
        const RedrawResult::Line& l = result.lines_mm[i];
        const bool dashed = l.style == "dashed";
        dxf::DxfAttribs attribs{{"layer", checks.count(static_cast<int>(i)) ? check : dashed ? dash : solid}};
        if (dashed) attribs["linetype"] = std::string(DASHED_LINETYPE);
        dxf::add_line(msp, at(l.line.a), at(l.line.b), attribs);
        ++count;
    }
    for (const dxf::Circle& c : result.circles_mm) {
        dxf::add_circle(msp, at(c.center), c.radius, {{"layer", solid}});
        ++count;
    }
    for (const RedrawResult::ArcItem& a : result.arcs_mm) {
        const bool dashed = a.style == "dashed";
        dxf::DxfAttribs attribs{{"layer", dashed ? dash : solid}};
        if (dashed) attribs["linetype"] = std::string(DASHED_LINETYPE);
        const dxf::Arc ccw = a.arc.counter_clockwise();
        const double start = ccw.start * 180.0 / dxf::PI, end = (ccw.start + ccw.sweep) * 180.0 / dxf::PI;
        dxf::add_arc(msp, at(ccw.center), ccw.radius, start, end, true, attribs);
        ++count;
    }
    for (const RedrawResult::Dim& d : result.dims_mm) {
        try {
            dxf::DimOptions options;
            options.dxfattribs = {{"layer", dim}};
            dxf::DimStyleOverride ovr = dxf::add_linear_dim(msp, at(d.base), at(d.p1), at(d.p2), d.angle, options);
            dxf::render(ovr);
            ++count;
        } catch (const std::exception& e) {
            log_line("redraw", std::string("寸法を作れないため飛ばします: ") + e.what());
        }
    }
    const double page_w = result.page_size_mm.first;
    for (const RedrawResult::TodoRegion& r : result.todo_regions) {
        if (r.kind != "element" && r.kind != "unknown") continue;
        const dxf::Box& b = r.bbox_mm;
        dxf::add_lwpolyline(msp, {{b.xmin, b.ymin}, {b.xmax, b.ymin}, {b.xmax, b.ymax}, {b.xmin, b.ymax}}, "xy", true,
                            {{"layer", todo}});
        const double th = std::max(2.0, 0.01 * std::max(page_w, 1.0));
        dxf::add_text(msp, r.kind == "element" ? TODO_ELEMENT_LABEL : TODO_UNKNOWN_LABEL,
                      text_attribs(todo, {b.xmin, b.ymax + 0.4 * th}, th, 0.0));
        count += 2;
    }
    const double pattern_scale = std::max(0.5, 0.004 * page_w);
    for (const RedrawResult::Hatch& h : result.hatches_mm) {
        try {
            add_hatch_of(msp, doc, h, solid, pattern_scale);
            ++count;
        } catch (const std::exception& e) {
            log_line("redraw", std::string("ハッチングを作れないため飛ばします: ") + e.what());
            continue;
        }
        if (h.kind == "rect") {
            const dxf::Box& b = h.bbox;
            dxf::add_lwpolyline(msp, {{b.xmin, b.ymin}, {b.xmax, b.ymin}, {b.xmax, b.ymax}, {b.xmin, b.ymax}}, "xy",
                                true, {{"layer", solid}});
        }
    }
    for (const RedrawResult::Text& t : result.texts_mm) {
        dxf::add_text(msp, t.text, text_attribs(text_layer, t.insert, t.height, t.rotation.value_or(0)));
        ++count;
    }
    if (result.frame) {
        for (const dxf::Segment& l : result.frame->lines) {
            dxf::add_line(msp, at(l.a), at(l.b), {{"layer", frame_layer}});
            ++count;
        }
        for (const RedrawResult::Text& t : result.frame->texts) {
            dxf::add_text(msp, t.text, text_attribs(frame_layer, t.insert, t.height, 0.0));
            ++count;
        }
    }
    return count;
}

} // namespace pelmio::raster_redraw
