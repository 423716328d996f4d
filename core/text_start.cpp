/*
 * Wraps the text service's syncing and restoring of a text's start so that a std::exception it
 * raises is written to the log and does not reach the caller.
 */
#include "core/text_start.h"

#include <exception>

#include "core/base/log.h"
#include "core/services/text_service.h"

namespace pelmio {

std::optional<dxf::Vec3> _sync_text_start(const dxf::EntityPtr& entity) {
    if (!entity) return std::nullopt;
    try {
        return text_service().sync_insert(*entity);
    } catch (const std::exception& e) {
        // The caller gets the same empty answer as for a null entity, and _restore_text_start does
        // nothing with it.
        log_line("commands", std::string("the start of a text was not re-measured: ") + e.what());
        return std::nullopt;
    }
}

void _restore_text_start(const dxf::EntityPtr& entity, const std::optional<dxf::Vec3>& old_insert) {
    if (!entity || !old_insert) return;
    try {
        text_service().restore_insert(*entity, old_insert);
    } catch (const std::exception& e) {
        log_line("commands", std::string("the old start of a text was not put back: ") + e.what());
    }
}

} // namespace pelmio
