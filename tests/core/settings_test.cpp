/*
 * Pins how as_bool reads text and QVariant values as a bool, and when it hands back the caller's
 * fallback.
 */
#include <gtest/gtest.h>

#include "core/base/settings.h"

using pelmio::as_bool;

TEST(AsBool, ReadsSettingsTruthValues) {
    struct Case { const char* text; bool fallback; bool expected; };
    for (const Case& c : {Case{" TRUE ", false, true}, Case{"off", true, false}, Case{"Yes", false, true},
                          Case{"0", true, false}, Case{"maybe", true, true}, Case{"", false, false}}) {
        // Where the text must decide, the fallback is the opposite of the expected value, so
        // echoing it fails; "maybe" and "" expect the fallback.
        EXPECT_EQ(as_bool(c.text, c.fallback), c.expected) << c.text;
    }
}

TEST(AsBool, ReadsVariantsOfEveryStoredKind) {
    EXPECT_TRUE(as_bool(QVariant(true), false));
    EXPECT_FALSE(as_bool(QVariant(0), true));
    EXPECT_TRUE(as_bool(QVariant(0.5), false));
    EXPECT_FALSE(as_bool(QVariant(0.0), true));
    EXPECT_TRUE(as_bool(QVariant(QStringLiteral("on")), false));
    EXPECT_TRUE(as_bool(QVariant(), true));
}
