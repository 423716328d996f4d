#pragma once
// The dialog the TEXT and MTEXT tools open first: the content and the
// settings every text of the tool is placed with (height and font through
// the shared appearance controls, rotation, layer and the anchor that lies
// on the clicked point).
#include <QDialog>
#include <QString>

#include <optional>
#include <vector>

#include "app/text/text_appearance.h"

class QButtonGroup;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace pelmio {

/// Settings keys of the last anchor chosen for each kind.
inline constexpr const char* TEXT_ANCHOR_KEY = "text/anchor";
inline constexpr const char* MTEXT_ANCHOR_KEY = "text/anchor_mtext";

class TextInputDialog : public QDialog {
    Q_OBJECT
public:
    /// `scale` is the print-scale denominator (1 when none is known); the
    /// height starts at 2.5 mm on the printed sheet.
    TextInputDialog(bool mtext, QWidget* parent, const QString& layer, dxf::Document* doc, const QString& style,
                    double scale, std::optional<std::vector<FontChoice>> choices = std::nullopt);

    QString text() const;
    double height() const;
    double rotation() const;
    /// The layer field, "0" when empty.
    QString layer() const;
    /// The pressed anchor's key; the default of the kind when none is pressed.
    QString anchor() const;
    /// Presses the button of `key` (normalised for the kind).
    void set_anchor(const QString& key);

    TextAppearanceWidget* appearance = nullptr;
    QLineEdit* text_line = nullptr;
    QPlainTextEdit* text_edit = nullptr;
    CompactSpinBox* rotation_spin = nullptr;
    QLineEdit* layer_edit = nullptr;
    QButtonGroup* anchors = nullptr;

    void accept() override;

private:
    bool _mtext;
};

} // namespace pelmio
