#include "modules/pdf/centerline_graph/centerline_graph.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>

#include <opencv2/imgproc.hpp>

#include "modules/pdf/thinning/thinning.h"

namespace pelmio::centerline_graph {

namespace {

using Clock = std::chrono::steady_clock;

/// Pixels in a 1-pixel frame of background, so that every neighbour look-up
/// stays inside the buffer and outside pixels read as background.
struct Padded {
    int w = 0, h = 0, pw = 0;
    std::array<int, 8> off{};  ///< NW, N, NE, W, E, SW, S, SE: the fixed scan order
    /// N, W, E, S, then NW, NE, SW, SE: the order a walk takes its next pixel
    /// in. Thinning leaves staircase corners where a pixel touches both the
    /// corner pixel and the one after it; stepping through the corner first
    /// keeps a walk from cutting it and then turning back into it, which
    /// would end the walk there and split one stroke into two paths.
    std::array<int, 8> step{};
    explicit Padded(const cv::Size& size) : w(size.width), h(size.height), pw(size.width + 2) {
        off = {-pw - 1, -pw, -pw + 1, -1, 1, pw - 1, pw, pw + 1};
        step = {-pw, -1, 1, pw, -pw - 1, -pw + 1, pw - 1, pw + 1};
    }
    std::size_t count() const { return static_cast<std::size_t>(pw) * static_cast<std::size_t>(h + 2); }
    int at(int x, int y) const { return (y + 1) * pw + (x + 1); }
    int x_of(int idx) const { return idx % pw - 1; }
    int y_of(int idx) const { return idx / pw - 1; }
    bool touch_orthogonally(int a, int b) const {
        const int d = a > b ? a - b : b - a;
        return d == 1 || d == pw;
    }
};

/// Flags of a pixel of the working skeleton.
constexpr std::uint8_t SKEL = 1, NODE = 2, VISITED = 4;

/// The skeleton as flags in a framed buffer, with its pixels listed in
/// row-major order: the graph work touches only the listed pixels, never
/// the whole page again.
struct Skeleton {
    Padded g;
    std::vector<std::uint8_t> px;
    std::vector<int> list;

