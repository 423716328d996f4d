// The free physical memory as the image export and the batch budget read it.
#include <gtest/gtest.h>

#include "platform/available_memory.h"

namespace pf = pelmio::platform;

TEST(AvailableMemory, TheSystemAnswersUnlessAProbeDoes) {
    // A Linux host always knows its free pages; the answer is some bytes, not zero.
    const auto system = pf::available_memory_bytes();
    ASSERT_TRUE(system.has_value());
    EXPECT_GT(*system, 0u);
    pf::set_memory_probe([] { return std::optional<std::uint64_t>(300u * 1024 * 1024); });
    EXPECT_EQ(pf::available_memory_bytes(), std::optional<std::uint64_t>(300u * 1024 * 1024));
    pf::set_memory_probe([] { return std::optional<std::uint64_t>(); });
    EXPECT_FALSE(pf::available_memory_bytes());
    pf::set_memory_probe({});
    EXPECT_TRUE(pf::available_memory_bytes().has_value());
}
