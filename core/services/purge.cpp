/*
 * Holds the purge service the commands call and maps a purge kind to the drawing's table for it.
 * The slot starts with a base PurgeService, whose operations refuse, and uninstalling puts a fresh
 * one back, so purge_service() can dereference the slot without a null check.
 */
#include "core/services/purge.h"

#include "core/base/user_error.h"
#include "dxf/errors.h"

namespace pelmio {
namespace {

// Installed once at start-up, before any drawing is opened.
std::shared_ptr<PurgeService>& purge_slot() {
    static std::shared_ptr<PurgeService> service = std::make_shared<PurgeService>();
    return service;
}

// Being [[noreturn]], it lets the operations below end without returning a value.
[[noreturn]] void refuse() {
    throw UserError("不要データの削除の機能が組み込まれていないため、使われていない定義を調べることも"
                    "削除して戻すこともできません。図面は変えていません。");
}

} // namespace

dxf::Table& table_of(dxf::Document& doc, std::string_view kind) {
    if (kind == "layer") return doc.layers();
    if (kind == "block") return doc.block_records();
    if (kind == "linetype") return doc.linetypes();
    if (kind == "textstyle") return doc.styles();
    if (kind == "dimstyle") return doc.dimstyles();
    throw dxf::DxfKeyError("no table for the purge kind '" + std::string(kind) + "'");
}

std::pair<std::vector<DetachedRecord>, std::vector<PurgeItem>>
PurgeService::detach(dxf::Document&, const std::vector<PurgeItem>&, const std::vector<std::string>&) {
    refuse();
}

std::vector<DetachedRecord> PurgeService::attach(dxf::Document&, const std::vector<DetachedRecord>&) { refuse(); }

std::map<std::string, std::set<std::string>> PurgeService::collect_used(dxf::Document&) { refuse(); }

PurgeService& purge_service() { return *purge_slot(); }

void set_purge_service(std::shared_ptr<PurgeService> service) {
    // The slot gives up its share of the old service here, so keep no reference from
    // purge_service() across this call.
    purge_slot() = service ? std::move(service) : std::make_shared<PurgeService>();
}

} // namespace pelmio
