#pragma once
// Pasting into an R12 drawing: the recipes of kinds that R12 cannot hold are
// rebuilt as R12 entities, and what cannot be rebuilt is left out and named.
#include <memory>
#include <string>
#include <vector>

#include "modules/io/clipboard/entity_spec.h"
#include "modules/io/version_save/r12_downgrade.h"

namespace pelmio::clipboard {

struct R12Specs {
    std::vector<EntitySpec> specs;
    /// Per DXF type, how many were left out.
    TypeCounts left_out;
    /// The scratch drawings the replacement copies live in; they must live as
    /// long as the recipes are pasted from (the paste commands keep them).
    std::vector<std::shared_ptr<dxf::Document>> scratch;
};

/// The recipes as an R12 drawing can take them, recipe by recipe in order.
R12Specs clipboard_specs_for_r12(const std::vector<EntitySpec>& specs);

/// The note naming what an R12 paste left out; empty when nothing was.
std::string clipboard_r12_note(const TypeCounts& left_out);

} // namespace pelmio::clipboard
