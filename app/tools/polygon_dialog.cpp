// The regular-polygon dialog: side count and inscribed or circumscribed,
// proposing the answer given last.
#include "app/tools/polygon_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace pelmio {

// The controls belong to the local dialog and are destroyed with it, so the answers are read
// before returning.
std::optional<PolygonParams> run_polygon_dialog(QWidget* parent, PolygonParams& last,
                                                const std::function<int(QDialog&)>& run) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("正多角形"));
    auto* sides = new QSpinBox(&dialog);
    sides->setObjectName(QStringLiteral("polygon_sides"));
    sides->setRange(3, 64);
    // The spin box clamps to its range: a last answer of 100 sides is proposed as 64, and 2 as 3.
    sides->setValue(last.sides);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("辺の数:"), &dialog));
    row->addWidget(sides);
    row->addStretch();
    // Radio buttons with the same parent exclude each other, so reading this one alone settles the
    // kind.
    auto* inscribed = new QRadioButton(QStringLiteral("内接 (クリック点 = 頂点)"), &dialog);
    auto* circumscribed = new QRadioButton(QStringLiteral("外接 (クリック点 = 辺の中点)"), &dialog);
    (last.inscribed ? inscribed : circumscribed)->setChecked(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(row);
    layout->addWidget(inscribed);
    layout->addWidget(circumscribed);
    layout->addWidget(buttons);
    // A supplied runner must return a dialog result code, as exec does, because only Accepted
    // counts as an answer.
    const int result = run ? run(dialog) : dialog.exec();
    // Cancelling leaves `last` untouched, even where the spin box had clamped it.
    if (result != QDialog::Accepted) return std::nullopt;
    last = PolygonParams{sides->value(), inscribed->isChecked()};
    return last;
}

} // namespace pelmio
