/*
 * Turns the characters of a page, in the order the engine reports them, into lines of text with
 * their runs. text_dict drives it: group_chars_into_lines cuts the stream wherever position, angle
 * or a break mark says so, and line_dict builds each line from its group. There the characters are
 * sorted along the reading axis, swapped brackets are corrected, and split_runs cuts the line at
 * wide gaps. That order matters, since the gaps are measured between neighbours in the sorted line
 * and the texts are joined from the corrected characters. Most helpers work on pointers into the
 * sorted copy, which must not be resized while they are in use.
 */
#include "modules/pdf/pdf_backend/text_lines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "dxf/math/angles.h"

namespace pelmio::pdf_backend {

namespace {

/// Opening and closing forms that a font may serve with one glyph.
constexpr std::pair<const char*, const char*> BRACKETS[] = {
    {"(", ")"},   {"（", "）"}, {"[", "]"}, {"［", "］"}, {"{", "}"},   {"｛", "｝"},
    {"【", "】"}, {"〔", "〕"}, {"「", "」"}, {"『", "』"}, {"<", ">"}, {"＜", "＞"},
};
// Wide forms of the ASCII brackets, used when the glyph being replaced fills a full-width cell.
constexpr std::pair<const char*, const char*> FULL_WIDTH[] = {
    {"(", "（"}, {")", "）"}, {"[", "［"}, {"]", "］"}, {"{", "｛"}, {"}", "｝"}, {"<", "＜"}, {">", "＞"},
};

/// The first bytes of the bracket glyphs: a character that starts with none
/// of them is passed over without comparing it with every bracket.
constexpr std::array<bool, 256> BRACKET_LEADS = [] {
    // Only a first filter: kana share their lead byte with brackets such as "「", so a hit still
    // has to be compared with the whole table.
    std::array<bool, 256> leads{};
    for (const auto& [open, close] : BRACKETS) {
        leads[static_cast<unsigned char>(open[0])] = true;
        leads[static_cast<unsigned char>(close[0])] = true;
    }
    return leads;
}();

// `i` must lie inside the string. `len` is written only when a space is found, so callers must not
// use it after a false result.
bool is_space_at(const std::string& s, std::size_t i, std::size_t& len) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= 9 && c <= 13)) {
        len = 1;
        return true;
    }
    // no-break space and the ideographic space, which Japanese labels pad with
    if (s.compare(i, 2, "\xC2\xA0") == 0) {
        len = 2;
        return true;
    }
    if (s.compare(i, 3, "\xE3\x80\x80") == 0) {
        len = 3;
        return true;
    }
    return false;
}

double deg2rad(double deg) { return deg * dxf::PI / 180.0; }

// With y downward a positive angle turns clockwise on the page: 90 degrees gives (0, 1), down the
// page. The other component is then a tiny rounding remainder, not an exact zero.
PagePoint unit_at(double degrees) { return {std::cos(deg2rad(degrees)), std::sin(deg2rad(degrees))}; }

double dot(PagePoint a, PagePoint b) { return a.x * b.x + a.y * b.y; }

/// Whether `d` leaves the line that `h` and `u` describe: too far off it, behind or ahead.
bool breaks_line(PagePoint d, PagePoint u, double h, double& adv) {
    // Set whatever the result, because the caller goes on to test it.
    adv = dot(d, u);
    const double perp = std::abs(-d.x * u.y + d.y * u.x);
    // For a size of 10 a character may sit up to 6 points off the line, 20 back or 60 ahead. Steps
    // backwards are tolerated because line_dict sorts the line afterwards.
    return perp > 0.6 * h || adv < -2 * h || adv > 6 * h;
}

/// The upper middle of the values.
double median(std::vector<double> values) {
    // Takes its values by copy, since nth_element reorders them. Of {8, 10} it returns 10; without
    // values it returns 0.
    if (values.empty()) return 0.0;
    const std::size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
    return values[mid];
}

Rect bounds_of(const std::vector<const CharRecord*>& chars) {
    // Starts inside out, so the first box replaces all four sides; without characters the zero
    // rectangle is returned instead of the infinities.
    Rect r{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
           -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const CharRecord* c : chars) {
        r.x0 = std::min(r.x0, c->box.x0);
        r.y0 = std::min(r.y0, c->box.y0);
        r.x1 = std::max(r.x1, c->box.x1);
        r.y1 = std::max(r.y1, c->box.y1);
    }
    return chars.empty() ? Rect{} : r;
}

