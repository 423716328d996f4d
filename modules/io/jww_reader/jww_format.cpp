/*
 * Turns the bytes of a JWW file into a JwwDrawing. Data flows through three levels: parse_jww
 * loads the file, JwwParser hands the bytes to a Reader, and the Reader pulls little-endian values
 * through a Cursor that throws JwwError rather than read past the end. The format has no offsets
 * to seek by, so header, object list and block definitions must be consumed strictly in that
 * order, and one field of the wrong width misplaces everything after it. The version from the
 * header decides which fields exist later on. Class tags refer back to numbers handed out while
 * reading, so the Reader's class map and running index must stay in step with the file.
 */
#include "modules/io/jww_reader/jww_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "core/base/log.h"
#include "dxf/io/tag_reader.h"
#include "modules/io/jww_reader/jww_text.h"

namespace pelmio {

namespace {

/// The record classes the tags name.
enum class RecordClass { Sen, Enko, Ten, Moji, Solid, Block, Sunpou, List };

// An exact, case-sensitive match. An unknown name gives nothing, which read_body turns into an
// error, because the length of an unknown record cannot be known and so it cannot be skipped.
std::optional<RecordClass> record_class(std::string_view name) {
    static const std::pair<std::string_view, RecordClass> NAMES[] = {
        {"CDataSen", RecordClass::Sen},     {"CDataEnko", RecordClass::Enko},   {"CDataTen", RecordClass::Ten},
        {"CDataMoji", RecordClass::Moji},   {"CDataSolid", RecordClass::Solid}, {"CDataBlock", RecordClass::Block},
        {"CDataSunpou", RecordClass::Sunpou}, {"CDataList", RecordClass::List}};
    for (const auto& [text, kind] : NAMES)
        if (text == name) return kind;
    return std::nullopt;
}

/// Candidate widths of a block definition's time field, in the order tried.
constexpr std::size_t TIME_FIELD_WIDTHS[] = {4, 12, 8, 16, 0};
// Counted in raw bytes, so a wide name reaches the limit at 125 UTF-16 units.
constexpr std::size_t MAX_LIST_NAME_BYTES = 250;
// A larger count makes try_width reject the width it is trying; it is not an error by itself.
constexpr std::uint32_t MAX_LIST_COUNT = 5000000;
/// No record that is kept is shorter: a tag, the oldest base and a point's body.
constexpr std::size_t MIN_RECORD_BYTES = 2 + 13 + 20;

// Each byte from 0x80 up becomes U+FFFD, so a damaged class name is still valid UTF-8 when it
// appears in an error message, and it can match none of the known names.
std::string ascii_name(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x80) {
            out += c;
        } else {
            out += "\xEF\xBF\xBD";
        }
    }
    return out;
}

} // namespace

// The variant holds some records by value and others by unique_ptr; the requires test picks the
// matching access at compile time. A pointer alternative must not be null. The reference lives
// only as long as the record.
const JwwBase& base_of(const JwwRecord& record) {
    return std::visit(
        [](const auto& r) -> const JwwBase& {
            if constexpr (requires { r->base; }) {
                return r->base;
            } else {
                return r.base;
            }
        },
        record);
}

// Code 3 has no case of its own: it gets its 420 × 297 from the default branch, as do the unlisted
// codes such as 5 to 7.
std::pair<double, double> paper_size(int zumen) {
    switch (zumen) {
    case 0: return {1189.0, 841.0};
    case 1: return {841.0, 594.0};
    case 2: return {594.0, 420.0};
    case 4: return {297.0, 210.0};
    case 8: return {1682.0, 1189.0};
    case 9: return {2378.0, 1682.0};
    case 10: return {3364.0, 2378.0};
    case 11: return {4756.0, 3364.0};
    case 12: return {10000.0, 7071.0};
    case 13: return {50000.0, 35355.0};
    case 14: return {100000.0, 70711.0};
    default: return {420.0, 297.0};
    }
}

