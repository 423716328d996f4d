#include "modules/pdf/raster_convert/graph_modes.h"

namespace pelmio::raster_convert {

bool graph_modes_available() { return false; }

void run_graph_modes(const GraphModeInput& input, raster_vectorizer::RasterConvertResult& result) {
    result.success = false;
    result.error = "変換モード「" + input.mode + "」はまだ利用できません。skeleton か faceline で変換してください。";
}

} // namespace pelmio::raster_convert
