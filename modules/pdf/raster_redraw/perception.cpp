#include "modules/pdf/raster_redraw/perception.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <cmath>
#include <cstring>
#include <numeric>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "dxf/math/angles.h"
#include "modules/pdf/raster_redraw/line_work.h"
#include "modules/pdf/vellumix_pipeline/page_assessment.h"

namespace pelmio::raster_redraw {

namespace {

void require_mask(const cv::Mat& mask, const char* what) {
    if (!mask.empty() && mask.type() != CV_8UC1)
        throw std::invalid_argument(std::string(what) + ": an ink mask is one channel of bytes");
}

/// Halves to the even integer, as every pixel rounding here.
int round_px(double v) { return static_cast<int>(std::nearbyint(v)); }

double angle_mod180(const dxf::Segment& s) {
    double a = std::atan2(s.b.y - s.a.y, s.b.x - s.a.x) * 180.0 / dxf::PI;
    a = std::fmod(a, 180.0);
    if (a < 0.0) a += 180.0;
    return a;
}

double mean_of(const std::vector<double>& v) {
    return v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

/// Population standard deviation.
double std_of(const std::vector<double>& v) {
    if (v.empty()) return 0.0;
    const double m = mean_of(v);
    double s = 0.0;
    for (double x : v) s += (x - m) * (x - m);
    return std::sqrt(s / static_cast<double>(v.size()));
}

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

double run_length(const std::vector<AxisRun>& runs) {
    double total = 0.0;
    for (const AxisRun& r : runs) total += r.hi - r.lo;
    return total;
}

bool has_ink_near(const cv::Mat& mask, const cv::Mat& explained, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy) {
        const std::uint8_t* row = mask.ptr<std::uint8_t>(y + dy);
        const std::uint8_t* ex = explained.empty() ? nullptr : explained.ptr<std::uint8_t>(y + dy);
        for (int dx = -1; dx <= 1; ++dx)
            if (row[x + dx] && !(ex && ex[x + dx])) return true;
    }
    return false;
}

} // namespace

std::vector<InkRun> kept_ink_runs(const cv::Mat& mask, double f, double area_px2) {
    require_mask(mask, "despeckle");
    const vellumix_types::InkLabelling ink = vellumix_types::label_ink_runs(mask);
    const int least = std::max(6, static_cast<int>(area_px2 * f * f));
    std::vector<InkRun> kept;
    kept.reserve(ink.runs.size());
    for (std::size_t i = 0; i < ink.runs.size(); ++i)
        if (ink.components[static_cast<std::size_t>(ink.component[i])].area >= least) kept.push_back(ink.runs[i]);
    return kept;
}

std::vector<InkComponent> ink_components(const cv::Mat& mask) {
    require_mask(mask, "ink_components");
    return vellumix_types::label_ink_runs(mask).components;
}

cv::Mat despeckle(const cv::Mat& mask, double f, double area_px2) {
    // From the runs of ink: a page's ink is a few hundredths of its pixels,
    // and a label image of the whole page costs more than the labelling.
    const std::vector<InkRun> kept = kept_ink_runs(mask, f, area_px2);
    cv::Mat out = cv::Mat::zeros(mask.size(), CV_8U);
    for (const InkRun& run : kept) std::memset(out.ptr<std::uint8_t>(run.row) + run.from, 1, static_cast<std::size_t>(run.to - run.from));
    return out;
}

cv::Mat structure_ink(const cv::Mat& mask, double f) {
    require_mask(mask, "structure_ink");
    if (mask.empty()) return mask.clone();
    // Black ink on white paper: the lettering mask reads grey below 160 as
    // ink. One grey channel gives the same components as a colour picture.
    cv::Mat page;
    cv::compare(mask, 0, page, cv::CMP_EQ);  // ink 0, paper 255
    const cv::Mat cleaned = vellumix_pipeline::mask_text_components(page).first;
    cv::Mat out;
    cv::compare(cleaned, 128, out, cv::CMP_LT);
    cv::min(out, 1, out);
    settle_line_work(mask, out, f);
    return out;
}

cv::Mat long_axis_strokes(const cv::Mat& mask, double f) {
    require_mask(mask, "long_axis_strokes");
    cv::Mat out = cv::Mat::zeros(mask.size(), CV_8U);
    if (mask.empty()) return out;
    const int least = std::max(2, static_cast<int>(MIN_CLUSTER_SUPPORT_PX * f));
    // One pass down the rows: the horizontal runs as they end, the vertical
    // ones counted per column and marked back when they end. A page's ink
    // is a few hundredths of its pixels: eight columns without ink in this
    // row and the one above have nothing to count and are passed at once.
    std::vector<int> down(static_cast<std::size_t>(mask.cols), 0);
    const auto end_column = [&](int col, int end_row) {
        int& run = down[static_cast<std::size_t>(col)];
        if (run >= least)
            for (int r = end_row - run; r < end_row; ++r) out.ptr<std::uint8_t>(r)[col] = 1;
        run = 0;
    };
    const std::vector<std::uint8_t> no_ink(static_cast<std::size_t>(mask.cols), 0);
    for (int r = 0; r < mask.rows; ++r) {
        const std::uint8_t* row = mask.ptr<std::uint8_t>(r);
        const std::uint8_t* above = r > 0 ? mask.ptr<std::uint8_t>(r - 1) : no_ink.data();
        std::uint8_t* mark = out.ptr<std::uint8_t>(r);
        int start = -1;
        const auto end_row_run = [&](int c) {
            if (start >= 0 && c - start >= least) std::memset(mark + start, 1, static_cast<std::size_t>(c - start));
            start = -1;
        };
        int c = 0;
        while (c < mask.cols) {
            if (c + 8 <= mask.cols) {
                std::uint64_t here = 0, there = 0;
                std::memcpy(&here, row + c, 8);
                std::memcpy(&there, above + c, 8);
                if ((here | there) == 0) {
                    end_row_run(c);
                    c += 8;
                    continue;
                }
            }
            if (row[c]) {
                if (start < 0) start = c;
                ++down[static_cast<std::size_t>(c)];
            } else {
                end_row_run(c);
                end_column(c, r);
            }
            ++c;
        }
        end_row_run(mask.cols);
    }
    for (int c = 0; c < mask.cols; ++c) end_column(c, mask.rows);
    return out;
}

cv::Mat redraw_structure(const cv::Mat& judged, const cv::Mat& ink, double f) {
    cv::Mat structure = structure_ink(judged, f);
    cv::bitwise_or(structure, long_axis_strokes(ink, f), structure);
    // A long dash of a dash-dot line is a long straight stroke too; its row
    // is drawn as one dashed line, never as solid pieces.
    structure.setTo(0, long_dash_strokes(ink, f));
    return structure;
}

namespace {

/// How irregular a row of dashes may be: the spread of the lengths and of
/// the gaps over their means, and of the cross positions about their line.
struct RowLimits {
    double length = 0.0;
    double gap = 0.0;
    double cross_px = 0.0;
};

RowLimits row_limits(std::size_t n, bool relaxed, double f) {
    return {relaxed ? 0.9 : n >= 5 ? 0.7 : 0.3, relaxed ? 1.2 : n >= 5 ? 0.8 : 0.35,
            (relaxed ? 4.0 : n >= 5 ? 3.2 : 2.5) * f};
}

std::optional<DashChain> fit_row(const std::string& axis, const std::vector<Dash>& dashes, const RowLimits& limits) {
    const std::size_t n = dashes.size();
    if (n == 0) return std::nullopt;
    const bool h = axis == "h";
    std::vector<Dash> d = dashes;
    std::stable_sort(d.begin(), d.end(), [&](const Dash& a, const Dash& b) { return (h ? a.cx : a.cy) < (h ? b.cx : b.cy); });
    std::vector<double> along, cross, lens;
    for (const Dash& x : d) {
        along.push_back(h ? x.cx : x.cy);
        cross.push_back(h ? x.cy : x.cx);
        lens.push_back(x.md);
    }
    if (std_of(lens) / std::max(1e-6, mean_of(lens)) > limits.length) return std::nullopt;

    double spread = std_of(cross);
    if (n >= 3) {
        // cross = a · along + b by least squares; a row along one point keeps the plain spread.
        const double ma = mean_of(along), mc = mean_of(cross);
        double sxx = 0.0, sxy = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            sxx += (along[i] - ma) * (along[i] - ma);
            sxy += (along[i] - ma) * (cross[i] - mc);
        }
        if (sxx > 0.0) {
            const double a = sxy / sxx, b = mc - a * ma;
            std::vector<double> res;
            for (std::size_t i = 0; i < n; ++i) res.push_back(cross[i] - (a * along[i] + b));
            spread = std_of(res);
        }
    }
    if (spread > limits.cross_px) return std::nullopt;

