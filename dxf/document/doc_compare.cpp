/*
 * Finds the differences between two documents by writing the objects with the same handle as tags
 * and comparing those tags. The walk goes from the first document to the second: version, header,
 * custom properties, objects in handle order, then the size and order of each block. Extra objects
 * in the second document are noticed by their number, not one by one. Before R2000, what the
 * format cannot hold is gathered first and passed over in the later steps.
 */
#include "dxf/document/doc_compare.h"

#include <algorithm>
#include <unordered_set>

namespace pelmio::dxf {

namespace {

// A point without z prints as "10 (1.000000, 2.000000)". std::to_string gives six decimals, so
// points that differ by less can print alike.
std::string show(const Tag& t) {
    if (t.is_point()) {
        return std::to_string(t.code) + " (" + std::to_string(t.point.x) + ", " + std::to_string(t.point.y) +
               (t.has_z ? ", " + std::to_string(t.point.z) : std::string()) + ")";
    }
    return std::to_string(t.code) + " '" + t.value + "'";
}

// Table heads share the type TABLE, so attribute 0, the table's name, decides. A head without a
// name is still compared.
bool not_in_r12(const DxfObject& o) {
    if (o.dxftype() == "BLOCK_RECORD") return true;
    if (o.dxftype() == "TABLE") {
        auto n = o.attribs().get_text(0);
        return n && *n == "BLOCK_RECORD";
    }
    return false;
}

} // namespace

std::vector<std::string> compare_documents(const Document& a, const Document& b, std::size_t limit) {
    std::vector<std::string> out;
    auto add = [&](std::string s) {
        // Past the limit the comparison runs on but its findings are dropped.
        if (out.size() < limit) out.push_back(std::move(s));
    };
    if (a.dxfversion() != b.dxfversion()) add("version " + version_code(a.dxfversion()) + " vs " + version_code(b.dxfversion()));
    for (const auto& [name, tags] : a.header().vars()) {
        if (is_volatile_header_var(name)) continue;
        if (!b.header().has(name)) {
            add("header " + name + " missing");
        } else if (!(b.header().raw(name) == tags)) {
            add("header " + name + " differs");
        }
    }
    if (a.header().custom_properties() != b.header().custom_properties()) add("custom properties differ");
    // Both sides are written for the version of `a`, so a version difference does not show up
    // again in each object.
    const WriteContext ctx{a.dxfversion(), false, {}};
    std::vector<Handle> handles;
    handles.reserve(a.entitydb().size());
    for (const auto& [h, obj] : a.entitydb().objects()) handles.push_back(h);
    std::sort(handles.begin(), handles.end());
    // What an R12 file cannot hold is not written, so it is not compared.
    std::unordered_set<const DxfObject*> unwritten;
    if (a.dxfversion() < R2000) {
        for (const ObjectPtr& o : a.objects()) unwritten.insert(o.get());
        for (const BlockLayoutPtr& bl : a.blocks()) {
            if (!bl->is_layout() || bl->is_modelspace() || name_key(bl->name()) == "*paper_space") continue;
            unwritten.insert(bl->block().get());
            unwritten.insert(bl->endblk().get());
            for (const EntityPtr& e : *bl) unwritten.insert(e.get());
        }
    }
    Tags ta, tb;
    for (Handle h : handles) {
        ObjectPtr x = a.entitydb().get(h);
        if (a.dxfversion() < R2000 && (not_in_r12(*x) || unwritten.count(x.get()))) continue;
        ObjectPtr y = b.entitydb().get(h);
        if (!y) {
            add(x->dxftype() + " " + handle_hex(h) + " missing");
            continue;
        }
        ta.clear();
        tb.clear();
        x->export_tags(ta, ctx);
        y->export_tags(tb, ctx);
        if (ta == tb) continue;
        // If `ta` has 5 tags and `tb` begins with the same 5, i stops at 5 and "(end)" is shown
        // for `ta`.
        std::size_t i = 0;
        while (i < ta.size() && i < tb.size() && ta[i] == tb[i]) ++i;
        add(x->dxftype() + " " + handle_hex(h) + " differs at tag " + std::to_string(i) + ": " +
            (i < ta.size() ? show(ta[i]) : std::string("(end)")) + " vs " + (i < tb.size() ? show(tb[i]) : std::string("(end)")));
    }
    // The writer registers applications that extended data names without an APPID row.
    const std::size_t extra_b = b.entitydb().size() - b.table("APPID").size();
    // With 120 objects and 3 APPID rows against 122 and 5, both sides give 117 and nothing is
    // reported. The sizes are unsigned, so they are compared before they are subtracted.
    const std::size_t extra_a = a.entitydb().size() - a.table("APPID").size();
    if (a.dxfversion() >= R2000 && extra_b > extra_a) {
        add(std::to_string(extra_b - extra_a) + " more objects in the second document");
    }
    for (const BlockLayoutPtr& bl : a.blocks()) {
        BlockLayoutPtr other = b.blocks().find(bl->name());
        if (!other) {
            if (a.dxfversion() < R2000 && unwritten.count(bl->block().get())) continue;
            add("block " + bl->name() + " missing");
            continue;
        }
        if (other->size() != bl->size()) {
            add("block " + bl->name() + " holds " + std::to_string(bl->size()) + " vs " + std::to_string(other->size()) + " entities");
            continue;
        }
        for (std::size_t i = 0; i < bl->size(); ++i) {
            // The sizes are equal here, so i is valid in both blocks.
            if ((*bl->begin()[static_cast<std::ptrdiff_t>(i)]).handle_value() != other->space()[i]->handle_value()) {
                add("block " + bl->name() + " order differs at " + std::to_string(i));
                break;
            }
        }
    }
    return out;
}

} // namespace pelmio::dxf
