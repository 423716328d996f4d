/*
 * Reads one entity into a plain record, then compares targets with it and builds commands for what
 * differs. MatchStep holds the gathering: its constructor settles which items can apply to this
 * source and the values to write, add marks the differences of one target, and take hands over the
 * commands and starts afresh. Nothing here runs a command; that is left to the caller. Comparisons
 * treat an unset attribute as its default where one is given, so targets that look alike are left
 * out. The source label and the distance to a drawn dimension are separate helpers for the tool.
 */
#include "app/modify/match_props.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "core/commands/property_commands.h"
#include "core/commands/text_commands.h"
#include "core/dims/match_dim_style.h"
#include "core/base/log.h"
#include "dxf/math/shapes.h"
#include "modules/edit/explode_parts/explode_parts.h"
#include "modules/geom/pick_geom/extents.h"
#include "modules/geom/select_filter/select_filter.h"

namespace pelmio {

// The keys are looked up by spelling in the MatchStep constructor. One changed only here would
// read as off there, and its property would silently stop being copied.
const std::array<MatchItem, 8> MATCH_PROP_ITEMS = {{
    {"layer", "レイヤ"},
    {"color", "色"},
    {"linetype", "線種"},
    {"lineweight", "線の太さ"},
    {"ltscale", "線種の尺度"},
    {"transparency", "透過度"},
    {"text_height", "文字の高さ (元も先も文字のとき)"},
    {"dimstyle", "寸法スタイル (元も先も寸法のとき)"},
}};

namespace {

// Nothing is returned both for an unset attribute and for one of another type; a real number is
// not rounded to fit.
std::optional<std::int64_t> read_int(const dxf::Entity& e, std::string_view key) {
    const std::optional<dxf::DxfValue> v = e.get(key);
    if (!v) return std::nullopt;
    if (const auto* i = std::get_if<std::int64_t>(&*v)) return *i;
    return std::nullopt;
}

// Whole numbers are accepted too, so a scale stored as the integer 2 reads as 2.0.
std::optional<double> read_real(const dxf::Entity& e, std::string_view key) {
    const std::optional<dxf::DxfValue> v = e.get(key);
    if (!v) return std::nullopt;
    if (const auto* d = std::get_if<double>(&*v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&*v)) return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<std::string> read_text(const dxf::Entity& e, std::string_view key) {
    const std::optional<dxf::DxfValue> v = e.get(key);
    if (!v) return std::nullopt;
    if (const auto* s = std::get_if<std::string>(&*v)) return *s;
    return std::nullopt;
}

// The same reads by the common attribute's index: matching onto 100,000
// targets reads six of them from each, and finding them by name cost a
// tenth of the step.
std::optional<dxf::DxfValue> common(const dxf::Entity& e, dxf::CommonAttr key) {
    return e.attribs().get(e.schema(), key);
}

std::optional<std::int64_t> read_int(const dxf::Entity& e, dxf::CommonAttr key) {
    const std::optional<dxf::DxfValue> v = common(e, key);
    if (!v) return std::nullopt;
    if (const auto* i = std::get_if<std::int64_t>(&*v)) return *i;
    return std::nullopt;
}

std::optional<double> read_real(const dxf::Entity& e, dxf::CommonAttr key) {
    const std::optional<dxf::DxfValue> v = common(e, key);
    if (!v) return std::nullopt;
    if (const auto* d = std::get_if<double>(&*v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&*v)) return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<std::string> read_text(const dxf::Entity& e, dxf::CommonAttr key) {
    const std::optional<dxf::DxfValue> v = common(e, key);
    if (!v) return std::nullopt;
    if (const auto* s = std::get_if<std::string>(&*v)) return *s;
    return std::nullopt;
}

bool is_text(std::string_view type) { return type == "TEXT" || type == "MTEXT"; }

// The two text types keep their height under different names. 0 stands for no usable height, and a
// source with 0 turns the height item off.
double text_height_of(const dxf::Entity& e) {
    const std::string& type = e.dxftype();
    if (type == "TEXT") return read_real(e, "height").value_or(0.0);
    if (type == "MTEXT") return read_real(e, "char_height").value_or(0.0);
    return 0.0;
}

std::string upper(std::string s) {
    // The character goes through unsigned char because toupper is undefined for negative values,
    // which bytes outside ASCII can have.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// Nothing stands for the default where the key has one, so an unset colour
// and a colour of 256 are the same to the user.
bool same_int(const std::optional<std::int64_t>& a, const std::optional<std::int64_t>& b,
              std::optional<std::int64_t> default_value) {
    // Both sides are filled the same way. With no default given, as for transparency, unset equals
    // only unset: an unset value and a stored 0 count as different.
    const auto fill = [&](const std::optional<std::int64_t>& v) { return v ? v : default_value; };
    return fill(a) == fill(b);
}

bool same_linetype(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // Names are compared without case, and unset means BYLAYER, so "ByLayer" and no linetype at
    // all are the same.
    return upper(a.value_or("BYLAYER")) == upper(b.value_or("BYLAYER"));
}

bool same_ltscale(const std::optional<double>& a, const std::optional<double>& b) {
    // Unset counts as 1.0, and the small tolerance keeps rounding noise from producing an edit.
    return std::abs(a.value_or(1.0) - b.value_or(1.0)) <= 1e-12;
}

// An attribute unset on the source stays an empty value instead of being written out as its
// default.
StoredValue stored(const std::optional<std::int64_t>& v) {
    return v ? StoredValue(dxf::DxfValue(*v)) : StoredValue();
}

// A dimension whose overrides cannot be read is compared as if it had none, so one bad target does
// not end the gathering for the rest.
dxf::DimOverrideMap copied_or_empty(const dxf::Entity& dim) {
    try {
        return copied_overrides(dxf::read_dstyle(dim));
    } catch (const std::exception& e) {
        log_line("match", std::string("the overrides of a dimension could not be read: ") + e.what());
        return {};
    }
}

// On each axis the distance is 0 between the edges. For a box of 0..10 by 0..4 and the point (13,
// 8), dx is 3 and dy is 4, which gives 5; a point inside gives 0.
double box_distance(dxf::Vec2 p, const dxf::Box& box) {
    const double dx = std::max({box.xmin - p.x, 0.0, p.x - box.xmax});
    const double dy = std::max({box.ymin - p.y, 0.0, p.y - box.ymax});
    return std::hypot(dx, dy);
}

} // namespace

// Everything is copied by value, so the record does not depend on the entity afterwards. An empty
// layer name is stored as "0", as add does for targets, so the two compare equal.
MatchSource match_read_source(const dxf::Entity& entity) {
    MatchSource s;
    s.type = entity.dxftype();
    s.layer = std::string(entity.layer());
    if (s.layer.empty()) s.layer = "0";
    s.color = read_int(entity, "color");
    s.true_color = read_int(entity, "true_color");
    s.lineweight = read_int(entity, "lineweight");
    s.transparency = read_int(entity, "transparency");
    s.linetype = read_text(entity, "linetype");
    s.ltscale = read_real(entity, "ltscale");
    s.text_height = text_height_of(entity);
    if (s.type == "DIMENSION") {
        s.dimstyle = read_text(entity, "dimstyle").value_or("Standard");
        // The style name is already stored when this fails; the record then just carries no
        // overrides.
        try {
            s.dim_overrides = dxf::read_dstyle(entity);
        } catch (const std::exception& e) {
            log_line("match", std::string("the overrides of the source dimension could not be read: ") + e.what());
        }
    }
    return s;
}

// Walks the table and not the stored map, so the result has exactly the known keys: a stored key
// outside the table is dropped, and a missing one is on.
MatchOptions match_options_in_effect(const std::optional<MatchOptions>& stored_options) {
    MatchOptions options;
    for (const MatchItem& item : MATCH_PROP_ITEMS) {
        bool on = true;
        if (stored_options) {
            const auto it = stored_options->find(item.key);
            if (it != stored_options->end()) on = it->second;
        }
        options[item.key] = on;
    }
    return options;
}

MatchStep::MatchStep(dxf::Document* doc, const MatchSource& source, const MatchOptions& options)
    : _doc(doc), _source(source) {
    // A missing key means off here, unlike in match_options_in_effect, so pass a map that has been
    // completed by it.
    const auto on = [&options](const char* key) {
        const auto it = options.find(key);
        return it != options.end() && it->second;
    };
    _layer = on("layer") && !source.layer.empty();
    _color = on("color");
    _linetype = on("linetype");
    _lineweight = on("lineweight");
    _ltscale = on("ltscale");
    _transparency = on("transparency");
    // An item can be checked and still not apply: a LINE as source never sets text heights, nor
    // does a text whose own height read as 0.
    _text_height = on("text_height") && is_text(source.type) && source.text_height > 0;
    // Likewise, only a dimension can give its dimension style.
    _dimstyle = on("dimstyle") && source.type == "DIMENSION";
    std::map<std::string, StoredValue> values;
    if (_layer) values["layer"] = dxf::DxfValue(source.layer);
    if (_color) {
        // Both colour attributes go together. In DXF a true colour overrides the colour index, so
        // writing the index alone would leave a target with its own true colour looking unchanged.
        values["color"] = stored(source.color);
        values["true_color"] = stored(source.true_color);
    }
    if (_linetype) values["linetype"] = source.linetype ? StoredValue(dxf::DxfValue(*source.linetype)) : StoredValue();
    if (_lineweight) values["lineweight"] = stored(source.lineweight);
    if (_ltscale) values["ltscale"] = source.ltscale ? StoredValue(dxf::DxfValue(*source.ltscale)) : StoredValue();
    if (_transparency) values["transparency"] = stored(source.transparency);
    // The command gets its values before the map is moved into _values; swapping these two lines
    // would give it an empty set. _values is kept for take, which builds the next command from it.
    _props = std::make_shared<MatchPropsCommand>(doc, values);
    _values = std::move(values);
    // One item covers two attributes, so its mask joins two bits. add uses the masks only for the
    // items that are on.
    _color_bits = static_cast<MatchPropsCommand::Mask>(_props->bit("color") | _props->bit("true_color"));
    _linetype_bit = _props->bit("linetype");
    _lineweight_bit = _props->bit("lineweight");
    _ltscale_bit = _props->bit("ltscale");
    _transparency_bit = _props->bit("transparency");
    if (_dimstyle) _wanted_overrides = copied_overrides(source.dim_overrides);
}

// The target must not be null. Property differences become bits in one mask for the shared
// command, while text height and dimension style get a command of their own per target.
bool MatchStep::add(const EntityPtr& target) {
    MatchPropsCommand::Mask mask = 0;
    // Layer names are compared with case: a layer spelt differently is
    // respelt to the source's name.
    if (_layer) {
        std::string_view layer = target->layer();
        if (layer.empty()) layer = "0";
        if (layer != _source.layer) mask |= MatchPropsCommand::LAYER_BIT;
    }
    if (_color) {
        // Both parts must agree: with a source of colour 1 and no true colour, a target of colour
        // 1 that also has a true colour still differs.
        const bool same = same_int(read_int(*target, dxf::ATTR_COLOR), _source.color, 256) &&
                          read_int(*target, dxf::ATTR_TRUE_COLOR) == _source.true_color;
        if (!same) mask |= _color_bits;
    }
    if (_linetype && !same_linetype(read_text(*target, dxf::ATTR_LINETYPE), _source.linetype)) mask |= _linetype_bit;
    // An unset lineweight and a stored -1 count as the same.
    if (_lineweight && !same_int(read_int(*target, dxf::ATTR_LINEWEIGHT), _source.lineweight, -1))
        mask |= _lineweight_bit;
    if (_ltscale && !same_ltscale(read_real(*target, dxf::ATTR_LTSCALE), _source.ltscale)) mask |= _ltscale_bit;
    if (_transparency &&
        !same_int(read_int(*target, dxf::ATTR_TRANSPARENCY), _source.transparency, std::nullopt))
        mask |= _transparency_bit;
    bool any = mask != 0;
    _props->add(target, mask);

    const std::string& type = target->dxftype();
    // Applies from text to text, in either direction between TEXT and MTEXT; differences up to
    // 1e-09 are taken as equal.
    if (_text_height && is_text(type) && std::abs(text_height_of(*target) - _source.text_height) > 1e-09) {
        _others.push_back(std::make_shared<ChangeTextHeightCommand>(target, _source.text_height));
        any = true;
    }
    if (_dimstyle && type == "DIMENSION") {
        const dxf::DimOverrideMap present = copied_or_empty(*target);
        const std::string style = read_text(*target, "dimstyle").value_or("Standard");
        // The style name alone is not enough: a target with the same style but an override the
        // source lacks is matched as well. Here names are compared with case.
        if (style != _source.dimstyle || _wanted_overrides != present) {
            _others.push_back(std::make_shared<MatchDimStyleCommand>(_doc, target, _source.dimstyle, _wanted_overrides));
            any = true;
        }
    }
    return any;
}

// The property command comes first, then the others in the order their targets were added.
CommandList MatchStep::take() {
    CommandList out;
    out.reserve(_others.size() + 1);
    if (!_props->empty()) out.push_back(_props);
    for (CommandPtr& c : _others) out.push_back(std::move(c));
    _others.clear();
    // A fresh command is needed because the old one now belongs to the caller; adding to it would
    // alter a step already handed over.
    _props = std::make_shared<MatchPropsCommand>(_doc, _values);
    return out;
}

CommandList match_commands_for(dxf::Document* doc, const EntityPtr& target, const MatchSource& source,
                               const MatchOptions& options) {
    MatchStep step(doc, source, options);
    // The result can be ignored, since a target that already matches leaves take with nothing to
    // return.
    step.add(target);
    return step.take();
}

std::string match_source_label(const std::optional<MatchSource>& source) {
    if (!source) return {};
    ColorKey color;
    // A true colour takes precedence over the index, and only its low 24 bits are kept: 0x1FF8000
    // becomes 0xFF8000. With neither set, the index falls back to 256.
    if (source->true_color) color = {ColorKey::Kind::Rgb, static_cast<std::uint32_t>(*source->true_color & 0xFFFFFF)};
    else color = {ColorKey::Kind::Aci, static_cast<std::uint32_t>(source->color.value_or(256))};
    return "元の図形: " + type_label(source->type) + "\nレイヤ「" + source->layer + "」/ 色 " + color_label(color) +
           " / 線種 " + source->linetype.value_or("BYLAYER");
}

// Infinity is a usable answer: it fails any "nearer than" test, so a dimension that cannot be
// drawn is never picked.
double dimension_distance(const dxf::Entity& dimension, dxf::Vec2 p) {
    double best = std::numeric_limits<double>::infinity();
    std::vector<EntityPtr> parts;
    try {
        parts = explode_parts::dimension_parts(dimension);
    } catch (const std::exception& e) {
        log_line("match", std::string("a dimension could not be drawn: ") + e.what());
        return best;
    }
    for (const EntityPtr& part : parts) {
        if (!part) continue;
        const std::string& type = part->dxftype();
        try {
            if (type == "LINE") {
                // The pointers s and t point into a and b, so both values must stay alive until
                // the distance is taken.
                const std::optional<dxf::DxfValue> a = part->get("start"), b = part->get("end");
                const auto* s = a ? std::get_if<dxf::Vec3>(&*a) : nullptr;
                const auto* t = b ? std::get_if<dxf::Vec3>(&*b) : nullptr;
                if (s && t) best = std::min(best, dxf::Segment{s->xy(), t->xy()}.distance(p));
            } else if (is_text(type)) {
                // Text is measured to its box and not to its strokes, so a click between two
                // letters has distance 0.
                if (const std::optional<dxf::Box> box = entity_box(*part)) best = std::min(best, box_distance(p, *box));
            }
        } catch (const std::exception& e) {
            // Caught inside the loop so that the remaining parts still count.
            log_line("match", std::string("a part of a dimension was skipped: ") + e.what());
        }
    }
    return best;
}

} // namespace pelmio
