/*
 * Turns layer names, dash arrays and line widths read from a PDF into names and numbers a DXF
 * drawing accepts, then reports in Japanese what was carried over. Layer names are sanitised,
 * checked against reserved names and made unique by a namer, the one stateful part here: its
 * answers depend on the names it met before. Dash arrays are first normalised into a signed
 * pattern, and the linetype name, scaled pattern and description are all derived from that
 * pattern. The report functions read counters from JSON statistics through one tolerant reader, so
 * an absent counter reads as 0.
 */
#include "modules/pdf/pdf_layers/pdf_layers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>
#include <unicode/unistr.h>
#include <zlib.h>

#include "core/base/number_format.h"
#include "dxf/document/tables.h"
#include "dxf/io/codec.h"
#include "modules/state/cad_names/cad_names.h"

namespace pelmio::pdf_layers {

namespace {

// The loop has no increment of its own: next_code_point moves pos forward through the reference.
// Limits are counted on this decoded form so that a cut never lands inside a multi-byte character.
std::u32string code_points(std::string_view text) {
    std::u32string out;
    for (std::size_t pos = 0; pos < text.size();) out += dxf::next_code_point(text, pos);
    return out;
}

std::string utf8(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) dxf::append_utf8(out, c);
    return out;
}

std::size_t length_of(std::string_view text) { return code_points(text).size(); }

// The first `count` code points, trimmed when cut. Every name cut here
// begins with no white space, so trimming both ends drops the trailing only.
std::string cut_to(std::string_view text, std::size_t count) {
    const std::u32string points = code_points(text);
    if (points.size() <= count) return std::string(text);
    // Trimming again matters because the cut can fall just after a space inside the name, which
    // would otherwise become a trailing space.
    return cad_names::trim(utf8(std::u32string_view(points).substr(0, count)));
}

// The c < 128 test must come before the cast to char. Without it U+013C would be narrowed to 0x3C,
// which is "<", and a valid letter would be replaced.
bool is_replaced(char32_t c) {
    return c < 32 || c == 127 || (c >= 128 && c <= 159) || (c >= 0xD800 && c <= 0xDFFF) ||
           (c < 128 && LAYER_INVALID_CHARS.find(static_cast<char>(c)) != std::string_view::npos);
}

std::string upper(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toUpper()
        .toUTF8String(out);
    return out;
}

// `name` with `suffix` appended, cut first so that the whole stays within the limit.
std::string fitted(std::string_view name, std::string_view suffix) {
    // The min keeps the unsigned subtraction from wrapping when the suffix alone is longer than
    // the limit. For "_2" the room is 255 − 2 = 253 code points, so the counter survives at the
    // end of a long name.
    const std::size_t room = LAYER_NAME_MAX - std::min(LAYER_NAME_MAX, length_of(suffix));
    return cut_to(name, room) + std::string(suffix);
}

// The absolute value with two decimals, zeros and point stripped, "p" for the point.
std::string number_form(double value) {
    char buf[64];
    // Fixed notation with two decimals gives 6 as "6.00" and 1.5 as "1.50", which end as "6" and
    // "1p5". A value too long for the buffer yields an empty text and so "0".
    const auto res = std::to_chars(buf, buf + sizeof buf, std::abs(value), std::chars_format::fixed, 2);
    std::string text(buf, res.ec == std::errc() ? res.ptr : buf);
    // Zeros are stripped only when there is a point, so the zeros of a whole number such as 100
    // cannot be eaten.
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    if (text.empty()) text = "0";
    std::replace(text.begin(), text.end(), '.', 'p');
    return text;
}

// The sign of a gap is lost in number_form, but a normalised pattern strictly alternates dash and
// gap, so the position still tells them apart: {6, -3} gives "6_3" with an underscore.
std::string joined_forms(const DashPattern& pattern, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (i > 0) out += separator;
        out += number_form(pattern[i]);
    }
    return out;
}

