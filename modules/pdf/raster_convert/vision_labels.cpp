/*
 * Supplies the callable that has a local vision model read the numbers in dimension label boxes
 * and hands them back as whole numbers paired with their boxes.
 */
#include "modules/pdf/raster_convert/vision_labels.h"

#include <cmath>
#include <iostream>

#include "modules/pdf/local_http/local_http.h"

namespace pelmio::raster_convert {

namespace rv = raster_vectorizer;

rv::VisionLabelReader vision_label_reader() {
    return [](const cv::Mat& source, const std::vector<rv::LabelBox>& boxes, double dpi, const std::string& vlm) {
        rv::VisionLabelReads out;
        try {
            local_http::VlmConfig config = local_http::vlm_config();
            config.vlm = vlm;
            const std::optional<std::string> model = local_http::vlm_pick_model(config);
            if (!model) return out;
            // Stored before the reading, so a read that throws still reports which model was
            // tried.
            out.model = *model;
            std::vector<local_http::LabelBox> crops;
            for (const rv::LabelBox& b : boxes) crops.push_back({b.x, b.y, b.width, b.height});
            const local_http::DimValues read = local_http::vlm_read_dim_values(
                source, crops, dpi, *model, static_cast<int>(crops.size()), {}, local_http::vlm_base_url(config));
            // Answers are looked up by the box's four numbers, so the crops must carry them
            // unchanged; unanswered boxes are left out, and 909.6 becomes 910.
            for (const rv::LabelBox& b : boxes)
                if (const auto it = read.values.find({b.x, b.y, b.width, b.height}); it != read.values.end())
                    out.values.emplace_back(b, static_cast<int>(std::lround(it->second)));
        } catch (const std::exception& e) {
            std::cerr << "[raster] 画像モデルで寸法値を読めませんでした: " << e.what() << '\n';
        }
        return out;
    };
}

} // namespace pelmio::raster_convert
