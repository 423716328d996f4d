#include "core/services/purge.h"

#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/base/log.h"
#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/document/blocks.h"
#include "dxf/errors.h"
#include "dxf/model/type_ids.h"

namespace pelmio {
namespace {

std::shared_ptr<PurgeService>& service_slot() {
    static std::shared_ptr<PurgeService> service = std::make_shared<PurgeService>();
    return service;
}

/// Where the drawing uses definitions: by name (per kind, as name keys) and
/// by handle (the handles of the objects that point at each handle).
struct Uses {
    std::map<std::string, std::unordered_set<std::string>> names;
    std::unordered_map<dxf::Handle, std::vector<dxf::Handle>> pointers;
    /// Names the header holds; they may name a definition of any kind.
    std::unordered_set<std::string> header_names;

    bool used(const std::string& kind, const std::string& name, const std::unordered_set<dxf::Handle>& own) const {
        const std::string key = dxf::name_key(name);
        if (header_names.count(key)) return true;
        if (auto it = names.find(kind); it != names.end() && it->second.count(key)) return true;
        for (dxf::Handle h : own) {
            auto it = pointers.find(h);
            if (it == pointers.end()) continue;
            for (dxf::Handle from : it->second) {
                if (!own.count(from)) return true;
            }
        }
        return false;
    }
};

void note_name(Uses& uses, const dxf::DxfObject& obj, std::string_view attribute, const std::string& kind) {
    if (!obj.is_supported(attribute)) return;
    const auto value = obj.get(attribute);
    if (const std::string* name = value ? std::get_if<std::string>(&*value) : nullptr) {
        uses.names[kind].insert(dxf::name_key(*name));
    }
}

Uses find_uses(dxf::Document& doc) {
    Uses uses;
    for (const auto& [handle, obj] : doc.entitydb().objects()) {
        if (obj->is_entity()) {
            note_name(uses, *obj, "layer", "layer");
            note_name(uses, *obj, "style", "textstyle");
            note_name(uses, *obj, "dimstyle", "dimstyle");
            if (obj->dxftype() == "INSERT") note_name(uses, *obj, "name", "block");
        }
        // Entities and layer rows name their linetype.
        note_name(uses, *obj, "linetype", "linetype");
        const dxf::Handle from = handle;
        obj->visit_pointers([&](dxf::PointerKind, int, std::string& value) {
            if (auto to = dxf::parse_handle(value); to && *to != from) uses.pointers[*to].push_back(from);
        });
    }
    for (const auto& [name, tags] : doc.header().vars()) {
        for (const dxf::Tag& tag : tags) {
            if (dxf::is_pointer_code(tag.code)) {
                if (auto to = dxf::parse_handle(tag.value)) uses.pointers[*to].push_back(0);
            } else if (!tag.value.empty()) {
                uses.header_names.insert(dxf::name_key(tag.value));
            }
        }
    }
    return uses;
}

bool has_links(const dxf::DxfObject& obj) { return obj.has_extension_dict() || !obj.reactors().empty(); }

bool is_protected(const std::string& kind, const std::string& name, const std::set<std::string>& keep_keys) {
    const std::string key = dxf::name_key(name);
    auto is = [&](std::string_view other) { return key == dxf::name_key(other); };
    if (kind == "layer") return is("0") || is("DEFPOINTS") || keep_keys.count(key);
    if (kind == "linetype") return is("BYBLOCK") || is("BYLAYER") || is("Continuous");
    if (kind == "textstyle" || kind == "dimstyle") return is("Standard");
    return false;
}

/// Every object of a block definition with its handle: record, BLOCK, ENDBLK,
/// entities and their sub-entities.
std::vector<std::pair<dxf::Handle, dxf::ObjectPtr>> block_objects(const dxf::BlockLayout& block) {
    std::vector<std::pair<dxf::Handle, dxf::ObjectPtr>> out;
    auto add = [&](const dxf::ObjectPtr& obj) {
        if (obj) out.emplace_back(obj->handle_value(), obj);
    };
    add(block.block_record());
    add(block.block());
    add(block.endblk());
    for (const dxf::EntityPtr& e : block) {
        add(e);
        for (const dxf::EntityPtr& sub : e->sub_entities()) add(sub);
        add(e->seqend());
    }
    return out;
}

bool is_text_type(dxf::TypeId t) {
    namespace ids = dxf::type_ids;
    return t == ids::TEXT || t == ids::MTEXT || t == ids::ATTDEF || t == ids::ATTRIB;
}

/// The text styles the drawing uses, as name keys.
std::set<std::string> used_text_styles(dxf::Document& doc) {
    static const dxf::AttrKey STYLE{"style"};
    std::set<std::string> used;
    auto note_text = [&](const dxf::Entity& e) {
        if (is_text_type(e.type_id()) && e.has(STYLE)) used.insert(dxf::name_key(e.get_text(STYLE)));
    };
    for (const dxf::BlockLayoutPtr& block : doc.blocks()) {
        for (const dxf::EntityPtr& e : *block) {
            note_text(*e);
            for (const dxf::EntityPtr& sub : e->sub_entities())
                if (sub) note_text(*sub);
        }
    }
    for (const dxf::RowPtr& row : doc.dimstyles()) {
        const std::string name = row->name();
        if (name.empty()) continue;
        const std::optional<dxf::DxfValue> style = dxf::DimStyle(doc, name).get("dimtxsty");
        if (const std::string* s = style ? std::get_if<std::string>(&*style) : nullptr) used.insert(dxf::name_key(*s));
    }
    for (const char* var : {"$TEXTSTYLE", "$DIMTXSTY"}) {
        const std::optional<dxf::DxfValue> value = doc.header().get(var);
        if (const std::string* s = value ? std::get_if<std::string>(&*value) : nullptr) used.insert(dxf::name_key(*s));
    }
    // Uses by handle: handle attributes, 1005 in extended data and the
    // pointers objects keep for their resources (340 to 349).
    std::unordered_map<dxf::Handle, std::string> styles;
    for (const dxf::RowPtr& row : doc.styles()) styles.emplace(row->handle_value(), dxf::name_key(row->name()));
    auto note_handle = [&](std::string_view text) {
        if (auto h = dxf::parse_handle(text)) {
            if (auto it = styles.find(*h); it != styles.end()) used.insert(it->second);
        }
    };
    for (const auto& [handle, obj] : doc.entitydb().objects()) {
        const dxf::AttribStore& attribs = obj->attribs();
        for (std::size_t k = 0; k < attribs.size(); ++k) {
            const std::size_t i = attribs.index_at(k);
            if (obj->schema().attr(i).type != dxf::AttrType::Handle) continue;
            if (auto text = attribs.get_text(i)) note_handle(*text);
        }
        for (const dxf::XDataGroup& group : obj->xdata()) {
            for (const dxf::Tag& tag : group.tags)
                if (tag.code == 1005) note_handle(tag.value);
        }
        for (const auto& [sub, tag] : obj->unknown_tags())
            if (tag.code >= 340 && tag.code <= 349) note_handle(tag.value);
    }
    return used;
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
PurgeService::detach(dxf::Document& doc, const std::vector<PurgeItem>& items,
                     const std::vector<std::string>& keep_layers) {
    std::vector<DetachedRecord> detached;
    std::vector<PurgeItem> skipped;
    std::set<std::string> keep_keys;
    for (const std::string& name : keep_layers) keep_keys.insert(dxf::name_key(name));
    try {
        const Uses uses = find_uses(doc);
        std::set<std::pair<std::string, std::string>> asked;
        for (const PurgeItem& item : items) {
            if (!asked.emplace(item.kind, dxf::name_key(item.name)).second) {
                skipped.push_back(item);
                continue;
            }
            dxf::Table& table = table_of(doc, item.kind);
            dxf::RowPtr row = table.find(item.name);
            if (!row || is_protected(item.kind, row->name(), keep_keys) || has_links(*row)) {
                skipped.push_back(item);
                continue;
            }
            DetachedRecord record{item.kind, row->name(), row, {}, nullptr};
            if (item.kind == "block") {
                dxf::BlockLayoutPtr block = doc.blocks().by_record_handle(row->handle_value());
                if (!block || block->is_layout() || block->is_anonymous() || block->is_xref() ||
                    block->is_modelspace()) {
                    skipped.push_back(item);
                    continue;
                }
                record.objects = block_objects(*block);
                record.block = block;
            } else {
                record.objects = {{row->handle_value(), row}};
            }
            std::unordered_set<dxf::Handle> own;
            bool linked = false;
            for (const auto& [h, obj] : record.objects) {
                own.insert(h);
                if (obj != row && has_links(*obj)) linked = true;
            }
            if (linked || uses.used(item.kind, record.name, own)) {
                skipped.push_back(item);
                continue;
            }
            if (record.block) {
                for (const auto& [h, obj] : record.objects) doc.entitydb().remove_handle(h);
                table.remove_row(row);
                doc.blocks().remove_layout(record.block);
            } else {
                table.take(row->name());
            }
            detached.push_back(std::move(record));
        }
    } catch (...) {
        log_caught("purge", "a purge stopped midway and puts back what it took");
        attach(doc, detached);
        throw;
    }
    return {std::move(detached), std::move(skipped)};
}

std::vector<DetachedRecord> PurgeService::attach(dxf::Document& doc, const std::vector<DetachedRecord>& records) {
    std::vector<DetachedRecord> not_restored;
    for (const DetachedRecord& record : records) {
        dxf::Table& table = table_of(doc, record.kind);
        bool free = record.entry && record.entry->is_alive() && !table.has(record.name);
        if (record.block && doc.blocks().exists(record.name)) free = false;
        for (const auto& [h, obj] : record.objects) {
            if (!free) break;
            if (!obj->is_alive()) free = false;
            if (dxf::ObjectPtr there = doc.entitydb().get(h); there && there != obj) free = false;
        }
        if (!free) {
            not_restored.push_back(record);
            continue;
        }
        auto row = std::static_pointer_cast<dxf::TableRow>(record.entry);
        if (record.block) {
            for (const auto& [h, obj] : record.objects) {
                obj->set_handle(h);
                doc.entitydb().readd(obj);
            }
            table.append_loaded(row);
            doc.blocks().append_loaded(record.block);
        } else {
            row->set_handle(record.objects.front().first);
            table.add_row(row);
        }
    }
    return not_restored;
}

PurgeService& purge_service() { return *service_slot(); }

void set_purge_service(std::shared_ptr<PurgeService> service) {
    service_slot() = service ? std::move(service) : std::make_shared<PurgeService>();
}

std::map<std::string, std::set<std::string>> PurgeService::collect_used(dxf::Document& doc) {
    std::map<std::string, std::set<std::string>> used;
    used[std::string(KIND_TEXTSTYLE)] = used_text_styles(doc);
    return used;
}

} // namespace pelmio
