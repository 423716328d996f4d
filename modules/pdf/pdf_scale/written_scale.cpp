// The scale a sheet writes: "1/100", "S=1:50", "SCALE 1 : 5", 縮尺 over the
// cell that holds 1/100, 1/4" = 1'-0"; and of several, the one that is the
// sheet's. A value under a scale heading in the title block says more than a
// view's own scale, which says more than a fraction standing anywhere.
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include <unicode/unistr.h>

#include "dxf/io/codec.h"
#include "modules/pdf/pdf_scale/detail.h"
#include "modules/pdf/pdf_scale/pdf_scale.h"

namespace pelmio::pdf_scale {
namespace {

using detail::is_digit;

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/// Length of a separator ("/", ":", or their full-width forms) at `i`; 0 when none.
std::size_t separator_at(std::string_view s, std::size_t i) {
    if (i >= s.size()) return 0;
    if (s[i] == '/' || s[i] == ':') return 1;
    if (s.substr(i, 3) == "\xEF\xBC\x8F" || s.substr(i, 3) == "\xEF\xBC\x9A") return 3; // ／ ：
    return 0;
}

/// Length of white space at `i` (ASCII, or an ideographic space); 0 when none.
std::size_t space_at(std::string_view s, std::size_t i) {
    if (i < s.size() && ascii_space(s[i])) return 1;
    if (i < s.size() && s.substr(i, 3) == "\xE3\x80\x80") return 3;
    return 0;
}

std::size_t skip_spaces(std::string_view s, std::size_t i) {
    while (std::size_t n = space_at(s, i)) i += n;
    return i;
}

/// The text before `end` without its trailing white space.
std::string_view trimmed_head(std::string_view s, std::size_t end) {
    std::string_view head = s.substr(0, end);
    for (bool again = true; again;) {
        again = false;
        while (!head.empty() && ascii_space(head.back())) head.remove_suffix(1), again = true;
        if (head.ends_with("\xE3\x80\x80")) head.remove_suffix(3), again = true;
    }
    return head;
}

/// Whether the text before `end` (white space and a colon left out) ends
/// with a slope mark: 勾配, or "i=".
bool slope_before(std::string_view s, std::size_t end) {
    std::string_view head = trimmed_head(s, end);
    if (!head.empty() && head.back() == ':') {
        head = trimmed_head(head, head.size() - 1);
    } else if (head.ends_with("\xEF\xBC\x9A")) { // ：
        head = trimmed_head(head, head.size() - 3);
    }
    if (head.ends_with("勾配")) return true;
    if (!head.empty() && (head.back() == '=' || head.ends_with("\xEF\xBC\x9D"))) {
        head = trimmed_head(head, head.size() - (head.back() == '=' ? 1 : 3));
        return !head.empty() && (head.back() == 'i' || head.back() == 'I');
    }
    return false;
}

/// Length of an inch mark at `i` (", ″, ”, two primes or two apostrophes); 0 when none.
std::size_t inch_mark_at(std::string_view s, std::size_t i) {
    if (i >= s.size()) return 0;
    const std::string_view rest = s.substr(i);
    if (rest[0] == '"') return 1;
    if (rest.starts_with("''")) return 2;
    if (rest.starts_with("\xE2\x80\xB3") || rest.starts_with("\xE2\x80\x9D")) return 3;
    if (rest.starts_with("\xE2\x80\xB2\xE2\x80\xB2")) return 6;
    return 0;
}

/// Length of a foot mark at `i` (', ′ or ’), an inch mark excluded; 0 when none.
std::size_t foot_mark_at(std::string_view s, std::size_t i) {
    if (i >= s.size() || inch_mark_at(s, i)) return 0;
    const std::string_view rest = s.substr(i);
    if (rest[0] == '\'') return 1;
    if (rest.starts_with("\xE2\x80\xB2") || rest.starts_with("\xE2\x80\x99")) return 3;
    return 0;
}

struct Number {
    double value = 0;
    std::size_t end = 0;
};

/// Digits with an optional decimal part at `i`.
std::optional<Number> number_at(std::string_view s, std::size_t i) {
    std::size_t j = i;
    double v = 0;
    while (j < s.size() && is_digit(s[j])) v = v * 10 + (s[j++] - '0');
    if (j == i) return std::nullopt;
    if (j + 1 < s.size() && s[j] == '.' && is_digit(s[j + 1])) {
        double f = 0.1;
        for (++j; j < s.size() && is_digit(s[j]); ++j, f /= 10) v += (s[j] - '0') * f;
    }
    return Number{v, j};
}

/// A length in inches at `i` with its inch mark: 1", 3/16", 1 1/2", 0.5".
std::optional<Number> inches_at(std::string_view s, std::size_t i) {
    const std::optional<Number> whole = number_at(s, i);
    if (!whole) return std::nullopt;
    double v = whole->value;
    std::size_t j = whole->end;
    auto fraction = [&](std::size_t at) -> std::optional<Number> {
        const std::optional<Number> top = number_at(s, at);
        if (!top || top->end >= s.size() || s[top->end] != '/') return std::nullopt;
        const std::optional<Number> bottom = number_at(s, top->end + 1);
        if (!bottom || bottom->value <= 0) return std::nullopt;
        return Number{top->value / bottom->value, bottom->end};
    };
    if (j < s.size() && s[j] == '/') {
        const std::optional<Number> f = fraction(i);
        if (!f) return std::nullopt;
        v = f->value;
        j = f->end;
    } else if (space_at(s, j)) {
        if (const std::optional<Number> f = fraction(skip_spaces(s, j)); f && inch_mark_at(s, skip_spaces(s, f->end))) {
            v += f->value;
            j = f->end;
        }
    }
    j = skip_spaces(s, j);
    const std::size_t mark = inch_mark_at(s, j);
    if (!mark || !(v > 0)) return std::nullopt;
    return Number{v, j + mark};
}

/// A length in feet and inches at `i`: 1'-0", 1' 6", 20'.
std::optional<Number> feet_at(std::string_view s, std::size_t i) {
    const std::optional<Number> feet = number_at(s, i);
    if (!feet) return std::nullopt;
    std::size_t j = skip_spaces(s, feet->end);
    const std::size_t mark = foot_mark_at(s, j);
    if (!mark) return std::nullopt;
    Number out{feet->value * 12, j + mark};
    std::size_t k = skip_spaces(s, out.end);
    if (k < s.size() && s[k] == '-') k = skip_spaces(s, k + 1);
    if (const std::optional<Number> inches = inches_at(s, k)) out = {out.value + inches->value, inches->end};
    return out;
}

/// An inch-to-foot scale starting at `i`: "1/8" = 1'-0"" is 1:96.
std::optional<WrittenScale> imperial_at(std::string_view s, std::size_t i) {
    const std::optional<Number> paper = inches_at(s, i);
    if (!paper) return std::nullopt;
    std::size_t k = skip_spaces(s, paper->end);
    if (k >= s.size() || s[k] != '=') return std::nullopt;
    const std::optional<Number> real = feet_at(s, skip_spaces(s, k + 1));
    if (!real) return std::nullopt;
    const double n = real->value / paper->value;
    const double whole = std::round(n);
    if (whole < 1 || std::abs(n - whole) > 1e-3 * whole) return std::nullopt;
    return WrittenScale{static_cast<int>(whole), i, real->end, false, true};
}

/// Whether a multiplication or division sign, or a plus, stands right before
/// `end` ("a*b*1/2", "3.0×1/2"): then the fraction is a factor, not a scale.
bool operator_before(std::string_view s, std::size_t end) {
    const std::string_view head = trimmed_head(s, end);
    if (head.empty()) return false;
    const char c = head.back();
    if (c == '*' || c == '+') return true;
    if ((c == 'x' || c == 'X') && head.size() >= 2 && (is_digit(head[head.size() - 2]) || head[head.size() - 2] == '.'))
        return true;
    for (std::string_view sign : {"×", "÷", "·", "・", "＊", "＋"})
        if (head.ends_with(sign)) return true;
    return false;
}

/// The same after a fraction ending at `i` ("1/2×3.0", "1/2*a", "1/2 = 0.5").
bool operator_after(std::string_view s, std::size_t i) {
    const std::size_t k = skip_spaces(s, i);
    if (k >= s.size()) return false;
    const char c = s[k];
    if (c == '*' || c == '+' || c == '=') return true;
    if ((c == 'x' || c == 'X') && k + 1 < s.size() && (is_digit(s[k + 1]) || s[k + 1] == '(')) return true;
    const std::string_view rest = s.substr(k);
    for (std::string_view sign : {"×", "÷", "＊", "＋", "＝"})
        if (rest.starts_with(sign)) return true;
    return false;
}

} // namespace

std::vector<WrittenScale> find_written_scales(std::string_view s) {
    std::vector<WrittenScale> out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!is_digit(s[i])) continue;
        // a digit that ends a longer number, a fraction or a decimal starts nothing
        if (i > 0 && (is_digit(s[i - 1]) || s[i - 1] == '/' || s[i - 1] == '.')) continue;
        if (const std::optional<WrittenScale> imperial = imperial_at(s, i)) {
            out.push_back(*imperial);
            i = imperial->end - 1;
            continue;
        }
        if (s[i] != '1') continue;
        std::size_t j = skip_spaces(s, i + 1);
        const std::size_t sep = separator_at(s, j);
        if (!sep) continue;
        const bool colon = s[j] != '/' && s.substr(j, 3) != "\xEF\xBC\x8F";
        j = skip_spaces(s, j + sep);
        std::size_t k = j;
        while (k < s.size() && is_digit(s[k]) && k - j < 4) ++k;
        if (k == j) continue;
        // N runs on as a longer number, a date or an inch fraction
        if (k < s.size() && (is_digit(s[k]) || s[k] == '/')) continue;
        if (inch_mark_at(s, k)) continue;
        if (slope_before(s, i)) continue;
        if (operator_before(s, i) || operator_after(s, k)) continue;
        out.push_back({std::stoi(std::string(s.substr(j, k - j))), i, k, colon, false});
        i = k - 1;
    }
    return out;
}

