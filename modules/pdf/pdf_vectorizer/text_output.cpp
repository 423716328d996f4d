#include "modules/pdf/pdf_vectorizer/text_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <tuple>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/base/log.h"
#include "dxf/entities/factories.h"
#include "dxf/io/codec.h"
#include "dxf/io/encode_rules.h"
#include "dxf/math/angles.h"
#include "dxf/named/table_rows.h"
#include "modules/pdf/pdf_scale/pdf_scale.h"

namespace pelmio::pdf_vectorizer {

namespace {

/// Lettering without a size of its own is drawn as 10 pt.
constexpr double DEFAULT_TEXT_SIZE_PT = 10.0;
/// A fitted width factor this close to 1 is not worth writing.
constexpr double WIDTH_FIT_DEAD_BAND = 0.02;

/// One replacement of a character that code page 932 lacks: `first` .. `last`
/// map either onto consecutive characters from `to_first` or, with `number`,
/// onto their circled number in parentheses from `number` upward; single
/// characters map onto the fixed `text`.
struct SjisMapRange {
    char32_t first;
    char32_t last;
    char32_t to_first = 0;
    int number = 0;
    const char* text = nullptr;
};

constexpr SjisMapRange SJIS_MAP[] = {
    {0x2776, 0x277F, 0x2460},  // ❶..❿ → ①..⑩
    {0x2780, 0x2789, 0x2460},  // ➀..➉
    {0x278A, 0x2793, 0x2460},  // ➊..➓
    {0x24EB, 0x24F4, 0x246A},  // ⓫..⓴ → ⑪..⑳
    {0x3251, 0x325F, 0, 21},   // ㉑..㉟ → (21)..(35)
    {0x32B1, 0x32BF, 0, 36},   // ㊱..㊿ → (36)..(50)
    {0x33A5, 0x33A5, 0, 0, "m3"},
    {0x33A4, 0x33A4, 0, 0, "cm3"},
    {0x33A2, 0x33A2, 0, 0, "km2"},
    {0x33A0, 0x33A0, 0, 0, "cm2"},
    {0x00B2, 0x00B2, 0, 0, "2"},
    {0x00B3, 0x00B3, 0, 0, "3"},
    {0x00B9, 0x00B9, 0, 0, "1"},
    {0x25C0, 0x25C1, 0, 0, "\u2190"},  // ◀ ◁ → ←
    {0x25B6, 0x25B7, 0, 0, "\u2192"},  // ▶ ▷ → →
    {0x25AA, 0x25AA, 0, 0, "\u25A0"},  // ▪ → ■
    {0x25AB, 0x25AB, 0, 0, "\u25A1"},  // ▫ → □
    {0x2013, 0x2013, 0, 0, "-"},
    {0x2212, 0x2212, 0, 0, "-"},
    {0x2014, 0x2014, 0, 0, "\u2015"},  // — → ―
    {0x2022, 0x2023, 0, 0, "\u30FB"},  // • ‣ → ・
    {0x2264, 0x2264, 0, 0, "\u2266"},  // ≤ → ≦
    {0x2265, 0x2265, 0, 0, "\u2267"},  // ≥ → ≧
    {0x00AE, 0x00AE, 0, 0, "(R)"},
    {0x2122, 0x2122, 0, 0, "TM"},
    // The code page holds these under the other Unicode names that PDFs
    // made on other systems use; without them 1〜3 would read 1?3.
    {0x301C, 0x301C, 0, 0, "\uFF5E"},  // 〜 → ～
    {0x2016, 0x2016, 0, 0, "\u2225"},  // ‖ → ∥
    {0x00A2, 0x00A2, 0, 0, "\uFFE0"},  // ¢ → ￠
    {0x00A3, 0x00A3, 0, 0, "\uFFE1"},  // £ → ￡
    {0x00AC, 0x00AC, 0, 0, "\uFFE2"},  // ¬ → ￢
    // Diameter marks: the code page has none, and a Japanese drawing writes
    // a diameter with φ; "?24.0 H9" would lose what the hole is.
    {0x00D8, 0x00D8, 0, 0, "\u03C6"},  // Ø → φ
    {0x00F8, 0x00F8, 0, 0, "\u03C6"},  // ø → φ
    {0x2300, 0x2300, 0, 0, "\u03C6"},  // ⌀ → φ
};

std::optional<std::string> sjis_map_replacement(char32_t c) {
    for (const SjisMapRange& r : SJIS_MAP) {
        if (c < r.first || c > r.last) continue;
        if (r.text) return std::string(r.text);
        if (r.number) return "(" + std::to_string(r.number + static_cast<int>(c - r.first)) + ")";
        std::string out;
        dxf::append_utf8(out, r.to_first + (c - r.first));
        return out;
    }
    return std::nullopt;
}

std::vector<char32_t> code_points(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) out.push_back(dxf::next_code_point(s, pos));
    return out;
}

std::string utf8_of(const std::vector<char32_t>& cps) {
    std::string out;
    for (char32_t c : cps) dxf::append_utf8(out, c);
    return out;
}

/// The converter of this thread: a Codec holds state and the conversion may
/// run on several worker threads at once.
dxf::Codec& cp932() {
    thread_local dxf::Codec codec("cp932");
    return codec;
}

bool representable(std::string_view text) {
    bool ok = true;
    cp932().encode(text, [&ok](const dxf::EncodeFailure& f) {
        ok = false;
        return dxf::EncodeResult{std::string(), f.end};
    });
    return ok;
}

std::optional<std::string> nfkc_of(char32_t c) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status) || !nfkc) return std::nullopt;
    const icu::UnicodeString folded = nfkc->normalize(icu::UnicodeString(static_cast<UChar32>(c)), status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string out;
    folded.toUTF8String(out);
    return out;
}

