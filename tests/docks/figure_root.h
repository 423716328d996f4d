#pragma once
// Points the user's figure store at a fresh folder for the life of a test.
#include <QTemporaryDir>

#include <cstdlib>

namespace symbols_test {

struct FigureRoot {
    QTemporaryDir dir;
    FigureRoot() { ::setenv("PELMIO_FIGURES_DIR", dir.path().toUtf8().constData(), 1); }
    ~FigureRoot() { ::unsetenv("PELMIO_FIGURES_DIR"); }
    FigureRoot(const FigureRoot&) = delete;
    FigureRoot& operator=(const FigureRoot&) = delete;
};

} // namespace symbols_test
