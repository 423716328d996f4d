/*
 * Turns a binary stream of sized commands into a list of drawing primitives, each carrying the
 * attributes in force when it was added. Decoder::run() walks the commands and gives each one a
 * ByteReader confined to its own bytes. command() then either changes the shared state
 * (attributes, matrix stack, extents) or builds geometry, which passes through the current matrix
 * on its way into the result. The order of commands therefore matters: an attribute or matrix
 * affects what comes after it, not what came before. Damaged data raises Malformed inside the
 * readers or handlers, and run() turns that into the error text beside the primitives already
 * decoded.
 */
#include "dxf/draw/proxy_graphics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "dxf/io/ascii.h"
#include "dxf/io/codec.h"
#include "dxf/math/angles.h"
#include "dxf/math/ocs.h"

namespace pelmio::dxf {
namespace {

// Command numbers of the stream, scoped so that names like CIRCLE and TEXT
// stay out of the library's namespace.
struct Command {
    // The enum is unscoped with a fixed std::int32_t base, so the command number read by run() can
    // be switched on and compared without a cast.
    enum : std::int32_t {
        EXTENTS = 1,
        CIRCLE = 2,
        CIRCLE_3P = 3,
        CIRCULAR_ARC = 4,
        CIRCULAR_ARC_3P = 5,
        POLYLINE = 6,
        POLYGON = 7,
        MESH = 8,
        SHELL = 9,
        TEXT = 10,
        TEXT2 = 11,
        XLINE = 12,
        RAY = 13,
        ATTRIBUTE_COLOR = 14,
        ATTRIBUTE_LAYER = 16,
        ATTRIBUTE_LINETYPE = 18,
        ATTRIBUTE_MARKER = 19,
        ATTRIBUTE_FILL = 20,
        ATTRIBUTE_TRUE_COLOR = 22,
        ATTRIBUTE_LINEWEIGHT = 23,
        ATTRIBUTE_LTSCALE = 24,
        ATTRIBUTE_THICKNESS = 25,
        ATTRIBUTE_PLOT_STYLE = 26,
        PUSH_CLIP = 27,
        POP_CLIP = 28,
        PUSH_MATRIX = 29,
        PUSH_MATRIX2 = 30,
        POP_MATRIX = 31,
        POLYLINE_WITH_NORMALS = 32,
        LWPOLYLINE = 33,
        ATTRIBUTE_MATERIAL = 34,
        ATTRIBUTE_MAPPER = 35,
        UNICODE_TEXT = 36,
        UNICODE_TEXT2 = 38,
    };
};

/// A malformed stream: decoding stops here.
struct Malformed {
    // Becomes ProxyGraphic::error when run() catches it. The type does not derive from
    // std::exception, so a handler for std::exception does not intercept it.
    std::string what;
};

/// Little-endian reads inside [pos, end); every read checks its bounds.
class ByteReader {
public:
    // `end` is clamped to the data, but `pos` is not checked: it must not lie beyond the clamped
    // end, or remaining() would wrap round to a huge value and the bounds checks would pass. run()
    // guarantees this before it makes a reader.
    ByteReader(std::span<const std::uint8_t> data, std::size_t pos, std::size_t end)
        : _data(data), _pos(pos), _end(std::min(end, data.size())) {}

    std::size_t pos() const noexcept { return _pos; }
    std::size_t remaining() const noexcept { return _end - _pos; }

