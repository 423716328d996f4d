#pragma once
// Keeps the insertion point of a TEXT placed by its alignment point in step
// with its content, for readers that use the insertion point alone.
#include <optional>

#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio {

/// Re-measures the start of an aligned TEXT (through the text service) and
/// answers the insertion point it replaced, or nothing. Never raises.
std::optional<dxf::Vec3> _sync_text_start(const dxf::EntityPtr& entity);
/// Puts back the insertion point that _sync_text_start answered; nothing for
/// nothing. Never raises.
void _restore_text_start(const dxf::EntityPtr& entity, const std::optional<dxf::Vec3>& old_insert);

} // namespace pelmio
