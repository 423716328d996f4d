#pragma once
// Finding and replacing text by what the screen shows rather than by the
// stored string: format codes are never searched and survive a replacement.
// Nothing here changes the drawing; the window wraps the plans into commands.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dxf/model/entity.h"

namespace pelmio::dxf {
class Document;
}

namespace pelmio::text_find {

using EntityPtr = dxf::EntityPtr;

inline constexpr std::string_view FMT_TEXT = "text";
inline constexpr std::string_view FMT_MTEXT = "mtext";
inline constexpr std::string_view FMT_DIM = "dim";

inline constexpr std::string_view KIND_TEXT = "TEXT";
inline constexpr std::string_view KIND_MTEXT = "MTEXT";
inline constexpr std::string_view KIND_DIM = "DIMENSION";
inline constexpr std::string_view KIND_ATTRIB = "ATTRIB";
/// Labels of the four kinds, in the order above.
inline constexpr std::string_view KIND_LABELS[] = {"文字", "複数行の文字", "寸法の文字", "ブロックの属性"};

inline constexpr std::string_view STATUS_OK = "";
inline constexpr std::string_view STATUS_LOCKED = "ロック中";
inline constexpr std::string_view STATUS_HIDDEN = "非表示";
inline constexpr std::string_view STATUS_MULTILINE_ATTRIB = "複数行の属性";

inline constexpr std::string_view REASON_GONE = "図形が無くなっています";
inline constexpr std::string_view REASON_NO_MATCH = "探す文字がありません";
inline constexpr std::string_view REASON_EMPTY = "置換すると文字が空になります";
inline constexpr std::string_view REASON_DIM_UNMAPPED = "寸法の表示と上書き文字の対応が取れません";
inline constexpr std::string_view REASON_DIM_PLACEHOLDER =
    "置換後の文字に <> または [] があります (寸法では測定値の置き場になります)";

inline constexpr std::string_view CHAR = "char";
inline constexpr std::string_view BREAK = "break";
inline constexpr std::string_view CODE = "code";

/// The visible form of a line break.
inline constexpr std::string_view LINE_BREAK = " / ";

/// One piece of a stored string; the ranges of a string's tokens cover it exactly.
struct Token {
    /// CHAR, BREAK or CODE.
    std::string_view kind;
    /// One character for a char, " / " or the fraction or placeholder for a break, empty for a code.
    std::string vis;
    std::size_t start = 0;
    std::size_t end = 0;
};

struct Query {
    std::string text;
    /// Unset: letter case is folded.
    bool match_case = false;
    /// Set: full and half width compare equal.
    bool fold_width = false;
};

struct Hit {
    EntityPtr entity;
    std::string_view kind;
    /// The block reference of an attribute, else the entity itself.
    EntityPtr owner;
    std::string layer;
    std::string_view fmt;
    std::string raw;
    std::string display;
    int count = 1;
    std::string status;

    bool replaceable() const { return status.empty(); }
    std::string kind_label() const;
};

struct Plan {
    Hit hit;
    std::string new_raw;
    int count = 0;
    /// Texts inside a dimension's geometry block and their new stored strings.
    std::vector<std::pair<EntityPtr, std::string>> block_updates;
};

/// Whether a layer is drawn; the window passes the shown layers (letter case ignored).
using ShownTest = std::function<bool(std::string_view layer)>;

std::vector<Token> tokenize(std::string_view raw, std::string_view fmt);
std::string visible_text(std::string_view raw, std::string_view fmt);
std::string fold(std::string_view text, const Query& query);
/// (first token, last token) of each match, left to right, never overlapping.
std::vector<std::pair<std::size_t, std::size_t>> find(const std::vector<Token>& tokens, const Query& query);
int count(std::string_view raw, std::string_view fmt, const Query& query);
std::string escape(std::string_view replacement, std::string_view fmt);
std::string replace(std::string_view raw, const std::vector<Token>& tokens,
                    const std::vector<std::pair<std::size_t, std::size_t>>& matches, std::string_view replacement,
                    std::string_view fmt);
std::pair<std::string, int> replace_all(std::string_view raw, std::string_view fmt, const Query& query,
                                        std::string_view replacement);

/// The content of an MTEXT, the "text" attribute of anything else; empty when missing.
std::string raw_of(const dxf::Entity& entity);
/// Whether a dimension's override, stripped of white space, says more than "<>".
bool has_override(const dxf::Entity& dimension);

/// The hits in `entities` (the selection) or, without them, the model space.
std::vector<Hit> scan(const dxf::Document* doc, const Query& query, const std::vector<EntityPtr>* entities = nullptr,
                      const ShownTest* shown = nullptr);

/// The replacement of one hit on the entity's current text; the reason when refused.
std::pair<std::optional<Plan>, std::string> plan(const Hit& hit, const Query& query, std::string_view replacement);

} // namespace pelmio::text_find
