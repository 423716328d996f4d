/*
 * Places a sheet of paper over a drawing at a scale of 1:N and keeps that placement as text in the
 * drawing's file. The sheet is held as a lower-left corner, a paper name, a denominator and a
 * margin; rectangles, centre and percentage are worked out from these on each call. Edits that
 * resize the sheet therefore read the centre first and move the sheet back onto it last. Storing
 * writes the frame as JSON to a header property and, where needed, to a chunked XRECORD, and
 * loading takes the same path back while clamping or rejecting numbers. Live frames hang on the
 * in-memory document, with one slot for model space and one map for the other layouts.
 */
#include "modules/state/print_frame/print_frame.h"

#include <algorithm>
#include <any>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>

#include <nlohmann/json.hpp>

#include "core/base/log.h"
#include "dxf/named/dictionaries.h"

namespace pelmio::print_frame {

namespace {

using json = nlohmann::json;
using LayoutFrames = std::map<std::string, FramePtr>;

constexpr double TINY_DENOM = 1e-9;

// The denominator is a public field and an exact fit has no lower limit, so zero or a tiny value
// can arrive here. The floor keeps the paper size above zero and the percentage division finite.
double safe_denom(double n) { return std::max(n, TINY_DENOM); }

bool is_model_layout(std::string_view layout) {
    return layout.empty() || layout == MODEL_LAYOUT || layout == "*Model_Space";
}

/// A real as the shortest text that reads back to it, with ".0" when it
/// would otherwise read as an integer.
void append_real(std::string& out, double v) {
    // NaN and the infinities are dealt with first: to_chars spells them without a dot or an "e",
    // so the test at the end would tack ".0" onto them.
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v > 0 ? "Infinity" : "-Infinity";
        return;
    }
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    out += text;
    // An exponent already marks the text as a real, so 100 becomes "100.0" while 1e+20 stays as it
    // is.
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void append_hex4(std::string& out, unsigned v) {
    char buf[8];
    // The mask limits the value to four hex digits, so the text is six characters plus the
    // terminator and fits the buffer.
    std::snprintf(buf, sizeof buf, "\\u%04x", v & 0xFFFFu);
    out += buf;
}

/// A JSON string of pure ASCII: every non-ASCII character as a \u escape.
void append_ascii_string(std::string& out, std::string_view s) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20) {
                append_hex4(out, c);
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        unsigned cp = c >= 0xF0 ? (c & 0x07u) : c >= 0xE0 ? (c & 0x0Fu) : (c & 0x1Fu);
        std::size_t j = i + 1;
        // The bound on j stops a sequence cut off by the end of the text from reading past it.
        for (; extra > 0 && j < s.size(); --extra, ++j) cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3Fu);
        i = j;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            append_hex4(out, 0xD800u + (cp >> 10));
            append_hex4(out, 0xDC00u + (cp & 0x3FFu));
        } else {
            append_hex4(out, cp);
        }
    }
    out += '"';
}

// Three bytes are enough because the caller parses exactly four hex digits, so the code point is
// at most 0xFFFF.
void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