    std::vector<double> gaps;
    for (std::size_t i = 1; i < n; ++i) gaps.push_back((along[i] - lens[i] / 2.0) - (along[i - 1] + lens[i - 1] / 2.0));
    const double mg = mean_of(gaps);
    if (mg > 1e-6 && std_of(gaps) / mg > limits.gap) return std::nullopt;

    DashChain chain{axis, median_of(cross), 0.0, 0.0};
    chain.lo = along[0] - lens[0] / 2.0;
    chain.hi = along[0] + lens[0] / 2.0;
    for (std::size_t i = 0; i < n; ++i) {
        chain.lo = std::min(chain.lo, along[i] - lens[i] / 2.0);
        chain.hi = std::max(chain.hi, along[i] + lens[i] / 2.0);
    }
    return chain;
}

/// A dash with the index of its component.
struct PlacedDash {
    Dash dash;
    std::size_t part = 0;
};

/// The chains of one axis's dashes: rows by cross position, cut where a gap
/// is too wide or `joins` refuses it, each fitted. `least` dashes make a
/// chain; `fit` gives its line.
template <typename Joins, typename Fit>
void chain_rows(const std::string& axis, std::vector<PlacedDash> mine, double f, std::size_t least, double min_span,
                const Joins& joins, const Fit& fit, std::vector<DashChain>& out, std::vector<std::uint8_t>* members) {
    const bool h = axis == "h";
    const auto cross = [&](const PlacedDash& d) { return h ? d.dash.cy : d.dash.cx; };
    const auto along = [&](const PlacedDash& d) { return h ? d.dash.cx : d.dash.cy; };
    std::stable_sort(mine.begin(), mine.end(), [&](const PlacedDash& a, const PlacedDash& b) { return cross(a) < cross(b); });
    std::vector<std::vector<PlacedDash>> rows;
    for (const PlacedDash& d : mine) {
        if (rows.empty() || std::abs(cross(d) - cross(rows.back().back())) > 4.0 * f) rows.emplace_back();
        rows.back().push_back(d);
    }
    for (std::vector<PlacedDash>& row : rows) {
        std::stable_sort(row.begin(), row.end(), [&](const PlacedDash& a, const PlacedDash& b) { return along(a) < along(b); });
        std::vector<PlacedDash> chain;
        const auto close = [&] {
            if (chain.size() < least) return;
            std::vector<Dash> dashes;
            for (const PlacedDash& d : chain) dashes.push_back(d.dash);
            const std::optional<DashChain> line = fit(dashes);
            if (!line || line->hi - line->lo < min_span) return;
            out.push_back(*line);
            if (members)
                for (const PlacedDash& d : chain) (*members)[d.part] = 1;
        };
        for (const PlacedDash& d : row) {
            if (!chain.empty() && ((along(d) - d.dash.md / 2.0) - (along(chain.back()) + chain.back().dash.md / 2.0) >
                                       DASH_CHAIN_GAP_PX * f ||
                                   !joins(chain.back(), d))) {
                close();
                chain.clear();
            }
            chain.push_back(d);
        }
        close();
    }
}

/// Whether the gap between two dashes of a row (and LONG_DASH_GAP_BAND_PX ·
/// f to either side of it) holds nothing but paper or one dot: its ink
/// stays within LONG_DASH_GAP_DOT_PX · f along and across.
bool gap_is_clear(const cv::Mat& mask, const PlacedDash& a, const PlacedDash& b, double f) {
    const bool h = a.dash.axis == "h";
    const double ca = h ? a.dash.cy : a.dash.cx, cb = h ? b.dash.cy : b.dash.cx;
    const int along_n = h ? mask.cols : mask.rows, across_n = h ? mask.rows : mask.cols;
    // A dash's box reaches half a pixel past its end pixels' centres.
    const int from = std::max(0, static_cast<int>(std::floor((h ? a.dash.cx : a.dash.cy) + a.dash.md / 2.0)) + 1);
    const int to = std::min(along_n - 1, static_cast<int>(std::ceil((h ? b.dash.cx : b.dash.cy) - b.dash.md / 2.0)) - 1);
    const int lo = std::max(0, static_cast<int>(std::floor(std::min(ca, cb) - LONG_DASH_GAP_BAND_PX * f)));
    const int hi = std::min(across_n - 1, static_cast<int>(std::ceil(std::max(ca, cb) + LONG_DASH_GAP_BAND_PX * f)));
    int a0 = INT_MAX, a1 = INT_MIN, c0 = INT_MAX, c1 = INT_MIN;
    for (int c = lo; c <= hi; ++c)
        for (int t = from; t <= to; ++t) {
            if (!(h ? mask.ptr<std::uint8_t>(c)[t] : mask.ptr<std::uint8_t>(t)[c])) continue;
            a0 = std::min(a0, t);
            a1 = std::max(a1, t);
            c0 = std::min(c0, c);
            c1 = std::max(c1, c);
        }
    const double dot = LONG_DASH_GAP_DOT_PX * f;
    return a0 > a1 || (a1 - a0 + 1 <= dot && c1 - c0 + 1 <= dot);
}

} // namespace

