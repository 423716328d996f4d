/*
 * Turns the raw values of a PDF page into ones the module can use, with no shared state: each
 * result depends on the arguments alone. When a page is loaded, its boxes go through page_box and
 * its /Rotate through normalised_rotation; that angle then picks the case in both rotation_matrix
 * and display_rect, which must agree on when width and height swap. Unusable boxes, matrices and
 * dash patterns give a plain fallback instead of an exception, and text decoding tries encodings
 * in turn until one fits.
 */
#include "modules/pdf/pdf_backend/page_geometry.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "dxf/io/codec.h"

namespace pelmio::pdf_backend {

// The result applies `c` first and `p` second, so swapping the arguments changes where the
// translation lands: c's e and f are carried through p.
Matrix Matrix::concat(const Matrix& c, const Matrix& p) {
    return {p.a * c.a + p.c * c.b, p.b * c.a + p.d * c.b, p.a * c.c + p.c * c.d,
            p.b * c.c + p.d * c.d, p.a * c.e + p.c * c.f + p.e, p.b * c.e + p.d * c.f + p.f};
}

const char* PathItem::tag() const {
    switch (kind) {
    case Kind::line: return "l";
    case Kind::curve: return "c";
    case Kind::rect: return "re";
    case Kind::quad: return "qu";
    }
    return "l";
}

Rect page_box(const std::optional<Rect>& media, const std::optional<Rect>& crop) {
    const Rect m = media.value_or(Rect{0, 0, 612, 792});
    if (!crop) return m;
    const Rect clipped{std::max(m.x0, crop->x0), std::max(m.y0, crop->y0), std::min(m.x1, crop->x1),
                       std::min(m.y1, crop->y1)};
    // Written as negated comparisons so that a NaN edge counts as empty, as a box of zero width or
    // height does.
    if (!(clipped.x1 > clipped.x0) || !(clipped.y1 > clipped.y0)) return m;
    return clipped;
}

int normalised_rotation(int degrees) {
    // % keeps the sign of its left operand, hence the second step: -90 stays -90, then becomes
    // 270.
    const int r = ((degrees % 360) + 360) % 360;
    // Rounds down to a quarter turn: 100 gives 90.
    return r - r % 90;
}

Matrix rotation_matrix(int rotation, double w, double h) {
    switch (rotation) {
    // A quarter turn alone would leave the page at negative x; adding h brings it back, so (0, 0)
    // lands on (h, 0) and (0, h) on (0, 0).
    case 90: return {0, 1, -1, 0, h, 0};
    case 180: return {-1, 0, 0, -1, w, h};
    case 270: return {0, -1, 1, 0, 0, w};
    default: return {};
    }
}

Rect display_rect(int rotation, double w, double h) {
    return rotation == 90 || rotation == 270 ? Rect{0, 0, h, w} : Rect{0, 0, w, h};
}

double matrix_scale(const std::optional<Matrix>& m) {
    if (!m) return 1.0;
    const double det = std::abs(m->a * m->d - m->b * m->c);
    if (!std::isfinite(det) || det <= 1e-18) return 1.0;
    // The geometric mean of the two stretches, unchanged by rotation: a = 2, d = 8 gives 4.
    return std::sqrt(det);
}

std::pair<std::optional<std::vector<double>>, double> scaled_dashes(const std::vector<double>& entries, double phase,
                                                                    double scale) {
    if (entries.empty() || static_cast<int>(entries.size()) > DASH_ARRAY_LIMIT) return {std::nullopt, 0.0};
    std::vector<double> out;
    out.reserve(entries.size());
    for (double e : entries) {
        if (!std::isfinite(e) || e < 0) return {std::nullopt, 0.0};
        out.push_back(e * scale);
    }
    // Summed after scaling, so a valid pattern shrunk to nothing also becomes a solid line.
    if (std::accumulate(out.begin(), out.end(), 0.0) <= 1e-9) return {std::nullopt, 0.0};
    return {std::move(out), std::isfinite(phase) ? phase * scale : 0.0};
}

Rect intersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    // Spans 0–10 and 20–30 give x0 = 20, x1 = 10, which collapses to 20–20.
    if (r.x1 < r.x0) r.x1 = r.x0;
    if (r.y1 < r.y0) r.y1 = r.y0;
    return r;
}

