/*
 * Carries extended data from copied entities to their pasted counterparts. A packet tree is taken
 * from each entity at copy time, shifted by the paste's offset, and matched by position with the
 * entities that the finished commands hold. Handles can be translated only once the pasted
 * entities have theirs, so paste_metadata first collects the pairs, then builds the handle map,
 * and only then writes tags. Nothing is kept between calls; the service object merely offers the
 * same function through an interface.
 */
#include "modules/io/version_save/clipboard_packets.h"

#include <unordered_set>

#include "core/commands/add_commands.h"
#include "core/commands/entity_commands.h"
#include "modules/io/version_save/version_copy.h"

namespace pelmio {

namespace {

constexpr const char* DSTYLE = "DSTYLE";

// Entities of these types keep the DSTYLE list they already have after pasting, in place of the
// packet's.
bool keeps_dstyle(std::string_view type) { return type == "DIMENSION" || type == "ARC_DIMENSION" || type == "LEADER"; }

/// The packet and the entity a pasting command put into the drawing.
std::pair<const MetadataPacket*, EntityPtr> pasted_by(const Command& command) {
    // The packet is returned as a pointer into the command, so the commands must outlive the pairs
    // built from it.
    if (const auto* add = dynamic_cast<const AddEntityDirectCommand*>(&command)) {
        return {add->clipboard_metadata ? &*add->clipboard_metadata : nullptr, add->entity};
    }
    if (const auto* paste = dynamic_cast<const PasteEntityCopyCommand*>(&command)) {
        return {paste->clipboard_metadata ? &*paste->clipboard_metadata : nullptr, paste->copied};
    }
    return {nullptr, nullptr};
}

using PacketPair = std::pair<const MetadataPacket*, EntityPtr>;

void add_pairs(const MetadataPacket& packet, const EntityPtr& entity, std::vector<PacketPair>& out) {
    out.emplace_back(&packet, entity);
    const auto& subs = entity->sub_entities();
    // Children are matched by position, and whatever one side has beyond the other is left without
    // a partner.
    const std::size_t n = std::min(packet.children.size(), subs.size());
    for (std::size_t i = 0; i < n; ++i) add_pairs(packet.children[i], subs[i], out);
}

/// The tags without the named list "1000 NAME, 1002 {, …, 1002 }".
dxf::Tags without_list(const dxf::Tags& tags, std::string_view name) {
    dxf::Tags out;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (tags[i].code == 1000 && tags[i].value == name && i + 1 < tags.size() && tags[i + 1].code == 1002 &&
            tags[i + 1].value == "{") {
            // Lists can be nested, so the end is the brace that brings depth back to 0. From 1000
            // DSTYLE, 1002 {, 1070, 1002 }, 1000 X only the last tag remains.
            int depth = 0;
            std::size_t j = i + 1;
            for (; j < tags.size(); ++j) {
                if (tags[j].code != 1002) continue;
                depth += tags[j].value == "{" ? 1 : -1;
                if (depth == 0) break;
            }
            // j stands on the closing brace and the loop's own increment steps past it. For a list
            // that is never closed j is tags.size(), and the rest is dropped.
            i = j;
            continue;
        }
        out.push_back(tags[i]);
    }
    return out;
}

/// What a reference resolves to in the target before the pasted entities
/// are known: itself within one drawing, the target's row of the same name
/// from another drawing, nothing without a source.
HandleMapping base_map(const std::vector<PacketPair>& pairs, const dxf::Document* source, const dxf::Document& target) {
    HandleMapping map;
    if (!source) return map;
    if (source == &target) {
        // only the handles the packets name matter
        for (const auto& [packet, e] : pairs) {
            // A handle whose object is gone or no longer alive gets no entry, and the reference
            // later counts as missing.
            for (const auto& [app, tags] : packet->xdata) {
                for (const dxf::Tag& t : tags) {
                    if (t.code != 1005) continue;
                    const std::string h = handle_key(t.value);
                    dxf::ObjectPtr o = h.empty() ? nullptr : target.entitydb().get(h);
                    if (o && o->is_alive()) map.emplace(h, h);
                }
            }
        }
        return map;
    }
    for (std::string_view table : NAMED_TABLES) {
        for (const dxf::RowPtr& row : source->table(table)) {
            if (dxf::RowPtr other = target.table(table).find(row->name()); other && row->handle_value()) {
                map.emplace(row->handle(), other->handle());
            }
        }
    }
    return map;
}

class PacketService : public ClipboardMetadata {
public:
    int paste_metadata(const std::vector<CommandPtr>& commands, const dxf::Document* source,
                       dxf::Document* target) override {
        // The qualified name selects the free function; unqualified, the call would find this
        // member and recurse.
        return pelmio::paste_metadata(commands, source, target);
    }
};

} // namespace