std::optional<DashChain> chain_to_line(const std::string& axis, const std::vector<Dash>& dashes, double f,
                                       bool relaxed) {
    return fit_row(axis, dashes, row_limits(dashes.size(), relaxed, f));
}

std::vector<DashChain> dash_chains_of(const cv::Mat& mask, const std::vector<InkComponent>& parts, double f,
                                      bool relaxed, std::vector<std::uint8_t>* long_members) {
    require_mask(mask, "dash_chains_of");
    if (long_members) long_members->assign(parts.size(), 0);
    std::vector<PlacedDash> dashes, long_dashes;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const InkComponent& part = parts[i];
        const int w = part.right - part.left + 1, hgt = part.bottom - part.top + 1;
        const double md = std::max(w, hgt), sd = std::min(w, hgt);
        if (md < DASH_LEN_MIN_PX * f || sd > 6.0 * f || md < 2.2 * sd) continue;
        const PlacedDash d{{w >= hgt ? "h" : "v", part.cx, part.cy, md}, i};
        if (md <= DASH_LEN_MAX_PX * f)
            dashes.push_back(d);
        else if (!relaxed)
            long_dashes.push_back(d);
    }
    std::vector<DashChain> out;
    const std::size_t least = relaxed ? 3 : DASH_CHAIN_MIN;
    const double min_span = (relaxed ? 70.0 : DASH_CHAIN_MIN_SPAN_PX) * f;
    for (const char* axis : {"h", "v"}) {
        const auto of_axis = [&](const std::vector<PlacedDash>& all) {
            std::vector<PlacedDash> mine;
            for (const PlacedDash& d : all)
                if (d.dash.axis == axis) mine.push_back(d);
            return mine;
        };
        chain_rows(
            axis, of_axis(dashes), f, least, min_span, [](const PlacedDash&, const PlacedDash&) { return true; },
            [&](const std::vector<Dash>& row) { return chain_to_line(axis, row, f, relaxed); }, out, nullptr);
        // A dash-dot line's dashes are longer than any dash of a dashed
        // line, as long as the pieces of a dimension line between its ticks:
        // a row of them is taken only at the rhythm a short row of dashes
        // needs, and only across gaps that hold paper or a dot.
        chain_rows(
            axis, of_axis(long_dashes), f, LONG_DASH_CHAIN_MIN, min_span,
            [&](const PlacedDash& a, const PlacedDash& b) { return gap_is_clear(mask, a, b, f); },
            [&](const std::vector<Dash>& row) { return fit_row(axis, row, row_limits(1, false, f)); }, out,
            long_members);
    }
    return out;
}