    explicit Skeleton(const cv::Mat& image) : g(image.size()), px(g.count(), 0) {
        for (int y = 0; y < g.h; ++y) {
            const std::uint8_t* row = image.ptr<std::uint8_t>(y);
            std::uint8_t* dst = px.data() + g.at(0, y);
            for (int x = 0; x < g.w; ++x) {
                if (!row[x]) continue;
                dst[x] = SKEL;
                list.push_back(g.at(x, y));
            }
        }
    }
    bool skel(int idx) const { return px[static_cast<std::size_t>(idx)] & SKEL; }
    bool node(int idx) const { return px[static_cast<std::size_t>(idx)] & NODE; }
    bool visited(int idx) const { return px[static_cast<std::size_t>(idx)] & VISITED; }
    /// The crossing number from the neighbour code (the weights of the
    /// thinning's kernel) through the table.
    int crossing(int idx) const {
        const auto on = [&](int o) { return px[static_cast<std::size_t>(idx + o)] & SKEL; };
        const int pw = g.pw;
        const int code = on(pw) | on(pw - 1) << 1 | on(-1) << 2 | on(-pw - 1) << 3 | on(-pw) << 4 | on(-pw + 1) << 5 |
                         on(1) << 6 | on(pw + 1) << 7;
        return crossing_lut()[static_cast<std::size_t>(code)];
    }
    cv::Mat image() const {
        cv::Mat out(g.h, g.w, CV_8UC1, cv::Scalar(0));
        for (const int idx : list) out.at<std::uint8_t>(g.y_of(idx), g.x_of(idx)) = 1;
        return out;
    }
};

struct RawEdge {
    std::vector<int> chain;  ///< padded indices
    int u = -1, v = -1;
    bool closed = false;
};

double seconds_since(Clock::time_point start) {
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    return std::nearbyint(s * 10.0) / 10.0;
}

cv::Mat ink_mask01(const cv::Mat& ink) {
    cv::Mat mask;
    if (ink.depth() == CV_8U) {
        cv::threshold(ink, mask, 0, 1, cv::THRESH_BINARY);
        return mask;
    }
    cv::compare(ink, 0, mask, cv::CMP_GT);
    return mask / 255;
}

/// Spur pruning on the working skeleton; the pixels removed.
int prune(Skeleton& sk, int prune_px) {
    if (prune_px <= 0) return 0;
    const Padded& g = sk.g;
    int removed = 0;
    std::vector<int> walked, doomed;
    for (int pass = 0; pass < 2; ++pass) {
        // Removals wait for the end of the pass, so the crossing numbers read
        // during it are those of its start.
        doomed.clear();
        bool any_end = false;
        for (const int end : sk.list) {
            if (sk.crossing(end) != 1) continue;
            any_end = true;
            walked.assign(1, end);
            int cur = end;
            bool junction = false;
            for (int step = 0; step < prune_px; ++step) {
                int first = -1, second = -1, onward = 0;
                for (const int k : g.off) {
                    // Every pixel walked so far is behind: the one before
                    // the last also touches a staircase corner.
                    const int nb = cur + k;
                    if (!sk.skel(nb) || std::find(walked.begin(), walked.end(), nb) != walked.end()) continue;
                    if (first < 0) first = nb;
                    else if (second < 0) second = nb;
                    ++onward;
                }
                if (onward == 0) break;
                if (onward == 2 && g.touch_orthogonally(first, second)) {
                    // A staircase corner of the thinning, not a fork: one
                    // branch, stepped through its corner pixel.
                    if (sk.crossing(first) >= 3 || sk.crossing(second) >= 3) {
                        junction = true;
                        break;
                    }
                    if (!g.touch_orthogonally(cur, first)) first = second;
                } else if (onward > 1 || sk.crossing(first) >= 3) {
                    junction = true;
                    break;
                }
                cur = first;
                walked.push_back(cur);
            }
            if (junction) doomed.insert(doomed.end(), walked.begin(), walked.end());
        }
        if (!any_end || doomed.empty()) break;
        for (const int idx : doomed) {
            std::uint8_t& p = sk.px[static_cast<std::size_t>(idx)];
            if (p & SKEL) {
                p = 0;
                ++removed;
            }
        }
        std::erase_if(sk.list, [&](int idx) { return !sk.skel(idx); });
    }
    return removed;
}

/// Flags the node pixels (crossing number not 2) and labels their 8-connected
/// groups 1…N in row-major order of their first pixel; the labels by pixel.
std::unordered_map<int, int> label_nodes(Skeleton& sk) {
    std::vector<int> nodes;
    for (const int idx : sk.list) {
        if (sk.crossing(idx) != 2) nodes.push_back(idx);
    }
    for (const int idx : nodes) sk.px[static_cast<std::size_t>(idx)] |= NODE;
    std::unordered_map<int, int> labels;
    labels.reserve(nodes.size() * 2);
    int next = 0;
    std::vector<int> stack;
    for (const int seed : nodes) {
        if (labels.count(seed)) continue;
        labels[seed] = ++next;
        stack.assign(1, seed);
        while (!stack.empty()) {
            const int cur = stack.back();
            stack.pop_back();
            for (const int o : sk.g.off) {
                const int nb = cur + o;
                if (sk.node(nb) && labels.emplace(nb, next).second) stack.push_back(nb);
            }
        }
    }
    return labels;
}

/// One edge from node pixel `s` through its neighbour `first`: on through
/// unvisited pixels until another node pixel (whose label ends it) or a dead
/// end; a node pixel anywhere among the neighbours wins over a plain one.
RawEdge walk(Skeleton& sk, const std::unordered_map<int, int>& labels, int s, int first) {
    RawEdge edge{{s, first}, labels.at(s), -1, false};
    sk.px[static_cast<std::size_t>(first)] |= VISITED;
    int prev = s, cur = first;
    while (true) {
        int end = -1, next = -1;
        for (const int k : sk.g.step) {
            const int nb = cur + k;
            if (!sk.skel(nb) || nb == prev) continue;
            if (sk.node(nb) && nb != s) {
                end = nb;
                break;
            }
            if (next < 0 && !sk.node(nb) && !sk.visited(nb)) next = nb;
        }
        if (end >= 0) {
            edge.chain.push_back(end);
            edge.v = labels.at(end);
            return edge;
        }
        if (next < 0) return edge;
        sk.px[static_cast<std::size_t>(next)] |= VISITED;
        edge.chain.push_back(next);
        prev = cur;
        cur = next;
    }
}

/// Edges that start at a node pixel, each walked once through unvisited pixels.
void walk_from_nodes(Skeleton& sk, const std::unordered_map<int, int>& labels, std::vector<RawEdge>& out) {
    for (const int s : sk.list) {
        if (!sk.node(s)) continue;
        for (const int o : sk.g.off) {
            const int first = s + o;
            if (!sk.skel(first) || sk.node(first) || sk.visited(first)) continue;
            out.push_back(walk(sk, labels, s, first));
        }
    }
}

/// Loops and chains that hold no node pixel, started in row-major order.
void walk_node_free(Skeleton& sk, std::vector<RawEdge>& out) {
    const Padded& g = sk.g;
    for (const int start : sk.list) {
        if (sk.node(start) || sk.visited(start)) continue;
        std::vector<int> chain{start};
        sk.px[static_cast<std::size_t>(start)] |= VISITED;
        int prev = -1, cur = start;
        bool closed = false;
        while (true) {
            int next = -1;
            for (const int k : g.step) {
                const int nb = cur + k;
                if (!sk.skel(nb) || nb == prev) continue;
                if (nb == start && chain.size() > 2) {
                    closed = true;
                    break;
                }
                if (!sk.node(nb) && !sk.visited(nb)) {
                    next = nb;
                    break;
                }
            }
            if (closed || next < 0) break;
            sk.px[static_cast<std::size_t>(next)] |= VISITED;
            chain.push_back(next);
            prev = cur;
            cur = next;
        }
        if (chain.size() < 8) continue;
        const double gap = std::hypot(g.x_of(chain.back()) - g.x_of(start), g.y_of(chain.back()) - g.y_of(start));
        if (closed || gap <= 3.0) {
            out.push_back({std::move(chain), -1, -1, true});
        } else if (chain.size() >= 24) {
            out.push_back({std::move(chain), -1, -1, false});
        }
    }
}

double median_of(std::vector<float> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (static_cast<double>(values[n / 2 - 1]) + values[n / 2]);
}

/// A raw edge simplified into a path, or none when it is degenerate.
/// `dist_framed` is the distance transform with a one-pixel frame.
bool edge_to_path(const Padded& g, const RawEdge& edge, const cv::Mat& dist_framed, const TraceOptions& opt,
                  TracedPath& out) {
    std::vector<cv::Point> pixels;
    std::vector<float> depths;
    pixels.reserve(edge.chain.size());
    depths.reserve(edge.chain.size());
    for (const int idx : edge.chain) {
        pixels.emplace_back(g.x_of(idx), g.y_of(idx));
        depths.push_back(dist_framed.at<float>(g.y_of(idx) + 1, g.x_of(idx) + 1));
    }
    const double width = 2.0 * median_of(std::move(depths));
    std::vector<cv::Point> simple;
    cv::approxPolyDP(pixels, simple, opt.eps_px, edge.closed);
    if (edge.closed) {
        if (simple.size() < 3) return false;
        double area2 = 0.0, perimeter = 0.0;
        for (std::size_t i = 0; i < simple.size(); ++i) {
            const cv::Point& a = simple[i];
            const cv::Point& b = simple[(i + 1) % simple.size()];
            area2 += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
            perimeter += std::hypot(b.x - a.x, b.y - a.y);
        }
        // A loop far thinner than the circle of its perimeter is a collapsed
        // double stroke, not a ring.
        const double area = std::abs(area2) / 2.0;
        if (perimeter > 1e-6 && area < 0.25 * perimeter * perimeter / (4.0 * CV_PI)) return false;
        simple.push_back(simple.front());
    } else if (simple.size() < 2) {
        return false;
    }
    out = TracedPath{};
    out.pts.reserve(simple.size());
    for (const cv::Point& p : simple) out.pts.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
    out.width_px = std::max(width, 1.0);
    out.u = edge.u;
    out.v = edge.v;
    out.closed = edge.closed;
    return out.length_px() >= opt.min_path_px;
}

} // namespace

double TracedPath::length_px() const {
    double total = 0.0;
    for (std::size_t i = 1; i < pts.size(); ++i) {
        total += std::hypot(static_cast<double>(pts[i][0]) - pts[i - 1][0], static_cast<double>(pts[i][1]) - pts[i - 1][1]);
    }
    return total;
}

const std::array<std::uint8_t, 256>& crossing_lut() {
    static const std::array<std::uint8_t, 256> lut = [] {
        std::array<std::uint8_t, 256> table{};
        for (int code = 0; code < 256; ++code) {
            int steps = 0;
            for (std::size_t i = 0; i < RING_BITS.size(); ++i) {
                const bool here = (code >> RING_BITS[i]) & 1;
                const bool next = (code >> RING_BITS[(i + 1) % RING_BITS.size()]) & 1;
                if (!here && next) ++steps;
            }
            table[static_cast<std::size_t>(code)] = static_cast<std::uint8_t>(steps);
        }
        return table;
    }();
    return lut;
}

cv::Mat crossing_map(const cv::Mat& skeleton) {
    const cv::Mat codes = thinning::neighbour_code(skeleton);
    const cv::Mat table(1, 256, CV_8UC1, const_cast<std::uint8_t*>(crossing_lut().data()));
    cv::Mat out;
    cv::LUT(codes, table, out);
    return out;
}

std::pair<cv::Mat, int> prune_spurs(const cv::Mat& skeleton, int prune_px) {
    const cv::Mat mask = ink_mask01(skeleton);
    if (mask.empty()) return {mask, 0};
    Skeleton sk(mask);
    const int removed = prune(sk, prune_px);
    return {sk.image(), removed};
}

int subpixel_refit(std::vector<TracedPath>& paths, const cv::Mat& ink01) {
    if (ink01.empty()) return 0;
    const int w = ink01.cols, h = ink01.rows;
    const auto ink_at = [&](double x, double y) {
        const int xi = std::clamp(static_cast<int>(std::lrint(x)), 0, w - 1);
        const int yi = std::clamp(static_cast<int>(std::lrint(y)), 0, h - 1);
        return ink01.at<std::uint8_t>(yi, xi) != 0;
    };
    int moved = 0;
    std::vector<PointF> before;
    for (TracedPath& path : paths) {
        if (path.pts.size() < 3) continue;
        before = path.pts;
        for (std::size_t i = 1; i + 1 < before.size(); ++i) {
            const double dx = static_cast<double>(before[i + 1][0]) - before[i - 1][0];
            const double dy = static_cast<double>(before[i + 1][1]) - before[i - 1][1];
            const double len = std::hypot(dx, dy);
            if (len < 1e-6) continue;
            const double nx = -dy / len, ny = dx / len;
            double sum_w = 0.0, sum_wt = 0.0;
            for (int t = -REFIT_HALF_PX; t <= REFIT_HALF_PX; ++t) {
                if (ink_at(before[i][0] + nx * t, before[i][1] + ny * t)) {
                    sum_w += 1.0;
                    sum_wt += t;
                }
            }
            if (sum_w == 0.0) continue;
            const double shift = std::clamp(sum_wt / sum_w, -REFIT_MAX_SHIFT_PX, REFIT_MAX_SHIFT_PX);
            if (std::abs(shift) < 0.05) continue;
            path.pts[i] = {static_cast<float>(before[i][0] + shift * nx), static_cast<float>(before[i][1] + shift * ny)};
            ++moved;
        }
    }
    return moved;
}

TraceResult trace_centerline_graph(const cv::Mat& ink, const TraceOptions& options) {
    const Clock::time_point start = Clock::now();
    TraceResult result;
    if (ink.empty() || ink.dims != 2 || ink.channels() != 1) {
        result.stats = {{"error", "入力画像がないか、1チャンネルの2次元画像ではありません。"}};
        return result;
    }
    const auto cancelled = [&](const char* message, int percent) {
        if (options.progress_callback && options.progress_callback(message, percent)) {
            result.paths.clear();
            result.stats = {{"cancelled", true}};
            return true;
        }
        return false;
    };
    nlohmann::json& stats = result.stats;
    const cv::Mat mask = ink_mask01(ink);
    if (cv::countNonZero(mask) == 0) {
        stats = {{"skeleton_px", 0}, {"n_paths", 0}, {"n_nodes", 0}};
        return result;
    }
    if (cancelled("中心線を抽出中... (原寸細線化)", 10)) return result;
    Skeleton sk(thinning::zhang_suen_thin(mask));
    const double thin_sec = seconds_since(start);
    stats["spur_removed_px"] = prune(sk, options.prune_px);
    stats["skeleton_px"] = sk.list.size();
    if (sk.list.empty()) {
        stats["n_paths"] = 0;
        return result;
    }

    if (cancelled("線幅を計測中...", 35)) return result;
    // Background beyond the edge: the transform runs on a copy with a frame.
    cv::Mat framed, dist_framed;
    cv::copyMakeBorder(mask, framed, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::distanceTransform(framed, dist_framed, cv::DIST_L2, 3);

    const std::unordered_map<int, int> labels = label_nodes(sk);
    int n_nodes = 0;
    for (const auto& [idx, label] : labels) n_nodes = std::max(n_nodes, label);
    stats["n_nodes"] = n_nodes;

    if (cancelled("グラフを辿っています...", 50)) return result;
    std::vector<RawEdge> edges;
    walk_from_nodes(sk, labels, edges);
    walk_node_free(sk, edges);

    if (cancelled("折線化しています...", 70)) return result;
    TracedPath path;
    for (const RawEdge& edge : edges) {
        if (edge_to_path(sk.g, edge, dist_framed, options, path)) result.paths.push_back(std::move(path));
    }

    if (options.refit && !result.paths.empty()) {
        if (cancelled("サブピクセル調整中...", 85)) return result;
        stats["refit_moved"] = subpixel_refit(result.paths, mask);
    }
    stats["n_paths"] = result.paths.size();
    stats["thin_sec"] = thin_sec;
    stats["total_sec"] = seconds_since(start);
    return result;
}

} // namespace pelmio::centerline_graph
