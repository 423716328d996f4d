#pragma once
// What a copy of a drawing into a new drawing of another DXF version needs
// beyond the copier's plain copy of entities and table rows: the entities it
// copied, block definitions nobody uses, paper layouts, custom properties,
// what it left out counted by type, and the extended data of every copied
// object with its handle references remapped.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/importer/importer.h"
#include "modules/io/version_save/r12_downgrade.h"
#include "modules/io/version_save/xdata_carry.h"

namespace pelmio {

/// The first version whose files hold custom properties (R2004).
inline constexpr dxf::DxfVersion CUSTOM_VARS_MIN = dxf::R2004;
/// The custom property of the print frame, which has a store of its own.
inline constexpr std::string_view OWN_CUSTOM_VARS[] = {"PELMIO_PRINT_FRAME"};

inline constexpr const char* DROP_LAYOUTS_R12 = "紙空間のレイアウト（R12 は 1 つだけ）";
inline constexpr const char* DROP_LAYOUTS_FAILED = "紙空間のレイアウト（写せなかったもの）";
inline constexpr const char* DROP_BLOCKS_FAILED = "ブロック定義（写せなかったもの）";
inline constexpr const char* DROP_CUSTOM_VARS = "図面のプロパティ（R2004 より前には残せません）";

/// The tables whose rows are paired by name, in this order.
inline constexpr std::string_view NAMED_TABLES[] = {"LAYER", "LTYPE", "STYLE", "DIMSTYLE",
                                                     "APPID", "UCS",   "VIEW",  "VPORT"};

/// Labels or entity types with counts, in the order first added; the dropped
/// report of a save in another version.
using DropReport = TypeCounts;
/// Adds every count of `from` to `into`, keeping the places of known labels.
void add_counts(DropReport& into, const DropReport& from);

/// (source object, copied object).
using ObjectPair = std::pair<dxf::ObjectPtr, dxf::ObjectPtr>;
using ObjectPairs = std::vector<ObjectPair>;
/// Source handle -> copied handle, both upper case.
using HandleMapping = HandleRemap;
/// (source layout, copied layout).
using LayoutPair = std::pair<dxf::LayoutPtr, dxf::LayoutPtr>;

/// The copier with a record of every entity it copied one for one.
class TrackingImporter : public dxf::Importer {
public:
    TrackingImporter(const dxf::Document& source, dxf::Document& target) : Importer(source, target) {}

    /// The copier's entity copy (to the target's model space when `layout` is
    /// null), recorded when the layout grew by exactly one entity.
    dxf::EntityPtr import_entity(const dxf::Entity& entity, dxf::BlockLayout* layout = nullptr) override;
    /// Whether the source entity was copied one for one.
    bool was_copied(const dxf::Entity& entity) const { return copied_ids.count(&entity) != 0; }

    /// Every entity copied one for one, in copy order, in any target layout.
    std::vector<std::pair<dxf::EntityPtr, dxf::EntityPtr>> entity_pairs;
    /// The source entities of `entity_pairs`.
    std::unordered_set<const dxf::Entity*> copied_ids;
};

/// Whether the block is a layout's ("*MODEL_SPACE…", "*PAPER_SPACE…", any case).
bool is_layout_block(std::string_view name);

/// Copies every named block definition of the source, used or not, without
/// renaming; anonymous and layout blocks are left to the copy of the
/// entities that use them. A failure counts under DROP_BLOCKS_FAILED.
DropReport import_all_blocks(TrackingImporter& copier, const dxf::Document& source);

struct PaperLayoutsCopy {
    DropReport labels;
    std::vector<LayoutPair> pairs;
};
/// Copies the paper layouts with their settings, entities, tab order and the
/// active layout; an R12 target takes the active layout's entities only.
PaperLayoutsCopy copy_paper_layouts(TrackingImporter& copier, const dxf::Document& source, dxf::Document& target);

/// The entities of the given source layouts or blocks that the copier did
/// not copy, counted by DXF type in the order first met.
DropReport entities_not_copied(const TrackingImporter& copier, const std::vector<const dxf::BlockLayout*>& layouts);

/// Copies the custom properties; before R2004 the ones the file cannot hold
/// (all but OWN_CUSTOM_VARS) count under DROP_CUSTOM_VARS.
DropReport copy_custom_vars(const dxf::Document& source, dxf::Document& target);

/// Rows paired by name over NAMED_TABLES, then what else the copier recorded.
ObjectPairs table_pairs(dxf::Importer& copier, const dxf::Document& source, const dxf::Document& target);
/// Block records (and BLOCK entities) of every block the copier recorded.
ObjectPairs block_pairs(dxf::Importer& copier, const dxf::Document& source, const dxf::Document& target);
/// The model spaces, then the block records and LAYOUT objects of each pair.
ObjectPairs layout_pairs(const std::vector<LayoutPair>& pairs, const dxf::Document& source, const dxf::Document& target);
/// ATTRIBs of an INSERT or VERTEXes of a POLYLINE paired in order when their
/// numbers agree, then the SEQENDs.
ObjectPairs sub_entity_pairs(const dxf::Entity& source, const dxf::Entity& copy);

/// Whether any stored object of the drawing passes `test` (one pass over its
/// database; the copies of data that no object holds skip their pairing).
bool any_object_with(const dxf::Document& doc, const std::function<bool(const dxf::DxfObject&)>& test);

/// Source handle to copied handle for every pair; the first pair wins.
HandleMapping build_handle_map(const ObjectPairs& pairs);

/// The handle of an object in upper case, "" when it has none.
std::string handle_or_empty(const dxf::DxfObject& obj);
/// Adds the application to the target's APPID table when it is not there.
void register_appid(dxf::Document& target, std::string_view name);
/// The tags with each 1005 reference mapped; unmapped ones become "0",
/// empty ones and "0" stay.
dxf::Tags remap(const dxf::Tags& tags, const HandleMapping& map);
/// Writes the dimension overrides of `source` onto `copy` again in the
/// target's form; false (the raw copy stays) when they cannot be read or written.
bool copy_dstyle(const dxf::Entity& source, dxf::Entity& copy, dxf::Document& target,
                  const std::map<std::string, std::string>* blocks);

/// Copies the extended data of one object into `target` with its references
/// remapped; returns whether any application's data was copied. `blocks`
/// renames the arrow blocks of dimension overrides (the copier's record of
/// copied blocks); `failed_apps` counts the applications that were skipped.
bool copy_xdata(const dxf::DxfObject& source, dxf::DxfObject& copy, dxf::Document& target, const HandleMapping& map,
                const std::map<std::string, std::string>* blocks = nullptr, int* failed_apps = nullptr);

struct XDataCopy {
    /// Objects whose extended data were copied.
    int copied = 0;
    /// Source objects with extended data of which some application did not
    /// reach the copy.
    int failed = 0;
};
/// The extended data of every copied object, table row, block and layout.
XDataCopy copy_all_xdata(TrackingImporter& copier, const dxf::Document& source, dxf::Document& target,
                         const std::vector<LayoutPair>& layouts = {});

} // namespace pelmio
