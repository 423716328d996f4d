#include "modules/pdf/raster_vectorizer/dim_scale.h"
#include "modules/pdf/vellumix_types/ink_runs.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <map>

#include <opencv2/imgproc.hpp>

#include "modules/pdf/ocr_jp/ocr_jp.h"
#include "modules/pdf/raster_vectorizer/raster_result.h"

namespace pelmio::raster_vectorizer {

namespace {

using vellumix_types::dilate_runs;
using vellumix_types::InkComponent;
using vellumix_types::InkLabelling;
using vellumix_types::InkRun;
using vellumix_types::label_ink_runs;

/// int(x) of the pixel rules: truncation toward zero.
int trunc_px(double x) { return static_cast<int>(x); }

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

std::vector<double> within(const std::vector<double>& values, double centre, double tol) {
    std::vector<double> out;
    for (const double v : values)
        if (std::abs(v - centre) <= tol * centre) out.push_back(v);
    return out;
}

double round_to(double v, double step) { return std::round(v / step) * step; }

bool inked(const cv::Mat& ink, int r, int c) { return ink.at<std::uint8_t>(r, c) != 0; }

/// How many of the eight bytes of `word` are not zero: each byte's top bit
/// is set when its low seven bits add up past 0x7f or it was set already,
/// and the bits, shifted down to each byte's foot, are summed by a multiply
/// into the top byte (a count instruction is not in the baseline).
int nonzero_bytes(std::uint64_t word) {
    constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7fULL;
    const std::uint64_t tops = (((word & low7) + low7) | word) & ~low7;
    return static_cast<int>(((tops >> 7) * 0x0101010101010101ULL) >> 56);
}

/// How many columns of [c0, c1) have ink in one of the three rows.
int inked_columns(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* d, int c0, int c1) {
    int filled = 0;
    int c = c0;
    for (; c + 8 <= c1; c += 8) {
        std::uint64_t wa, wb, wd;
        std::memcpy(&wa, a + c, sizeof wa);
        std::memcpy(&wb, b + c, sizeof wb);
        std::memcpy(&wd, d + c, sizeof wd);
        filled += nonzero_bytes(wa | wb | wd);
    }
    for (; c < c1; ++c) filled += (a[c] | b[c] | d[c]) != 0 ? 1 : 0;
    return filled;
}

/// One side's search for the dimension line and its ticks.
class TickSide {
public:
    TickSide(const cv::Mat& ink, const LabelBox& box, double f, bool below)
        : ink_(ink), box_(box), f_(f), below_(below), drift_(std::max(3, trunc_px(4 * f))),
          run_gap_(std::max(std::max(2, trunc_px(4 * f)), trunc_px(60 * f))), rows_(static_cast<std::size_t>(ink.cols), -1) {}