MetadataPacket clipboard_metadata(const dxf::Entity& entity) {
    MetadataPacket p;
    if (entity.handle_value()) p.handle = entity.handle();
    p.type = entity.dxftype();
    for (const dxf::XDataGroup& g : entity.xdata()) p.xdata.emplace_back(g.app, g.tags);
    // Sub-entities of other types get no packets, so add_pairs stops at the entity itself for
    // them.
    if (p.type == "INSERT" || p.type == "POLYLINE") {
        for (const EntityPtr& sub : entity.sub_entities()) p.children.push_back(clipboard_metadata(*sub));
    }
    return p;
}

MetadataPacket translate_clipboard_metadata(const MetadataPacket& packet, double dx, double dy) {
    MetadataPacket p = packet;
    for (auto& [app, tags] : p.xdata) {
        for (dxf::Tag& t : tags) {
            if (t.code != 1011) continue;
            t.point.x += dx;
            t.point.y += dy;
        }
    }
    for (MetadataPacket& child : p.children) child = translate_clipboard_metadata(child, dx, dy);
    return p;
}

int paste_metadata(const std::vector<CommandPtr>& commands, const dxf::Document* source, dxf::Document* target) {
    if (!target) return 0;
    std::vector<PacketPair> pairs;
    for (const CommandPtr& c : commands) {
        if (!c) continue;
        auto [packet, entity] = pasted_by(*c);
        if (packet && entity) add_pairs(*packet, entity, pairs);
    }
    if (pairs.empty()) return 0;
    HandleMapping map = base_map(pairs, source, *target);
    // references among the pasted entities point at the pasted copies
    std::unordered_set<std::string> pasted;
    for (const auto& [packet, e] : pairs) {
        if (!packet->handle || !e->handle_value()) continue;
        const std::string h = handle_key(*packet->handle);
        // This overwrites what base_map said, so a reference to a copied entity leads to its copy
        // even within one drawing. When a handle occurs in several pairs, the first pasted entity
        // keeps it.
        if (pasted.insert(h).second) map[h] = e->handle();
    }
    int missing = 0;
    for (const auto& [packet, e] : pairs) {
        std::optional<dxf::Tags> kept;
        // Read before the loop, because set_xdata on "ACAD" would replace the group that holds the
        // list.
        if (keeps_dstyle(e->dxftype()) && e->has_xdata("ACAD")) kept = e->get_xdata_list("ACAD", DSTYLE);
        for (const auto& [app, tags] : packet->xdata) {
            // Data tied to an entity type is not applied when the paste produced an entity of
            // another type.
            if (is_type_specific_appid(app) && packet->type != e->dxftype()) continue;
            const dxf::Tags from = app == "ACAD" && kept ? without_list(tags, DSTYLE) : tags;
            for (const dxf::Tag& t : from) {
                if (t.code != 1005) continue;
                const std::string h = handle_key(t.value);
                // An empty value or "0" refers to nothing from the start and is not counted. The
                // count must use the map that remap gets below, or the number returned would not
                // match the references it clears.
                if (!h.empty() && h != "0" && !map.count(h)) ++missing;
            }
            register_appid(*target, app);
            e->set_xdata(app, remap(from, map));
        }
        if (kept) e->set_xdata_list("ACAD", DSTYLE, *kept);
    }
    return missing;
}

std::shared_ptr<ClipboardMetadata> clipboard_metadata_service() { return std::make_shared<PacketService>(); }

} // namespace pelmio