/// White space as the page's text is trimmed of: the ASCII kinds, the
/// separators 0x1C..0x1F, and the Unicode spaces and line separators
/// (the ideographic space U+3000 among them).
bool is_white(char32_t c) {
    if (c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F)) return true;
    if (c < 0x80) return false;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

std::vector<char32_t> trimmed(std::vector<char32_t> cps) {
    const auto first = std::find_if_not(cps.begin(), cps.end(), is_white);
    cps.erase(cps.begin(), first);
    while (!cps.empty() && is_white(cps.back())) cps.pop_back();
    return cps;
}

bool is_control(char32_t c) { return c < 32 || c == 127; }

/// Replaces the characters that `bad` picks by "?"; false when they make up
/// at least half of the text, which then stands for no text at all.
template <class Pred>
bool keep_with_marks(std::vector<char32_t>& cps, Pred bad) {
    const auto n = static_cast<std::size_t>(std::count_if(cps.begin(), cps.end(), bad));
    if (n == 0) return true;
    if (n * 2 >= cps.size()) return false;
    std::replace_if(cps.begin(), cps.end(), bad, U'?');
    return true;
}

void ensure_layer_and_style(dxf::Document& doc) {
    if (!doc.layers().has(PDF_TEXT_LAYER)) doc.layers().add(PDF_TEXT_LAYER);
    if (!doc.styles().has(PDF_TEXT_STYLE)) {
        dxf::RowPtr row = doc.styles().add(PDF_TEXT_STYLE);
        dxf::TextStyle(row).set_font(PDF_TEXT_FONT);
    }
}

/// The run as the stage reads it: a run of the line, or the whole line as
/// its one span.
struct RunView {
    const std::string& text;
    double size;
    PagePoint origin;
    std::optional<double> adv;
    const std::optional<std::string>& ocg;
};

} // namespace

