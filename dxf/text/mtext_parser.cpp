/*
 * Reads MTEXT content with one forward cursor and turns it into paragraphs of chunks. Plain
 * characters gather in a buffer, which flush() turns into a chunk with the character properties in
 * effect. Whatever changes those properties, adds a stack or tab, or ends a paragraph flushes
 * first, or earlier text would take the new look or the wrong place. Braces save and restore
 * character properties, while paragraph properties stay until set again. The plain-text functions
 * run the same parser and drop the properties.
 */
#include "dxf/text/mtext_parser.h"

#include <charconv>
#include <cmath>

#include "dxf/text/code_points.h"
#include "dxf/text/plain_text.h"

namespace pelmio::dxf {

namespace {

// Succeeds only when the whole trimmed text is one finite number, so "2abc", "inf" and an empty
// argument give nothing. A leading plus is removed because from_chars does not accept it.
std::optional<double> parse_number(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

/// A number that may end in "x" (a factor on the current value).
std::optional<double> scaled_value(std::string_view arg, double current) {
    // With a current height of 2.5, "0.7x" gives 1.75 and "0.7" gives 0.7.
    if (!arg.empty() && (arg.back() == 'x' || arg.back() == 'X')) {
        auto factor = parse_number(arg.substr(0, arg.size() - 1));
        if (!factor) return std::nullopt;
        return current * *factor;
    }
    return parse_number(arg);
}

// Returns at least one part, even for empty input, and keeps empty parts between separators;
// font() relies on this when it takes the first.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto cut = s.find(sep, start);
        parts.push_back(s.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
        if (cut == std::string_view::npos) break;
        start = cut + 1;
    }
    return parts;
}

class Parser {
public:
    Parser(std::string_view content, const MTextCharProps& base) : s_(content), props_(base) {
        paragraph_.start_height = base.height;
    }

    std::vector<MTextParagraph> run() {
        while (i_ < s_.size()) step();
        // The last paragraph has no end mark, so it is stored here even when empty: empty content
        // gives one paragraph and "a\P" gives two.
        flush();
        paragraphs_.push_back(std::move(paragraph_));
        return std::move(paragraphs_);
    }

private:
    void step() {
        const char c = s_[i_];
        switch (c) {
        case '\\': escape(); return;
        case '{':
            flush();
            saved_.push_back(props_);
            ++i_;
            return;
        case '}':
            flush();
            // A closing brace with no open group is dropped and changes nothing.
            if (!saved_.empty()) {
                props_ = saved_.back();
                saved_.pop_back();
            }
            ++i_;
            return;
        case '\n': end_paragraph(false); ++i_; return;
        // Dropped, so a carriage return and line feed pair ends one paragraph, not two.
        case '\r': ++i_; return;
        case '\t': tab(); ++i_; return;
        case '^':
            if (i_ + 1 < s_.size()) {
                const char next = s_[i_ + 1];
                if (next == 'J') { end_paragraph(false); i_ += 2; return; }
                if (next == 'I') { tab(); i_ += 2; return; }
                if (next == 'M') { i_ += 2; return; }
                // A caret followed by a space stands for the caret itself, and the space is
                // consumed with it.
                if (next == ' ') { buffer_ += '^'; i_ += 2; return; }
            }
            break;
        case '%':
            if (auto symbol = percent_symbol(s_, i_)) {
                buffer_ += symbol->text;
                i_ += symbol->length;
                return;
            }
            break;
        default: break;
        }
        buffer_ += c;
        ++i_;
    }

