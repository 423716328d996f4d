/*
 * Turns MTEXT content into positioned text runs, one TextLine per drawn line. The content is
 * parsed into paragraphs of chunks, chunks are cut into atoms of one look, atoms are filled into
 * lines word by word, and finished lines are aligned, stepped down and shifted by the attachment
 * point. Atoms point into the parsed paragraphs and lines point into the atoms, so both are kept
 * as members until placing is over. Positions inside a line count from where its content starts;
 * indents and alignment are added at the end.
 */
#include "dxf/text/mtext_layout.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "dxf/math/ocs.h"
#include "dxf/text/code_points.h"
#include "dxf/text/mtext_parser.h"

namespace pelmio::dxf {

namespace {

// Absolute slack for comparing sums of advances, so that rounding does not wrap a word that just
// fits.
constexpr double EPS = 1e-9;

bool breakable_space(char32_t cp) { return cp == U' ' || cp == 0x3000; }

/// Whether a line may break between `before` and `after`: after a space, and
/// on either side of a CJK character, but never before a space or around a
/// no-break space.
bool may_break(char32_t before, char32_t after) {
    // Zero stands for the start of a paragraph. This line comes before the CJK test, so a no-break
    // space also holds a CJK neighbour.
    if (before == 0 || text::is_space(after) || before == 0x00A0 || after == 0x00A0) return false;
    return breakable_space(before) || text::is_cjk(before) || text::is_cjk(after);
}

// The smallest piece that filling moves: text in one look, a whole stack, or a tab. A word is a
// row of atoms in which a permitted break can stand only before the first, so a word that changes
// font midway still wraps as one.
struct Atom {
    MTextChunkKind kind = MTextChunkKind::Text;
    std::string text;
    std::string lower;
    char stack_kind = 0;
    const MTextCharProps* props = nullptr;
    FontFace face;
    double advance = 0.0;  // text and stacks; tabs are measured where they stand
    double upper_advance = 0.0;
    double lower_advance = 0.0;
    bool break_before = false;
    // Set for tabs too, so that a trailing tab does not count in the width that decides a wrap.
    bool space = false;    // breakable spaces only
};

// `x` counts from the content start of the line. The advance is stored here because a tab's
// depends on where it lands.
struct PlacedAtom {
    const Atom* atom;
    double x;
    double advance;
};

struct LayoutLine {
    std::vector<PlacedAtom> atoms;
    const MTextParagraph* paragraph;
    bool first_of_paragraph;
    double advance = 0.0;
    double cap = 0.0;
};

class MTextLayouter {
public:
    MTextLayouter(const MTextParams& params, const FontEngine& engine, const FontManager& fonts)
        : p_(params), engine_(engine), fonts_(fonts) {}

    TextLayout run() {
        MTextCharProps base;
        base.height = p_.char_height;
        base.width_factor = p_.width_factor > 0.0 ? p_.width_factor : 1.0;
        base.oblique = p_.oblique;
        paragraphs_ = parse_mtext(p_.text, base);

        std::vector<LayoutLine> lines;
        for (const MTextParagraph& paragraph : paragraphs_) {
            std::vector<Atom> atoms = atoms_of(paragraph);
            // Lines keep pointers to atoms, so the atoms go into the member before filling. When
            // atoms_ grows, its inner vectors are moved and keep their buffers, so earlier
            // pointers stay valid.
            atoms_.push_back(std::move(atoms));
            fill(paragraph, atoms_.back(), lines);
        }
        return place(lines);
    }

private:
    // Finds a face by font name, bold and italic alone, so chunks that differ in height or colour
    // share one lookup. With neither a file nor a family set, the face of the text style stands.
    FontFace face_of(const MTextCharProps& props) {
        for (const auto& [known, face] : faces_)
            if (known.font_family == props.font_family && known.font_file == props.font_file &&
                known.bold == props.bold && known.italic == props.italic)
                return face;
        FontFace face = p_.face;
        if (!props.font_file.empty()) {
            StyleInfo style;
            style.font_file = props.font_file;
            face = fonts_.resolve_style(style);
        } else if (!props.font_family.empty()) {
            face = fonts_.face_for_family(props.font_family, props.italic, props.bold);
        }
        faces_.emplace_back(props, face);
        return face;
    }

    double text_advance(const FontFace& face, const std::string& s, const MTextCharProps& props) const {
        return engine_.advance(face, s, props.height) * props.width_factor * props.tracking;
    }

