#include "modules/pdf/shape_check/shape_check.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "core/base/log.h"
#include "core/base/trim.h"
#include "core/base/user_error.h"
#include "dxf/document/blocks.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/entities/hatch.h"
#include "dxf/geometry/make_path.h"
#include "dxf/model/type_ids.h"
#include "modules/pdf/pdf_layers/pdf_layers.h"
#include "modules/pdf/shape_check/grow.h"
#include "modules/pdf/shape_check/pixel_clip.h"

namespace pelmio::shape_check {

namespace {

namespace T = dxf::type_ids;
using pdf_backend::Matrix;
using pdf_backend::PagePoint;
using pdf_backend::Rect;

/// The vertices of a straight-edged LWPOLYLINE in its plain plane, read as
/// stored so that a point that is not a number breaks only its own edges;
/// false when the polyline needs the general path (bulges, another plane).
bool straight_outline(const dxf::Entity& e, std::vector<dxf::Vec2>& out) {
    const auto* pl = dynamic_cast<const dxf::LWPolyline*>(&e);
    if (!pl || e.has(dxf::keys::lwpolyline.EXTRUSION)) return false;
    for (const dxf::LwVertex& v : pl->vertices())
        if (v.bulge != 0.0) return false;
    for (const dxf::LwVertex& v : pl->vertices()) out.push_back({v.x, v.y});
    const bool closed = (e.get_int(dxf::keys::lwpolyline.FLAGS, 0) & 1) != 0;
    if (closed && out.size() > 1 && (out.back().x != out.front().x || out.back().y != out.front().y))
        out.push_back(out.front());
    return true;
}

constexpr double LIGHT = SHAPE_INK_THRESHOLD / 255.0;
/// The page's strokes are rendered at least this wide: a hairline thinner
/// than a pixel comes out of the anti-aliased picture as grey above the ink
/// threshold, while the converted line it matches is drawn a pixel wide and
/// would count as surplus.
constexpr double REFERENCE_MIN_LINE_PX = 1.0;

double round_even(double v) { return std::nearbyint(v); }
double round_to(double v, int decimals) {
    const double f = std::pow(10.0, decimals);
    return std::nearbyint(v * f) / f;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// The mean of the three components of six hex digits, 0 to 1; none when unreadable.
std::optional<double> hex_brightness(std::string_view six) {
    if (six.size() < 6) return std::nullopt;
    int sum = 0;
    for (int k = 0; k < 3; ++k) {
        const int hi = hex_digit(six[2 * k]), lo = hex_digit(six[2 * k + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        sum += hi * 16 + lo;
    }
    return sum / 3.0 / 255.0;
}

bool excluded_layer(std::string_view layer) {
    for (std::string_view prefix : SHAPE_EXCLUDE_LAYER_PREFIXES)
        if (layer.starts_with(prefix)) return true;
    return false;
}

bool excluded_type(dxf::TypeId id) {
    return id == T::TEXT || id == T::MTEXT || id == T::HATCH || id == T::INSERT || id == T::DIMENSION;
}

std::int64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

/// The box of the four corners of `r` mapped by `m`.
Rect mapped_box(const Rect& r, const Matrix& m) {
    const PagePoint corners[] = {PagePoint{r.x0, r.y0} * m, PagePoint{r.x1, r.y0} * m, PagePoint{r.x0, r.y1} * m,
                             PagePoint{r.x1, r.y1} * m};
    Rect out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const PagePoint& c : corners) {
        out.x0 = std::min(out.x0, c.x);
        out.y0 = std::min(out.y0, c.y);
        out.x1 = std::max(out.x1, c.x);
        out.y1 = std::max(out.y1, c.y);
    }
    return out;
}

/// What is masked, in display points.
struct Masks {
    std::vector<Rect> boxes;
    std::vector<std::vector<PagePoint>> polygons;
};

void gather_text_boxes(const pdf_backend::PageAccess& page, const Matrix& rot, Masks& masks) {
    try {
        pdf_backend::TextDict dict;
        try {
            dict = page.get_text_dict(pdf_backend::TextKind::dict_all);
        } catch (const std::exception&) {
            log_caught("shape", "the page's hidden text could not be read; its visible text is masked");
            dict = page.get_text_dict(pdf_backend::TextKind::dict);
        }
        for (const pdf_backend::TextBlock& block : dict.blocks) {
            if (block.type != 0) continue;
            for (const pdf_backend::TextLine& line : block.lines)
                for (const pdf_backend::TextSpan& span : line.spans) masks.boxes.push_back(mapped_box(span.bbox, rot));
        }
    } catch (const std::exception&) {
        log_caught("shape", "the page's text could not be read for the masks");
    }
}

void gather_fill_polygons(const pdf_backend::PageAccess& page, const Matrix& rot, Masks& masks) {
    try {
        const Rect pr = page.rect();
        const double page_area = pr.width() * pr.height();
        const std::shared_ptr<const std::vector<pdf_backend::Drawing>> drawings = page.shared_drawings();
        for (const pdf_backend::Drawing& d : *drawings) {
            if (d.type != "f" && d.type != "fs") continue;
            if (d.fill && ((*d.fill)[0] + (*d.fill)[1] + (*d.fill)[2]) / 3.0 >= LIGHT) continue;
            for (std::vector<PagePoint>& poly : fill_polygons(d)) {
                if (page_area > 0) {
                    double x0 = poly[0].x, y0 = poly[0].y, x1 = x0, y1 = y0;
                    for (const PagePoint& q : poly) {
                        x0 = std::min(x0, q.x);
                        y0 = std::min(y0, q.y);
                        x1 = std::max(x1, q.x);
                        y1 = std::max(y1, q.y);
                    }
                    if ((x1 - x0) * (y1 - y0) > SHAPE_FILL_MASK_MAX_FRAC * page_area) continue;
                }
                for (PagePoint& q : poly) q = q * rot;
                masks.polygons.push_back(std::move(poly));
            }
        }
    } catch (const std::exception&) {
        log_caught("shape", "the page's fills could not be read for the masks");
    }
}

void gather_image_boxes(const pdf_backend::PageAccess& page, const Matrix& rot, Masks& masks) {
    try {
        for (const pdf_backend::ImageBox& image : page.get_image_info()) masks.boxes.push_back(mapped_box(image.bbox, rot));
    } catch (const std::exception&) {
        log_caught("shape", "the page's images could not be read for the masks");
    }
}

/// The page-sized images of a check. Fresh memory for them costs more than
/// what is drawn on it, so the next check on the same thread reuses them;
/// nothing of one check's content is read by the next.
struct Images {
    cv::Mat ink, near_ink, mask, core, near_line, scratch, grown, grey;

    /// `m` as a clear W × H image.
    static cv::Mat& clear(cv::Mat& m, int w, int h) {
        m.create(h, w, CV_8U);
        m.setTo(0);
        return m;
    }
};

Images& images() {
    thread_local Images kept;
    return kept;
}

/// `src` grown by `radius` pixels into `dst` (never in place: OpenCV would copy the source first).
void grow(const cv::Mat& src, cv::Mat& dst, int radius) { grow_square(src, dst, radius); }

void mask_image(const Masks& masks, double p, int w, int h, Images& im) {
    cv::Mat& mask = Images::clear(im.mask, w, h);
    for (const Rect& b : masks.boxes) {
        if (!std::isfinite(b.x0) || !std::isfinite(b.y0) || !std::isfinite(b.x1) || !std::isfinite(b.y1)) continue;
        const double x0 = std::max(std::floor(b.x0 * p) - 2, 0.0), y0 = std::max(std::floor(b.y0 * p) - 2, 0.0);
        const double x1 = std::min(std::ceil(b.x1 * p) + 2, double(w)), y1 = std::min(std::ceil(b.y1 * p) + 2, double(h));
        if (x1 <= x0 || y1 <= y0) continue;
        mask(cv::Range(int(y0), int(y1)), cv::Range(int(x0), int(x1))).setTo(255);
    }
    if (masks.polygons.empty()) return;
    const PixelBand band(w, h);
    std::vector<Vec2d> scaled;
    for (const std::vector<PagePoint>& poly : masks.polygons) {
        scaled.clear();
        for (const PagePoint& q : poly) scaled.push_back({q.x * p, q.y * p});
        std::vector<cv::Point> ring = band.clip_polygon(scaled);
        if (ring.size() >= 3) cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{std::move(ring)}, 255);
    }
    grow(mask, im.grown, 2);
    std::swap(im.mask, im.grown);
}

/// The page picture as ink (255) and paper (0), W × H, into `im.ink`. The
/// engine's picture is often a row or column larger than W × H (it rounds
/// up); it is then resized as grey levels.
void reference_ink(const pdf_backend::PageAccess& page, double p, int w, int h, Images& im) {
    cv::Mat& ink = im.ink;
    const pdf_backend::Pixmap pix = page.get_pixmap_min_line(Matrix::zoom(p), REFERENCE_MIN_LINE_PX);
    if (pix.width <= 0 || pix.height <= 0 || pix.samples.empty())
        throw UserError("ページの画像を描けませんでした。");
    const int stride = pix.stride > 0 ? pix.stride : 3 * pix.width;
    if (pix.samples.size() < static_cast<std::size_t>(stride) * pix.height)
        throw UserError("ページの画像が途中で切れています。");
    // floor((R + G + B) / 3) < 200 exactly when R + G + B < 600.
    constexpr int INK_SUM = 3 * SHAPE_INK_THRESHOLD;
    if (pix.width == w && pix.height == h) {
        ink.create(h, w, CV_8U);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* row = pix.samples.data() + static_cast<std::size_t>(y) * stride;
            std::uint8_t* out = ink.ptr<std::uint8_t>(y);
            for (int x = 0; x < w; ++x)
                out[x] = row[3 * x] + row[3 * x + 1] + row[3 * x + 2] < INK_SUM ? 255 : 0;
        }
        return;
    }
    // The grey level floor((R + G + B) / 3), a band of rows at a time through
    // OpenCV's vector loops: the sum in 16 bits, then a third of it less a
    // third, rounded; the thirds lie a sixth or more from a rounding
    // boundary, so this is the floor exactly.
    cv::Mat& grey = im.grey;
    grey.create(pix.height, pix.width, CV_8U);
    const cv::Mat rgb(pix.height, pix.width, CV_8UC3, const_cast<std::uint8_t*>(pix.samples.data()),
                      static_cast<std::size_t>(stride));
    constexpr int BAND_ROWS = 64;
    cv::Mat planes[3], sum, wide;
    for (int y = 0; y < pix.height; y += BAND_ROWS) {
        const cv::Range rows(y, std::min(y + BAND_ROWS, pix.height));
        cv::split(rgb.rowRange(rows), planes);
        // (adding 8-bit planes into 16 bits directly takes OpenCV's slow mixed-type path)
        planes[0].convertTo(sum, CV_16U);
        for (int c = 1; c < 3; ++c) {
            planes[c].convertTo(wide, CV_16U);
            sum += wide;
        }
        cv::Mat out = grey.rowRange(rows);
        sum.convertTo(out, CV_8U, 1.0 / 3, -1.0 / 3);
    }
    cv::resize(grey, im.scratch, {w, h}, 0, 0, cv::INTER_LINEAR);
    cv::threshold(im.scratch, ink, SHAPE_INK_THRESHOLD - 1, 255, cv::THRESH_BINARY_INV);
}

/// The fill polygons of one fill hatch: drawn together, so a path inside
/// another stays a hole.
struct HatchFill {
    std::vector<std::vector<dxf::Vec2>> paths;
    double brightness = 0;
};

std::vector<HatchFill> fill_hatches(const dxf::BlockLayout& ms, int& count) {
    std::vector<HatchFill> out;
    for (const dxf::EntityPtr& e : ms) {
        if (e->type_id() != T::HATCH) continue;
        const std::string_view layer = e->layer();
        if (!layer.starts_with("PDF_FILL_")) continue;
        const auto* hatch = dynamic_cast<const dxf::Hatch*>(e.get());
        if (!hatch) continue;
        HatchFill fill;
        fill.brightness = hex_brightness(layer.substr(9)).value_or(0.0);
        for (const dxf::HatchPath& path : hatch->paths) {
            if (path.vertices.size() < 3) continue;
            std::vector<dxf::Vec2>& ring = fill.paths.emplace_back();
            for (const dxf::HatchVertex& v : path.vertices) ring.push_back({v.x, v.y});
        }
        count += static_cast<int>(fill.paths.size());
        if (!fill.paths.empty()) out.push_back(std::move(fill));
    }
    return out;
}

/// The outline of one entity in world millimetres; empty for what is not drawn.
void outline_of(const dxf::Entity& e, double sagitta, std::vector<dxf::Vec2>& out) {
    out.clear();
    switch (e.type_id()) {
    case T::LINE:
        out.push_back(e.get_point(dxf::keys::line.START).xy());
        out.push_back(e.get_point(dxf::keys::line.END).xy());
        break;
    case T::LWPOLYLINE:
        if (straight_outline(e, out)) break;
        [[fallthrough]];
    case T::ARC:
    case T::CIRCLE:
    case T::SPLINE:
        for (const dxf::Vec3& q : dxf::make_path(e).flattening(sagitta)) out.push_back(q.xy());
        break;
    case T::POLYLINE:
        for (const dxf::EntityPtr& v : e.sub_entities())
            if (v->type_id() == T::VERTEX) out.push_back(v->get_point(dxf::keys::vertex.LOCATION).xy());
        break;
    default:
        break;
    }
}

/// Reference ink, core pixels, ink near a line and core pixels far from ink, outside the mask.
struct Counts {
    std::int64_t ink = 0, core = 0, hit = 0, extra = 0;
};

/// How many of the eight bytes in `v` have their top bit set.
int top_bits(std::uint64_t v) {
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    return static_cast<int>((((v >> 7) & ONES) * ONES) >> 56);
}

std::uint64_t eight_at(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

Counts count_pixels(const cv::Mat& ink, const cv::Mat& core, const cv::Mat& near_line, const cv::Mat& near_ink,
                    const cv::Mat& mask) {
    // Every image holds 0 or 255, so a pixel is its top bit: eight pixels
    // are counted at once as the bytes of a word, the rest one by one.
    Counts c;
    for (int y = 0; y < ink.rows; ++y) {
        const std::uint8_t *pi = ink.ptr<std::uint8_t>(y), *pc = core.ptr<std::uint8_t>(y),
                           *pl = near_line.ptr<std::uint8_t>(y), *pn = near_ink.ptr<std::uint8_t>(y),
                           *pm = mask.ptr<std::uint8_t>(y);
        std::uint32_t n_ink = 0, n_core = 0, n_hit = 0, n_extra = 0;
        int x = 0;
        for (; x + 8 <= ink.cols; x += 8) {
            const std::uint64_t open = ~eight_at(pm + x);
            const std::uint64_t i = eight_at(pi + x) & open, k = eight_at(pc + x) & open;
            n_ink += top_bits(i);
            n_core += top_bits(k);
            n_hit += top_bits(i & eight_at(pl + x));
            n_extra += top_bits(k & ~eight_at(pn + x));
        }
        for (; x < ink.cols; ++x) {
            const std::uint32_t open = (~pm[x] & 0xFF) >> 7;
            const std::uint32_t i = (pi[x] >> 7) & open, k = (pc[x] >> 7) & open;
            n_ink += i;
            n_core += k;
            n_hit += i & (pl[x] >> 7);
            n_extra += k & ((~pn[x] & 0xFF) >> 7);
        }
        c.ink += n_ink;
        c.core += n_core;
        c.hit += n_hit;
        c.extra += n_extra;
    }
    return c;
}

/// The comparison as a picture for whoever looks into a grade: masks pale
/// blue, ink near a line black, ink no line reached orange, converted pixels
/// near ink green and far from it red. A failure to write is logged.
void write_debug_png(const Images& im, const std::string& path) {
    try {
        pdf_backend::Pixmap pic;
        pic.width = im.ink.cols;
        pic.height = im.ink.rows;
        pic.stride = 3 * pic.width;
        pic.samples.assign(static_cast<std::size_t>(pic.stride) * pic.height, 255);
        for (int y = 0; y < pic.height; ++y) {
            std::uint8_t* row = pic.samples.data() + static_cast<std::size_t>(y) * pic.stride;
            for (int x = 0; x < pic.width; ++x) {
                std::uint8_t rgb[3] = {255, 255, 255};
                const auto set = [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) { rgb[0] = r, rgb[1] = g, rgb[2] = b; };
                if (im.mask.at<std::uint8_t>(y, x)) set(210, 225, 255);
                if (im.ink.at<std::uint8_t>(y, x)) im.near_line.at<std::uint8_t>(y, x) ? set(0, 0, 0) : set(255, 140, 0);
                if (im.core.at<std::uint8_t>(y, x)) im.near_ink.at<std::uint8_t>(y, x) ? set(0, 160, 0) : set(220, 0, 0);
                std::copy(rgb, rgb + 3, row + 3 * x);
            }
        }
        const std::vector<std::uint8_t> png = pic.tobytes("png");
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        if (!file) log_line("shape", "the comparison picture could not be written to " + path);
    } catch (const std::exception&) {
        log_caught("shape", "the comparison picture could not be made");
    }
}

void run_check(const pdf_backend::PageAccess& page, const dxf::BlockLayout& ms, double scale, double width_pt,
               double height_pt, int max_px, double tol_mm, const std::string& debug_png, ShapeCheck& out) {
    const Resolution res = resolution_for(width_pt, height_pt, max_px, tol_mm);
    const double p = res.px_per_pt, q = res.px_per_mm;
    const int w = res.width, h = res.height, r = res.recall_px, s = res.surplus_px;
    out.px_per_mm = round_to(q, 3);

    // The page's picture is drawn on another thread while this one reads the
    // page's text, fills and images and draws the converted lines; the ink is
    // taken from it last. A page already asked for it keeps what it began.
    begin_check(page, width_pt, height_pt, max_px);
    Images& im = images();

    int hatches = 0;
    const std::vector<HatchFill> fills = fill_hatches(ms, hatches);

    Matrix rot;
    try {
        rot = page.rotation_matrix();
    } catch (const std::exception&) {
        log_caught("shape", "the page's rotation could not be read; its coordinates are taken as shown");
    }
    Masks masks;
    gather_text_boxes(page, rot, masks);
    if (fills.empty()) gather_fill_polygons(page, rot, masks);
    gather_image_boxes(page, rot, masks);
    mask_image(masks, p, w, h, im);
    const double masked_pct = round_to(100.0 * cv::countNonZero(im.mask) / (double(w) * h), 2);

    // World millimetres to pixels: k pixels per world millimetre, y flipped.
    const double k = p / (PT_TO_MM * scale);
    const double sagitta = tol_mm * scale / 2.0;
    const PixelBand band(w, h);
    const auto to_px = [&](dxf::Vec2 v) { return Vec2d{v.x * k, h - v.y * k}; };

    std::map<int, PixelPieces> groups;
    // entities of one layer mostly follow each other
    int last_width = 0;
    PixelPieces* last_group = nullptr;
    std::unordered_map<std::string_view, std::optional<int>> width_of_layer;
    std::vector<dxf::Vec2> world;
    std::vector<Vec2d> pixels;
    int skipped_light = 0;
    for (const dxf::EntityPtr& e : ms) {
        if (excluded_type(e->type_id())) continue;
        const std::string_view layer = e->layer();
        if (excluded_layer(layer)) continue;
        try {
            outline_of(*e, sagitta, world);
        } catch (const std::exception&) {
            log_caught("shape", "an entity gave no outline; it is left out of the comparison");
            continue;
        }
        if (world.size() < 2) continue;
        auto [it, fresh] = width_of_layer.try_emplace(layer);
        if (fresh) {
            const LayerStyle style = layer_style(layer);
            if (style.brightness < LIGHT) {
                // a width from a damaged or hostile file is held to the picture's size: a
                // line wider than the page covers it all the same, and the growing square
                // of a wider one would take gigabytes
                const double px = round_even(style.width_mm * q);
                it->second = px >= 1 ? int(std::min(px, double(std::max(w, h)))) : 1;
            }
        }
        if (!it->second) {
            ++skipped_light;
            continue;
        }
        pixels.clear();
        for (const dxf::Vec2& v : world) pixels.push_back(to_px(v));
        if (!last_group || last_width != *it->second) {
            last_width = *it->second;
            last_group = &groups[last_width];
        }
        band.clip_polyline(pixels, *last_group);
    }

    cv::Mat& near_line = Images::clear(im.near_line, w, h);
    cv::Mat& core = Images::clear(im.core, w, h);
    cv::Mat& scratch = im.scratch;
    for (const auto& [width, outlines] : groups) {
        Images::clear(scratch, w, h);
        const std::vector<const cv::Point*> starts = outlines.starts();
        const int pieces = static_cast<int>(outlines.counts.size());
        if (pieces > 0)
            cv::polylines(scratch, starts.data(), outlines.counts.data(), pieces, false, 255, width, cv::LINE_8);
        // One pixel wide the drawing is the core already; wider ones draw it again.
        if (width == 1) core |= scratch;
        else if (pieces > 0)
            cv::polylines(core, starts.data(), outlines.counts.data(), pieces, false, 255, 1, cv::LINE_8);
        grow(scratch, im.grown, std::max(r, width));
        near_line |= im.grown;
    }
    bool any_fill = false;
    Images::clear(scratch, w, h);
    for (const HatchFill& fill : fills) {
        if (fill.brightness >= LIGHT) continue;
        std::vector<std::vector<cv::Point>> rings;
        for (const std::vector<dxf::Vec2>& path : fill.paths) {
            pixels.clear();
            for (const dxf::Vec2& v : path) pixels.push_back(to_px(v));
            std::vector<cv::Point> ring = band.clip_polygon(pixels);
            if (ring.size() >= 3) rings.push_back(std::move(ring));
        }
        if (rings.empty()) continue;
        cv::fillPoly(scratch, rings, 255);
        any_fill = true;
    }
    if (any_fill) {
        core |= scratch;
        grow(scratch, im.grown, r);
        near_line |= im.grown;
    }
    reference_ink(page, p, w, h, im);
    // a page that cannot be drawn gives no figures beyond the resolution
    out.hatches = hatches;
    out.masked_pct = masked_pct;
    out.lines_skipped_light = skipped_light;
    grow(im.ink, im.near_ink, s);

    const Counts c = count_pixels(im.ink, core, near_line, im.near_ink, im.mask);
    if (!debug_png.empty()) write_debug_png(im, debug_png);
    out.ink_pdf_px = c.ink;
    out.ink_dxf_px = c.core;
    if (c.ink == 0 && c.core == 0) {
        out.reason = "no ink to compare";
        return;
    }
    const double recall = c.ink == 0 ? 100.0 : 100.0 * double(c.hit) / double(c.ink);
    const double surplus = c.core == 0 ? 0.0 : 100.0 * double(c.extra) / double(c.core);
    out.recall_pct = round_to(recall, 2);
    out.surplus_pct = round_to(surplus, 2);
    out.grade = grade_of(recall, surplus);
}

std::string two_decimals(std::optional<double> v) {
    if (!v) return "";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", *v);
    return buf;
}

} // namespace

double ink_rows(const std::vector<pdf_backend::Drawing>& drawings, double px_per_pt) {
    double rows = 0;
    for (const pdf_backend::Drawing& d : drawings) {
        for (const pdf_backend::PathItem& item : d.items) {
            const std::size_t used = item.kind == pdf_backend::PathItem::Kind::line   ? 2
                                     : item.kind == pdf_backend::PathItem::Kind::rect ? 2
                                                                                       : 4;
            double lo = item.p[0].y, hi = item.p[0].y;
            for (std::size_t k = 1; k < used; ++k) {
                lo = std::min(lo, item.p[k].y);
                hi = std::max(hi, item.p[k].y);
            }
            const double crossed = (hi - lo) * px_per_pt + 1;
            // a rectangle's two sides cross its rows, and a curve may turn back across its own
            rows += item.kind == pdf_backend::PathItem::Kind::line ? crossed : 2 * crossed;
        }
    }
    return rows;
}

Resolution resolution_for(double width_pt, double height_pt, int max_px, double tol_mm) {
    Resolution r;
    r.px_per_pt = max_px / std::max(width_pt, height_pt);
    r.width = std::max(8, int(round_even(width_pt * r.px_per_pt)));
    r.height = std::max(8, int(round_even(height_pt * r.px_per_pt)));
    r.px_per_mm = r.px_per_pt / PT_TO_MM;
    r.recall_px = std::max(1, int(round_even(tol_mm * r.px_per_mm)));
    r.surplus_px = std::max(r.recall_px, int(round_even(SHAPE_SURPLUS_TOL_MM * r.px_per_mm)));
    return r;
}

bool enabled_by(const char* value) { return !value || trim_white_space(value) != "0"; }

bool enabled() { return enabled_by(std::getenv(ENV_DISABLE)); }

std::string grade_of(std::optional<double> recall_pct, std::optional<double> surplus_pct) {
    if (!recall_pct || !surplus_pct) return "none";
    for (const GradeBound& g : SHAPE_GRADES)
        if (*recall_pct >= g.least_recall_pct && *surplus_pct <= g.most_surplus_pct) return std::string(g.grade);
    return "low";
}

std::string header_value(const ShapeCheck& r) {
    return two_decimals(r.recall_pct) + "|" + two_decimals(r.surplus_pct) + "|" +
           (r.grade.empty() ? std::string("none") : r.grade) + "|" + two_decimals(r.tol_mm) + "|" +
           two_decimals(r.px_per_mm) + "|" + two_decimals(r.masked_pct);
}

std::vector<std::vector<PagePoint>> fill_polygons(const pdf_backend::Drawing& drawing) {
    using Kind = pdf_backend::PathItem::Kind;
    std::vector<std::vector<PagePoint>> polys;
    std::vector<PagePoint> cur;
    std::vector<PagePoint> all;
    const auto close = [&] {
        if (!cur.empty()) polys.push_back(std::move(cur));
        cur.clear();
    };
    for (const pdf_backend::PathItem& item : drawing.items) {
        switch (item.kind) {
        case Kind::rect: {
            close();
            const Rect r = item.rect();
            polys.push_back({{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}});
            all.insert(all.end(), polys.back().begin(), polys.back().end());
            break;
        }
        case Kind::quad: {
            close();
            const pdf_backend::Quad qd = item.quad();
            polys.push_back({qd.ul, qd.ur, qd.lr, qd.ll});
            all.insert(all.end(), polys.back().begin(), polys.back().end());
            break;
        }
        case Kind::line:
        case Kind::curve: {
            const int n = item.kind == Kind::line ? 2 : 4;
            const PagePoint first = item.p[0];
            if (!cur.empty() && (std::abs(first.x - cur.back().x) > 1e-6 || std::abs(first.y - cur.back().y) > 1e-6))
                close();
            if (cur.empty()) cur.push_back(first);
            all.push_back(first);
            for (int k = 1; k < n; ++k) {
                cur.push_back(item.p[k]);
                all.push_back(item.p[k]);
            }
            break;
        }
        }
    }
    close();
    std::erase_if(polys, [](const std::vector<PagePoint>& poly) { return poly.size() < 3; });
    if (polys.empty() && all.size() >= 3) polys.push_back(std::move(all));
    return polys;
}

LayerStyle layer_style(std::string_view layer) {
    const std::optional<pdf_layers::LineLayerName> name = pdf_layers::parse_line_layer_name(layer);
    if (!name) return {};
    const int sum = static_cast<int>(((name->rgb >> 16) & 0xFF) + ((name->rgb >> 8) & 0xFF) + (name->rgb & 0xFF));
    return {static_cast<double>(name->hundredths) / 100.0, sum / 3.0 / 255.0};
}

void begin_check(const pdf_backend::PageAccess& page, double width_pt, double height_pt, int max_px) {
    if (!(width_pt > 0) || !(height_pt > 0) || !std::isfinite(width_pt) || !std::isfinite(height_pt)) return;
    try {
        const Resolution res = resolution_for(width_pt, height_pt, max_px);
        page.begin_pixmap_min_line(Matrix::zoom(res.px_per_pt), REFERENCE_MIN_LINE_PX);
    } catch (const std::exception&) {
        log_caught("shape", "the page's picture was not begun ahead; the check draws it itself");
    }
}

ShapeCheck check_shape(const pdf_backend::PageAccess& page, const dxf::BlockLayout& modelspace, double scale,
                       double width_pt, double height_pt, int max_px, double tol_mm, const std::string& debug_png) {
    const auto start = std::chrono::steady_clock::now();
    ShapeCheck out;
    out.tol_mm = tol_mm;
    if (!(width_pt > 0) || !(height_pt > 0) || !(scale > 0) || !std::isfinite(width_pt) ||
        !std::isfinite(height_pt) || !std::isfinite(scale)) {
        out.reason = "bad page size or scale";
        return out;
    }
    try {
        run_check(page, modelspace, scale, width_pt, height_pt, max_px, tol_mm, debug_png, out);
    } catch (const std::exception& error) {
        out.grade = "none";
        out.recall_pct.reset();
        out.surplus_pct.reset();
        out.reason = std::string(error_kind_name(error)) + ": " + error.what();
    }
    out.ms = elapsed_ms(start);
    return out;
}

} // namespace pelmio::shape_check
