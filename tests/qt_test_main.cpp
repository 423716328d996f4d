// Shared main of the window-layer test binaries: one QApplication for all
// tests of the binary, offscreen unless the caller chose a platform.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Every window makes its colour-preset store, which writes its file: keep
    // it out of the user's Documents folder.
    const QTemporaryDir presets;
    if (qEnvironmentVariableIsEmpty("PELMIO_PRESET_FILE"))
        qputenv("PELMIO_PRESET_FILE", presets.filePath("dxf_editor_presets.json").toUtf8());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