// A count from the statistics: missing or unreadable is 0, a fraction is cut to its whole part.
long long count_of(const nlohmann::json& stats, const char* key) {
    if (!stats.is_object()) return 0;
    const auto it = stats.find(key);
    if (it == stats.end()) return 0;
    double value = 0;
    if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
    if (it->is_number_integer()) return it->get<long long>();
    if (it->is_number()) {
        value = it->get<double>();
    } else if (it->is_string()) {
        const std::string text = cad_names::trim(it->get<std::string>());
        const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole trimmed text has to be a number: "12.7" goes on and is cut to 12, while "12 x"
        // or an empty string counts as 0.
        if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return 0;
    } else {
        return 0;
    }
    // Casting a double outside the range of long long is undefined, so NaN, infinities and
    // magnitudes above 9e18 are turned into 0 before the cast.
    if (!std::isfinite(value) || std::abs(value) > 9e18) return 0;
    return static_cast<long long>(std::trunc(value));
}

std::string grouped(long long count) { return format_thousands(static_cast<double>(count), 0); }

} // namespace

// Replacement runs before trimming, so a leading tab is kept as an underscore: "\tWall" becomes
// "_Wall", while " Wall " becomes "Wall". An empty result is the signal for "no usable name",
// which name_for turns into none.
std::string sanitize_layer_name(const std::optional<std::string_view>& raw) {
    if (!raw) return {};
    std::u32string points = code_points(*raw);
    for (char32_t& c : points) {
        if (is_replaced(c)) c = U'_';
    }
    std::string name = cad_names::trim(utf8(points));
    name = cut_to(name, LAYER_NAME_MAX);
    // A name such as "///" has become "___" by now and says nothing, so it is refused; one other
    // character is enough to keep a name, as in "_A".
    if (name.find_first_not_of("_ ") == std::string::npos) return {};
    return name;
}

// Only the low 24 bits of rgb are written, which keeps the colour at exactly six digits as
// parse_line_layer_name expects. The width is padded to three digits but not limited to them: 4
// gives "004" and 1234 gives "1234".
std::string line_layer_name(std::uint32_t rgb, long long hundredths) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "PDF_%06X_%03lld", static_cast<unsigned>(rgb) & 0xFFFFFFu, hundredths);
    return buf;
}

std::optional<LineLayerName> parse_line_layer_name(std::string_view name) {
    // 14 is the shortest match: "PDF_" (4), six hex digits, "_" at index 10 and three width
    // digits. Checking the size first also makes the fixed indexes below valid.
    if (name.size() < 14 || !name.starts_with("PDF_") || name[10] != '_') return std::nullopt;
    LineLayerName out;
    for (std::size_t i = 4; i < 10; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!std::isxdigit(c)) return std::nullopt;
        out.rgb = out.rgb * 16 + static_cast<std::uint32_t>(std::isdigit(c) ? c - '0' : std::toupper(c) - 'A' + 10);
    }
    std::size_t i = 11;
    // Reading stops once the value reaches 1,000,000,000, so a very long run of digits cannot
    // overflow. For "PDF_FF0000_013" the loop ends at index 14 with 13 hundredths.
    for (; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && out.hundredths < 1'000'000'000; ++i)
        out.hundredths = out.hundredths * 10 + (name[i] - '0');
    // The width digits start at index 11, so ending before 14 means fewer than three of them and
    // the name is of another pattern.
    if (i < 14) return std::nullopt;
    return out;
}

bool is_reserved_layer_name(const std::optional<std::string_view>& name) {
    const std::string up = upper(name.value_or(std::string_view{}));
    for (const std::string_view reserved : RESERVED_LAYER_NAMES) {
        if (up == reserved) return true;
    }
    for (const std::string_view prefix : RESERVED_LAYER_PREFIXES) {
        if (up.starts_with(prefix)) return true;
    }
    // Trailing text is ignored by the parser, so "PDF_FF0000_013_old" is reserved too. A missing
    // name is treated as empty and is not reserved.
    return parse_line_layer_name(up).has_value();
}