double text_nominal_em(std::string_view text) {
    double em = 0.0;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = dxf::next_code_point(text, pos);
        const int w = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
        em += (w == U_EA_WIDE || w == U_EA_FULLWIDTH || w == U_EA_AMBIGUOUS) ? 1.0 : 0.5;
    }
    return em;
}

SjisSafeText sjis_safe(std::string_view text) {
    if (representable(text)) return {std::string(text), 0};
    SjisSafeText out;
    out.text.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t c = dxf::next_code_point(text, pos);
        const std::string_view one = text.substr(start, pos - start);
        if (!dxf::is_preserved_byte(c) && representable(one)) {
            out.text += one;
            continue;
        }
        if (std::optional<std::string> mapped = sjis_map_replacement(c)) {
            out.text += *mapped;
            continue;
        }
        if (!dxf::is_preserved_byte(c)) {
            const std::optional<std::string> folded = nfkc_of(c);
            if (folded && *folded != one && !folded->empty() && representable(*folded)) {
                out.text += *folded;
                continue;
            }
        }
        out.text += '?';
        ++out.lost;
    }
    return out;
}

double dir_to_dxf_deg(double dx, double dy) {
    // 0.0 − dy and 0.0 + keep −0 away from atan2 and from the result, so a
    // level text is written as 0 and one reading leftward as 180, not −180.
    return 0.0 + std::atan2(0.0 - dy, dx) * 180.0 / dxf::PI;
}

