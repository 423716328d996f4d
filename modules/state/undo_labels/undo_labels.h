#pragma once
// The Japanese name of an operation for the undo and redo messages. A
// command's description is short English ("Move", "Explode 3"), its class
// name, or already Japanese; label turns it into the text the user sees and
// never lets an internal English name through. Display only: descriptions
// stay as they are.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/type_names.h"

namespace pelmio::undo_labels {

/// The name of a DXF type (one table for the whole program).
using pelmio::type_name;
using pelmio::TYPE_NAMES;

/// The description of a command that adds one entity through a model-space
/// factory method, and its label.
extern const std::pair<std::string_view, std::string_view> ADD_NAMES[16];
/// Whole descriptions and their labels.
extern const std::pair<std::string_view, std::string_view> WORDS[30];
/// The kind of a dimension and its label.
extern const std::pair<std::string_view, std::string_view> DIM_NAMES[7];

/// The label of a description (nothing counts as empty); never fails.
std::string label(std::optional<std::string_view> description);

} // namespace pelmio::undo_labels