// Stores lookup keys and not the spellings, since name_for compares candidates by the same
// dxf::name_key. These names do not show up in names(), which lists only layers created here.
LayerNamer::LayerNamer(const std::vector<std::string>& taken) {
    for (const std::string& name : taken) _taken.insert(dxf::name_key(name));
}

// Works with two different keys: cad_names::name_key of the raw name finds an earlier answer,
// dxf::name_key of the candidate detects a clash in the drawing. The earlier answer must be looked
// up first; otherwise the second entity of a layer would find its own name taken and get "_2".
std::optional<std::string> LayerNamer::name_for(const std::optional<std::string_view>& raw) {
    if (!raw) return std::nullopt;
    const std::string key = cad_names::name_key(*raw);
    if (key.empty()) return std::nullopt;
    if (const auto seen = _answers.find(key); seen != _answers.end()) return seen->second;

    std::string base = sanitize_layer_name(raw);
    if (base.empty()) {
        // Refusals are remembered as well, so a repeated unusable name gets the same answer
        // without being sanitised again.
        _answers.emplace(key, std::nullopt);
        return std::nullopt;
    }
    // The prefix is added before the uniqueness test, so "0" becomes "PDF_0" and that name is then
    // checked against the taken ones. The cut is repeated because the prefix adds four code
    // points.
    if (is_reserved_layer_name(base)) base = cut_to(std::string(LAYER_COLLISION_PREFIX) + base, LAYER_NAME_MAX);
    std::string candidate = base;
    // The first clash gets "_2": "A/B" and "A:B" both sanitise to "A_B", so the second one met
    // becomes "A_B_2". Each try starts from base, so suffixes do not pile up, and after "_100000"
    // the name is given up.
    for (int counter = 2; _taken.contains(dxf::name_key(candidate)); ++counter) {
        if (counter > 100000) {
            _answers.emplace(key, std::nullopt);
            return std::nullopt;
        }
        candidate = fitted(base, "_" + std::to_string(counter));
    }
    // The name is recorded in all three members together: taken against later clashes, answered
    // for repeats of the raw name, and created for the caller's list.
    _taken.insert(dxf::name_key(candidate));
    _answers.emplace(key, candidate);
    _created.push_back(candidate);
    return candidate;
}

// The table must not be empty, and its ascending order is what makes back() the thickest value and
// a tie fall to the thinner one.
int nearest_lineweight(double width_mm, std::span<const int> table) {
    const double v = width_mm * 100.0;
    if (std::isnan(v) || v <= 0) return 0;
    if (std::isinf(v)) return table.back();
    int best = table.front();
    double best_distance = std::abs(v - best);
    for (std::size_t i = 1; i < table.size(); ++i) {
        const double distance = std::abs(v - table[i]);
        // The 1e-9 margin keeps rounding noise from deciding a tie. 0.07 mm is 7 hundredths,
        // equally far from 5 and 9, and stays at 5 even if the product comes out slightly above 7.
        if (distance < best_distance - 1e-9) {
            best = table[i];
            best_distance = distance;
        }
    }
    return best;
}

