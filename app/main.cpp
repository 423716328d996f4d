#include <QApplication>

#include "app/main_window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Norvang"));
    QApplication::setApplicationName(QStringLiteral("Pelmio"));
    pelmio::MainWindow window;
    window.show();
    return QApplication::exec();
}
