/*
 * Links a text's height in drawing units with its printed height and lets the user keep, reuse or
 * pick a font. The constructor fixes the millimetre factor from the drawing's unit, fills the
 * fields and only then connects them; afterwards a change of height or scale rewrites the printed
 * height, and an edit of the printed height rewrites the height. Each row of the font list carries
 * its kind and a style name or choice index, which the plan, the chosen font and the preview all
 * decode. The dialog wraps this widget and only accepts or rejects, leaving the caller to read the
 * result from `appearance`.
 */
#include "app/text/text_appearance.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFont>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/base/number_format.h"
#include "modules/annotate/scale_hint/scale_hint.h"

namespace pelmio {
namespace {

// Equals the smallest step of a field with six decimals, so a height can never reach zero; it is
// also the least scale accepted as a divisor.
constexpr double MIN_VALUE = 0.000001;
constexpr double MAX_VALUE = 10000000000.0;

/// The list's rows after "keep": a drawing style by name, or an installed
/// font by its index in the choices.
enum class RowKind { keep = 0, style = 1, font = 2 };

struct UnitLength {
    int code;
    double mm;
};

/// The lengths of the DXF unit codes, in millimetres.
constexpr std::array<UnitLength, 20> UNIT_LENGTHS = {{
    {1, 25.4},           {2, 304.8},         {3, 1609344.0},      {4, 1.0},
    {5, 10.0},           {6, 1000.0},        {7, 1000000.0},      {8, 0.0000254},
    {9, 0.0254},         {10, 914.4},        {11, 0.0000001},     {12, 0.000001},
    {13, 0.001},         {14, 100.0},        {15, 10000.0},       {16, 100000.0},
    {17, 1e12},          {18, 1.495978707e14}, {19, 9.4607304725808e18}, {20, 3.0856775814913673e19},
}};

} // namespace

CompactSpinBox::CompactSpinBox(QWidget* parent) : ExprDoubleSpinBox(parent) {}

// The text is built with the field's own locale, and the same locale's decimal point is passed on;
// with a different point the zeros would stay.
QString CompactSpinBox::textFromValue(double value) const {
    return compact_number_text(locale().toString(value, 'f', decimals()), locale().decimalPoint().front());
}

QString compact_number_text(QString text, QChar point) {
    // Without this test a whole number would lose its own zeros, 250 becoming 25. With a point,
    // 2.500000 becomes 2.5 and 250.000000 becomes first "250." and then 250.
    if (!text.contains(point)) return text;
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(point)) text.chop(1);
    return text;
}

// Every length in the table is above zero, which lets the widget divide by the factor it takes
// from here.
std::optional<double> insunits_length_mm(int code) {
    for (const UnitLength& u : UNIT_LENGTHS)
        if (u.code == code) return u.mm;
    return std::nullopt;
}

