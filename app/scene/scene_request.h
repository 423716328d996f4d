#pragma once
// What the window asks of a scene build, and the narrow seams through which
// it reaches the renderer and the reader. The window holds one function of
// each kind; tests put in simple ones.
#include <QColor>
#include <QGraphicsScene>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/history/handle_set.h"
#include "dxf/document/document.h"
#include "render/layer_visibility.h"
#include "render/qt_backend.h"

namespace pelmio {

struct SceneRequest {
    /// "Model" or the name of a paper layout.
    std::string layout = "Model";
    QColor background;
    /// Layers to draw; nothing means the drawing's own layer states.
    std::optional<ShownLayers> shown;
    /// Temporarily hidden entities, left out of screen renders.
    SharedHandleSet hidden_handles = empty_handle_set();
};

/// Renders one layout of a drawing into a new scene. Every item it makes
/// that belongs to an entity carries the entity's layer under ITEM_LAYER_ROLE.
using SceneBuilder = std::function<std::unique_ptr<QGraphicsScene>(const dxf::Document&, const SceneRequest&)>;

/// The builder the window starts with: the renderer of the Qt side.
SceneBuilder default_scene_builder();

} // namespace pelmio