    std::optional<DimTicks> measure() {
        const int H = ink_.rows, W = ink_.cols;
        const int x = box_.x, y = box_.y, w = box_.width, h = box_.height;
        const int cx = x + w / 2;
        const int r0 = below_ ? std::max(0, y + h - trunc_px(0.3 * h)) : std::max(0, y - trunc_px(1.5 * h) - trunc_px(6 * f_));
        const int r1 = below_ ? std::min(H - 1, y + h + trunc_px(1.5 * h) + trunc_px(6 * f_))
                              : std::min(H - 1, y + trunc_px(0.3 * h));
        if (r1 - r0 + 1 < 3) return std::nullopt;
        const int wx0 = std::max(0, cx - trunc_px(2.5 * w));
        const int wx1 = std::min(W, cx + trunc_px(2.5 * w));
        if (wx1 - wx0 < 20) return std::nullopt;

        // The dimension line: a row (with its two neighbours) inked over at
        // least 45 % of the window, the one nearest the label.
        std::optional<int> line;
        for (int r = std::max(r0, 1); r < r1; ++r) {
            const int filled = inked_columns(ink_.ptr<std::uint8_t>(r - 1), ink_.ptr<std::uint8_t>(r),
                                             ink_.ptr<std::uint8_t>(r + 1), wx0, wx1);
            if (filled >= 0.45 * (wx1 - wx0)) {
                line = r;
                if (below_) break;
            }
        }
        if (!line) return std::nullopt;
        const int lr = *line;

        const int reach = trunc_px(20 * f_);
        const std::optional<int> seed = inked_column(std::max(0, cx - reach), std::min(W, cx + reach), lr, 2);
        if (!seed) return std::nullopt;
        int x_hi = follow(*seed, lr, +1);
        int x_lo = follow(*seed, lr, -1);

        const int s = trunc_px(900 * f_);
        const int probes[] = {wx0 + trunc_px(10 * f_), (wx0 + cx) / 2, (cx + wx1) / 2, wx1 - trunc_px(10 * f_),
                              cx - s, cx - s / 2, cx + s / 2, cx + s};
        for (int p : probes) {
            p = std::clamp(p, 0, W - 1);
            if (p >= x_lo && p <= x_hi) continue;
            const std::optional<int> start = inked_column(std::max(0, p - reach), std::min(W, p + reach), lr, drift_);
            if (!start) continue;
            x_hi = std::max(x_hi, follow(*start, lr, +1));
            x_lo = std::min(x_lo, follow(*start, lr, -1));
        }
        if (x_hi - x_lo < trunc_px(25 * f_) || recorded_ < 2) return std::nullopt;
        return ticks(x_lo, x_hi, cx, lr);
    }

private:
    /// The leftmost column of [c0, c1) with ink within `rows` of row `r`.
    std::optional<int> inked_column(int c0, int c1, int r, int rows) const {
        const int ra = std::max(0, r - rows), rb = std::min(ink_.rows - 1, r + rows);
        for (int c = c0; c < c1; ++c)
            for (int rr = ra; rr <= rb; ++rr)
                if (inked(ink_, rr, c)) return c;
        return std::nullopt;
    }

    /// Walks the line from (col, row) in direction `dir`, recording its row
    /// per column; the last column reached.
    int follow(int col, int row, int dir) {
        int cur = row, last = col, gap = 0;
        std::vector<int> rows;
        for (int c = col; c >= 0 && c < ink_.cols; c += dir) {
            rows.clear();
            for (int r = std::max(0, cur - drift_); r <= std::min(ink_.rows - 1, cur + drift_); ++r)
                if (inked(ink_, r, c)) rows.push_back(r);
            if (!rows.empty()) {
                cur = rows[rows.size() / 2];
                if (rows_[static_cast<std::size_t>(c)] < 0) {
                    ++recorded_;
                    first_ = std::min(first_, c);
                    last_ = std::max(last_, c);
                }
                rows_[static_cast<std::size_t>(c)] = cur;
                last = c;
                gap = 0;
            } else if (++gap > run_gap_) {
                break;
            }
        }
        return last;
    }

    /// The line's row at each column of [x_lo, x_hi]: recorded rows
    /// interpolated, constant beyond the first and last record, cut to a
    /// whole row. At least one row is recorded.
    std::vector<int> rows_between(int x_lo, int x_hi) const {
        const auto row = [this](int c) { return rows_[static_cast<std::size_t>(c)]; };
        // The nearest recorded column at or after each column, and before it.
        const int len = x_hi - x_lo + 1;
        std::vector<int> next(static_cast<std::size_t>(len)), prev(next.size());
        int at = -1;
        for (int c = x_hi + 1; c <= last_ && at < 0; ++c)
            if (row(c) >= 0) at = c;
        for (int c = x_hi; c >= x_lo; --c) {
            if (row(c) >= 0) at = c;
            next[static_cast<std::size_t>(c - x_lo)] = at;
        }
        at = -1;
        for (int c = x_lo - 1; c >= first_ && at < 0; --c)
            if (row(c) >= 0) at = c;
        for (int c = x_lo; c <= x_hi; ++c) {
            prev[static_cast<std::size_t>(c - x_lo)] = at;
            if (row(c) >= 0) at = c;
        }
        std::vector<int> out(next.size());
        for (int c = x_lo; c <= x_hi; ++c) {
            const int hi = next[static_cast<std::size_t>(c - x_lo)], lo = prev[static_cast<std::size_t>(c - x_lo)];
            int& r = out[static_cast<std::size_t>(c - x_lo)];
            if (hi < 0) r = row(last_);
            else if (hi == c || lo < 0) r = row(hi);
            else {
                const double t = static_cast<double>(c - lo) / (hi - lo);
                r = trunc_px(row(lo) + t * (row(hi) - row(lo)));
            }
        }
        return out;
    }