    // Cuts chunks into atoms wherever a break is allowed or text turns to spaces and back. "ab cd"
    // gives "ab", " " and "cd", with break_before on "cd", so the space belongs to the word before
    // it.
    std::vector<Atom> atoms_of(const MTextParagraph& paragraph) {
        std::vector<Atom> atoms;
        // Carried across chunks, so a change of font or height inside a word does not open a break
        // there.
        char32_t previous = 0;
        for (const MTextChunk& chunk : paragraph.chunks) {
            const FontFace face = face_of(chunk.props);
            if (chunk.kind == MTextChunkKind::Tab) {
                atoms.push_back({MTextChunkKind::Tab, {}, {}, 0, &chunk.props, face, 0, 0, 0, false, true});
                previous = U' ';
                continue;
            }
            if (chunk.kind == MTextChunkKind::Stack) {
                Atom atom{MTextChunkKind::Stack, chunk.text, chunk.lower, chunk.stack_kind, &chunk.props, face};
                MTextCharProps part = chunk.props;
                part.height *= STACK_SCALE;
                atom.upper_advance = text_advance(face, chunk.text, part);
                atom.lower_advance = text_advance(face, chunk.lower, part);
                atom.advance = chunk.stack_kind == '#'
                                   ? atom.upper_advance + slash_width(chunk.props) + atom.lower_advance
                                   : std::max(atom.upper_advance, atom.lower_advance);
                atom.break_before = previous != 0 && breakable_space(previous);
                atoms.push_back(std::move(atom));
                // What follows sees a digit: Latin text stays attached to the stack, while a CJK
                // character may break away.
                previous = U'0';
                continue;
            }
            const std::string& s = chunk.text;
            std::size_t pos = 0;
            // Null at the start of each chunk, so that no atom spans two sets of properties. It is
            // taken again after each push_back, which may move the storage.
            Atom* current = nullptr;
            while (pos < s.size()) {
                const std::size_t start = pos;
                const char32_t cp = text::next_code_point(s, pos);
                const bool is_break = may_break(previous, cp);
                const bool space = breakable_space(cp);
                if (!current || is_break || space != current->space) {
                    atoms.push_back({MTextChunkKind::Text, {}, {}, 0, &chunk.props, face});
                    current = &atoms.back();
                    current->break_before = is_break;
                    current->space = space;
                }
                current->text.append(s, start, pos - start);
                previous = cp;
            }
        }
        for (Atom& atom : atoms)
            if (atom.kind == MTextChunkKind::Text) atom.advance = text_advance(atom.face, atom.text, *atom.props);
        return atoms;
    }

    static double slash_width(const MTextCharProps& props) { return 0.4 * props.height; }

    // Positions count from the left indent. Stops are tried in the order written; past them,
    // default steps go on from the last one. At character height 2.5 the step is 10, so with no
    // stops 3 goes to 10 and 10 goes to 20.
    double next_tab(const MTextParagraph& paragraph, double x) const {
        for (double stop : paragraph.props.tab_stops)
            if (stop > x + EPS) return stop;
        const double interval = DEFAULT_TAB * p_.char_height;
        if (interval <= 0.0) return x;
        const double last = paragraph.props.tab_stops.empty() ? 0.0 : paragraph.props.tab_stops.back();
        return last + (std::floor((x - last) / interval + EPS) + 1.0) * interval;
    }

    // Adds at least one line even when the paragraph has no atoms, so an empty paragraph still
    // takes up height.
    void fill(const MTextParagraph& paragraph, const std::vector<Atom>& atoms, std::vector<LayoutLine>& lines) {
        const bool wrap = p_.width > 0.0 && std::isfinite(p_.width);
        const auto& pp = paragraph.props;
        LayoutLine line{{}, &paragraph, true};
        double x = 0.0;
        auto content_start = [&](const LayoutLine& l) { return l.first_of_paragraph ? pp.indent_first : 0.0; };
        auto available = [&](const LayoutLine& l) {
            return p_.width - pp.indent_left - pp.indent_right - content_start(l);
        };
        std::size_t i = 0;
        while (i < atoms.size()) {
            std::size_t j = i + 1;
            while (j < atoms.size() && !atoms[j].break_before) ++j;
            // Place the word [i, j) from x; its width without trailing spaces decides the fit.
            auto place_word = [&](double from, std::vector<PlacedAtom>& out) {
                double at = from;
                double solid_end = from;
                for (std::size_t k = i; k < j; ++k) {
                    const Atom& atom = atoms[k];
                    // Tab stops count from the left indent while `at` counts from the content
                    // start, so the first-line indent is added for the search and taken off again.
                    double advance = atom.advance;
                    if (atom.kind == MTextChunkKind::Tab)
                        advance = next_tab(paragraph, at + content_start(line)) - content_start(line) - at;
                    out.push_back({&atom, at, advance});
                    at += advance;
                    if (!atom.space) solid_end = at;
                }
                return std::pair{at, solid_end};
            };
            std::vector<PlacedAtom> placed;
            auto [end, solid_end] = place_word(x, placed);
            // An empty line accepts any word, so one that is too wide stands alone instead of
            // leaving a blank line before it.
            if (wrap && !line.atoms.empty() && solid_end > available(line) + EPS) {
                finish(line, true);
                lines.push_back(std::move(line));
                line = LayoutLine{{}, &paragraph, false};
                // The word is placed afresh, because the new line starts at 0 without the
                // first-line indent, which changes where tabs end.
                placed.clear();
                std::tie(end, solid_end) = place_word(0.0, placed);
            }
            line.atoms.insert(line.atoms.end(), placed.begin(), placed.end());
            x = end;
            i = j;
        }
        finish(line, false);
        lines.push_back(std::move(line));
    }

