// Shared main of the window-layer test binaries: one QApplication for all
// tests of the binary, offscreen unless the caller chose a platform.
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Closing a main window ends the application's loop with
// QCoreApplication::exit, as it should in the program. In a test no loop
// runs, so Qt keeps the request and every later local event loop (a worker
// wait, a modal dialog) returns at once, failing tests that run after it in
// the same process. One short pass of the application's loop after each
// test takes the request, so every test starts as it would alone.
class QuitRequestReset : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Every window makes its colour-preset store, which writes its file: keep
    // it out of the user's Documents folder.
    const QTemporaryDir presets;
    if (qEnvironmentVariableIsEmpty("PELMIO_PRESET_FILE"))
        qputenv("PELMIO_PRESET_FILE", presets.filePath("dxf_editor_presets.json").toUtf8());
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new QuitRequestReset);
    return RUN_ALL_TESTS();
}