std::string joined(const std::vector<const CharRecord*>& chars) {
    std::string text;
    for (const CharRecord* c : chars) text += c->text;
    return text;
}

// The pointers refer into `chars`, which has to outlive them and must not grow meanwhile.
std::vector<const CharRecord*> pointers(const std::vector<CharRecord>& chars, bool core_only) {
    std::vector<const CharRecord*> out;
    out.reserve(chars.size());
    for (const CharRecord& c : chars)
        if (!core_only || !is_blank(c.text)) out.push_back(&c);
    return out;
}

/// Lowest and highest projection of a character's box corners onto the axis.
std::pair<double, double> extent(const CharRecord& c, PagePoint axis) {
    // Prefers the advance box, so that the side bearings around narrow glyphs do not count as gaps
    // between characters.
    const Rect& r = c.loose ? *c.loose : c.box;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    // All four corners are needed because the axis may point any way: on (-1, 0) a box from 10 to
    // 20 projects to -20 and -10, and its right edge becomes the low end.
    for (PagePoint p : {PagePoint{r.x0, r.y0}, PagePoint{r.x1, r.y0}, PagePoint{r.x0, r.y1}, PagePoint{r.x1, r.y1}}) {
        const double t = dot(p, axis);
        lo = std::min(lo, t);
        hi = std::max(hi, t);
    }
    return {lo, hi};
}

/// The layer most of `chars` are on, as chars_ocg tells it, read through
/// pointers: a line's characters are not copied for it.
std::optional<std::string> ocg_of(const std::vector<const CharRecord*>& chars) {
    std::vector<std::pair<const std::string*, int>> counts;  // in order of first occurrence
    int named = 0;
    for (const CharRecord* c : chars) {
        if (!c->layer) continue;
        ++named;
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& e) { return *e.first == *c->layer; });
        if (it == counts.end())
            counts.emplace_back(&*c->layer, 1);
        else
            ++it->second;
    }
    // At least half of the characters must name a layer: 2 of 4 are enough, 2 of 5 are not. This
    // also keeps max_element away from an empty list.
    if (named == 0 || named * 2 < static_cast<int>(chars.size())) return std::nullopt;
    // the first of the most frequent names, as max_element keeps the first maximum
    return *std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                return a.second < b.second;
            })->first;
}

} // namespace

// An empty string counts as blank.
bool is_blank(const std::string& text) {
    std::size_t len = 0;
    for (std::size_t i = 0; i < text.size(); i += len)
        if (!is_space_at(text, i, len)) return false;
    return true;
}

std::string trimmed(const std::string& text) {
    std::size_t begin = 0;
    std::size_t len = 0;
    while (begin < text.size() && is_space_at(text, begin, len)) begin += len;
    // from the back: find the end of the last character that is not a space
    std::size_t end = begin;
    // Scans forward because UTF-8 characters differ in length; `end` moves only past characters
    // that are not spaces, so inner spaces stay and trailing ones fall away. For " a b " begin is
    // 1 and end is 4, giving "a b".
    for (std::size_t i = begin; i < text.size();) {
        if (is_space_at(text, i, len)) {
            i += len;
            continue;
        }
        const auto lead = static_cast<unsigned char>(text[i]);
        // Byte length read from the UTF-8 lead byte; a stray continuation byte counts as one, so
        // the scan always advances.
        const std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        i = std::min(text.size(), i + n);
        end = i;
    }
    return text.substr(begin, end - begin);
}

PagePoint fallback_direction(int rotation) {
    // The second modulo brings negative rotations into range, so -90 becomes 270. The result is
    // the display's rightward direction expressed in unrotated page space.
    switch (((rotation % 360) + 360) % 360) {
    case 90: return {0, -1};
    case 180: return {-1, 0};
    case 270: return {0, 1};
    default: return {1, 0};
    }
}

