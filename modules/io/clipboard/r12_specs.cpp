/*
 * Makes paste recipes fit for an R12 target. Recipes R12 can take pass through as they are; the
 * others are turned into an entity, rebuilt with R12 entities in scratch drawings, and come back
 * as copy recipes of the pieces. What gives no piece is counted by type, and the note is worded
 * from those counts. The pieces live in the scratch drawings, so these travel along in the result.
 */
#include "modules/io/clipboard/r12_specs.h"

#include "core/base/log.h"
#include "core/base/type_names.h"
#include "dxf/model/registry.h"

namespace pelmio::clipboard {
namespace {

/// The R2010 and R12 drawings a conversion builds in, made on first need.
struct Scratch {
    std::shared_ptr<dxf::Document> modern, legacy;
    void ensure() {
        if (modern) return;
        modern = dxf::new_document(dxf::R2010);
        legacy = dxf::new_document(dxf::R12);
    }
};

} // namespace

R12Specs clipboard_specs_for_r12(const std::vector<EntitySpec>& specs) {
    R12Specs out;
    Scratch scratch;
    for (const EntitySpec& spec : specs) {
        std::string type;
        if (spec.is_copy()) {
            if (!spec.copy) continue;
            type = spec.copy->dxftype();
            if (dxf::min_version(type) <= dxf::R12) {
                out.specs.push_back(spec);
                continue;
            }
        } else if (spec.method == "add_lwpolyline") {
            type = "LWPOLYLINE";
        } else if (spec.method == "add_mtext") {
            type = "MTEXT";
        } else {
            out.specs.push_back(spec);
            continue;
        }
        std::optional<std::vector<dxf::EntityPtr>> replacement;
        try {
            scratch.ensure();
            dxf::EntityPtr source = spec.copy;
            // A whole copy already is an entity; a method recipe has to be run first, in the R2010
            // drawing, which can hold what R12 cannot.
            if (!spec.is_copy())
                source = run_recipe(scratch.modern->modelspace(), spec.method, spec.args, spec_keywords(spec));
            replacement = r12_replacement(scratch.legacy->modelspace(), *source);
        } catch (const std::exception&) {
            log_caught("貼り付け", "an entity could not be rebuilt for an R12 drawing");
            replacement.reset();
        }
        // A failed conversion and one that gives nothing end alike: the recipe adds one to its
        // type's count and the next recipe follows.
        if (!replacement || replacement->empty()) {
            out.left_out.add(type);
            continue;
        }
        for (const dxf::EntityPtr& part : *replacement) {
            // One recipe may become several pieces; each repeats its offset and metadata, so that
            // they land together.
            EntitySpec piece;
            piece.method = std::string(COPY_METHOD);
            piece.copy = part;
            piece.attributes["layer"] = std::string(part->layer());
            piece.dx = spec.dx;
            piece.dy = spec.dy;
            piece.metadata = spec.metadata;
            out.specs.push_back(std::move(piece));
        }
    }
    if (scratch.modern) out.scratch = {scratch.modern, scratch.legacy};
    return out;
}

std::string clipboard_r12_note(const TypeCounts& left_out) {
    if (left_out.empty()) return {};
    std::string parts;
    for (const auto& [type, count] : left_out.items) {
        if (!parts.empty()) parts += "・";
        // The note lists kinds side by side, so it uses their list labels.
        parts += type_list_label(type) + " " + std::to_string(count) + " 件";
    }
    return "R12 形式の図面には置けないため、" + parts + "は貼り付けていません";
}

} // namespace pelmio::clipboard