std::vector<DashChain> find_dash_chains(const cv::Mat& mask, double f, bool relaxed) {
    require_mask(mask, "find_dash_chains");
    if (mask.empty()) return {};
    return dash_chains_of(mask, ink_components(mask), f, relaxed);
}

std::vector<dxf::Segment> hough_segments(const cv::Mat& structure, double f) {
    require_mask(structure, "hough_segments");
    std::vector<dxf::Segment> out;
    if (structure.empty()) return out;
    const cv::Mat picture = structure * 255;
    std::vector<cv::Vec4i> lines;
    cv::HoughLinesP(picture, lines, 1.0, 0.5 * dxf::PI / 180.0, std::max(1, static_cast<int>(40.0 * f)),
                    static_cast<int>(20.0 * f), static_cast<int>(3.0 * f));
    out.reserve(lines.size());
    for (const cv::Vec4i& l : lines) out.push_back({{double(l[0]), double(l[1])}, {double(l[2]), double(l[3])}});
    return out;
}

std::tuple<std::vector<dxf::Segment>, std::vector<dxf::Segment>, std::vector<dxf::Segment>>
bucket_segments(const std::vector<dxf::Segment>& segments, double tolerance_deg) {
    std::vector<dxf::Segment> h, v, d;
    for (const dxf::Segment& s : segments) {
        const double a = angle_mod180(s);
        if (a < tolerance_deg || a > 180.0 - tolerance_deg)
            h.push_back(s);
        else if (std::abs(a - 90.0) < tolerance_deg)
            v.push_back(s);
        else
            d.push_back(s);
    }
    return {std::move(h), std::move(v), std::move(d)};
}