std::string fold_for_reading(std::string_view text) {
    std::string normal = detail::nfkc(text);
    if (std::all_of(normal.begin(), normal.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        for (char& c : normal)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return normal;
    }
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(normal.data(), static_cast<int32_t>(normal.size())));
    u.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string scale_mark_text(ScaleMark mark) {
    switch (mark) {
    case ScaleMark::title_heading:
        return "表題欄の縮尺欄";
    case ScaleMark::heading:
        return "図ごとの縮尺表記";
    case ScaleMark::title_cell:
        return "表題欄の欄内の表記";
    case ScaleMark::loose:
        break;
    }
    return "図中の分数表記";
}

namespace {

/// The words that head a scale, case folded: the languages of the drawings
/// users bring. A short table, not a guess.
constexpr std::string_view SCALE_WORDS[] = {
    "縮尺",     "尺度",     "比例",   "scale",      "massstab",   "échelle", "echelle", "escala",
    "scala",    "schaal",   "skala",  "målestok",   "malestok",   "mittakaava", "měřítko", "meritko",
    "méretarány", "lépték", "ölçek",  "масштаб",    "κλίμακα",
};

/// Where a heading stands in a folded text.
struct Heading {
    std::size_t begin = 0, end = 0;
};

bool word_boundary_before(std::string_view s, std::size_t i) { return i == 0 || !ascii_letter(s[i - 1]); }

std::vector<Heading> headings_in(std::string_view s) {
    std::vector<Heading> out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!word_boundary_before(s, i)) continue;
        bool found = false;
        for (std::string_view w : SCALE_WORDS) {
            const std::size_t end = i + w.size();
            if (s.substr(i, w.size()) == w && (end >= s.size() || !ascii_letter(s[end]))) {
                out.push_back({i, end});
                i = end - 1;
                found = true;
                break;
            }
        }
        // "S=1/100", "S:1/100", and "M=1:5" as German sheets write it: a
        // letter alone, then the sign; a length such as "10m:" is none
        if (!found && (s[i] == 's' || s[i] == 'm') && (i == 0 || !is_digit(s[i - 1])) &&
            (i + 1 >= s.size() || !ascii_letter(s[i + 1]))) {
            const std::size_t j = skip_spaces(s, i + 1);
            if (j < s.size() && (s[j] == '=' || s[j] == ':')) out.push_back({i, j + 1});
        }
    }
    return out;
}