namespace {

/// Liang–Barsky: the part of the line inside `r`, ends that are not cut kept exactly.
std::optional<PathItem> clip_line(const PathItem& item, const Rect& r) {
    const PagePoint a = item.p[0];
    const PagePoint b = item.p[1];
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    double t0 = 0.0;
    double t1 = 1.0;
    // each edge: the start's distance inside it and the line's component toward it
    const double inside[4] = {a.x - r.x0, r.x1 - a.x, a.y - r.y0, r.y1 - a.y};
    const double toward[4] = {-dx, dx, -dy, dy};
    for (int k = 0; k < 4; ++k) {
        // Parallel to this edge, the line never crosses it: it is wholly outside or the edge sets
        // no limit.
        if (std::abs(toward[k]) < 1e-12) {
            if (inside[k] < -1e-6) return std::nullopt;
            continue;
        }
        const double t = inside[k] / toward[k];
        // Heading away from an edge means entering there, otherwise leaving. For x from -5 to 15
        // in 0–10, t0 = 5/20 = 0.25 and t1 = 15/20 = 0.75, giving x = 0 and 10.
        if (toward[k] < 0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        if (t0 > t1) return std::nullopt;
    }
    const PagePoint p = t0 > 0 ? PagePoint{a.x + t0 * dx, a.y + t0 * dy} : a;
    const PagePoint q = t1 < 1 ? PagePoint{a.x + t1 * dx, a.y + t1 * dy} : b;
    // Drops lines that merely touch a corner, and those that had no length to begin with.
    if (std::abs(q.x - p.x) < 1e-9 && std::abs(q.y - p.y) < 1e-9) return std::nullopt;
    return PathItem::line(p, q);
}

} // namespace

std::vector<PathItem> cut_to_clip(const std::vector<PathItem>& items, const Rect& clip) {
    const Rect r{clip.x0 - CLIP_EDGE_EPS_PT, clip.y0 - CLIP_EDGE_EPS_PT, clip.x1 + CLIP_EDGE_EPS_PT,
                 clip.y1 + CLIP_EDGE_EPS_PT};
    std::vector<PathItem> out;
    out.reserve(items.size());
    for (const PathItem& item : items) {
        if (item.kind == PathItem::Kind::line) {
            if (auto cut = clip_line(item, r)) out.push_back(*cut);
        } else if (item.kind == PathItem::Kind::curve) {
            double x0 = item.p[0].x, x1 = x0, y0 = item.p[0].y, y1 = y0;
            for (const PagePoint& p : item.p) {
                x0 = std::min(x0, p.x);
                x1 = std::max(x1, p.x);
                y0 = std::min(y0, p.y);
                y1 = std::max(y1, p.y);
            }
            // A Bézier curve stays within the box of its control points, so no visible curve is
            // dropped, though one whose box alone overlaps is kept.
            if (x1 < r.x0 || x0 > r.x1 || y1 < r.y0 || y0 > r.y1) continue;
            out.push_back(item);
        } else {
            out.push_back(item);
        }
    }
    return out;
}

namespace {

/// UTF-8 with every malformed sequence as U+FFFD.
std::string utf8_replacing(std::string_view bytes) {
    std::string out;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const char32_t cp = dxf::next_code_point(bytes, pos);
        dxf::append_utf8(out, dxf::is_preserved_byte(cp) ? 0xFFFD : cp);
    }
    return out;
}

std::optional<std::string> strict(std::string_view bytes, std::string_view encoding) {
    try {
        return dxf::decode(bytes, encoding, dxf::DecodeErrors::Strict);
    } catch (const std::exception&) {  // error value: the bytes are not in this encoding
        return std::nullopt;
    }
}

} // namespace

std::string decode_pdf_text_string(std::string_view raw) {
    if (raw.empty()) return {};
    if (raw.starts_with("\xFE\xFF")) return dxf::utf16_bytes_to_utf8(raw.substr(2), true);
    if (raw.starts_with("\xFF\xFE")) return dxf::utf16_bytes_to_utf8(raw.substr(2), false);
    if (raw.starts_with("\xEF\xBB\xBF")) return utf8_replacing(raw.substr(3));
    if (std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(raw);
    // UTF-8 must come before code page 932, which accepts many UTF-8 sequences: the bytes C3 A9
    // (é) would pass there as two half-width katakana.
    if (auto text = strict(raw, "utf-8")) return *text;
    if (auto text = strict(raw, "cp932")) return *text;
    std::string latin;
    // Latin-1 bytes equal their code points, so this last resort fits every input; the cast stops
    // a signed char from turning E9 into a negative number.
    for (char c : raw) dxf::append_utf8(latin, static_cast<unsigned char>(c));
    return latin;
}

} // namespace pelmio::pdf_backend
