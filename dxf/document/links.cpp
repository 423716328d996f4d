/*
 * Repairs the pointers between the objects of a drawing in place and notes the repairs as text.
 * One pass sets owners, pairs layout blocks with their LAYOUT objects and then drops pointers at
 * handles the entity database does not hold. Another redirects links that still use a handle its
 * object had to give up, and a third checks pointers in object data against the kind of target
 * they need. The checks of entities may run on several threads, so each range has its own check
 * and its own list of notes.
 */
#include "dxf/document/links.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

#include "dxf/util/parallel.h"
#include "dxf/util/prefetch.h"

namespace pelmio::dxf {

namespace {

using Fixes = std::vector<std::string>;

// A missing attribute and one that does not parse both give 0, so callers see either as no link.
Handle handle_attr(const DxfObject& o, std::string_view name) {
    auto t = o.attribs().get_text(o.schema().index_of(name));
    return t ? parse_handle(*t).value_or(0) : 0;
}

/// Every object the writer writes: table heads and rows, blocks with their
/// entities, sub-entities and SEQENDs, the objects.
template <class F>
void for_each_object(Document& doc, F&& f) {
    // The lists are walked directly, so `f` may change an object but must not add or remove any
    // while the walk runs.
    for (const auto& t : doc.tables()) {
        if (t->head()) f(*t->head());
        for (const RowPtr& r : t->rows()) f(*r);
    }
    for (const BlockLayoutPtr& b : doc.blocks()) {
        if (b->block()) f(*b->block());
        for_each_prefetched(b->space().entities(), [&](const EntityPtr& e) {
            f(*e);
            for (const EntityPtr& s : e->sub_entities()) f(*s);
            if (const EntityPtr& s = e->seqend()) f(*s);
        });
        if (b->endblk()) f(*b->endblk());
    }
    for_each_prefetched(doc.objects().all(), [&](const ObjectPtr& o) { f(*o); });
}

/// for_each_object for a check that notes fixes: `make(fixes)` gives the
/// check of one object that notes into `fixes`. The entities of a large
/// block are checked in ranges on several threads, each with a check of its
/// own, so a check may change the object it is given and nothing else; the
/// fixes come out in the order for_each_object visits the objects.
template <class Make>
void for_each_object_noting(Document& doc, Fixes& fx, const Make& make) {
    // Serves the parts visited one by one and notes straight into `fx`; each range of entities
    // makes its own check below, because a check keeps the object it is working on as state.
    auto here = make(fx);
    for (const auto& t : doc.tables()) {
        if (t->head()) here(*t->head());
        for (const RowPtr& r : t->rows()) here(*r);
    }
    for (const BlockLayoutPtr& b : doc.blocks()) {
        if (b->block()) here(*b->block());
        const std::vector<EntityPtr>& list = b->space().entities();
        pass_noting(list.size(), fx, [&](std::size_t begin, std::size_t end, Fixes& out) {
            auto check = make(out);
            for (std::size_t i = begin; i < end; ++i) {
                // The bound keeps the look-ahead inside this range, so the list is not read past
                // its end.
                if (i + PREFETCH_AHEAD < end) __builtin_prefetch(list[i + PREFETCH_AHEAD].get());
                const EntityPtr& e = list[i];
                check(*e);
                for (const EntityPtr& s : e->sub_entities()) check(*s);
                if (const EntityPtr& s = e->seqend()) check(*s);
            }
        });
        if (b->endblk()) here(*b->endblk());
    }
    for_each_prefetched(doc.objects().all(), [&](const ObjectPtr& o) { here(*o); });
}

// ---------------------------------------------------------------- owners

/// An entity is owned by the block record it stands in (a sub-entity by its
/// compound entity), a row by its table. A missing owner is set silently: a
/// file without owners has lost nothing.
void owners(Document& doc, Fixes& fx) {
    // Before R2000 owners are corrected as well, but without a note.
    const bool noted = doc.dxfversion() >= R2000;
    auto own = [noted](DxfObject* o, Handle owner, Fixes& out) {
        // Null stands for a part that is absent, such as a SEQEND, so callers need not test for
        // it.
        if (!o || o->owner_value() == owner) return;
        // The note is made before the change because it quotes the old owner.
        if (noted && o->owner_value() != 0) {
            out.push_back(o->dxftype() + " " + o->handle() + " had owner " + o->owner() + ": set to " + handle_hex(owner));
        }
        o->set_owner(owner);
    };
    for (const BlockLayoutPtr& b : doc.blocks()) {
        const Handle rec = b->record_handle();
        own(b->block().get(), rec, fx);
        own(b->endblk().get(), rec, fx);
        // Each entity and its parts are set apart from the others: large blocks in ranges side by side.
        const std::vector<EntityPtr>& list = b->space().entities();
        pass_noting(list.size(), fx, [&](std::size_t begin, std::size_t end, Fixes& out) {
            for (std::size_t i = begin; i < end; ++i) {
                if (i + PREFETCH_AHEAD < end) __builtin_prefetch(list[i + PREFETCH_AHEAD].get());
                const EntityPtr& e = list[i];
                own(e.get(), rec, out);
                // Parts take the handle of their compound entity, not of the block record: in
                // record 1F, entity 2A gets owner 1F, while its sub-entities and SEQEND get 2A.
                for (const EntityPtr& s : e->sub_entities()) own(s.get(), e->handle_value(), out);
                own(e->seqend().get(), e->handle_value(), out);
            }
        });
    }
    for (const auto& t : doc.tables()) {
        // Without a head there is no handle that could own the rows.
        if (!t->head()) continue;
        for (const RowPtr& r : t->rows()) own(r.get(), t->head()->handle_value(), fx);
    }
}

// ---------------------------------------------------------------- layouts

void root_dictionary(Document& doc, Fixes& fx) {
    // Makes sure of the root dictionary first, then of the two entries below it, so the layout
    // pass can rely on ACAD_LAYOUT being there.
    Objects& objs = doc.objects();
    if (!objs.rootdict()) {
        auto root = std::make_shared<Dictionary>();
        root->set_doc(&doc);
        doc.entitydb().add(root);
        objs.prepend_loaded(root); // the root dictionary comes first
        objs.set_rootdict(root);
        fx.push_back("DICTIONARY " + root->handle() + " (the root dictionary) was missing: added");
    }
    DictionaryPtr root = objs.rootdict();
    for (const char* key : {"ACAD_GROUP", "ACAD_LAYOUT"}) {
        // An entry that leads to something other than a dictionary counts as missing. It is
        // removed before required_dict is asked for a proper one.
        if (!std::dynamic_pointer_cast<Dictionary>(root->get_object(key))) {
            if (root->has(key)) root->remove_entry(key);
            objs.required_dict(key);
            fx.push_back("DICTIONARY " + root->handle() + " (the root dictionary) entry " + key + " was missing: DICTIONARY " +
                         root->get_handle(key) + " added");
        }
    }
}

/// A LAYOUT that no layout block holds keeps its page in a paper space of its own.
void adopt_stray_layouts(Document& doc, Fixes& fx) {
    // Compared by object and not by handle, so a LAYOUT counts as held only when a layout really
    // has it.
    std::unordered_set<const DxfObject*> held;
    for (const LayoutPtr& l : doc.layouts().all()) {
        if (l->dxf_layout()) held.insert(l->dxf_layout().get());
    }
    std::vector<ObjectPtr> stray;
    for (const ObjectPtr& o : doc.objects()) {
        if (o->dxftype() == "LAYOUT" && o->is_alive() && !held.count(o.get())) stray.push_back(o);
    }
    // The strays were gathered beforehand, so the walk over the objects is over when blocks are
    // created here. Only the pairing is made; the pointers between LAYOUT and block record are set
    // by the loop in layouts(), which then finds the new pair in the list.
    for (const ObjectPtr& o : stray) {
        std::string name = "*Paper_Space";
        for (int i = 0; doc.blocks().exists(name); ++i) name = "*Paper_Space" + std::to_string(i);
        BlockLayoutPtr b = doc.blocks().create(name, 0, {});
        doc.layouts().append_loaded(std::make_shared<Layout>(b, o));
        fx.push_back("LAYOUT " + o->handle() + " without its block record: BLOCK_RECORD " + b->block_record()->handle() + " (" + name +
                     ") added");
    }
}

// Builds a LAYOUT for a block that has none and ties both sides together: the object points at the
// block record and the record at the object, and ACAD_LAYOUT is owner, reactor and holder of the
// entry.
void new_layout_object(Document& doc, Layout& l, const DictionaryPtr& dict, std::int64_t taborder, Fixes& fx) {
    auto obj = std::make_shared<DxfObject>(layout_schema());
    obj->set_owner(dict->handle_value());
    doc.objects().add_object(obj);
    obj->set_reactors({dict->handle()});
    const std::string block = l.block()->name();
    // The name follows the block: "*Paper_Space" becomes "Layout1" and "*Paper_Space3" becomes
    // "Paper_Space3". Underscores are added while the dictionary has the name, so a second
    // "Layout1" ends up as "Layout1_".
    std::string name = l.is_modelspace() ? std::string("Model") : block == "*Paper_Space" ? std::string("Layout1") : block.substr(1);
    while (dict->has(name)) name += "_";
    obj->set("name", name);
    obj->set("taborder", taborder);
    obj->set("block_record_handle", l.block()->block_record()->handle());
    dict->set_entry(name, obj->handle());
    l.block()->block_record()->set("layout_handle", obj->handle());
    l.set_dxf_layout(obj);
    fx.push_back("BLOCK_RECORD " + l.block()->block_record()->handle() + " (" + block + ") without LAYOUT object: LAYOUT " +
                 obj->handle() + " (" + name + ") added to DICTIONARY " + dict->handle());
}

/// Every layout block with its LAYOUT, the two pointing at each other and the
/// LAYOUT listed in ACAD_LAYOUT.
void layouts(Document& doc, Fixes& fx) {
    root_dictionary(doc, fx);
    DictionaryPtr dict = doc.objects().required_dict("ACAD_LAYOUT");
    adopt_stray_layouts(doc, fx);
    // Highest tab order in use, adopted strays included. New paper layouts count on from it: with
    // 1 and 3 in use the next ones get 4 and 5, and model space gets 0.
    std::int64_t order = 0;
    for (const LayoutPtr& l : doc.layouts().all()) order = std::max(order, l->taborder());
    for (const LayoutPtr& l : doc.layouts().all()) {
        const ObjectPtr& obj = l->dxf_layout();
        // A LAYOUT object that is no longer alive is replaced as if there were none.
        if (!obj || !obj->is_alive()) {
            new_layout_object(doc, *l, dict, l->is_modelspace() ? 0 : ++order, fx);
            continue;
        }
        const RowPtr& record = l->block()->block_record();
        // The pairing held in memory decides, and both stored handles are made to match it. A
        // missing handle reads as 0, so it is filled in by the same test.
        if (Handle was = handle_attr(*obj, "block_record_handle"); was != record->handle_value()) {
            fx.push_back("LAYOUT " + obj->handle() + " pointed at the block record " + handle_or_zero(was) + ": set to " + record->handle());
            obj->set("block_record_handle", record->handle());
        }
        if (Handle was = handle_attr(*record, "layout_handle"); was != obj->handle_value()) {
            fx.push_back("BLOCK_RECORD " + record->handle() + " (" + record->name() + ") pointed at the layout " + handle_or_zero(was) +
                         ": set to " + obj->handle());
            record->set("layout_handle", obj->handle());
        }
        const auto& entries = dict->entries();
        // Searched by handle, so a LAYOUT listed under a different name counts as listed and its
        // entry is not renamed.
        if (std::none_of(entries.begin(), entries.end(), [&](const auto& e) { return parse_handle(e.second) == obj->handle_value(); })) {
            std::string name = l->name();
            while (dict->has(name)) name += "_";
            dict->set_entry(name, obj->handle());
            fx.push_back("LAYOUT " + obj->handle() + " was not listed in ACAD_LAYOUT: DICTIONARY " + dict->handle() + " entry " + name +
                         " added");
        }
    }
}

// ---------------------------------------------------------------- dangling pointers

std::string dangling_text(PointerKind kind, int code, const std::string& value) {
    // Only words the note; the caller clears the value. Kinds that leave the switch by break share
    // the last text: value 5F with code 1005 in extended data gives "has a dangling pointer 5F
    // (1005): set to 0".
    switch (kind) {
    case PointerKind::Reactor: return " has a dangling reactor " + value + ": removed";
    case PointerKind::ExtensionDict: return " has a dangling extension dictionary " + value + ": link removed";
    case PointerKind::Entry: return " has a dangling entry " + value + ": removed";
    case PointerKind::Attribute:
    case PointerKind::Data: return " has a dangling pointer " + value + " (" + std::to_string(code) + "): removed";
    case PointerKind::XData:
    case PointerKind::Kept: break;
    }
    return " has a dangling pointer " + value + " (" + std::to_string(code) + "): set to 0";
}

/// An object of the OBJECTS section without owner belongs to the object that
/// holds it with a hard-owner pointer or as a dictionary entry; else to the root.
void unowned_objects(Document& doc, Fixes& fx) {
    DictionaryPtr root = doc.objects().rootdict();
    std::vector<ObjectPtr> lost;
    for (const ObjectPtr& o : doc.objects()) {
        if (o != root && o->owner_value() == 0) lost.push_back(o);
    }
    // Saves the walk over the whole document when there is nothing to place.
    if (lost.empty()) return;
    // Maps a held handle to the handle of its holder. `current` names the object being visited,
    // since the visitor is only given the pointer.
    std::unordered_map<Handle, Handle> holder;
    Handle current = 0;
    const PointerVisitor note_holder = [&](PointerKind kind, int code, std::string& v) {
        if (code != 360 && kind != PointerKind::Entry) return;
        // emplace keeps the first holder met, so when several objects hold the same one, the order
        // of for_each_object decides.
        if (auto h = parse_handle(v)) holder.emplace(*h, current);
    };
    for_each_object(doc, [&](DxfObject& o) {
        current = o.handle_value();
        o.visit_pointers(note_holder);
    });
    for (const ObjectPtr& o : lost) {
        auto it = holder.find(o->handle_value());
        // The holder comes first, then the root dictionary. Without either the owner stays 0 and
        // nothing is noted.
        const Handle to = it != holder.end() ? it->second : root ? root->handle_value() : 0;
        if (!to) continue;
        fx.push_back(o->dxftype() + " " + o->handle() + " had no owner: set to " + handle_hex(to));
        o->set_owner(to);
    }
}

/// The check of dangling pointers of one object after another, noting into `fx`.
class DanglingCheck {
public:
    DanglingCheck(const EntityDB& db, const DictionaryPtr& root, Fixes& fx) : _db(db), _root(root), _fx(fx) {
        // Built once and used for each object this check is given; it learns whose pointer it sees
        // from `_current`.
        _check = [this](PointerKind kind, int code, std::string& v) {
            if (is_null_handle(v)) return;
            // Text that does not parse as a handle counts as dangling, just like a handle the
            // database does not know. Null handles have already been let through as valid.
            if (auto h = parse_handle(v); h && _db.contains(*h)) return;
            _fx.push_back(_current->dxftype() + " " + _current->handle() + dangling_text(kind, code, v));
            // Cleared only after the note, which quotes the value.
            v.clear();
        };
    }
    // The visitor points at this check.
    DanglingCheck(const DanglingCheck&) = delete;
    DanglingCheck& operator=(const DanglingCheck&) = delete;