/// Whether `s` holds nothing but white space, signs and paper sizes (A3)
/// once the ranges `cut` are taken out.
bool only_marks(std::string_view s, std::vector<std::pair<std::size_t, std::size_t>> cut) {
    std::sort(cut.begin(), cut.end());
    std::size_t c = 0;
    for (std::size_t i = 0; i < s.size();) {
        while (c < cut.size() && cut[c].second <= i) ++c;
        if (c < cut.size() && cut[c].first <= i) {
            i = cut[c].second;
            continue;
        }
        if (const std::size_t n = space_at(s, i)) {
            i += n;
            continue;
        }
        const char ch = s[i];
        if (std::string_view(":=/()[]-,;.|~").find(ch) != std::string_view::npos) {
            ++i;
            continue;
        }
        if ((ch == 'a' || ch == 'b') && i + 1 < s.size() && is_digit(s[i + 1]) &&
            (i + 2 >= s.size() || !is_digit(s[i + 2])) && word_boundary_before(s, i)) {
            i += 2;
            continue;
        }
        if (s.substr(i).starts_with("・")) {
            i += 3;
            continue;
        }
        return false;
    }
    return true;
}

/// The A size ("a3" → 3) written as a token in `s`, the first one; none when none.
std::optional<int> paper_in(std::string_view s) {
    for (std::size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i] == 'a' && is_digit(s[i + 1]) && s[i + 1] <= '4' && word_boundary_before(s, i) &&
            (i + 2 >= s.size() || !is_digit(s[i + 2])))
            return s[i + 1] - '0';
    return std::nullopt;
}

