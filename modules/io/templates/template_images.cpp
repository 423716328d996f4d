#include "modules/io/templates/template_images.h"

#include "core/base/log.h"

namespace pelmio::templates {

ImageNameChanges absolutize_template_images(dxf::Document& doc, const std::optional<std::string>& base) {
    // Without a folder of its own there is nothing to be relative to: the
    // remembered folder of the drawing is not used here on purpose, the
    // caller names the folder the template's names are meant from.
    if (!base || base->empty()) return {};
    return absolutize_image_paths(doc, base);
}

void restore_template_images(const ImageNameChanges& changes) noexcept {
    try {
        restore_image_paths(changes);
    } catch (const std::exception&) {
        log_caught("templates", "image locations could not be put back");
    }
}

} // namespace pelmio::templates