// Rounds first, then joins, then checks the size, so later steps see the rounded lengths. A gap of
// 0.004 pt rounds to zero and counts as no gap, which makes {3, 0.004} a solid line.
std::optional<DashPattern> normalize_dashes(const std::optional<std::vector<double>>& dashes) {
    if (!dashes || dashes->empty()) return std::nullopt;
    std::vector<double> elements;
    elements.reserve(dashes->size() * 2);
    for (const double e : *dashes) {
        if (std::isnan(e) || e < 0 || std::isinf(e)) return std::nullopt;
        elements.push_back(std::nearbyint(e / DASH_ROUND_PT) * DASH_ROUND_PT);
    }
    if (elements.size() % 2 == 1) elements.insert(elements.end(), elements.begin(), elements.end());

    DashPattern pattern;
    double running = 0.0;
    for (std::size_t i = 0; i + 1 < elements.size(); i += 2) {
        // Dash length collects until a real gap closes it: {2, 0, 3, 1} adds 2 and 3 across the
        // zero gap and gives {5, -1}.
        running += elements[i];
        const double gap = elements[i + 1];
        if (gap > 0) {
            pattern.push_back(running);
            pattern.push_back(-gap);
            running = 0.0;
        }
    }
    if (pattern.empty()) return std::nullopt;
    // The pattern repeats, so a dash left after the last gap runs straight into the first dash.
    // {4, 2, 1, 0} leaves 1 over and becomes {5, -2}. This moves the starting point but keeps the
    // period.
    pattern.front() += running;
    // Tested after joining, so a longer array whose zero gaps bring it down to 12 elements or
    // fewer is still accepted.
    if (pattern.size() > DASH_MAX_ELEMENTS) return std::nullopt;
    double total = 0.0;
    for (const double e : pattern) total += std::abs(e);
    if (total == 0.0) return std::nullopt;
    return pattern;
}

std::string dash_linetype_name(const DashPattern& pattern) {
    const std::string joined = joined_forms(pattern, "_");
    std::string name = std::string(DASH_LINETYPE_PREFIX) + joined;
    if (name.size() <= DASH_NAME_MAX) return name;
    // The checksum covers only the joined numbers, so equal patterns get the same short name in
    // every run. Changing number_form or the separator would change these names as well.
    const auto crc = crc32(0L, reinterpret_cast<const Bytef*>(joined.data()), static_cast<uInt>(joined.size()));
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08lX", static_cast<unsigned long>(crc) & 0xFFFFFFFFul);
    return std::string(DASH_LINETYPE_PREFIX) + "N" + std::to_string(pattern.size()) + "_" + hex;
}

// Slot 0 is reserved for the total and grows as the elements are added, using absolute values
// because gaps are negative. {6, -3} at 0.5 units per point gives {4.5, 3, -1.5}.
std::vector<double> dash_pattern(const DashPattern& pattern, double units_per_pt) {
    std::vector<double> out(1, 0.0);
    for (const double e : pattern) {
        out.push_back(e * units_per_pt);
        out.front() += std::abs(out.back());
    }
    return out;
}

std::string dash_description(const DashPattern& pattern) {
    std::string forms = joined_forms(pattern, " ");
    // The swap back to a decimal point has to happen before the surrounding words are added, or
    // the "p" of "pt" would be replaced too.
    std::replace(forms.begin(), forms.end(), 'p', '.');
    return "PDF dash " + forms + " pt";
}