/// Per scale of a line, the paper size written with it: "A3:1/100 A1:1/50"
/// puts it before each value, "1/100(A3) 1/50(A1)" after.
std::vector<std::optional<int>> papers_of(std::string_view s, const std::vector<WrittenScale>& scales) {
    std::vector<std::optional<int>> before(scales.size()), after(scales.size());
    for (std::size_t k = 0; k < scales.size(); ++k) {
        const std::size_t from = k == 0 ? 0 : scales[k - 1].end;
        const std::size_t to = k + 1 < scales.size() ? scales[k + 1].offset : s.size();
        before[k] = paper_in(s.substr(from, scales[k].offset - from));
        after[k] = paper_in(s.substr(scales[k].end, to - scales[k].end));
    }
    const bool leading = !scales.empty() && before.front().has_value();
    return leading ? before : after;
}

/// The A size of a sheet of `w` × `h` points, within 3 %; none for other sizes.
std::optional<int> sheet_paper(double w, double h) {
    const double a = std::max(w, h) * PT_TO_MM, b = std::min(w, h) * PT_TO_MM;
    const double sizes[5][2] = {{1189, 841}, {841, 594}, {594, 420}, {420, 297}, {297, 210}};
    for (int n = 0; n < 5; ++n)
        if (std::abs(a - sizes[n][0]) <= 0.03 * sizes[n][0] && std::abs(b - sizes[n][1]) <= 0.03 * sizes[n][1]) return n;
    return std::nullopt;
}

/// The scales written right after a heading ("SCALE:1:5", "縮尺 1/100",
/// "縮尺 A3:1/100 A1:1/50"): each follows the heading or the one before with
/// nothing but signs and paper sizes between them.
std::vector<std::size_t> values_after(std::string_view s, const Heading& h, const std::vector<WrittenScale>& scales) {
    std::vector<std::size_t> out;
    std::size_t from = h.end;
    for (std::size_t k = 0; k < scales.size(); ++k) {
        if (scales[k].offset < from) continue;
        if (!only_marks(s.substr(from, scales[k].offset - from), {})) break;
        out.push_back(k);
        from = scales[k].end;
    }
    return out;
}

bool heading_range(const WrittenScale& w) { return w.denominator >= 1 && w.denominator <= MAX_SCALE; }
bool loose_range(const WrittenScale& w) {
    return w.denominator <= MAX_SCALE && (w.imperial ? w.denominator >= 1 : w.denominator >= MIN_SCALE);
}

