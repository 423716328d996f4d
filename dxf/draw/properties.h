#pragma once
// Resolved drawing properties: what the render context works out for an
// entity (BYLAYER and BYBLOCK applied) and what a back end receives.
#include <optional>
#include <string>
#include <vector>

#include "dxf/text/font_engine.h"

namespace pelmio::dxf {

/// A layer of the LAYER table as the render context resolved it.
struct LayerProperties {
    std::string name = "0";
    /// Colour number as stored; negative marks a layer that is off.
    int raw_color = 7;
    /// Positive colour number, the pen of the layer.
    int pen = 7;
    /// "#rrggbb" of the layer (ACI 7 already the foreground), without alpha.
    std::string color = "#ffffff";
    bool has_true_color = false;
    /// The layer's colour is ACI 7 (black or white by background).
    bool is_aci7 = true;
    bool is_off = false;
    bool is_frozen = false;
    /// Off and frozen layers are invisible; a hook may change this.
    bool is_visible = true;
    std::string linetype = "CONTINUOUS";
    /// Millimetres; negative values resolve to the default lineweight.
    double lineweight = -3;
    /// 0 opaque .. 1 clear, from the layer's "AcCmTransparency" data.
    double transparency = 0.0;
};

/// Everything an entity is drawn with.
struct Properties {
    /// "#rrggbb" or "#rrggbbaa" (alpha from the transparency).
    std::string color = "#ffffff";
    /// The resolved colour number (7 for true colours without one).
    int pen = 7;
    std::string layer = "0";
    std::string linetype_name = "CONTINUOUS";
    /// Simplified pattern: dash, gap, dash, gap ... in drawing units (unscaled); empty = solid.
    std::vector<double> linetype_pattern;
    /// Entity scale × $LTSCALE.
    double linetype_scale = 1.0;
    /// Millimetres.
    double lineweight = 0.25;
    /// 0 opaque .. 1 clear.
    double transparency = 0.0;
    bool is_visible = true;
    FontFace font;
    /// The entity's colour number is ACI 7 (or it inherited one).
    bool is_aci7 = false;
    /// Handle of the entity ("" for parts made on the fly).
    std::string handle;
};

/// What a back end receives with every primitive.
struct BackendProperties {
    std::string color = "#000000";
    /// Millimetres, after the lineweight policy.
    double lineweight = 0.25;
    std::string layer = "0";
    int pen = 7;
    std::string handle;
    bool operator==(const BackendProperties&) const = default;
};

} // namespace pelmio::dxf
