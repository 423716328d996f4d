/*
 * Writes tagged lines to stderr, and log_caught puts the text of the exception in flight into such
 * a line.
 */
#include "core/base/log.h"

#include <cstdio>
#include <exception>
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
    // The line is built before the lock is taken, so threads wait only for the write and their
    // lines do not mix.
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void log_caught(std::string_view tag, std::string_view what_failed) {
    // This text stays when the call comes from outside a catch block, where current_exception is
    // null.
    std::string reason = "no exception in flight";
    if (std::exception_ptr caught = std::current_exception()) {
        try {
            std::rethrow_exception(caught);
        } catch (const std::exception& e) { // error value: the description of the caught error
            reason = e.what();
        } catch (...) { // boundary: this describes whatever was thrown, of any type
            reason = "an exception of unknown type";
        }
    }
    log_line(tag, std::string(what_failed) + ": " + reason);
}

} // namespace pelmio
