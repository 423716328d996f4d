#include "app/main_window.h"

#include <QStatusBar>

namespace pelmio {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Pelmio"));
    statusBar();
    resize(1024, 768);
}

} // namespace pelmio
