/*
 * Takes back the steps of an uncommitted edit in reverse order, so each take-back meets the state
 * its own step left.
 */
#include "core/history/edit_transaction.h"

#include <exception>

#include "core/base/log.h"

namespace pelmio {

void EditTransaction::on_rollback(std::string what, std::function<void()> take_back) {
    steps_.push_back({std::move(what), std::move(take_back)});
}

void EditTransaction::rollback() noexcept {
    while (!steps_.empty()) {
        // Removed before it runs, so a failing step is not tried again.
        Step step = std::move(steps_.back());
        steps_.pop_back();
        try {
            step.take_back();
        } catch (const std::exception& e) {
            log_line(tag_, step.what + " could not be taken back: " + e.what());
        }
    }
}

} // namespace pelmio
