/*
 * Collects the details of a new figure and refuses to close with OK until they are usable. The
 * constructor fills the fields, the getters read the widgets at the moment of the call, and
 * base_mode() yields the string that base_point_for() turns into a point on a bounding box.
 * Nothing is saved here; the getters are the result.
 */
#include "app/symbols/figure_register_dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace pelmio {

// The y axis points up, so "bl" takes the lower y0 and "tl" the upper y1. On the box 0..100,
// 0..40, "tr" gives (100, 40) and "center" falls through to (50, 20); "origin" ignores the box.
std::pair<double, double> base_point_for(const QString& mode, double x0, double y0, double x1, double y1) {
    if (mode == QLatin1String("bl")) return {x0, y0};
    if (mode == QLatin1String("tl")) return {x0, y1};
    if (mode == QLatin1String("br")) return {x1, y0};
    if (mode == QLatin1String("tr")) return {x1, y1};
    if (mode == QLatin1String("origin")) return {0.0, 0.0};
    return {(x0 + x1) / 2, (y0 + y1) / 2};
}

FigureRegisterDialog::FigureRegisterDialog(QWidget* parent, const QStringList& categories,
                                           const QString& default_name, int count)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("図形登録"));
    setMinimumWidth(380);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("選択中の %1 図形を、いつでも呼び出せる図形として保存します。").arg(count), this));
    auto* form = new QFormLayout();
    _name = new QLineEdit(default_name, this);
    _name->setPlaceholderText(QStringLiteral("例: 事務机 1200・便器 (社内標準)"));
    _category = new QComboBox(this);
    _category->setEditable(true);
    QStringList offered;
    // The caller's categories come first and repeats are dropped, so index 0 below preselects the
    // caller's first one, or the first default when the caller gave none.
    for (const QString& c : categories + DEFAULT_CATEGORIES)
        if (!offered.contains(c)) offered << c;
    _category->addItems(offered);
    _category->setCurrentIndex(0);
    form->addRow(QStringLiteral("名前:"), _name);
    form->addRow(QStringLiteral("分類:"), _category);
    layout->addLayout(form);
    auto* group = new QGroupBox(QStringLiteral("基点 (置くときにカーソルが掴む点)"), this);
    auto* row = new QHBoxLayout(group);
    _base = new QButtonGroup(this);
    for (std::size_t i = 0; i < BASE_CHOICES.size(); ++i) {
        auto* choice = new QRadioButton(QString::fromUtf8(BASE_CHOICES[i].label), group);
        // The mode travels with its button as a property, which base_mode() reads back; the button
        // id is only the position in BASE_CHOICES.
        choice->setProperty("mode", QString::fromLatin1(BASE_CHOICES[i].mode));
        choice->setChecked(i == 0);
        _base->addButton(choice, static_cast<int>(i));
        row->addWidget(choice);
    }
    layout->addWidget(group);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &FigureRegisterDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString FigureRegisterDialog::name() const { return _name->text().trimmed(); }

QString FigureRegisterDialog::category() const {
    const QString text = _category->currentText().trimmed();
    return text.isEmpty() ? QStringLiteral("その他") : text;
}

QString FigureRegisterDialog::base_mode() const {
    const QAbstractButton* checked = _base->checkedButton();
    return checked ? checked->property("mode").toString() : QStringLiteral("center");
}

// Returning without QDialog::accept() keeps the dialog open with its input intact. A name of
// blanks alone counts as empty, because name() trims it.
void FigureRegisterDialog::accept() {
    if (name().isEmpty()) {
        if (warn) warn(QStringLiteral("図形登録"), QStringLiteral("名前を入れてください"));
        else QMessageBox::warning(this, QStringLiteral("図形登録"), QStringLiteral("名前を入れてください"));
        return;
    }
    QDialog::accept();
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_figure_register_dialog.cpp"
