/*
 * Translates between $ACADVER codes, release names and DxfVersion. parse_version is the exact way
 * in and gives nothing for a text it does not know, while load_version settles on a version for
 * whatever text it gets. Both read codes through acad_number and look them up in RELEASES, which
 * must stay in ascending order because load_version keeps the last entry that fits.
 */
#include "dxf/io/dxf_version.h"

#include <cctype>
#include <charconv>

namespace pelmio::dxf {

namespace {

struct Release { DxfVersion version; const char* release; };
constexpr Release RELEASES[] = {
    {DxfVersion::AC1009, "R12"},   {DxfVersion::AC1012, "R13"},   {DxfVersion::AC1014, "R14"},
    {DxfVersion::AC1015, "R2000"}, {DxfVersion::AC1018, "R2004"}, {DxfVersion::AC1021, "R2007"},
    {DxfVersion::AC1024, "R2010"}, {DxfVersion::AC1027, "R2013"}, {DxfVersion::AC1032, "R2018"},
};

std::string upper_version_text(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Upper-cases the text and trims spaces first, so " ac1015 " gives 1015. Exactly four characters
// must follow AC and all of them must be read as the number, so "AC10X5" gives nothing.
std::optional<int> acad_number(std::string_view text) {
    std::string u = upper_version_text(text);
    std::string_view s = u;
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (s.size() != 6 || s.substr(0, 2) != "AC") return std::nullopt;
    int n = 0;
    auto [p, ec] = std::from_chars(s.data() + 2, s.data() + s.size(), n);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return n;
}

} // namespace

std::string version_code(DxfVersion v) { return "AC" + std::to_string(static_cast<int>(v)); }

std::string version_release(DxfVersion v) {
    for (const Release& r : RELEASES) {
        if (r.version == v) return r.release;
    }
    return version_code(v);
}

std::optional<DxfVersion> parse_version(std::string_view text) {
    std::string u = upper_version_text(text);
    for (const Release& r : RELEASES) {
        if (u == r.release) return r.version;
    }
    if (auto n = acad_number(u)) {
        for (const Release& r : RELEASES) {
            if (static_cast<int>(r.version) == *n) return r.version;
        }
    }
    return std::nullopt;
}

DxfVersion load_version(std::string_view acadver) {
    auto n = acad_number(acadver);
    if (!n || *n < 1009) return DxfVersion::AC1009;
    if (*n < 1015 && *n > 1009) return DxfVersion::AC1015;
    if (*n > 1032) return DxfVersion::AC1032;
    // A code between two known ones falls to the lower: 1025 passes 1024 but not 1027, so it gives
    // AC1024.
    DxfVersion best = DxfVersion::AC1009;
    for (const Release& r : RELEASES) {
        if (static_cast<int>(r.version) <= *n) best = r.version;
    }
    if (best == DxfVersion::AC1012 || best == DxfVersion::AC1014) best = DxfVersion::AC1015;
    return best;
}

} // namespace pelmio::dxf
