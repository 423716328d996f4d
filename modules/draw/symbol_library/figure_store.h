#pragma once
// The user's own figures: a selection saved once under a name and a category
// as one DXF file in a per-user folder (root / category / name.dxf), its base
// point and a few facts in PELMIO_FIG_ header variables, and placed again in
// any drawing as a block named after its category, its name and a digest of
// the file, converted for R12 drawings. Files are written through the safe
// save, so a failed overwrite keeps the old figure.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dxf/document/document.h"
#include "modules/draw/symbol_library/placement_scale.h"

namespace pelmio::symbol_library {

/// Base points beyond this magnitude are refused.
inline constexpr double COORD_LIMIT = 1e12;
/// Safe file names keep this many characters before their tag.
inline constexpr std::size_t NAME_LIMIT = 80;

inline constexpr const char* MSG_NOTHING_SELECTED = "登録する図形がありません";
inline constexpr const char* MSG_BASE_NOT_NUMBER = "基点の座標が数値ではありません";
inline constexpr const char* MSG_BASE_NOT_FINITE = "基点の座標が正しい数値ではありません (nan・inf・桁外れの値)";
inline constexpr const char* MSG_NOTHING_STORABLE =
    "選んだ図形は登録できない種類です (画像・マルチライン・ワイプアウトなど) — 保存していません";
inline constexpr const char* MSG_NOTHING_TO_PLACE = "登録図形に置ける図形がありません";
inline constexpr const char* MSG_NOTHING_FOR_DRAWING = "登録図形に、この図面へ置ける図形がありません";

/// A saved figure; its path is its identity.
struct UserFigure {
    std::string name;
    std::string category;
    std::string path;
    std::pair<double, double> base{0.0, 0.0};
    std::string unit = UNIT_REAL;
    std::optional<double> denom;
    int count = 0;
    /// After a save: entities that could not be stored, dimensions stored exploded.
    int skipped = 0;
    int exploded = 0;
    const std::string& key() const { return path; }
    std::string block_name() const;
};

/// PELMIO_FIGURES_DIR when set, else the per-user figures folder.
std::string figures_root();

/// Control-character runs become one space, trimmed, cut to `limit`
/// characters, trimmed; the fallback when empty.
std::string clean_label(std::string_view text, std::string_view fallback, std::size_t limit = 120);
/// A file or folder name every system accepts (see the store's rules).
std::string safe_name(std::string_view text);
/// The first n upper-case hex digits of the SHA-1 of the text.
std::string text_tag(std::string_view text, std::size_t n = 6);
/// The first eight hex digits of the SHA-1 of the file; of the path when unreadable.
std::string file_tag(const std::string& path);
/// Characters a block name cannot hold become "_", "_" trimmed, cut to `limit`.
std::string block_safe(std::string_view text, std::size_t limit);

/// Where a figure of this name and category is stored (root: figures_root()).
std::string figure_path(std::string_view name, std::string_view category, const std::string& root = {});
/// "FIG_" + category + name + file tag, each block-safe, joined by "_".
std::string figure_block_name(const std::string& path);

/// Both coordinates as finite numbers of magnitude at most 1e12; UserError otherwise.
std::pair<double, double> finite_base(std::string_view x, std::string_view y);
void check_finite_base(std::pair<double, double> base);

/// Every value of the entity is finite (vertices, control and fit points included).
bool entity_is_finite(const dxf::Entity& e);

/// Stores the entities as a figure (overwriting a file of the same path);
/// UserError for nothing to store, a bad base point or a failed write.
UserFigure save_user_figure(const dxf::Document& source, const std::vector<dxf::EntityPtr>& entities,
                            std::string_view name, std::string_view category, std::pair<double, double> base,
                            const std::string& root = {}, std::optional<double> denom = std::nullopt);

/// Every figure, by category folder and then by file name; an unreadable
/// file lists with its names, base (0, 0) and count 0.
std::vector<UserFigure> list_user_figures(const std::string& root = {});
/// The category folders under the root, sorted.
std::vector<std::string> user_categories(const std::string& root = {});
/// Removes the figure's file and, when it was the last, its folder.
void delete_user_figure(const UserFigure& figure);

/// The figure as a block of the drawing: (name, entity count), reused when
/// a non-empty definition of its name exists; no half-built definition is
/// left after a failure.
std::pair<std::string, int> ensure_figure_block(dxf::Document& doc, const UserFigure& figure);

/// The preview outlines relative to the base point; empty when unreadable.
Polylines figure_polylines(const UserFigure& figure);

} // namespace pelmio::symbol_library
