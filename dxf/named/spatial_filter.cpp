/*
 * Holds the clip boundary of a block reference and its two 3×4 matrices, converting between the
 * tag stream and values callers can use. Loading fills the fields tag by tag and depends on tag
 * order, because code 40 carries both the front distance and the matrix numbers; export writes the
 * order that loading needs. Both matrices share one flat list of numbers, which may be incomplete
 * after a load and is made whole only when a matrix is set. The free functions at the end find the
 * filter of a reference and carry its boundary into block space.
 */
#include "dxf/named/spatial_filter.h"

#include <cmath>

#include "dxf/document/document.h"
#include "dxf/errors.h"
#include "dxf/io/tag_writer.h"

namespace pelmio::dxf {

namespace {

using G = Schema::Group;

// Index into the groups of spatial_filter_schema, so it must change if their order does.
constexpr std::size_t FILTER_DATA = 2; // subclass AcDbSpatialFilter
constexpr std::size_t MATRIX_SIZE = 12;

std::string fmt_int(long long v) { return std::to_string(v); }

} // namespace

const Schema& spatial_filter_schema() {
    static const Schema s("SPATIAL_FILTER", {G{{""}, {}}, G{{"AcDbFilter"}, {}}, G{{"AcDbSpatialFilter"}, {}}});
    return s;
}

SpatialFilter::SpatialFilter(const Schema& s) : DxfObject(s) {
    // A new filter clips nothing away until it gets a boundary; both matrices start as the identity.
    set_matrix(0, Matrix44());
}

// Sorts the two corners because loading stores them in file order: (4,1) and (0,3) give (0,1),
// (4,1), (4,3), (0,3).
std::vector<Vec2> SpatialFilter::boundary_polygon() const {
    if (_boundary.size() < 2) return {};
    if (_boundary.size() > 2) return _boundary;
    const Vec2 a = _boundary[0], b = _boundary[1];
    const double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
    const double y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

Matrix44 SpatialFilter::matrix(std::size_t which) const {
    const std::size_t first = which * MATRIX_SIZE;
    // With 12 to 23 numbers the first matrix is still readable while the second falls back to the
    // identity.
    if (_matrix_values.size() < first + MATRIX_SIZE) return Matrix44();
    // Stored as three rows (x, y, z) of a 3×4 matrix acting on column vectors;
    // our matrices act on row vectors, so the 3×3 part is transposed and the
    // fourth column becomes the translation row.
    Matrix44 m;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            // A stored row 1 0 0 5 as the first of a matrix puts 5 at row 3, column 0: the x
            // translation.
            const double v = _matrix_values[first + static_cast<std::size_t>(r * 4 + c)];
            // One bad number discards the whole matrix, not just its cell.
            if (!std::isfinite(v)) return Matrix44();
            m.set(c, r, v);
        }
    }
    return m;
}

void SpatialFilter::set_matrix(std::size_t which, const Matrix44& m) {
    for (int r = 0; r < 4; ++r) {
        const double expected = r == 3 ? 1.0 : 0.0;
        // The comparison is exact, so a computed matrix with rounding noise in its last column is
        // refused; the throw comes before anything is stored.
        if (m.get(r, 3) != expected) throw DxfValueError("a clipping matrix must be affine (last column 0, 0, 0, 1)");
    }
    auto store = [this](std::size_t slot, const Matrix44& v) {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 4; ++c) {
                _matrix_values[slot * MATRIX_SIZE + static_cast<std::size_t>(r * 4 + c)] = v.get(c, r);
            }
        }
    };
    // Also the constructor's path: the list is empty then, so both slots are filled with the
    // identity although only slot 0 is set. Both matrices must be read before assign overwrites
    // the numbers they come from.
    if (_matrix_values.size() < 2 * MATRIX_SIZE) {
        // an incomplete set read from a file becomes two whole matrices (what it read as)
        const Matrix44 first = matrix(0), second = matrix(1);
        _matrix_values.assign(2 * MATRIX_SIZE, 0.0);
        store(0, first);
        store(1, second);
    }
    store(which, m);
}

Matrix44 SpatialFilter::inverse_insert_matrix() const { return matrix(0); }
Matrix44 SpatialFilter::transform_matrix() const { return matrix(1); }
void SpatialFilter::set_inverse_insert_matrix(const Matrix44& m) { set_matrix(0, m); }
void SpatialFilter::set_transform_matrix(const Matrix44& m) { set_matrix(1, m); }