namespace {

struct AxisItem {
    double pos = 0.0;  ///< y of a horizontal segment, x of a vertical one
    double len = 0.0;
    double lo = 0.0;  ///< extent along the axis
    double hi = 0.0;
};

AxisCluster cluster_of(const std::string& axis, const std::vector<AxisItem>& members) {
    AxisCluster c;
    c.axis = axis;
    double weighted = 0.0;
    for (const AxisItem& m : members) {
        weighted += m.pos * m.len;
        c.support_px += m.len;
    }
    c.pos_px = c.support_px > 0.0 ? weighted / c.support_px : members.front().pos;
    return c;
}

/// The members of one cluster cut where the ink across them shows paper
/// between two strokes: the two faces of a thin wall, or the sashes of a
/// window, lie closer than the clustering tolerance, and one line between
/// them would stand on neither.
///
/// Each candidate cut is judged over the stretch along the axis where
/// members on both of its sides run side by side: elsewhere along a long
/// face the ink across says nothing about a short sash beside it. There,
/// among the rows (columns) across that hold ink on both sides of the cut,
/// at least three in four must show paper at the cut: a single stroke, even
/// a ragged one, inks every such row through, while a line crossing the
/// pair, or a sill meeting one face from the far side, inks the paper only
/// for its own thickness. Members that never run side by side are judged
/// by the profile of their whole extent: a pair of strokes leaves a valley
/// of paper between them, under 5 % of the weaker stroke's ink.
std::vector<std::vector<AxisItem>> split_at_paper(const cv::Mat& structure, bool h, std::vector<AxisItem> members,
                                                  double f) {
    std::vector<std::vector<AxisItem>> out;
    std::vector<std::vector<AxisItem>> todo{std::move(members)};
    const int across = h ? structure.rows : structure.cols;
    const int along_n = h ? structure.cols : structure.rows;
    const int least_stroke = std::max(1, static_cast<int>(20.0 * f));
    // Fewer rows side by side than this and the ends of two pieces of one
    // wavy line might be what overlaps: the whole extent decides instead.
    const int least_shared = std::max(2, static_cast<int>(6.0 * f));
    while (!todo.empty()) {
        std::vector<AxisItem> group = std::move(todo.back());
        todo.pop_back();
        const auto [lo_it, hi_it] = std::minmax_element(
            group.begin(), group.end(), [](const AxisItem& a, const AxisItem& b) { return a.pos < b.pos; });
        const int p0 = std::max(0, round_px(lo_it->pos) - 1);
        const int p1 = std::min(across - 1, round_px(hi_it->pos) + 1);
        if (p1 - p0 < 3) {
            out.push_back(std::move(group));
            continue;
        }
        // Per place along the axis: the lowest and highest member position
        // covering it (none: lowest above highest).
        int a_min = along_n, a_max = -1;
        for (const AxisItem& m : group) {
            a_min = std::min(a_min, std::max(0, static_cast<int>(std::floor(m.lo))));
            a_max = std::max(a_max, std::min(along_n - 1, static_cast<int>(std::ceil(m.hi))));
        }
        if (a_max < a_min) {
            out.push_back(std::move(group));
            continue;
        }
        const std::size_t n_along = static_cast<std::size_t>(a_max - a_min + 1);
        std::vector<double> low(n_along, std::numeric_limits<double>::infinity());
        std::vector<double> high(n_along, -std::numeric_limits<double>::infinity());
        for (const AxisItem& m : group) {
            const int a0 = std::max(0, static_cast<int>(std::floor(m.lo)));
            const int a1 = std::min(along_n - 1, static_cast<int>(std::ceil(m.hi)));
            for (int a = a0; a <= a1; ++a) {
                const auto k = static_cast<std::size_t>(a - a_min);
                low[k] = std::min(low[k], m.pos);
                high[k] = std::max(high[k], m.pos);
            }
        }
        // The ink across the group at every covered place, and where the
        // first and the last ink across lie. A place inked all the way
        // across is a line crossing the group and is passed over: it says
        // nothing about where the along-running strokes lie.
        const std::size_t width = static_cast<std::size_t>(p1 - p0 + 1);
        const auto ink_at = [&](int a, int p) {
            return (h ? structure.ptr<std::uint8_t>(p)[a] : structure.ptr<std::uint8_t>(a)[p]) != 0;
        };
        std::vector<std::uint8_t> inked(n_along * width, 0);
        std::vector<std::uint8_t> crossing(n_along, 0), covered(n_along, 0);
        std::vector<int> first_ink(n_along, -1), last_ink(n_along, -1);
        for (std::size_t k = 0; k < n_along; ++k) {
            covered[k] = low[k] <= high[k];
            if (!covered[k]) continue;
            bool all = true;
            for (std::size_t q = 0; q < width; ++q) {
                const bool here = ink_at(a_min + static_cast<int>(k), p0 + static_cast<int>(q));
                inked[k * width + q] = here;
                all = all && here;
                if (here) {
                    if (first_ink[k] < 0) first_ink[k] = static_cast<int>(q);
                    last_ink[k] = static_cast<int>(q);
                }
            }
            crossing[k] = all;
        }
        int cut = -1;
        double best = 0.0;
        std::vector<int> profile(width);
        for (int v = 1; v + 1 < static_cast<int>(width); ++v) {
            const double at = p0 + v;
            const auto beside = [&](std::size_t k) { return low[k] < at && at < high[k]; };
            std::size_t shared = 0;
            for (std::size_t k = 0; k < n_along; ++k) shared += covered[k] && !crossing[k] && beside(k);
            const bool side_by_side = static_cast<int>(shared) >= least_shared;
            std::fill(profile.begin(), profile.end(), 0);
            int both = 0, gaps = 0;
            for (std::size_t k = 0; k < n_along; ++k) {
                if (!covered[k] || crossing[k] || (side_by_side && !beside(k))) continue;
                for (std::size_t q = 0; q < width; ++q) profile[q] += inked[k * width + q];
                if (first_ink[k] >= 0 && first_ink[k] < v && v < last_ink[k]) {
                    ++both;
                    gaps += !inked[k * width + static_cast<std::size_t>(v)];
                }
            }
            double score = 0.0;
            if (side_by_side && both >= least_shared) {
                const double share = static_cast<double>(gaps) / both;
                if (share >= 0.75) score = share;
            } else if (!side_by_side) {
                const int left = *std::max_element(profile.begin(), profile.begin() + v);
                const int right = *std::max_element(profile.begin() + v + 1, profile.end());
                const int stroke = std::min(left, right);
                const double depth = stroke > 0 ? static_cast<double>(profile[static_cast<std::size_t>(v)]) / stroke : 1.0;
                if (stroke >= least_stroke && depth < 0.05) score = 1.0 - depth;
            }
            if (score > best) {
                best = score;
                cut = p0 + v;
            }
        }
        std::vector<AxisItem> below, above;
        if (cut >= 0) {
            for (const AxisItem& m : group) (m.pos < cut ? below : above).push_back(m);
        }
        if (below.empty() || above.empty()) {
            out.push_back(std::move(group));
            continue;
        }
        todo.push_back(std::move(above));
        todo.push_back(std::move(below));
    }
    return out;
}

} // namespace

