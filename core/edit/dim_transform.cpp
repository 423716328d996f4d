/*
 * Carries dimensions through rotations, uniform scalings and mirrorings by moving their definition
 * points and recomputing their angles, so that they stay real dimensions with readable text.
 * dimension_transform_by_points edits the entity in place: it takes the rescaled text and old
 * angle first, moves the points, repairs angles and side order, and then redraws the block or
 * transforms a detached copy's picture. mirrored_dimension_attrs instead returns new attributes
 * for linear and aligned dimensions and writes nothing. Both rely on the same readable-angle rule,
 * and redraws share the document's register of blocks this program drew.
 */
#include "core/edit/dim_transform.h"

#include <cmath>
#include <cstdio>
#include <regex>

#include "core/base/log.h"
#include "core/base/number_format.h"
#include "core/edit/grip_points.h"
#include "dxf/dimensions/dim_override.h"
#include "dxf/document/blocks.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/transform.h"
#include "dxf/math/angles.h"
#include "dxf/model/type_ids.h"

namespace pelmio {

const std::vector<const char*> DIM_DEFINITION_POINTS{"defpoint",  "text_midpoint", "insert",        "defpoint2",    "defpoint3",
                                           "defpoint4", "defpoint5",     "leader_point1", "leader_point2"};
// The kinds whose measurement is a length and so grows with a scale. Kinds 2 and 5 are angular and
// keep their value, which is why their text is never rescaled.
const std::vector<int> DIM_LENGTH_KINDS{0, 1, 3, 4, 6, 8};
// Settings stored once per side, suppressing the first or second extension line and dimension line
// half. They must change places whenever defpoint2 and defpoint3 do.
const std::vector<std::pair<const char*, const char*>> DIM_SIDE_PAIRS{{"dimse1", "dimse2"}, {"dimsd1", "dimsd2"}};

namespace {

using dxf::DEG;

// Brings a value into [0, m), also for negative input, where fmod alone keeps the sign: mod(-90,
// 360) gives 270.
double mod(double v, double m) {
    double r = std::fmod(v, m);
    if (r < 0.0) r += m;
    // fmod of a tiny negative number plus m may round up to m itself
    return r >= m ? 0.0 : r;
}

// Rounding to nine decimals removes the noise of sin, cos and atan2, so that an angle such as
// 89.9999999999 is stored as 90.
double round9(double v) { return std::round(v * 1e9) / 1e9; }

std::int64_t dimtype_of(const dxf::Entity& e) {
    const auto v = present_number(e, "dimtype");
    return v ? static_cast<std::int64_t>(*v) : 0;
}

std::string text_of(const dxf::Entity& e) {
    if (!e.is_supported("text")) return {};
    const auto v = e.get("text");
    if (!v) return {};
    if (const auto* s = std::get_if<std::string>(&*v)) return *s;
    return {};
}

/// A dimension stored in a drawing's entity table (not a detached copy).
bool stored_in_drawing(const dxf::Entity& e) {
    dxf::Document* doc = e.doc();
    return doc && e.handle_value() && doc->entitydb().get(e.handle_value()).get() == &e;
}

/// Direction in degrees [0, 360) of the image of the unit direction at `deg`.
double turned(const dxf::Matrix44& m, double deg) {
    const Vec3 v = m.transform_direction({std::cos(deg * DEG), std::sin(deg * DEG), 0.0});
    return mod(std::atan2(v.y, v.x) / DEG, 360.0);
}

/// Deletes a block the program drew when nothing else shows it, and forgets it.
void drop_redrawn_block(dxf::Document& doc, const std::string& block, const dxf::Entity* holder) {
    // Only registered blocks may be deleted; a picture drawn by another program is left alone. The
    // name leaves the register even if another entity still shows the block and the block
    // therefore stays.
    std::set<std::string>& redrawn = redrawn_dim_blocks(doc);
    if (!redrawn.contains(block)) return;
    redrawn.erase(block);
    if (doc.blocks().exists(block) && !block_named_elsewhere(doc, block, holder)) doc.blocks().delete_block(block);
}

/// Applies the matrix to the parts of the block the dimension shows now.
void transform_shown_block(const EntityPtr& dim, const dxf::Matrix44& m) {
    try {
        dxf::Document* doc = dim->doc();
        const std::string name = dimension_block_name(*dim);
        if (!doc || name.empty()) return;
        dxf::BlockLayoutPtr block = doc->blocks().find(name);
        if (!block) return;
        // Each part has its own handler, so one that cannot be transformed does not keep the rest
        // of the picture from following.
        for (const EntityPtr& part : *block) {
            try {
                dxf::transform(*part, m);
            } catch (const std::exception&) {
                log_caught("dimensions", "a part of a dimension picture could not be transformed");
            }
        }
    } catch (const std::exception&) {
        log_caught("dimensions", "the picture of a dimension could not be transformed");
    }
}

/// The number of a dimension text with what stands around it.
struct WrittenNumber {
    std::string prefix;
    std::string number;
    std::string suffix;
};

// Accepts a text with exactly one number. "R1,250.5 mm" splits into "R", "1,250.5" and " mm",
// while "2-M10" fails because the suffix may hold no digit, and "1,25" fails because a comma must
// be followed by groups of three.
std::optional<WrittenNumber> written_number(const std::string& text) {
    static const std::regex pattern(R"(^([^0-9.\-]*)(-?(?:[0-9]{1,3}(?:,[0-9]{3})+|[0-9]+)(?:\.[0-9]+)?)([^0-9]*)$)");
    std::smatch m;
    if (!std::regex_match(text, m, pattern)) return std::nullopt;
    return WrittenNumber{m[1].str(), m[2].str(), m[3].str()};
}

// The largest double needs 309 digits before the point, which the buffer holds; snprintf cuts off
// whatever would go beyond it.
std::string plain_fixed(double value, int decimals) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

/// (x1, y1) and a = cos 2θ, b = sin 2θ of a mirror line.
struct MirrorLine {
    double x1, y1, a, b;
    Vec3 point(const Vec3& p) const {
        const double vx = p.x - x1, vy = p.y - y1;
        return {x1 + a * vx + b * vy, y1 + b * vx - a * vy, p.z};
    }
    double direction(double deg) const {
        const double c = std::cos(deg * DEG), s = std::sin(deg * DEG);
        return std::atan2(b * c - a * s, a * c + b * s) / DEG;
    }
};

} // namespace

// Turns a text direction by half a turn when it would read upside down: 180 becomes 0, 120 becomes
// 300, and 270 becomes 90, while 90 stays. The small margins keep rounding noise around 90 and 270
// from flipping the result. The outer mod is needed because rounding can produce 360.
double readable_deg(double deg) {
    double d = mod(round9(mod(deg, 360.0)), 360.0);
    if (d > 90.000001 && d < 270.000001) d = mod(d - 180.0, 360.0);
    return d;
}

// The low four bits of dimtype hold the kind and the higher ones are flags, so 160 is kind 0. Arc
// dimensions are recognised by their type instead and always count as 8.
int dimtype_kind(const dxf::Entity& dimension) {
    if (dimension.type_id() == dxf::type_ids::ARC_DIMENSION) return 8;
    return static_cast<int>(dimtype_of(dimension) & 15);
}

// Measures from the definition points in drawing units, before dimlfac. Gives nothing for angular
// kinds, missing points or a failed read.
std::optional<double> dim_length_value(const dxf::Entity& d) {
    try {
        const int kind = dimtype_kind(d);
        if (kind == 0 || kind == 1) {
            const auto p2 = present_point3(d, "defpoint2"), p3 = present_point3(d, "defpoint3");
            if (!p2 || !p3) return std::nullopt;
            const Vec2 v = (*p3 - *p2).xy();
            if (kind == 1) return v.magnitude();
            // A linear dimension measures only the part of the distance along its angle: for
            // points (0,0) and (3,4) at angle 0 the value is 3, where the aligned kind gives 5.
            const double a = present_number(d, "angle").value_or(0.0) * DEG;
            return std::abs(v.dot({std::cos(a), std::sin(a)}));
        }
        if (kind == 3 || kind == 4) {
            const auto p = present_point3(d, "defpoint"), q = present_point3(d, "defpoint4");
            if (!p || !q) return std::nullopt;
            return (*q - *p).xy().magnitude();
        }
        if (kind == 6) {
            const auto origin = present_point3(d, "defpoint"), feature = present_point3(d, "defpoint2");
            if (!origin || !feature) return std::nullopt;
            const Vec2 v = (*feature - *origin).xy();
            // horizontal_direction is stored with the opposite sign of the axis angle, hence the
            // minus. Flag 64 selects the distance along the turned X axis, otherwise the one along
            // the turned Y axis.
            const double a = -present_number(d, "horizontal_direction").value_or(0.0) * DEG;
            if ((dimtype_of(d) & 64) != 0) return std::abs(v.x * std::cos(a) + v.y * std::sin(a));
            return std::abs(-v.x * std::sin(a) + v.y * std::cos(a));
        }
        if (kind == 8) {
            const auto c = present_point3(d, "defpoint4"), p1 = present_point3(d, "defpoint2"), p2 = present_point3(d, "defpoint3");
            if (!c || !p1 || !p2) return std::nullopt;
            const Vec2 a = (*p1 - *c).xy(), b = (*p2 - *c).xy();
            // The arc runs counterclockwise from defpoint2 to defpoint3 around defpoint4, so the
            // order of the two points decides between an arc and its complement.
            const double sweep = mod(b.angle() - a.angle(), dxf::TAU);
            return a.magnitude() * sweep;
        }
    } catch (const std::exception&) {
        log_caught("dimensions", "the measurement of a dimension could not be read");
    }
    return std::nullopt;
}

// Rescales a typed-in value only when it demonstrably was the measurement. It reads the current
// points, so it must be called before they are transformed. An empty text or one with "<>" shows
// the measured value by itself and needs no change.
std::optional<std::string> dim_text_after_scale(const EntityPtr& dimension, double k) {
    try {
        const std::string text = text_of(*dimension);
        if (text.empty() || text.find("<>") != std::string::npos || std::abs(k - 1.0) < 1e-12) return std::nullopt;
        const int kind = dimtype_kind(*dimension);
        if (std::find(DIM_LENGTH_KINDS.begin(), DIM_LENGTH_KINDS.end(), kind) == DIM_LENGTH_KINDS.end())
            return std::nullopt;
        const std::optional<WrittenNumber> written = written_number(text);
        if (!written) return std::nullopt;
        const std::optional<double> meas = dim_length_value(*dimension);
        if (!meas) return std::nullopt;
        double f = 1.0;
        if (dimension->doc()) {
            f = dxf::dim_override(dimension).get_double("dimlfac");
            // A stored factor of zero counts as 1, otherwise the measurement would vanish.
            if (f == 0.0) f = 1.0;
        }
        const double now = *meas * f;
        std::string digits;
        for (char c : written->number)
            if (c != ',') digits += c;
        const double shown = std::stod(digits);
        const std::size_t dot = digits.find('.');
        const int dec = dot == std::string::npos ? 0 : static_cast<int>(digits.size() - dot - 1);
        // The text must agree with the measurement to half a unit of its last written decimal.
        // "12.3" is accepted for 12.34, as 0.04 is within 0.05, but "12.5" was chosen by hand and
        // stays.
        if (std::abs(std::abs(shown) - std::abs(now)) > 0.5 * std::pow(10.0, -dec) + 1e-9 * std::max(1.0, std::abs(now)))
            return std::nullopt;
        // The new value comes from the measurement and not from the rounded text: 12.34 doubled is
        // written as 24.7, where doubling "12.3" would give 24.6.
        double value = std::abs(now * k);
        if (shown < 0.0 || digits.starts_with('-')) value = -value;
        // Below 1000 the text cannot show whether its writer groups thousands, so grouping is
        // assumed: "800" doubled becomes "1,600", while "1250" becomes "2500".
        const bool commas = written->number.find(',') != std::string::npos || std::abs(shown) < 1000.0;
        const std::string formatted = commas ? format_thousands(value, dec) : plain_fixed(value, dec);
        return written->prefix + formatted + written->suffix;
    } catch (const std::exception&) {
        log_caught("dimensions", "the written value of a dimension could not be rescaled");
        return std::nullopt;
    }
}

// Exchanges the two measured points together with everything set per side, so each extension line
// and arrow keeps its own look at its own place.
void swap_dim_sides(const EntityPtr& dimension) {
    const auto p2 = present_point3(*dimension, "defpoint2"), p3 = present_point3(*dimension, "defpoint3");
    if (p2 && p3) {
        dimension->set("defpoint2", *p3);
        dimension->set("defpoint3", *p2);
    } else if (p2) {
        // With only one point stored, it moves to the other name, and the old name is removed so
        // that the point does not appear twice.
        dimension->discard("defpoint2");
        dimension->set("defpoint3", *p2);
    } else if (p3) {
        dimension->discard("defpoint3");
        dimension->set("defpoint2", *p3);
    }
    try {
        if (!dimension->doc()) return;
        dxf::DimStyleOverride ovr = dxf::dim_override(dimension);
        bool changed = false;
        for (const auto& [first, second] : DIM_SIDE_PAIRS) {
            const std::int64_t a = ovr.get_int(first), b = ovr.get_int(second);
            if (a == b) continue;
            ovr.set(first, b);
            ovr.set(second, a);
            changed = true;
        }
        // Separate arrow blocks for the two ends count only while dimsah is on, so they are left
        // alone otherwise.
        if (ovr.get_int("dimsah") != 0) {
            const std::string b1 = ovr.get_string("dimblk1"), b2 = ovr.get_string("dimblk2");
            if (b1 != b2) {
                ovr.set("dimblk1", b2);
                ovr.set("dimblk2", b1);
                changed = true;
            }
        }
        if (changed) ovr.commit();
    } catch (const std::exception&) {
        log_caught("dimensions", "the side settings of a dimension could not be exchanged");
    }
}

// The transform needs a dimension lying in the XY plane seen from +Z, since its angles are treated
// as plane angles. Kind 7 and those above 8 are refused.
bool dim_matrix_ok(const dxf::Entity& d) {
    if (!is_dimension(d) || !extrusion_plus_z(d)) return false;
    const int kind = dimtype_kind(d);
    return (kind >= 0 && kind <= 6) || kind == 8;
}

// Collects the points by kind. An ordinate dimension leaves out its origin and an arc dimension
// its centre. If a read fails, the points gathered so far are returned.
std::vector<Vec2> dim_axis_points(const dxf::Entity& d) {
    std::vector<Vec2> out;
    try {
        const int kind = dimtype_kind(d);
        if (kind == 0 || kind == 1) {
            for (const Vec3& p : dimension_anchor_points(d)) out.push_back(p.xy());
            return out;
        }
        std::vector<const char*> names;
        switch (kind) {
        case 2: names = {"defpoint", "defpoint2", "defpoint3", "defpoint4", "defpoint5"}; break;
        case 3:
        case 4: names = {"defpoint", "defpoint4"}; break;
        case 5: names = {"defpoint", "defpoint2", "defpoint3", "defpoint4"}; break;
        case 6: names = {"defpoint2", "defpoint3"}; break;
        case 8: names = {"defpoint", "defpoint2", "defpoint3"}; break;
        default: break;
        }
        for (const char* n : names)
            if (const auto p = present_point3(d, n)) out.push_back(p->xy());
    } catch (const std::exception&) {
        log_caught("dimensions", "the points of a dimension could not be read");
    }
    return out;
}

// Returns false with the dimension untouched for a null or unsuitable entity, a pure translation,
// or a matrix that is not a similarity in the plane. Once the tests pass it always returns true,
// even if the redraw has to fall back to the old picture.
bool dimension_transform_by_points(const EntityPtr& dim, const dxf::Matrix44& m) {
    Vec3 ux, uy;
    double kx = 0.0;
    try {
        if (!dim || !dim_matrix_ok(*dim) || m.is_translation(1e-12)) return false;
        ux = m.transform_direction({1, 0, 0});
        uy = m.transform_direction({0, 1, 0});
        if (std::abs(ux.z) > 1e-9 || std::abs(uy.z) > 1e-9) return false;
        kx = ux.magnitude();
        const double ky = uy.magnitude();
        if (kx < 1e-12) return false;
        // Equal lengths and a right angle between the images of X and Y mean that lengths all
        // scale by kx. Under any other matrix a dimension could not keep its shape. The tolerances
        // are relative, so very small or large scales are judged alike.
        if (std::abs(kx - ky) > 1e-9 * std::max(kx, ky)) return false;
        if (std::abs(ux.dot(uy)) > 1e-9 * kx * ky) return false;
    } catch (const std::exception&) {
        log_caught("dimensions", "a dimension could not be tested for its transform");
        return false;
    }
    // A negative determinant means the matrix mirrors, which reverses counterclockwise order.
    const double det = ux.x * uy.y - ux.y * uy.x;
    const int kind = dimtype_kind(*dim);
    // The text and the old angle have to be taken here, since both describe the dimension before
    // its points move.
    const std::optional<std::string> new_text = dim_text_after_scale(dim, kx);
    const std::optional<double> stored_angle = present_number(*dim, "angle");
    const double old_angle = stored_angle.value_or(0.0);

    for (const char* name : DIM_DEFINITION_POINTS) {
        if (const auto p = present_point3(*dim, name)) dim->set(name, m.transform(*p));
    }
    if (dim->is_supported("angle")) {
        const double a = readable_deg(turned(m, old_angle));
        // A linear dimension that stores no angle measures along X; it keeps
        // measuring along its turned direction only when that is stored.
        if (stored_angle || (kind == 0 && a != 0.0)) dim->set("angle", a);
    }
    if (const auto oblique = present_number(*dim, "oblique_angle")) {
        // The oblique angle is relative to the dimension line, so the extension direction is
        // turned as an absolute angle and the new angle, already set above, is subtracted. For
        // angle 30 and oblique 60 a quarter turn gives direction 0 and angle 300, and the
        // difference modulo 180 is 60 again. A result of zero would lay the extension lines along
        // the dimension line and is replaced by 90.
        const double e = mod(turned(m, old_angle + *oblique), 180.0);
        const double now = present_number(*dim, "angle").value_or(0.0);
        const double o = mod(round9(mod(e - now, 180.0)), 180.0);
        dim->set("oblique_angle", o <= 1e-9 ? 90.0 : o);
    }
    if (const auto rotation = present_number(*dim, "text_rotation")) {
        dim->set("text_rotation", readable_deg(turned(m, *rotation)));
    }
    const auto horizontal = present_number(*dim, "horizontal_direction");
    if (horizontal || kind == 6) {
        double axis = turned(m, -horizontal.value_or(0.0));
        if (kind == 6) {
            const double base = (dimtype_of(*dim) & 64) != 0 ? 90.0 : 0.0;
            // If the text direction of an ordinate dimension would be upside down, the axis is
            // reversed. The measurement survives this because dim_length_value takes the absolute
            // value. An X ordinate turned by 90 gives 90 + 90 = 180, so the axis goes from 90 to
            // 270 and 90 is stored.
            if (readable_deg(base + axis) != round9(mod(base + axis, 360.0))) axis = mod(axis + 180.0, 360.0);
        }
        dim->set("horizontal_direction", mod(round9(mod(-axis, 360.0)), 360.0));
    }
    if (det < 0.0) {
        // The angle runs counterclockwise between these points. Without the exchange a quarter arc
        // from 0 to 90 degrees, mirrored on the X axis, would run from 0 to 270.
        if (kind == 5 || kind == 8) {
            const auto p2 = present_point3(*dim, "defpoint2"), p3 = present_point3(*dim, "defpoint3");
            if (p2 && p3) {
                dim->set("defpoint2", *p3);
                dim->set("defpoint3", *p2);
            }
        } else if (kind == 2) {
            const auto p = present_point3(*dim, "defpoint"), p2 = present_point3(*dim, "defpoint2"),
                       p3 = present_point3(*dim, "defpoint3"), p4 = present_point3(*dim, "defpoint4");
            // The two measured lines are defpoint2 to defpoint3 and defpoint4 to defpoint; they
            // change places as whole lines, each keeping its direction. All four points are read
            // before the first is written.
            if (p && p2 && p3 && p4) {
                dim->set("defpoint2", *p4);
                dim->set("defpoint3", *p);
                dim->set("defpoint4", *p2);
                dim->set("defpoint", *p3);
            }
        }
    }
    if (kind == 0 || kind == 1) {
        const auto p2 = present_point3(*dim, "defpoint2"), p3 = present_point3(*dim, "defpoint3");
        if (p2 && p3) {
            const Vec2 v = (*p3 - *p2).xy();
            if (kind == 1 && v.magnitude() > 1e-12) dim->set("angle", readable_deg(v.angle() / DEG));
            const double a = present_number(*dim, "angle").value_or(0.0) * DEG;
            // Making the angle readable may have reversed it against the points. Points (0,0) and
            // (10,0) turned by 180 become (0,0) and (-10,0) while the angle returns to 0; the
            // product is -10, so the sides are exchanged and run along the angle again.
            if (v.dot({std::cos(a), std::sin(a)}) < -1e-12) swap_dim_sides(dim);
        }
    }
    if (new_text) dim->set("text", *new_text);

    // A copy outside the entity table has no block of its own to redraw, so the picture it carries
    // is transformed along with its points.
    if (!stored_in_drawing(*dim)) {
        if (auto* d = dynamic_cast<dxf::Dimension*>(dim.get()); d && d->has_picture()) {
            std::vector<EntityPtr> parts = d->take_picture();
            for (const EntityPtr& part : parts) {
                try {
                    dxf::transform(*part, m);
                } catch (const std::exception&) {
                    log_caught("dimensions", "a part of a copied dimension's picture could not be transformed");
                }
            }
            d->set_picture(std::move(parts));
        }
        return true;
    }
    try {
        redraw_registered(dim);
    } catch (const std::exception&) {
        log_caught("dimensions", "a transformed dimension could not be redrawn; its picture is transformed instead");
        // The points are already moved at this stage, so the old picture must follow them or the
        // two would disagree.
        transform_shown_block(dim, m);
    }
    return true;
}

// The dimension must belong to a document. The old block name is read before drawing, because
// drawing may replace it, and the old block is dropped only after the new one is registered. An
// exception from the drawing reaches the caller with the register unchanged.
std::string redraw_registered(const EntityPtr& dim) {
    dxf::Document& doc = *dim->doc();
    const std::string before = dimension_block_name(*dim);
    const std::string drawn = render_dimension_keep_text_location(dim);
    redrawn_dim_blocks(doc).insert(drawn);
    if (!before.empty() && before != drawn) drop_redrawn_block(doc, before, dim.get());
    return drawn;
}

// Admits only what mirrored_dimension_attrs can express: linear and aligned dimensions with all
// three points. The two sides must look alike, because that function exchanges the points but
// returns no side settings. Without a document there are no settings to compare.
bool dimension_mirrorable(const EntityPtr& dim) {
    try {
        if (!dim || dim->type_id() != dxf::type_ids::DIMENSION) return false;
        const dxf::Entity& d = *dim;
        const std::int64_t k = dimtype_of(d) & 7;
        if (k != 0 && k != 1) return false;
        if (!extrusion_plus_z(d)) return false;
        if (!present_point3(d, "defpoint") || !present_point3(d, "defpoint2") || !present_point3(d, "defpoint3")) return false;
        if (!d.doc()) return true;
        const dxf::DimStyleOverride ovr = dxf::dim_override(dim);
        for (const auto& [a, b] : DIM_SIDE_PAIRS)
            if (ovr.get_int(a) != ovr.get_int(b)) return false;
        if (ovr.get_string("dimblk1") != ovr.get_string("dimblk2")) return false;
        return true;
    } catch (const std::exception&) {
        log_caught("dimensions", "a dimension could not be tested for its mirror");
        return false;
    }
}

// Returns both measured points, then their feet on the dimension line, in that order. A foot is
// the projection onto the line through defpoint: with defpoint (0,5), angle 0 and a point (3,1) it
// is (3,5).
std::vector<Vec3> dimension_anchor_points(const dxf::Entity& d) {
    const Vec3 p0 = present_point3(d, "defpoint").value_or(Vec3{});
    const Vec3 p2 = present_point3(d, "defpoint2").value_or(Vec3{});
    const Vec3 p3 = present_point3(d, "defpoint3").value_or(Vec3{});
    Vec2 u;
    if ((dimtype_of(d) & 7) == 1) {
        u = (p3 - p2).xy().normalized();
    } else {
        const double a = present_number(d, "angle").value_or(0.0) * DEG;
        u = {std::cos(a), std::sin(a)};
    }
    const auto foot = [&](const Vec3& p) {
        const Vec2 f = p0.xy() + u * (p - p0).xy().dot(u);
        return Vec3{f.x, f.y, p.z};
    };
    return {p2, p3, foot(p2), foot(p3)};
}

// Computes the attributes of the mirror image without touching the dimension; a and b are the
// cosine and sine of twice the line's angle, as in MirrorLine. Returns nothing if the dimension
// cannot be mirrored this way.
std::optional<std::map<std::string, dxf::DxfValue>> mirrored_dimension_attrs(const EntityPtr& dim, double x1,
                                                                              double y1, double a, double b) {
    try {
        if (!dimension_mirrorable(dim)) return std::nullopt;
        const dxf::Entity& d = *dim;
        const MirrorLine line{x1, y1, a, b};
        std::map<std::string, dxf::DxfValue> out;
        for (const char* name : {"defpoint", "defpoint2", "defpoint3", "text_midpoint", "insert"}) {
            if (const auto p = present_point3(d, name)) out[name] = line.point(*p);
        }
        // Mirroring reverses the order along the dimension line, and the exchange restores it:
        // (1,0) and (4,0) mirrored on the Y axis become defpoint2 (-4,0) and defpoint3 (-1,0).
        // Both entries exist, since dimension_mirrorable has required the points.
        std::swap(out["defpoint2"], out["defpoint3"]);
        const Vec3 q2 = std::get<Vec3>(out["defpoint2"]), q3 = std::get<Vec3>(out["defpoint3"]);
        if ((dimtype_of(d) & 7) == 1) {
            const Vec2 v = (q3 - q2).xy();
            // Coinciding points give an aligned dimension no direction to take its angle from.
            if (v.magnitude() < 1e-12) return std::nullopt;
            out["angle"] = readable_deg(v.angle() / DEG);
        } else {
            out["angle"] = readable_deg(line.direction(present_number(d, "angle").value_or(0.0)));
        }
        // A rotation of practically zero is left out of the result, so no mirrored value is made
        // from it.
        if (const auto r = present_number(d, "text_rotation"); r && std::abs(*r) > 1e-9)
            out["text_rotation"] = readable_deg(line.direction(*r));
        if (const auto h = present_number(d, "horizontal_direction")) out["horizontal_direction"] = mod(line.direction(*h), 360.0);
        return out;
    } catch (const std::exception&) {
        log_caught("dimensions", "the mirrored points of a dimension could not be computed");
        return std::nullopt;
    }
}

} // namespace pelmio
