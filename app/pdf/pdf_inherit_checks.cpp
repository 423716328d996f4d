/*
 * Turns the table of take-over options into check boxes, and their ticks into flags that can be
 * stored. inherit_flag links the two sides by name, and loading, saving, building and reading the
 * boxes all go through it. Building the boxes loads the stored choices, but reading them stores
 * nothing, so a dialog has to pass the values to save_pdf_inherit_options itself.
 */
#include "app/pdf/pdf_inherit_checks.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "core/base/log.h"
#include "core/base/settings.h"

namespace pelmio {
namespace {

QString key_of(const pdf_layers::InheritOption& option) {
    // The length is passed along, so nothing relies on a closing zero byte.
    return QString::fromUtf8(option.settings_key.data(), int(option.settings_key.size()));
}

} // namespace

// An option added to the table also needs a branch here; without one it is neither loaded nor
// saved, and its box starts unticked.
bool* inherit_flag(pdf_layers::InheritFlags& flags, std::string_view name) {
    if (name == "use_pdf_layers") return &flags.use_pdf_layers;
    if (name == "keep_dashes") return &flags.keep_dashes;
    if (name == "keep_lineweights") return &flags.keep_lineweights;
    return nullptr;
}

pdf_layers::InheritFlags load_pdf_inherit_options() {
    pdf_layers::InheritFlags flags;
    try {
        for (const pdf_layers::InheritOption& option : pdf_layers::INHERIT_OPTIONS)
            if (bool* flag = inherit_flag(flags, option.name)) *flag = setting_bool(key_of(option), false);
    } catch (const std::exception&) {
        log_caught("pdf", "reading the remembered take-over options, all start off");
        // Returns fresh flags, so a failure halfway drops the values already read instead of
        // giving a mixture.
        return {};
    }
    return flags;
}

void save_pdf_inherit_options(const pdf_layers::InheritFlags& flags) {
    // inherit_flag takes a mutable reference, hence the copy of the const argument.
    pdf_layers::InheritFlags copy = flags;
    try {
        for (const pdf_layers::InheritOption& option : pdf_layers::INHERIT_OPTIONS)
            if (const bool* flag = inherit_flag(copy, option.name)) set_setting(key_of(option), *flag);
    } catch (const std::exception&) {
        log_caught("pdf", "remembering the take-over options");
    }
}

PdfInheritChecks add_pdf_inherit_checks(QWidget* owner, QVBoxLayout* layout, const QString& heading) {
    PdfInheritChecks checks;
    if (!heading.isEmpty()) {
        checks.heading = new QLabel(heading, owner);
        checks.heading->setStyleSheet(QStringLiteral("color: #888;"));
        layout->addWidget(checks.heading);
    }
    pdf_layers::InheritFlags remembered = load_pdf_inherit_options();
    for (const pdf_layers::InheritOption& option : pdf_layers::INHERIT_OPTIONS) {
        auto* box = new QCheckBox(QString::fromUtf8(option.label.data(), int(option.label.size())), owner);
        box->setToolTip(QString::fromUtf8(option.help.data(), int(option.help.size())));
        const bool* flag = inherit_flag(remembered, option.name);
        box->setChecked(flag && *flag);
        layout->addWidget(box);
        checks.boxes.emplace_back(std::string(option.name), box);
    }
    return checks;
}

pdf_layers::InheritFlags pdf_inherit_values(const PdfInheritChecks& checks) {
    pdf_layers::InheritFlags flags;
    // A null box pointer counts as unticked.
    for (const auto& [name, box] : checks.boxes)
        if (bool* flag = inherit_flag(flags, name)) *flag = box && box->isChecked();
    return flags;
}

} // namespace pelmio