    // The other fixed-size reads go through here, so need() runs before the position moves. The
    // result is a view into the stream, not a copy.
    std::span<const std::uint8_t> bytes(std::size_t n) {
        need(n);
        auto s = _data.subspan(_pos, n);
        _pos += n;
        return s;
    }
    std::int32_t i32() {
        auto b = bytes(4);
        // Each byte is widened to unsigned before shifting, so a top byte of 0x80 or more does not
        // shift into a sign bit, and the result does not depend on the byte order of the machine.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
    }
    std::uint32_t u32() { return static_cast<std::uint32_t>(i32()); }
    double f64() {
        auto b = bytes(8);
        std::uint64_t bits = 0;
        // Starting at byte 7 and shifting left leaves byte 0 as the lowest, which is the
        // little-endian order; memcpy then reinterprets the bits without breaking aliasing rules.
        for (int i = 7; i >= 0; --i) bits = bits << 8 | b[static_cast<std::size_t>(i)];
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    /// A finite number (a NaN or infinity in geometry is a damaged stream).
    double number() {
        const double v = f64();
        if (!std::isfinite(v)) throw Malformed{"a number that is not finite"};
        return v;
    }
    Vec3 vec3() {
        // Separate declarators are evaluated one after the other, which fixes the reading order x,
        // y, z. Function arguments would not give that guarantee.
        const double x = number(), y = number(), z = number();
        return {x, y, z};
    }
    /// A count of items of `item_size` bytes each that must fit in what is left.
    std::size_t count(std::size_t item_size) {
        const std::int32_t n = i32();
        // Dividing what is left avoids the overflow that multiplying the count could cause. With
        // 50 bytes left and items of 24 bytes, 50 / 24 = 2, so a count of 3 is refused before a
        // caller reserves memory for it.
        if (n < 0 || static_cast<std::size_t>(n) > remaining() / std::max<std::size_t>(item_size, 1))
            throw Malformed{"a count larger than its data"};
        return static_cast<std::size_t>(n);
    }
    /// An 8-bit string ending in a zero byte, padded to a multiple of four bytes.
    std::string padded_string() {
        const std::size_t start = _pos;
        while (_pos < _end && _data[_pos] != 0) ++_pos;
        if (_pos >= _end) throw Malformed{"a string without its end"};
        std::string s(reinterpret_cast<const char*>(_data.data() + start), _pos - start);
        // The zero byte is skipped before aligning because it counts towards the padded length:
        // "ABCD" uses 5 bytes, so 3 more are skipped.
        ++_pos;
        align(start);
        return s;
    }
    /// A UTF-16LE string ending in a zero unit, padded to a multiple of four bytes; returned as UTF-8.
    std::string padded_unicode() {
        const std::size_t start = _pos;
        std::u16string units;
        for (;;) {
            need(2);
            // The unit is put together from two bytes, low byte first, so the string need not be
            // aligned in memory.
            const char16_t u = static_cast<char16_t>(_data[_pos] | _data[_pos + 1] << 8);
            _pos += 2;
            if (u == 0) break;
            units.push_back(u);
        }
        align(start);
        std::string out;
        for (std::size_t i = 0; i < units.size(); ++i) {
            char32_t cp = units[i];
            // A high surrogate joins the next unit only if that is a low surrogate. 0xD83D
            // followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                ++i;
            } else if (cp >= 0xD800 && cp <= 0xDFFF) {
                // A surrogate without its partner has no valid UTF-8 form, so the replacement
                // character stands in for it and the rest of the string survives.
                cp = 0xFFFD;
            }
            append_utf8(out, cp);
        }
        return out;
    }

private:
    void need(std::size_t n) const {
        if (n > remaining()) throw Malformed{"data ends inside a command"};
    }
    // Padding is measured from the start of the string, not from the start of the stream. The
    // outer `% 4` makes the padding 0 when the length is already a multiple of four.
    void align(std::size_t start) {
        const std::size_t used = _pos - start;
        const std::size_t pad = (4 - used % 4) % 4;
        // Padding cut off by the end of the command is tolerated: the position stops at the end
        // instead of raising an error.
        _pos = std::min(_end, _pos + pad);
    }

    std::span<const std::uint8_t> _data;
    std::size_t _pos;
    std::size_t _end;
};

/// The bit-coded values of the lightweight polyline command (most significant bit first).
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> data) : _data(data) {}

