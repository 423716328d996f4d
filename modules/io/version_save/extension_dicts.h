#pragma once
// The extension dictionaries that other applications keep on entities, table
// rows, blocks and layouts, carried into a copy of the drawing with the
// handles inside their records remapped; what cannot be carried is counted.
#include <vector>

#include "modules/io/version_save/version_copy.h"

namespace pelmio {

inline constexpr const char* DROP_XDICT_R12 = "拡張辞書（R12には残せません）";
inline constexpr const char* DROP_XDICT_OUTSIDE = "拡張辞書（コピー対象外の参照を空参照へ）";
inline constexpr const char* DROP_XDICT_BROKEN = "拡張辞書（壊れた参照・深すぎる入れ子）";
/// Followed by the DXF type and "）".
inline constexpr const char* DROP_XDICT_UNSUPPORTED = "拡張辞書（未対応: ";

/// Deepest nesting cloned: depth 0 is the entries of the extension dictionary.
inline constexpr int XDICT_MAX_DEPTH = 64;

/// Whether a group code inside an XRECORD holds a handle (330–369, 390–399,
/// 480, 481, 1005).
bool is_xrecord_handle_code(int code) noexcept;

/// Clones the extension dictionaries of every copied object into the target
/// (after the copier was finalised, before copy_all_xdata) and returns the
/// counts of what could not be carried. Every clone is recorded in the
/// copier's record of copied objects.
DropReport copy_extension_dicts(TrackingImporter& copier, const dxf::Document& source, dxf::Document& target,
                                const std::vector<LayoutPair>& layouts = {});

} // namespace pelmio
