/*
 * Turns characters that a target encoding lacks into escapes or raw bytes, and keeps the
 * process-wide table of named rules. Each rule walks the failing run with next_code_point and
 * reports in resume how far it got: standard_encode_rule and dxf_replace consume the whole run,
 * dxf_uesc_upper one character. The named rules and the default share one Registry, whose mutex is
 * taken shared for reading and exclusively for writing.
 */
#include "dxf/io/encode_rules.h"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "dxf/io/codec.h"

namespace pelmio::dxf {

namespace {

void append_hex(std::string& out, unsigned value, int digits, bool upper) {
    const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(hex[(value >> shift) & 0xF]);
}

// `\U+XXXX` for one code point; a surrogate pair above U+FFFF.
void append_uesc_upper(std::string& out, char32_t cp) {
    if (cp >= 0x10000) {
        // U+1F600 gives v = 0xF600; its top ten bits, 0x3D, make D83D and its low ten, 0x200, make
        // DE00.
        unsigned v = cp - 0x10000;
        out += "\\U+";
        append_hex(out, 0xD800 + (v >> 10), 4, true);
        out += "\\U+";
        append_hex(out, 0xDC00 + (v & 0x3FF), 4, true);
    } else {
        out += "\\U+";
        append_hex(out, cp, 4, true);
    }
}

struct Registry {
    std::shared_mutex mutex;
    std::map<std::string, EncodeRule, std::less<>> rules;
    EncodeRule default_rule;
};

Registry& registry() {
    static Registry r;
    return r;
}

} // namespace

EncodeResult standard_encode_rule(const EncodeFailure& f) {
    EncodeResult r;
    std::size_t pos = f.start;
    while (pos < f.end) {
        char32_t cp = next_code_point(f.text, pos);
        if (is_preserved_byte(cp)) {
            r.bytes.push_back(static_cast<char>(cp - 0xDC00));
        } else {
            append_uesc_upper(r.bytes, cp);
        }
    }
    r.resume = f.end;
    return r;
}

EncodeResult dxf_uesc_upper(const EncodeFailure& f) {
    EncodeResult r;
    std::size_t pos = f.start;
    char32_t cp = next_code_point(f.text, pos);
    if (is_preserved_byte(cp)) {
        r.bytes.push_back(static_cast<char>(cp - 0xDC00));
    } else {
        append_uesc_upper(r.bytes, cp);
    }
    r.resume = pos;
    return r;
}

EncodeResult dxf_replace(const EncodeFailure& f) {
    std::size_t pos = f.start;
    // One preserved byte anywhere sends the whole run to the standard rule, so its other
    // characters then get upper-case hex and surrogate pairs too.
    while (pos < f.end) {
        if (is_preserved_byte(next_code_point(f.text, pos))) return standard_encode_rule(f);
    }
    EncodeResult r;
    pos = f.start;
    while (pos < f.end) {
        char32_t cp = next_code_point(f.text, pos);
        r.bytes += "\\U+";
        append_hex(r.bytes, cp, cp > 0xFFFF ? 8 : 4, false);
    }
    r.resume = f.end;
    return r;
}

void register_encode_rule(std::string name, EncodeRule rule) {
    Registry& reg = registry();
    std::unique_lock lock(reg.mutex);
    reg.rules[std::move(name)] = std::move(rule);
}

std::optional<EncodeRule> find_encode_rule(std::string_view name) {
    Registry& reg = registry();
    std::shared_lock lock(reg.mutex);
    auto it = reg.rules.find(name);
    if (it == reg.rules.end()) return std::nullopt;
    // Returns a copy, so the caller runs the rule after the lock is released and a later
    // registration under the same name does not affect it.
    return it->second;
}

void set_default_encode_rule(EncodeRule rule) {
    Registry& reg = registry();
    std::unique_lock lock(reg.mutex);
    reg.default_rule = std::move(rule);
}

EncodeRule default_encode_rule() {
    Registry& reg = registry();
    std::shared_lock lock(reg.mutex);
    // An empty std::function tests false, so the standard rule applies until a default is set.
    if (reg.default_rule) return reg.default_rule;
    return standard_encode_rule;
}

} // namespace pelmio::dxf
