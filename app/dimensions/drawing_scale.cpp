// The drawing scale and the coordinate basis of the active document: the
// command behind 表示 → 図面縮尺設定... and the status-bar scale button.
#include "app/dimensions/dimension_settings_controller.h"

#include <QPushButton>

#include "app/dimensions/drawing_scale_dialog.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/status_sink.h"
#include "core/base/log.h"
#include "core/base/number_format.h"
#include "modules/state/coord_basis/coord_basis.h"

namespace pelmio {

// A basis counts only for the document it was chosen for. The stored document reference is weak:
// once that document is gone, lock() gives null, which cannot equal the open document, and the old
// answer is ignored rather than applied to another drawing.
std::optional<std::string> DimensionSettingsController::current_coord_basis() const {
    const DocumentContext* ctx = documents_.context();
    if (!ctx || !ctx->doc() || !ctx->coord_basis) return std::nullopt;
    if (ctx->coord_basis_doc.lock() != ctx->doc()) return std::nullopt;
    return ctx->coord_basis;
}

// Gives "1:1" both without a document and for a document with no scale, so callers need not handle
// an empty text.
QString DimensionSettingsController::drawing_scale() const {
    const DocumentContext* ctx = documents_.context();
    if (!ctx || ctx->drawing_scale.empty()) return QStringLiteral("1:1");
    return QString::fromStdString(ctx->drawing_scale);
}

// Clearing the source also removes the button's tooltip at the next sync, since the tooltip is
// shown only while a source is recorded. The label is synced even when there is no document to
// store into.
void DimensionSettingsController::store_drawing_scale(const QString& scale) {
    if (DocumentContext* ctx = documents_.context()) {
        ctx->drawing_scale = scale.isEmpty() ? "1:1" : scale.toStdString();
        // A scale set here is no longer the one the file gave.
        ctx->drawing_scale_source.clear();
    }
    sync_drawing_scale_label();
}

// Shows the scale with the basis label once a basis has been chosen for this document, and the
// scale alone, such as "[1:50]", until then.
void DimensionSettingsController::sync_drawing_scale_label() {
    QPushButton* button = scale_button_;
    if (!button) return;
    const std::optional<std::string> basis = current_coord_basis();
    const QString scale = drawing_scale();
    const DocumentContext* ctx = documents_.context();
    button->setToolTip(ctx && !ctx->drawing_scale_source.empty()
                           ? QStringLiteral("図面縮尺 %1 — %2\nクリックで変更")
                                 .arg(scale, QString::fromStdString(ctx->drawing_scale_source))
                           : QString());
    if (basis)
        button->setText(QStringLiteral("[%1 %2]").arg(scale, QString::fromStdString(coord_basis::basis_label(*basis))));
    else
        button->setText(QStringLiteral("[%1]").arg(scale));
}

// An empty result means the dialog was not accepted; otherwise the pair is scale first, basis
// second.
std::optional<std::pair<QString, QString>> DimensionSettingsController::ask_drawing_scale(const QString& scale,
                                                                                           const QString& basis,
                                                                                           const QString& reason) {
    DrawingScaleDialog dialog(dialogs_.dialog_parent(), scale, basis, reason);
    if (dialogs_.exec_dialog(dialog) != QDialog::Accepted) return std::nullopt;
    return std::pair{dialog.scale(), dialog.basis()};
}

// Takes the basis from an earlier choice or from detection, asks the user, then writes the answer
// to the document, the button and the dimension factor.
void DimensionSettingsController::set_drawing_scale() {
    const QString current = drawing_scale();
    QString scale = current;
    QString basis;
    QString reason;
    // An earlier choice for this drawing takes precedence, and detection is not run at all.
    if (const std::optional<std::string> chosen = current_coord_basis()) {
        basis = QString::fromStdString(*chosen);
        reason = QStringLiteral("この図面で前回選んだ設定");
    } else {
        const coord_basis::BasisGuess guess =
            coord_basis::detect_coord_basis(documents_.document(), drawing_geometry_diagonal());
        basis = QString::fromStdString(guess.basis);
        reason = QString::fromStdString(guess.reason);
        // A detected denominator replaces the proposal only while the scale is still 1:1, so a
        // drawing already at 1:50 is offered 1:50 whatever the hint says.
        if (guess.denom_hint && current == QStringLiteral("1:1"))
            scale = QString::fromStdString(coord_basis::scale_text(*guess.denom_hint));
    }
    const auto answer = ask_drawing_scale(scale, basis, reason);
    // Up to here nothing has been stored, so cancelling leaves scale, basis and factor untouched.
    if (!answer) return;
    const auto& [chosen_scale, chosen_basis] = *answer;
    DocumentContext* ctx = documents_.context();
    // The basis must be stored before store_drawing_scale(), which refreshes the button from
    // current_coord_basis(); the document is recorded beside it because that lookup compares the
    // two.
    if (ctx && ctx->doc()) {
        ctx->coord_basis = chosen_basis.toStdString();
        ctx->coord_basis_doc = ctx->doc();
    }
    store_drawing_scale(chosen_scale);
    const QString label = QString::fromStdString(coord_basis::basis_label(chosen_basis.toStdString()));
    // Written again because without an open document the sync finds no stored basis and would show
    // the scale alone.
    if (scale_button_) scale_button_->setText(QStringLiteral("[%1 %2]").arg(drawing_scale(), label));
    // A scale text that yields no denominator is treated as 1:1.
    const double denom = coord_basis::parse_denom(chosen_scale.toStdString()).value_or(1.0);
    const double factor = coord_basis::dim_scale_factor(chosen_basis.toStdString(), denom);
    // Replaces the factor typed in the style dialog and copies it into the document's context, the
    // same pair that dialog writes.
    dim_style_settings_.scale_factor = factor;
    if (ctx) ctx->dim_scale_factor = factor;
    status_.show_status(QStringLiteral("図面縮尺: %1・座標は%2（寸法倍率 DIMLFAC=%3）")
                            .arg(drawing_scale(), label, QString::fromStdString(format_general(factor))),
                        5000);
    // Called last, so a listener finds scale, basis and factor already in place.
    if (scale_changed_) scale_changed_();
}

} // namespace pelmio
