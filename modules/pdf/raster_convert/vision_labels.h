#pragma once
// The dimension labels read by the local vision model, for the calibration
// of the raster page conversion.
#include "modules/pdf/raster_vectorizer/dim_scale.h"

namespace pelmio::raster_convert {

/// Picks the model for "auto" or a named one through the local vision-model
/// client and reads up to 16 crops; no server or no model reads nothing, and
/// any failure of the reading loses only its values (logged under "[raster]").
raster_vectorizer::VisionLabelReader vision_label_reader();

} // namespace pelmio::raster_convert
