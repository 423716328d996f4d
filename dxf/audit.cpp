/*
 * Repairs a loaded document in place and reports what was changed. One pass first makes table
 * names unique and fills in missing rows, then mends blocks and entities, then the root dictionary
 * and layouts for R2000 and later, and finally owners, links and the handle seed. The steps share
 * the document and the report, and later ones build on what earlier ones put right, so their order
 * matters. Repairs are listed as fixes, while a finding that is left as it is goes into the notes.
 */
#include "dxf/audit.h"

#include <algorithm>
#include <unordered_set>

#include "dxf/entity_types.h"
#include "dxf/registry.h"

namespace pelmio::dxf {

namespace {

// Holds only references, so the document and the report must outlive it; audit() uses it as a
// temporary for a single run.
class Auditor {
public:
    Auditor(Document& doc, AuditReport& report) : _doc(doc), _r(report) {}

    void run() {
        // This assignment replaces the whole list, so it must come before any step that adds a
        // fix. Clearing the source keeps a second audit from reporting the same load notes again.
        _r.fixes = _doc.load_notes();
        _doc.load_notes().clear();
        colliding_names();
        required_rows();
        undefined_resources();
        block_names();
        structure();
        if (_doc.dxfversion() >= R2000) {
            root_dictionary();
            layout_objects();
        }
        owners_and_links();
        // Comes last because the steps above add objects, and the seed has to lie beyond their
        // handles.
        handle_seed();
    }

private:
    void fix(std::string s) { _r.fixes.push_back(std::move(s)); }

    // The first row with a name keeps it and later ones get a numbered suffix. Three rows named A
    // become A, A$1 and A$2. If the rows are A, A and A$1, the second takes A$1, so the third
    // collides in turn and becomes A$1$1.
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
            // The rows were renamed in place, so the table's lookup by name must be rebuilt before
            // later steps ask it for names.
            if (renamed) t->reindex();
        }
    }

