#pragma once
// Small readers and texts the selection ways, the filters and the drag-move share.
#include <QLocale>
#include <QString>

#include <cstddef>

#include "dxf/model/entity.h"
#include "dxf/model/type_ids.h"

namespace pelmio {

/// XLINE and RAY: no box, tested against areas on their own.
inline bool is_infinite_line(const dxf::Entity& e) {
    return e.type_id() == dxf::type_ids::XLINE || e.type_id() == dxf::type_ids::RAY;
}

/// A count with English thousands separators ("12,345"), as the status texts show it.
inline QString grouped_count(std::size_t n) { return QLocale(QLocale::English).toString(qulonglong(n)); }

} // namespace pelmio