PageTextOutput write_page_text(dxf::Document& doc, const PageTextInput& input, nlohmann::json& stats,
                               std::vector<std::string>& warnings) {
    PageTextOutput out;
    const bool em = input.text_height_mode == "em";
    const double ratio = em ? 1.0 : PDF_TEXT_CAP_RATIO;
    out.text_height_mode = em ? "em" : "cap";
    stats["text_height_mode"] = out.text_height_mode;
    char record[32];
    std::snprintf(record, sizeof record, "%s:%.4f", out.text_height_mode.c_str(), ratio);
    pdf_scale::put_header_record(doc.header(), "pdf_text", "PELMIO_TEXT_HEIGHT", record);

    dxf::BlockLayout& msp = doc.modelspace();
    bool layer_and_style_ready = false;
    const Matrix& m = input.rotation;
    const double mm_per_pt = PT_TO_MM * input.scale_factor;
    std::set<std::tuple<long long, long long, std::string>> written;

    auto write_run = [&](const RunView& run, PagePoint dir) {
        std::vector<char32_t> cps = trimmed(code_points(run.text));
        if (cps.empty()) return;
        // Glyphs of a font without character codes come as replacement or
        // private-use characters: a run made mostly of them would be a row
        // of "?" in the drawing, so it is left out and counted instead.
        const auto unreadable = static_cast<int>(std::count_if(cps.begin(), cps.end(), pdf_scale::unreadable_char));
        if (!keep_with_marks(cps, is_control) || !keep_with_marks(cps, pdf_scale::unreadable_char)) {
            ++out.unreadable_runs;
            out.unreadable_chars += unreadable;
            return;
        }
        const std::string before = utf8_of(cps);
        SjisSafeText safe = sjis_safe(before);
        if (safe.lost > 0 && static_cast<std::size_t>(safe.lost) * 2 >= cps.size()) {
            ++out.unreadable_runs;
            out.unreadable_chars += safe.lost;
            return;
        }
        out.lost_chars += safe.lost;
        if (safe.text != before && safe.lost == 0) ++out.sjis_mapped_spans;
        const std::string& text = safe.text;

        const dxf::Vec2 at = input.to_world(run.origin.x, run.origin.y);
        if (!std::isfinite(at.x) || !std::isfinite(at.y)) {
            log_line("pdf_text", "a text run without a usable place was dropped: " + text);
            return;
        }
        const bool sized = run.size > 0.0 && std::isfinite(run.size);
        const double size = sized ? run.size : DEFAULT_TEXT_SIZE_PT;

        std::optional<double> width;
        if (run.adv && *run.adv > 0.0 && sized && code_points(text).size() >= 2) {
            const double nominal = text_nominal_em(text) * size;
            if (nominal > 0.0) {
                const double f = std::clamp(*run.adv / nominal, PDF_TEXT_WIDTH_MIN, PDF_TEXT_WIDTH_MAX);
                if (std::abs(f - 1.0) > WIDTH_FIT_DEAD_BAND + 1e-9) width = std::round(f * 1000.0) / 1000.0;
            }
        }

        const double rx = m.a * dir.x + m.c * dir.y;
        const double ry = m.b * dir.x + m.d * dir.y;

        // Halves to even, as nearbyint rounds in the default mode.
        auto key = std::make_tuple(static_cast<long long>(std::nearbyint(at.x * 2.0)),
                                   static_cast<long long>(std::nearbyint(at.y * 2.0)), text);
        if (written.contains(key)) {
            ++out.duplicate_text_skipped;
            return;
        }

        // Made with the first text, so that a page without lettering leaves
        // no empty layer behind.
        if (!layer_and_style_ready) {
            ensure_layer_and_style(doc);
            layer_and_style_ready = true;
        }
        dxf::DxfAttribs a;
        a["layer"] = std::string(PDF_TEXT_LAYER);
        a["style"] = std::string(PDF_TEXT_STYLE);
        a["height"] = size * mm_per_pt * ratio;
        a["insert"] = dxf::Vec3(at.x, at.y, 0.0);
        a["rotation"] = dir_to_dxf_deg(rx, ry);
        if (width) a["width"] = *width;
        dxf::EntityPtr entity;
        try {
            entity = dxf::add_text(msp, text, a);
        } catch (const std::exception& e) {
            log_line("pdf_text", "a text run was dropped: " + std::string(e.what()));
            return;
        }
        written.insert(std::move(key));
        ++out.text_entities;
        if (width) ++out.text_width_fitted;
        if (input.use_pdf_layers && run.ocg && !run.ocg->empty()) out.layered.push_back({entity, *run.ocg});
    };

    if (input.text) {
        for (const pdf_backend::TextBlock& block : input.text->blocks) {
            if (block.type != 0) continue;
            for (const pdf_backend::TextLine& line : block.lines) {
                const bool has_dir = std::isfinite(line.dir.x) && std::isfinite(line.dir.y) &&
                                     (line.dir.x != 0.0 || line.dir.y != 0.0);
                const PagePoint dir = has_dir ? line.dir : PagePoint{1.0, 0.0};
                if (!line.runs.empty()) {
                    for (const pdf_backend::TextRun& r : line.runs)
                        write_run({r.text, r.size, r.origin, r.adv, r.ocg}, dir);
                } else {
                    for (const pdf_backend::TextSpan& s : line.spans)
                        write_run({s.text, s.size, s.origin, std::nullopt, s.ocg}, dir);
                }
            }
        }
    }

    stats["text_entities"] = out.text_entities;
    stats["text_width_fitted"] = out.text_width_fitted;
    stats["duplicate_text_skipped"] = out.duplicate_text_skipped;
    stats["sjis_mapped_spans"] = out.sjis_mapped_spans;
    if (out.unreadable_runs > 0) {
        stats["unreadable_text_runs"] = out.unreadable_runs;
        stats["unreadable_text_chars"] = out.unreadable_chars;
        warnings.push_back("読めない文字列 " + std::to_string(out.unreadable_runs) + " 件 (" +
                           std::to_string(out.unreadable_chars) +
                           " 文字) は DXF に書き出していません (文字コードの無いフォント、または Shift-JIS に無い文字)");
    }
    if (out.lost_chars > 0)
        warnings.push_back("Shift-JIS で表現できない文字 " + std::to_string(out.lost_chars) + " 個を '?' に置換しました");
    return out;
}

} // namespace pelmio::pdf_vectorizer