    // Adds a row with usable defaults unless the table already has the name; an existing row is
    // left untouched. The optional last argument replaces the standard ending of the report line.
    void ensure_row(const char* table, const std::string& name, const char* why = nullptr) {
        Table& t = _doc.table(table);
        if (t.has(name)) return;
        // The name must not be empty, since its first character is read. A leading asterisk marks
        // a reserved name such as *Active, which is added by its own call.
        RowPtr row = name.front() == '*' ? t.add_reserved(name) : t.add(name);
        std::string type = table;
        if (type == "LAYER") {
            row->set("color", std::int64_t{7});
            row->set("linetype", std::string("Continuous"));
        } else if (type == "LTYPE") {
            row->set("description", std::string());
            row->set("alignment", std::int64_t{65});
            // No dash items and a pattern length of zero describe an unbroken line.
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
        ensure_row("VPORT", "*Active");
    }

    void undefined_resources() {
        // Names are gathered in sets before any row is added, so the layer table does not grow
        // while it is walked and a name used by many entities is handled once.
        std::unordered_set<std::string> layers, linetypes, styles;
        auto visit = [&](const EntityPtr& e) {
            layers.insert(std::string(e->layer()));
            if (auto lt = e->attribs().get_text(ATTR_LINETYPE)) linetypes.insert(std::string(*lt));
            // The index is negative for a type that has no style attribute.
            int s = e->schema().index_of("style");
            if (s >= 0) {
                if (auto st = e->attribs().get_text(static_cast<std::size_t>(s))) styles.insert(std::string(*st));
            }
        };
        for (const BlockLayoutPtr& b : _doc.blocks()) {
            for (const EntityPtr& e : *b) {
                visit(e);
                for (const EntityPtr& s : e->sub_entities()) visit(s);
            }
        }
        // Layers added further down are not visited here, but they use Continuous, which
        // required_rows has already ensured.
        for (const RowPtr& l : _doc.layers()) {
            if (auto lt = l->attribs().get_text(l->schema().index_of("linetype"))) linetypes.insert(std::string(*lt));
        }
        for (const std::string& n : layers) {
            if (!n.empty() && is_valid_table_name(n)) ensure_row("LAYER", n, " is used but undefined: added");
        }
        for (const std::string& n : linetypes) {
            std::string k = name_key(n);
            // ByLayer and ByBlock refer to the layer's or the block's linetype, and required_rows
            // has already seen to their rows. The key is compared so that the spelling's case does
            // not matter.
            if (n.empty() || k == "bylayer" || k == "byblock" || !is_valid_table_name(n)) continue;
            ensure_row("LTYPE", n, " is used but undefined: added as a solid line");
        }
        for (const std::string& n : styles) {
            if (!n.empty() && is_valid_table_name(n)) ensure_row("STYLE", n, " is used but undefined: added");
        }
    }

    // The block record is taken as the authority: its name is copied into a BLOCK entity whose own
    // name is absent or empty. A name that is present but differs is not touched.
    void block_names() {
        for (const BlockLayoutPtr& b : _doc.blocks()) {
            if (!b->block()) continue;
            std::string record = b->name();
            auto n = b->block()->attribs().get_text(b->block()->schema().index_of("name"));
            if (!n || n->empty()) {
                b->block()->set("name", record);
                fix("BLOCK " + b->block()->handle() + " without name: named " + record + " after its record");
            }
        }
    }

    void structure() {
        for (const BlockLayoutPtr& b : _doc.blocks()) {
            // Strays are collected here and deleted after the loop, so that the block's entity
            // list does not change while it is walked.
            std::vector<EntityPtr> stray;
            for (const EntityPtr& e : *b) {
                const std::string& t = e->dxftype();
                // These types belong inside a POLYLINE or INSERT as sub-entities or as the closing
                // SEQEND, so one standing directly in a block has lost its host.
                if (t == "VERTEX" || t == "SEQEND" || t == "ATTRIB") {
                    stray.push_back(e);
                    continue;
                }
                if (t == "INSERT") {
                    int i = e->schema().index_of("attribs_follow");
                    // The ATTRIBs actually present decide and the flag is made to agree. With flag
                    // 1 and no ATTRIBs, the flag and any leftover SEQEND go; with ATTRIBs and no
                    // flag, the flag is set to 1.
                    bool follows = e->attribs().get_int(static_cast<std::size_t>(i)).value_or(0) == 1;
                    if (follows && e->sub_entities().empty()) {
                        e->attribs().discard(static_cast<std::size_t>(i));
                        if (EntityPtr s = e->seqend()) {
                            _doc.entitydb().destroy(s);
                            e->set_seqend(nullptr);
                        }
                        fix("INSERT " + e->handle() + " announces ATTRIBs (66) but has none: flag removed");
                    } else if (!follows && !e->sub_entities().empty()) {
                        e->attribs().set_int(static_cast<std::size_t>(i), 1);
                        fix("INSERT " + e->handle() + " has ATTRIBs without flag 66: flag set");
                    }
                }
                if (t == "DIMENSION") dimension_picture(*e);
                // Any entity with sub-entities needs a closing SEQEND. The new one takes its
                // host's layer and is owned by the host, not by the block.
                if (!e->sub_entities().empty() && !e->seqend()) {
                    auto seq = create_entity("SEQEND");
                    seq->set_doc(&_doc);
                    seq->set_layer(e->layer());
                    _doc.entitydb().add(seq);
                    seq->set_owner(e->handle_value());
                    e->set_seqend(seq);
                    fix(t + " " + e->handle() + " without SEQEND: SEQEND added");
                }
            }
            for (const EntityPtr& e : stray) {
                fix(e->dxftype() + " " + e->handle() + " outside its POLYLINE or INSERT in " + b->name() + ": removed");
            }
            if (!stray.empty()) b->delete_many(stray);
        }
    }

    /// A DIMENSION whose geometry block is missing is kept; it is only noted.
    void dimension_picture(const Entity& e) {
        std::string block;
        int i = e.schema().index_of("geometry");
        if (i >= 0) {
            block = std::string(e.attribs().get_text(static_cast<std::size_t>(i)).value_or(""));
        } else {
            // Without a geometry attribute in the schema, the block name is taken from the first
            // unparsed tag with group code 2.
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

    void root_dictionary() {
        Objects& objs = _doc.objects();
        if (!objs.rootdict()) {
            auto root = std::make_shared<Dictionary>();
            root->set_doc(&_doc);
            _doc.entitydb().add(root);
            objs.prepend_loaded(root); // the root dictionary comes first
            objs.set_rootdict(root);
            fix("root dictionary was missing: added");
        }
        DictionaryPtr root = objs.rootdict();
        for (const char* key : {"ACAD_GROUP", "ACAD_LAYOUT"}) {
            if (!std::dynamic_pointer_cast<Dictionary>(root->get_object(key))) {
                // An entry that is present but does not lead to a dictionary is dropped first, so
                // that required_dict does not meet the old one under this key.
                if (root->has(key)) root->remove_entry(key);
                objs.required_dict(key);
                fix(std::string("root dictionary entry ") + key + " was missing: added");
            }
        }
    }

    void layout_objects() {
        DictionaryPtr dict = _doc.objects().required_dict("ACAD_LAYOUT");
        // New paper layouts are numbered after the highest tab order in use. With existing orders
        // 0, 1 and 2, the first one added gets 3 and the next 4, while model space gets 0.
        std::int64_t order = 0;
        for (const LayoutPtr& l : _doc.layouts().all()) order = std::max(order, l->taborder());
        for (const LayoutPtr& l : _doc.layouts().all()) {
            if (l->dxf_layout() && l->dxf_layout()->is_alive()) continue;
            auto obj = std::make_shared<DxfObject>(layout_schema());
            obj->set_owner(dict->handle_value());
            _doc.objects().add_object(obj);
            obj->set_reactors({dict->handle()});
            // The name comes from the block: *Paper_Space gives Layout1, and *Paper_Space0 loses
            // its first character and gives Paper_Space0. Underscores are appended until the
            // dictionary has no such name, so a taken Layout1 leads to Layout1_.
            std::string name = l->is_modelspace() ? std::string("Model") : l->block()->name() == "*Paper_Space" ? std::string("Layout1") : l->block()->name().substr(1);
            while (dict->has(name)) name += "_";
            obj->set("name", name);
            obj->set("taborder", l->is_modelspace() ? std::int64_t{0} : ++order);
            // The LAYOUT and its block record refer to each other by handle, and the dictionary
            // lists the LAYOUT by name; all three links must agree.
            obj->set("block_record_handle", l->block()->block_record()->handle());
            dict->set_entry(name, obj->handle());
            l->block()->block_record()->set("layout_handle", obj->handle());
            l->set_dxf_layout(obj);
            fix("layout " + l->block()->name() + " without LAYOUT object: LAYOUT " + name + " added");
        }
    }

    void owners_and_links() {
        EntityDB& db = _doc.entitydb();
        for (const BlockLayoutPtr& b : _doc.blocks()) {
            Handle rec = b->record_handle();
            auto own = [&](const EntityPtr& e, Handle owner) {
                if (e && e->owner_value() != owner) {
                    // A wrong owner is corrected in every version but reported only from R2000 on.
                    if (_doc.dxfversion() >= R2000) fix(e->dxftype() + " " + e->handle() + " had owner " + e->owner() + ": set to " + handle_hex(owner));
                    e->set_owner(owner);
                }
            };
            own(b->block(), rec);
            own(b->endblk(), rec);
            for (const EntityPtr& e : *b) {
                own(e, rec);
                for (const EntityPtr& s : e->sub_entities()) own(s, e->handle_value());
                own(e->seqend(), e->handle_value());
            }
        }
        // Sorting a copy by handle gives the report a fixed order that does not depend on how the
        // database stores its objects.
        std::vector<ObjectPtr> all;
        all.reserve(db.size());
        for (const auto& [h, o] : db.objects()) all.push_back(o);
        std::sort(all.begin(), all.end(), [](const ObjectPtr& a, const ObjectPtr& b) { return a->handle_value() < b->handle_value(); });
        DictionaryPtr root = _doc.objects().rootdict();
        for (const ObjectPtr& o : all) {
            // Entities in blocks had their owners set above, and owner 0 is accepted as having
            // none. Other objects with a vanished owner go to the root dictionary; the root itself
            // gets 0, as does everything when there is no root.
            if (!o->is_entity() && o->owner_value() != 0 && !db.contains(o->owner_value())) {
                Handle to = root && o != root ? root->handle_value() : 0;
                fix(o->dxftype() + " " + o->handle() + " has a dangling owner " + o->owner() + ": set to " + (to ? handle_hex(to) : "0"));
                o->set_owner(to);
            }
            std::vector<std::string> reactors = o->reactors();
            std::vector<std::string> kept;
            for (const std::string& r : reactors) {
                if (db.contains(r)) kept.push_back(r);
                else fix(o->dxftype() + " " + o->handle() + " has a dangling reactor " + r + ": removed");
            }
            // Entries are only ever dropped from the list, so equal sizes mean nothing changed and
            // the reactors need not be written again.
            if (kept.size() != reactors.size()) o->set_reactors(kept);
            if (o->has_extension_dict() && !db.contains(o->extension_dict_handle())) {
                fix(o->dxftype() + " " + o->handle() + " has a dangling extension dictionary " + o->extension_dict_handle() + ": link removed");
                o->detach_extension_dict();
            }
        }
    }

    /// The header follows the handle database (a seed found too low on reading is a loader note).
    void handle_seed() { _doc.header().set("$HANDSEED", handle_hex(_doc.entitydb().next_handle())); }

    Document& _doc;
    AuditReport& _r;
};

} // namespace

// Changes the document as well as describing it: the returned report tells what has already been
// done.
AuditReport audit(Document& doc) {
    AuditReport report;
    Auditor(doc, report).run();
    return report;
}

} // namespace pelmio::dxf
