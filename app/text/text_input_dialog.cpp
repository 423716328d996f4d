/*
 * Builds the form for a TEXT or MTEXT and gives back what was entered. The constructor creates the
 * fields inside a scroll area, with the OK and Cancel buttons outside it, and presses the anchor
 * remembered for that kind. The kind is fixed at construction and decides which text field exists,
 * how anchors are labelled and normalised, and which settings key is used. The caller runs the
 * dialog and then reads the getters, which take their values straight from the widgets. Accepting
 * stores the anchor for the next time.
 */
#include "app/text/text_input_dialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>

#include "core/base/settings.h"
#include "core/text/text_anchor.h"

namespace pelmio {
namespace {

// TEXT and MTEXT remember their anchors under separate keys. With nothing stored yet the result is
// an empty string, which set_anchor() passes through normalize like any other key.
QString anchor_setting(bool mtext) {
    const QSettings settings(SETTINGS_ORGANISATION, SETTINGS_APPLICATION);
    return settings.value(QString::fromLatin1(mtext ? MTEXT_ANCHOR_KEY : TEXT_ANCHOR_KEY)).toString();
}

} // namespace

TextInputDialog::TextInputDialog(bool mtext, QWidget* parent, const QString& layer, dxf::Document* doc,
                                 const QString& style, double scale, std::optional<std::vector<FontChoice>> choices)
    : QDialog(parent), _mtext(mtext) {
    setWindowTitle(mtext ? QStringLiteral("MTEXT入力") : QStringLiteral("TEXT入力"));
    setMinimumWidth(600);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The window leaves 100 pixels of the screen free, within 400 to 760: 800 available gives 700,
    // 1000 gives 760 and 450 gives 400. Without a screen, 860 leads to the full 760.
    const int available = screen ? screen->availableGeometry().height() : 860;
    resize(680, std::min(760, std::max(400, available - 100)));

    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(240);
    auto* body = new QWidget(scroll);
    auto* form = new QFormLayout(body);

    // Exactly one of text_edit and text_line is created and the other stays null. text() and the
    // focus step at the end of the constructor tell the kinds apart by that null pointer.
    if (mtext) {
        text_edit = new QPlainTextEdit(body);
        text_edit->setMaximumHeight(120);
        form->addRow(QStringLiteral("テキスト:"), text_edit);
    } else {
        text_line = new QLineEdit(body);
        form->addRow(QStringLiteral("テキスト:"), text_line);
    }

    // A zero, negative or NaN scale counts as 1, so the starting height cannot become zero or
    // negative through it. At a scale of 50 with an mm_factor() of 1, the height field is set to
    // 2.5 * 50 = 125.
    const double denominator = scale > 0.0 ? scale : 1.0;
    appearance = new TextAppearanceWidget(doc, 2.5, style, denominator, body, std::move(choices));
    appearance->height_spin->setValue(2.5 * denominator / appearance->mm_factor());
    form->addRow(appearance);

    rotation_spin = new CompactSpinBox(body);
    rotation_spin->setRange(-360.0, 360.0);
    rotation_spin->setDecimals(1);
    rotation_spin->setValue(0.0);
    form->addRow(QStringLiteral("回転角(°):"), rotation_spin);

    layer_edit = new QLineEdit(layer.isEmpty() ? QStringLiteral("0") : layer, body);
    form->addRow(QStringLiteral("レイヤ:"), layer_edit);

    auto* picker = new QWidget(body);
    auto* grid = new QGridLayout(picker);
    grid->setSpacing(2);
    grid->setContentsMargins(0, 0, 0, 0);
    anchors = new QButtonGroup(this);
    anchors->setExclusive(true);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const std::string_view key = text_anchor::GRID[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
            const QString label = QString::fromStdString(text_anchor::label(key, mtext));
            auto* button = new QPushButton(label, picker);
            button->setCheckable(true);
            // Push buttons in a dialog are auto-default unless told otherwise, and Enter could
            // then press an anchor instead of OK.
            button->setAutoDefault(false);
            button->setDefault(false);
            // The object name carries the anchor key: set_anchor() finds the button by it and
            // anchor() returns it. Changing it would break both, and also the value saved in the
            // settings.
            button->setObjectName(QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())));
            button->setToolTip(QStringLiteral("文字の") + label + QStringLiteral("を、クリックした位置に合わせます"));
            anchors->addButton(button);
            grid->addWidget(button, row, col);
        }
    }
    form->addRow(QStringLiteral("基点:"), picker);

    auto* note = new QLabel(mtext ? QStringLiteral("クリックした位置に合わせる所を選びます。")
                                  : QStringLiteral("クリックした位置に合わせる所を選びます。\n"
                                                   "下の段は、文字の並ぶ線に合わせます。\n"
                                                   "(g や y の、線より下に出る部分は含めません)"),
                            body);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: gray;"));
    form->addRow(note);

    // The body goes into the scroll area after its layout is in place; Qt does not show a widget
    // whose layout is added later.
    scroll->setWidget(body);
    outer->addWidget(scroll);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);

    // This has to follow the grid loop, since set_anchor() searches the buttons already in the
    // group.
    set_anchor(anchor_setting(mtext));
    if (text_line) text_line->setFocus();
    else text_edit->setFocus();
}

// The group is exclusive, so checking the match releases the button pressed before. A key that
// matches no button leaves the current choice as it was.
void TextInputDialog::set_anchor(const QString& key) {
    const QString normal = QString::fromStdString(text_anchor::normalize(key.toStdString(), _mtext));
    for (QAbstractButton* button : anchors->buttons())
        if (button->objectName() == normal) button->setChecked(true);
}

QString TextInputDialog::text() const { return text_line ? text_line->text() : text_edit->toPlainText(); }

double TextInputDialog::height() const { return appearance->height_spin->value(); }

double TextInputDialog::rotation() const { return rotation_spin->value(); }

QString TextInputDialog::layer() const {
    const QString name = layer_edit->text();
    return name.isEmpty() ? QStringLiteral("0") : name;
}

QString TextInputDialog::anchor() const {
    const QAbstractButton* pressed = anchors->checkedButton();
    return pressed ? pressed->objectName() : QString::fromStdString(text_anchor::default_for(_mtext));
}

// The anchor is saved on acceptance, even if the text is empty; Cancel goes through reject() and
// keeps the stored one.
void TextInputDialog::accept() {
    QSettings settings(SETTINGS_ORGANISATION, SETTINGS_APPLICATION);
    settings.setValue(QString::fromLatin1(_mtext ? MTEXT_ANCHOR_KEY : TEXT_ANCHOR_KEY), anchor());
    QDialog::accept();
}

} // namespace pelmio