// An unusable scale (not finite, or below MIN_VALUE) becomes 1, and a blank style name becomes
// Standard. The installed fonts are asked for only when the caller passes no choices.
TextAppearanceWidget::TextAppearanceWidget(dxf::Document* doc, double height, const QString& style, double scale,
                                           QWidget* parent, std::optional<std::vector<FontChoice>> choices)
    : QWidget(parent),
      _doc(doc),
      _scale(std::isfinite(scale) && scale >= MIN_VALUE ? scale : 1.0),
      _choices(choices ? std::move(*choices) : text_style::installed_fonts()),
      _initial_style(style.trimmed().isEmpty() ? std::string("Standard") : style.toStdString()) {
    // Three outcomes: a code with a known length sets the factor, for example 6 (metres) gives
    // 1000; a code that is unreadable or not in the table keeps 1 with a note that conversion
    // failed; code 0 or no document keeps 1 with a note that no unit is set.
    const std::optional<int> code = doc ? scale_hint::insunits_code(*doc) : std::nullopt;
    if (code && *code != 0) {
        if (const std::optional<double> mm = insunits_length_mm(*code)) {
            _mm_factor = *mm;
            _unit_note = QStringLiteral("図面の単位設定から mm へ換算（1単位＝%1 mm）")
                             .arg(QString::fromStdString(format_general(*mm)));
        } else {
            _unit_note = QStringLiteral("単位を換算できないため、1図面単位＝1 mm として換算");
        }
    } else if (doc && !code) {
        _unit_note = QStringLiteral("単位を換算できないため、1図面単位＝1 mm として換算");
    } else {
        _unit_note = QStringLiteral("単位未設定：1図面単位＝1 mm として換算");
    }

    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);

    height_spin = new CompactSpinBox(this);
    height_spin->setDecimals(6);
    height_spin->setRange(MIN_VALUE, MAX_VALUE);
    height_spin->setSuffix(QStringLiteral(" 図面単位"));
    height_spin->setToolTip(QStringLiteral("文字の基準高さです。文字の種類によって、見た目の上下端は少し変わります。"));
    height_spin->setValue(height);
    form->addRow(QStringLiteral("文字サイズ（図面上の高さ）:"), height_spin);

    paper_spin = new CompactSpinBox(this);
    paper_spin->setDecimals(6);
    paper_spin->setRange(MIN_VALUE, MAX_VALUE);
    paper_spin->setSuffix(QStringLiteral(" mm"));
    form->addRow(QStringLiteral("印刷したときの高さ（目安）:"), paper_spin);

    scale_spin = new CompactSpinBox(this);
    scale_spin->setDecimals(3);
    scale_spin->setRange(0.001, 1000000.0);
    scale_spin->setPrefix(QStringLiteral("1 : "));
    // The field clamps to its own range, so a scale of 0.00001 is kept in `_scale` but shows as
    // 0.001. Later edits change only the field, and `scale()` still returns the value from
    // construction.
    scale_spin->setValue(_scale);
    form->addRow(QStringLiteral("換算に使う印刷縮尺:"), scale_spin);

    auto* note = new QLabel(QStringLiteral("図面上の高さ × 単位換算 ÷ 縮尺 ＝ 印刷時の高さ。\n"
                                           "例：mm図面で高さ250、縮尺1:100なら紙上で2.5 mm。\n") +
                                _unit_note + QStringLiteral("。印刷画面の縮尺と合わせてください。"),
                            this);
    note->setWordWrap(true);
    form->addRow(note);

    font_combo = new QComboBox(this);
    font_combo->setMinimumContentsLength(24);
    // Row data is a list headed by the row kind. This row has that one element, while style and
    // font rows have two; the readers check the size before they use the second.
    font_combo->addItem(QStringLiteral("現在の書体を維持"), QVariantList{static_cast<int>(RowKind::keep)});
    if (doc) {
        for (const std::string& name : text_style::style_names(*doc)) {
            const QString q = QString::fromStdString(name);
            font_combo->addItem(QStringLiteral("図面の書体：%1").arg(q), QVariantList{static_cast<int>(RowKind::style), q});
        }
    }
    // The stored index points into `_choices`, which must therefore keep its order and contents as
    // long as the list exists.
    for (std::size_t i = 0; i < _choices.size(); ++i)
        font_combo->addItem(QString::fromStdString(_choices[i].label),
                            QVariantList{static_cast<int>(RowKind::font), static_cast<int>(i)});
    form->addRow(QStringLiteral("書体（フォント）:"), font_combo);

    preview = new QLabel(QStringLiteral("文字の見本：あいうえお ABC 123"), this);
    preview->setMinimumHeight(64);
    preview->setWordWrap(true);
    preview->setToolTip(QStringLiteral("書体の見本です。図面上の実寸やSHXの形状を再現するものではありません。"));
    form->addRow(QStringLiteral("書体の見本:"), preview);

    // Connected after the initial values are set, so that filling the fields triggers no handlers;
    // the two calls below then bring the printed height and the preview up to date.
    connect(height_spin, &QDoubleSpinBox::valueChanged, this, [this](double) { _update_paper(); });
    connect(scale_spin, &QDoubleSpinBox::valueChanged, this, [this](double) { _update_paper(); });
    connect(paper_spin, &QDoubleSpinBox::valueChanged, this, [this](double v) { _paper_changed(v); });
    connect(font_combo, &QComboBox::currentIndexChanged, this, [this](int) { _update_preview(); });
    _update_paper();
    _update_preview();
}

// Height times millimetres per unit, divided by the scale: 0.25 in a drawing in metres at 1:100
// gives 0.25 × 1000 / 100 = 2.5 mm. The guard keeps rounding from flowing back: height 1 at 1:3
// shows 0.333333, which would otherwise rewrite the height as 0.999999.
void TextAppearanceWidget::_update_paper() {
    const double scale = std::max(scale_spin->value(), MIN_VALUE);
    _syncing = true;
    paper_spin->setValue(height_spin->value() * _mm_factor / scale);
    _syncing = false;
}

// The inverse of the formula above: 3.5 mm at 1:50 in a millimetre drawing gives 175. A changed
// height calls `_update_paper` in turn, whose guard stops the loop and which shows the printed
// height of the value the height field really took.
void TextAppearanceWidget::_paper_changed(double paper) {
    if (_syncing) return;
    height_spin->setValue(paper * scale_spin->value() / _mm_factor);
}