// Takes a signed index so that a negative group can be tested before the cast to size_t. NaN and
// infinity also give 1.0, so callers can divide by the result.
double JwwDrawing::scale_of(long long group) const {
    if (group < 0 || group >= static_cast<long long>(groups.size())) return 1.0;
    const double scale = groups[static_cast<std::size_t>(group)].scale;
    return std::isfinite(scale) && scale > 0.0 ? scale : 1.0;
}

namespace {

/// A position over the file's bytes; every read checks the end first.
struct Cursor {
    std::string_view data;
    std::size_t pos = 0;

    bool at_end() const noexcept { return pos >= data.size(); }
    std::size_t left() const noexcept { return pos < data.size() ? data.size() - pos : 0; }

    // Compares with the bytes left instead of computing pos + k, which could wrap around for a
    // huge length taken from the file.
    void need(std::size_t k) const {
        if (k > left())
            throw JwwError("ファイルが途中で終わっています (offset " + std::to_string(pos) + ", 要求 " + std::to_string(k) +
                           " byte)");
    }
    // Returns a view into the file's bytes, not a copy, and moves the cursor only after the check:
    // a failed read leaves the position where it was.
    std::string_view take(std::size_t k) {
        need(k);
        const std::string_view out = data.substr(pos, k);
        pos += k;
        return out;
    }
    void skip(std::size_t k) { take(k); }
    std::uint8_t byte() { return static_cast<std::uint8_t>(take(1)[0]); }
    // Put together byte by byte, so the result does not depend on the host's byte order: 5E 01
    // gives 0x015E = 350.
    std::uint16_t word() {
        const std::string_view b = take(2);
        return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[0]) | (static_cast<std::uint8_t>(b[1]) << 8));
    }
    std::uint32_t dword() {
        const std::string_view b = take(4);
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[static_cast<std::size_t>(i)]);
        return v;
    }
    // The eight bytes are gathered into an integer first and then copied with memcpy, which
    // reinterprets the bits as an IEEE double without breaking aliasing or alignment rules.
    double real() {
        const std::string_view b = take(8);
        std::uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<std::uint8_t>(b[static_cast<std::size_t>(i)]);
        double v = 0.0;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    /// An MFC list count: a WORD, or 0xFFFF and the real count as a DWORD.
    std::uint32_t count() {
        const std::uint16_t n = word();
        return n == 0xFFFF ? dword() : n;
    }
    /// An MFC string's raw bytes; `wide` tells the Unicode marker was met.
    CStringBytes cstring() {
        // The length grows in steps: one byte, then a WORD after 0xFF, then a DWORD after 0xFFFF.
        // So 05 means 5 bytes and FF 2C 01 means 300. FF FE FF is the Unicode marker, after which
        // the length starts over: FF FE FF 03 means 3 UTF-16 units, hence 6 bytes.
        std::uint32_t n = byte();
        if (n == 0xFF) {
            n = word();
            if (n == 0xFFFE) {
                n = byte();
                if (n == 0xFF) {
                    n = word();
                    if (n == 0xFFFF) n = dword();
                }
                return {take(static_cast<std::size_t>(n) * 2), true};
            }
            if (n == 0xFFFF) n = dword();
        }
        return {take(n), false};
    }
};

/// The reader of one parse: the cursor, the class map and the drawing.
class Reader {
public:
    Reader(std::string_view data, JwwDrawing& out) : _out(out) { _c.data = data; }