/// The DXF writing of a non-ASCII character (\U+6A2A) back into the character.
std::string decode_dxf_unicode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 7 <= text.size() && text[i + 1] == 'U' && text[i + 2] == '+') {
            unsigned cp = 0;
            const auto res = std::from_chars(text.data() + i + 3, text.data() + i + 7, cp, 16);
            // All four digits must be hex. Otherwise the backslash is copied as ordinary text and
            // the scan goes on with the next character.
            if (res.ec == std::errc() && res.ptr == text.data() + i + 7) {
                append_utf8(out, cp);
                // Six here and one from the loop step over the seven characters of the escape.
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string trimmed_lower(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n\f\v");
    std::string out = s.substr(b, e - b + 1);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

/// A number or a numeric string; none for anything else.
std::optional<double> as_number(const json& v) {
    if (v.is_number()) return v.get<double>();
    // Booleans count as numbers, true as 1 and false as 0.
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (!v.is_string()) return std::nullopt;
    const std::string s = trimmed_lower(v.get<std::string>());
    if (s.empty()) return std::nullopt;
    if (s == "infinity" || s == "+infinity" || s == "inf" || s == "+inf") return HUGE_VAL;
    if (s == "-infinity" || s == "-inf") return -HUGE_VAL;
    if (s == "nan") return std::nan("");
    double out = 0.0;
    // from_chars does not accept a leading plus sign, so it is stepped over here.
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    const auto res = std::from_chars(first, s.data() + s.size(), out);
    // The number must use up the whole string: "12.5" reads, "12mm" gives none.
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
    return out;
}

// Strings are judged by their word, so "off", "no", "0" and blank text are false and other text is
// true. Arrays and objects are true when they hold something.
bool truth(const json& v) {
    if (v.is_string()) {
        const std::string s = trimmed_lower(v.get<std::string>());
        return !(s.empty() || s == "0" || s == "false" || s == "no" || s == "off");
    }
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    if (v.is_null()) return false;
    return !v.empty();
}

std::optional<PrintFrame> read_frame(const json& obj) {
    if (!obj.is_object()) return std::nullopt;
    // Starts from the default frame, so a key missing from the stored object keeps its default.
    PrintFrame f;
    for (const auto& [key, slot] : {std::pair<const char*, double*>{"denom", &f.denom}, {"x0", &f.x0}, {"y0", &f.y0}}) {
        if (!obj.contains(key)) continue;
        const auto v = as_number(obj.at(key));
        // A position or denominator that is no finite number rejects the whole frame, whereas an
        // odd margin, base or paper name further down can fall back to a default.
        if (!v || !std::isfinite(*v)) return std::nullopt;
        *slot = *v;
    }
    f.denom = std::clamp(f.denom, MIN_DENOM, MAX_DENOM);
    if (obj.contains("base_denom")) {
        const json& b = obj.at("base_denom");
        double v = 0.0;
        // Null and false both mean that no base scale is known and are stored as 0.
        if (!b.is_null() && !(b.is_boolean() && !b.get<bool>())) {
            const auto n = as_number(b);
            if (!n) return std::nullopt;
            v = *n;
        }
        // Zero, negative and non-finite values also become 0, the mark for no base; larger ones
        // are capped at MAX_DENOM.
        f.base_denom = std::isfinite(v) && v > 0 ? std::min(MAX_DENOM, v) : 0.0;
    }
    if (obj.contains("margin_mm")) {
        const auto m = as_number(obj.at("margin_mm"));
        if (!m) return std::nullopt;
        f.margin_mm = std::isfinite(*m) ? std::clamp(*m, 0.0, MAX_MARGIN_MM) : 10.0;
    }
    if (obj.contains("visible")) f.visible = truth(obj.at("visible"));
    if (obj.contains("fit")) f.fit = truth(obj.at("fit"));
    if (obj.contains("paper")) {
        const json& p = obj.at("paper");
        // A paper name outside the table becomes the default paper, so the size lookup does not
        // have to fall back for a loaded frame.
        f.paper = p.is_string() && is_paper_name(p.get<std::string>()) ? p.get<std::string>() : std::string(DEFAULT_PAPER);
    }
    return f;
}

// Null when there is no root dictionary, no entry under the key, or an entry that is not an
// XRECORD.
std::shared_ptr<dxf::XRecord> frame_xrecord(const dxf::Document& doc) {
    const dxf::DictionaryPtr root = doc.rootdict();
    if (!root || !root->has(FRAME_KEY)) return nullptr;
    return std::dynamic_pointer_cast<dxf::XRecord>(root->get_object(FRAME_KEY));
}

} // namespace

bool is_paper_name(std::string_view name) {
    return std::any_of(PAPER_SIZES_MM.begin(), PAPER_SIZES_MM.end(), [&](const PaperSize& p) { return p.name == name; });
}

std::pair<double, double> paper_size_mm(std::string_view name) {
    for (const PaperSize& p : PAPER_SIZES_MM)
        if (p.name == name) return {p.width, p.height};
    // The same size as DEFAULT_PAPER, A3 landscape.
    return {420.0, 297.0};
}

dxf::Box PrintFrame::paper_rect() const {
    const auto [w, h] = paper_mm();
    const double n = safe_denom(denom);
    return {x0, y0, x0 + w * n, y0 + h * n};
}

dxf::Box PrintFrame::print_rect() const {
    const dxf::Box p = paper_rect();
    // The margin is in paper millimetres, so it grows with N: A3 landscape at 1:100 covers 42000
    // by 29700 units, and a margin of 10 mm leaves 40000 by 27700.
    const double m = std::max(0.0, margin_mm) * safe_denom(denom);
    const dxf::Box r = p.grown(-m);
    if (r.width() <= 0 || r.height() <= 0) return dxf::Box::around(p.center(), p.center());
    return r;
}

std::pair<double, double> PrintFrame::center() const {
    const dxf::Vec2 c = paper_rect().center();
    return {c.x, c.y};
}

bool PrintFrame::contains(double px, double py) const { return paper_rect().contains({px, py}); }

void PrintFrame::move_center_to(double cx, double cy) {
    const dxf::Box p = paper_rect();
    x0 = cx - p.width() / 2;
    y0 = cy - p.height() / 2;
}

void PrintFrame::anchor_at(std::string_view anchor, double px, double py) {
    double fx = 0.0, fy = 0.0;
    // An unknown name matches nothing and leaves both fractions at 0, the lower-left corner.
    for (const Anchor& a : ANCHORS)
        if (a.name == anchor) fx = a.fx, fy = a.fy;
    const dxf::Box p = paper_rect();
    // The corner is moved back by the anchor's share of the sheet: the middle anchor at (0, 0) on
    // A3 landscape at 1:1 puts the corner at (-210, -148.5).
    x0 = px - p.width() * fx;
    y0 = py - p.height() * fy;
}

void PrintFrame::set_denom(double n, bool fit_flag) {
    // The centre depends on the denominator, so it has to be read before that changes.
    const auto [cx, cy] = center();
    denom = std::max(MIN_DENOM, n);
    fit = fit_flag;
    move_center_to(cx, cy);
}

void PrintFrame::set_paper(std::string_view name) {
    if (!is_paper_name(name)) return;
    const auto [cx, cy] = center();
    paper = std::string(name);
    move_center_to(cx, cy);
}

void PrintFrame::set_margin(double m) { margin_mm = std::clamp(m, 0.0, MAX_MARGIN_MM); }

double PrintFrame::fit_to(const Bbox& bbox, bool standard) {
    denom = fit_denom(bbox, paper_mm(), margin_mm, standard);
    // Only an exact fit raises the flag; a standard scale clears it.
    fit = !standard;
    // Must follow the new denominator, because the move halves the sheet's current size.
    move_center_to((bbox.xmin + bbox.xmax) / 2, (bbox.ymin + bbox.ymax) / 2);
    return denom;
}

bool PrintFrame::bbox_fits(const Bbox& bbox) const {
    constexpr double tol = 1e-6;
    // The tolerance lets contents that were fitted exactly pass despite rounding in the rectangle
    // arithmetic.
    return print_rect().grown(tol).encloses(bbox);
}

// A base passed in wins, then the frame's own base. With neither, the current denominator is its
// own base and the percentage reads 100.
double PrintFrame::resolved_base(std::optional<double> base) const {
    if (base) return *base;
    if (base_denom != 0.0) return base_denom;
    return denom;
}

double PrintFrame::scale_percent(std::optional<double> base) const {
    return resolved_base(base) / safe_denom(denom) * 100.0;
}

void PrintFrame::set_scale_percent(double p, std::optional<double> base) {
    p = std::max(0.01, p);
    // A smaller percentage means a larger N: 50 % of a base of 100 gives 1:200. The default
    // argument of set_denom also clears the fit flag.
    set_denom(resolved_base(base) / (p / 100.0));
}

std::string format_g4(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4g", value);
    return buf;
}

std::string PrintFrame::scale_text() const {
    std::string n;
    // A denominator within 1e-9 of a whole number prints as that number in full, so 10000 does not
    // turn into "1e+04".
    if (std::abs(denom - std::round(denom)) <= 1e-9) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.0f", std::round(denom));
        n = buf;
    } else {
        n = format_g4(denom);
    }
    return "1:" + n + (fit ? " (合わせ)" : "");
}

std::string PrintFrame::label(std::optional<double> base) const {
    std::string out = paper + " " + scale_text();
    if (base || base_denom != 0.0) out += " 倍率 " + format_g4(scale_percent(base)) + "%";
    return out;
}

std::string PrintFrame::to_json() const {
    std::string out = "{\"paper\": ";
    append_ascii_string(out, paper);
    for (const auto& [key, value] : {std::pair<const char*, double>{"denom", denom}, {"margin_mm", margin_mm},
                                     {"x0", x0}, {"y0", y0}}) {
        out += ", \"";
        out += key;
        out += "\": ";
        append_real(out, value);
    }
    out += ", \"visible\": ";
    out += visible ? "true" : "false";
    out += ", \"fit\": ";
    out += fit ? "true" : "false";
    out += ", \"base_denom\": ";
    append_real(out, base_denom);
    out += '}';
    return out;
}

std::optional<PrintFrame> from_json(std::string_view text) {
    try {
        // With exceptions switched off, malformed JSON comes back as a discarded value and is
        // tested for below.
        const json obj = json::parse(decode_dxf_unicode(text), nullptr, false);
        if (obj.is_discarded()) return std::nullopt;
        return read_frame(obj);
    } catch (const std::exception& e) {
        log_line("print", std::string("the stored print frame does not read: ") + e.what());
        return std::nullopt;
    }
}

bool can_persist(const dxf::Document& doc) { return doc.dxfversion() > dxf::R12; }

bool store(const PrintFrame& frame, dxf::Document& doc) {
    const std::string text = frame.to_json();
    try {
        // The property is replaced when present, so repeated saves do not pile up entries. It is
        // set before the version check, hence also in a document for which this returns false.
        if (doc.header().custom_get(FRAME_KEY))
            doc.header().custom_replace(FRAME_KEY, text);
        else
            doc.header().custom_append(FRAME_KEY, text);
    } catch (const std::exception& e) {
        log_line("print", std::string("the print frame property could not be set: ") + e.what());
    }
    if (!can_persist(doc)) return false;
    const bool header_kept = doc.dxfversion() >= dxf::R2004;
    try {
        std::shared_ptr<dxf::XRecord> xrec = frame_xrecord(doc);
        const dxf::DictionaryPtr root = doc.rootdict();
        // A record is created only for versions before R2004, and not over another object under
        // the same key. One that already exists is rewritten for later versions too, so it does
        // not keep an old frame.
        if (!xrec && !header_kept && root && !root->has(FRAME_KEY)) xrec = dxf::add_xrecord(*root, FRAME_KEY);
        if (!xrec) return true;
        dxf::Tags data;
        // A text of 450 characters becomes strings of 200, 200 and 50. It is pure ASCII, so no cut
        // can split a character, and load joins the pieces in order.
        for (std::size_t at = 0; at < text.size(); at += XRECORD_CHUNK)
            data.emplace_back(1, text.substr(at, XRECORD_CHUNK));
        dxf::set_xrecord_data(*xrec, std::move(data));
        return true;
    } catch (const std::exception& e) {
        log_line("print", std::string("the print frame record could not be written: ") + e.what());
        return header_kept;
    }
}

std::optional<PrintFrame> load(const dxf::Document& doc) {
    try {
        // A property that is present but does not read as a frame falls through to the XRECORD.
        if (const auto text = doc.header().custom_get(FRAME_KEY))
            if (auto f = from_json(*text)) return f;
        const auto xrec = frame_xrecord(doc);
        if (!xrec) return std::nullopt;
        std::string text;
        for (const dxf::Tag& t : xrec->data())
            if (t.code == 1) text += t.value;
        return from_json(text);
    } catch (const std::exception& e) {
        log_line("print", std::string("the stored print frame could not be read: ") + e.what());
        return std::nullopt;
    }
}

FramePtr frame_for(const dxf::Document* doc, std::string_view layout) {
    if (!doc) return nullptr;
    const auto& data = doc->app_data();
    if (is_model_layout(layout)) {
        const auto it = data.find(MODEL_FRAME_SLOT);
        if (it == data.end()) return nullptr;
        // The pointer form of any_cast gives null when the slot holds another type, where the
        // reference form would throw.
        const auto* frame = std::any_cast<FramePtr>(&it->second);
        return frame ? *frame : nullptr;
    }
    const auto it = data.find(LAYOUT_FRAMES_SLOT);
    if (it == data.end()) return nullptr;
    const auto* frames = std::any_cast<LayoutFrames>(&it->second);
    if (!frames) return nullptr;
    const auto found = frames->find(std::string(layout));
    return found == frames->end() ? nullptr : found->second;
}

// Shares the frame object rather than copying it: later changes through any holder are seen by
// whoever asks frame_for. A null frame is stored as such and reads back as none.
void attach_frame(dxf::Document* doc, std::string_view layout, FramePtr frame) {
    if (!doc) return;
    auto& data = doc->app_data();
    if (is_model_layout(layout)) {
        data[MODEL_FRAME_SLOT] = std::move(frame);
        return;
    }
    std::any& slot = data[LAYOUT_FRAMES_SLOT];
    // A slot just created by the lookup is empty and gets its map here; an existing map keeps the
    // frames of the other layouts.
    if (!std::any_cast<LayoutFrames>(&slot)) slot = LayoutFrames{};
    (*std::any_cast<LayoutFrames>(&slot))[std::string(layout)] = std::move(frame);
}

double fit_denom(const Bbox& bbox, std::pair<double, double> paper, double margin_mm, bool standard) {
    const double aw = paper.first - 2 * margin_mm;
    const double ah = paper.second - 2 * margin_mm;
    if (aw <= 0 || ah <= 0) return 1.0;
    const double bw = std::max(0.0, bbox.xmax - bbox.xmin);
    const double bh = std::max(0.0, bbox.ymax - bbox.ymin);
    if (bw == 0 && bh == 0) return 1.0;
    // The tighter direction decides. On A3 landscape with a 10 mm margin the usable area is 400 by
    // 277, so 30000 by 20000 units need max(75, 72.2) = 75, and the standard scale is 1:100.
    const double need = std::max(bw / aw, bh / ah);
    if (!(need > 0)) return 1.0;
    if (!standard) return need;
    // The small factor keeps a need that rounding has pushed just above 100 at 1:100 instead of
    // 1:200.
    for (double n : STANDARD_DENOMS)
        if (need <= n * 1.000000001) return n;
    // Beyond the largest standard scale the next whole number is taken: 612.3 gives 613.
    return std::ceil(need);
}

PrintFrame default_frame(const std::optional<Bbox>& bbox, double base, std::string_view paper, double margin_mm) {
    PrintFrame f;
    f.paper = is_paper_name(paper) ? std::string(paper) : std::string(DEFAULT_PAPER);
    f.margin_mm = margin_mm;
    const bool counts = bbox && is_extent(*bbox);
    if (base != 0.0) {
        f.denom = std::max(MIN_DENOM, base);
    } else {
        f.denom = counts ? fit_denom(*bbox, f.paper_mm(), margin_mm, true) : 1.0;
        // The fitted scale becomes the 100 % that later percentages are measured against. With a
        // given base the field stays 0.
        f.base_denom = f.denom;
    }
    if (counts)
        f.move_center_to((bbox->xmin + bbox->xmax) / 2, (bbox->ymin + bbox->ymax) / 2);
    else
        f.move_center_to(0.0, 0.0);
    return f;
}

PrintFrame paper_space_frame(const std::optional<Bbox>& bbox, std::string_view paper, double margin_mm) {
    PrintFrame f = default_frame(bbox, 1.0, paper, margin_mm);
    if (bbox && is_extent(*bbox) && !f.bbox_fits(*bbox)) f.fit_to(*bbox, false);
    return f;
}

bool store_print_frame(const dxf::Document& doc, dxf::Document& target) {
    try {
        const FramePtr frame = frame_for(&doc, MODEL_LAYOUT);
        if (!frame) return false;
        return store(*frame, target);
    } catch (const std::exception& e) {
        log_line("print", std::string("the print frame could not be stored: ") + e.what());
        return false;
    }
}

} // namespace pelmio::print_frame
