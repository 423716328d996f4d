/*
 * Builds a new border and bottom title band for a redrawn sheet, and picks out long straight lines
 * through the middle of the page as folds. Both functions only read the result: one returns the
 * frame's lines and texts in drawing millimetres, the other returns line indexes. They share no
 * state and can run in either order.
 */
#include "modules/pdf/raster_redraw/frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace pelmio::raster_redraw {

namespace {

// Paper millimetres; the frame multiplies them by the scale denominator.
constexpr double MARGIN_SHARE = 0.042;
constexpr double MARGIN_MIN = 8.0;
constexpr double MARGIN_MAX = 18.0;
constexpr double TITLE_HEIGHT = 26.0;
constexpr double LABEL_HEIGHT = 2.2;
constexpr double INSET = 1.5;
constexpr double SCALE_TEXT_HEIGHT = 3.5;
constexpr double CREDIT_HEIGHT = 1.8;
/// The title fields take at most this share of the width between the borders.
constexpr double FIELDS_SHARE = 0.62;

struct Field {
    const char* name;
    double width;
};
/// From the right border leftwards; the company field takes what is left.
constexpr Field FIELDS[] = {{"図面番号", 30}, {"SCALE", 45}, {"年月日", 35}, {"設計担当照査", 54}, {"工事名図面名", 110}};
// Must equal the sum of the widths in FIELDS (30 + 45 + 35 + 54 + 110), because the shrink factor
// is worked out from it.
constexpr double FIELDS_WIDTH = 274.0;

// Keeps six significant digits, so 100 gives "1:100"; without a denominator the field shows "-".
std::string scale_text(const std::optional<double>& denom) {
    if (!denom) return "-";
    char buf[64];
    std::snprintf(buf, sizeof buf, "1:%.6g", *denom);
    return buf;
}

} // namespace

RedrawResult::Frame build_frame_template(const RedrawResult& result) {
    const auto [w, h] = result.page_size_mm;
    const double d = result.scale_denom.value_or(1.0);
    // Clamped in paper millimetres, then scaled up. A 42000 × 29700 page at 1:100 gives 0.042 ·
    // 297 = 12.474, so the margin is 1247.4 in the drawing.
    const double margin = std::clamp(MARGIN_SHARE * std::min(w, h) / d, MARGIN_MIN, MARGIN_MAX);
    const double m = margin * d;
    const double x0 = m, y0 = m, x1 = w - m, y1 = h - m;
    RedrawResult::Frame frame;
    frame.rect = {x0, y0, x1, y1};
    auto& lines = frame.lines;
    auto& texts = frame.texts;
    const auto line = [&](double ax, double ay, double bx, double by) { lines.push_back({{ax, ay}, {bx, by}}); };
    const auto text = [&](double x, double y, const std::string& t, double height) {
        RedrawResult::Text item;
        item.insert = {x, y};
        item.text = t;
        item.height = height;
        texts.push_back(item);
    };
    line(x0, y0, x1, y0);
    line(x1, y0, x1, y1);
    line(x1, y1, x0, y1);
    line(x0, y1, x0, y0);

    const double th = TITLE_HEIGHT * d, ty = y0 + th;
    line(x0, ty, x1, ty);
    // Fields only ever shrink. With 395 paper millimetres between the borders, 395 · 0.62 / 274
    // gives about 0.89; from about 442 upwards they keep full width.
    const double shrink = std::min(1.0, (x1 - x0) / d * FIELDS_SHARE / FIELDS_WIDTH);
    const double lh = LABEL_HEIGHT * d, inset = INSET * d;
    const double label_y = ty - lh - inset;
    double right = x1;
    for (const Field& field : FIELDS) {
        const double fw = field.width * shrink * d, left = right - fw;
        line(left, y0, left, ty);
        const std::string name = field.name;
        // Fields are told apart by their exact text, so a name changed in FIELDS must change here
        // too, or the field falls to the plain label branch.
        if (name == "SCALE") {
            text(left + inset, label_y, "SCALE", lh);
            text(left + inset, y0 + 0.22 * th, scale_text(result.scale_denom), SCALE_TEXT_HEIGHT * d);
        } else if (name == "設計担当照査") {
            line(left, ty - 0.3 * th, right, ty - 0.3 * th);
            const double sub = fw / 3.0;
            line(left + sub, y0, left + sub, ty);
            line(left + 2.0 * sub, y0, left + 2.0 * sub, ty);
            const char* labels[] = {"設計", "担当", "照査"};
            for (int k = 0; k < 3; ++k) text(left + k * sub + inset, label_y, labels[k], lh);
        } else if (name == "工事名図面名") {
            const double mid = y0 + th / 2.0;
            line(left, mid, right, mid);
            text(left + inset, label_y, "工事名", lh);
            text(left + inset, mid - lh - inset, "図面名", lh);
        } else {
            text(left + inset, label_y, name, lh);
        }
        // The next field starts where this one ended; after the loop the company field keeps at
        // least 38 % of the width.
        right = left;
    }
    text(x0 + inset, label_y, "会社名・事務所名", lh);
    text(x1 - 34.0 * d, std::max(0.5 * d, y0 - 3.4 * d), "Pelmio 清書", CREDIT_HEIGHT * d);
    return frame;
}

// A fold must run along an axis, lie within 5.5 % of the page size from the centre and be longer
// than 55 % of the page. On a 4000 × 3000 page, that is a vertical line at columns 1780 to 2220,
// over 1650 pixels long. Indexes come back ascending.
std::vector<int> flag_fold_lines(const RedrawResult& result, double width_px, double height_px, double /*f*/) {
    const double s = result.scale_mm_per_px != 0.0 ? result.scale_mm_per_px : 1.0;
    const double top = height_px * s;
    std::vector<int> folds;
    for (std::size_t i = 0; i < result.lines_mm.size(); ++i) {
        const dxf::Segment& l = result.lines_mm[i].line;
        bool fold = false;
        // Slanted lines fail both tests and are never flagged.
        if (std::abs(l.a.x - l.b.x) < 1e-6) {
            const double x = l.a.x / s;
            fold = std::abs(x - width_px / 2.0) <= 0.055 * width_px && std::abs(l.a.y - l.b.y) / s > 0.55 * height_px;
        } else if (std::abs(l.a.y - l.b.y) < 1e-6) {
            const double y = (top - l.a.y) / s;
            fold = std::abs(y - height_px / 2.0) <= 0.055 * height_px && std::abs(l.a.x - l.b.x) / s > 0.55 * width_px;
        }
        if (fold) folds.push_back(static_cast<int>(i));
    }
    return folds;
}

} // namespace pelmio::raster_redraw
