#pragma once
// Layer states: the visibility, freeze, lock, colour, linetype and lineweight
// of every layer, kept under a name as one XRECORD of this program's own
// dictionary PELMIO_LAYER_STATES in the root dictionary, and written back to
// the layers in one undoable step. Other programs keep a dictionary they do
// not know and write it back, so the two never collide; their own layer-state
// storage, whose layout is not published, is neither read nor written.
//
// Refusals the user sees are UserError with their Japanese sentence; a state
// that is not there is a dxf::DxfKeyError whose message is the name in single
// quotes.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/services/layer_states.h"
#include "dxf/document/document.h"

namespace pelmio::layer_states {

using pelmio::LayerProps;

inline constexpr std::string_view DICT_NAME = LayerStatesService::DICT_NAME;
/// Automatic names are this prefix followed by 1, 2, 3 ...
inline constexpr std::string_view AUTO_NAME_PREFIX = "レイヤ状態";
inline constexpr int FORMAT_VERSION = 1;
inline constexpr int FLAG_OFF = 1;
inline constexpr int FLAG_FROZEN = 2;
inline constexpr int FLAG_LOCKED = 4;
inline constexpr int LINEWEIGHT_DEFAULT = -3;

/// A colour number a layer can take: 1 to 255 either sign (0 by block and
/// 256 by layer are not).
bool valid_color(int color);
/// -3 or one of the 24 standard lineweights (-1 and -2 are not).
bool valid_lineweight(int lineweight);

/// One restore: the named layers as they are and as they will be, with what
/// the state could not give back.
struct RestorePlan : pelmio::RestorePlan {
    /// The state's layers the drawing no longer has, as the state spells them.
    std::vector<std::string> missing_layers;
    /// The drawing's layers the state does not mention, in table order.
    std::vector<std::string> untouched_layers;
    /// Linetypes the state uses and the drawing lacks, each once.
    std::vector<std::string> missing_linetypes;
    /// Layers whose stored colour or lineweight a layer cannot take, each once.
    std::vector<std::string> bad_values;
    bool changed() const { return before != after; }
};

/// One layer as the drawing holds it; `hidden` records it as off.
LayerProps read_layer(const dxf::TableRow& layer, bool hidden = false);
/// Every layer in table order; a layer whose exact name is among `hidden` is recorded off.
std::vector<LayerProps> capture(const dxf::Document& doc, const std::set<std::string>& hidden = {});
/// Writes each record onto its layer (found without regard to case),
/// touching only the fields that differ, so a present value the library
/// would refuse, or an absent one, stays as it is. Missing layers are skipped.
void apply_props(dxf::Document& doc, const std::vector<LayerProps>& records);
/// What restoring the records would do; changes nothing.
RestorePlan plan_restore(const dxf::Document& doc, const std::vector<LayerProps>& records);
/// The names to leave unchecked in the layer panel after the restore, given
/// those unchecked before.
std::set<std::string> hidden_after(const RestorePlan& plan, const std::set<std::string>& hidden_before);

/// The XRECORD tags of a state.
dxf::Tags to_tags(const std::vector<LayerProps>& records, std::string_view description = {});
/// (description, records) of a state's tags; never fails on values.
std::pair<std::string, std::vector<LayerProps>> from_tags(const dxf::Tags& tags);

struct State {
    /// The name as stored.
    std::string key;
    std::string description;
    std::vector<LayerProps> records;
};

/// The stored names in dictionary order; empty without the dictionary.
std::vector<std::string> list_states(const dxf::Document& doc);
/// The first state whose key is the same name.
std::optional<State> get_state(const dxf::Document& doc, std::string_view name);
std::string check_name(const dxf::Document& doc, std::string_view name,
                       std::optional<std::string_view> current = std::nullopt);
std::string next_name(const dxf::Document& doc);

/// A new state with exactly these tags under the trimmed name, at the end.
/// Unchecked (undo, copies) only an empty name and a clash are refused.
void put_tags(dxf::Document& doc, std::string_view name, const dxf::Tags& tags, bool check = true);
void save_state(dxf::Document& doc, std::string_view name, const std::vector<LayerProps>& records,
                std::string_view description = {});
/// Removes the state; returns (stored key, its tags) for put_tags.
std::pair<std::string, dxf::Tags> delete_state(dxf::Document& doc, std::string_view name);
/// Files the same XRECORD (same handle) under the new name, at the end;
/// returns the stored old key.
std::string rename_state(dxf::Document& doc, std::string_view old_name, std::string_view new_name, bool check = true);
/// Copies every state of `source` into `target`; returns (copied, failed).
std::pair<int, int> copy_states(const dxf::Document& source, dxf::Document& target);

/// Makes the layer-state commands work through this module and its name trim.
void install_layer_states();

} // namespace pelmio::layer_states
