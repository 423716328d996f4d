#include "app/docks/symbol_library_stand_in.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pelmio {

SymbolLibraryPanel::SymbolLibraryPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral("図形ライブラリ (準備中)"), this);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch(1);
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_symbol_library_stand_in.cpp"
