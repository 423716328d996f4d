/*
 * Repairs a loaded document in place and records each change as a line of text. The passes share
 * one report and run in a fixed order: name collisions are resolved before rows are looked up or
 * added, required rows exist before used names are checked, and the entity structure is settled
 * before links are repaired. The handle seed comes last because earlier passes may create entities
 * and so use up handles. A DIMENSION without its picture block is noted rather than changed.
 */
#include "dxf/document/audit.h"

#include <algorithm>
#include <unordered_set>

#include "dxf/document/entity_types.h"
#include "dxf/document/links.h"
#include "dxf/model/registry.h"

namespace pelmio::dxf {

namespace {

class Auditor {
public:
    Auditor(Document& doc, AuditReport& report) : _doc(doc), _r(report) {}

    void run() {
        // The loader's notes open the list of fixes and are then cleared from the document, so a
        // second audit does not report them again.
        _r.fixes = _doc.load_notes();
        _doc.load_notes().clear();
        colliding_names();
        required_rows();
        undefined_resources();
        block_names();
        structure();
        repair_links(_doc, _r.fixes);
        handle_seed();
    }

private:
    void fix(std::string s) { _r.fixes.push_back(std::move(s)); }

    // The first row with a given key keeps its name and later ones get a numbered suffix. Only
    // earlier rows are known at each step: A, A, A$1 becomes A, A$1, A$1$1, because the second row
    // takes the name that the third one had.
    void colliding_names() {
        for (const auto& t : _doc.tables()) {
            if (t->name() == "BLOCK_RECORD") continue;
            std::unordered_set<std::string> keys;
            bool renamed = false;
            for (const RowPtr& row : t->rows()) {
                std::string name = row->name();
                if (name.empty()) continue;
                std::string key = name_key(name);
                if (keys.insert(key).second) continue;
                std::string fresh;
                for (int n = 1;; ++n) {
                    fresh = name + "$" + std::to_string(n);
                    if (!keys.count(name_key(fresh))) break;
                }
                row->set_name(fresh);
                keys.insert(name_key(fresh));
                renamed = true;
                fix(t->name() + " " + name + " collides with an earlier name: renamed to " + fresh);
            }
            // Renaming changes the names that lookups rely on, so the table is indexed again once
            // its rows have been walked.
            if (renamed) t->reindex();
        }
    }

    // Does nothing when the row exists, so it can be called repeatedly for the same name. The name
    // must not be empty, as its first character is read to send names starting with '*' to
    // add_reserved. The optional text is appended directly to the name and therefore begins with a
    // space.
    void ensure_row(const char* table, const std::string& name, const char* why = nullptr) {
        Table& t = _doc.table(table);
        if (t.has(name)) return;
        RowPtr row = name.front() == '*' ? t.add_reserved(name) : t.add(name);
        std::string type = table;
        if (type == "LAYER") {
            row->set("color", std::int64_t{7});
            row->set("linetype", std::string("Continuous"));
        } else if (type == "LTYPE") {
            row->set("description", std::string());
            row->set("alignment", std::int64_t{65});
            row->set("items", std::int64_t{0});
            row->set("total_pattern_length", 0.0);
        } else if (type == "STYLE") {
            row->set("font", std::string("txt"));
        }
        fix(std::string(table) + " " + name + (why ? why : " was missing: added"));
    }

    void required_rows() {
        ensure_row("LAYER", "0");
        ensure_row("LTYPE", "ByBlock");
        ensure_row("LTYPE", "ByLayer");
        ensure_row("LTYPE", "Continuous");
        ensure_row("STYLE", "Standard");
        ensure_row("DIMSTYLE", "Standard");
        if (_doc.dxfversion() >= R2000) ensure_row("APPID", "ACAD");
        // The leading '*' makes this a reserved name, which ensure_row adds by its separate route.
        ensure_row("VPORT", "*Active");
    }

    // Names are gathered into sets first and rows added afterwards, so the tables and blocks do
    // not change while they are being walked.
    void undefined_resources() {
        std::unordered_set<std::string> layers, linetypes, styles;
        auto visit = [&](const EntityPtr& e) {
            layers.insert(std::string(e->layer()));
            if (auto lt = e->attribs().get_text(ATTR_LINETYPE)) linetypes.insert(std::string(*lt));
            if (auto st = e->attribs().get_text(e->schema().index_of("style"))) styles.insert(std::string(*st));
        };
        for (const BlockLayoutPtr& b : _doc.blocks()) {
            for (const EntityPtr& e : *b) {
                visit(e);
                // Attached vertices and attributes are not listed in the block itself, so their
                // layers and styles are collected here.
                for (const EntityPtr& s : e->sub_entities()) visit(s);
            }
        }
        // Layers refer to linetypes too, even when no entity uses them directly.
        for (const RowPtr& l : _doc.layers()) {
            if (auto lt = l->attribs().get_text(l->schema().index_of("linetype"))) linetypes.insert(std::string(*lt));
        }
        for (const std::string& n : layers) {
            // Names that are not valid for a table are left alone; no row is created for them.
            if (!n.empty() && is_valid_table_name(n)) ensure_row("LAYER", n, " is used but undefined: added");
        }
        for (const std::string& n : linetypes) {
            std::string k = name_key(n);
            // ByLayer and ByBlock are references rather than patterns, and required_rows has
            // already added their rows.
            if (n.empty() || k == "bylayer" || k == "byblock" || !is_valid_table_name(n)) continue;
            ensure_row("LTYPE", n, " is used but undefined: added as a solid line");
        }
        for (const std::string& n : styles) {
            if (!n.empty() && is_valid_table_name(n)) ensure_row("STYLE", n, " is used but undefined: added");
        }
    }

