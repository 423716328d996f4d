/*
 * Keeps extended data right when entities are swapped for others in a drawing.
 * carry_xdata_to_replacements copies application blocks from the old entity onto its replacements,
 * and remap_xdata_handles then lets 1005 references follow the objects that got new handles. Both
 * work block by block through set_xdata, and the remap looks handles up in the form that
 * handle_key gives.
 */
#include "modules/io/version_save/xdata_carry.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <iostream>
#include <optional>

namespace pelmio {

std::string handle_key(std::string_view text) {
    // The cast matters: isspace is undefined for a negative char, which a byte of UTF-8 text can
    // be.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    std::string key(text);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return key;
}

bool is_type_specific_appid(std::string_view name) {
    return std::find(TYPE_SPECIFIC_APPIDS.begin(), TYPE_SPECIFIC_APPIDS.end(), name) != TYPE_SPECIFIC_APPIDS.end();
}

void carry_xdata_to_replacements(const dxf::Entity& old_entity, const std::vector<dxf::EntityPtr>& replacements) {
    for (const dxf::XDataGroup& group : old_entity.xdata()) {
        if (is_type_specific_appid(group.app)) continue;
        for (const dxf::EntityPtr& e : replacements) {
            try {
                // The try covers a single set, so a failure on one replacement leaves the others
                // and the next applications to go on.
                e->set_xdata(group.app, group.tags);
            } catch (const std::exception& error) {
                std::cerr << "[版を指定して保存] 拡張データ " << group.app << " を置き換えた図形に移せませんでした: "
                          << error.what() << "\n";
            }
        }
    }
}

int remap_xdata_handles(dxf::Document& doc, const HandleRemap& map) {
    if (map.empty()) return 0;
    int rewritten = 0;
    for (const auto& [handle, object] : doc.entitydb().objects()) {
        if (!object || !object->is_alive()) continue;
        const std::vector<dxf::XDataGroup>& groups = object->xdata();
        for (std::size_t g = 0; g < groups.size(); ++g) {
            // Copied only once a reference in it has to change.
            std::optional<dxf::Tags> tags;
            for (std::size_t t = 0; t < groups[g].tags.size(); ++t) {
                const dxf::Tag& tag = groups[g].tags[t];
                if (tag.code != 1005) continue;
                // A stored " 1f" is looked up as "1F"; without the common form it would miss its
                // entry.
                auto it = map.find(handle_key(tag.value));
                if (it == map.end()) continue;
                if (!tags) tags = groups[g].tags;
                (*tags)[t].value = it->second;
            }
            if (!tags) continue;
            // groups refers into the object, so the name is copied before set_xdata changes that
            // data.
            const std::string app = groups[g].app;
            object->set_xdata(app, std::move(*tags));
            ++rewritten;
        }
    }
    return rewritten;
}

} // namespace pelmio
