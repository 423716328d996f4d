#pragma once
// Named views: areas of the model space stored in the drawing's VIEW table
// under a name, so that the user can come back to them after saving and
// reopening. The canvas shows the model space from straight above without
// rotation, so views that other programs wrote from another side, twisted,
// in paper space or without a size are listed with the reason and cannot be
// chosen. Nothing here touches the canvas.
//
// Refusals the user sees are UserError with their Japanese sentence; an entry
// that is not there is a dxf::DxfKeyError whose message is the name in single
// quotes.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dxf/document/document.h"

namespace pelmio::named_views {

/// Automatic names are this prefix followed by 1, 2, 3 ...
inline constexpr std::string_view AUTO_NAME_PREFIX = "ビュー";
/// Bit of the flags (70) of a paper-space view.
inline constexpr int PAPER_FLAG = 1;

inline constexpr std::string_view REASON_PAPER = "紙空間のビュー (モデル空間のビューだけを選べます)";
inline constexpr std::string_view REASON_OBLIQUE = "立体を斜めから見るビュー (真上から見たビューだけを選べます)";
inline constexpr std::string_view REASON_TWISTED = "画面を回したビュー (回していないビューだけを選べます)";
inline constexpr std::string_view REASON_NO_SIZE = "表示範囲の大きさが 0 のビュー";

/// One VIEW entry as read.
struct ViewInfo {
    std::string name;
    /// The centre of the area in world coordinates.
    double cx = 0.0;
    double cy = 0.0;
    double width = 0.0;
    double height = 0.0;
    bool paper = false;
    /// Why the view cannot be chosen; empty when it can.
    std::string reason;
    bool usable() const { return reason.empty(); }
};

/// One entry read; nothing when it cannot be read at all.
std::optional<ViewInfo> info(const dxf::TableRow& entry);
/// The readable entries in table order; empty without a VIEW table.
std::vector<ViewInfo> list_views(const dxf::Document& doc);
std::vector<std::string> view_names(const dxf::Document& doc);
/// The first view whose name is the same name (case folded, trimmed).
std::optional<ViewInfo> get(const dxf::Document& doc, std::string_view name);
/// "" when the name may be used beside the views' names, else the reason.
/// Renaming: `current` is the view's present name.
std::string check_name(const dxf::Document& doc, std::string_view name,
                       std::optional<std::string_view> current = std::nullopt);
std::string next_name(const dxf::Document& doc);

/// A new model-space view looking straight down on the area of the given
/// centre and size, under the trimmed name.
dxf::RowPtr add(dxf::Document& doc, std::string_view name, double cx, double cy, double width, double height);
/// Takes the entry out of the table without destroying it.
dxf::RowPtr detach(dxf::Document& doc, std::string_view name);
/// Puts an entry that detach returned back, with its handle.
void attach(dxf::Document& doc, const dxf::RowPtr& entry);
/// Gives the same entry the trimmed new name; returns the name it stored
/// before. Unchecked (undo) only a name another entry holds is refused, so a
/// name another program gave comes back as it was.
std::string rename(dxf::Document& doc, std::string_view old_name, std::string_view new_name, bool check = true);

/// Copies the model-space views of `source` into `target` without their
/// pointers at other objects of the source and with the UCS flag 0; returns
/// (copied, failed). Paper-space views count as neither.
std::pair<int, int> copy_views(const dxf::Document& source, dxf::Document& target);

/// Makes the named-view commands work through this module and its name trim.
void install_named_views();

} // namespace pelmio::named_views