    unsigned bit() {
        if (_bit >= _data.size() * 8) throw Malformed{"bit data ends early"};
        // Bit 10, for example, lies in byte 1 and is shifted down by 7 - 2 = 5, so the highest bit
        // of a byte comes out first.
        const unsigned b = (_data[_bit / 8] >> (7 - _bit % 8)) & 1u;
        ++_bit;
        return b;
    }
    unsigned bits2() { return bit() << 1 | bit(); }
    std::uint8_t raw_char() {
        unsigned v = 0;
        for (int i = 0; i < 8; ++i) v = v << 1 | bit();
        return static_cast<std::uint8_t>(v);
    }
    std::uint16_t raw_short() {
        // The low byte must be taken in its own statement, because the order in which two calls
        // inside one expression run is not fixed. Values need not start on a byte boundary.
        const unsigned lo = raw_char();
        return static_cast<std::uint16_t>(lo | static_cast<unsigned>(raw_char()) << 8);
    }
    std::uint32_t raw_long() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(raw_char()) << (8 * i);
        return v;
    }
    double raw_double() {
        std::uint8_t b[8];
        for (auto& x : b) x = raw_char();
        return from_bytes(b);
    }
    // A two-bit code chooses the form: 0 has a full 16-bit value after it, 1 a single unsigned
    // byte, and the other two stand for the constants 0 and 256 with no further data.
    std::uint16_t bit_short() {
        switch (bits2()) {
        case 0: return raw_short();
        case 1: return raw_char();
        case 2: return 0;
        default: return 256;
        }
    }
    // Works like bit_short() with a 32-bit full form, but code 3 has no meaning here and ends the
    // decoding.
    std::uint32_t bit_long() {
        switch (bits2()) {
        case 0: return raw_long();
        case 1: return raw_char();
        case 2: return 0;
        default: throw Malformed{"an undefined bit-long code"};
        }
    }
    double bit_double() {
        switch (bits2()) {
        case 0: return finite(raw_double());
        case 1: return 1.0;
        case 2: return 0.0;
        default: throw Malformed{"an undefined bit-double code"};
        }
    }
    /// A double coded against a default: unchanged, or some of its bytes replaced.
    double default_double(double dflt) {
        std::uint64_t bits;
        std::memcpy(&bits, &dflt, sizeof bits);
        std::uint8_t b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(bits >> (8 * i)); // little-endian order
        switch (bits2()) {
        // The default comes back without a finite check, so the caller must pass a finite one.
        // lwpolyline() does, since it checks the first vertex and the later ones are built from
        // checked values.
        case 0: return dflt;
        case 1:
            // Only the low four bytes are replaced; sign, exponent and the upper part of the
            // fraction stay those of the default, which suits a value close to it.
            for (int i = 0; i < 4; ++i) b[i] = raw_char();
            return finite(from_bytes(b));
        case 2:
            // Bytes 4 and 5 come first in the stream, then bytes 0 to 3. Bytes 6 and 7, holding
            // the sign, the exponent and the top four fraction bits, are kept from the default.
            b[4] = raw_char();
            b[5] = raw_char();
            for (int i = 0; i < 4; ++i) b[i] = raw_char();
            return finite(from_bytes(b));
        default: return finite(raw_double());
        }
    }

private:
    static double from_bytes(const std::uint8_t* b) {
        std::uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = bits << 8 | b[i];
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    static double finite(double v) {
        if (!std::isfinite(v)) throw Malformed{"a number that is not finite"};
        return v;
    }

    std::span<const std::uint8_t> _data;
    std::size_t _bit = 0;
};

/// The circle through three points: centre, radius and the normal that
/// makes a → b → c counter-clockwise; nothing for collinear points.
struct Circle3 {
    Vec3 center;
    double radius;
    Vec3 normal;
};
// Works in space, without first projecting to a plane. For (0,0), (2,0) and (0,2) the cross
// product is (0,0,4), so n2 is 16 and the centre comes out as (32,32) / 32 = (1,1).
std::optional<Circle3> circle_through(Vec3 a, Vec3 b, Vec3 c) {
    const Vec3 ab = b - a, ac = c - a;
    const Vec3 n = ab.cross(ac);
    const double n2 = n.dot(n);
    // n2 is the squared length of the cross product, so the limit corresponds to a length of
    // 1e-12. The negated comparison also rejects a NaN.
    if (!(n2 > 1e-24)) return std::nullopt;
    const Vec3 center = a + (n.cross(ab) * ac.dot(ac) + ac.cross(n) * ab.dot(ab)) / (2.0 * n2);
    return Circle3{center, center.distance(a), n.normalized()};
}

// Holds the state of one decoding pass. The data and the encoding name are views, so both must
// outlive the call to run(), and run() moves the result out, so an object serves for one pass.
class Decoder {
public:
    Decoder(std::span<const std::uint8_t> data, std::string_view encoding) : _data(data), _encoding(encoding) {}