// The order of the entries is the order inherit_option_names returns, and that function indexes
// all three by position, so adding an option means changing both and the array size.
const std::array<InheritOption, 3> INHERIT_OPTIONS = {{
    {"use_pdf_layers", "pdf_convert/use_pdf_layers", "PDF のレイヤを引き継ぐ（レイヤのある PDF だけ）",
     "PDF に書かれたレイヤ (OCG) の名前を、DXF のレイヤ名にします。\n"
     "・図形の位置・数・色は OFF のときと同じです (色は図形ごとに持たせています)\n"
     "・レイヤの色は、そのレイヤでいちばん多い線の色にします\n"
     "・レイヤの付いていない図形は、OFF のときと同じレイヤ (PDF_色_太さ) に入ります\n"
     "・レイヤ名に使えない文字 (< > / \\ \" : ; ? * | = , `) は _ に置き換えます\n"
     "・0・DEFPOINTS・PELMIO_ で始まる名前など、Pelmio が使う名前と重なるときは頭に PDF_ を付けます\n"
     "・PDF の側で非表示にしてあるレイヤの図形も、表示のレイヤとして出ます\n"
     "  (OFF のときも出ます。表示・非表示は引き継ぎません)\n"
     "・レイヤの無い PDF では、OFF のときと同じ結果になります\n"
     "・ラスタ図面モードのページには影響しません (ベクタ変換専用)"},
    {"keep_dashes", "pdf_convert/keep_dashes", "破線の指定を線種として引き継ぐ",
     "PDF の破線の指定 (線とすき間の長さ) を、DXF の線種として線に付けます。\n"
     "・線種の名前は PDF_DASH_6_3 のように、線とすき間の長さ (pt) から付けます\n"
     "・線とすき間の長さは、紙の上の長さ × 縮尺です\n"
     "・OFF (既定) では、破線の指定のある線も実線で出ます\n"
     "・破線の指定が違う線どうしは 1 本につなぎません\n"
     "  (OFF のときは、一直線に並ぶ近い線を 1 本につなぐことがあります)\n"
     "・曲線を細かい直線に分けて出した部分は、直線 1 本ごとに模様が始まるので、実線に見えることがあります\n"
     "・破線の始まりの位置 (位相) は引き継ぎません\n"
     "・短い線を 1 本ずつ並べて破線にしてある PDF (破線の指定の無い PDF) では、OFF のときと同じ結果になります\n"
     "・ラスタ図面モードのページには影響しません (ベクタ変換専用)"},
    {"keep_lineweights", "pdf_convert/keep_lineweights", "線の太さを引き継ぐ",
     "PDF の線の太さ (紙の上の mm) を、DXF の線の太さ (lineweight) として線・ポリライン・円・円弧に付けます。\n"
     "・DXF で使える太さ (0.00 / 0.05 / 0.09 / 0.13 … 2.11 mm) のうち、いちばん近い値にします\n"
     "・縮尺は掛けません (紙の上の太さのまま)。図形の位置・数・色は OFF のときと同じです\n"
     "・OFF (既定) では太さを付けません (太さはレイヤ名 PDF_色_太さ の数字に残ります)\n"
     "・Pelmio の画面: 太さは画面の点の数で描きます (0.35mm で約 1 点・0.70mm で約 2 点・2.00mm で約 6 点。\n"
     "  拡大・縮小しても同じ)。0.25mm より細い線は OFF のときより薄く見え、0.00mm の線はほとんど見えません\n"
     "・Pelmio の印刷・PDF 出力: 太さの違いは出ますが、紙の上では付けた値より細くなります\n"
     "  (PDF 出力で測った値: 0.70mm を付けた線が 0.04mm)。紙の上の太さは、印刷の「色ごとの線幅」で決められます\n"
     "・ラスタ図面モードのページには影響しません (ベクタ変換専用)"},
}};

std::array<std::string_view, 3> inherit_option_names() {
    return {INHERIT_OPTIONS[0].name, INHERIT_OPTIONS[1].name, INHERIT_OPTIONS[2].name};
}

std::vector<std::string> inherit_summary_lines(const nlohmann::json& stats, const InheritFlags& flags) {
    std::vector<std::string> lines;
    // The mere presence of this key decides, whatever its value. It replaces the whole summary and
    // is tested before the flags, so the line appears even with every option off.
    if (stats.is_object() && stats.contains("pdf_attributes_error")) {
        lines.emplace_back("PDF のレイヤ・線種・太さは付けられませんでした (図形は OFF のときと同じに出ています)");
        return lines;
    }
    if (flags.use_pdf_layers) {
        const long long layers = count_of(stats, "pdf_layers");
        if (layers > 0) {
            lines.push_back("PDF のレイヤ " + std::to_string(layers) + " 個を引き継ぎました (図形 " +
                            grouped(count_of(stats, "pdf_layer_entities")) + " 個)");
        } else {
            lines.emplace_back("このページには PDF のレイヤがありませんでした (OFF のときと同じ結果です)");
        }
        // Kept outside the branch above, so unusable names are still reported on a page where no
        // layer was taken over.
        if (const long long unusable = count_of(stats, "pdf_layer_unusable_names"); unusable != 0) {
            lines.push_back("  レイヤ名として使えない名前の図形 " + grouped(unusable) +
                            " 個は、OFF のときと同じレイヤに入れました");
        }
    }
    if (flags.keep_dashes) {
        if (const long long dashed = count_of(stats, "dash_entities"); dashed > 0) {
            lines.push_back("破線の指定を線種にしました: " + grouped(dashed) + " 本 (線種 " +
                            std::to_string(count_of(stats, "dash_linetypes")) + " 種類)");
        } else {
            lines.emplace_back("このページには破線の指定のある線がありませんでした");
        }
    }
    if (flags.keep_lineweights) {
        if (const long long weighted = count_of(stats, "lineweight_entities"); weighted > 0) {
            std::string line = "線の太さを付けました: " + grouped(weighted) + " 本";
            if (const long long thin = count_of(stats, "lineweight_thin"); thin != 0) {
                line += " (0.25mm より細い線 " + grouped(thin) + " 本";
                // The 0.00 mm count is worded as a share of the thin lines, so it is read only
                // when there are thin lines and sits inside the same brackets.
                if (const long long zero = count_of(stats, "lineweight_zero"); zero != 0) {
                    line += "・うち 0.00mm " + grouped(zero) + " 本";
                }
                line += " は、Pelmio の画面では薄く見えます)";
            }
            lines.push_back(std::move(line));
        } else {
            lines.emplace_back("このページには太さを付ける線がありませんでした");
        }
    }
    return lines;
}

