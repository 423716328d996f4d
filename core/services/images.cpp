/*
 * Keeps the slot for the image service and turns EXIF orientations into quarter turns.
 */
#include "core/services/images.h"

#include "core/services/service_slot.h"

namespace pelmio {
namespace {

// Installed once at start-up, before any drawing is opened.
ServiceSlot<ImagesService>& images_slot() {
    static ServiceSlot<ImagesService> slot("画像を読み込む部品が使えないため、画像を置けません。");
    return slot;
}

} // namespace

int exif_quarter_turns(int orientation) noexcept {
    switch (orientation) {
    case 3: return 2;
    // Orientation 6 needs one clockwise quarter turn, which equals three counter-clockwise ones; 8
    // needs the opposite turn, hence 1.
    case 6: return 3;
    case 8: return 1;
    default: return 0;
    }
}

ImagesService& images_service() { return images_slot().get(); }

void set_images_service(std::shared_ptr<ImagesService> service) { images_slot().install(std::move(service)); }

} // namespace pelmio