    std::optional<DimTicks> ticks(int x_lo, int x_hi, int cx, int lr) const {
        const int H = ink_.rows;
        const int n = std::max(4, trunc_px(7 * f_));
        const int need = std::min(std::max(3, trunc_px(3 * f_)), n);
        const int len = x_hi - x_lo + 1;
        // Probe pixels per column (above and below the line), and whether
        // the probe counts there at all (it must stay out of the label).
        std::vector<std::uint8_t> up(static_cast<std::size_t>(len) * n), down(up.size());
        std::vector<bool> up_counts(len, true), down_counts(len, true);
        const std::vector<int> line_rows = rows_between(x_lo, x_hi);
        for (int i = 0; i < len; ++i) {
            const int c = x_lo + i;
            const int row = line_rows[static_cast<std::size_t>(i)];
            for (int d = 0; d < n; ++d) {
                up[i * n + d] = inked(ink_, std::clamp(row - 3 - d, 0, H - 1), c) ? 1 : 0;
                down[i * n + d] = inked(ink_, std::clamp(row + 3 + d, 0, H - 1), c) ? 1 : 0;
            }
            // Only where a probe could reach into the label: a label set
            // close over its line must not blind the ticks at the line's ends.
            if (c < box_.x || c >= box_.x + box_.width) continue;
            if (below_) up_counts[i] = row - 3 - n >= box_.y + box_.height + 1;
            else down_counts[i] = row + 3 + n <= std::max(0, box_.y - 1);
        }
        auto is_tick = [&](const std::vector<std::uint8_t>& probe, int i) {
            // A column at an end stands in for its missing neighbour.
            const std::uint8_t* at = probe.data() + static_cast<std::ptrdiff_t>(i) * n;
            const std::uint8_t* left = i > 0 ? at - n : at;
            const std::uint8_t* right = i + 1 < len ? at + n : at;
            if (!(at[0] | left[0] | right[0])) return false;
            int count = 0;
            for (int d = 0; d < n; ++d) count += (at[d] | left[d] | right[d]) != 0 ? 1 : 0;
            return count >= need;
        };
        std::vector<int> cols;
        for (int i = 0; i < len; ++i)
            if ((up_counts[i] && is_tick(up, i)) || (down_counts[i] && is_tick(down, i))) cols.push_back(x_lo + i);
        std::vector<int> found;
        for (std::size_t a = 0; a < cols.size();) {
            std::size_t b = a + 1;
            long long sum = cols[a];
            while (b < cols.size() && cols[b] - cols[b - 1] <= 3) sum += cols[b++];
            found.push_back(trunc_px(static_cast<double>(sum) / static_cast<double>(b - a)));
            a = b;
        }
        const double guard = 0.55 * box_.width + 4 * f_;
        std::optional<int> t1, t2;
        for (const int t : found) {
            if (t < cx - guard) t1 = t;
            if (t > cx + guard && !t2) t2 = t;
        }
        if (!t1 || !t2) return std::nullopt;
        const int span = *t2 - *t1;
        if (span < trunc_px(25 * f_) || std::abs(0.5 * (*t1 + *t2) - cx) > 0.35 * span) return std::nullopt;
        return DimTicks{*t1, *t2, lr};
    }

