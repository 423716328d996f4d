/*
 * Keeps one mutable Capabilities for the whole process, built on the first call.
 */
#include "app/support/app_info.h"

namespace pelmio {

Capabilities& capabilities() {
    static Capabilities caps;
    return caps;
}

} // namespace pelmio
