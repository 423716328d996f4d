/*
 * Appends little-endian fields to one growing string, so the order of calls is the order in the
 * file. A caller writes header() first, then a count and its objects, then a second count and the
 * block definitions. header() stores the version that base() and sunpou() consult, and tag() keeps
 * a running number shared by objects and block definitions alike. The counts are not checked
 * against what follows, which lets tests write truncated or faulty files on purpose.
 */
#pragma once
// A small writer of JWW bytes for the tests: the header of any version with
// the passed-over blocks filled with a marker byte (a reader that skips the
// wrong width reads the marker as data), tagged objects with the archive's
// class numbering, and every string and count prefix.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/io/jww_reader/jww_format.h"

namespace pelmio::test {

// Holds the header values that tests vary. The maps are sparse: header() fills in a default for a
// key that is missing.
struct HeaderSpec {
    std::uint32_t version = 600;
    std::string memo;
    std::uint32_t zumen = 3;
    std::uint32_t write_glay = 0;
    // Must keep 16 elements, as must group_scale, because header() indexes 0 to 15 without a
    // check.
    std::vector<std::uint32_t> group_state = std::vector<std::uint32_t>(16, 2);
    std::vector<double> group_scale = std::vector<double>(16, 1.0);
    /// (group, layer) → state; every other layer is 2.
    std::map<std::pair<int, int>, std::uint32_t> lay_state;
    /// (group, layer) → name as cp932 bytes.
    std::map<std::pair<int, int>, std::string> lay_names;
    std::map<int, std::string> group_names;
    // Reaches the file from version 300 on; for older versions header() leaves it out.
    std::uint32_t text_last_raw = 0;
    /// Pens 0-9, then from version 420 pens 100-356.
    std::map<int, std::uint32_t> pen_colorref;
    std::uint32_t bitmap_first = 0;
    std::uint32_t reverse_draw = 0;
    std::uint32_t print_layer_order = 0;
    std::uint32_t print_color_order = 0;
};

class JwwWriter {
public:
    // Public so that tests can take offsets from its size, cut it or append raw filler.
    std::string out;
    // Set by header(). Objects written before that call would get the layout of version 600.
    std::uint32_t version = 600;

