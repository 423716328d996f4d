// Linked into every test binary that may save a drawing: each write runs the
// writer's consistency check in strict mode, so that a save the check finds
// fault with fails the test that made it.
#include <gtest/gtest.h>

#include "dxf/document/write_check.h"

namespace {

class StrictWriteCheck : public ::testing::Environment {
public:
    void SetUp() override { pelmio::dxf::set_write_check_mode(pelmio::dxf::WriteCheckMode::Strict); }
};

// gtest owns the environment.
[[maybe_unused]] ::testing::Environment* const strict_write_check = ::testing::AddGlobalTestEnvironment(new StrictWriteCheck);

} // namespace
