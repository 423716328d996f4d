#pragma once
// What the filters read from an entity that the single reads and the
// condition searches both need. Private to the module.
#include <exception>
#include <string>

#include "core/base/log.h"

namespace pelmio::select_filter_detail {

/// A value that cannot be read counts as absent; the log says which.
inline void log_unreadable(const char* what, const std::exception& e) {
    log_line("select", std::string("an entity's ") + what + " could not be read: " + e.what());
}

}  // namespace pelmio::select_filter_detail
