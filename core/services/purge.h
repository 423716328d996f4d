#pragma once
// What the commands need of the purge feature: taking definitions that
// nothing uses out of a drawing without destroying them, putting the very
// objects back under their handles, and the names in use. The feature plugs
// its service in through set_purge_service; the core has no rule of its own
// for what is used, so that the purge and the text styles' delete never
// disagree about it.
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

/// The purge feature's service. Each operation of this base refuses with a
/// UserError: it stands in the slot while no feature is installed, and a
/// service that serves only part of the operations refuses the rest.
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
    /// For each definition kind the name keys in use.
    virtual std::map<std::string, std::set<std::string>> collect_used(dxf::Document& doc);
};

/// The installed service; while none is installed, one whose every operation
/// refuses with a UserError.
PurgeService& purge_service();
/// Installs the service; null uninstalls it.
void set_purge_service(std::shared_ptr<PurgeService> service);

} // namespace pelmio