    // Settles width and cap height before a line is stored. The last line of a paragraph is not
    // wrapped, so its trailing spaces stay and count when it is centred or right-aligned.
    void finish(LayoutLine& line, bool wrapped) {
        // Spaces where a line wraps are the break itself and are not drawn.
        if (wrapped)
            while (!line.atoms.empty() && line.atoms.back().atom->space &&
                   line.atoms.back().atom->kind == MTextChunkKind::Text)
                line.atoms.pop_back();
        line.advance = line.atoms.empty() ? 0.0 : line.atoms.back().x + line.atoms.back().advance;
        line.cap = 0.0;
        for (const PlacedAtom& placed : line.atoms) line.cap = std::max(line.cap, placed.atom->props->height);
        if (line.atoms.empty()) line.cap = line.paragraph->start_height;
    }

    // Joins neighbouring atoms of the same look back into one run: "ab", " " and "cd" become "ab
    // cd" with their advances added.
    TextLine build(const LayoutLine& line) const {
        TextLine out;
        out.cap_height = line.cap;
        out.advance = line.advance;
        for (const PlacedAtom& placed : line.atoms) {
            const Atom& atom = *placed.atom;
            const MTextCharProps& props = *atom.props;
            // In a line of cap height 5, text of height 2 sits 0, 1.5 or 3 above the baseline for
            // align 0, 1 and 2.
            const double lift = props.align == 1 ? (line.cap - props.height) / 2.0
                              : props.align == 2 ? line.cap - props.height
                                                 : 0.0;
            if (atom.kind == MTextChunkKind::Tab) continue;
            if (atom.kind == MTextChunkKind::Text) {
                TextRun* last = out.runs.empty() ? nullptr : &out.runs.back();
                // The gap a tab leaves shows in x and ends the run even when both sides look
                // alike.
                if (last && same_look(*last, props, atom.face) &&
                    std::abs(last->position.x + last->advance - placed.x) <= EPS && last->position.y == lift) {
                    last->text += atom.text;
                    last->advance += placed.advance;
                    continue;
                }
                out.runs.push_back(run_of(atom.text, atom.face, props, props.height, {placed.x, lift}, placed.advance));
                continue;
            }
            stack_runs(out, atom, placed.x, lift);
        }
        add_decorations(out);
        return out;
    }

    static bool same_look(const TextRun& run, const MTextCharProps& props, const FontFace& face) {
        return run.face == face && run.height == props.height && run.aci == props.aci &&
               run.true_color == props.true_color && run.width_factor == props.width_factor &&
               run.oblique == props.oblique && run.tracking == props.tracking && run.underline == props.underline &&
               run.overline == props.overline && run.strike == props.strike;
    }

    static TextRun run_of(const std::string& s, const FontFace& face, const MTextCharProps& props, double height,
                          Vec2 position, double advance) {
        TextRun run;
        run.text = s;
        run.face = face;
        run.height = height;
        run.aci = props.aci;
        run.true_color = props.true_color;
        run.position = position;
        run.width_factor = props.width_factor;
        run.oblique = props.oblique;
        run.tracking = props.tracking;
        run.advance = advance;
        run.underline = props.underline;
        run.overline = props.overline;
        run.strike = props.strike;
        return run;
    }

