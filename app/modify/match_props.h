#pragma once
// Match properties without the window: the source read once into a record,
// the commands that make targets match it, the source's two-line label
// and the distance from a point to a dimension's drawn picture.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/history/batch_command.h"
#include "core/commands/property_commands.h"
#include "dxf/dimensions/dim_override.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio {

/// One copyable property: its key and the label the panel shows for it.
struct MatchItem {
    const char* key;
    const char* label;
};

/// The copyable properties in panel order.
extern const std::array<MatchItem, 8> MATCH_PROP_ITEMS;

/// Item key -> copy it or not.
using MatchOptions = std::map<std::string, bool>;

/// What the source entity held when it was clicked; later edits of the
/// source, or its deletion, do not reach it. An attribute of nothing was not
/// set on the source (its default stands) or could not be read.
struct MatchSource {
    std::string type;
    std::string layer = "0";
    std::optional<std::int64_t> color;
    std::optional<std::int64_t> true_color;
    std::optional<std::int64_t> lineweight;
    std::optional<std::int64_t> transparency;
    std::optional<std::string> linetype;
    std::optional<double> ltscale;
    /// TEXT height or MTEXT character height; 0 when unset or not a text.
    double text_height = 0.0;
    /// DIMENSION only: its style name and its own overrides.
    std::string dimstyle;
    dxf::DimOverrideMap dim_overrides;
};

MatchSource match_read_source(const dxf::Entity& entity);

/// Every item on, then the stored choices for the keys known.
MatchOptions match_options_in_effect(const std::optional<MatchOptions>& stored);

/// Gathers what makes many targets match one source, for the items on, into
/// the members of one step: the properties of every target in one command
/// (each target takes only what differs on it), then the height and
/// dimension-style commands of the targets that need them.
class MatchStep {
public:
    /// `source` must outlive the gathering.
    MatchStep(dxf::Document* doc, const MatchSource& source, const MatchOptions& options);
    /// Notes what `target` takes; false when it already matches.
    bool add(const EntityPtr& target);
    /// The commands noted so far, empty when none; the gathering starts anew.
    CommandList take();

private:
    dxf::Document* _doc;
    const MatchSource& _source;
    bool _layer = false, _color = false, _linetype = false, _lineweight = false, _ltscale = false,
         _transparency = false, _text_height = false, _dimstyle = false;
    std::map<std::string, StoredValue> _values;
    std::shared_ptr<MatchPropsCommand> _props;
    MatchPropsCommand::Mask _color_bits = 0, _linetype_bit = 0, _lineweight_bit = 0, _ltscale_bit = 0,
                            _transparency_bit = 0;
    dxf::DimOverrideMap _wanted_overrides;
    CommandList _others;
};

/// The commands that make `target` match `source` for the items on: one
/// property command, one height command, one dimension-style command, each
/// only when something differs; empty when the target already matches.
CommandList match_commands_for(dxf::Document* doc, const EntityPtr& target, const MatchSource& source,
                               const MatchOptions& options);

/// "元の図形: …" and "レイヤ「…」/ 色 … / 線種 …" on two lines; empty for no source.
std::string match_source_label(const std::optional<MatchSource>& source);

/// The least distance from `p` to the LINE parts and the boxes of the TEXT and
/// MTEXT parts of the dimension's picture; infinity when it cannot be drawn.
double dimension_distance(const dxf::Entity& dimension, dxf::Vec2 p);

} // namespace pelmio