    ProxyGraphic run() {
        try {
            ByteReader header(_data, 0, _data.size());
            const std::int32_t total = header.i32();
            const std::int32_t commands = header.i32();
            if (total < 8 || commands < 0) throw Malformed{"a damaged header"};
            // The declared size may be shorter than the chunks (padding) but never longer.
            const std::size_t end = std::min<std::size_t>(static_cast<std::size_t>(total), _data.size());
            std::size_t pos = 8;
            std::int32_t done = 0;
            for (; done < commands; ++done) {
                // The loop ends quietly when the data is used up; the checks after it decide which
                // message to report. Bytes left after the last declared command are not looked at.
                if (pos == end) break;
                ByteReader head(_data, pos, end);
                const std::int32_t size = head.i32();
                const std::int32_t type = head.i32();
                // The size includes the command's own 8-byte header. The lower limit keeps the
                // loop moving and the body reader valid; the upper one is compared with `end -
                // pos`, which cannot wrap because pos never passes end.
                if (size < 8 || static_cast<std::size_t>(size) > end - pos)
                    throw Malformed{"command " + std::to_string(type) + " with a size outside the stream"};
                ByteReader body(_data, head.pos(), pos + static_cast<std::size_t>(size));
                command(type, body);
                // The step uses the declared size, not what the handler consumed, so a handler may
                // leave trailing fields unread.
                pos += static_cast<std::size_t>(size);
            }
            // What came is kept; a stream that ends early still says so.
            if (static_cast<std::size_t>(total) > _data.size())
                throw Malformed{"the stream ends after " + std::to_string(_data.size()) + " of its " +
                                std::to_string(total) + " bytes"};
            if (done < commands)
                throw Malformed{"the stream ends after " + std::to_string(done) + " of its " + std::to_string(commands) +
                                " commands"};
        } catch (const Malformed& m) { // error value: the graphic ends here and says why
            _out.error = m.what;
        }
        return std::move(_out);
    }

private:
    // The stack is never empty: it starts with an identity matrix and POP_MATRIX leaves the last
    // entry in place.
    const Matrix44& matrix() const { return _matrices.back(); }
    Vec3 place(const Vec3& p) const { return _identity ? p : matrix().transform(p); }
    Vec3 place_direction(const Vec3& d) const { return _identity ? d : matrix().transform_direction(d); }

    // Copies the attributes at this moment, so later attribute commands do not alter the
    // primitive. The reference is valid only until the next primitive is added, since the vector
    // may reallocate.
    ProxyPrimitive& add(ProxyPrimitive::Kind kind) {
        ProxyPrimitive& p = _out.primitives.emplace_back();
        p.kind = kind;
        p.attributes = _attributes;
        return p;
    }

    // Expects a path not yet transformed and applies the current matrix itself. An empty path adds
    // nothing, and the fill attribute counts only for a closed area.
    void add_path(Path path, bool closed_area) {
        if (path.empty()) return;
        ProxyPrimitive& p = add(ProxyPrimitive::Kind::PATH);
        p.path = _identity ? std::move(path) : path.transformed(matrix());
        p.filled = closed_area && _attributes.fill;
    }

    // Takes untransformed points. None add nothing, and a single one becomes a POINT even when a
    // polygon was asked for.
    void add_points(std::vector<Vec3> pts, bool polygon) {
        for (Vec3& q : pts) q = place(q);
        if (pts.empty()) return;
        if (pts.size() == 1) {
            add(ProxyPrimitive::Kind::POINT).points = std::move(pts);
            return;
        }
        if (polygon) {
            ProxyPrimitive& p = add(ProxyPrimitive::Kind::POLYGON);
            p.points = std::move(pts);
            p.filled = _attributes.fill;
            return;
        }
        // The points have already been placed, so this path is stored directly; going through
        // add_path() would apply the matrix a second time.
        Path path(pts.front());
        for (std::size_t i = 1; i < pts.size(); ++i) path.line_to(pts[i]);
        ProxyPrimitive& p = add(ProxyPrimitive::Kind::PATH);
        p.path = std::move(path);
    }

    void add_lines(std::vector<Vec3> pairs) {
        if (pairs.empty()) return;
        for (Vec3& q : pairs) q = place(q);
        add(ProxyPrimitive::Kind::LINES).points = std::move(pairs);
    }