    void parse() {
        read_header();
        const std::uint32_t n = _c.count();
        // The count is the file's word: room is made only for as many
        // objects as the bytes still there can hold.
        _out.entities.reserve(std::min<std::size_t>(n, _c.left() / MIN_RECORD_BYTES));
        // Null objects and back references use up one turn of the count although nothing is stored
        // for them, so entities may end up shorter than n.
        for (std::uint32_t i = 0; i < n; ++i) {
            if (_c.at_end()) {
                _out.warnings.emplace_back("図形リストがファイル末尾で途切れています");
                break;
            }
            store(read_object(0));
        }
        // A file that ends right after the object list is accepted as one without block
        // definitions.
        if (_c.at_end()) return;
        std::uint32_t m = 0;
        // Reached with bytes left but too few for a count: a single trailing byte, or 0xFFFF
        // without a full DWORD behind it. The objects read so far are kept.
        try {
            m = _c.count();
        } catch (const JwwError&) {
            log_caught("jww", "the count of block definitions could not be read, none are read");
            m = 0;
        }
        for (std::uint32_t i = 0; i < m; ++i) {
            if (_c.at_end()) {
                _out.warnings.emplace_back("ブロック定義リストがファイル末尾で途切れています");
                break;
            }
            store(read_object(0));
        }
    }

private:
    // Sorts by type, not by the list the record came from: a block definition goes to the map in
    // either list. A later definition with the same number replaces the earlier one.
    void store(std::optional<JwwRecord> record) {
        if (!record) return;
        if (auto* def = std::get_if<std::unique_ptr<BlockDef>>(&*record)) {
            const std::uint32_t number = (*def)->number;
            _out.blocks[number] = std::move(*def);
        } else {
            _out.entities.push_back(std::move(*record));
        }
    }

    std::string text(const CStringBytes& s) const { return decode_cstring(s); }

    void read_header() {
        if (_c.take(8) != JWW_SIGNATURE) throw JwwError("JWW ファイルではありません (先頭が JwwData. ではない)");
        const std::uint32_t version = _c.dword();
        // Accepts 230 and everything from 300 on. Versions 231 to 299 are refused because the
        // branches below only know the layouts of 230 and of 300 and later.
        if (version != 230 && version < 300) throw JwwError("未対応の JWW 内部版数 " + std::to_string(version));
        _version = version;
        _out.version = static_cast<int>(version);
        _out.memo = text(_c.cstring());
        _out.zumen = static_cast<int>(_c.dword());
        _out.write_glay = static_cast<int>(_c.dword());
        for (LayerGroup& g : _out.groups) {
            g.state = _c.dword();
            g.write_lay = _c.dword();
            g.scale = _c.real();
            g.protect = _c.dword();
            for (std::size_t l = 0; l < 16; ++l) {
                g.lay_state[l] = _c.dword();
                g.lay_protect[l] = _c.dword();
            }
        }
        _c.skip(156);
        // Names are stored apart from the states above: first the 16 layer names of every group,
        // then the 16 group names. The two loops cannot be merged.
        for (LayerGroup& g : _out.groups)
            for (std::string& name : g.lay_names) name = text(_c.cstring());
        for (LayerGroup& g : _out.groups) g.name = text(_c.cstring());
        _c.skip(28);
        if (version >= 300) _c.skip(16);
        _c.skip(52);
        if (version >= 300) {
            _c.skip(276);
            // Integer division drops the last decimal digit: 57 gives 5.
            _out.text_last = static_cast<int>(_c.dword() / 10);
        }
        if (version == 230) _c.skip(96);
        _c.skip(88);
        // Ten entries are stored, but pen 0 is not kept. Its colour and width must still be read
        // before the continue, or all later pens would shift by one.
        for (int pen = 0; pen <= 9; ++pen) {
            const Rgb rgb = colorref(_c.dword());
            const int width = static_cast<int>(_c.dword());
            if (pen == 0) continue;
            _out.pen_rgb[pen] = rgb;
            _out.pen_width[pen] = width;
        }
        _c.skip(160);
        _c.skip(300);
        _out.bitmap_first = static_cast<int>(_c.dword());
        _out.reverse_draw = static_cast<int>(_c.dword());
        _c.skip(8);
        _out.print_layer_order = static_cast<int>(_c.dword());
        _out.print_color_order = static_cast<int>(_c.dword());
        _c.skip(112);
        if (version >= 420) {
            // These 257 colours share the maps with pens 1 to 9 under the keys 100 to 356, so the
            // two ranges cannot collide.
            for (int n = 0; n < 257; ++n) {
                const Rgb rgb = colorref(_c.dword());
                _out.pen_rgb[100 + n] = rgb;
                _out.pen_width[100 + n] = static_cast<int>(_c.dword());
            }
            // The strings are read only to get past them: their length is known only from their
            // own prefix, so a fixed skip would not do.
            for (int n = 0; n < 257; ++n) {
                _c.cstring();
                _c.skip(16);
            }
            _c.skip(528);
            for (int n = 0; n < 33; ++n) {
                _c.cstring();
                _c.skip(84);
            }
        }
        _c.skip(380);
    }