std::string inherit_log_tag(const nlohmann::json& stats, const InheritFlags& flags) {
    // Unlike the summary lines, the flags are tested before the error key, so nothing is appended
    // when every option is off.
    if (!flags.any()) return {};
    if (stats.is_object() && stats.contains("pdf_attributes_error")) return " | PDF のレイヤ・線種・太さ: 付けられず";
    std::string tag;
    if (flags.use_pdf_layers) tag += " | PDF のレイヤ " + std::to_string(count_of(stats, "pdf_layers")) + " 個";
    if (flags.keep_dashes) tag += " | 破線の線種 " + grouped(count_of(stats, "dash_entities")) + " 本";
    if (flags.keep_lineweights) tag += " | 線の太さ " + grouped(count_of(stats, "lineweight_entities")) + " 本";
    return tag;
}

std::vector<std::string> inherit_batch_summary(const std::vector<nlohmann::json>& page_stats,
                                               const InheritFlags& flags) {
    std::vector<std::string> lines;
    if (page_stats.empty()) return lines;
    if (flags.use_pdf_layers) {
        const auto with_layers = std::count_if(page_stats.begin(), page_stats.end(),
                                               [](const nlohmann::json& s) { return count_of(s, "pdf_layers") > 0; });
        // Everything not counted as having layers lands here, including null entries, since
        // count_of gives 0 for them. With 5 pages of which 2 have layers, the line says 2 and 3.
        const auto without = static_cast<long long>(page_stats.size()) - with_layers;
        lines.push_back("PDF のレイヤ: " + std::to_string(with_layers) + " ページで引き継ぎました / レイヤの無いページ " +
                        std::to_string(without));
    }
    if (flags.keep_dashes) {
        long long dashed = 0, pages = 0;
        for (const nlohmann::json& s : page_stats) {
            const long long n = count_of(s, "dash_entities");
            dashed += n;
            // Counts pages that have at least one dashed line, while the sum above counts lines:
            // pages with 10, 0 and 5 give 15 lines on 2 pages.
            pages += n > 0 ? 1 : 0;
        }
        lines.push_back("破線の線種: " + grouped(dashed) + " 本 (" + std::to_string(pages) + " ページ)");
    }
    if (flags.keep_lineweights) {
        long long weighted = 0, thin = 0;
        for (const nlohmann::json& s : page_stats) {
            weighted += count_of(s, "lineweight_entities");
            thin += count_of(s, "lineweight_thin");
        }
        std::string line = "線の太さ: " + grouped(weighted) + " 本";
        if (thin != 0) line += " (0.25mm より細い線 " + grouped(thin) + " 本は、Pelmio の画面では薄く見えます)";
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace pelmio::pdf_layers
