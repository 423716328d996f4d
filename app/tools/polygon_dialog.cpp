// The regular-polygon dialog: side count and inscribed or circumscribed,
// proposing the answer given last while the window lives.
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/window/main_window.h"

namespace pelmio {

std::optional<PolygonParams> MainWindow::ask_polygon_params() {
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("正多角形"));
    auto* sides = new QSpinBox(&dialog);
    sides->setObjectName(QStringLiteral("polygon_sides"));
    sides->setRange(3, 64);
    sides->setValue(polygon_last_n);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("辺の数:"), &dialog));
    row->addWidget(sides);
    row->addStretch();
    auto* inscribed = new QRadioButton(QStringLiteral("内接 (クリック点 = 頂点)"), &dialog);
    auto* circumscribed = new QRadioButton(QStringLiteral("外接 (クリック点 = 辺の中点)"), &dialog);
    (polygon_last_inscribed ? inscribed : circumscribed)->setChecked(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(row);
    layout->addWidget(inscribed);
    layout->addWidget(circumscribed);
    layout->addWidget(buttons);
    const int result = polygon_dialog_hook ? polygon_dialog_hook(dialog) : dialog.exec();
    if (result != QDialog::Accepted) return std::nullopt;
    polygon_last_n = sides->value();
    polygon_last_inscribed = inscribed->isChecked();
    return PolygonParams{polygon_last_n, polygon_last_inscribed};
}

} // namespace pelmio
