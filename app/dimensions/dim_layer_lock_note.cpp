/*
 * Settles the layer name first, then asks the lock gate about it; without a document there is no
 * note.
 */
#include "app/dimensions/dim_layer_lock_note.h"

#include "core/history/lock_gate.h"

namespace pelmio {

QString dim_layer_lock_note(const dxf::Document* doc, const QString& layer_setting) {
    QString name = layer_setting.trimmed();
    if (name.isEmpty()) name = QStringLiteral("寸法");
    if (!doc || !layer_is_locked(doc, name.toStdString())) return {};
    return QStringLiteral("寸法のレイヤ「%1」がロックされているので、寸法を置けません（レイヤのロックを外してください）").arg(name);
}

} // namespace pelmio
