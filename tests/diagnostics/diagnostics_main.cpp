// Main of the diagnostics tests: the editor's own application object, so an
// exception that escapes an event handler meets the same last net as in the
// program.
#include <gtest/gtest.h>

#include "app/diagnostics/crash_log.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    pelmio::GuardedApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