std::vector<std::vector<CharRecord>> group_chars_into_lines(const std::vector<CharRecord>& records,
                                                            PagePoint fallback) {
    std::vector<std::vector<CharRecord>> lines;
    const CharRecord* prev = nullptr;
    bool object_break = false;
    bool hard_break = false;
    for (const CharRecord& rec : records) {
        if (rec.text == "\r" || rec.text == "\n") {
            // A line end in the text is only a hint: the next character starts a new line for it
            // only if it also stands more than 1.5 sizes ahead.
            object_break = true;
            continue;
        }
        // A blank under half the size of the character before it is taken as a separator: it is
        // dropped, and the next character starts a new line. After a size of 12, a blank of 5 does
        // this.
        if (prev && is_blank(rec.text) && rec.size < 0.5 * std::max(prev->size, 1.0)) {
            hard_break = true;
            continue;
        }
        bool fresh = prev == nullptr;
        if (prev) {
            const double h = std::max(prev->size, 1.0);
            // Difference of the angles wrapped to 0..180, so that 359.5 and 0.5 are 1 degree apart
            // and not 359.
            const double turn = std::abs(std::fmod(std::fmod(rec.angle - prev->angle + 180.0, 360.0) + 360.0, 360.0) - 180.0);
            if (turn > 2.0) {
                fresh = true;
            } else {
                double adv = 0;
                const PagePoint d{rec.origin.x - prev->origin.x, rec.origin.y - prev->origin.y};
                // breaks_line has to come first, as it fills `adv` for the test after it.
                fresh = breaks_line(d, unit_at(prev->angle), h, adv) || (object_break && adv > 1.5 * h) || hard_break;
            }
        }
        if (fresh) lines.emplace_back();
        lines.back().push_back(rec);
        // Taken anew after each push_back, which may have moved the line's characters to other
        // memory.
        prev = &lines.back().back();
        object_break = false;
        hard_break = false;
    }
    // The fallback is (±1, 0) on pages turned by 0 or 180 degrees, which are finished here; only
    // quarter turns go on.
    if (std::abs(fallback.x) >= 0.5) return lines;

    // Display-horizontal labels on a quarter-turned page come out one
    // character a line; rejoin each run of such lines along the display's x.
    std::vector<std::vector<CharRecord>> joined_lines;
    for (std::size_t i = 0; i < lines.size();) {
        if (lines[i].size() != 1) {
            joined_lines.push_back(std::move(lines[i++]));
            continue;
        }
        joined_lines.push_back({lines[i][0]});
        // Points into `lines`, where it stays valid: only lines of several characters are moved
        // out.
        const CharRecord* last = &lines[i][0];
        for (++i; i < lines.size() && lines[i].size() == 1; ++i) {
            const CharRecord& c = lines[i][0];
            double adv = 0;
            const PagePoint d{c.origin.x - last->origin.x, c.origin.y - last->origin.y};
            // Measured along the display's x and from the previous single character, with the same
            // tolerances as above.
            if (breaks_line(d, fallback, std::max(last->size, 1.0), adv)) joined_lines.emplace_back();
            joined_lines.back().push_back(c);
            last = &lines[i][0];
        }
    }
    return joined_lines;
}

void fix_bracket_glyphs(std::vector<CharRecord>& sorted_line, PagePoint axis) {
    for (CharRecord& c : sorted_line) {
        // Without an advance box there is nothing to compare the ink with, so the character stays
        // as it is.
        if (!c.loose || c.text.empty() || !BRACKET_LEADS[static_cast<unsigned char>(c.text[0])]) continue;
        const char* counterpart = nullptr;
        bool is_opening = false;
        for (const auto& [open, close] : BRACKETS) {
            if (c.text == open) {
                counterpart = close;
                is_opening = true;
            } else if (c.text == close) {
                counterpart = open;
            }
            if (counterpart) break;
        }
        if (!counterpart) continue;
        const Rect& l = *c.loose;
        const double span = std::abs((l.x1 - l.x0) * axis.x) + std::abs((l.y1 - l.y0) * axis.y);
        if (span <= 1e-6) continue;
        const PagePoint ink{(c.box.x0 + c.box.x1) / 2, (c.box.y0 + c.box.y1) / 2};
        const PagePoint advance{(l.x0 + l.x1) / 2, (l.y0 + l.y1) / 2};
        // How far the ink's centre lies from the cell's centre, as a share of the cell. An opening
        // bracket has its ink in the far half and a closing one in the near half: in a cell from 0
        // to 10 with ink centred at 7.5 this is 0.25, so a ")" there is really a "(", provided
        // 0.25 reaches BRACKET_INK_MIN.
        const double off = (dot(ink, axis) - dot(advance, axis)) / span;
        if (std::abs(off) < BRACKET_INK_MIN) continue;
        if ((off > 0) == is_opening) continue;
        std::string replacement = counterpart;
        // A cell of at least 0.8 of the font size is a full-width one, so an ASCII replacement
        // takes its wide form; other brackets are not in the table and stay.
        if (c.size > 0 && span >= 0.8 * c.size)
            for (const auto& [ascii, wide] : FULL_WIDTH)
                if (replacement == ascii) {
                    replacement = wide;
                    break;
                }
        c.text = std::move(replacement);
    }
}

