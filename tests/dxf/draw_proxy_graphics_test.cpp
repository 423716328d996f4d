/*
 * Checks the decoding and drawing of proxy graphics, the binary pictures stored with entities.
 * Stream assembles such a byte stream command by command, and Bits packs the bit-coded payload of
 * one command kind. Some tests pass the bytes straight to decode_proxy_graphic; others let
 * proxy_document wrap them as hex chunks in a small DXF file, so that the loader, the Frontend and
 * in one case the writer handle them too. Faulty streams must keep what came before the fault and
 * report it through an error, a skip or a load note.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>

#include "corpus_files.h"
#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/draw/frontend.h"
#include "dxf/draw/proxy_graphics.h"
#include "dxf/draw/recording_backend.h"
#include "dxf/errors.h"

using namespace pelmio::dxf;
namespace fs = std::filesystem;

namespace {

/// Builds a proxy graphic stream the way an application writes one.
class Stream {
public:
    // Writes the low byte first on any host. The cast to unsigned makes the shift work on the
    // plain bit pattern, so -5 goes out as FB FF FF FF. Like the other writers it returns the
    // stream, so a command reads as one chain.
    Stream& i32(std::int32_t v) {
        for (int i = 0; i < 4; ++i) _body.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
        return *this;
    }
    Stream& f64(double v) {
        std::uint64_t bits;
        // memcpy takes the bit pattern without breaking the aliasing rules; 1.0 ends up as six
        // zero bytes followed by F0 3F.
        std::memcpy(&bits, &v, 8);
        for (int i = 0; i < 8; ++i) _body.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        return *this;
    }
    Stream& vec(Vec3 p) { return f64(p.x).f64(p.y).f64(p.z); }
    // The zero terminator is written before the padding, and the padding counts from the start of
    // the command body, not of the text. After 96 bytes of other fields, "AB" takes four bytes:
    // two letters, the terminator and one more zero.
    Stream& str(const std::string& s) {
        for (char c : s) _body.push_back(static_cast<std::uint8_t>(c));
        _body.push_back(0);
        while (_body.size() % 4) _body.push_back(0);
        return *this;
    }
    // Each UTF-16 unit goes out low byte first, with a two-byte terminator. After an aligned
    // start, two characters take 4 + 2 bytes and two more of padding, eight in all.
    Stream& ustr(const std::u16string& s) {
        for (char16_t c : s) {
            _body.push_back(static_cast<std::uint8_t>(c & 0xff));
            _body.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        _body.push_back(0);
        _body.push_back(0);
        while (_body.size() % 4) _body.push_back(0);
        return *this;
    }
    // Adds neither terminator nor padding, which lets a test leave a string open or give a command
    // an odd length.
    Stream& raw(const std::vector<std::uint8_t>& b) {
        _body.insert(_body.end(), b.begin(), b.end());
        return *this;
    }
    /// Starts a command; `end` appends it with its size.
    Stream& begin(std::int32_t type) {
        // The values of the last command stay in _body until this clears them, so each command
        // must start here.
        _body.clear();
        _type = type;
        return *this;
    }
    Stream& end() {
        // The size counts its own eight-byte head of size and type. A polyline with two points has
        // 4 bytes of count and 48 of coordinates, so its size is 60.
        const std::int32_t size = static_cast<std::int32_t>(_body.size() + 8);
        std::vector<std::uint8_t> head;
        for (std::int32_t v : {size, _type})
            for (int i = 0; i < 4; ++i) head.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
        _bytes.insert(_bytes.end(), head.begin(), head.end());
        _bytes.insert(_bytes.end(), _body.begin(), _body.end());
        ++_count;
        return *this;
    }
    // Puts the total size and the command count in front; the total includes these eight bytes, so
    // two 60-byte commands give 128. A command not yet closed with end is left out. Nothing is
    // changed, so a test can call it more than once.
    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> out;
        const std::int32_t total = static_cast<std::int32_t>(_bytes.size() + 8);
        for (std::int32_t v : {total, _count})
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
        out.insert(out.end(), _bytes.begin(), _bytes.end());
        return out;
    }

private:
    // _bytes holds the finished commands with their heads, _body the values of the command being
    // written.
    std::vector<std::uint8_t> _bytes, _body;
    std::int32_t _type = 0;
    std::int32_t _count = 0;
};

/// Bit-coded values, most significant bit first.
class Bits {
public:
    // Writes the low n bits of v, highest first. A zero byte is added whenever the bit count is a
    // multiple of eight, so values run across byte borders: after two bits, an eight-bit value
    // fills the other six of that byte and two of the next.
    Bits& put(unsigned v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (_bit % 8 == 0) _bytes.push_back(0);
            if ((v >> i) & 1u) _bytes.back() |= static_cast<std::uint8_t>(0x80u >> (_bit % 8));
            ++_bit;
        }
        return *this;
    }
    Bits& rc(unsigned v) { return put(v & 0xff, 8); }
    // Eight bytes, low byte first, starting at whatever bit position the last value ended.
    Bits& rd(double v) {
        std::uint64_t b;
        std::memcpy(&b, &v, 8);
        for (int i = 0; i < 8; ++i) rc(static_cast<unsigned>(b >> (8 * i)));
        return *this;
    }
    // Two zero bits announce a 16-bit value, low byte first; 512 goes out as 00 02. rc masks to
    // eight bits, so neither half needs a mask here.
    Bits& bs_short(unsigned v) { return put(0, 2).rc(v).rc(v >> 8); }
    // The prefix 01 announces a single byte, so a value above 255 would lose its upper bits.
    Bits& bl_char(unsigned v) { return put(1, 2).rc(v); }
    const std::vector<std::uint8_t>& bytes() const { return _bytes; }

private:
    std::vector<std::uint8_t> _bytes;
    // Bits written so far; the remainder by eight places the next bit within its byte.
    std::size_t _bit = 0;
};

std::string to_hex(const std::vector<std::uint8_t>& b) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t x : b) {
        s.push_back(digits[x >> 4]);
        s.push_back(digits[x & 15]);
    }
    return s;
}

/// A stream with one command of every kind the decoder draws.
/// Whether every coordinate and size of a decoded primitive is a number.
bool is_finite(const ProxyPrimitive& p) {
    // all_of is true for an empty list, so a primitive that leaves its points or path empty passes
    // on that part. The text fields are tested for every kind.
    auto finite = [](const std::vector<Vec3>& points) {
        return std::all_of(points.begin(), points.end(), [](const Vec3& v) { return v.is_finite(); });
    };
    const ProxyText& t = p.text;
    return finite(p.points) && finite(p.path.control_vertices()) &&
           finite({t.position, t.normal, t.direction}) && std::isfinite(t.height) && std::isfinite(t.width_factor) &&
           std::isfinite(t.oblique);
}

// The order matters: colours, fill and matrix hold for the commands after them until changed, so
// each has to stand before the shapes it should affect. Fill is switched off again before the
// circle for that reason.
std::vector<std::uint8_t> sample_stream() {
    Stream s;
    s.begin(1).vec({0, 0, 0}).vec({20, 20, 0}).end();                                        // extents
    s.begin(14).i32(1).end();                                                                // colour red
    s.begin(6).i32(3).vec({0, 0, 0}).vec({10, 0, 0}).vec({10, 10, 0}).end();                 // polyline
    s.begin(20).i32(1).end();                                                                // fill on
    s.begin(7).i32(3).vec({0, 0, 0}).vec({4, 0, 0}).vec({0, 4, 0}).end();                    // polygon
    s.begin(20).i32(0).end();                                                                // fill off
    s.begin(2).vec({5, 5, 0}).f64(2).vec({0, 0, 1}).end();                                   // circle
    s.begin(4).vec({0, 0, 0}).f64(1).vec({0, 0, 1}).vec({1, 0, 0}).f64(std::numbers::pi / 2).i32(0).end(); // arc
    // The value does not fit a positive 32-bit integer, so it is written as unsigned and cast. The
    // decoding test expects its low 24 bits, 0x102030, back as the true colour.
    s.begin(22).i32(static_cast<std::int32_t>(0xC2102030u)).end();                           // true colour
    // Three vertices, then a face list of four integers: the corner count 3 and the vertex indices
    // 0, 1 and 2.
    s.begin(9).i32(3).vec({0, 0, 0}).vec({1, 0, 0}).vec({0, 1, 0}).i32(4).i32(3).i32(0).i32(1).i32(2).end(); // shell
    s.begin(29);
    // The matrix goes row by row, with the shift of 100 at the end of the first row.
    for (double v : {1.0, 0.0, 0.0, 100.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0}) s.f64(v);
    s.end();                                                                                 // push: move by 100 in x
    s.begin(6).i32(2).vec({0, 0, 0}).vec({1, 0, 0}).end();
    s.begin(31).end();                                                                       // pop
    s.begin(36).vec({1, 2, 0}).vec({0, 0, 1}).vec({0, 1, 0}).f64(2.5).f64(1).f64(0).ustr(u"日本").end();
    s.begin(10).vec({0, 0, 0}).vec({0, 0, 1}).vec({1, 0, 0}).f64(1).f64(1).f64(0).str("AB").end();
    // A closed lightweight polyline (0,0) (10,0) (10.25,5) in the bit coding.
    Bits b;
    // Flags and a count of three vertices come first. Only the first vertex is stored whole; each
    // later coordinate starts with a two-bit code saying how it relates to the one before.
    b.bs_short(512).bl_char(3).rd(0).rd(0);
    b.put(3, 2).rd(10).put(0, 2);                                     // x fully, y as the previous
    // As a double, 10 has the bytes 00 00 00 00 00 00 24 40 from low to high, and setting byte 5
    // to 80 gives 10.25. The six bytes written here are bytes 4 and 5 first, then bytes 0 to 3.
    b.put(2, 2).rc(0x00).rc(0x80).rc(0).rc(0).rc(0).rc(0).put(3, 2).rd(5); // x: 10 with bytes 4,5 replaced
    // The length is given in whole bytes, 43 for 340 bits, so the last four bits are unused.
    s.begin(33).i32(static_cast<std::int32_t>(b.bytes().size())).raw(b.bytes()).end();
    return s.bytes();
}

} // namespace

TEST(ProxyGraphics, DecodesEveryDrawingCommand) {
    const ProxyGraphic g = decode_proxy_graphic(sample_stream());
    EXPECT_EQ(g.error, "");
    ASSERT_TRUE(g.extents);
    EXPECT_TRUE(g.extents->second.is_close({20, 20, 0}));
    using K = ProxyPrimitive::Kind;
    std::vector<K> kinds;
    for (const ProxyPrimitive& p : g.primitives) kinds.push_back(p.kind);
    // Extents, colours, fill switches and matrix commands add no primitive, so nine remain. The
    // assertion stops the test before the indexing below can run past the list.
    ASSERT_EQ(kinds, (std::vector<K>{K::PATH, K::POLYGON, K::PATH, K::PATH, K::LINES, K::PATH, K::TEXT, K::TEXT, K::PATH}));
    const auto& prims = g.primitives;
    EXPECT_EQ(prims[0].attributes.color, 1);
    EXPECT_TRUE(prims[0].path.end().is_close({10, 10, 0}));
    EXPECT_FALSE(prims[0].filled);
    EXPECT_TRUE(prims[1].filled); // fill on for the polygon
    EXPECT_FALSE(prims[2].filled);
    EXPECT_NEAR(prims[2].path.bbox().extmax().x, 7.0, 1e-6); // circle of radius 2 at (5, 5)
    EXPECT_TRUE(prims[3].path.start().is_close({1, 0, 0}, 1e-9)); // quarter arc from 0° to 90°
    EXPECT_TRUE(prims[3].path.end().is_close({0, 1, 0}, 1e-9));
    EXPECT_EQ(prims[4].attributes.true_color, 0x102030u);
    EXPECT_EQ(prims[4].points.size(), 6u); // a triangle's three edges
    EXPECT_TRUE(prims[5].path.start().is_close({100, 0, 0})); // moved by the pushed matrix
    EXPECT_EQ(prims[6].text.text, "日本");
    EXPECT_DOUBLE_EQ(prims[6].text.height, 2.5);
    EXPECT_TRUE(prims[6].text.direction.is_close({0, 1, 0}));
    EXPECT_EQ(prims[7].text.text, "AB");
    // The outline has straight sides, so its control vertices are the decoded corners themselves.
    const std::vector<Vec3> lw = prims[8].path.control_vertices();
    ASSERT_GE(lw.size(), 3u);
    EXPECT_TRUE(lw[1].is_close({10, 0, 0}));
    EXPECT_TRUE(lw[2].is_close({10.25, 5, 0}));
    EXPECT_TRUE(prims[8].path.end().is_close({0, 0, 0})); // closed
}

TEST(ProxyGraphics, MalformedStreamsStopSafelyAndKeepWhatCameBefore) {
    // Puts the faulty command between two good polylines that end at x = 1 and x = 2, so the end
    // point shows which of them was decoded.
    auto with_bad_command = [](auto&& add_bad) {
        Stream s;
        s.begin(6).i32(2).vec({0, 0, 0}).vec({1, 0, 0}).end();
        add_bad(s);
        s.begin(6).i32(2).vec({0, 0, 0}).vec({2, 0, 0}).end();
        return s.bytes();
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // Each case spoils the contents of one command while the sizes in the heads stay right. A
    // count of a million stands before a single vertex, and a 70000 × 70000 mesh needs 4.9 billion
    // vertices, more than 32 bits can count.
    std::vector<Case> cases = {
        {"count beyond data", with_bad_command([](Stream& s) { s.begin(6).i32(1000000).vec({0, 0, 0}).end(); })},
        {"negative count", with_bad_command([](Stream& s) { s.begin(7).i32(-5).end(); })},
        {"not a number", with_bad_command([](Stream& s) { s.begin(2).vec({0, 0, 0}).f64(std::nan("")).vec({0, 0, 1}).end(); })},
        {"string without end", with_bad_command([](Stream& s) {
             // raw is used because str would add the terminating zero.
             s.begin(10).vec({}).vec({0, 0, 1}).vec({1, 0, 0}).f64(1).f64(1).f64(0).raw({'A', 'B', 'C', 'D'}).end();
         })},
        {"shell vertex missing", with_bad_command([](Stream& s) {
             // The shell has one vertex, yet its face names the indices 0, 7 and 0.
             s.begin(9).i32(1).vec({}).i32(4).i32(3).i32(0).i32(7).i32(0).end();
         })},
        {"mesh larger than data", with_bad_command([](Stream& s) { s.begin(8).i32(70000).i32(70000).end(); })},
        {"lwpolyline bits end", with_bad_command([](Stream& s) { s.begin(33).i32(2).raw({0x40, 0x00, 0, 0}).end(); })},
    };
    for (const Case& c : cases) {
        const ProxyGraphic g = decode_proxy_graphic(c.bytes);
        EXPECT_NE(g.error, "") << c.name;
        ASSERT_GE(g.primitives.size(), 1u) << c.name; // the polyline before the fault
        EXPECT_TRUE(g.primitives[0].path.end().is_close({1, 0, 0})) << c.name;
        // Together with the check above this leaves exactly one primitive: the decoder must not
        // pick up again at the next command, although the size in the faulty head would lead
        // there.
        EXPECT_LE(g.primitives.size(), 1u) << c.name; // nothing after it
    }
    // A command whose size runs past the stream.
    std::vector<std::uint8_t> oversized = with_bad_command([](Stream& s) { s.begin(6).i32(0).end(); });
    // Offset 69 is the second byte of that size field. The size was 12, or 0x0C, and becomes
    // 0xFF0C, or 65292, in a stream of 140 bytes.
    oversized[8 + 60 + 1] = 0xff; // size of the second command (the first takes 60 bytes)
    EXPECT_NE(decode_proxy_graphic(oversized).error, "");
    // Every cut of a good stream keeps a beginning of the whole picture; every
    // single flipped byte decodes to finite geometry only.
    const std::vector<std::uint8_t> good = sample_stream();
    const ProxyGraphic whole = decode_proxy_graphic(good);
    // The loop includes the empty input and stops one byte short of the full stream, so an error
    // is due each time.
    for (std::size_t n = 0; n < good.size(); ++n) {
        const ProxyGraphic g = decode_proxy_graphic(std::span(good.data(), n));
        // Asserted, since the loop below indexes the whole picture by k.
        ASSERT_LE(g.primitives.size(), whole.primitives.size()) << "cut at " << n;
        EXPECT_NE(g.error, "") << "a stream cut at " << n << " decodes without a word";
        for (std::size_t k = 0; k < g.primitives.size(); ++k)
            EXPECT_EQ(g.primitives[k].kind, whole.primitives[k].kind) << "cut at " << n << ", primitive " << k;
    }
    for (std::size_t i = 0; i < good.size(); ++i) {
        std::vector<std::uint8_t> bad = good;
        // The mask inverts four bits, so each byte really changes. No error is demanded here,
        // because a changed coordinate can still make a valid stream.
        bad[i] ^= 0xa5;
        for (const ProxyPrimitive& p : decode_proxy_graphic(bad).primitives) EXPECT_TRUE(is_finite(p)) << "flipped byte " << i;
    }
}

namespace {

/// A drawing with one proxy entity whose stream is `stream`, its byte count
/// `declared` (the stream's size when not given).
std::unique_ptr<Document> proxy_document(const std::vector<std::uint8_t>& stream,
                                         std::optional<std::size_t> declared = std::nullopt) {
    // The chunks are at most 127 bytes each, as writers store them.
    std::string chunks;
    const std::string hex = to_hex(stream);
    // Two hex digits stand for one byte, so 254 digits are 127 bytes. An empty stream gives no
    // chunk at all.
    for (std::size_t i = 0; i < hex.size(); i += 254) chunks += "310\n" + hex.substr(i, 254) + "\n";
    // The proxy entity comes first, so tests find it at the start of modelspace. Its own colour 3
    // differs from colour 7 of its layer 0, and BLUE is the second layer, with colour 5. The LINE
    // behind it shows that drawing goes on after the proxy.
    const std::string dxf = "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n2\n"
                            "0\nLAYER\n2\n0\n70\n0\n62\n7\n6\nCONTINUOUS\n"
                            "0\nLAYER\n2\nBLUE\n70\n0\n62\n5\n6\nCONTINUOUS\n0\nENDTAB\n0\nENDSEC\n"
                            "0\nSECTION\n2\nENTITIES\n"
                            "0\nACAD_PROXY_ENTITY\n5\n2A\n100\nAcDbEntity\n8\n0\n62\n3\n100\nAcDbProxyEntity\n90\n498\n91\n500\n92\n" +
                            std::to_string(declared.value_or(stream.size())) + "\n" + chunks + "93\n0\n94\n0\n"
                            "0\nLINE\n5\n2B\n100\nAcDbEntity\n8\n0\n100\nAcDbLine\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n"
                            "0\nENDSEC\n0\nEOF\n";
    return read_bytes(dxf);
}

} // namespace

TEST(ProxyGraphics, ProxyEntityDrawsItsPictureWithTheStreamAttributes) {
    Stream s;
    s.begin(6).i32(2).vec({0, 0, 0}).vec({5, 0, 0}).end(); // entity colour (green)
    // Layers are named by their position in the table counted from 0, so 1 is BLUE.
    s.begin(16).i32(1).end();                               // layer BLUE
    s.begin(14).i32(256).end();                             // BYLAYER
    s.begin(6).i32(2).vec({0, 1, 0}).vec({5, 1, 0}).end();
    s.begin(14).i32(0).end(); // BYBLOCK: the entity's own colour
    s.begin(6).i32(2).vec({0, 2, 0}).vec({5, 2, 0}).end();
    s.begin(23).i32(50).end(); // 0.50 mm
    s.begin(6).i32(2).vec({0, 3, 0}).vec({5, 3, 0}).end();
    auto doc = proxy_document(s.bytes());
    // The stream has 296 bytes and is stored as chunks of 127, 127 and 42, so this also tests that
    // they are joined in order.
    ASSERT_EQ(proxy_graphic_bytes(*doc->modelspace().begin()->get()), s.bytes());
    RenderContext ctx(doc.get());
    RecordingBackend out;
    Frontend fe(ctx, out);
    fe.draw_layout(*doc->layouts().modelspace());
    EXPECT_TRUE(fe.skipped().empty());
    ASSERT_EQ(out.records.size(), 5u); // four pieces of the picture, then the LINE
    EXPECT_EQ(out.records[0].props.color, "#00ff00");
    EXPECT_EQ(out.records[0].props.layer, "0");
    EXPECT_EQ(out.records[1].props.color, "#0000ff");
    EXPECT_EQ(out.records[1].props.layer, "BLUE");
    // The stream's layer is still BLUE here, but BYBLOCK takes colour 3 of the entity, not colour
    // 5 of the layer.
    EXPECT_EQ(out.records[2].props.color, "#00ff00");
    EXPECT_DOUBLE_EQ(out.records[3].props.lineweight, 0.5);
    EXPECT_EQ(out.records[3].props.handle, "2A"); // pickable as the proxy entity
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out.records[static_cast<std::size_t>(i)].entity_handle, "2A");

    // Switched off: the proxy draws nothing and is not reported.
    Configuration off;
    off.proxy_graphics = false;
    RecordingBackend out_off;
    // The context is shared, but this run has its own backend, so the single record expected below
    // is the LINE.
    Frontend fe_off(ctx, out_off, off);
    fe_off.draw_layout(*doc->layouts().modelspace());
    EXPECT_EQ(out_off.records.size(), 1u);
    EXPECT_TRUE(fe_off.skipped().empty());
}

TEST(ProxyGraphics, BrokenStreamDrawsItsGoodPartAndRecordsASkip) {
    Stream s;
    s.begin(6).i32(2).vec({0, 0, 0}).vec({5, 0, 0}).end();
    // The count promises 99 vertices and only one follows.
    s.begin(6).i32(99).vec({0, 0, 0}).end();
    auto doc = proxy_document(s.bytes());
    RenderContext ctx(doc.get());
    RecordingBackend out;
    Frontend fe(ctx, out);
    fe.draw_layout(*doc->layouts().modelspace());
    // The first polyline and the LINE: the fault ends the picture, not the drawing of the layout.
    EXPECT_EQ(out.records.size(), 2u);
    ASSERT_EQ(fe.skipped().size(), 1u);
    EXPECT_EQ(fe.skipped()[0].dxftype, "ACAD_PROXY_ENTITY");
    EXPECT_NE(fe.skipped()[0].reason.find("proxy graphics"), std::string::npos);
}

TEST(ProxyGraphics, AStreamTheFileCutShortEndsAfterItsWholeCommandsOnReading) {
    Stream s;
    s.begin(6).i32(2).vec({0, 0, 0}).vec({5, 0, 0}).end();
    s.begin(6).i32(2).vec({0, 1, 0}).vec({5, 1, 0}).end();
    const std::vector<std::uint8_t> whole = s.bytes();
    // The file keeps the first command and part of the second, and still
    // declares the whole size.
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + 8 + 60 + 20);
    auto doc = proxy_document(cut, whole.size());
    auto noted = [](Document& d, const std::string& text) {
        return std::any_of(d.load_notes().begin(), d.load_notes().end(),
                           [&](const std::string& n) { return n.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(noted(*doc, "ACAD_PROXY_ENTITY 2A has proxy graphics cut short (1 of 2 commands whole, 88 of 128 bytes)"));
    const EntityPtr proxy = *doc->modelspace().begin();
    const std::vector<std::uint8_t> kept = proxy_graphic_bytes(*proxy);
    // 8 + 60: the partial command is gone. The decoder finds no error below, so the size and count
    // in the stream head must have been brought into line with what remains.
    ASSERT_EQ(kept.size(), 68u);
    const ProxyGraphic g = decode_proxy_graphic(kept);
    EXPECT_EQ(g.error, "");
    ASSERT_EQ(g.primitives.size(), 1u);
    EXPECT_TRUE(g.primitives[0].path.end().is_close({5, 0, 0}));
    // Written and read again, the stream holds together without a repair.
    auto again = read_bytes(write_string(*doc));
    EXPECT_FALSE(noted(*again, "proxy graphics"));
    EXPECT_EQ(proxy_graphic_bytes(**again->modelspace().begin()), kept);

    // A stream cut inside its first command keeps an empty picture.
    const std::vector<std::uint8_t> stub(whole.begin(), whole.begin() + 8 + 20);
    auto empty = proxy_document(stub, whole.size());
    const std::vector<std::uint8_t> none = proxy_graphic_bytes(**empty->modelspace().begin());
    // Only the stream head is left, and it must decode as a valid picture with no commands.
    ASSERT_EQ(none.size(), 8u);
    const ProxyGraphic nothing = decode_proxy_graphic(none);
    EXPECT_EQ(nothing.error, "");
    EXPECT_TRUE(nothing.primitives.empty());

    // A whole stream is left as it came.
    auto fine = proxy_document(whole);
    EXPECT_FALSE(noted(*fine, "proxy graphics"));
    EXPECT_EQ(proxy_graphic_bytes(**fine->modelspace().begin()), whole);
}

TEST(ProxyGraphics, ProxyEntityWithoutPictureIsSkippedWithAReason) {
    auto doc = proxy_document({});
    RenderContext ctx(doc.get());
    RecordingBackend out;
    Frontend fe(ctx, out);
    fe.draw_layout(*doc->layouts().modelspace());
    // One skip only, since the LINE after the proxy is drawn. Unlike a picture switched off by the
    // configuration, a missing one is reported.
    ASSERT_EQ(fe.skipped().size(), 1u);
    EXPECT_NE(fe.skipped()[0].reason.find("without proxy graphics"), std::string::npos);
}

TEST(ProxyGraphics, CorpusPicturesDecodeCompletely) {
    PELMIO_REQUIRE_CORPUS();
    int pictures = 0;
    for (const fs::path& file : test::corpus_dxf_files()) {
        std::unique_ptr<Document> doc = test::read_corpus_drawing(file, false);
        if (!doc) continue;
        for (const BlockLayoutPtr& block : doc->blocks())
            for (const EntityPtr& e : *block) {
                if (!e) continue;
                // Entities of any type are asked, because not only proxy entities store pictures;
                // an empty result means there is none.
                const std::vector<std::uint8_t> bytes = proxy_graphic_bytes(*e);
                if (bytes.empty()) continue;
                // The drawing's encoding goes along because byte strings in the stream carry no
                // encoding of their own.
                const ProxyGraphic g = decode_proxy_graphic(bytes, doc->encoding());
                EXPECT_EQ(g.error, "") << file << " " << e->handle();
                EXPECT_FALSE(g.primitives.empty()) << file << " " << e->handle();
                ++pictures;
            }
    }
    // Fails if the corpus yielded no picture, in which case the checks above would never have run.
    EXPECT_GT(pictures, 0); // image__images.dxf stores pictures with its images
}