    /// The two parts of a stack: for '/' and '^' one above the other, centred
    /// in the stack's width ('/' with a bar between); for '#' side by side
    /// with a slash between.
    void stack_runs(TextLine& out, const Atom& atom, double x, double lift) const {
        const MTextCharProps& props = *atom.props;
        const double h = props.height;
        const double part = h * STACK_SCALE;
        // For height 10 the parts are 7 high and the slash 4 wide; the upper baseline is at 3, so
        // its top meets the cap height at 10.
        if (atom.stack_kind == '#') {
            const double slash = slash_width(props);
            const double x_lower = x + atom.upper_advance + slash;
            out.runs.push_back(run_of(atom.text, atom.face, props, part, {x, lift + h - part}, atom.upper_advance));
            out.runs.push_back(run_of(atom.lower, atom.face, props, part, {x_lower, lift}, atom.lower_advance));
            out.strokes.push_back({Vec2{x + atom.upper_advance, lift}, Vec2{x_lower, lift + h}});
            return;
        }
        // For height 10 the bar is at 5 and the gap is 1: the upper part spans 6 to 13 and the
        // lower -3 to 4, past the text around it at both ends.
        const double bar = lift + 0.5 * h;
        const double gap = 0.1 * h;
        out.runs.push_back(run_of(atom.text, atom.face, props, part,
                                  {x + (atom.advance - atom.upper_advance) / 2.0, bar + gap}, atom.upper_advance));
        out.runs.push_back(run_of(atom.lower, atom.face, props, part,
                                  {x + (atom.advance - atom.lower_advance) / 2.0, bar - gap - part},
                                  atom.lower_advance));
        if (atom.stack_kind == '/') out.strokes.push_back({Vec2{x, bar}, Vec2{x + atom.advance, bar}});
    }

    TextLayout place(const std::vector<LayoutLine>& lines) const {
        TextLayout layout;
        layout.face = p_.face;
        const int attachment = (p_.attachment_point >= 1 && p_.attachment_point <= 9) ? p_.attachment_point : 1;
        const int column = (attachment - 1) % 3;
        const int row = (attachment - 1) / 3;
        const double factor = p_.line_spacing_factor > 0.0 ? p_.line_spacing_factor : 1.0;

        auto margin = [](const LayoutLine& l) {
            const auto& pp = l.paragraph->props;
            return pp.indent_left + (l.first_of_paragraph ? pp.indent_first : 0.0);
        };
        // Without a reference width the widest line, indents included, sets the box that lines are
        // aligned in.
        double box_width = p_.width > 0.0 && std::isfinite(p_.width) ? p_.width : 0.0;
        if (box_width == 0.0)
            for (const LayoutLine& l : lines)
                box_width = std::max(box_width, margin(l) + l.advance + l.paragraph->props.indent_right);

        std::vector<double> baselines;
        double y = 0.0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i == 0) {
                y = -lines[i].cap;
            } else {
                // Style 2 steps by the character height alone; otherwise a taller line pushes its
                // own baseline further down. At height 3 and factor 1 the step is 5.
                const double tallest = p_.line_spacing_style == 2 ? p_.char_height
                                                                  : std::max(p_.char_height, lines[i].cap);
                y -= LINE_STEP * factor * tallest;
            }
            baselines.push_back(y);
        }
        // Measured from the top to the last baseline, without descenders: three lines of cap
        // height 3 stepped by 5 give 13, so dy is 0, 6.5 or 13.
        const double total = lines.empty() ? 0.0 : -y;
        const double dy = row == 0 ? 0.0 : row == 1 ? total / 2.0 : total;
        const double box_left = column == 0 ? 0.0 : column == 1 ? -box_width / 2.0 : -box_width;

        const OCS ocs(p_.extrusion);
        const Vec3 uz = ocs.uz();
        Vec3 x_axis;
        // The part of the direction along the extrusion is removed to keep the text in its plane.
        // If no usable direction results, the rotation decides.
        if (p_.direction) x_axis = (*p_.direction - uz * p_.direction->dot(uz)).normalized();
        if (x_axis.is_null()) x_axis = ocs.angle_to_wcs_direction(p_.rotation);
        x_axis = x_axis.normalized();
        const Vec3 y_axis = uz.cross(x_axis).normalized();

        for (std::size_t i = 0; i < lines.size(); ++i) {
            const LayoutLine& l = lines[i];
            const auto& pp = l.paragraph->props;
            char align = pp.align ? pp.align : "lcr"[column];
            const double room = box_width - margin(l) - pp.indent_right;
            double x = margin(l);
            if (align == 'c') x += (room - l.advance) / 2.0;
            if (align == 'r') x += room - l.advance;
            TextLine out = build(l);
            out.frame.x_axis = x_axis;
            out.frame.y_axis = y_axis;
            out.frame.origin = p_.insert + x_axis * (box_left + x) + y_axis * (dy + baselines[i]);
            layout.lines.push_back(std::move(out));
        }
        if (!layout.lines.empty()) layout.metrics = engine_.metrics(p_.face, layout.lines.back().cap_height);
        return layout;
    }

    const MTextParams& p_;
    const FontEngine& engine_;
    const FontManager& fonts_;
    std::vector<MTextParagraph> paragraphs_;
    std::vector<std::vector<Atom>> atoms_;
    std::vector<std::pair<MTextCharProps, FontFace>> faces_;
};

} // namespace

TextLayout layout_mtext(const MTextParams& params, const FontEngine& engine, const FontManager& fonts) {
    return MTextLayouter(params, engine, fonts).run();
}

} // namespace pelmio::dxf
