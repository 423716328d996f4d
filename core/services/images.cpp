#include "core/services/images.h"

#include "core/base/user_error.h"

namespace pelmio {
namespace {

std::shared_ptr<ImagesService>& images_slot() {
    static std::shared_ptr<ImagesService> service = std::make_shared<ImagesService>();
    return service;
}

} // namespace

int exif_quarter_turns(int orientation) noexcept {
    switch (orientation) {
    case 3: return 2;
    case 6: return 3;
    case 8: return 1;
    default: return 0;
    }
}

AddedImage ImagesService::add_image(dxf::Document&, const std::string&, dxf::Vec2, double, const std::string&,
                                    const std::optional<std::filesystem::path>&, const std::optional<ImageInfo>&) {
    throw UserError("画像を読み込む部品が使えないため、画像を置けません。");
}

void ImagesService::remove_image(dxf::Document& doc, const dxf::EntityPtr& image, bool drop_def) {
    dxf::ImageDefPtr def = dxf::image_def_of(*image);
    dxf::delete_image(doc.modelspace(), image);
    if (drop_def && def && dxf::images_using(doc, *def).empty()) dxf::delete_image_def(doc, def);
}

ImagesService& images_service() { return *images_slot(); }

void set_images_service(std::shared_ptr<ImagesService> service) {
    images_slot() = service ? std::move(service) : std::make_shared<ImagesService>();
}

} // namespace pelmio