std::vector<AxisCluster> cluster_positions(const std::vector<dxf::Segment>& segments, const std::string& axis,
                                           double f, const cv::Mat& structure) {
    require_mask(structure, "cluster_positions");
    const bool h = axis == "h";
    std::vector<AxisItem> items;
    for (const dxf::Segment& s : segments) {
        const double pos = h ? (s.a.y + s.b.y) / 2.0 : (s.a.x + s.b.x) / 2.0;
        const double a = h ? s.a.x : s.a.y, b = h ? s.b.x : s.b.y;
        if (std::isfinite(pos) && std::isfinite(s.length())) items.push_back({pos, s.length(), std::min(a, b), std::max(a, b)});
    }
    std::stable_sort(items.begin(), items.end(), [](const AxisItem& a, const AxisItem& b) { return a.pos < b.pos; });
    std::vector<std::vector<AxisItem>> groups;
    double weighted = 0.0, support = 0.0;  // of the current group
    for (const AxisItem& item : items) {
        if (!groups.empty() && support > 0.0 && std::abs(item.pos - weighted / support) <= CLUSTER_POS_TOL_PX * f) {
            weighted += item.pos * item.len;
            support += item.len;
            groups.back().push_back(item);
            continue;
        }
        groups.push_back({item});
        weighted = item.pos * item.len;
        support = item.len;
    }
    std::vector<AxisCluster> kept;
    for (std::vector<AxisItem>& group : groups) {
        double group_support = 0.0;
        for (const AxisItem& m : group) group_support += m.len;
        if (group_support < MIN_CLUSTER_SUPPORT_PX * f) continue;  // no part of it would stand
        std::vector<std::vector<AxisItem>> parts;
        if (structure.empty())
            parts.push_back(std::move(group));
        else
            parts = split_at_paper(structure, h, std::move(group), f);
        std::stable_sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) {
            return a.front().pos < b.front().pos;
        });
        for (const std::vector<AxisItem>& part : parts) {
            AxisCluster c = cluster_of(axis, part);
            if (c.support_px >= MIN_CLUSTER_SUPPORT_PX * f) kept.push_back(std::move(c));
        }
    }
    return kept;
}