/// One line of the page as the reader sees it.
struct ReadLine {
    std::string text;    ///< as written
    std::string folded;  ///< as compared
    std::vector<WrittenScale> scales;
    std::vector<Heading> headings;
    /// Per scale: the mark it was given, none while unbound.
    std::vector<std::optional<ScaleMark>> marks;
    /// Per scale: the A size written with it ("1/100 (A3)").
    std::vector<std::optional<int>> papers;
    /// The lone heading whose cell value the line is, as written.
    std::string heading;
    bool bare = false;        ///< the line is a value and nothing else
    bool lone_heading = false;  ///< the line is a heading and nothing else
    pdf_backend::Rect box;  ///< unrotated page space
    // the line in its own reading frame: u along the text, v across it (downward)
    double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
    pdf_backend::PagePoint dir{1, 0};
    bool title_band = false;
    double corner = 0;  ///< distance of its centre from the sheet's lower right corner, points
};

/// Where a box lies along `dir` and across it.
void frame_extent(const pdf_backend::Rect& box, const pdf_backend::PagePoint& dir, double& u0, double& u1, double& v0,
                  double& v1) {
    const double xs[2] = {box.x0, box.x1}, ys[2] = {box.y0, box.y1};
    u0 = v0 = 1e300;
    u1 = v1 = -1e300;
    for (double x : xs)
        for (double y : ys) {
            const double u = x * dir.x + y * dir.y, v = -x * dir.y + y * dir.x;
            u0 = std::min(u0, u), u1 = std::max(u1, u), v0 = std::min(v0, v), v1 = std::max(v1, v);
        }
}

/// The title block sits in the sheet's lower right corner, along its bottom
/// edge or along its right edge; views sit above and beside it, their own
/// scales under their names.
bool in_title_band(double x, double y, double w, double h) {
    return (x > 0.5 * w && y > 0.75 * h) || y > 0.9 * h || x > 0.9 * w;
}

/// The bare value line nearest to a lone heading, in the same cell row beside
/// it or in the cell below; none when no value is near enough. Measured in
/// the heading's own frame, so that a turned title block reads as an upright one.
std::optional<std::size_t> value_cell_of(const ReadLine& head, const std::vector<ReadLine>& lines) {
    std::optional<std::size_t> best;
    double best_d = 0;
    const double h = std::max(head.v1 - head.v0, 1.0);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const ReadLine& v = lines[k];
        if (&v == &head || !v.bare) continue;
        if (std::all_of(v.marks.begin(), v.marks.end(), [](const auto& m) { return m.has_value(); })) continue;
        double u0, u1, v0, v1;
        frame_extent(v.box, head.dir, u0, u1, v0, v1);
        const double across = (v0 + v1) / 2;
        const bool beside = across >= head.v0 - 0.5 * h && across <= head.v1 + 0.5 * h && u0 >= head.u1 - 0.5 * h &&
                            u0 - head.u1 <= 15 * h;
        const bool below = v0 >= head.v1 - 0.5 * h && v0 - head.v1 <= 4 * h && u0 <= head.u1 + 3 * h &&
                           u1 >= head.u0 - 3 * h;
        if (!beside && !below) continue;
        const double d = std::hypot((u0 + u1 - head.u0 - head.u1) / 2, across - (head.v0 + head.v1) / 2);
        if (!best || d < best_d) best = k, best_d = d;
    }
    return best;
}

} // namespace

