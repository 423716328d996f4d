/*
 * Shows two word-wrapped labels, a fixed notice and a scale line under it. The scale line is a
 * snapshot: it changes only when update_scale_hint asks the provider again, so a new provider or
 * scale shows from the next call on.
 */
#include "app/docks/symbol_library_stand_in.h"

#include <QLabel>
#include <QVBoxLayout>

#include "core/base/number_format.h"

namespace pelmio {

SymbolLibraryPanel::SymbolLibraryPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral("図形ライブラリ (準備中)"), this);
    note->setWordWrap(true);
    layout->addWidget(note);
    _scale_label = new QLabel(this);
    _scale_label->setWordWrap(true);
    layout->addWidget(_scale_label);
    layout->addStretch(1);
    update_scale_hint();
}

void SymbolLibraryPanel::update_scale_hint() {
    // With no provider set, as in the constructor, the hint counts as none and the line asks for a
    // scale.
    const std::optional<double> denominator = _scale_hint ? _scale_hint() : std::nullopt;
    _scale_label->setText(denominator ? QStringLiteral("縮尺 1:%1").arg(QString::fromStdString(format_general(*denominator)))
                                      : QStringLiteral("縮尺未設定：表示→図面縮尺設定で確定してください"));
}

QString SymbolLibraryPanel::scale_text() const { return _scale_label->text(); }

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_symbol_library_stand_in.cpp"