    const cv::Mat& ink_;
    LabelBox box_;
    double f_;
    bool below_;
    int drift_;
    int run_gap_;
    std::vector<int> rows_;  ///< the line's row by column (−1: none), shared by every walk of this side
    int recorded_ = 0;       ///< how many columns have a row
    int first_ = INT_MAX;    ///< the first and last column with a row
    int last_ = -1;
};

cv::Mat binary_ink(const cv::Mat& gray) {
    cv::Mat ink;
    cv::threshold(gray, ink, INK_THRESHOLD - 1, 1, cv::THRESH_BINARY_INV);
    return ink;
}

/// Whether the eight bytes at `p` are all paper.
bool paper8(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word == 0;
}

/// The ink outside every horizontal and vertical run of at least `k`
/// pixels: what opening with a k × 1 and a 1 × k bar leaves out, found by
/// run lengths in one pass over the rows instead of two openings. Ink is a
/// few hundredths of a page: eight columns paper in a row and the row
/// above hold no run to start or end, and are passed at once.
cv::Mat ink_off_long_runs(const cv::Mat& ink, int k) {
    const int rows = ink.rows, cols = ink.cols;
    cv::Mat out = ink.clone();
    std::vector<int> run_start(cols, -1);
    const auto end_column_run = [&](int c, int end_row) {
        if (run_start[c] >= 0 && end_row - run_start[c] >= k)
            for (int r = run_start[c]; r < end_row; ++r) out.at<std::uint8_t>(r, c) = 0;
        run_start[c] = -1;
    };
    const std::vector<std::uint8_t> no_ink(static_cast<std::size_t>(cols), 0);
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* in = ink.ptr<std::uint8_t>(r);
        const std::uint8_t* above = r > 0 ? ink.ptr<std::uint8_t>(r - 1) : no_ink.data();
        std::uint8_t* o = out.ptr<std::uint8_t>(r);
        // The row's own runs.
        for (int c = 0; c < cols;) {
            while (c + 8 <= cols && paper8(in + c)) c += 8;
            while (c < cols && !in[c]) ++c;
            if (c == cols) break;
            const int start = c;
            while (c < cols && in[c]) ++c;
            if (c - start >= k) std::fill(o + start, o + c, std::uint8_t{0});
        }
        // The columns' runs: one starts where ink is, ends where paper
        // follows ink; paper under paper leaves its column without a run.
        for (int c0 = 0; c0 < cols; c0 += 8) {
            const int c1 = std::min(c0 + 8, cols);
            if (c1 - c0 == 8 && paper8(in + c0) && paper8(above + c0)) continue;
            for (int c = c0; c < c1; ++c) {
                if (in[c]) {
                    if (run_start[c] < 0) run_start[c] = r;
                } else {
                    end_column_run(c, r);
                }
            }
        }
    }
    for (int c = 0; c < cols; ++c) end_column_run(c, rows);
    return out;
}

/// The word boxes of one text line whose letters stand further apart than
/// the join of the dilation, joined. A thousands comma or a decimal point is
/// a speck to the ink clean-up, and with it gone the "5" of "5,915" in a
/// wide serif face stands more than the join away from "915": read apart,
/// the value comes out as 915. Two boxes are one word when they stand on
/// one baseline (bottoms within a quarter of the taller), the lower is at
/// least 0.6 of the taller (a glyph whose hairline top fell under the ink
/// threshold still counts) and the gap between them is under 0.8 of the
/// taller, the room a separator takes between digits. Boxes keep the order
/// of their first member.
std::vector<cv::Rect> joined_across_separators(const std::vector<cv::Rect>& boxes) {
    const int n = static_cast<int>(boxes.size());
    std::vector<int> parent(n);
    for (int i = 0; i < n; ++i) parent[i] = i;
    const auto root = [&](int i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    std::vector<int> by_x(n);
    for (int i = 0; i < n; ++i) by_x[i] = i;
    std::sort(by_x.begin(), by_x.end(), [&](int a, int b) { return boxes[a].x < boxes[b].x; });
    int widest_gap = 0;
    for (const cv::Rect& b : boxes) widest_gap = std::max(widest_gap, b.height);
    for (int k = 0; k < n; ++k) {
        const cv::Rect& a = boxes[by_x[k]];
        for (int l = k + 1; l < n && boxes[by_x[l]].x <= a.x + a.width + widest_gap; ++l) {
            const cv::Rect& b = boxes[by_x[l]];
            const int taller = std::max(a.height, b.height), lower = std::min(a.height, b.height);
            const int gap = b.x - (a.x + a.width);
            if (gap <= 0 || gap >= 0.8 * taller || lower < 0.6 * taller) continue;
            if (std::abs((a.y + a.height) - (b.y + b.height)) > 0.25 * taller) continue;
            const int ra = root(by_x[k]), rb = root(by_x[l]);
            if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
        }
    }
    std::vector<cv::Rect> joined(n);
    std::vector<bool> used(n, false);
    for (int i = 0; i < n; ++i) {
        const int r = root(i);
        joined[r] = used[r] ? (joined[r] | boxes[i]) : boxes[i];
        used[r] = true;
    }
    std::vector<cv::Rect> out;
    for (int i = 0; i < n; ++i)
        if (used[i]) out.push_back(joined[i]);
    return out;
}

/// Whether the runs of one component of `chars` (the ink without its long
/// runs) touch no other ink of `ink`: every inked neighbour of theirs is
/// character ink, which, touching them, is the same component.
bool whole_in(const cv::Mat& ink, const cv::Mat& chars, const std::vector<InkRun>& runs,
              const std::vector<std::size_t>& mine) {
    for (const std::size_t i : mine) {
        const InkRun& run = runs[i];
        for (int r = std::max(0, run.row - 1); r <= std::min(ink.rows - 1, run.row + 1); ++r) {
            const std::uint8_t* in = ink.ptr<std::uint8_t>(r);
            const std::uint8_t* ch = chars.ptr<std::uint8_t>(r);
            for (int c = std::max(0, run.from - 1); c <= std::min(ink.cols - 1, run.to); ++c)
                if (in[c] && !ch[c]) return false;
        }
    }
    return true;
}

/// The label boxes of `ink`, from the runs of its ink: a page-sized label
/// image would be 70 MB at A3 and 300 dpi. With `speck_area` above 0 the
/// components of `ink` smaller than that are first wiped from it: no long
/// run passes through so small a component, so each is a component of the
/// character ink too, one that is whole in `ink`, and the labelling of the
/// characters finds them without a labelling of its own.
std::vector<LabelBox> find_tokens(cv::Mat& ink, double dpi, int speck_area) {
    const double f = dpi / 300.0;
    const cv::Mat chars = ink_off_long_runs(ink, std::max(9, trunc_px(45 * f)));
    const InkLabelling parts = label_ink_runs(chars);
    const std::size_t n = parts.components.size();
    // The runs of each component, in row order.
    std::vector<std::vector<std::size_t>> runs_of(n);
    for (std::size_t i = 0; i < parts.runs.size(); ++i) runs_of[static_cast<std::size_t>(parts.component[i])].push_back(i);
    const auto paint = [&](cv::Mat& out, const std::vector<std::uint8_t>& pick, std::uint8_t value) {
        for (std::size_t k = 0; k < n; ++k) {
            if (!pick[k]) continue;
            for (const std::size_t i : runs_of[k]) {
                const InkRun& run = parts.runs[i];
                std::fill(out.ptr<std::uint8_t>(run.row) + run.from, out.ptr<std::uint8_t>(run.row) + run.to, value);
            }
        }
    };
    std::vector<std::uint8_t> speck(n, 0);
    for (std::size_t k = 0; k < n; ++k)
        speck[k] = parts.components[k].area < speck_area && whole_in(ink, chars, parts.runs, runs_of[k]);
    paint(ink, speck, 0);
    if (n == 0) return {};
    const int h_lo = std::max(4, trunc_px(8 * f)), h_hi = trunc_px(60 * f);
    const int a_lo = std::max(4, trunc_px(6 * f * f));
    std::vector<std::uint8_t> keep(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
        const InkComponent& part = parts.components[k];
        const int wc = part.right - part.left + 1, hc = part.bottom - part.top + 1;
        keep[k] = !speck[k] && hc >= h_lo && hc <= h_hi && wc <= std::min(8 * hc, trunc_px(240 * f)) && part.area >= a_lo;
    }
    // The words: the kept characters joined where their dilations by a
    // bar of 14 × 3 at 300 dpi touch, found from the runs without a page.
    std::vector<InkRun> kept;
    for (std::size_t i = 0; i < parts.runs.size(); ++i)
        if (keep[static_cast<std::size_t>(parts.component[i])]) kept.push_back(parts.runs[i]);
    std::vector<InkRun> dilated = dilate_runs(kept, std::max(3, trunc_px(14 * f)), ink.size());
    const int margin = trunc_px(0.04 * std::min(ink.rows, ink.cols));
    // The words in the order of OpenCV's labels, as the joining expects.
    std::vector<cv::Rect> words;
    for (const InkComponent& word : label_runs(std::move(dilated)).components)
        words.emplace_back(word.left, word.top, word.right - word.left + 1, word.bottom - word.top + 1);
    std::vector<LabelBox> boxes;
    for (const LabelBox& b : joined_across_separators(words)) {
        if (b.height < trunc_px(10 * f) || b.height > trunc_px(70 * f) || b.width < trunc_px(28 * f) ||
            b.width > trunc_px(320 * f) || b.width < 1.2 * b.height)
            continue;
        if (b.x < margin || b.y < margin || b.x + b.width > ink.cols - margin || b.y + b.height > ink.rows - margin)
            continue;
        const double fill = cv::countNonZero(ink(b)) / static_cast<double>(b.area());
        if (fill >= 0.1 && fill <= 0.65) boxes.push_back(b);
    }
    return boxes;
}

} // namespace

std::vector<LabelBox> find_dim_tokens(const cv::Mat& ink, double dpi) {
    cv::Mat untouched = ink;  // nothing is wiped without a speck area
    return find_tokens(untouched, dpi, 0);
}

std::optional<int> parse_dim_label(const std::string& text) {
    std::string digits;
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    for (const char ch : text.substr(first, last - first + 1))
        if (ch != ',' && ch != '.') digits += ch;
    if (digits.size() < 3 || digits.size() > 5) return std::nullopt;
    if (!std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return std::nullopt;
    const int value = std::stoi(digits);
    if (value < 100 || value > 50000) return std::nullopt;
    return value;
}

LabelReads ocr_dim_tokens(const cv::Mat& gray, const std::vector<LabelBox>& boxes, double dpi, int max_tokens,
                          const LabelCropReader& reader) {
    LabelReads reads;
    LabelCropReader read = reader;
    if (!read) {
        const std::string engine = ocr_jp::select_backend();
        if (engine.empty()) {
            reads.engine_available = false;
            return reads;
        }
        ocr_jp::ReadRequest request;
        request.dpi = static_cast<int>(std::lround(dpi));
        if (engine == ocr_jp::BACKEND_TESSERACT) {
            request.layout = ocr_jp::Layout::Word;
            request.languages = "eng";
            request.whitelist = "0123456789.,";
            read = [request](const cv::Mat& crop) { return ocr_jp::ocr_text_of(crop, request); };
        } else {
            // The line reader wants room around a lone word.
            read = [request](const cv::Mat& crop) {
                cv::Mat framed;
                cv::copyMakeBorder(crop, framed, 16, 16, 24, 24, cv::BORDER_CONSTANT, cv::Scalar(255));
                return std::optional<std::string>(ocr_jp::ocr_text_of(framed, request).value_or(""));
            };
        }
    }
    const double f = dpi / 300.0;
    const int pad = std::max(2, trunc_px(3 * f));
    const cv::Rect whole(0, 0, gray.cols, gray.rows);
    const int count = std::min(static_cast<int>(boxes.size()), std::max(0, max_tokens));
    for (int i = 0; i < count; ++i) {
        const LabelBox& b = boxes[i];
        const cv::Rect crop_box = cv::Rect(b.x - pad, b.y - pad, b.width + 2 * pad, b.height + 2 * pad) & whole;
        if (crop_box.empty()) continue;
        cv::Mat crop = gray(crop_box).clone();
        const double scale = std::min(4.0, std::max(1.0, 48.0 / std::max(1, b.height)));
        if (scale > 1.01) cv::resize(crop, crop, cv::Size(), scale, scale, cv::INTER_CUBIC);
        cv::threshold(crop, crop, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        const std::optional<std::string> text = read(crop);
        if (!text) continue;
        if (const std::optional<int> value = parse_dim_label(*text)) reads.values.emplace_back(b, *value);
    }
    return reads;
}

std::optional<DimTicks> measure_dim_ticks(const cv::Mat& ink, const LabelBox& box, double dpi) {
    if (ink.empty()) return std::nullopt;
    const double f = dpi / 300.0;
    for (const bool below : {true, false})
        if (std::optional<DimTicks> t = TickSide(ink, box, f, below).measure()) return t;
    return std::nullopt;
}

std::optional<int> measure_dim_span_px(const cv::Mat& ink, const LabelBox& box, double dpi) {
    const std::optional<DimTicks> t = measure_dim_ticks(ink, box, dpi);
    if (!t) return std::nullopt;
    return t->t2 - t->t1;
}

Consensus consensus_denom(const std::vector<double>& values) {
    Consensus out;
    out.stats["consensus"] = "largest-cluster";
    if (values.empty()) return out;
    std::vector<double> best;
    for (const double seed : values) {
        std::vector<double> support = within(values, seed, DIM_INLIER_TOL);
        if (support.size() > best.size()) best = std::move(support);
    }
    std::vector<double> inliers = within(values, median_of(best), DIM_INLIER_TOL);
    const std::size_t before = inliers.size();
    for (int pass = 0; pass < 3; ++pass) {
        std::vector<double> tight = within(inliers, median_of(inliers), DIM_ADOPT_MAX_SPREAD);
        if (tight.size() < static_cast<std::size_t>(DIM_MIN_SUPPORT) || tight.size() == inliers.size()) break;
        inliers = std::move(tight);
    }
    out.stats["n_trimmed"] = static_cast<int>(before - inliers.size());
    out.denom = median_of(inliers);
    out.inliers = std::move(inliers);
    return out;
}

bool dim_adopt_strong(int n_inliers, double spread) {
    return (n_inliers >= DIM_ADOPT_MIN_SUPPORT && spread <= DIM_ADOPT_MAX_SPREAD) ||
           (n_inliers >= DIM_ADOPT_ALT_SUPPORT && spread <= DIM_ADOPT_ALT_SPREAD);
}

std::pair<std::optional<double>, nlohmann::json> calibrate_scale_from_dimensions(
    const cv::Mat& gray, double dpi, int max_tokens, const std::string& vlm, const LabelCropReader& reader,
    const VisionLabelReader& vision) {
    nlohmann::json stats = {{"n_tokens", 0}, {"n_values", 0}, {"n_measured", 0}, {"n_inliers", 0}};
    auto fail = [&stats](const char* reason) {
        stats["reason"] = reason;
        return std::pair<std::optional<double>, nlohmann::json>{std::nullopt, stats};
    };
    if (gray.empty() || std::min(gray.rows, gray.cols) < 200) return fail("image_too_small");
    const double f = dpi / 300.0;

    cv::Mat grey = gray;
    if (gray.channels() != 1) cv::cvtColor(gray, grey, cv::COLOR_BGR2GRAY);
    // Specks (components under min_area) come off the ink while the labels
    // are found.
    cv::Mat ink = binary_ink(grey);
    const std::vector<LabelBox> tokens = find_tokens(ink, dpi, std::max(6, trunc_px(25 * f * f)));
    // The labels are read off the grey page, not off the ink: the hairline
    // strokes of thin type lie above the ink threshold or break into pieces
    // the clean-up of stray dots takes, and without them an 8 reads as 5 and a 4 as
    // 1. Each crop is binarised by its own threshold before it is read.
    const cv::Mat& source = grey;

    stats["n_tokens"] = static_cast<int>(tokens.size());
    if (tokens.empty()) return fail("no_tokens");

    struct Spanned {
        LabelBox box;
        int span;
    };
    std::vector<Spanned> spanned;
    for (const LabelBox& b : tokens)
        if (const std::optional<int> s = measure_dim_span_px(ink, b, dpi); s && *s > 0) spanned.push_back({b, *s});
    stats["n_spans"] = static_cast<int>(spanned.size());
    if (spanned.size() < static_cast<std::size_t>(DIM_MIN_SUPPORT)) return fail("spans_lt_min");
    std::stable_sort(spanned.begin(), spanned.end(), [](const Spanned& a, const Spanned& b) { return a.span > b.span; });
    std::vector<LabelBox> ordered;
    for (const Spanned& s : spanned) ordered.push_back(s.box);

    const LabelReads reads = ocr_dim_tokens(source, ordered, dpi, max_tokens, reader);
    stats["n_values"] = static_cast<int>(reads.values.size());
    auto key = [](const LabelBox& b) { return std::make_tuple(b.x, b.y, b.width, b.height); };
    std::map<std::tuple<int, int, int, int>, int> value_of;
    std::vector<LabelBox> order;  // OCR values by span first, then boxes only the vision model read
    for (const auto& [b, v] : reads.values) {
        value_of[key(b)] = v;
        order.push_back(b);
    }
    int n_vlm = 0;
    if (vlm != "off" && vision) {
        const std::vector<LabelBox> first(ordered.begin(), ordered.begin() + std::min<std::size_t>(16, ordered.size()));
        VisionLabelReads seen;
        try {
            seen = vision(source, first, dpi, vlm);
        } catch (const std::exception& e) {
            std::cerr << "[raster] 寸法値の画像モデル読取りを省きます: " << e.what() << '\n';
        }
        if (!seen.model.empty()) {
            n_vlm = static_cast<int>(seen.values.size());
            stats["n_vlm"] = n_vlm;
            for (const auto& [b, v] : seen.values) {
                if (!value_of.count(key(b))) order.push_back(b);
                value_of[key(b)] = v;
            }
        }
    }
    if (!reads.engine_available && n_vlm == 0) return fail("tesseract_unavailable");

    std::map<std::tuple<int, int, int, int>, int> span_of;
    for (const Spanned& s : spanned) span_of[key(s.box)] = s.span;
    std::vector<double> implied;
    for (const LabelBox& b : order) {
        const double d = value_of[key(b)] / (span_of[key(b)] * 25.4 / dpi);
        if (d >= 5.0 && d <= 2000.0) implied.push_back(d);
    }
    stats["n_measured"] = static_cast<int>(implied.size());
    if (implied.size() < static_cast<std::size_t>(DIM_MIN_SUPPORT)) return fail("support_lt_min");

    Consensus c = consensus_denom(implied);
    stats.update(c.stats);
    stats["n_inliers"] = static_cast<int>(c.inliers.size());
    if (c.inliers.size() < static_cast<std::size_t>(DIM_MIN_SUPPORT)) return fail("inliers_lt_min");
    double denom = *c.denom;
    stats["denom_raw"] = round_to(denom, 0.1);
    double spread = 0.0;
    for (const double d : c.inliers) spread = std::max(spread, std::abs(d - denom) / denom);
    stats["spread"] = round_to(spread, 0.001);
    for (const double s : DIM_SNAP_DENOMS) {
        if (std::abs(denom - s) / s <= DIM_SNAP_TOL) {
            stats["snapped_from"] = round_to(denom, 0.1);
            denom = s;
            break;
        }
    }
    return {denom, stats};
}

} // namespace pelmio::raster_vectorizer