TitleBlockReading read_title_block(const ScalePage& page, bool include_hidden) {
    const TextDict text = include_hidden ? page.hidden_text() : page.text();
    const Rect sheet = page.rect();
    const pdf_backend::Matrix turn = page.rotation();
    std::vector<ReadLine> lines;
    for (const pdf_backend::TextBlock& block : text.blocks) {
        if (block.type != 0) continue;
        for (const pdf_backend::TextLine& line : block.lines)
            for (const pdf_backend::TextSpan& span : line.spans) {
                if (span.text.empty()) continue;
                ReadLine r;
                r.text = span.text;
                r.folded = fold_for_reading(span.text);
                r.scales = find_written_scales(r.folded);
                r.headings = headings_in(r.folded);
                if (r.scales.empty() && r.headings.empty()) continue;
                r.marks.assign(r.scales.size(), std::nullopt);
                r.papers = papers_of(r.folded, r.scales);
                std::vector<std::pair<std::size_t, std::size_t>> cut;
                for (const WrittenScale& w : r.scales) cut.emplace_back(w.offset, w.end);
                r.bare = !r.scales.empty() && r.headings.empty() && only_marks(r.folded, cut);
                std::vector<std::pair<std::size_t, std::size_t>> heads;
                for (const Heading& h : r.headings) heads.emplace_back(h.begin, h.end);
                r.lone_heading = !r.headings.empty() && r.scales.empty() && only_marks(r.folded, heads);
                const bool has_dir = std::isfinite(line.dir.x) && std::isfinite(line.dir.y) &&
                                     std::hypot(line.dir.x, line.dir.y) > 1e-9;
                if (has_dir) {
                    const double n = std::hypot(line.dir.x, line.dir.y);
                    r.dir = {line.dir.x / n, line.dir.y / n};
                }
                r.box = span.bbox;
                frame_extent(span.bbox, r.dir, r.u0, r.u1, r.v0, r.v1);
                const pdf_backend::PagePoint centre =
                    pdf_backend::PagePoint{(span.bbox.x0 + span.bbox.x1) / 2, (span.bbox.y0 + span.bbox.y1) / 2} * turn;
                const double cx = centre.x - sheet.x0, cy = centre.y - sheet.y0;
                r.title_band = in_title_band(cx, cy, sheet.width(), sheet.height());
                r.corner = std::hypot(sheet.width() - cx, sheet.height() - cy);
                lines.push_back(std::move(r));
            }
    }

    // values written right after their heading
    for (ReadLine& r : lines)
        for (const Heading& h : r.headings)
            for (std::size_t k : values_after(r.folded, h, r.scales))
                if (heading_range(r.scales[k])) r.marks[k] = r.title_band ? ScaleMark::title_heading : ScaleMark::heading;
    // a heading alone in its cell takes the value in the cell beside or below
    for (const ReadLine& head : lines) {
        if (!head.lone_heading) continue;
        const std::optional<std::size_t> k = value_cell_of(head, lines);
        if (!k) continue;
        ReadLine& v = lines[*k];
        v.heading = head.text;
        for (std::size_t i = 0; i < v.scales.size(); ++i)
            if (!v.marks[i] && heading_range(v.scales[i]))
                v.marks[i] = head.title_band ? ScaleMark::title_heading : ScaleMark::heading;
    }
    // the rest: alone in a title-block cell, or loose
    for (ReadLine& r : lines)
        for (std::size_t i = 0; i < r.scales.size(); ++i) {
            if (r.marks[i]) continue;
            const WrittenScale& w = r.scales[i];
            // a lone "1/1" or "1/3" in the title block is a sheet count, "1:2" is a scale
            if (r.bare && r.title_band && w.denominator <= MAX_SCALE && (w.colon || loose_range(w)))
                r.marks[i] = ScaleMark::title_cell;
            else if (loose_range(w))
                r.marks[i] = ScaleMark::loose;
        }

    struct Occurrence {
        int n;
        ScaleMark mark;
        double corner;
        std::string text;
        bool other_paper;  ///< written for another paper size than the sheet's
        bool inline_value;   ///< written after its heading in one text, as views label their scale
    };
    const std::optional<int> paper = sheet_paper(sheet.width(), sheet.height());
    std::vector<Occurrence> all;
    for (const ReadLine& r : lines)
        for (std::size_t i = 0; i < r.scales.size(); ++i)
            if (r.marks[i])
                all.push_back({r.scales[i].denominator, *r.marks[i], r.corner,
                               r.heading.empty() ? r.text : r.heading + " " + r.text,
                               paper && r.papers[i] && *r.papers[i] != *paper, r.heading.empty()});

    TitleBlockReading out;
    for (const Occurrence& o : all) {
        auto it = std::find_if(out.found.begin(), out.found.end(),
                               [&](const FoundScale& f) { return f.denominator == o.n && f.mark == o.mark; });
        if (it == out.found.end())
            out.found.push_back({o.n, o.mark, 1, o.text});
        else
            ++it->count;
        auto c = std::find_if(out.counts.begin(), out.counts.end(), [&](const auto& p) { return p.first == o.n; });
        if (c == out.counts.end())
            out.counts.emplace_back(o.n, 1);
        else
            ++c->second;
    }
    std::stable_sort(out.counts.begin(), out.counts.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first < b.first;
    });
    const auto total = [&](int n) {
        for (const auto& [d, c] : out.counts)
            if (d == n) return c;
        return 0;
    };

    for (ScaleMark mark : {ScaleMark::title_heading, ScaleMark::heading, ScaleMark::title_cell, ScaleMark::loose}) {
        std::vector<const Occurrence*> ranked;
        for (const Occurrence& o : all)
            if (o.mark == mark) ranked.push_back(&o);
        if (ranked.empty()) continue;
        const Occurrence* pick = ranked.front();
        if (mark == ScaleMark::title_heading || mark == ScaleMark::title_cell) {
            // of "1/100 (A1) 1/200 (A3)" the one for this sheet's paper; a
            // value in the cell of a heading of its own before one written
            // after a name (a key plan's "S=1/1000"); then the one nearest
            // the sheet's corner
            const auto order = [](const Occurrence* o) {
                return std::make_tuple(o->other_paper, o->inline_value, o->corner);
            };
            for (const Occurrence* o : ranked)
                if (order(o) < order(pick)) pick = o;
        } else {
            // the scale written most often, all ways counted; reading order on equal counts
            for (const Occurrence* o : ranked)
                if (total(o->n) > total(pick->n)) pick = o;
        }
        out.scale = static_cast<double>(pick->n);
        out.mark = mark;
        if (mark != ScaleMark::title_heading)
            out.settled = std::all_of(ranked.begin(), ranked.end(), [&](const Occurrence* o) { return o->n == pick->n; });
        break;
    }
    return out;
}

