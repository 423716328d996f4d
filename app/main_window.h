#pragma once
// The one main window of the editor.
#include <QMainWindow>

namespace pelmio {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace pelmio