    /// An arc of a circle in WCS: centre, radius, normal, start direction and a signed sweep (radians).
    void arc(Vec3 center, double radius, Vec3 normal, Vec3 start, double sweep, std::int32_t arc_type) {
        // An arc that cannot be drawn is skipped without an error, so the commands after it still
        // decode. The negated test also catches a NaN radius.
        if (!(radius > 0) || normal.is_null() || start.is_null()) return;
        const OCS ocs(normal);
        // The centre and start direction arrive in WCS, while the start angle is measured in the
        // plane of the arc, so both are first converted to the OCS of the normal.
        const Vec3 c = ocs.from_wcs(center);
        const Vec3 s = ocs.from_wcs(start);
        double a0 = std::atan2(s.y, s.x) * RAD_TO_DEG;
        double span = sweep * RAD_TO_DEG;
        if (std::abs(span) < 1e-9) return;
        // The small tolerance lets a sweep of 2π that lost a little in rounding still count as a
        // full circle.
        const bool full = std::abs(span) >= 360.0 - 1e-9;
        // A clockwise arc is rewritten as the same curve run counter-clockwise: start 90° with
        // sweep -60° becomes 30° to 90°.
        if (span < 0) {
            a0 += span;
            span = -span;
        }
        Path arc_path;
        if (full) add_circle(arc_path, c, radius, normal);
        else add_arc(arc_path, c, radius, a0, a0 + span, normal);
        // A full circle is closed whatever its arc type and so can be filled; an open arc of type
        // 0 is not.
        if (full || arc_type == 0) return add_path(std::move(arc_path), full);
        // Type 1 makes a sector, running from the centre to the start of the arc; any other
        // non-zero type makes a segment that starts on the arc itself. close() below adds the last
        // straight edge.
        Path shape = arc_type == 1 ? Path(center) : Path(arc_path.start());
        if (arc_type == 1) shape.line_to(arc_path.start());
        for (const PathCommand& cmd : arc_path.commands()) {
            if (cmd.type == PathCommandType::CURVE4_TO) shape.curve4_to(cmd.end, cmd.ctrl1, cmd.ctrl2);
            else if (cmd.type == PathCommandType::CURVE3_TO) shape.curve3_to(cmd.end, cmd.ctrl1);
            else shape.line_to(cmd.end);
        }
        shape.close();
        add_path(std::move(shape), true);
    }

    // Empty text and heights that are not positive are dropped. The height is scaled by the length
    // the matrix gives the Y unit vector, and a normal or direction that ends up null falls back
    // to the Z or X axis.
    void text(ProxyText t) {
        if (t.text.empty() || !(t.height > 0)) return;
        t.position = place(t.position);
        t.normal = place_direction(t.normal);
        t.direction = place_direction(t.direction);
        t.height = _identity ? t.height : t.height * place_direction(Vec3{0, 1, 0}).magnitude();
        if (t.normal.is_null()) t.normal = Z_AXIS;
        if (t.direction.is_null()) t.direction = X_AXIS;
        add(ProxyPrimitive::Kind::TEXT).text = std::move(t);
    }

    std::string decode_8bit(std::string_view raw) const {
        try {
            return decode(raw, _encoding, DecodeErrors::Preserve);
        } catch (const std::exception&) { // error value: an encoding ICU cannot open reads as cp1252
            return decode(raw, "cp1252", DecodeErrors::Preserve);
        }
    }

