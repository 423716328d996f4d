#pragma once
// The text size and font controls shown in the text input dialog of the
// placement tools and in the dialog that changes one text: the height in
// drawing units linked with the height it prints at a given scale, and the
// font kept, taken from one of the drawing's styles or picked among the
// installed fonts (a new style planned for it, made only when a command runs).
#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/support/number_fields.h"
#include "core/text/text_style.h"
#include "core/text/text_style_edits.h"
#include "dxf/document/document.h"

class QComboBox;
class QLabel;

namespace pelmio {

/// A decimal field that shows its value without trailing zeros (2.5, 250)
/// and takes small calculations like every number field of the editor.
class CompactSpinBox : public ExprDoubleSpinBox {
    Q_OBJECT
public:
    explicit CompactSpinBox(QWidget* parent = nullptr);
    QString textFromValue(double value) const override;
};

/// `text` with trailing zeros, then a trailing decimal point, removed when
/// it holds `point`.
QString compact_number_text(QString text, QChar point);

/// Millimetres per drawing unit for an $INSUNITS code; none for 0 and codes
/// without a known length.
std::optional<double> insunits_length_mm(int code);

class TextAppearanceWidget : public QWidget {
    Q_OBJECT
public:
    /// `doc` may be null; `scale` is the print-scale denominator (1 when
    /// none or not above 0.000001); `choices` replace the installed fonts.
    TextAppearanceWidget(dxf::Document* doc, double height = 2.5, const QString& style = QStringLiteral("Standard"),
                         double scale = 1.0, QWidget* parent = nullptr,
                         std::optional<std::vector<FontChoice>> choices = std::nullopt);

    /// The style the font list asks for and the new style planned for it
    /// (none unless an installed font is chosen). Changes nothing.
    std::pair<std::string, std::shared_ptr<NewStyle>> plan() const;
    /// The installed font the list is on; none for keep and drawing styles.
    std::optional<FontChoice> chosen_font() const;
    /// Whether the font list is on "現在の書体を維持".
    bool keeps_font() const;
    /// The family the preview shows; empty when none is known.
    QString preview_family() const;

    double mm_factor() const { return _mm_factor; }
    const QString& unit_note() const { return _unit_note; }
    double scale() const { return _scale; }

    CompactSpinBox* height_spin = nullptr;
    CompactSpinBox* paper_spin = nullptr;
    CompactSpinBox* scale_spin = nullptr;
    QComboBox* font_combo = nullptr;
    QLabel* preview = nullptr;

private:
    void _update_paper();
    void _paper_changed(double paper);
    void _update_preview();
    /// The family of the font a style of the drawing names; empty when unknown.
    QString _style_family(const std::string& name) const;

    dxf::Document* _doc;
    double _scale;
    double _mm_factor = 1.0;
    QString _unit_note;
    std::vector<FontChoice> _choices;
    std::string _initial_style;
    /// Set while the printed height is written from the height, so that the
    /// write is not taken for the user's change of it.
    bool _syncing = false;
};

/// The dialog that changes the height and font of one selected text.
class TextAppearanceDialog : public QDialog {
    Q_OBJECT
public:
    /// `copy_contents`, when given, adds the button that copies the selected
    /// texts' plain contents.
    TextAppearanceDialog(dxf::Document* doc, double height, const QString& style, double scale, QWidget* parent = nullptr,
                         std::optional<std::vector<FontChoice>> choices = std::nullopt,
                         std::function<void()> copy_contents = nullptr);
    TextAppearanceWidget* appearance = nullptr;
};

} // namespace pelmio
