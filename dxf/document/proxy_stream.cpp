#include "dxf/document/proxy_stream.h"

#include <algorithm>

#include "dxf/io/ascii.h"
#include "dxf/util/parallel.h"
#include "dxf/util/prefetch.h"

namespace pelmio::dxf {

namespace {

using UnknownTags = std::vector<std::pair<std::uint8_t, Tag>>;

/// Where the stream stands among the unknown tags: the byte count's index
/// and the end of its 310 chunks; nothing when there is none.
std::optional<std::pair<std::size_t, std::size_t>> find_stream(const UnknownTags& tags) {
    for (std::size_t i = 0; i + 1 < tags.size(); ++i) {
        const Tag& size_tag = tags[i].second;
        if ((size_tag.code != 92 && size_tag.code != 160) || tags[i + 1].second.code != 310) continue;
        std::size_t end = i + 1;
        while (end < tags.size() && tags[end].second.code == 310) ++end;
        return std::pair{i, end};
    }
    return std::nullopt;
}

/// The bytes of the chunks [first, end); nothing when one is not hexadecimal.
std::optional<std::vector<std::uint8_t>> chunk_bytes(const UnknownTags& tags, std::size_t first, std::size_t end) {
    std::vector<std::uint8_t> out;
    for (std::size_t j = first; j < end; ++j) {
        const std::string& hex = tags[j].second.value;
        if (hex.size() % 2 != 0) return std::nullopt;
        for (std::size_t k = 0; k < hex.size(); k += 2) {
            const int hi = hex_value(hex[k]), lo = hex_value(hex[k + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
        }
    }
    return out;
}

std::int64_t read_i32(const std::vector<std::uint8_t>& b, std::size_t at) {
    const std::uint32_t u = static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
                            static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
    return static_cast<std::int32_t>(u);
}

void write_i32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i) & 0xFF);
}

/// Cuts one entity's stream back to its whole commands; the fix, or "" when it is whole.
std::string repair_stream(Entity& e) {
    const UnknownTags& tags = e.unknown_tags();
    const auto found = find_stream(tags);
    if (!found) return {};
    const auto [count_at, end] = *found;
    std::optional<std::vector<std::uint8_t>> bytes = chunk_bytes(tags, count_at + 1, end);
    // A stream without a readable header is left to the decoder, which says so.
    if (!bytes || bytes->size() < 8) return {};
    const std::int64_t declared = tags[count_at].second.parsed_int().value_or(-1);
    const std::size_t available =
        declared >= 0 ? std::min<std::size_t>(static_cast<std::size_t>(declared), bytes->size()) : bytes->size();
    if (available < 8) return {};
    const std::int64_t total = read_i32(*bytes, 0);
    const std::int64_t commands = read_i32(*bytes, 4);
    if (total < 8 || commands < 0) return {};
    std::size_t pos = 8;
    std::int64_t whole = 0;
    while (whole < commands && pos + 8 <= available) {
        const std::int64_t size = read_i32(*bytes, pos);
        if (size < 8 || static_cast<std::size_t>(size) > available - pos) break;
        pos += static_cast<std::size_t>(size);
        ++whole;
    }
    const bool cut = (declared >= 0 && static_cast<std::size_t>(declared) > bytes->size()) ||
                     static_cast<std::uint64_t>(total) > available || whole < commands;
    if (!cut) return {};
    write_i32(*bytes, 0, static_cast<std::uint32_t>(pos));
    write_i32(*bytes, 4, static_cast<std::uint32_t>(whole));
    // The chunks keep their number and lengths (the file's order of tags
    // refers to them); the bytes after the whole commands stay as padding
    // behind the byte count.
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::size_t at = 0;
    for (std::size_t j = count_at + 1; j < end; ++j) {
        std::string& hex = e.unknown_tag(j).value;
        for (std::size_t k = 0; k < hex.size(); k += 2, ++at) {
            hex[k] = HEX[(*bytes)[at] >> 4];
            hex[k + 1] = HEX[(*bytes)[at] & 0xF];
        }
    }
    e.unknown_tag(count_at).value = std::to_string(pos);
    return e.dxftype() + " " + e.handle() + " has proxy graphics cut short (" + std::to_string(whole) + " of " +
           std::to_string(commands) + " commands whole, " + std::to_string(available) + " of " +
           std::to_string(std::max<std::int64_t>({declared, total, static_cast<std::int64_t>(available)})) +
           " bytes): the stream now ends after its whole commands";
}

} // namespace

std::vector<std::uint8_t> proxy_graphic_bytes(const Entity& entity) {
    const UnknownTags& tags = entity.unknown_tags();
    const auto found = find_stream(tags);
    if (!found) return {};
    std::optional<std::vector<std::uint8_t>> out = chunk_bytes(tags, found->first + 1, found->second);
    if (!out) return {};
    const std::int64_t declared = tags[found->first].second.parsed_int().value_or(-1);
    if (declared >= 0 && static_cast<std::uint64_t>(declared) < out->size()) out->resize(static_cast<std::size_t>(declared));
    return std::move(*out);
}

void repair_proxy_graphics(Document& doc, std::vector<std::string>& fixes) {
    for (const BlockLayoutPtr& b : doc.blocks()) {
        // Each entity is mended on its own: large blocks in ranges side by side.
        const std::vector<EntityPtr>& list = b->space().entities();
        pass_noting(list.size(), fixes, [&](std::size_t begin, std::size_t end, std::vector<std::string>& out) {
            for (std::size_t i = begin; i < end; ++i) {
                if (i + PREFETCH_AHEAD < end) __builtin_prefetch(list[i + PREFETCH_AHEAD].get());
                // most entities keep no unknown tags at all
                if (list[i]->unknown_tags().empty()) continue;
                if (std::string fix = repair_stream(*list[i]); !fix.empty()) out.push_back(std::move(fix));
            }
        });
    }
}

} // namespace pelmio::dxf
