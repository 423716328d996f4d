#pragma once
// Whether a dimension tool may place on the dimension layer at all: the
// ordinate and arc-length tools refuse a click up front, with this note,
// rather than let the locked-layer gate refuse the finished dimension.
#include <QString>

namespace pelmio::dxf {
class Document;
}

namespace pelmio {

/// The note for a locked dimension layer (the settings' `layer_setting`
/// without surrounding blanks, "寸法" when empty), empty while that layer is
/// missing or unlocked. It never creates the layer.
QString dim_layer_lock_note(const dxf::Document* doc, const QString& layer_setting);

} // namespace pelmio