    void raw(std::string_view b) { out.append(b); }
    void fill(std::size_t n) { out.append(n, '\xCC'); }
    void byte(std::uint8_t v) { out.push_back(static_cast<char>(v)); }
    // Low byte first: 0x8004 becomes 04 80.
    void word(std::uint16_t v) {
        byte(static_cast<std::uint8_t>(v & 0xFF));
        byte(static_cast<std::uint8_t>(v >> 8));
    }
    void dword(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
    }
    // Copies the bits into an integer and writes that from the low byte up: 1.0 becomes six zero
    // bytes, then F0 3F.
    void real(double d) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>((bits >> (8 * i)) & 0xFF));
    }
    /// The shortest prefix for the bytes: a BYTE, FF and a WORD, or FF FFFF and a DWORD.
    void cstring(std::string_view s) {
        // 254 bytes is the longest string with a one-byte length, since 0xFF announces the longer
        // forms.
        if (s.size() < 0xFF) {
            // An empty string is thus a single zero byte.
            byte(static_cast<std::uint8_t>(s.size()));
        } else if (s.size() < 0xFFFE) {
            // As a WORD, 0xFFFE marks Unicode and 0xFFFF announces a DWORD, so this form ends at
            // 65,533 bytes.
            byte(0xFF);
            word(static_cast<std::uint16_t>(s.size()));
        } else {
            byte(0xFF);
            word(0xFFFF);
            dword(static_cast<std::uint32_t>(s.size()));
        }
        raw(s);
    }
    /// The Unicode form: FF FFFE, the length in characters, UTF-16LE bytes.
    void wide_cstring(std::u16string_view s) {
        byte(0xFF);
        word(0xFFFE);
        // The length goes out as one byte, so the text must stay below 255 UTF-16 units.
        byte(static_cast<std::uint8_t>(s.size()));
        for (char16_t c : s) word(static_cast<std::uint16_t>(c));
    }
    void count(std::uint32_t n, bool long_form = false) {
        // 0xFFFF is the escape to the long form, so the short form goes up to 65,534. long_form
        // forces the six-byte form for a small number too.
        if (n < 0xFFFF && !long_form) {
            word(static_cast<std::uint16_t>(n));
        } else {
            word(0xFFFF);
            dword(n);
        }
    }

    // Writes the blocks in file order. The parser finds fields by position, so a changed width
    // here moves everything after it.
    void header(const HeaderSpec& h) {
        version = h.version;
        raw("JwwData.");
        dword(h.version);
        cstring(h.memo);
        dword(h.zumen);
        dword(h.write_glay);
        // Each group takes 148 bytes: 20 for its state, scale and two zero DWORDs, and 8 for each
        // of its 16 layers.
        for (int g = 0; g < 16; ++g) {
            dword(h.group_state[static_cast<std::size_t>(g)]);
            dword(0);
            real(h.group_scale[static_cast<std::size_t>(g)]);
            dword(0);
            for (int l = 0; l < 16; ++l) {
                const auto found = h.lay_state.find({g, l});
                dword(found != h.lay_state.end() ? found->second : 2);
                dword(0);
            }
        }
        fill(156);
        // All 256 layer names come first, group by group, and then the 16 group names. Being
        // prefixed strings, they make the header's length depend on the spec.
        for (int g = 0; g < 16; ++g)
            for (int l = 0; l < 16; ++l) {
                const auto found = h.lay_names.find({g, l});
                cstring(found != h.lay_names.end() ? found->second : std::string());
            }
        for (int g = 0; g < 16; ++g) {
            const auto found = h.group_names.find(g);
            cstring(found != h.group_names.end() ? found->second : std::string());
        }
        fill(28);
        // These conditions sit between unconditional blocks, so each version gets its own total
        // distance to the pen table.
        if (h.version >= 300) fill(16);
        fill(52);
        if (h.version >= 300) {
            fill(276);
            dword(h.text_last_raw);
        }
        if (h.version == 230) fill(96);
        fill(88);
        for (int pen = 0; pen <= 9; ++pen) {
            const auto found = h.pen_colorref.find(pen);
            dword(found != h.pen_colorref.end() ? found->second : 0x00FFFFFF);
            // The second DWORD of a pair is the pen number, which differs from the colours the
            // tests set, so reading the wrong half of a pair is noticed.
            dword(pen);
        }
        fill(160);
        fill(300);
        dword(h.bitmap_first);
        dword(h.reverse_draw);
        fill(8);
        dword(h.print_layer_order);
        dword(h.print_color_order);
        fill(112);
        if (h.version >= 420) {
            for (int n = 0; n < 257; ++n) {
                // 257 entries cover pens 100 to 356: n = 0 looks up key 100.
                const auto found = h.pen_colorref.find(100 + n);
                dword(found != h.pen_colorref.end() ? found->second : 0x00808080);
                dword(1);
            }
            for (int n = 0; n < 257; ++n) {
                // These records start with a prefixed string, so the reader has to parse the
                // length of each one and then pass over 16 bytes.
                cstring("pen");
                fill(16);
            }
            fill(528);
            for (int n = 0; n < 33; ++n) {
                cstring("x");
                fill(84);
            }
        }
        fill(380);
    }

    /// The tag of an object of `name`: a new class the first time, else the class index.
    void tag(const std::string& name) {
        const auto found = classes.find(name);
        if (found == classes.end()) {
            word(0xFFFF);
            word(0);
            word(static_cast<std::uint16_t>(name.size()));
            raw(name);
            classes[name] = next_index;
            // The class takes one number and its first object the next. With CDataSen as class 1,
            // its object is 2 and the next free number is 3.
            next_index += 2;
            return;
        }
        // The high bit marks a class index, and only an object number is used up. The index must
        // stay below 0x7FFF, because that value would give 0xFFFF, the mark of a new class.
        word(static_cast<std::uint16_t>(0x8000 | found->second));
        next_index += 1;
    }

    // 13 bytes, or 15 from version 351 on, when the pen width is included. The layer is written
    // before the group.
    void base(const JwwBase& b) {
        dword(b.group);
        byte(b.pen_style);
        word(b.pen_color);
        if (version >= 351) word(b.pen_width);
        word(b.layer);
        word(b.glayer);
        word(b.flags);
    }
    // Kept apart from sen() because a dimension embeds lines without a tag; the same holds for
    // ten_body() and moji_body().
    void sen_body(const Sen& s) {
        base(s.base);
        real(s.x1);
        real(s.y1);
        real(s.x2);
        real(s.y2);
    }
    void sen(const Sen& s) {
        tag("CDataSen");
        sen_body(s);
    }
    void enko(const Enko& e) {
        tag("CDataEnko");
        base(e.base);
        for (double v : {e.cx, e.cy, e.r, e.start, e.sweep, e.tilt, e.ratio}) real(v);
        dword(e.full);
    }
    void ten_body(const Ten& t) {
        base(t.base);
        real(t.x);
        real(t.y);
        dword(t.kariten);
        // Style 100 makes the record longer by a DWORD and two reals, so the style must match what
        // the reader is meant to expect.
        if (t.base.pen_style == 100) {
            dword(t.code);
            real(t.angle);
            real(t.scale);
        }
    }
    void ten(const Ten& t) {
        tag("CDataTen");
        ten_body(t);
    }
    /// Font and text are cp932 bytes.
    void moji_body(const Moji& m) {
        base(m.base);
        real(m.x1);
        real(m.y1);
        real(m.x2);
        real(m.y2);
        dword(m.shu);
        real(m.size_x);
        real(m.size_y);
        real(m.kankaku);
        real(m.angle_deg);
        cstring(m.font);
        cstring(m.text);
    }
    void moji(const Moji& m) {
        tag("CDataMoji");
        moji_body(m);
    }
    void solid(const Solid& s) {
        tag("CDataSolid");
        base(s.base);
        for (const auto& [x, y] : s.points) {
            real(x);
            real(y);
        }
        // Colour 10 makes the field part of the record, so 0 is written even when rgb is empty.
        if (s.base.pen_color == 10) dword(s.rgb.value_or(0));
    }
    void block_ref(const BlockRef& b) {
        tag("CDataBlock");
        base(b.base);
        for (double v : {b.x, b.y, b.sx, b.sy, b.rot}) real(v);
        dword(b.number);
    }
    void sunpou(const Sunpou& d) {
        tag("CDataSunpou");
        base(d.base);
        sen_body(d.sen);
        moji_body(d.moji);
        if (version >= 420) {
            word(d.sxf_mode);
            // The parts have no presence flag, so a missing line is written as a default one and
            // the points are padded to four.
            sen_body(d.ho1.value_or(Sen{}));
            sen_body(d.ho2.value_or(Sen{}));
            for (std::size_t i = 0; i < 4; ++i) ten_body(i < d.tens.size() ? d.tens[i] : Ten{});
        }
    }
    /// The head of a block definition up to its count; the members follow.
    void list_head(std::uint32_t number, std::string_view name, std::uint32_t members, std::size_t time_width = 4) {
        tag("CDataList");
        base(JwwBase{});
        dword(number);
        dword(1);
        // A time value is never all zeros; zeros would also read as a short
        // field followed by an empty name and a null tag.
        static const char TIME[] = "\x10\x5E\x6B\x61";
        for (std::size_t i = 0; i < time_width; ++i) out.push_back(TIME[i % 4]);
        cstring(name);
        // The caller must then write exactly this many members, unless a test wants a truncated
        // list.
        count(members);
    }

    void save(const std::string& path) const {
        // Binary mode keeps 0x0A bytes from being expanded on Windows. The stream closes when the
        // function returns, so the file can be read right after.
        std::ofstream f(path, std::ios::binary);
        f.write(out.data(), static_cast<std::streamsize>(out.size()));
    }

    std::map<std::string, std::uint32_t> classes;
    // Starts at 1 because tag 0 stands for a null object.
    std::uint32_t next_index = 1;
};

inline Sen line(double x1, double y1, double x2, double y2, JwwBase b = {}) {
    Sen s;
    s.base = b;
    s.x1 = x1;
    s.y1 = y1;
    s.x2 = x2;
    s.y2 = y2;
    return s;
}

// Takes group first, then layer. The default colour and style of 1 avoid the values 10 and 100,
// which add fields to solids and points.
inline JwwBase on(int glayer, int layer, int pen_color = 1, int pen_style = 1) {
    JwwBase b;
    b.glayer = static_cast<std::uint16_t>(glayer);
    b.layer = static_cast<std::uint16_t>(layer);
    b.pen_color = static_cast<std::uint16_t>(pen_color);
    b.pen_style = static_cast<std::uint8_t>(pen_style);
    return b;
}

} // namespace pelmio::test
