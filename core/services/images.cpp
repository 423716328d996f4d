#include "core/services/images.h"

#include <algorithm>

#include "core/base/log.h"
#include "dxf/errors.h"

namespace pelmio {
namespace {

std::shared_ptr<ImagesService>& service_slot() {
    static std::shared_ptr<ImagesService> service = std::make_shared<ImagesService>();
    return service;
}

} // namespace

std::string stored_image_name(const std::filesystem::path& image,
                              const std::optional<std::filesystem::path>& drawing_path) {
    const std::filesystem::path absolute = std::filesystem::absolute(image).lexically_normal();
    if (drawing_path && !drawing_path->empty()) {
        const std::filesystem::path folder = std::filesystem::absolute(*drawing_path).parent_path().lexically_normal();
        const std::filesystem::path relative = absolute.lexically_relative(folder);
        if (!relative.empty() && *relative.begin() != "..") {
            std::string text = relative.generic_string();
            std::replace(text.begin(), text.end(), '/', '\\');
            return text;
        }
    }
    return absolute.string();
}

AddedImage ImagesService::add_image(dxf::Document& doc, const std::string& image_path, dxf::Vec2 lower_left,
                                    double width, const std::string& layer,
                                    const std::optional<std::filesystem::path>& drawing_path,
                                    const std::optional<ImageInfo>& info) {
    if (!dxf::supports_images(doc))
        throw dxf::DxfVersionError("この図面の形式 (R12 以前) には画像を貼り付けられません。");
    if (!info || !(info->pixels.x > 0) || !(info->pixels.y > 0))
        throw dxf::DxfValueError("画像の大きさが分からないため、貼り付けられません。");
    if (!(width > 0)) throw dxf::DxfValueError("画像の幅は 0 より大きくしてください。");
    const std::string name = stored_image_name(image_path, drawing_path);
    AddedImage added;
    for (const auto& [key, def] : dxf::image_defs(doc)) {
        if (def->filename() == name) added.def = def;
    }
    if (!added.def) {
        std::string key = std::filesystem::path(image_path).stem().string();
        if (key.empty()) key = "IMAGE";
        const std::string base = key;
        for (int i = 2; std::any_of(dxf::image_defs(doc).begin(), dxf::image_defs(doc).end(),
                                    [&](const auto& kv) { return kv.first == key; });
             ++i)
            key = base + "_" + std::to_string(i);
        added.def = dxf::add_image_def(doc, name, info->pixels, key);
        added.created_def = true;
    }
    const dxf::Vec2 size{width, width * info->pixels.y / info->pixels.x};
    try {
        added.image = dxf::add_image(doc.modelspace(), added.def, {lower_left.x, lower_left.y, 0}, size, 0.0,
                                     {{"layer", layer}});
    } catch (...) {
        if (added.created_def) {
            try {
                dxf::delete_image_def(doc, added.def);
            } catch (...) {
                log_caught("images", "the definition of a failed image could not be removed");
            }
        }
        throw;
    }
    return added;
}

void ImagesService::remove_image(dxf::Document& doc, const dxf::EntityPtr& image, bool drop_def) {
    dxf::ImageDefPtr def = dxf::image_def_of(*image);
    dxf::delete_image(doc.modelspace(), image);
    if (drop_def && def && dxf::images_using(doc, *def).empty()) dxf::delete_image_def(doc, def);
}

ImagesService& images_service() { return *service_slot(); }

void set_images_service(std::shared_ptr<ImagesService> service) {
    service_slot() = service ? std::move(service) : std::make_shared<ImagesService>();
}

} // namespace pelmio
