#pragma once
// The image placement tool: after a file was chosen, the first click fixes
// the picture's lower-left corner and a second click, or a typed width in
// millimetres, its width; the height follows the picture's displayed aspect
// ratio. One image per start: the tool returns to selecting afterwards.
#include <QString>

#include <functional>
#include <optional>
#include <string>

#include "app/tools/tool.h"
#include "core/services/images.h"

namespace pelmio {

/// The image waiting to be placed.
struct ImagePending {
    std::string path;
    ImageInfo info;
    std::optional<dxf::Vec2> lower_left;
};

class ImagePlaceTool : public Tool {
public:
    explicit ImagePlaceTool(ToolHost& host) : Tool(host) {}

    /// Entering keeps the image the start recorded just before.
    void start() override {}
    void press(dxf::Vec2 at) override;
    bool move(dxf::Vec2 at) override;
    void cancel() override { pending.reset(); }

    /// A typed width: false when the text is not this tool's (no corner yet,
    /// empty, or a point entry with "," or "<"); `done` tells the caller to
    /// close the number box.
    bool typed(const QString& text, bool& done);
    /// Places the pending image `width` wide; false when nothing was placed.
    bool commit(double width);

    std::optional<ImagePending> pending;
    /// Starts the placement again (a click without an image chooses one).
    std::function<void()> restart;
};

} // namespace pelmio
