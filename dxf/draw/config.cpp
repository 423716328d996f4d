/*
 * Rejects settings that would break drawing, by throwing at the first one out of range.
 */
#include "dxf/draw/config.h"

#include "dxf/errors.h"

namespace pelmio::dxf {

void Configuration::validate() const {
    // The tests on doubles are negated so that NaN fails them too.
    if (!(min_dash_length > 0.0)) throw DxfValueError("min_dash_length must be greater than 0");
    if (!(max_flattening_distance > 0.0)) throw DxfValueError("max_flattening_distance must be greater than 0");
    if (!(lineweight_scaling >= 0.0)) throw DxfValueError("lineweight_scaling must not be negative");
    if (max_block_depth < 1) throw DxfValueError("max_block_depth must be at least 1");
}

} // namespace pelmio::dxf
