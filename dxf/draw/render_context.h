#pragma once
// The render context resolves the properties of each entity: layer, colour,
// true colour, transparency, linetype and pattern, linetype scale,
// lineweight, font face and visibility, with BYLAYER, BYBLOCK and layer "0"
// inside blocks. Block references push their properties while their block is
// drawn. It reads a const document, so several contexts may work on one
// drawing from several threads.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dxf/draw/properties.h"
#include "dxf/model/entity.h"

namespace pelmio::dxf {

class Document;

/// Overrides installed before the layer table is resolved.
struct RenderHooks {
    /// Called for every layer after the library resolved it (also for
    /// layers made up for names missing from the table, with `in_table` false).
    std::function<void(LayerProperties& layer, bool in_table)> layer;
    /// Called for an entity the library found visible; return false to hide
    /// it. `layer_key` is the name key of the entity's resolved layer.
    std::function<bool(const Entity& entity, const Properties& props, const std::string& layer_key)> visibility;
};

class RenderContext {
public:
    /// A context for `doc` (null: defaults only). The hooks run while the
    /// layer table is resolved here.
    explicit RenderContext(const Document* doc = nullptr, RenderHooks hooks = {});

    const Document* doc() const noexcept { return _doc; }
    /// Properties of `entity` in the current state (block reference, viewport).
    Properties resolve_all(const Entity& entity) const;
    /// The resolved layer of a name (a default layer for unknown names).
    const LayerProperties& layer(std::string_view name) const;
    /// Linetype pattern by name (empty for CONTINUOUS and unknown names).
    std::vector<double> linetype_pattern(std::string_view name) const;

    // Block references ------------------------------------------------------
    /// Entities inside the block take BYBLOCK properties (and layer "0") from `ref`.
    void push_state(const Properties& ref);
    void pop_state();

    // Viewports -------------------------------------------------------------
    /// Layers (names) frozen in the viewport being drawn; empty when none.
    void set_viewport_frozen_layers(const std::vector<std::string>& names);
    void clear_viewport_frozen_layers() { _vp_frozen.clear(); }

    // Current layout --------------------------------------------------------
    /// Sets the background and the foreground (ACI 7); an empty foreground
    /// takes the opposite of the background (white on dark, black on light).
    void set_current_layout_colors(std::string_view bg, std::string_view fg = {});
    const std::string& current_layout_bg() const noexcept { return _bg; }
    const std::string& current_layout_fg() const noexcept { return _fg; }
    bool is_dark_background() const noexcept { return _dark; }
    /// The folder of the document's file, empty when unknown.
    std::string document_dir() const;
    /// $LTSCALE (1 when absent or not positive).
    double global_linetype_scale() const noexcept { return _ltscale; }
    /// The lineweight (mm) of DEFAULT lineweights (0.25 unless set).
    void set_default_lineweight(double mm) { _default_lineweight = mm; }

private:
    void resolve_layers();
    LayerProperties make_layer(std::string_view name, const class TableRow* row) const;
    std::string aci_color(int aci) const;

    const Document* _doc;
    RenderHooks _hooks;
    std::unordered_map<std::string, LayerProperties> _layers;     // by name key
    mutable std::unordered_map<std::string, LayerProperties> _extra; // names missing from the table
    std::unordered_map<std::string, std::vector<double>> _linetypes; // by name key
    std::vector<Properties> _stack;
    std::unordered_set<std::string> _vp_frozen; // name keys
    std::string _bg = "#ffffff";
    std::string _fg = "#000000";
    bool _dark = false;
    double _ltscale = 1.0;
    double _default_lineweight = 0.25;
    LayerProperties _default_layer;
};

} // namespace pelmio::dxf