// Expects the characters sorted along `axis`. On a skewed axis the upright boxes project too long
// to measure gaps, so the line stays one run and gets no `adv`.
std::vector<TextRun> split_runs(const std::vector<CharRecord>& sorted_line, PagePoint axis, double line_size) {
    const bool orthogonal = std::abs(axis.x) < 0.001 || std::abs(axis.y) < 0.001;
    std::vector<std::vector<const CharRecord*>> groups(1);
    const CharRecord* prev_core = nullptr;
    double pending_blank = 0;
    for (const CharRecord& c : sorted_line) {
        const auto [lo, hi] = extent(c, axis);
        if (is_blank(c.text)) {
            // Blanks before the first visible character belong to no run.
            if (!prev_core) continue;
            groups.back().push_back(&c);
            pending_blank += hi - lo;
            continue;
        }
        if (prev_core && orthogonal) {
            // Blanks between the two characters are not part of the gap. At a line size of 10,
            // with the last character ending at 100 and a blank 3 wide, a character at 112 leaves
            // 9, more than 5, and starts a run; one at 106 leaves 3 and stays.
            const double gap = lo - extent(*prev_core, axis).second - pending_blank;
            if (gap > std::max(line_size, 1.0) * 0.5) groups.emplace_back();
        }
        groups.back().push_back(&c);
        prev_core = &c;
        pending_blank = 0;
    }
    std::vector<TextRun> runs;
    for (const auto& group : groups) {
        std::vector<const CharRecord*> core;
        for (const CharRecord* c : group)
            if (!is_blank(c->text)) core.push_back(c);
        const std::string text = trimmed(joined(group));
        // A line of blanks only leaves the initial group empty; it yields no run.
        if (core.empty() || text.empty()) continue;
        TextRun run;
        run.text = text;
        run.bbox = bounds_of(core);
        std::vector<double> sizes;
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (const CharRecord* c : core) {
            sizes.push_back(c->size);
            const auto [a, b] = extent(*c, axis);
            lo = std::min(lo, a);
            hi = std::max(hi, b);
        }
        run.size = median(std::move(sizes));
        run.origin = core.front()->origin;
        if (orthogonal) run.adv = hi - lo;
        run.ocg = ocg_of(core);
        runs.push_back(std::move(run));
    }
    return runs;
}

// Blank characters count towards the total here, while runs and spans pass only their visible
// ones.
std::optional<std::string> chars_ocg(const std::vector<CharRecord>& chars) { return ocg_of(pointers(chars, false)); }

std::optional<TextLine> line_dict(const std::vector<CharRecord>& line) {
    // Past this point at least one character is visible, so the angles are not empty and
    // core.front() below exists.
    if (is_blank(joined(pointers(line, false)))) return std::nullopt;
    std::vector<double> angles;
    for (const CharRecord* c : pointers(line, true)) angles.push_back(c->angle);
    // The median keeps a few characters with a differing angle from tilting the axis.
    const PagePoint axis = unit_at(median(std::move(angles)));

    std::vector<CharRecord> sorted = line;
    // Stable, so characters at the same position along the axis keep the engine's order.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const CharRecord& a, const CharRecord& b) {
        return dot(a.origin, axis) < dot(b.origin, axis);
    });
    TextLine out;
    out.dir = axis;
    // Takes in the blanks as well, unlike the boxes of the runs.
    out.bbox = bounds_of(pointers(sorted, false));
    std::vector<double> sizes;
    for (const CharRecord& c : sorted) sizes.push_back(c.size);
    const double size = median(std::move(sizes));

    // Must come before the runs and the span are made, as both copy the text.
    fix_bracket_glyphs(sorted, axis);
    out.runs = split_runs(sorted, axis, size);

    const std::vector<const CharRecord*> core = pointers(sorted, true);
    TextSpan span;
    span.text = trimmed(joined(pointers(sorted, false)));
    span.bbox = out.bbox;
    span.size = size;
    span.origin = core.front()->origin;
    span.ocg = ocg_of(core);
    out.spans.push_back(std::move(span));
    return out;
}

TextDict text_dict(const std::vector<CharRecord>& records, int rotation) {
    TextDict dict;
    TextBlock block;
    for (const auto& line : group_chars_into_lines(records, fallback_direction(rotation)))
        if (auto made = line_dict(line)) block.lines.push_back(std::move(*made));
    // A page without visible text gives a dictionary with no block at all, not one with an empty
    // block.
    if (!block.lines.empty()) dict.blocks.push_back(std::move(block));
    return dict;
}

} // namespace pelmio::pdf_backend