    void escape() {
        if (i_ + 1 >= s_.size()) {
            buffer_ += '\\';
            ++i_;
            return;
        }
        const char code = s_[i_ + 1];
        switch (code) {
        case 'P': end_paragraph(false); i_ += 2; return;
        case 'N': end_paragraph(true); i_ += 2; return;
        case '~': text::append_code_point(buffer_, 0x00A0); i_ += 2; return;
        case '\\': case '{': case '}': buffer_ += code; i_ += 2; return;
        case 'L': case 'l': case 'O': case 'o': case 'K': case 'k':
            flush();
            (code == 'L' || code == 'l' ? props_.underline : code == 'O' || code == 'o' ? props_.overline
                                                                                       : props_.strike) =
                (code == 'L' || code == 'O' || code == 'K');
            i_ += 2;
            return;
        case 'f': case 'F': font(code == 'F', argument()); return;
        case 'H': numeric(argument(), props_.height, true); return;
        case 'W': numeric(argument(), props_.width_factor, true); return;
        case 'Q': numeric(argument(), props_.oblique, false); return;
        case 'T': numeric(argument(), props_.tracking, true); return;
        case 'A': {
            const auto value = parse_number(argument());
            // Fractions are cut off, so 1.9 counts as 1. A value out of range changes nothing,
            // though its code is still consumed.
            if (value && *value >= 0 && *value <= 2) set([&] { props_.align = static_cast<int>(*value); });
            return;
        }
        case 'C': {
            const auto value = parse_number(argument());
            if (value && *value >= 0 && *value <= 257) set([&] { props_.aci = static_cast<int>(*value); });
            return;
        }
        case 'c': {
            const auto value = parse_number(argument());
            if (value && *value >= 0 && *value <= 0xFFFFFF)
                set([&] { props_.true_color = static_cast<std::uint32_t>(*value); });
            return;
        }
        case 'p': paragraph_props(argument()); return;
        case 'S': stack(); return;
        default: break;
        }
        // An unknown code stays as written.
        buffer_ += '\\';
        // Steps over the backslash alone, so the next character is read as usual: "\^I" gives a
        // backslash and then a tab.
        ++i_;
    }

    /// The argument of the code at `i_`, up to its ';' (or the end); moves past it.
    std::string_view argument() {
        // escape() has checked that a character follows the backslash, so `start` is at most the
        // size and substr() cannot throw.
        const std::size_t start = i_ + 2;
        const auto end = s_.find(';', start);
        if (end == std::string_view::npos) {
            i_ = s_.size();
            return s_.substr(start);
        }
        i_ = end + 1;
        return s_.substr(start, end - start);
    }

    // Pending text is flushed before the change, so in "a\H2;b" the "a" keeps the old height.
    template <class F> void set(F&& change) {
        flush();
        change();
    }

    // `field` is a member of props_, so a factor multiplies the value now in force: "\H0.5x;"
    // twice in a row quarters the height. A rejected value leaves the field alone and does not
    // split the text.
    void numeric(std::string_view arg, double& field, bool positive) {
        const auto value = scaled_value(arg, field);
        if (!value || (positive && *value <= 0.0)) return;
        set([&] { field = *value; });
    }

    void font(bool is_file, std::string_view arg) {
        const auto parts = split(arg, '|');
        set([&] {
            // Each font code starts plain: "\fSans|b1;" is bold, and a following "\fSans;" is not.
            props_.bold = false;
            props_.italic = false;
            // Setting one name clears the other, so a later code of either kind replaces the
            // earlier font.
            if (is_file) {
                props_.font_file = std::string(parts.front());
                props_.font_family.clear();
            } else {
                props_.font_family = std::string(parts.front());
                props_.font_file.clear();
            }
            for (std::size_t k = 1; k < parts.size(); ++k) {
                const std::string_view part = parts[k];
                if (part.size() < 2) continue;
                if (part[0] == 'b') props_.bold = part[1] != '0';
                if (part[0] == 'i') props_.italic = part[1] != '0';
            }
        });
    }

    // Items add to the properties already set. In "i1,t4,8,l2" the bare 8 is a second tab stop
    // because it follows a t item; the l item then ends the list.
    void paragraph_props(std::string_view arg) {
        MTextParagraphProps& p = paragraph_props_;
        bool in_tabs = false;
        for (std::string_view item : split(arg, ',')) {
            if (item.empty()) continue;
            const char key = item[0];
            if (in_tabs && (key == '-' || key == '.' || (key >= '0' && key <= '9'))) {
                if (auto v = parse_number(item)) p.tab_stops.push_back(*v);
                continue;
            }
            in_tabs = false;
            const std::string_view rest = item.substr(1);
            if (key == 'x' && rest.empty()) continue;
            if (key == 'x') {
                // "\pxi…": the leading x marks extended properties.
                paragraph_item(rest[0], rest.substr(1), in_tabs);
                continue;
            }
            paragraph_item(key, rest, in_tabs);
        }
        // The properties apply to the paragraph being written, and to those after it.
        paragraph_.props = p;
    }

