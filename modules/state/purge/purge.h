#pragma once
// Definitions nothing in the drawing uses: layers, block definitions,
// linetypes, text styles and dimension styles. The scan takes the safe side
// everywhere: anything that names or points to a definition keeps it, also
// entities inside block definitions that are themselves unused, and
// definitions carrying attached data (an extension dictionary or reactors)
// or belonging to external references are never removed. Removing detaches:
// the objects leave their table and the handle database without being
// destroyed, so that putting them back restores the very same objects under
// the very same handles.
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/services/purge.h"
#include "dxf/document/document.h"

namespace pelmio::purge {

inline constexpr std::string_view KIND_LAYER = "layer";
inline constexpr std::string_view KIND_BLOCK = "block";
inline constexpr std::string_view KIND_LINETYPE = "linetype";
inline constexpr std::string_view KIND_TEXTSTYLE = pelmio::KIND_TEXTSTYLE;
inline constexpr std::string_view KIND_DIMSTYLE = "dimstyle";

/// The kinds in the order they are listed and counted.
inline constexpr std::array<std::string_view, 5> KINDS = {KIND_LAYER, KIND_BLOCK, KIND_LINETYPE, KIND_TEXTSTYLE,
                                                          KIND_DIMSTYLE};
/// The label of each kind, in KINDS order.
inline constexpr std::array<std::string_view, 5> KIND_LABELS = {"レイヤ", "ブロック定義", "線種", "文字スタイル",
                                                                "寸法スタイル"};

/// The label of a kind; the kind itself when it is none of KINDS.
std::string_view kind_label(std::string_view kind);

/// Name keys never offered, per kind: layers "0" and "defpoints", linetypes
/// "byblock", "bylayer" and "continuous", text and dimension styles "standard".
bool is_protected(std::string_view kind, std::string_view name);

using pelmio::PurgeItem;
using Detached = pelmio::DetachedRecord;
using pelmio::table_of;

/// For each kind, the name keys in use.
using Usage = std::map<std::string, std::set<std::string>>;

/// What a scan found: per kind the removable definitions and the unused ones
/// that stay for their attached data, each sorted by name key.
struct PurgePlan {
    std::map<std::string, std::vector<PurgeItem>> unused;
    std::map<std::string, std::vector<PurgeItem>> held;

    /// Removable items of one kind, or of all kinds.
    int count(std::optional<std::string_view> kind = std::nullopt) const;
    /// Every removable item, kinds in KINDS order.
    std::vector<PurgeItem> items() const;
    int held_count() const;
};

/// The definitions the drawing uses. A part it cannot read is passed over:
/// the scan may mark too little there but never fails as a whole.
Usage collect_used(dxf::Document& doc);

/// The definitions nothing uses; the layers in `keep_layers` count as protected.
PurgePlan find_unused(dxf::Document& doc, const std::vector<std::string>& keep_layers = {});

/// Takes out those of `items` that nothing uses at this moment, each once;
/// answers (taken out, not taken out). A failure midway puts back what was
/// taken and passes on: the drawing is as before.
std::pair<std::vector<Detached>, std::vector<PurgeItem>> detach(dxf::Document& doc, const std::vector<PurgeItem>& items,
                                                                 const std::vector<std::string>& keep_layers = {});

/// Puts the records back where they stood, same objects and handles; answers
/// those it could not: a definition of that name exists again, the entry was
/// destroyed, or another object holds one of the handles. Nothing is forced.
std::vector<Detached> attach(dxf::Document& doc, const std::vector<Detached>& detached);

/// "レイヤ 3・線種 1": the label and count of every kind counted above 0, in
/// KINDS order; empty when all are 0.
std::string summary_text(const std::map<std::string, int>& counts);

/// Every kind (0 when none) with the number of items of that kind.
std::map<std::string, int> count_by_kind(const std::vector<PurgeItem>& items);
std::map<std::string, int> count_by_kind(const std::vector<Detached>& detached);

/// Makes the purge and text-style commands work through this module.
void install_purge();

} // namespace pelmio::purge
