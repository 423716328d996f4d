#pragma once
// The selection's union box shown shifted by a drag: the SELECT tool's drag
// preview and the MOVE tool's drag with its alignment guides draw the same.
#include <QPainterPath>

#include <optional>

#include "app/canvas/canvas_interfaces.h"
#include "app/canvas/overlays.h"

namespace pelmio {

/// Shows `box` shifted by (dx, dy) on `preview`; clears it without a box.
inline void show_shifted_box(ToolPreview* preview, const std::optional<WorldBox>& box, double dx, double dy) {
    if (!preview) return;
    if (!box) {
        preview->clear();
        return;
    }
    QPainterPath path;
    path.moveTo(box->xmin + dx, box->ymin + dy);
    path.lineTo(box->xmax + dx, box->ymin + dy);
    path.lineTo(box->xmax + dx, box->ymax + dy);
    path.lineTo(box->xmin + dx, box->ymax + dy);
    path.closeSubpath();
    preview->show_path(path, false);
}

} // namespace pelmio
