#pragma once
// The question before a selection is saved as a user figure: its name, its
// category and the base point the cursor holds it by when it is placed.
#include <QDialog>
#include <QStringList>

#include <array>
#include <functional>
#include <utility>

class QButtonGroup;
class QComboBox;
class QLineEdit;

namespace pelmio {

/// A base-point choice: its label and mode.
struct BaseChoice {
    const char* label;
    const char* mode;
};
inline constexpr std::array<BaseChoice, 6> BASE_CHOICES = {{{"中心", "center"},
                                                           {"左下", "bl"},
                                                           {"左上", "tl"},
                                                           {"右下", "br"},
                                                           {"右上", "tr"},
                                                           {"原点 (0,0)", "origin"}}};
inline const QStringList DEFAULT_CATEGORIES = {QStringLiteral("家具"), QStringLiteral("建具"), QStringLiteral("設備"),
                                               QStringLiteral("記号"), QStringLiteral("その他")};

/// The base point of a mode on the box x0..x1, y0..y1; an unknown mode is the centre.
std::pair<double, double> base_point_for(const QString& mode, double x0, double y0, double x1, double y1);

class FigureRegisterDialog : public QDialog {
    Q_OBJECT
public:
    FigureRegisterDialog(QWidget* parent, const QStringList& categories, const QString& default_name, int count);

    /// The typed name, stripped.
    QString name() const;
    /// The chosen or typed category, stripped; "その他" when empty.
    QString category() const;
    /// The mode of the checked choice; "center" when none is.
    QString base_mode() const;

    QLineEdit* name_field() const { return _name; }
    QComboBox* category_field() const { return _category; }
    QButtonGroup* base_group() const { return _base; }
    /// Shows the blank-name warning (tests take it instead).
    std::function<void(const QString& title, const QString& text)> warn;

    void accept() override;

private:
    QLineEdit* _name = nullptr;
    QComboBox* _category = nullptr;
    QButtonGroup* _base = nullptr;
};

} // namespace pelmio