    void block_names() {
        for (const BlockLayoutPtr& b : _doc.blocks()) {
            if (!b->block()) continue;
            std::string record = b->name();
            auto n = b->block()->attribs().get_text(b->block()->schema().index_of("name"));
            // Only an absent or empty name is filled in; a name that differs from the record's is
            // kept.
            if (!n || n->empty()) {
                b->block()->set("name", record);
                fix("BLOCK " + b->block()->handle() + " without name: named " + record + " after its record");
            }
        }
    }

    void structure() {
        for (const BlockLayoutPtr& b : _doc.blocks()) {
            // Strays are collected and deleted after the loop, since removing them at once would
            // alter the block being iterated.
            std::vector<EntityPtr> stray;
            for (const EntityPtr& e : *b) {
                const std::string& t = e->dxftype();
                // These types belong to a parent's sub-entities or its end marker, so finding one
                // directly in a block means it has no parent there.
                if (t == "VERTEX" || t == "SEQEND" || t == "ATTRIB") {
                    stray.push_back(e);
                    continue;
                }
                if (t == "INSERT") {
                    const AttrIndex i = e->schema().index_of("attribs_follow");
                    bool follows = e->attribs().get_int(i).value_or(0) == 1;
                    if (follows && e->sub_entities().empty()) {
                        // The index is known to be present, because the flag could not have read
                        // as 1 without it. The SEQEND goes as well, as it would close an empty
                        // list.
                        e->attribs().discard(*i);
                        if (EntityPtr s = e->seqend()) {
                            _doc.entitydb().destroy(s);
                            e->set_seqend(nullptr);
                        }
                        fix("INSERT " + e->handle() + " announces ATTRIBs (66) but has none: flag removed");
                    } else if (i && !follows && !e->sub_entities().empty()) {
                        e->attribs().set_int(*i, 1);
                        fix("INSERT " + e->handle() + " has ATTRIBs without flag 66: flag set");
                    }
                }
                if (t == "DIMENSION") dimension_picture(*e);
                // Runs after the INSERT check, so an INSERT that just lost its flag and SEQEND has
                // no sub-entities and does not get a new one.
                if (!e->sub_entities().empty() && !e->seqend()) {
                    auto seq = create_entity("SEQEND");
                    seq->set_doc(&_doc);
                    seq->set_layer(e->layer());
                    _doc.entitydb().add(seq);
                    // The end marker belongs to the entity it closes, so its owner is that
                    // entity's handle rather than the block's.
                    seq->set_owner(e->handle_value());
                    e->set_seqend(seq);
                    fix(t + " " + e->handle() + " without SEQEND: SEQEND added");
                }
            }
            for (const EntityPtr& e : stray) {
                // Reported before the deletion below, while type and handle can still be read.
                fix(e->dxftype() + " " + e->handle() + " outside its POLYLINE or INSERT in " + b->name() + ": removed");
            }
            if (!stray.empty()) b->delete_many(stray);
        }
    }

    /// A DIMENSION whose geometry block is missing is kept; it is only noted.
    void dimension_picture(const Entity& e) {
        std::string block;
        // A type that knows the attribute gives the block name directly; otherwise the first kept
        // tag with code 2 supplies it.
        if (const AttrIndex i = e.schema().index_of("geometry")) {
            block = std::string(e.attribs().get_text(*i).value_or(""));
        } else {
            for (const auto& [sub, tag] : e.unknown_tags()) {
                if (tag.code == 2) {
                    block = tag.value;
                    break;
                }
            }
        }
        if (block.empty() || !_doc.blocks().exists(block)) {
            _r.notes.push_back("DIMENSION " + e.handle() + " has no picture block" + (block.empty() ? std::string() : " " + block) + ": kept");
        }
    }

    /// The header follows the handle database (a seed found too low on reading is a loader note).
    void handle_seed() { _doc.header().set("$HANDSEED", handle_hex(_doc.entitydb().next_handle())); }

    Document& _doc;
    AuditReport& _r;
};

} // namespace

// Modifies the document while building the report, so callers that need the original state must
// keep a copy beforehand.
AuditReport audit(Document& doc) {
    AuditReport report;
    Auditor(doc, report).run();
    return report;
}

} // namespace pelmio::dxf
