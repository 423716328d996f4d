#pragma once
// Layer names as the library keeps them (std::string) and as the panel and
// the window's layer operations keep them (QString).
#include <QSet>
#include <QString>

#include <set>
#include <string>

#include "app/support/qt_text.h"

namespace pelmio {

template <typename Range>
QSet<QString> q_set(const Range& names) {
    QSet<QString> out;
    for (const std::string& n : names) out.insert(q(n));
    return out;
}

inline std::set<std::string> s_set(const QSet<QString>& names) {
    std::set<std::string> out;
    for (const QString& n : names) out.insert(n.toStdString());
    return out;
}

} // namespace pelmio