void scan_cluster_runs(const cv::Mat& structure, AxisCluster& cluster, double f) {
    require_mask(structure, "scan_cluster_runs");
    if (structure.empty() || !std::isfinite(cluster.pos_px)) return;
    const bool h = cluster.axis == "h";
    const int p = round_px(cluster.pos_px);
    const int across = h ? structure.rows : structure.cols;
    const int from = std::max(0, p - 3), to = std::min(across - 1, p + 3);
    if (from > to) return;
    cv::Mat line;
    if (h)
        cv::reduce(structure.rowRange(from, to + 1), line, 0, cv::REDUCE_MAX);
    else
        cv::reduce(structure.colRange(from, to + 1), line, 1, cv::REDUCE_MAX);
    line = line.reshape(1, 1);
    std::vector<AxisRun> runs;
    bool any = false;
    int start = 0, prev = 0;
    const auto close = [&] {
        if (prev - start + 1 >= 14.0 * f) runs.push_back({double(start), double(prev), "solid"});
    };
    const std::uint8_t* px = line.ptr<std::uint8_t>(0);
    for (int i = 0; i < line.cols; ++i) {
        if (!px[i]) continue;
        if (!any) {
            any = true;
            start = prev = i;
            continue;
        }
        if (i - prev > MICRO_GAP_PX * f) {
            close();
            start = i;
        }
        prev = i;
    }
    if (!any) return;
    close();
    cluster.runs = std::move(runs);
}

std::vector<AxisRun> merge_runs(std::vector<AxisRun> runs, double f) {
    std::stable_sort(runs.begin(), runs.end(),
                     [](const AxisRun& a, const AxisRun& b) { return a.lo != b.lo ? a.lo < b.lo : a.hi < b.hi; });
    std::vector<AxisRun> out;
    for (const AxisRun& r : runs) {
        if (!out.empty() && r.lo - out.back().hi <= 30.0 * f) {
            out.back().hi = std::max(out.back().hi, r.hi);
            if (r.style == "dashed") out.back().style = "dashed";
            continue;
        }
        out.push_back(r);
    }
    return out;
}

std::vector<AxisCluster> merge_split_clusters(std::vector<AxisCluster> clusters, double f) {
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const AxisCluster& a, const AxisCluster& b) { return a.pos_px < b.pos_px; });
    std::vector<AxisCluster> kept;
    for (AxisCluster& c : clusters) {
        if (!kept.empty() && std::abs(c.pos_px - kept.back().pos_px) <= 9.0 * f) {
            AxisCluster& k = kept.back();
            const double l1 = run_length(k.runs), l2 = run_length(c.runs);
            double overlap = 0.0;
            // The pieces of one line on wavy paper meet or overlap along it;
            // lines that lie far apart along the row are different lines,
            // and one position between them would stand on neither's ink.
            bool meet = false;
            for (const AxisRun& a : k.runs)
                for (const AxisRun& b : c.runs) {
                    overlap += std::max(0.0, std::min(a.hi, b.hi) - std::max(a.lo, b.lo));
                    meet = meet || std::max(a.lo, b.lo) - std::min(a.hi, b.hi) <= 30.0 * f;
                }
            if (meet && overlap < 0.3 * std::max(1.0, std::min(l1, l2))) {
                const double w1 = std::max(1.0, k.support_px + l1), w2 = std::max(1.0, c.support_px + l2);
                k.pos_px = (k.pos_px * w1 + c.pos_px * w2) / (w1 + w2);
                k.support_px += c.support_px;
                std::vector<AxisRun> both = k.runs;
                both.insert(both.end(), c.runs.begin(), c.runs.end());
                k.runs = merge_runs(std::move(both), f);
                continue;
            }
        }
        kept.push_back(std::move(c));
    }
    return kept;
}

