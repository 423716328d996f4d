#pragma once
// Small helpers shared by the catalogue's schema tables and type classes.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dxf/model/attribs.h"
#include "dxf/model/dxf_object.h"

namespace pelmio::dxf::catalogue_detail {

using schema_builders::def;

/// The first subclass of an entity type's own, after "" and AcDbEntity.
inline constexpr std::size_t TYPE_SUB = 2;

/// Position just after the last subclass marker in `out` (the start of the
/// subclass being written); `out.size()` when the version writes no markers.
std::size_t subclass_start(const Tags& out, const WriteContext& ctx);

/// Rewrites a subclass: every present attribute of `subclass` (in schema
/// order, or the file's when it read another), with `hook(index)` called
/// after each attribute index (present or not) so type data lands at its
/// place in the file.
void write_subclass(const DxfObject& obj, Tags& out, const WriteContext& ctx, std::size_t subclass,
                    const std::function<void(std::size_t)>& hook);

Tag point2(int code, Vec2 p);
Tag int_tag(int code, std::int64_t v);
Tag double_tag(int code, double v);

} // namespace pelmio::dxf::catalogue_detail
