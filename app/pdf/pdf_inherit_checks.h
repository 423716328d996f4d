#pragma once
// The three take-over check boxes (PDF layers, dashes, lineweights) and their
// memory in the settings store, shared by every dialog that starts a vector
// conversion, so that a choice made in one is offered again in the others.
#include <QString>

#include <string>
#include <utility>
#include <vector>

#include "modules/pdf/pdf_layers/pdf_layers.h"

class QCheckBox;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace pelmio {

/// The check boxes a dialog holds, in the order of the options table, and
/// the heading above them when one was asked for.
struct PdfInheritChecks {
    std::vector<std::pair<std::string, QCheckBox*>> boxes;
    QLabel* heading = nullptr;
};

/// The remembered choices; all off when the store cannot be read.
pdf_layers::InheritFlags load_pdf_inherit_options();
/// Remembers the choices; a store that cannot be written is logged and ignored.
void save_pdf_inherit_options(const pdf_layers::InheritFlags& flags);
/// Adds the grey heading (when not empty) and one check box per option,
/// ticked as remembered, to `layout`.
PdfInheritChecks add_pdf_inherit_checks(QWidget* owner, QVBoxLayout* layout, const QString& heading = {});
/// Which boxes are ticked; an option without a box counts as off.
pdf_layers::InheritFlags pdf_inherit_values(const PdfInheritChecks& checks);

/// The flag of `flags` for an option name; null for an unknown name.
bool* inherit_flag(pdf_layers::InheritFlags& flags, std::string_view name);

} // namespace pelmio