std::vector<dxf::Segment> merge_diag_segments(const std::vector<dxf::Segment>& diagonals, double f) {
    struct Group {
        double angle = 0.0, offset = 0.0;
        std::vector<dxf::Segment> members;
    };
    std::vector<Group> groups;
    for (const dxf::Segment& s : diagonals) {
        if (!std::isfinite(s.a.x) || !std::isfinite(s.a.y) || !std::isfinite(s.b.x) || !std::isfinite(s.b.y)) continue;
        const double a = angle_mod180(s), r = a * dxf::PI / 180.0;
        const dxf::Vec2 mid = (s.a + s.b) / 2.0;
        const double offset = -std::sin(r) * mid.x + std::cos(r) * mid.y;
        auto found = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
            return std::abs(g.angle - a) <= 2.5 && std::abs(g.offset - offset) <= 5.0 * f;
        });
        if (found == groups.end()) {
            groups.push_back({a, offset, {}});
            found = std::prev(groups.end());
        }
        found->members.push_back(s);
    }
    std::vector<dxf::Segment> out;
    for (const Group& g : groups) {
        const double r = g.angle * dxf::PI / 180.0;
        const dxf::Vec2 dir{std::cos(r), std::sin(r)};
        dxf::Vec2 centre{0.0, 0.0};
        for (const dxf::Segment& s : g.members) centre = centre + (s.a + s.b) / 2.0;
        centre = centre / static_cast<double>(g.members.size());
        std::vector<std::pair<double, double>> spans;
        for (const dxf::Segment& s : g.members) {
            const double t1 = dir.dot(s.a - centre), t2 = dir.dot(s.b - centre);
            spans.emplace_back(std::min(t1, t2), std::max(t1, t2));
        }
        std::stable_sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::vector<std::pair<double, double>>> chains;
        for (const auto& span : spans) {
            if (chains.empty() || span.first > chains.back().back().second + DIAG_CHAIN_GAP_PX * f) chains.emplace_back();
            chains.back().push_back(span);
        }
        for (const auto& chain : chains) {
            const double t0 = chain.front().first;
            double t1 = t0, inked = 0.0;
            for (const auto& [lo, hi] : chain) {
                t1 = std::max(t1, hi);
                inked += hi - lo;
            }
            if (t1 - t0 < MIN_DIAG_PX * f || inked / (t1 - t0) < 0.55) continue;
            out.push_back({centre + dir * t0, centre + dir * t1});
        }
    }
    return out;
}

std::pair<int, int> ring_ink(const cv::Mat& mask, const dxf::Circle& circle, const cv::Mat& explained) {
    int counted = 0, on = 0;
    for (int k = 0; k < 36; ++k) {
        const double a = k * 10.0 * dxf::PI / 180.0;
        const int x = round_px(circle.center.x + circle.radius * std::cos(a));
        const int y = round_px(circle.center.y + circle.radius * std::sin(a));
        if (x < 1 || x >= mask.cols - 1 || y < 1 || y >= mask.rows - 1) continue;
        ++counted;
        if (has_ink_near(mask, explained, x, y)) ++on;
    }
    return {counted, on};
}

std::vector<dxf::Circle> detect_circles(const cv::Mat& mask, double f, const std::vector<AxisCluster>& h_clusters,
                                        const std::vector<AxisCluster>& v_clusters) {
    require_mask(mask, "detect_circles");
    std::vector<dxf::Circle> out;
    if (mask.rows < 3 || mask.cols < 3) return out;
    cv::Mat blurred;
    cv::GaussianBlur(mask * 255, blurred, cv::Size(5, 5), 1.2);
    std::vector<cv::Vec3f> found;
    cv::HoughCircles(blurred, found, cv::HOUGH_GRADIENT, 1.2, std::max(1, static_cast<int>(26.0 * f)), 120, 30,
                     static_cast<int>(8.0 * f), static_cast<int>(34.0 * f));
    std::vector<dxf::Circle> ringed;
    for (const cv::Vec3f& c : found) {
        const dxf::Circle circle{{c[0], c[1]}, c[2]};
        const auto [counted, on] = ring_ink(mask, circle);
        if (counted >= 30 && on >= 0.78 * counted) ringed.push_back(circle);
    }
    if (ringed.empty()) return out;

    cv::Mat explained = cv::Mat::zeros(mask.size(), CV_8U);
    const int thickness = std::max(3, static_cast<int>(5.0 * f));
    for (const dxf::Circle& c : ringed)
        cv::circle(explained, cv::Point(round_px(c.center.x), round_px(c.center.y)), round_px(c.radius), cv::Scalar(1),
                   thickness);
    for (const AxisCluster& c : h_clusters) {
        if (!std::isfinite(c.pos_px)) continue;
        const int p = round_px(c.pos_px), from = std::max(0, p - 2), to = std::min(mask.rows - 1, p + 2);
        if (from <= to) explained.rowRange(from, to + 1).setTo(1);
    }
    for (const AxisCluster& c : v_clusters) {
        if (!std::isfinite(c.pos_px)) continue;
        const int p = round_px(c.pos_px), from = std::max(0, p - 2), to = std::min(mask.cols - 1, p + 2);
        if (from <= to) explained.colRange(from, to + 1).setTo(1);
    }
    for (const dxf::Circle& c : ringed) {
        const auto [counted, on] = ring_ink(mask, {c.center, c.radius + 6.0 * f}, explained);
        const double outer = counted ? static_cast<double>(on) / counted : 1.0;
        if (outer <= 0.45) out.push_back(c);
    }
    return out;
}

} // namespace pelmio::raster_redraw
