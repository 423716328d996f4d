#include "app/support/convert_features.h"

namespace pelmio {

ConvertFeatures built_convert_features() {
    ConvertFeatures features;
    features.vector_converter = true;  // one vector page at a time; the batch follows later
    features.page_cleaner = true;      // scanned PDFs cleaned into picture PDFs
    features.underlay = true;          // the tracer is built in
    return features;
}

} // namespace pelmio
