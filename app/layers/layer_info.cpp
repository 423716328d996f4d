/*
 * Turns a colour index into display text, with 0 and 256 named specially.
 */
#include "app/layers/layer_info.h"

namespace pelmio {

QString aci_label(int aci) {
    if (aci == 256) return QStringLiteral("BYLAYER");
    if (aci == 0) return QStringLiteral("BYBLOCK");
    return QStringLiteral("ACI %1").arg(aci);
}

} // namespace pelmio
