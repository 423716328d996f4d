#pragma once
// Making sure a linetype exists before a layer or an entity names it. The
// program's own linetypes live with the line-style module, the one
// implementation, which installs itself through set_linetype_presets.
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
    virtual bool ensure(dxf::Document& doc, std::string_view name) = 0;
};

/// The installed service; UserError while none is installed.
LinetypePresets& linetype_presets();
/// Installs the service; null uninstalls it.
void set_linetype_presets(std::shared_ptr<LinetypePresets> service);

} // namespace pelmio
