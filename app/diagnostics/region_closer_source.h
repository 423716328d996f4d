#pragma once
// The region closer of this build, as the region self-test reaches it.
#include <memory>

#include "app/diagnostics/self_tests.h"

namespace pelmio {

/// The self-test's view of the region closer module.
std::unique_ptr<RegionCloser> make_module_region_closer();

/// Registers it with the self-tests; called once at start-up.
void install_region_closer();

} // namespace pelmio
