#pragma once
// The clipboard's state and the resources that go with it: the block
// definitions a copy holds in a drawing of its own, the names those blocks
// take in each drawing pasted into, and the linetypes, text styles and
// dimension styles a paste brings over from the source drawing.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <array>
#include <tuple>
#include <vector>

#include "dxf/document/document.h"
#include "modules/io/clipboard/entity_spec.h"

namespace pelmio::clipboard {

/// The names of the held blocks in one target drawing. The target is held
/// weakly: a map whose drawing is gone, or whose key now belongs to another
/// drawing, is never used.
struct TargetBlockNames {
    std::weak_ptr<dxf::Document> target;
    std::map<std::string, std::string> names;
};

struct ClipboardState {
    std::vector<EntitySpec> specs;
    /// Set by the base-point copy only.
    std::optional<dxf::Vec2> base;
    /// The drawing of the last copy; kept alive after its tab closes.
    std::shared_ptr<dxf::Document> source;
    /// The drawing that holds the copied entities' block definitions.
    std::shared_ptr<dxf::Document> blocks;
    std::map<const dxf::Document*, TargetBlockNames> blockmap;
};

/// (types in order; extents rounded to 6 decimals or nothing; base point rounded).
using ShapeKey = std::tuple<std::vector<std::string>, std::optional<std::array<double, 4>>, std::array<double, 2>>;

/// The comparable shape of a block definition, or nothing on any failure.
std::optional<ShapeKey> block_shape_key(const dxf::BlockLayout& block);

/// Starts a new copy from `source`: forgets the holding drawing and the
/// block map, then holds the definitions of `names` that the source defines
/// (nested blocks come along) in a new R2010 drawing. Returns the names held.
std::set<std::string> hold_blocks(ClipboardState& state, const std::shared_ptr<dxf::Document>& source,
                                  const std::vector<std::string>& names);

/// The name the held block `name` has, or gets, in `target`: the same block
/// when it is the source or has an equal shape, else the held definition
/// imported under a free name. Nothing when the block cannot be provided.
/// Imports change the target's block table outside any undo step.
std::optional<std::string> clipboard_block_name(ClipboardState& state, const std::shared_ptr<dxf::Document>& target,
                                                const std::string& name);

/// Imports the linetypes, text styles and dimension styles the recipes name
/// and the target lacks from the source; failures are logged with the tag
/// "[貼り付け]" and the paste goes on.
void clipboard_import_tables(const ClipboardState& state, dxf::Document* target, const std::vector<EntitySpec>& specs);

} // namespace pelmio::clipboard