    // The lowest byte is red and the highest is ignored: 0x00FF8000 gives r 0, g 128, b 255.
    static Rgb colorref(std::uint32_t v) {
        return {static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF)};
    }

    /// A tag and the object it introduces; nothing for a null object or a
    /// reference to an earlier one.
    std::optional<JwwRecord> read_object(int nesting) {
        // Numbering follows the MFC archive: classes and objects share one sequence starting at 1.
        // A new class takes two numbers, its own and its first object's; each further object takes
        // one. If the first object is a CDataSen, the class is 1 and the next free number 3. A
        // second one, tagged 0x8001, moves it to 4, which the next new class then gets.
        const std::uint16_t tag = _c.word();
        std::uint32_t index = 0;
        if (tag == 0x0000) return std::nullopt;
        if (tag == 0xFFFF) {
            // The class's schema number, which is read past and not used.
            _c.word();
            const std::uint16_t length = _c.word();
            const std::string name = ascii_name(_c.take(length));
            index = _next_index;
            _classes[index] = name;
            _next_index += 2;
            return read_body(name, nesting);
        }
        // The long form for indexes that do not fit in 15 bits: the DWORD's top bit plays the part
        // that 0x8000 plays in a short tag. Without that bit it is a reference to an earlier
        // object, which has no body to read.
        if (tag == 0x7FFF) {
            const std::uint32_t d = _c.dword();
            if ((d & 0x80000000u) == 0) return std::nullopt;
            index = d & 0x7FFFFFFFu;
        } else if (tag & 0x8000) {
            index = tag & 0x7FFFu;
        } else {
            return std::nullopt;
        }
        const auto found = _classes.find(index);
        if (found == _classes.end())
            throw JwwError("未知のクラス索引 " + std::to_string(index) + " (offset " + std::to_string(_c.pos) + ")");
        // Advanced before the body is read, because the members of a block definition take the
        // numbers that follow their parent's. Advancing afterwards would give classes first met
        // inside the block the wrong index.
        _next_index += 1;
        return read_body(found->second, nesting);
    }

    JwwRecord read_body(const std::string& name, int nesting) {
        // Counts tagged objects at every nesting level, block definitions included. The lines,
        // texts and points inside a dimension are not counted, since they are read without a tag.
        ++_out.counts[name];
        const std::optional<RecordClass> kind = record_class(name);
        if (!kind) throw JwwError("未対応のデータクラス " + name + " (offset " + std::to_string(_c.pos) + ")");
        switch (*kind) {
        case RecordClass::Sen: return read_sen();
        case RecordClass::Enko: return read_enko();
        case RecordClass::Ten: return read_ten();
        case RecordClass::Moji: return std::make_unique<Moji>(read_moji());
        case RecordClass::Solid: return read_solid();
        case RecordClass::Block: return read_block_ref();
        case RecordClass::Sunpou: return read_sunpou();
        case RecordClass::List: return read_list(nesting);
        }
        throw JwwError("未対応のデータクラス " + name + " (offset " + std::to_string(_c.pos) + ")");
    }

    // 13 bytes up to version 350 and 15 from 351 on, when the pen width is stored; before that it
    // stays 0.
    JwwBase read_base() {
        JwwBase b;
        b.group = _c.dword();
        b.pen_style = _c.byte();
        b.pen_color = _c.word();
        if (_version >= 351) b.pen_width = _c.word();
        b.layer = _c.word();
        b.glayer = _c.word();
        b.flags = _c.word();
        return b;
    }

    Sen read_sen() {
        Sen s;
        s.base = read_base();
        s.x1 = _c.real();
        s.y1 = _c.real();
        s.x2 = _c.real();
        s.y2 = _c.real();
        return s;
    }

    Enko read_enko() {
        Enko e;
        e.base = read_base();
        e.cx = _c.real();
        e.cy = _c.real();
        e.r = _c.real();
        e.start = _c.real();
        e.sweep = _c.real();
        e.tilt = _c.real();
        e.ratio = _c.real();
        e.full = _c.dword();
        return e;
    }

    Ten read_ten() {
        Ten t;
        t.base = read_base();
        t.x = _c.real();
        t.y = _c.real();
        t.kariten = _c.dword();
        // Only points with pen style 100 carry these 20 further bytes; for the others the struct's
        // defaults stand.
        if (t.base.pen_style == 100) {
            t.code = _c.dword();
            t.angle = _c.real();
            t.scale = _c.real();
        }
        return t;
    }

    Moji read_moji() {
        Moji m;
        m.base = read_base();
        m.x1 = _c.real();
        m.y1 = _c.real();
        m.x2 = _c.real();
        m.y2 = _c.real();
        m.shu = _c.dword();
        m.size_x = _c.real();
        m.size_y = _c.real();
        m.kankaku = _c.real();
        m.angle_deg = _c.real();
        m.font = text(_c.cstring());
        m.text = text(_c.cstring());
        return m;
    }

    Solid read_solid() {
        Solid s;
        s.base = read_base();
        for (auto& [x, y] : s.points) {
            x = _c.real();
            y = _c.real();
        }
        if (s.base.pen_color == 10) s.rgb = _c.dword();
        return s;
    }

    BlockRef read_block_ref() {
        BlockRef b;
        b.base = read_base();
        b.x = _c.real();
        b.y = _c.real();
        b.sx = _c.real();
        b.sy = _c.real();
        b.rot = _c.real();
        b.number = _c.dword();
        return b;
    }

    std::unique_ptr<Sunpou> read_sunpou() {
        auto d = std::make_unique<Sunpou>();
        d->base = read_base();
        d->sen = read_sen();
        d->moji = read_moji();
        // The parts of a dimension follow one another without tags, each with a full base of its
        // own. Below version 420 the record ends after the text, so ho1 and ho2 stay unset and
        // tens stays empty.
        if (_version >= 420) {
            d->sxf_mode = _c.word();
            d->ho1 = read_sen();
            d->ho2 = read_sen();
            for (int i = 0; i < 4; ++i) d->tens.push_back(read_ten());
        }
        return d;
    }

    /// Whether a tag that may start an object lies at `pos`.
    bool valid_tag_at(std::size_t pos) const {
        // The end of the data counts as valid, since an empty block definition may be the last
        // thing in the file; a single leftover byte does not. Tags for back references to objects
        // are rejected here although read_object accepts them, which makes a wrong width less
        // likely to pass.
        if (pos >= _c.data.size()) return true;
        if (_c.data.size() - pos < 2) return false;
        const std::uint16_t w = static_cast<std::uint16_t>(static_cast<std::uint8_t>(_c.data[pos]) |
                                                           (static_cast<std::uint8_t>(_c.data[pos + 1]) << 8));
        if (w == 0x0000 || w == 0xFFFF || w == 0x7FFF) return true;
        return (w & 0x8000) && _classes.count(w & 0x7FFFu) != 0;
    }

    /// Tries one time-field width from `p`; the cursor after the count when it fits.
    std::optional<std::pair<CStringBytes, std::uint32_t>> try_width(std::size_t p, std::size_t w) {
        // The min keeps the unsigned subtraction from wrapping if p lies beyond the end.
        if (w > _c.data.size() - std::min(p, _c.data.size())) return std::nullopt;
        // Each attempt starts again from p, so it does not matter where a failed one left the
        // cursor. After a fit it stands on the first member's tag, or, with a count of 0, on
        // whatever follows the definition.
        _c.pos = p + w;
        try {
            const CStringBytes name = _c.cstring();
            if (name.bytes.size() > MAX_LIST_NAME_BYTES || !is_clean_name(name)) return std::nullopt;
            const std::uint32_t n = _c.count();
            if (n > MAX_LIST_COUNT || !valid_tag_at(_c.pos)) return std::nullopt;
            return std::make_pair(name, n);
        } catch (const JwwError&) { // boundary: a width that does not parse is one that does not fit
            return std::nullopt;
        }
    }

    std::unique_ptr<BlockDef> read_list(int nesting) {
        // The object lists start at nesting 0, so levels 0 to 63 are read and the 64th level
        // inward is refused before anything of it is read.
        if (nesting >= JWW_MAX_BLOCK_NESTING)
            throw JwwError("ブロック定義の入れ子が " + std::to_string(JWW_MAX_BLOCK_NESTING) +
                           " 段を超えています (offset " + std::to_string(_c.pos) + ")");
        auto def = std::make_unique<BlockDef>();
        def->base = read_base();
        def->number = _c.dword();
        def->referred = _c.dword();
        const std::size_t p = _c.pos;
        std::optional<std::pair<CStringBytes, std::uint32_t>> found;
        std::size_t width = 0;
        // The first width that fits wins, so the order matters: the usual 4 is tried first, and a
        // fit there is never compared with the others.
        for (std::size_t w : TIME_FIELD_WIDTHS) {
            found = try_width(p, w);
            if (found) {
                width = w;
                break;
            }
        }
        if (!found) {
            _c.pos = p;
            throw JwwError("ブロック定義の見出しを解釈できません (offset " + std::to_string(p) + ")");
        }
        // "list_gap" holds the width found, not a number of objects, and its presence also keeps
        // the warning to one per drawing. A width of 0 works too, since the key is tested and not
        // the value.
        if (width != 4 && _out.counts.count("list_gap") == 0) {
            _out.warnings.push_back("ブロック定義の時刻欄が " + std::to_string(width) + " バイト (通常 4) — 自動判定で読みました");
            _out.counts["list_gap"] = static_cast<long long>(width);
        }
        std::string name = text(found->first);
        // "ABC@@1" becomes "ABC". The cut is made after decoding because in cp932 the second byte
        // of a character can be 0x40, the code of "@".
        if (const std::size_t cut = name.find("@@"); cut != std::string::npos) name.resize(cut);
        def->name = std::move(name);
        for (std::uint32_t i = 0; i < found->second; ++i) {
            // A definition nested in this one stays among its members; it does not pass through
            // store and so is not entered in the drawing's block map.
            if (std::optional<JwwRecord> member = read_object(nesting + 1)) def->entities.push_back(std::move(*member));
        }
        return def;
    }

    JwwDrawing& _out;
    Cursor _c;
    // Set by read_header before any record is read; read_base and read_sunpou choose their layout
    // by it.
    std::uint32_t _version = 0;
    std::map<std::uint32_t, std::string> _classes;
    std::uint32_t _next_index = 1;
};

} // namespace

JwwParser::JwwParser(std::string_view data) : _data(data) {}

JwwDrawing JwwParser::parse() {
    JwwDrawing drawing;
    // The Reader fills the local drawing by reference. If it throws, the half-filled drawing is
    // destroyed here.
    Reader(_data, drawing).parse();
    return drawing;
}

JwwDrawing parse_jww(const std::string& path) {
    // Goes through u8string so that the path is taken as UTF-8; a plain std::string would be read
    // in the system's narrow encoding on Windows.
    const std::filesystem::path file(std::u8string(path.begin(), path.end()));
    // Kept in a named variable because the parser holds only a view of it. The drawing owns its
    // strings, so it can outlive these bytes.
    const std::string bytes = dxf::read_file_bytes(file);
    return JwwParser(bytes).parse();
}

} // namespace pelmio