    // Handlers read their values before they change state or add a primitive, so a command that
    // throws leaves nothing half-made in the result. Keep that order when adding a command.
    void command(std::int32_t type, ByteReader& r) {
        switch (type) {
        case Command::EXTENTS: {
            const Vec3 a = r.vec3(), b = r.vec3();
            // Stored as read, without the current matrix; a later extents command replaces an
            // earlier one.
            _out.extents = std::pair{a, b};
            break;
        }
        case Command::CIRCLE: {
            const Vec3 c = r.vec3();
            const double radius = r.number();
            const Vec3 n = r.vec3();
            if (!(radius > 0) || n.is_null()) break;
            Path path;
            add_circle(path, OCS(n).from_wcs(c), radius, n);
            add_path(std::move(path), true);
            break;
        }
        case Command::CIRCLE_3P: {
            const Vec3 a = r.vec3(), b = r.vec3(), c = r.vec3();
            if (auto circle = circle_through(a, b, c)) {
                Path path;
                add_circle(path, OCS(circle->normal).from_wcs(circle->center), circle->radius, circle->normal);
                add_path(std::move(path), true);
            }
            break;
        }
        case Command::CIRCULAR_ARC: {
            const Vec3 c = r.vec3();
            const double radius = r.number();
            const Vec3 n = r.vec3(), start = r.vec3();
            const double sweep = r.number();
            // The arc type may be missing at the end of the command, in which case the arc is
            // open.
            const std::int32_t arc_type = r.remaining() >= 4 ? r.i32() : 0;
            arc(c, radius, n, start, sweep, arc_type);
            break;
        }
        case Command::CIRCULAR_ARC_3P: {
            const Vec3 a = r.vec3(), b = r.vec3(), c = r.vec3();
            const std::int32_t arc_type = r.remaining() >= 4 ? r.i32() : 0;
            if (auto circle = circle_through(a, b, c)) {
                // a → b → c runs counter-clockwise about the normal of the three points.
                const OCS ocs(circle->normal);
                const Vec3 sa = ocs.from_wcs(a - circle->center), sc = ocs.from_wcs(c - circle->center);
                double sweep = std::atan2(sc.y, sc.x) - std::atan2(sa.y, sa.x);
                // atan2 gives angles from -π to π, so the difference can be negative. With a at 0°
                // and c at 270°, read as -90°, the sweep is -90° + 360° = 270°.
                if (sweep <= 0) sweep += TAU;
                arc(circle->center, circle->radius, circle->normal, a - circle->center, sweep, arc_type);
            } else {
                // Collinear points have no circle, so a straight line from the first to the last
                // takes the arc's place.
                add_points({a, c}, false);
            }
            break;
        }
        case Command::POLYLINE:
        case Command::POLYLINE_WITH_NORMALS:
        case Command::POLYGON: {
            // A vertex is three doubles, hence 24 bytes. Whatever follows the vertices in the
            // command stays unread.
            const std::size_t n = r.count(24);
            std::vector<Vec3> pts;
            pts.reserve(n);
            for (std::size_t i = 0; i < n; ++i) pts.push_back(r.vec3());
            add_points(std::move(pts), type == Command::POLYGON);
            break;
        }
        case Command::MESH: {
            const std::int32_t rows = r.i32(), cols = r.i32();
            // Dividing by the rows instead of multiplying rows by columns avoids overflow, and
            // `rows > 0` prevents a division by zero. With 240 bytes left and 2 rows, at most 240
            // / 24 / 2 = 5 columns pass.
            if (rows < 0 || cols < 0 || (rows > 0 && static_cast<std::size_t>(cols) > r.remaining() / 24 / static_cast<std::size_t>(rows)))
                throw Malformed{"a mesh larger than its data"};
            const auto m = static_cast<std::size_t>(rows), n = static_cast<std::size_t>(cols);
            std::vector<Vec3> v;
            v.reserve(m * n);
            for (std::size_t i = 0; i < m * n; ++i) v.push_back(r.vec3());
            std::vector<Vec3> pairs;
            for (std::size_t i = 0; i < m; ++i)
                for (std::size_t j = 0; j < n; ++j) {
                    // Each vertex is joined only to its right and lower neighbours, so no edge
                    // appears twice. A grid of 2 rows by 3 columns gives 4 + 3 = 7 edges, stored
                    // as 14 points.
                    if (j + 1 < n) pairs.insert(pairs.end(), {v[i * n + j], v[i * n + j + 1]});
                    if (i + 1 < m) pairs.insert(pairs.end(), {v[i * n + j], v[(i + 1) * n + j]});
                }
            add_lines(std::move(pairs)); // edge, face and vertex data that may follow are not needed
            break;
        }
        case Command::SHELL: {
            const std::size_t nv = r.count(24);
            std::vector<Vec3> v;
            v.reserve(nv);
            for (std::size_t i = 0; i < nv; ++i) v.push_back(r.vec3());
            // The face list counts all its integers, sizes and indices together, so k advances for
            // both: a list holding one triangle has 4 entries.
            const std::size_t entries = r.count(4);
            std::vector<Vec3> pairs;
            for (std::size_t k = 0; k < entries;) {
                const std::int32_t size = r.i32();
                ++k;
                // A negative size marks a hole; its vertices are drawn the same way.
                const std::size_t corners = static_cast<std::size_t>(std::abs(static_cast<std::int64_t>(size)));
                if (corners > entries - k) throw Malformed{"a shell face beyond its list"};
                std::vector<std::size_t> face;
                for (std::size_t c = 0; c < corners; ++c, ++k) {
                    const std::int32_t idx = r.i32();
                    if (idx < 0 || static_cast<std::size_t>(idx) >= nv) throw Malformed{"a shell face with a vertex that does not exist"};
                    face.push_back(static_cast<std::size_t>(idx));
                }
                // The modulo joins the last corner to the first. A face with fewer than two
                // corners has no edge, and an edge shared by two faces is added once for each.
                for (std::size_t c = 0; c < face.size() && face.size() > 1; ++c)
                    pairs.insert(pairs.end(), {v[face[c]], v[face[(c + 1) % face.size()]]});
            }
            add_lines(std::move(pairs));
            break;
        }
        case Command::TEXT:
        case Command::UNICODE_TEXT: {
            ProxyText t;
            t.position = r.vec3();
            t.normal = r.vec3();
            t.direction = r.vec3();
            t.height = r.number();
            t.width_factor = r.number();
            t.oblique = r.number() * RAD_TO_DEG;
            t.text = type == Command::TEXT ? decode_8bit(r.padded_string()) : r.padded_unicode();
            text(std::move(t));
            break;
        }
        case Command::TEXT2:
        case Command::UNICODE_TEXT2: {
            ProxyText t;
            t.position = r.vec3();
            t.normal = r.vec3();
            t.direction = r.vec3();
            t.text = type == Command::TEXT2 ? decode_8bit(r.padded_string()) : r.padded_unicode();
            // These fields are read only to move the position on to the height; leaving one out
            // would shift all the values after it.
            r.i32(); // length
            r.i32(); // raw (no control codes)
            t.height = r.number();
            t.width_factor = r.number();
            t.oblique = r.number() * RAD_TO_DEG;
            r.number(); // tracking
            t.backward = r.i32() != 0;
            t.upside_down = r.i32() != 0;
            // vertical, underline, overline and the font names follow; the entity's style is used.
            text(std::move(t));
            break;
        }
        case Command::XLINE:
        case Command::RAY: {
            const Vec3 a = r.vec3(), b = r.vec3();
            // Two coinciding points give no direction, so there is no line to add.
            if (a.is_close(b)) break;
            add(type == Command::XLINE ? ProxyPrimitive::Kind::XLINE : ProxyPrimitive::Kind::RAY).points = {place(a), place(b)};
            break;
        }
        case Command::ATTRIBUTE_COLOR:
            _attributes.color = r.i32();
            // Clears an earlier true colour, so that the colour command that came last decides.
            _attributes.true_color.reset();
            break;
        // Layer and linetype indices are kept as read, because the decoder has no tables to check
        // them against.
        case Command::ATTRIBUTE_LAYER: _attributes.layer_index = r.i32(); break;
        case Command::ATTRIBUTE_LINETYPE: _attributes.linetype_index = r.i32(); break;
        case Command::ATTRIBUTE_FILL: _attributes.fill = r.i32() != 0; break;
        case Command::ATTRIBUTE_TRUE_COLOR: {
            const std::uint32_t raw = r.u32();
            // The top byte says how to read the rest: 0xC0 and 0xC1 become the colour numbers for
            // BYLAYER and BYBLOCK, and 0xC3 puts a colour number in the low byte, so 0xC3000005 is
            // colour 5. Other values take the low 24 bits as RGB.
            switch (raw >> 24) {
            case 0xC0: _attributes.color = 256; _attributes.true_color.reset(); break;
            case 0xC1: _attributes.color = 0; _attributes.true_color.reset(); break;
            case 0xC3: _attributes.color = static_cast<int>(raw & 0xff); _attributes.true_color.reset(); break;
            default: _attributes.true_color = raw & 0xffffff; break;
            }
            break;
        }
        case Command::ATTRIBUTE_LINEWEIGHT: _attributes.lineweight = r.i32(); break;
        case Command::ATTRIBUTE_LTSCALE: _attributes.linetype_scale = r.number(); break;
        case Command::PUSH_MATRIX:
        case Command::PUSH_MATRIX2: {
            std::array<double, 16> v;
            for (double& x : v) x = r.number();
            // Stored with the translation in the last column; our matrices
            // carry it in the last row, so such a matrix is transposed.
            const bool column_form = v[12] == 0 && v[13] == 0 && v[14] == 0 && v[15] == 1;
            if (column_form)
                for (int i = 0; i < 4; ++i)
                    for (int j = i + 1; j < 4; ++j) std::swap(v[static_cast<std::size_t>(i * 4 + j)], v[static_cast<std::size_t>(j * 4 + i)]);
            // Each entry already contains the product of those below it, so matrix() alone is the
            // complete transform and a pop restores the enclosing one.
            _matrices.push_back(Matrix44(v) * matrix());
            _identity = matrix().is_identity();
            break;
        }
        case Command::POP_MATRIX:
            if (_matrices.size() > 1) _matrices.pop_back();
            _identity = matrix().is_identity();
            break;
        case Command::LWPOLYLINE: lwpolyline(r); break;
        // An unknown command number ends up here too and is not an error, since run() steps over
        // the body by its size.
        default: break; // markers, thickness, plot styles, clips, materials: nothing to draw
        }
    }