// A list without a current row has empty data and counts as keeping the font.
bool TextAppearanceWidget::keeps_font() const {
    const QVariantList data = font_combo->currentData().toList();
    return data.isEmpty() || data.front().toInt() == static_cast<int>(RowKind::keep);
}

std::pair<std::string, std::shared_ptr<NewStyle>> TextAppearanceWidget::plan() const {
    const QVariantList data = font_combo->currentData().toList();
    if (data.size() == 2 && data.front().toInt() == static_cast<int>(RowKind::style))
        return {data.back().toString().toStdString(), nullptr};
    // Planning a new style needs the document. Without one, an installed font falls through to the
    // initial style, although `chosen_font` still reports it.
    if (data.size() == 2 && data.front().toInt() == static_cast<int>(RowKind::font) && _doc) {
        const auto i = static_cast<std::size_t>(data.back().toInt());
        if (i < _choices.size()) return text_style::font_plan(*_doc, _choices[i]);
    }
    return {_initial_style, nullptr};
}

std::optional<FontChoice> TextAppearanceWidget::chosen_font() const {
    const QVariantList data = font_combo->currentData().toList();
    if (data.size() != 2 || data.front().toInt() != static_cast<int>(RowKind::font)) return std::nullopt;
    const auto i = static_cast<std::size_t>(data.back().toInt());
    return i < _choices.size() ? std::optional<FontChoice>(_choices[i]) : std::nullopt;
}

QString TextAppearanceWidget::_style_family(const std::string& name) const {
    if (!_doc) return {};
    const std::string key = text_style::style_key(name);
    for (const auto& row : _doc->styles()) {
        // Names are compared through `style_key` on both sides. The first match decides: if its
        // font is absent, not a string or not among the choices, the family is empty and no
        // further style is tried.
        if (text_style::style_key(row->name()) != key) continue;
        const auto font = row->get("font");
        if (!font) return {};
        const auto* file = std::get_if<std::string>(&*font);
        if (!file) return {};
        const std::optional<FontChoice> choice = text_style::find_choice(_choices, *file);
        return choice ? QString::fromStdString(choice->family) : QString();
    }
    return {};
}

QString TextAppearanceWidget::preview_family() const {
    const QVariantList data = font_combo->currentData().toList();
    if (data.size() == 2 && data.front().toInt() == static_cast<int>(RowKind::font)) {
        const auto i = static_cast<std::size_t>(data.back().toInt());
        return i < _choices.size() ? QString::fromStdString(_choices[i].family) : QString();
    }
    if (data.size() == 2 && data.front().toInt() == static_cast<int>(RowKind::style))
        return _style_family(data.back().toString().toStdString());
    // Reached by the keep row, which previews the font of the style the text came with.
    return _style_family(_initial_style);
}

void TextAppearanceWidget::_update_preview() {
    QString family = preview_family();
    QFont font = preview->font();
    if (!family.isEmpty()) font.setFamily(family);
    font.setPointSize(18);
    preview->setFont(font);
    // The family is placed inside a quoted style sheet value, where a quote would end the string
    // early; the semicolon, which separates declarations, is dropped as well.
    family.remove(QLatin1Char('"'));
    family.remove(QLatin1Char(';'));
    // The family and size are repeated here because a Qt style sheet takes precedence over a font
    // set with `setFont`.
    preview->setStyleSheet(family.isEmpty() ? QStringLiteral("font-size: 18pt;")
                                            : QStringLiteral("font-family: \"%1\"; font-size: 18pt;").arg(family));
}

TextAppearanceDialog::TextAppearanceDialog(dxf::Document* doc, double height, const QString& style, double scale,
                                           QWidget* parent, std::optional<std::vector<FontChoice>> choices,
                                           std::function<void()> copy_contents)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("文字サイズ・書体の変更"));
    setMinimumWidth(570);
    auto* layout = new QVBoxLayout(this);
    appearance = new TextAppearanceWidget(doc, height, style, scale, this, std::move(choices));
    layout->addWidget(appearance);
    auto* note = new QLabel(QStringLiteral("選択した文字1個を変更します。複数の文字は「文字サイズを一括変更」を使います。\n"
                                           "書体を選び直すと、複数行文字の部分ごとの書体指定も置き換えます。"),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);
    if (copy_contents) {
        auto* copy = new QPushButton(QStringLiteral("文字内容をコピー（文書へ貼り付け）"), this);
        // Push buttons in a QDialog are auto-default, so without this Enter could trigger the copy
        // instead of OK.
        copy->setAutoDefault(false);
        // The lambda holds its own copy of the function, since the constructor's parameter is gone
        // by the time the button is clicked.
        connect(copy, &QPushButton::clicked, this, [copy_contents] { copy_contents(); });
        layout->addWidget(copy);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

} // namespace pelmio