// All checks run before the assignment, so a refused boundary leaves the old one in place.
void SpatialFilter::set_boundary(std::vector<Vec2> points) {
    if (points.size() < 2) throw DxfValueError("a clipping boundary needs two or more points");
    for (const Vec2& p : points) {
        if (!p.is_finite()) throw DxfValueError("a clipping boundary point must be finite");
    }
    if (points.size() == 2) {
        const Vec2 a = points[0], b = points[1];
        points = {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
    }
    _boundary = std::move(points);
}

void SpatialFilter::set_extrusion(Vec3 normal) {
    if (normal.is_null() || !normal.is_finite()) {
        throw DxfValueError("the clipping plane needs a normal that is not null");
    }
    // Stored at the length given, not scaled to a unit vector.
    _extrusion = normal;
}

// Returns true for a tag it has taken in, and false for one it leaves to be kept as unknown.
bool SpatialFilter::load_data_tag(std::size_t subclass, const Tag& tag) {
    if (subclass != FILTER_DATA) return false;
    if (!_data_seen) {
        // the matrices set by the constructor give way to the file's
        _data_seen = true;
        _matrix_values.clear();
    }
    try {
        switch (tag.code) {
        case 70:
            // A second 70 is not taken in.
            if (_count_seen) return false;
            _count_seen = true; // the count is the number of points written, recomputed on writing
            return true;
        case 10: _boundary.push_back(tag.point.xy()); return true;
        case 210: _extrusion = tag.point; return true;
        case 11: _origin = tag.point; return true;
        case 71: _enabled = tag.as_int() != 0; return true;
        case 72: _front_flag = tag.as_int() != 0; return true;
        case 73:
            _back_flag_seen = true;
            // The 0.0 marks the back plane as present, which lets a following 41 replace it; a 41
            // without a nonzero 73 before it is refused.
            if (tag.as_int() != 0) _back = 0.0;
            return true;
        case 41:
            if (!_back) return false;
            _back = tag.as_double();
            return true;
        case 40:
            // A 40 is the front distance only after a nonzero 72, before any 73, and only once.
            // For 72=1, 40=5, 73=0, 40=1 the 5 becomes the front distance and the 1 the first
            // matrix number.
            if (_front_flag && !_front && !_back_flag_seen) {
                _front = tag.as_double();
                return true;
            }
            _matrix_values.push_back(tag.as_double());
            return true;
        default: return false;
        }
    } catch (const DxfValueError&) {
        return false; // a number that does not parse is kept as an unknown tag
    }
}

void SpatialFilter::export_data(std::size_t subclass, Tags& out, const WriteContext&) const {
    if (subclass != FILTER_DATA) return;
    out.emplace_back(70, fmt_int(static_cast<long long>(_boundary.size())));
    for (const Vec2& p : _boundary) out.emplace_back(10, Vec3(p), false);
    out.emplace_back(210, _extrusion, true);
    out.emplace_back(11, _origin, true);
    out.emplace_back(71, fmt_int(_enabled ? 1 : 0));
    // The flag follows the stored distance, not the flag read, so a 72 is never written as 1
    // without its 40.
    out.emplace_back(72, fmt_int(_front ? 1 : 0));
    if (_front) out.emplace_back(40, format_double(*_front));
    out.emplace_back(73, fmt_int(_back ? 1 : 0));
    if (_back) out.emplace_back(41, format_double(*_back));
    // These must come after the 73, which stops the reader from taking the first of them as the
    // front distance. They go out as held, without padding an incomplete set.
    for (double v : _matrix_values) out.emplace_back(40, format_double(v));
}

// Each level may be absent, of another type or dead; all of these give null, so callers need a
// single check.
SpatialFilterPtr find_xclip(const Entity& insert) {
    auto xdict = std::dynamic_pointer_cast<Dictionary>(insert.get_extension_dict());
    if (!xdict || !xdict->is_alive()) return nullptr;
    auto filters = std::dynamic_pointer_cast<Dictionary>(xdict->get_object("ACAD_FILTER"));
    if (!filters || !filters->is_alive()) return nullptr;
    auto filter = std::dynamic_pointer_cast<SpatialFilter>(filters->get_object("SPATIAL"));
    if (!filter || !filter->is_alive()) return nullptr;
    return filter;
}

// Whether clipping is enabled and the front and back distances are not consulted here.
std::vector<Vec2> xclip_boundary_in_block(const SpatialFilter& filter) {
    std::vector<Vec2> polygon = filter.boundary_polygon();
    if (polygon.empty()) return {};
    Matrix44 to_block;
    try {
        // With row vectors the left factor acts first: out of boundary space, then into block
        // space.
        to_block = filter.transform_matrix().inverse() * filter.inverse_insert_matrix();
    } catch (const DxfValueError&) { // error value: a clip that cannot be inverted clips nothing
        return {};
    }
    std::vector<Vec2> out;
    out.reserve(polygon.size());
    for (const Vec2& p : polygon) out.push_back(to_block.transform(Vec3(p)).xy());
    return out;
}

} // namespace pelmio::dxf