    // A value that does not parse leaves the old one in place. The t item empties the stop list
    // first, so a bare "t" leaves no stops.
    void paragraph_item(char key, std::string_view rest, bool& in_tabs) {
        MTextParagraphProps& p = paragraph_props_;
        switch (key) {
        case 'i': if (auto v = parse_number(rest)) p.indent_first = *v; break;
        case 'l': if (auto v = parse_number(rest)) p.indent_left = *v; break;
        case 'r': if (auto v = parse_number(rest)) p.indent_right = *v; break;
        case 'q':
            if (!rest.empty() && std::string_view("lrcjd").find(rest[0]) != std::string_view::npos) p.align = rest[0];
            break;
        case 't':
            p.tab_stops.clear();
            in_tabs = true;
            if (auto v = parse_number(rest)) p.tab_stops.push_back(*v);
            break;
        default: break;
        }
    }

    void stack() {
        // Read to the first ';' that is not escaped; "\^", "\/", "\#" and "\;"
        // are literal characters inside a stack.
        std::size_t k = i_ + 2;
        std::string upper;
        std::string lower;
        char kind = 0;
        std::string* target = &upper;
        while (k < s_.size() && s_[k] != ';') {
            const char c = s_[k];
            if (c == '\\' && k + 1 < s_.size() && std::string_view("^/#;\\").find(s_[k + 1]) != std::string_view::npos) {
                *target += s_[k + 1];
                k += 2;
                continue;
            }
            // The first unescaped separator splits the stack and later ones are text: "1/2/3"
            // gives "1" over "2/3", and "1\/2^3" gives "1/2" over "3".
            if (kind == 0 && (c == '^' || c == '/' || c == '#')) {
                kind = c;
                target = &lower;
                ++k;
                continue;
            }
            *target += c;
            ++k;
        }
        i_ = k < s_.size() ? k + 1 : k;
        flush();
        // Without a separator there is nothing to stack, so the text joins the ordinary text that
        // follows it.
        if (kind == 0) {
            buffer_ += upper;
            return;
        }
        MTextChunk chunk;
        chunk.kind = MTextChunkKind::Stack;
        chunk.text = std::move(upper);
        chunk.lower = std::move(lower);
        chunk.stack_kind = kind;
        chunk.props = props_;
        paragraph_.chunks.push_back(std::move(chunk));
    }

    void tab() {
        flush();
        MTextChunk chunk;
        chunk.kind = MTextChunkKind::Tab;
        chunk.props = props_;
        paragraph_.chunks.push_back(std::move(chunk));
    }

    // Character properties are not reset, so a group or a height can span paragraphs. The new
    // paragraph's start height is the one in force here; a height code later in it does not change
    // that.
    void end_paragraph(bool column_break) {
        flush();
        paragraph_.column_break = column_break;
        paragraphs_.push_back(std::move(paragraph_));
        paragraph_ = MTextParagraph{};
        paragraph_.props = paragraph_props_;
        paragraph_.start_height = props_.height;
    }

    // An empty buffer adds no chunk, so several property changes in a row leave no empty text
    // behind.
    void flush() {
        if (buffer_.empty()) return;
        MTextChunk chunk;
        chunk.text = std::move(buffer_);
        chunk.props = props_;
        paragraph_.chunks.push_back(std::move(chunk));
        // A moved-from string has an unspecified value, so it is emptied explicitly.
        buffer_.clear();
    }

    std::string_view s_;
    std::size_t i_ = 0;
    MTextCharProps props_;
    std::vector<MTextCharProps> saved_;
    MTextParagraphProps paragraph_props_;
    MTextParagraph paragraph_;
    std::vector<MTextParagraph> paragraphs_;
    std::string buffer_;
};

} // namespace

std::vector<MTextParagraph> parse_mtext(std::string_view content, const MTextCharProps& base) {
    return Parser(content, base).run();
}

// A stack reads with a slash whatever its kind, and a paragraph without text still gives an empty
// string.
std::vector<std::string> mtext_paragraphs(std::string_view content) {
    std::vector<std::string> out;
    for (const MTextParagraph& paragraph : parse_mtext(content)) {
        std::string line;
        for (const MTextChunk& chunk : paragraph.chunks) {
            switch (chunk.kind) {
            case MTextChunkKind::Text: line += chunk.text; break;
            case MTextChunkKind::Stack: line += chunk.text + "/" + chunk.lower; break;
            case MTextChunkKind::Tab: line += '\t'; break;
            }
        }
        out.push_back(std::move(line));
    }
    return out;
}

std::string mtext_plain_text(std::string_view content) {
    std::string out;
    bool first = true;
    for (const std::string& line : mtext_paragraphs(content)) {
        // A flag is used because the output can still be empty after the first paragraph: "\Pa"
        // gives a line feed and then "a".
        if (!first) out += '\n';
        out += line;
        first = false;
    }
    return out;
}

} // namespace pelmio::dxf
