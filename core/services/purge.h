#pragma once
// Taking definitions that nothing uses out of a drawing without destroying
// them, and putting the very objects back under their handles. The purge
// feature plugs its own service in through set_purge_service; the built-in
// one works out the uses from entities, table rows, objects and the header.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dxf/document/document.h"

namespace pelmio {

/// The purge kind of text styles.
inline constexpr std::string_view KIND_TEXTSTYLE = "textstyle";

/// A definition asked to be purged; kind is "layer", "block", "linetype",
/// "textstyle" or "dimstyle".
struct PurgeItem {
    std::string kind;
    std::string name;
    std::string detail;
};

/// What a purge took out: the table entry and every object taken out of the
/// handle table with its handle (for a block definition its record, BLOCK,
/// ENDBLK and entities).
struct DetachedRecord {
    std::string kind;
    std::string name;
    dxf::ObjectPtr entry;
    std::vector<std::pair<dxf::Handle, dxf::ObjectPtr>> objects;
    /// The block definition itself, for the kind "block".
    dxf::BlockLayoutPtr block;
    /// Where the entry stood in its table and the block among the blocks,
    /// so that it goes back to its place; -1 puts it at the end.
    std::ptrdiff_t entry_index = -1;
    std::ptrdiff_t block_index = -1;
};

/// The table of a kind (layers, block records, linetypes, text styles,
/// dimension styles); DxfKeyError for an unknown kind.
dxf::Table& table_of(dxf::Document& doc, std::string_view kind);

class PurgeService {
public:
    virtual ~PurgeService() = default;
    /// Takes out each asked-for item that nothing uses at this moment;
    /// answers (detached records, skipped items). Items in use, missing,
    /// protected or asked twice are skipped. On a failure midway it puts back
    /// what it took and raises.
    virtual std::pair<std::vector<DetachedRecord>, std::vector<PurgeItem>>
    detach(dxf::Document& doc, const std::vector<PurgeItem>& items, const std::vector<std::string>& keep_layers);
    /// Puts the records' objects back under their handles and the entries
    /// into their tables; answers the records it could not put back (a
    /// definition of that name exists again, the entry is no longer alive, or
    /// a handle is taken by another object).
    virtual std::vector<DetachedRecord> attach(dxf::Document& doc, const std::vector<DetachedRecord>& records);
    /// For each definition kind the name keys in use. The text-style kind
    /// counts the explicit style of every TEXT, MTEXT, ATTDEF and ATTRIB in
    /// any block record, the text style of every dimension style, $TEXTSTYLE
    /// and $DIMTXSTY, and every handle of a style held in a handle attribute,
    /// in extended data (1005) or in a pointer an object keeps for its
    /// resources (such as the shapes of a complex linetype).
    virtual std::map<std::string, std::set<std::string>> collect_used(dxf::Document& doc);
};

/// The service the commands call; the built-in one until the purge feature plugs in.
PurgeService& purge_service();
/// Replaces the service (null restores the built-in one).
void set_purge_service(std::shared_ptr<PurgeService> service);

} // namespace pelmio
