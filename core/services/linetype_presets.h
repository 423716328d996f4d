#pragma once
// Making sure a linetype exists before a layer or an entity names it. The
// program's own linetypes live with the line-style feature, which plugs its
// service in through set_linetype_presets; the built-in service only knows
// the linetypes the drawing already has.
#include <memory>
#include <string_view>

#include "dxf/document/document.h"

namespace pelmio {

class LinetypePresets {
public:
    virtual ~LinetypePresets() = default;
    /// True when it created the linetype, false when the drawing already has
    /// a linetype of that name (any case). UserError
    /// "線種「name」の定義が図面にありません" for a name it cannot make.
    virtual bool ensure(dxf::Document& doc, std::string_view name);
};

/// The service the commands call.
LinetypePresets& linetype_presets();
/// Replaces the service (null restores the built-in one).
void set_linetype_presets(std::shared_ptr<LinetypePresets> service);

} // namespace pelmio
