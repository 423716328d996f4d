/*
 * Resolves the final look of entities from the layer and linetype tables, the current block
 * reference and the layout colours. The constructor reads $LTSCALE and resolves both tables once;
 * `resolve_all` then combines an entity's own values with its layer, the top of the reference
 * stack and the frozen layers of the viewport. Layouts, viewports and references are state the
 * caller sets before resolving, and results already returned do not follow later changes. Tables
 * are looked up by `name_key`, so every lookup has to build its key the same way.
 */
#include "dxf/draw/render_context.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

#include "dxf/document/document.h"
#include "dxf/document/tables.h"
#include "dxf/draw/colors.h"
#include "dxf/draw/text_params.h"
#include "dxf/errors.h"
#include "dxf/io/ascii.h"
#include "dxf/named/table_rows.h"

namespace pelmio::dxf {
namespace {

std::optional<std::int64_t> stored_int(const DxfObject& o, std::string_view name) {
    return o.attribs().get_int(o.schema().index_of(name));
}

// The text is copied into a string of its own, so the result does not depend on the entity's
// storage.
std::optional<std::string> stored_text(const DxfObject& o, std::string_view name) {
    auto t = o.attribs().get_text(o.schema().index_of(name));
    if (!t) return std::nullopt;
    return std::string(*t);
}

bool is_text_type(TypeId t) {
    return t == type_ids::TEXT || t == type_ids::MTEXT || t == type_ids::ATTRIB || t == type_ids::ATTDEF;
}

} // namespace

RenderContext::RenderContext(const Document* doc, RenderHooks hooks) : _doc(doc), _hooks(std::move(hooks)) {
    if (_doc) {
        try {
            const auto v = _doc->header().get("$LTSCALE");
            if (v) {
                double s = 1.0;
                // The header value may be held as a double or an integer; another type leaves the
                // scale at 1.
                if (auto d = std::get_if<double>(&*v)) s = *d;
                else if (auto i = std::get_if<std::int64_t>(&*v)) s = static_cast<double>(*i);
                if (std::isfinite(s) && s > 0) _ltscale = s;
            }
        } catch (const DxfError& e) {
            std::cerr << "[dxf] $LTSCALE could not be read, linetypes are drawn at scale 1: " << e.what() << '\n';
        }
    }
    _default_layer = make_layer("0", nullptr);
    resolve_layers();
}

// ACI 7 has no fixed colour here: it is the layout foreground, so its result changes with
// `set_current_layout_colors`.
std::string RenderContext::aci_color(int aci) const {
    if (aci == 7) return _fg;
    return rgb_hex(aci_to_rgb(aci));
}

LayerProperties RenderContext::make_layer(std::string_view name, const TableRow* row) const {
    LayerProperties lp;
    lp.name = std::string(name);
    if (row) {
        // `Layer` wraps a mutable row, hence the cast; only getters are called on it here.
        const Layer layer(const_cast<TableRow&>(*row));
        lp.raw_color = static_cast<int>(stored_int(*row, "color").value_or(7));
        lp.is_off = !layer.is_on();
        lp.pen = layer.color();
        lp.is_frozen = layer.is_frozen();
        if (auto tc = layer.true_color()) {
            lp.has_true_color = true;
            lp.color = rgb_hex(int_to_rgb(*tc));
            lp.is_aci7 = false;
        } else {
            // Remembered so that `set_current_layout_colors` can recolour the layer when the
            // foreground changes.
            lp.is_aci7 = lp.pen == 7;
            lp.color = aci_color(lp.pen);
        }
        lp.linetype = stored_text(*row, "linetype").value_or("CONTINUOUS");
        const int lw = layer.lineweight();
        // Stored in hundredths of a millimetre: 25 becomes 0.25. Negative values collapse to -3,
        // which `resolve_all` replaces with the default lineweight.
        lp.lineweight = lw >= 0 ? static_cast<double>(lw) / 100.0 : -3.0;
        lp.transparency = layer.transparency();
        lp.is_visible = !lp.is_off && !lp.is_frozen;
    } else {
        lp.color = aci_color(7);
    }
    return lp;
}

// Without a document both tables stay empty, and `layer` makes up each name it is asked for.
void RenderContext::resolve_layers() {
    _layers.clear();
    _linetypes.clear();
    _extra.clear();
    if (!_doc) return;
    const Document& d = *_doc;
    // A damaged file can file rows of another kind in a table; they name nothing.
    for (const RowPtr& row : d.table("LAYER")) {
        if (!row || row->type_id() != type_ids::LAYER) continue;
        std::string name = row->name();
        if (name.empty()) name = "0";
        LayerProperties lp = make_layer(name, row.get());
        if (_hooks.layer) {
            try {
                _hooks.layer(lp, true);
            } catch (const std::exception&) { // error value: a layer the hook fails on keeps its stored look
                // The hook may have changed some fields before it threw, so the layer is built
                // again from its row.
                lp = make_layer(name, row.get());
            }
        }
        // The colour is derived again from the pen, since the hook may have changed it. A hook
        // that sets `color` directly must also set `has_true_color`, or its colour is overwritten
        // here.
        if (!lp.has_true_color) lp.color = aci_color(lp.pen);
        // `emplace` keeps the first row when two names give the same key.
        _layers.emplace(name_key(name), std::move(lp));
    }
    for (const RowPtr& row : d.table("LTYPE")) {
        if (!row || row->type_id() != type_ids::LTYPE) continue;
        _linetypes.emplace(name_key(row->name()), Linetype(row).simplified_pattern());
    }
}

// Names missing from the table are made up once and cached in `_extra`, so the hook runs once for
// each. The cache is written from a const method, so one context must not be shared between
// threads. References stay valid while more names are added, because an unordered_map does not
// move its elements.
const LayerProperties& RenderContext::layer(std::string_view name) const {
    std::string key = name_key(name.empty() ? std::string_view("0") : name);
    if (auto it = _layers.find(key); it != _layers.end()) return it->second;
    if (auto it = _extra.find(key); it != _extra.end()) return it->second;
    LayerProperties lp = make_layer(name.empty() ? "0" : name, nullptr);
    if (_hooks.layer) {
        try {
            _hooks.layer(lp, false);
        } catch (const std::exception& e) {
            std::cerr << "[dxf] layer " << lp.name << " keeps its stored look: " << e.what() << '\n';
        }
    }
    if (!lp.has_true_color) lp.color = aci_color(lp.pen);
    return _extra.emplace(std::move(key), std::move(lp)).first->second;
}

std::vector<double> RenderContext::linetype_pattern(std::string_view name) const {
    const std::string up = ascii_upper(name);
    // An empty pattern means a solid line. BYLAYER and BYBLOCK carry no pattern of their own;
    // `resolve_all` replaces them on an entity before it looks up a name.
    if (up.empty() || up == "CONTINUOUS" || up == "BYLAYER" || up == "BYBLOCK") return {};
    auto it = _linetypes.find(name_key(name));
    return it == _linetypes.end() ? std::vector<double>{} : it->second;
}

void RenderContext::push_state(const Properties& ref) { _stack.push_back(ref); }

void RenderContext::pop_state() {
    if (!_stack.empty()) _stack.pop_back();
}

void RenderContext::set_viewport_frozen_layers(const std::vector<std::string>& names) {
    _vp_frozen.clear();
    for (const std::string& n : names) _vp_frozen.insert(name_key(n));
}

void RenderContext::set_current_layout_colors(std::string_view bg, std::string_view fg) {
    _bg = std::string(bg);
    _dark = is_dark_color(bg);
    _fg = fg.empty() ? std::string(_dark ? "#ffffff" : "#000000") : std::string(fg);
    // Layer colours are stored as finished strings, so those that follow ACI 7 must be rewritten
    // in both maps. A true colour is left alone.
    for (auto* map : {&_layers, &_extra})
        for (auto& [key, lp] : *map)
            if (lp.is_aci7 && !lp.has_true_color) lp.color = _fg;
    _default_layer.color = _fg;
}

// Also empty for a bare file name: "plan.dxf" has no parent path.
std::string RenderContext::document_dir() const {
    if (!_doc || _doc->filename().empty()) return {};
    return _doc->filename().parent_path().string();
}

Properties RenderContext::resolve_all(const Entity& entity) const {
    Properties p;
    p.handle = entity.handle_value() ? entity.handle() : std::string();
    // Only the innermost reference is consulted, so a nested one must be pushed with its own
    // BYBLOCK values already resolved.
    const Properties* ref = _stack.empty() ? nullptr : &_stack.back();
    const AttribStore& a = entity.attribs();

    // Layer: "0" inside a block takes the layer of the reference.
    std::string layer_name(entity.layer());
    if (layer_name.empty()) layer_name = "0";
    if (ref && layer_name == "0") layer_name = ref->layer;
    const LayerProperties& lp = layer(layer_name);
    // A layer in the table is reported under its resolved name. A missing one keeps the entity's
    // spelling, because the cached entry carries that of the first request.
    p.layer = _layers.count(name_key(layer_name)) ? lp.name : layer_name;

    // Colour.
    int aci = static_cast<int>(a.get_int(ATTR_COLOR).value_or(ACI_BYLAYER));
    std::string color;
    if (aci == ACI_BYBLOCK) {
        if (ref) {
            // Keeps only "#rrggbb"; the transparency is applied afresh below, so a suffix from the
            // reference must not come along.
            color = ref->color.substr(0, 7);
            p.pen = ref->pen;
            p.is_aci7 = ref->is_aci7;
            // The foreground may have changed since the reference was resolved, so it is read
            // again.
            if (p.is_aci7) color = _fg;
        } else {
            color = _fg;
            p.pen = 7;
            p.is_aci7 = true;
        }
    } else if (aci >= 1 && aci <= 255) {
        color = aci_color(aci);
        p.pen = aci;
        p.is_aci7 = aci == 7;
    } else if (aci < 0 && aci >= -255) {
        // An entity stored with a negative colour (old files): its positive colour.
        color = aci_color(-aci);
        p.pen = -aci;
        p.is_aci7 = aci == -7;
    } else {
        // BYLAYER ends here, and so do numbers outside the ACI range, such as 300.
        color = lp.is_aci7 && !lp.has_true_color ? _fg : lp.color;
        p.pen = lp.pen;
        p.is_aci7 = lp.is_aci7 && !lp.has_true_color;
    }
    // A true colour beats any ACI colour, BYBLOCK included, but `pen` keeps the number found
    // above.
    if (auto tc = a.get_int(ATTR_TRUE_COLOR)) {
        color = rgb_hex(int_to_rgb(*tc));
        p.is_aci7 = false;
    }

    // Transparency: the entity's own, BYBLOCK from the reference, else the layer's.
    p.transparency = lp.transparency;
    if (auto raw = a.get_int(ATTR_TRANSPARENCY)) {
        // BYBLOCK without a reference is opaque. A value that does not convert leaves the layer's
        // transparency in place.
        if (*raw == 0x01000000) p.transparency = ref ? ref->transparency : 0.0;
        else if (auto t = colors::transparency_to_float(*raw)) p.transparency = *t;
    }
    p.color = with_transparency(color, p.transparency);

    // Linetype.
    std::string lt(entity.linetype());
    const std::string up = ascii_upper(lt);
    if (up == "BYLAYER" || lt.empty()) {
        p.linetype_name = lp.linetype;
        p.linetype_pattern = linetype_pattern(lp.linetype);
    } else if (up == "BYBLOCK") {
        // Without a reference the linetype keeps the defaults of `Properties`.
        if (ref) {
            p.linetype_name = ref->linetype_name;
            p.linetype_pattern = ref->linetype_pattern;
        }
    } else {
        p.linetype_name = lt;
        p.linetype_pattern = linetype_pattern(lt);
    }
    double own_scale = a.get_double(ATTR_LTSCALE).value_or(1.0);
    if (!std::isfinite(own_scale) || own_scale <= 0) own_scale = 1.0;
    // An entity scale of 0.5 under $LTSCALE 20 gives 10. The pattern itself is left unscaled.
    p.linetype_scale = own_scale * _ltscale;

    // Lineweight (mm).
    const std::int64_t lw = a.get_int(ATTR_LINEWEIGHT).value_or(-1);
    double mm = -3;
    if (lw >= 0) mm = static_cast<double>(lw) / 100.0;
    else if (lw == -1) mm = lp.lineweight;
    else if (lw == -2) mm = ref ? ref->lineweight : -3;
    // Whatever is still negative takes the default: an entity at -1 on a layer at -3 gets 0.25
    // unless another default was set.
    p.lineweight = mm >= 0 ? mm : _default_lineweight;

    // Font of text entities.
    if (is_text_type(entity.type_id()) && _doc) p.font = text_face(_doc, entity);

    // Visibility.
    bool visible = a.get_int(ATTR_INVISIBLE).value_or(0) == 0 && lp.is_visible;
    if (visible && !_vp_frozen.empty() && _vp_frozen.count(name_key(p.layer))) visible = false;
    // Asked last and only for entities still visible, so the hook can hide an entity but never
    // show a hidden one. If it throws, the entity stays visible.
    if (visible && _hooks.visibility) {
        try {
            visible = _hooks.visibility(entity, p, name_key(p.layer));
        } catch (const std::exception& e) {
            std::cerr << "[dxf] a " << entity.dxftype() << " keeps its stored visibility: " << e.what() << '\n';
        }
    }
    p.is_visible = visible;
    return p;
}

} // namespace pelmio::dxf
