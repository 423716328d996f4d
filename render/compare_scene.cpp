/*
 * Draws a drawing with one colour per top-level entity by forcing that colour into the properties
 * the base scene resolves. _emit_top picks the colour, then the base drawing reads it back through
 * _props and the frontend override.
 */
#include "render/compare_scene.h"

namespace pelmio {

CompareScene::CompareScene(const dxf::Document& doc, dxf::Configuration config, QGraphicsScene* target,
                           std::optional<SceneExtent> extent)
    : HeavyScene(doc, std::move(config), extent, target, false) {}

void CompareScene::_begin() {
    HeavyScene::_begin();
    _recoloured.clear();
    // The lambda reads _top_color when called, so one registration serves every entity.
    _frontend().push_property_override([this](const dxf::Entity& e, dxf::Properties& p) { _color_override(e, p); });
}

// Colour and tag must be set before the base call, which draws with them. Tags count from 1, and a
// colour met again keeps its number.
void CompareScene::_emit_top(const dxf::Entity& entity) {
    if (omit.count(&entity)) return;
    auto it = colors.find(&entity);
    _top_color = it == colors.end() ? COMPARE_COMMON_COLOR : it->second;
    // Remembered properties are told apart by the colour they were given.
    _props_tag = _color_tags.try_emplace(_top_color, static_cast<std::uint32_t>(_color_tags.size() + 1)).first->second;
    HeavyScene::_emit_top(entity);
}

const dxf::Properties& CompareScene::_props(const dxf::Entity& entity) {
    const dxf::Properties& base = HeavyScene::_props(entity);
    // Growing an unordered_map leaves its elements in place, so references returned earlier stay
    // valid until _begin clears the map.
    auto& by_color = _recoloured[&base];
    auto it = by_color.find(_top_color);
    if (it == by_color.end()) {
        dxf::Properties copy = base;
        _color_override(entity, copy);
        it = by_color.emplace(_top_color, std::move(copy)).first;
    }
    return it->second;
}

void CompareScene::_color_override(const dxf::Entity&, dxf::Properties& props) const {
    props.color = _top_color;
    props.is_aci7 = false; // the foreground swap of ACI 7 must not undo the colour
}

} // namespace pelmio
