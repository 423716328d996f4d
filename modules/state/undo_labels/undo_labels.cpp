/*
 * Turns a command's description into the Japanese text shown for it, trying the most specific
 * source first. label trims the text and looks for it whole in WORDS and ADD_NAMES, then tries the
 * list from patterns, whose entries build a label around the captured numbers and names. What is
 * left goes through has_japanese and is_ascii_name, which decide between showing the text itself
 * and a general word. The tables are constant and the pattern list is built once, so calls share
 * no changing state.
 */
#include "modules/state/undo_labels/undo_labels.h"

#include <functional>
#include <regex>
#include <vector>

namespace pelmio::undo_labels {

// The size of each table also stands in the header, so a new entry needs both changed. A size
// larger than the list would still compile and leave pairs of empty views at the end.
const std::pair<std::string_view, std::string_view> ADD_NAMES[16] = {
    {"add_line", "線を描く"},           {"add_arc", "円弧を描く"},         {"add_circle", "円を描く"},
    {"add_ellipse", "楕円を描く"},      {"add_spline", "スプラインを描く"}, {"add_lwpolyline", "ポリラインを描く"},
    {"add_polyline2d", "ポリラインを描く"}, {"add_point", "点を描く"},       {"add_text", "文字を書く"},
    {"add_mtext", "文字を書く"},        {"add_blockref", "ブロックを置く"}, {"add_leader", "引出線を描く"},
    {"add_hatch", "ハッチを描く"},      {"add_solid", "塗りを描く"},       {"add_xline", "構築線を描く"},
    {"add_ray", "放射線を描く"},
};

// Keys match exactly, with case: "Paste" is found here, while "Paste 3" goes on to the patterns.
const std::pair<std::string_view, std::string_view> WORDS[30] = {
    {"Move", "移動"},
    {"Copy", "複写"},
    {"Rotate", "回転"},
    {"Scale", "拡大縮小"},
    {"Mirror", "鏡像"},
    {"MirrorCopy", "鏡像 (元を残す)"},
    {"Offset", "オフセット"},
    {"Chamfer", "面取り"},
    {"Fillet", "角丸"},
    {"Leader", "引出線"},
    {"Delete", "削除"},
    {"Add", "追加"},
    {"Paste", "貼り付け"},
    {"Lineweight", "線の太さ"},
    {"LayerProperties", "レイヤのプロパティ"},
    {"Transparency", "透過度"},
    {"BatchColor", "一括色変換"},
    {"PolarArrayCopy", "極座標配列複写"},
    {"Transform", "変形"},
    {"SetPolylinePoints", "ポリラインの頂点"},
    {"SetLineEndpoint", "線の端点"},
    {"SetArcAngle", "円弧の角度"},
    {"PointDisplay", "点の表示"},
    {"Batch", "まとめた操作"},
    {"ChangeColorCommand", "色の変更"},
    {"ChangeEntityLayerCommand", "レイヤの変更"},
    {"GripEditCommand", "グリップで編集"},
    {"AtomicBatchCommand", "まとめた操作"},
    {"AppliedBatchCommand", "まとめた操作"},
    {"BatchCommand", "まとめた操作"},
};

// The keys are what follows "Dim_" in a description: "Dim_radius_dim" looks up "radius_dim" and
// gives 半径寸法.
const std::pair<std::string_view, std::string_view> DIM_NAMES[7] = {
    {"linear_dim", "長さ寸法"},   {"aligned_dim", "平行寸法"}, {"radius_dim", "半径寸法"},
    {"diameter_dim", "直径寸法"}, {"ordinate_dim", "座標寸法"}, {"angular_dim", "角度寸法"},
    {"arc_dim", "弧長寸法"},
};

namespace {

// N is deduced from the array, so one function serves tables of different sizes. The result points
// into the table and not at the key, so it outlives a temporary key such as m.str(1); null means
// no entry.
template <std::size_t N>
const std::string_view* lookup(const std::pair<std::string_view, std::string_view> (&table)[N], std::string_view key) {
    for (const auto& [from, to] : table) {
        if (from == key) return &to;
    }
    return nullptr;
}

struct Pattern {
    // The two fields depend on each other: make reads the groups of re by number, so adding or
    // moving a group means changing the indices too. label calls make only after a full match.
    std::regex re;
    std::function<std::string(const std::smatch&)> make;
};

// Each pattern must match the whole description. A number is decimal digits,
// a word letters, digits and underscores, a text anything; a text is greedy,
// so the fixed part after it is the last one in the description.
const std::vector<Pattern>& patterns() {
    // Compiling regular expressions is costly, so the list is filled on the first call and kept
    // for later ones.
    static const std::vector<Pattern> list = [] {
        const auto re = [](const char* s) { return std::regex(s, std::regex::ECMAScript); };
        std::vector<Pattern> p;
        p.push_back({re(R"(Explode (\d+))"), [](const std::smatch& m) { return "分解 (" + m.str(1) + " 個)"; }});
        p.push_back({re(R"(Join (\d+))"), [](const std::smatch& m) { return "結合 (" + m.str(1) + " 本)"; }});
        p.push_back({re(R"(Paste (\d+))"), [](const std::smatch& m) { return "貼り付け (" + m.str(1) + " 個)"; }});
        p.push_back({re(R"(ArrayRect (\d+)x(\d+))"), [](const std::smatch& m) {
                         return "矩形配列複写 (" + m.str(1) + " 行 × " + m.str(2) + " 列)";
                     }});
        p.push_back({re(R"(ArrayPolar (\d+))"),
                     [](const std::smatch& m) { return "極座標配列複写 (" + m.str(1) + " 個)"; }});
        // In ECMAScript a dot does not match a line break; [\s\S] does, so a name holding one
        // still matches.
        p.push_back({re(R"(Make block ([\s\S]+))"),
                     [](const std::smatch& m) { return "ブロックを作る「" + m.str(1) + "」"; }});
        p.push_back({re(R"(Color \((\d+) entities\))"),
                     [](const std::smatch& m) { return "色の変更 (" + m.str(1) + " 個)"; }});
        p.push_back({re(R"(FlattenColor \((\d+) entities\))"),
                     [](const std::smatch& m) { return "色をそろえる (" + m.str(1) + " 個)"; }});
        p.push_back({re(R"(BatchLayerColor \((\d+) layers\))"),
                     [](const std::smatch& m) { return "レイヤの色の一括変更 (" + m.str(1) + " レイヤ)"; }});
        p.push_back({re(R"(BatchLayerTransparency \((\d+) layers\))"),
                     [](const std::smatch& m) { return "レイヤの透過度の一括変更 (" + m.str(1) + " レイヤ)"; }});
        // "LayerTransparency: A 10% 50%" gives the name "A 10%" and the value 50.
        p.push_back({re(R"(LayerTransparency: ([\s\S]+) (\d+)%)"),
                     [](const std::smatch& m) { return "レイヤの透過度「" + m.str(1) + "」" + m.str(2) + "%"; }});
        p.push_back({re(R"(Transparency (\d+)%)"), [](const std::smatch& m) { return "透過度 " + m.str(1) + "%"; }});
        p.push_back({re(R"(Layer->([\s\S]+))"), [](const std::smatch& m) { return "レイヤの変更「" + m.str(1) + "」"; }});
        p.push_back({re(R"(LayerProp: ([\s\S]+))"),
                     [](const std::smatch& m) { return "レイヤのプロパティ「" + m.str(1) + "」"; }});
        p.push_back({re(R"(Lineweight: ([\s\S]+))"), [](const std::smatch& m) { return "線の太さ「" + m.str(1) + "」"; }});
        // "RenameLayer: A → B → C" splits at the last arrow: old name "A → B", new name "C".
        p.push_back({re(R"(RenameLayer: ([\s\S]+) → ([\s\S]+))"), [](const std::smatch& m) {
                         return "レイヤ名の変更「" + m.str(1) + "」→「" + m.str(2) + "」";
                     }});
        p.push_back({re(R"(DeleteLayer: ([\s\S]+))"), [](const std::smatch& m) { return "レイヤの削除「" + m.str(1) + "」"; }});
        // The group takes a single word: "Delete two lines" does not match and ends as 操作 in
        // label.
        p.push_back({re(R"(Delete (\w+))"), [](const std::smatch& m) { return "削除 (" + type_name(m.str(1)) + ")"; }});
        p.push_back({re(R"(Move (\w+))"), [](const std::smatch& m) { return "移動 (" + type_name(m.str(1)) + ")"; }});
        p.push_back({re(R"(Dim_(\w+))"), [](const std::smatch& m) {
                         const std::string_view* name = lookup(DIM_NAMES, m.str(1));
                         return name ? std::string(*name) : std::string("寸法");
                     }});
        p.push_back({re(R"(Hatch_([\s\S]+))"), [](const std::smatch& m) { return "ハッチ「" + m.str(1) + "」"; }});
        return p;
    }();
    return list;
}

std::string_view trim(std::string_view s) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    // A non-blank character exists here, so the second search cannot fail. For "  Move " first is
    // 2 and the last is 5, giving length 4.
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

/// Whether the UTF-8 text holds a kana (U+3040–U+30FF) or a CJK ideograph (U+4E00–U+9FFF).
bool has_japanese(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // 1110xxxx leads a three-byte sequence, the length of both ranges tested below. The bound
        // sends a sequence cut off at the end to the other branch.
        if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
            // 線 is E7 B7 9A: 0x7000, 0xDC0 and 0x1A combine to U+7DDA, which is in the ideograph
            // range.
            const char32_t cp = (char32_t(c & 0x0F) << 12) | (char32_t(s[i + 1] & 0x3F) << 6) | char32_t(s[i + 2] & 0x3F);
            if ((cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x4E00 && cp <= 0x9FFF)) return true;
            i += 3;
        } else {
            // Other bytes are passed one at a time; continuation bytes (10xxxxxx) cannot be taken
            // for a lead byte.
            ++i;
        }
    }
    return false;
}

bool is_ascii_name(std::string_view s) {
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (s.empty() || !letter(s.front())) return false;
    for (char c : s) {
        if (!letter(c) && !(c >= '0' && c <= '9') && c != ' ' && c != '\t') return false;
    }
    return true;
}

} // namespace

std::string label(std::optional<std::string_view> description) {
    // The copy gives regex_match a std::string that stays alive while the match refers to it.
    const std::string text(trim(description.value_or(std::string_view{})));
    if (text.empty()) return "操作";
    if (const std::string_view* word = lookup(WORDS, text)) return std::string(*word);
    if (const std::string_view* add = lookup(ADD_NAMES, text)) return std::string(*add);
    for (const Pattern& p : patterns()) {
        std::smatch m;
        if (std::regex_match(text, m, p.re)) return p.make(m);
    }
    // Comes before the prefix test, so a text with Japanese in it is shown even if it starts with
    // "add_".
    if (has_japanese(text)) return text;
    // Must precede is_ascii_name, which would also accept an unlisted "add_" name and give the
    // vaguer 操作.
    if (text.rfind("add_", 0) == 0) return "作図";
    if (is_ascii_name(text)) return "操作";
    return text;
}

} // namespace pelmio::undo_labels
