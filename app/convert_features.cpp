#include "app/convert_features.h"

namespace pelmio {

ConvertFeatures built_convert_features() {
    ConvertFeatures features;
    features.underlay = true;  // the tracer is built in
    return features;
}

} // namespace pelmio
