#include "modules/pdf/raster_redraw/solve.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "core/base/log.h"
#include "modules/annotate/dim_constraints/least_squares.h"
#include "modules/pdf/local_http/local_http.h"
#include "modules/pdf/raster_vectorizer/dim_scale.h"

namespace pelmio::raster_redraw {
namespace {

constexpr int OCR_MAX_LABELS = 80;
constexpr int VLM_MAX_CROPS = 20;
/// Two clusters closer than this are one wall's two faces, not a dimension.
constexpr double MIN_CLUSTER_GAP_PX = 10.0;
/// Within this of the title block's scale, a reading may settle a disagreement.
constexpr double OCR_SCALE_DEV_MAX = 0.2;

/// Nearest integer, halves to the even one.
double round_even(double value) { return std::nearbyint(value); }

/// Rounded to `decimals` places, halves to even.
double round_places(double value, int decimals) {
    const double k = std::pow(10.0, decimals);
    return round_even(value * k) / k;
}

void add_count(nlohmann::json* stats, const char* key, std::size_t n) {
    if (!stats) return;
    if (!stats->is_object()) *stats = nlohmann::json::object();
    const int before = stats->contains(key) && (*stats)[key].is_number() ? (*stats)[key].get<int>() : 0;
    (*stats)[key] = before + static_cast<int>(n);
}

/// The readings of one orientation of the page, in the order they were read.
struct PassRead {
    MeasuredLabel label;
    double value = 0.0;
};

/// `picture` gives the readers' picture of this orientation; it is only
/// asked for when there are labels to read.
std::vector<PassRead> read_pass(const cv::Mat& ink, const std::function<cv::Mat()>& picture, double dpi, bool turned,
                                const std::optional<std::string>& vlm_model, nlohmann::json* stats,
                                const RedrawProgress& progress) {
    std::vector<MeasuredLabel> measured;
    for (const cv::Rect& box : raster_vectorizer::find_dim_tokens(ink, dpi))
        if (const auto ticks = raster_vectorizer::measure_dim_ticks(ink, box, dpi))
            measured.push_back({box, ticks->t1, ticks->t2, ticks->line_row});
    const std::vector<MeasuredLabel> order = dim_reading_order(std::move(measured), dpi);
    if (order.empty()) return {};
    const cv::Mat src = picture();

    std::vector<cv::Rect> boxes;
    for (const MeasuredLabel& l : order) boxes.push_back(l.box);
    std::vector<std::optional<double>> values(order.size());
    const auto slot_of = [&](int x, int y, int w, int h) -> std::optional<std::size_t> {
        for (std::size_t k = 0; k < boxes.size(); ++k)
            if (boxes[k] == cv::Rect(x, y, w, h)) return k;
        return std::nullopt;
    };

    const raster_vectorizer::LabelReads ocr = raster_vectorizer::ocr_dim_tokens(src, boxes, dpi, OCR_MAX_LABELS);
    for (const auto& [box, value] : ocr.values)
        if (const auto k = slot_of(box.x, box.y, box.width, box.height)) values[*k] = value;
    add_count(stats, "tess_read", ocr.values.size());

    if (vlm_model && !vlm_model->empty()) {
        std::vector<local_http::LabelBox> crops;
        for (const cv::Rect& b : boxes) crops.push_back({b.x, b.y, b.width, b.height});
        const std::string disp = turned ? "縦" : "横";
        const int base = turned ? 67 : 58;
        const local_http::CropProgress ask = [&](int done, int total) {
            if (!progress) return false;
            const std::string message = "寸法をAI読取中 (" + disp + " " + std::to_string(done + 1) + "/" +
                                        std::to_string(total) + ")...";
            return progress(message, base + static_cast<int>(9.0 * done / std::max(1, total)));
        };
        const local_http::DimValues read =
            local_http::vlm_read_dim_values(src, crops, dpi, *vlm_model, VLM_MAX_CROPS, ask);
        if (read.cancelled) throw RedrawCancelled();
        for (const auto& [box, value] : read.values)
            if (const auto k = slot_of(box[0], box[1], box[2], box[3])) values[*k] = value;
        add_count(stats, "vlm_read", read.values.size());
    }

    std::vector<PassRead> out;
    for (std::size_t k = 0; k < order.size(); ++k)
        if (values[k]) out.push_back({order[k], *values[k]});
    return out;
}

/// The clusters within the match tolerance of `t`, nearest first; the
/// earlier one on a tie.
std::vector<std::size_t> clusters_near(const std::vector<AxisCluster>& clusters, double t) {
    std::vector<std::pair<double, std::size_t>> near;
    for (std::size_t k = 0; k < clusters.size(); ++k) {
        const double d = std::abs(clusters[k].pos_px - t);
        if (std::isfinite(d) && d <= DIM_MATCH_TOL_PX) near.emplace_back(d, k);
    }
    std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::size_t> out;
    for (const auto& [d, k] : near) out.push_back(k);
    return out;
}

double median_scale(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

} // namespace

std::vector<MeasuredLabel> dim_reading_order(std::vector<MeasuredLabel> labels, double dpi) {
    std::stable_sort(labels.begin(), labels.end(), [](const MeasuredLabel& a, const MeasuredLabel& b) {
        return a.t2 - a.t1 > b.t2 - b.t1;
    });
    const double step = 20.0 * dpi / 300.0;
    std::vector<std::vector<MeasuredLabel>> groups;
    std::map<long long, std::size_t> group_of;
    for (const MeasuredLabel& l : labels) {
        const auto key = static_cast<long long>(round_even(l.line_row / step));
        const auto [it, fresh] = group_of.emplace(key, groups.size());
        if (fresh) groups.emplace_back();
        groups[it->second].push_back(l);
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });
    std::vector<MeasuredLabel> order;
    std::vector<std::vector<MeasuredLabel>> pools;
    for (const auto& g : groups) {
        if (g.size() >= 2) {
            order.push_back(g[0]);
            order.push_back(g[1]);
            if (g.size() > 2) pools.emplace_back(g.begin() + 2, g.end());
        } else {
            pools.push_back(g);
        }
    }
    for (std::size_t round = 0;; ++round) {
        bool took = false;
        for (const auto& pool : pools)
            if (round < pool.size()) {
                order.push_back(pool[round]);
                took = true;
            }
        if (!took) break;
    }
    return order;
}

std::vector<DimCandidate> collect_dim_candidates(const cv::Mat& ink, const cv::Mat& ocr_src, double dpi,
                                                 const std::optional<std::string>& vlm_model, nlohmann::json* stats,
                                                 const RedrawProgress& progress) {
    if (ink.size() != ocr_src.size())
        throw std::invalid_argument("collect_dim_candidates: the ink and the reader image differ in size");
    add_count(stats, "tess_read", 0);
    add_count(stats, "vlm_read", 0);
    if (ink.empty() || !(dpi > 0.0)) return {};
    cv::Mat ink8 = ink;
    if (ink.type() != CV_8UC1) ink.convertTo(ink8, CV_8U);
    cv::Mat src = ocr_src;
    if (src.channels() == 3) cv::cvtColor(ocr_src, src, cv::COLOR_BGR2GRAY);
    else if (src.channels() == 4) cv::cvtColor(ocr_src, src, cv::COLOR_BGRA2GRAY);
    if (src.depth() != CV_8U) src.convertTo(src, CV_8U);

    std::vector<DimCandidate> out;
    for (const PassRead& r : read_pass(ink8, [&] { return src; }, dpi, false, vlm_model, stats, progress)) {
        const MeasuredLabel& l = r.label;
        out.push_back({"v", double(l.t1), double(l.t2), r.value, double(l.line_row), double(l.t2 - l.t1)});
    }
    // Vertical labels are written to be read from the sheet's right side:
    // a quarter turn clockwise stands them upright. Turned column t is page
    // row H − 1 − t, turned row r is page column r.
    cv::Mat ink_turned;
    cv::rotate(ink8, ink_turned, cv::ROTATE_90_CLOCKWISE);
    const auto src_turned = [&] {
        cv::Mat turned;
        cv::rotate(src, turned, cv::ROTATE_90_CLOCKWISE);
        return turned;
    };
    const double last_row = ink.rows - 1.0;
    for (const PassRead& r : read_pass(ink_turned, src_turned, dpi, true, vlm_model, stats, progress)) {
        const MeasuredLabel& l = r.label;
        out.push_back({"h", last_row - l.t2, last_row - l.t1, r.value, double(l.line_row), double(l.t2 - l.t1)});
    }
    return out;
}

GateResult gate_dims(const std::vector<DimCandidate>& cands, const std::vector<AxisCluster>& v_clusters,
                     const std::vector<AxisCluster>& h_clusters, std::optional<double> ocr_denom, double dpi) {
    GateResult out;
    // A reading and the clusters each of its ticks may stand on, nearest first.
    struct Matched {
        DimConstraint con;
        double s = 0.0;
        const std::vector<AxisCluster>* clusters = nullptr;
        std::vector<std::size_t> near1, near2;
    };
    const auto bind = [](Matched& m, std::size_t a, std::size_t b) {
        const std::vector<AxisCluster>& clusters = *m.clusters;
        m.con.i = static_cast<int>(std::min(a, b));
        m.con.j = static_cast<int>(std::max(a, b));
        m.con.span_px = std::abs(clusters[b].pos_px - clusters[a].pos_px);
        m.s = m.con.value_mm / m.con.span_px;
    };
    const auto bindable = [](const Matched& m, std::size_t a, std::size_t b) {
        return a != b && std::abs((*m.clusters)[b].pos_px - (*m.clusters)[a].pos_px) >= MIN_CLUSTER_GAP_PX;
    };
    std::vector<Matched> matched;
    for (const DimCandidate& c : cands) {
        if (!std::isfinite(c.t1) || !std::isfinite(c.t2) || !std::isfinite(c.value) || !(c.value > 0.0)) continue;
        Matched m;
        m.clusters = c.axis == "v" ? &v_clusters : c.axis == "h" ? &h_clusters : nullptr;
        if (!m.clusters) continue;
        m.near1 = clusters_near(*m.clusters, c.t1);
        m.near2 = clusters_near(*m.clusters, c.t2);
        if (m.near1.empty() || m.near2.empty() || !bindable(m, m.near1[0], m.near2[0])) continue;
        m.con.axis = c.axis;
        m.con.value_mm = c.value;
        m.con.line_px = c.line_px;
        bind(m, m.near1[0], m.near2[0]);
        matched.push_back(std::move(m));
    }
    out.stats["n_cands"] = static_cast<int>(cands.size());
    out.stats["n_matched"] = static_cast<int>(matched.size());
    if (matched.empty()) {
        out.stats["rejected"] = 0;
        return out;
    }
    std::optional<double> s_ocr;
    if (ocr_denom && std::isfinite(*ocr_denom) && *ocr_denom > 0.0 && dpi > 0.0) s_ocr = 25.4 / dpi * *ocr_denom;
    const auto median_of_matched = [&] {
        std::vector<double> scales;
        for (const Matched& m : matched) scales.push_back(m.s);
        return median_scale(scales);
    };

    std::vector<bool> keep(matched.size(), false);
    if (matched.size() >= 3) {
        // A tick drawn on a wall's centre line lies between the wall's two
        // faces, and the nearer face is a matter of a pixel or two: bound to
        // the far face at one end and the near face at the other, the
        // reading measures a wall thickness too much or too little. Where
        // another pair of clusters within reach of the ticks agrees with the
        // scale the readings share, that pair is what the dimension spans.
        const double slack_px = DIM_BIND_SLACK_PX * (dpi > 0.0 ? dpi / 300.0 : 1.0);
        const auto fits = [&](double miss_px, double span_px) {
            return miss_px <= std::max(slack_px, DIM_BIND_SLACK_FRAC * span_px);
        };
        const double reference = median_of_matched();
        int rebound = 0;
        for (Matched& m : matched) {
            const double expected = m.con.value_mm / reference;
            const auto span_of = [&](std::size_t a, std::size_t b) {
                return std::abs((*m.clusters)[b].pos_px - (*m.clusters)[a].pos_px);
            };
            std::pair<std::size_t, std::size_t> best{m.near1[0], m.near2[0]};
            double best_off = std::abs(span_of(best.first, best.second) - expected);
            const double nearest_off = best_off;
            for (std::size_t a : m.near1)
                for (std::size_t b : m.near2)
                    if (bindable(m, a, b) && std::abs(span_of(a, b) - expected) < best_off) {
                        best = {a, b};
                        best_off = std::abs(span_of(a, b) - expected);
                    }
            // A misread value agrees with no pair; it keeps its nearest one
            // and goes below.
            if (best_off + DIM_REBIND_MARGIN_PX < nearest_off && fits(best_off, span_of(best.first, best.second))) {
                bind(m, best.first, best.second);
                ++rebound;
            }
        }
        out.stats["rebound"] = rebound;
        // A reading whose clusters still stand farther from the shared scale
        // than tick and paper allow names a line that is not there (or was
        // misread by a digit): kept, it would drag a wall onto its
        // neighbour.
        const double median = median_of_matched();
        for (std::size_t k = 0; k < matched.size(); ++k) {
            const Matched& m = matched[k];
            keep[k] = std::abs(m.s - median) / median <= DIM_S_DEV_MAX &&
                      fits(std::abs(m.con.span_px - m.con.value_mm / median), m.con.span_px);
        }
    } else if (matched.size() == 2) {
        const double s1 = matched[0].s, s2 = matched[1].s;
        if (std::abs(s1 - s2) / std::max(s1, s2) <= DIM_S_DEV_MAX) {
            keep[0] = keep[1] = true;
        } else if (s_ocr) {
            for (std::size_t k = 0; k < 2; ++k) keep[k] = std::abs(matched[k].s - *s_ocr) / *s_ocr <= OCR_SCALE_DEV_MAX;
        } else {
            keep[matched[1].con.span_px > matched[0].con.span_px ? 1 : 0] = true;
        }
    } else {
        keep[0] = true;
    }

    double sum_value = 0.0, sum_span = 0.0;
    for (std::size_t k = 0; k < matched.size(); ++k) {
        if (!keep[k]) continue;
        out.constraints.push_back(matched[k].con);
        sum_value += matched[k].con.value_mm;
        sum_span += matched[k].con.span_px;
    }
    out.stats["rejected"] = static_cast<int>(matched.size() - out.constraints.size());
    if (out.constraints.empty()) return out;
    // The span-weighted mean: long dimensions carry the smaller relative error.
    out.scale = sum_value / sum_span;
    out.stats["s_mm_per_px"] = round_places(*out.scale, 5);
    return out;
}

AxisSolveReport solve_axis(std::vector<AxisCluster>& clusters, const std::vector<DimConstraint>& cons, double s) {
    AxisSolveReport report;
    const std::size_t n = clusters.size();
    if (n == 0) return report;
    report.n_constraints = static_cast<int>(cons.size());
    const auto usable = [&](std::size_t k) { return std::isfinite(clusters[k].pos_px); };
    dim_constraints::LeastSquares ls(n);
    // Every cluster has a spring of its own, so the system always has full
    // rank; a cluster without a finite position is held at 0 and named by no
    // dimension.
    for (std::size_t k = 0; k < n; ++k) ls.add_row(k, 1.0, usable(k) ? s * clusters[k].pos_px : 0.0, W_MEASURE);
    std::vector<const DimConstraint*> used;
    for (const DimConstraint& c : cons) {
        if (c.i < 0 || c.j < 0 || c.i == c.j) continue;
        const auto i = static_cast<std::size_t>(c.i), j = static_cast<std::size_t>(c.j);
        if (i >= n || j >= n || !usable(i) || !usable(j) || !std::isfinite(c.value_mm)) continue;
        ls.add_row(j, 1.0, i, -1.0, c.value_mm, W_DIM);
        used.push_back(&c);
    }
    std::vector<double> x(n);
    if (const auto solved = std::isfinite(s) ? ls.solve() : std::nullopt) {
        x = *solved;
    } else {
        log_line("redraw", "axis solve failed; clusters stay at their measured places");
        for (std::size_t k = 0; k < n; ++k) x[k] = s * clusters[k].pos_px;
        used.clear();
    }
    for (std::size_t k = 0; k < n; ++k) clusters[k].pos_mm = usable(k) ? x[k] : s * clusters[k].pos_px;
    double worst = 0.0;
    for (const DimConstraint* c : used) worst = std::max(worst, std::abs(x[c->j] - x[c->i] - c->value_mm));
    report.residual_mm = round_places(worst, 2);
    return report;
}

} // namespace pelmio::raster_redraw