    void operator()(DxfObject& o) {
        // Entities are left out because owners() has already given them the record or compound
        // entity they stand in.
        if (!o.is_entity() && o.owner_value() != 0 && !_db.contains(o.owner_value())) {
            // The root dictionary cannot own itself, so its dangling owner becomes 0, as does that
            // of other objects when there is no root.
            const Handle to = _root && &o != _root.get() ? _root->handle_value() : 0;
            _fx.push_back(o.dxftype() + " " + o.handle() + " has a dangling owner " + o.owner() + ": set to " + handle_or_zero(to));
            o.set_owner(to);
        }
        // Must be set before the visit, because the visitor reads it for its notes.
        _current = &o;
        o.visit_pointers(_check);
    }

private:
    const EntityDB& _db;
    const DictionaryPtr& _root;
    Fixes& _fx;
    DxfObject* _current = nullptr;
    PointerVisitor _check;
};

void dangling(Document& doc, Fixes& fx) {
    const EntityDB& db = doc.entitydb();
    // Held here for the whole pass, since the checks on all threads keep only a reference to it.
    const DictionaryPtr root = doc.objects().rootdict();
    for_each_object_noting(doc, fx, [&](Fixes& out) { return DanglingCheck(db, root, out); });
    // Runs after the checks and on its own: it needs a view of the whole document to find holders,
    // which a check of single objects cannot have.
    if (doc.dxfversion() >= R2000) unowned_objects(doc, fx);
}

// ---------------------------------------------------------------- re-handled objects

/// Dimension overrides in the ACAD extended data name the type they point at by group code.
const char* override_target_type(int code) {
    // For example, 343 gives "BLOCK_RECORD". For other codes the null result makes the caller
    // leave the pointer alone.
    if (code == 340) return "STYLE";
    if (code >= 341 && code <= 344) return "BLOCK_RECORD";
    if (code >= 345 && code <= 347) return "LTYPE";
    return nullptr;
}

} // namespace

// Objects that shared a handle with another were given new ones, while links to them still use the
// old handle and so reach the object that kept it. Each link is judged by who points back: it
// moves to a re-handled object only when the evidence is clear, and otherwise stays with the
// keeper.
void follow_new_handles(Document& doc, const std::vector<Rehandled>& rehandled, Fixes& fx) {
    // Several objects may have given up the same handle, hence a list for each; `old_of` is the
    // way back from an object to its old handle.
    std::unordered_map<Handle, std::vector<DxfObject*>> by_old;
    std::unordered_map<const DxfObject*, Handle> old_of;
    for (const Rehandled& r : rehandled) {
        // Old handle 0 means there was no handle to link to, so no link can follow the object.
        if (!r.old) continue;
        by_old[r.old].push_back(r.object.get());
        old_of[r.object.get()] = r.old;
    }
    if (by_old.empty()) return;
    const EntityDB& db = doc.entitydb();
    std::unordered_map<const DxfObject*, std::size_t> followed;
    auto old_handle = [&](const DxfObject& o) {
        auto it = old_of.find(&o);
        return it == old_of.end() ? o.handle_value() : it->second;
    };
    // Whether `c` refers to `p` as owner or by a pointer. Both handles of `p` count, because `p`
    // may itself be re-handled and the link in `c` may still use the old one.
    auto points_at = [&](DxfObject& c, const DxfObject& p) {
        const Handle a = p.handle_value(), b = old_handle(p);
        if (c.owner_value() == a || c.owner_value() == b) return true;
        bool hit = false;
        c.visit_pointers([&](PointerKind, int, std::string& v) {
            const Handle h = parse_handle(v).value_or(0);
            // A value that does not parse gives 0 and must not match, so it is ruled out first.
            // The visit goes on after a hit, which is why the result is accumulated.
            hit = hit || (h && (h == a || h == b));
        });
        return hit;
    };
    // The object a pointer of `p` at the old handle `x` meant: the one
    // re-handled object that points back at `p`, unless the keeper of `x` does too.
    auto meant = [&](DxfObject& p, Handle x) -> DxfObject* {
        auto it = by_old.find(x);
        if (it == by_old.end()) return nullptr;
        DxfObject* pick = nullptr;
        int n = 0;
        for (DxfObject* r : it->second) {
            if (r != &p && points_at(*r, p)) {
                pick = r;
                ++n;
            }
        }
        // None or several candidates leave the link alone. Say 4C was given up by B and C and kept
        // by A, and dictionary D has an entry 4C: if only B has D as owner, the entry follows B;
        // if C does too, it stays at A.
        if (n != 1) return nullptr;
        ObjectPtr keeper = db.get(x);
        // The keeper pointing back as well makes its claim as good as the candidate's, so the link
        // stays.
        if (keeper && keeper.get() != &p && points_at(*keeper, p)) return nullptr;
        return pick;
    };
    // What a re-handled block record, table or compound entity contains is owned by it.
    auto contained = [&](DxfObject* o, const DxfObject& container) {
        const Handle old = old_handle(container);
        // Acts only when the container really changed its handle and the part still names the old
        // one: after a record moved from 1F to 9A, parts owned by 1F go to 9A and the rest keep
        // their owner.
        if (!o || old == container.handle_value() || o->owner_value() != old) return;
        o->set_owner(container.handle_value());
        ++followed[&container];
    };
    for (const BlockLayoutPtr& b : doc.blocks()) {
        const TableRow& rec = *b->block_record();
        contained(b->block().get(), rec);
        contained(b->endblk().get(), rec);
        for (const EntityPtr& e : *b) {
            contained(e.get(), rec);
            for (const EntityPtr& s : e->sub_entities()) contained(s.get(), *e);
            contained(e->seqend().get(), *e);
        }
    }
    for (const auto& t : doc.tables()) {
        if (!t->head()) continue;
        for (const RowPtr& r : t->rows()) contained(r.get(), *t->head());
    }
    for (const ObjectPtr& o : doc.objects()) {
        // An owner of 0 never matches, because no old handle of 0 is entered in `by_old`.
        if (DxfObject* r = meant(*o, o->owner_value())) {
            o->set_owner(r->handle_value());
            ++followed[r];
        }
    }
    for_each_object(doc, [&](DxfObject& p) {
        p.visit_pointers([&](PointerKind, int, std::string& v) {
            auto h = parse_handle(v);
            if (!h) return;
            if (DxfObject* r = meant(p, *h)) {
                // Writes through the visitor's reference, so the pointer changes inside the object
                // itself.
                v = r->handle();
                ++followed[r];
            }
        });
        if (!p.has_xdata("ACAD")) return;
        // Works on a copy that goes back only when something changed.
        Tags tags = p.get_xdata("ACAD");
        bool changed = false;
        // Looks at neighbouring tags: a 1070 holding the group code, then a 1005 holding the
        // handle. Writing the bound as i + 1 also covers an empty list, where size() - 1 would
        // wrap around.
        for (std::size_t i = 0; i + 1 < tags.size(); ++i) {
            if (tags[i].code != 1070 || tags[i + 1].code != 1005) continue;
            const char* type = override_target_type(std::atoi(tags[i].value.c_str()));
            auto h = parse_handle(tags[i + 1].value);
            auto it = h && type ? by_old.find(*h) : by_old.end();
            if (it == by_old.end()) continue;
            // A keeper of the wanted type is a valid target, so the override stays with it. With
            // 1070 = 342 and 1005 = 4C, it moves only if 4C is now something other than a
            // BLOCK_RECORD.
            if (ObjectPtr keeper = db.get(*h); keeper && keeper->dxftype() == type) continue;
            for (DxfObject* r : it->second) {
                // Here the type alone decides and no pointer back is asked for; the first
                // re-handled object of that type is taken.
                if (r->dxftype() != type) continue;
                tags[i + 1].value = r->handle();
                ++followed[r];
                changed = true;
                break;
            }
        }
        if (changed) p.set_xdata("ACAD", std::move(tags));
    });
    // Goes through the list as given and not through the hash map, so the notes come out in a
    // stable order.
    for (const Rehandled& r : rehandled) {
        auto it = followed.find(r.object.get());
        if (it == followed.end()) continue;
        fx.push_back(std::to_string(it->second) + " links at the duplicate handle " + handle_hex(r.old) + " follow " + r.object->dxftype() +
                     " to " + r.object->handle());
    }
}

namespace {

/// The check of pointers in the data of one object after another, noting into `fx`.
class TypedLinkCheck {
public:
    // Like DanglingCheck, but it also looks at what the target is, since a handle that exists can
    // still lead to the wrong kind of object.
    TypedLinkCheck(const EntityDB& db, Fixes& fx) : _db(db), _fx(fx) {
        _check = [this](PointerTarget target, int code, std::string& v) {
            if (is_null_handle(v)) return;
            const std::optional<Handle> h = parse_handle(v);
            // Null for text that does not parse as well as for an unknown handle. The tests below
            // depend on this case being taken first, because they read the target.
            const ObjectPtr* to = h ? _db.objects().lookup(*h) : nullptr;
            std::string why;
            if (!to) why = " has a dangling pointer " + v + " (" + std::to_string(code) + ") in its data";
            else if (target == PointerTarget::Entity && !(*to)->is_entity())
                why = " points at " + (*to)->dxftype() + " " + (*to)->handle() + " (" + std::to_string(code) + ") where an entity belongs";
            else if (target == PointerTarget::Layer && (*to)->dxftype() != "LAYER")
                why = " points at " + (*to)->dxftype() + " " + (*to)->handle() + " (" + std::to_string(code) + ") where a layer belongs";
            // An existing target of the right kind, or any existing target where the kind does not
            // matter, leaves the pointer untouched.
            if (why.empty()) return;
            _fx.push_back(_current->dxftype() + " " + _current->handle() + why +
                          (target == PointerTarget::Any ? ": set to 0" : ": removed"));
            v.clear();
        };
    }
    // The visitor points at this check.
    TypedLinkCheck(const TypedLinkCheck&) = delete;
    TypedLinkCheck& operator=(const TypedLinkCheck&) = delete;

    void operator()(DxfObject& o) {
        // Set before the visit, since the visitor names this object in its notes.
        _current = &o;
        o.visit_typed_pointers(_check);
    }

private:
    const EntityDB& _db;
    Fixes& _fx;
    DxfObject* _current = nullptr;
    TypedPointerVisitor _check;
};

} // namespace

// Each range of entities gets a check of its own; they share only the database, which they read
// and do not change.
void repair_typed_links(Document& doc, Fixes& fx) {
    const EntityDB& db = doc.entitydb();
    for_each_object_noting(doc, fx, [&](Fixes& out) { return TypedLinkCheck(db, out); });
}

// Layouts are paired before dangling pointers are dropped, so a LAYOUT with a stale block record
// handle is pointed at its own record instead of losing the link. The objects added on the way
// then go through the dangling check as well.
void repair_links(Document& doc, Fixes& fx) {
    owners(doc, fx);
    if (doc.dxfversion() >= R2000) layouts(doc, fx);
    dangling(doc, fx);
}

} // namespace pelmio::dxf
