#pragma once
// What an exploded block reference or dimension becomes: its parts as
// detached entities in world coordinates, made to look as the source looked
// (a part drawn "by block" takes the source's layer, colour, linetype and
// lineweight). Nothing is added to a drawing; the window adds copies.
#include <stdexcept>
#include <vector>

#include "dxf/model/entity.h"

namespace pelmio::explode_parts {

using dxf::EntityPtr;

/// A reference whose block the drawing does not hold: exploding it would
/// only delete it, so it is refused and stays.
class MissingBlockError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The parts of a block reference: every grid cell of a MINSERT as its own
/// reference; per reference the block's entities placed in world coordinates
/// (nested references stay references) with the block-part rule (layer "0"
/// and BYBLOCK colour and linetype take the reference's), then each attached
/// attribute as a TEXT (one that cannot be converted is left out with a log
/// line). An empty block gives its attributes only. Raises MissingBlockError
/// for an undefined block and the library's error for a block that inserts
/// itself.
std::vector<EntityPtr> block_ref_parts(const dxf::Entity& insert);

/// The parts of a dimension's picture in world coordinates, looking like the
/// dimension: definition points (POINTs on DEFPOINTS) dropped, layer "0"
/// becomes the dimension's layer, BYBLOCK colour (with the dimension's true
/// colour when the part has none), linetype and lineweight become the
/// dimension's. Empty when the picture cannot be produced.
std::vector<EntityPtr> dimension_parts(const dxf::Entity& dim);

} // namespace pelmio::explode_parts