std::optional<double> detect_scale_from_title_block(const ScalePage& page, bool include_hidden) {
    return read_title_block(page, include_hidden).scale;
}

bool unreadable_char(char32_t c) {
    return c == 0xFFFD || (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000;
}

TextLegibility text_legibility(const TextDict& text) {
    TextLegibility out;
    for (const pdf_backend::TextBlock& block : text.blocks)
        for (const pdf_backend::TextLine& line : block.lines)
            for (const pdf_backend::TextSpan& span : line.spans)
                for (std::size_t pos = 0; pos < span.text.size();) {
                    const char32_t c = dxf::next_code_point(span.text, pos);
                    if (c == ' ' || c == 0x3000 || (c >= 0x09 && c <= 0x0D)) continue;
                    ++out.characters;
                    if (unreadable_char(c)) ++out.unreadable;
                }
    return out;
}

std::optional<double> scale_in_plain_text(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string folded = fold_for_reading(text.substr(start, end - start));
        if (!only_marks(folded, {})) lines.push_back(std::move(folded));
        start = end + 1;
    }
    std::optional<double> heading_value, loose;
    for (std::size_t l = 0; l < lines.size() && !heading_value; ++l) {
        const std::string& s = lines[l];
        const std::vector<WrittenScale> scales = find_written_scales(s);
        const std::vector<Heading> heads = headings_in(s);
        for (const Heading& h : heads) {
            const std::vector<std::size_t> bound = values_after(s, h, scales);
            if (!bound.empty() && heading_range(scales[bound.front()])) {
                heading_value = scales[bound.front()].denominator;
                break;
            }
        }
        std::vector<std::pair<std::size_t, std::size_t>> cut;
        for (const Heading& h : heads) cut.emplace_back(h.begin, h.end);
        if (!heading_value && !heads.empty() && scales.empty() && only_marks(s, cut) && l + 1 < lines.size()) {
            // a heading read on a line of its own, its value on the next
            const std::vector<WrittenScale> next = find_written_scales(lines[l + 1]);
            if (!next.empty() && heading_range(next.front())) heading_value = next.front().denominator;
        }
        for (const WrittenScale& w : scales)
            if (!loose && loose_range(w)) loose = w.denominator;
    }
    return heading_value ? heading_value : loose;
}

} // namespace pelmio::pdf_scale
