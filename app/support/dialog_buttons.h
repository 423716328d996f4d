#pragma once
// The OK / Cancel row most of the editor's small dialogs end with.

#include <QDialog>
#include <QDialogButtonBox>

namespace pelmio {

/// OK and Cancel under `dialog`, accepting and rejecting it.
inline QDialogButtonBox* ok_cancel_buttons(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace pelmio