    void lwpolyline(ByteReader& r) {
        const std::size_t size = r.count(1);
        BitReader b(r.bytes(size));
        const unsigned flags = b.bit_short();
        double elevation = 0.0;
        Vec3 normal = Z_AXIS;
        // The optional fields follow in this fixed order, which is not the order of the flag bits.
        // Values that are not used must still be read to keep the bit position right.
        if (flags & 4) b.bit_double(); // constant width
        if (flags & 8) elevation = b.bit_double();
        if (flags & 2) b.bit_double(); // thickness
        if (flags & 1) {
            const double x = b.bit_double(), y = b.bit_double(), z = b.bit_double();
            normal = {x, y, z};
        }
        const std::uint32_t points = b.bit_long();
        const std::uint32_t bulges = (flags & 16) ? b.bit_long() : 0;
        const std::uint32_t ids = (flags & 1024) ? b.bit_long() : 0;
        const std::uint32_t widths = (flags & 32) ? b.bit_long() : 0;
        // Each point takes at least four bits, each bulge, id and width at least two.
        const std::size_t bits = size * 8;
        // Limits the counts before memory is reserved for them: 40 bytes are 320 bits, so more
        // than 80 points are refused.
        if (points > bits / 4 || bulges > bits / 2 || ids > bits / 2 || widths > bits / 4)
            throw Malformed{"a lightweight polyline larger than its data"};
        std::vector<BulgeVertex> v;
        v.reserve(points);
        for (std::uint32_t i = 0; i < points; ++i) {
            // The first vertex is stored in full because there is nothing before it to serve as a
            // default.
            if (i == 0) {
                const double x = b.raw_double(), y = b.raw_double();
                if (!std::isfinite(x) || !std::isfinite(y)) throw Malformed{"a number that is not finite"};
                v.push_back({{x, y}, 0.0});
            } else {
                // Each coordinate is coded against the same coordinate of the previous vertex, so
                // an unchanged one costs only the two code bits.
                const double x = b.default_double(v.back().point.x);
                const double y = b.default_double(v.back().point.y);
                v.push_back({{x, y}, 0.0});
            }
        }
        for (std::uint32_t i = 0; i < bulges; ++i) {
            const double bulge = b.bit_double();
            // Bulges beyond the last vertex are read but dropped. Ids and widths come later in the
            // data and are not needed, so reading stops after the bulges.
            if (i < v.size()) v[i].bulge = bulge;
        }
        if (v.empty()) return;
        if (normal.is_null()) normal = Z_AXIS;
        // One vertex makes no path. It is lifted to the elevation and converted to WCS here,
        // because add_points() applies only the stream's matrix.
        if (v.size() == 1) return add_points({OCS(normal).to_wcs(Vec3(v[0].point, elevation))}, false);
        Path path;
        // Flag 512 closes the polyline. The path still goes on as no closed area, so it stays
        // unfilled even when the fill attribute is on.
        add_bulge_polyline(path, v, (flags & 512) != 0, elevation, normal);
        add_path(std::move(path), false);
    }

    std::span<const std::uint8_t> _data;
    std::string_view _encoding;
    ProxyGraphic _out;
    ProxyAttributes _attributes;
    std::vector<Matrix44> _matrices{Matrix44()};
    // Caches whether the top matrix is the identity, so that place() and add_path() can skip the
    // transform. It must be updated whenever _matrices changes.
    bool _identity = true;
};

} // namespace

// Damage in the stream does not reach the caller as a Malformed exception; it has to look at
// `error` to tell a complete picture from a partial one.
ProxyGraphic decode_proxy_graphic(std::span<const std::uint8_t> bytes, std::string_view encoding) {
    return Decoder(bytes, encoding).run();
}

} // namespace pelmio::dxf
