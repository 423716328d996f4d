/*
 * Holds the process's one Capabilities object, created on first use.
 */
#include "app/app_info.h"

namespace pelmio {

Capabilities& capabilities() {
    static Capabilities caps;
    return caps;
}

} // namespace pelmio
