/*
 * Lets a type write its own data among the schema attributes, by cutting the current subclass off
 * the output and writing it again with a hook, and builds the tags for that data.
 */
#include "dxf/entities/schema_util.h"

#include "dxf/io/tag_writer.h"

namespace pelmio::dxf::catalogue_detail {


std::size_t subclass_start(const Tags& out, const WriteContext& ctx) {
    if (ctx.version < R2000) return out.size();
    // Stops behind a 100 or a 0, so resizing to this point keeps the marker itself.
    std::size_t at = out.size();
    while (at > 0 && out[at - 1].code != 100 && out[at - 1].code != 0) --at;
    return at;
}

void write_subclass(const DxfObject& obj, Tags& out, const WriteContext& ctx, std::size_t subclass,
                    const std::function<void(std::size_t)>& hook) {
    // Without markers (R12) the attributes are already written; only the type data is added.
    if (ctx.version >= R2000) out.resize(subclass_start(out, ctx));
    obj.export_subclass_attrs(subclass, out, ctx, hook);
}

Tag point2(int code, Vec2 p) { return Tag(code, Vec3{p.x, p.y, 0}, false); }
Tag int_tag(int code, std::int64_t v) { return Tag(code, std::to_string(v)); }
Tag double_tag(int code, double v) { return Tag(code, format_double(v)); }

} // namespace pelmio::dxf::catalogue_detail
