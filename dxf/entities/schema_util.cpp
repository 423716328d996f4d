#include "dxf/entities/schema_util.h"

#include "dxf/tag_writer.h"

namespace pelmio::dxf::catalogue_detail {


std::size_t subclass_start(const Tags& out, const WriteContext& ctx) {
    if (ctx.version < R2000) return out.size();
    std::size_t at = out.size();
    while (at > 0 && out[at - 1].code != 100 && out[at - 1].code != 0) --at;
    return at;
}

void put_attr(const DxfObject& obj, Tags& out, const WriteContext& ctx, std::size_t index) {
    const AttribStore& store = obj.attribs();
    if (!store.has(index)) return;
    const AttrDef& d = obj.schema().attr(index);
    if (d.min_version > ctx.version) return;
    if (ctx.version < R2000 && d.type == AttrType::Handle) return;
    if (ctx.omit_defaults && d.default_value) {
        if (auto v = store.get(obj.schema(), index); v && *v == *d.default_value) return;
    }
    append_value_tags(out, d, store, index);
}

void write_subclass(const DxfObject& obj, Tags& out, const WriteContext& ctx, std::size_t subclass,
                    const std::function<void(std::size_t)>& hook) {
    const Schema& s = obj.schema();
    // Without markers (R12) the attributes are already written in schema
    // order; only the type data is added.
    const bool rewrite = ctx.version >= R2000;
    if (rewrite) out.resize(subclass_start(out, ctx));
    for (std::size_t i = 0; i < s.attrs().size(); ++i) {
        if (s.attr(i).subclass != subclass) continue;
        if (rewrite) put_attr(obj, out, ctx, i);
        hook(i);
    }
}

Tag point2(int code, Vec2 p) { return Tag(code, Vec3{p.x, p.y, 0}, false); }
Tag int_tag(int code, std::int64_t v) { return Tag(code, std::to_string(v)); }
Tag double_tag(int code, double v) { return Tag(code, format_double(v)); }

} // namespace pelmio::dxf::catalogue_detail
