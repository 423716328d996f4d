#include "core/base/log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace pelmio {

void log_line(std::string_view tag, std::string_view message) {
    static std::mutex mutex;
    std::string line;
    line.reserve(tag.size() + message.size() + 4);
    line += '[';
    line += tag;
    line += "] ";
    line += message;
    line += '\n';
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace pelmio
