/*
 * Exercises a document and its containers: the handle table, entity spaces, blocks, layouts, table
 * rows and header variables. Many tests remove something, check what stays alive or reachable, and
 * then put it back at its old place. The handle tests run the same random steps on a std::map and
 * on the table, and compare the two. In the space tests the x of a line's start point serves as
 * its label, so an expected order can be written as a list of numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/factories.h"
#include "dxf/errors.h"
#include "dxf/model/registry.h"

using namespace pelmio::dxf;

namespace {

// Only the start point is set, as x is the label by which xs() later recognises the line.
EntityPtr add_line_at(BlockLayout& space, double x) {
    EntityPtr l = create_entity("LINE");
    l->set("start", Vec3{x, 0, 0});
    space.add_entity(l);
    return l;
}

// The start point is read without a check, so a space handed in here may hold only entities that
// have one. Spaces with a polyline are compared through order_of().
std::vector<double> xs(const BlockLayout& space) {
    std::vector<double> out;
    for (const EntityPtr& e : space) out.push_back(std::get<Vec3>(*e->get("start")).x);
    return out;
}

} // namespace

TEST(NewDocument, StandardSetUp) {
    auto doc = new_document(R2010);
    EXPECT_EQ(doc->dxfversion(), R2010);
    EXPECT_TRUE(doc->layers().has("0"));
    EXPECT_TRUE(doc->styles().has("Standard"));
    EXPECT_EQ(std::get<std::string>(doc->styles().get("OpenSans")->get_or_default("font")), "opensans-regular.ttf");
    EXPECT_EQ(std::get<std::string>(*doc->header().get("$TEXTSTYLE")), "OpenSans");
    for (const char* lt : {"ByBlock", "ByLayer", "Continuous", "DASHED"}) EXPECT_TRUE(doc->linetypes().has(lt)) << lt;
    EXPECT_TRUE(doc->dimstyles().has("Standard"));
    EXPECT_TRUE(doc->vports().has("*Active"));
    EXPECT_TRUE(doc->appids().has("ACAD"));
    EXPECT_EQ(doc->layouts().names(), (std::vector<std::string>{"Model", "Layout1"}));
    LayoutPtr layout1 = doc->layouts().get("Layout1");
    auto viewports = layout1->space().query_type("VIEWPORT");
    ASSERT_EQ(viewports.size(), 1u);
    // In DXF the viewport with id 1 stands for the paper space sheet itself. A new layout must
    // already have it.
    EXPECT_EQ(std::get<std::int64_t>(*viewports[0]->get("id")), 1);
    DictionaryPtr root = doc->rootdict();
    ASSERT_TRUE(root);
    for (const char* key : {"ACAD_GROUP", "ACAD_LAYOUT", "ACAD_PLOTSTYLENAME"}) EXPECT_TRUE(root->has(key)) << key;
}

TEST(NewDocument, MinimalSetUpHasNoOptionalLinetypesOrStyles) {
    auto doc = new_document(R2010, DocumentSetup::Minimal);
    EXPECT_TRUE(doc->layers().has("0"));
    EXPECT_TRUE(doc->styles().has("Standard"));
    EXPECT_FALSE(doc->styles().has("OpenSans"));
    EXPECT_FALSE(doc->linetypes().has("DASHED"));
    EXPECT_TRUE(doc->linetypes().has("Continuous"));
    // The smaller set-up leaves out resources such as fonts and linetypes, but not the structure:
    // both layouts must still be there.
    EXPECT_TRUE(doc->layouts().find("Layout1"));
    EXPECT_TRUE(doc->layouts().modelspace());
}

TEST(NewDocument, R12HasLayoutsButNoObjects) {
    auto doc = new_document(R12);
    // R12 files have no OBJECTS section, so there is no root dictionary. The layouts are expected
    // all the same and cannot depend on one.
    EXPECT_FALSE(doc->rootdict());
    EXPECT_EQ(doc->objects().size(), 0u);
    EXPECT_EQ(doc->layouts().size(), 2u);
}

TEST(EntityDB, HandlesGrowInCreationOrderAsUpperCaseHex) {
    auto doc = new_document(R2010);
    EntityDB& db = doc->entitydb();
    // The set-up has already used handles of its own, so only the growth is compared.
    const std::size_t before = doc->handle_count();
    std::vector<EntityPtr> lines;
    for (int i = 0; i < 20; ++i) lines.push_back(add_line_at(doc->modelspace(), i));
    EXPECT_EQ(doc->handle_count(), before + 20);
    // The comparison uses the numeric values. As text, "A" and "10" would sort the wrong way
    // round.
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_GT(lines[i]->handle_value(), lines[i - 1]->handle_value());
    for (const EntityPtr& l : lines) {
        std::string h = l->handle();
        EXPECT_EQ(h.find_first_of("abcdef"), std::string::npos) << h;
        EXPECT_EQ(db.get(h), l);
    }
    EntityPtr l = lines[3];
    const Handle h = l->handle_value();
    // Taking out the handle only ends the lookup. The entity stays alive and keeps its number,
    // which is why readd() can store it under the same handle again.
    EXPECT_EQ(db.remove_handle(h), l);
    EXPECT_FALSE(db.contains(h));
    EXPECT_TRUE(l->is_alive());
    EXPECT_EQ(db.readd(l), h);
    // Unlike the removal above, destroy() ends the life of the entity while the shared pointer l
    // still refers to the object.
    db.destroy(l);
    EXPECT_FALSE(l->is_alive());
    EXPECT_EQ(l->doc(), doc.get()); // a dead entity still knows its document
}

TEST(EntityDB, TakingOutKeepsEveryOtherHandleReachable) {
    // Consecutive handles, handles far apart and handles on one stride (which
    // share places in the table) are added and taken out in a mixed order;
    // the table must answer like an ordered map throughout.
    std::mt19937 rng(7);
    std::map<Handle, ObjectPtr> expected;
    HandleMap map;
    // Compares in both directions. Each expected handle must be found with its own object, and a
    // walk over the table must meet as many entries as expected. The walk would show leftovers or
    // entries met twice, which lookups alone cannot.
    auto check = [&] {
        ASSERT_EQ(map.size(), expected.size());
        for (const auto& [h, obj] : expected) {
            const ObjectPtr* found = map.lookup(h);
            ASSERT_NE(found, nullptr) << std::hex << h;
            EXPECT_EQ(*found, obj);
        }
        std::size_t walked = 0;
        for (const auto& [h, obj] : map) {
            ++walked;
            EXPECT_EQ(expected.at(h), obj);
        }
        EXPECT_EQ(walked, expected.size());
    };
    // The three groups do not overlap: 1 to 300, then multiples of 0x100000, then 0x10040 to
    // 0x14B00 in steps of 64. All 900 handles are therefore new when they are first inserted.
    std::vector<Handle> handles;
    for (Handle h = 1; h <= 300; ++h) handles.push_back(h);
    for (Handle h = 1; h <= 300; ++h) handles.push_back(h << 20);
    for (Handle h = 1; h <= 300; ++h) handles.push_back(0x10000 + h * 64);
    std::shuffle(handles.begin(), handles.end(), rng);
    for (Handle h : handles) {
        auto obj = std::make_shared<DxfObject>(generic_schema("PROBE", false));
        EXPECT_TRUE(map.emplace(h, obj).second);
        // A second insert under a stored handle must be refused and must leave the first object in
        // place, which check() confirms below.
        EXPECT_FALSE(map.emplace(h, obj).second);
        expected.emplace(h, obj);
    }
    check();
    std::shuffle(handles.begin(), handles.end(), rng);
    // Takes out every second handle of the shuffled list, 450 in all. Taking one again has to give
    // null.
    for (std::size_t i = 0; i < handles.size(); i += 2) {
        EXPECT_EQ(map.take(handles[i]), expected.at(handles[i]));
        expected.erase(handles[i]);
        EXPECT_EQ(map.take(handles[i]), nullptr);
    }
    check();
    // Many at once, with repeats and handles not stored: the same answers.
    std::vector<Handle> batch;
    // The steps of three from index 1 meet odd and even positions in turn. The even ones are
    // already gone, so of these 300 handles only 150 are still stored.
    for (std::size_t i = 1; i < handles.size(); i += 3) batch.push_back(handles[i]);
    batch.push_back(batch.front());
    batch.push_back(0x7777777);
    std::size_t stored = 0;
    // Erasing from the std::map gives 1 for a stored handle and 0 for a missing or repeated one.
    // The sum is the answer that take_many() must give.
    for (Handle h : batch) stored += expected.erase(h);
    EXPECT_EQ(map.take_many(batch), stored);
    check();
    EXPECT_EQ(map.lookup(0), nullptr);
    EXPECT_EQ(map.find(0x7777777), map.end());
}

TEST(EntityDB, RunsOfNewHandlesGoOnAfterRemovalsAndGrowth) {
    // A handle above every stored one takes up the walk of the handle before
    // it: runs broken off by jumps, crossing the 256-handle runs of places,
    // with the table growing and members (the top one too) taken out in
    // between, must leave every handle reachable once.
    std::mt19937 rng(3);
    HandleMap map;
    std::map<Handle, ObjectPtr> expected;
    const Schema& schema = generic_schema("PROBE", false);
    // Starts 16 below 0x100, so that an early run already crosses a multiple of 256.
    Handle next = 0xF0;
    for (int round = 0; round < 40; ++round) {
        const std::size_t count = 1 + rng() % 700;
        for (std::size_t i = 0; i < count; ++i) {
            auto obj = std::make_shared<DxfObject>(schema);
            ASSERT_TRUE(map.emplace(next, obj).second) << std::hex << next;
            expected.emplace(next++, obj);
        }
        // On every fifth round the next handle jumps ahead by up to 4999, which breaks the run. In
        // the other rounds it continues directly after the last one.
        if (round % 5 == 4) next += rng() % 5000;
        for (int k = 0; k < 30 && !expected.empty(); ++k) {
            auto it = std::next(expected.begin(), static_cast<std::ptrdiff_t>(rng() % expected.size()));
            // In rounds 6, 13, 20 and so on, the first victim is the highest stored handle. This
            // is the hard case for a table that continues from the last handle given.
            if (round % 7 == 6 && k == 0) it = std::prev(expected.end());
            EXPECT_EQ(map.take(it->first), it->second);
            // The iterator is still needed for the comparison above, so the entry leaves the
            // reference map only after take().
            expected.erase(it);
        }
        // Stored handles below the top are refused, taken ones come back.
        const auto kept = std::next(expected.begin(), static_cast<std::ptrdiff_t>(rng() % expected.size()));
        EXPECT_FALSE(map.emplace(kept->first, std::make_shared<DxfObject>(schema)).second);
        // The top may lie above the highest stored handle, because that one may just have been
        // taken out. It must not lie below, or a stored handle could pass for a new one.
        EXPECT_GE(map.top(), expected.rbegin()->first);
    }
    ASSERT_EQ(map.size(), expected.size());
    for (const auto& [h, obj] : expected) {
        const ObjectPtr* found = map.lookup(h);
        ASSERT_NE(found, nullptr) << std::hex << h;
        EXPECT_EQ(*found, obj);
    }
    EXPECT_EQ(static_cast<std::size_t>(std::distance(map.begin(), map.end())), expected.size());
    EntityDB db;
    for (Handle h : {Handle{5}, Handle{6}, Handle{0x40}}) {
        auto obj = std::make_shared<DxfObject>(schema);
        obj->set_handle(h);
        EXPECT_TRUE(db.add_if_free(obj));
    }
    auto fresh = std::make_shared<DxfObject>(schema);
    // A new handle goes one above the highest stored, 0x40 + 1 = 0x41. The free numbers between 6
    // and 0x40 are not filled.
    EXPECT_EQ(db.add(fresh), Handle{0x41});
    EXPECT_EQ(db.get(0x41), fresh);
}

TEST(EntityDB, TakingManyOutOfCrowdedTablesKeepsTheRestReachable) {
    // Batches taken out of tables crowded with runs of consecutive handles,
    // whose clusters are long and wrap round the end of the table: every
    // member left must still be found, and each batch answers as the map does.
    // Taken by object, only those stored under their own handle leave: an
    // impostor carrying a stored handle and a repeat change nothing more.
    struct Case {
        Handle first;
        std::size_t count;
        // The chance, out of 100, that a stored handle joins the batch of a round. Low values
        // leave the table crowded, and 90 nearly empties it.
        int percent;
        // Chooses between the two ways of removal: by handle with take_many(), or by object with
        // take_stored().
        bool by_object;
    };
    for (const Case& c : {Case{1, 12, 50, false}, Case{1, 200, 10, false}, Case{0xF0, 3000, 10, false},
                          Case{0x5000, 20000, 30, false}, Case{1, 20000, 90, false}, Case{1, 12, 50, true},
                          Case{0xF0, 3000, 10, true}, Case{0x5000, 20000, 30, true}, Case{1, 20000, 90, true}}) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << ", percent " << c.percent << ", by object "
                                        << c.by_object);
        // The seed is the count, so a failing case fails in the same way on the next run.
        std::mt19937 rng(static_cast<unsigned>(c.count));
        HandleMap map;
        std::map<Handle, ObjectPtr> expected;
        const Schema& schema = generic_schema("PROBE", false);
        for (std::size_t i = 0; i < c.count; ++i) {
            // Mostly one long run, with a few far handles that share the table's places.
            const Handle h = i % 16 == 15 ? (Handle{i} << 24) : c.first + i;
            auto obj = std::make_shared<DxfObject>(schema);
            obj->set_handle(h);
            if (map.emplace(h, obj).second) expected.emplace(h, obj);
        }
        std::uniform_int_distribution<int> roll(0, 99);
        for (int round = 0; round < 3 && !expected.empty(); ++round) {
            std::vector<Handle> batch;
            for (const auto& [h, obj] : expected)
                if (roll(rng) < c.percent) batch.push_back(h);
            // The batch was gathered in ascending order from the std::map. Shuffling it makes sure
            // the removal does not depend on sorted input.
            std::shuffle(batch.begin(), batch.end(), rng);
            std::vector<const DxfObject*> objects;
            // The pointers have to be gathered before the next loop erases these handles, since
            // at() would throw for them afterwards.
            for (Handle h : batch) objects.push_back(expected.at(h).get());
            std::size_t stored = 0;
            for (Handle h : batch) stored += expected.erase(h);
            if (c.by_object) {
                std::vector<Handle> wanted = batch;
                auto impostor = std::make_shared<DxfObject>(schema);
                if (!expected.empty()) {
                    // The impostor carries the handle of a member that is not in the batch. A
                    // removal that compares only handles would take that member out by mistake.
                    impostor->set_handle(expected.begin()->first);
                    objects.insert(objects.begin() + static_cast<std::ptrdiff_t>(objects.size() / 2), impostor.get());
                }
                if (!batch.empty()) {
                    objects.push_back(objects.front());
                    // The result follows the order of the objects handed in, and the repeated
                    // object is reported a second time. The impostor is not reported at all.
                    wanted.push_back(batch.front());
                }
                EXPECT_EQ(map.take_stored(objects), wanted);
            } else {
                EXPECT_EQ(map.take_many(batch), stored);
            }
            ASSERT_EQ(map.size(), expected.size());
            for (const auto& [h, obj] : expected) {
                const ObjectPtr* found = map.lookup(h);
                ASSERT_NE(found, nullptr) << std::hex << h;
                EXPECT_EQ(*found, obj);
            }
            for (Handle h : batch) EXPECT_EQ(map.lookup(h), nullptr) << std::hex << h;
            std::size_t walked = 0;
            // Only entries that should still be there are counted, so a leftover met in place of a
            // member would make the sum fall short.
            for (const auto& entry : map) walked += expected.count(entry.first);
            EXPECT_EQ(walked, expected.size());
        }
    }
}

TEST(EntitySpace, IndexInsertMoveUnlinkRelink) {
    auto doc = new_document(R2010, DocumentSetup::Minimal);
    BlockLayout& ms = doc->modelspace();
    std::vector<EntityPtr> e;
    for (int i = 0; i < 5; ++i) e.push_back(add_line_at(ms, i));
    EXPECT_EQ(ms.index_of(e[3]), 3);
    ms.move_to(e[4], 0);
    EXPECT_EQ(xs(ms), (std::vector<double>{4, 0, 1, 2, 3}));
    ms.move_to(e[4], 4);
    EXPECT_EQ(xs(ms), (std::vector<double>{0, 1, 2, 3, 4}));
    // unlink() returns the old index and takes the line out of the order only. It stays alive and
    // keeps its place in the entity database.
    EXPECT_EQ(ms.unlink(e[1]), 1);
    EXPECT_EQ(ms.index_of(e[1]), -1);
    EXPECT_TRUE(e[1]->is_alive());
    EXPECT_TRUE(doc->entitydb().contains(e[1]->handle_value()));
    // The entities behind the gap move up by one, so the cached or computed index of e[4] has to
    // change from 4 to 3.
    EXPECT_EQ(ms.index_of(e[4]), 3);
    ms.relink(e[1], 0);
    EXPECT_EQ(xs(ms), (std::vector<double>{1, 0, 2, 3, 4}));
    EntityPtr extra = create_entity("LINE");
    extra->set("start", Vec3{9, 0, 0});
    // Index 2 means in front of the entity that is there now: 1, 0, 2, 3, 4 becomes 1, 0, 9, 2, 3,
    // 4.
    ms.insert_entity(2, extra);
    EXPECT_EQ(xs(ms), (std::vector<double>{1, 0, 9, 2, 3, 4}));
    // An entity put in by index gets its owner set to the block record of the space, just as an
    // appended one needs.
    EXPECT_EQ(extra->owner_value(), ms.record_handle());
}

TEST(EntitySpace, DeleteManyAndSetOrderInOnePass) {
    auto doc = new_document(R2010, DocumentSetup::Minimal);
    BlockLayout& ms = doc->modelspace();
    std::vector<EntityPtr> e;
    for (int i = 0; i < 10; ++i) e.push_back(add_line_at(ms, i));
    // e[5] is named twice but counts once, so the result is 3 and not 4.
    EXPECT_EQ(ms.delete_many({e[0], e[5], e[9], e[5]}), 3u);
    EXPECT_EQ(xs(ms), (std::vector<double>{1, 2, 3, 4, 6, 7, 8}));
    EXPECT_FALSE(e[5]->is_alive());
    EXPECT_EQ(ms.index_of(e[8]), 6);
    std::vector<EntityPtr> order(ms.begin(), ms.end());
    std::reverse(order.begin(), order.end());
    ms.set_order(order);
    EXPECT_EQ(xs(ms), (std::vector<double>{8, 7, 6, 4, 3, 2, 1}));
    EXPECT_EQ(ms.index_of(e[8]), 0);
    order.pop_back();
    // The new order must hold the same entities as the space. Six out of seven are refused,
    // because one would silently drop out of the drawing.
    EXPECT_THROW(ms.set_order(order), DxfValueError);
    order.push_back(order.front()); // a duplicate instead of the missing one
    EXPECT_THROW(ms.set_order(order), DxfValueError);
    // Both refusals must leave the earlier order as it was, so the check has to come before any
    // change.
    EXPECT_EQ(xs(ms), (std::vector<double>{8, 7, 6, 4, 3, 2, 1}));
}

namespace {

/// Ten entities: LINEs at x = 0..9, except a POLYLINE with vertices at 4 so
/// that sub-entities and the SEQEND travel with their owner.
std::vector<EntityPtr> ten_entities(BlockLayout& ms) {
    std::vector<EntityPtr> e;
    for (int i = 0; i < 10; ++i) {
        // The polyline stands at index 4 in place of a line, so the cases that include index 4
        // also move its vertices and its SEQEND.
        if (i == 4) e.push_back(add_polyline2d(ms, {Vec3{0, 0, 0}, Vec3{4, 0, 0}, Vec3{4, 4, 0}}));
        else e.push_back(add_line_at(ms, i));
    }
    return e;
}

// Compares entities by identity instead of by a value, which also works for the polyline, as it
// has no start point.
std::vector<const Entity*> order_of(const BlockLayout& space) {
    std::vector<const Entity*> out;
    for (const EntityPtr& e : space) out.push_back(e.get());
    return out;
}

/// The entity and everything stored with it.
std::vector<EntityPtr> with_parts(const EntityPtr& e) {
    std::vector<EntityPtr> out{e};
    out.insert(out.end(), e->sub_entities().begin(), e->sub_entities().end());
    // A LINE has no SEQEND, and the null pointer must not get into the list.
    if (e->seqend()) out.push_back(e->seqend());
    return out;
}

} // namespace

TEST(EntitySpace, TakeOutAndPutBackRestoreOrderHandlesAndObjects) {
    struct Case {
        const char* name;
        std::vector<int> victims; // indices, in the order handed over
    };
    const std::vector<Case> cases = {
        {"none", {}},
        {"first", {0}},
        {"last", {9}},
        {"every other", {0, 2, 4, 6, 8}},
        {"all", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"adjacent run inside", {3, 4, 5, 6}},
        {"runs at both ends", {0, 1, 2, 7, 8, 9}},
        {"unsorted with repeats", {8, 1, 8, 4, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = new_document(R2010, DocumentSetup::Minimal);
        BlockLayout& ms = doc->modelspace();
        const std::vector<EntityPtr> e = ten_entities(ms);
        const std::vector<const Entity*> before = order_of(ms);
        // The handles are noted while all is in place. The checks after the removal then use these
        // numbers and do not depend on what a part says of itself while it is out.
        std::map<const DxfObject*, Handle> handles;
        for (const EntityPtr& x : e) {
            for (const EntityPtr& part : with_parts(x)) handles[part.get()] = part->handle_value();
        }
        ASSERT_EQ(e[4]->sub_entities().size(), 3u);
        const std::size_t db_before = doc->entitydb().size();

        std::vector<EntityPtr> victims;
        for (int i : c.victims) victims.push_back(e[static_cast<std::size_t>(i)]);
        // A null pointer among the victims is to be skipped. It is added in each case, so even the
        // case "none" hands over a list that is not empty.
        victims.push_back(nullptr);
        const TakenOut taken = ms.take_out(victims);

        // The set drops repeats and sorts: 8, 1, 8, 4, 1 becomes 1, 4, 8, so three places are
        // expected.
        std::set<int> gone(c.victims.begin(), c.victims.end());
        ASSERT_EQ(taken.places.size(), gone.size());
        EXPECT_EQ(taken.owner, ms.record_handle());
        std::size_t k = 0;
        std::vector<const Entity*> rest;
        for (int i = 0; i < 10; ++i) {
            const EntityPtr& x = e[static_cast<std::size_t>(i)];
            if (!gone.count(i)) {
                rest.push_back(x.get());
                continue;
            }
            // Places are listed by ascending index, and the index is the one from before the
            // removal. Taking out 3 to 6 must give 3, 4, 5, 6 and not 3 four times.
            EXPECT_EQ(taken.places[k].index, static_cast<std::size_t>(i));
            EXPECT_EQ(taken.places[k].entity, x);
            ++k;
            EXPECT_EQ(ms.index_of(x), -1);
            EXPECT_TRUE(x->is_alive());
            // Sub-entities and the SEQEND leave the database together with their owner. If they
            // stayed, their handles would still lead to parts of a polyline that is no longer
            // there.
            for (const EntityPtr& part : with_parts(x)) EXPECT_FALSE(doc->entitydb().contains(handles[part.get()]));
        }
        EXPECT_EQ(order_of(ms), rest);
        // The index lookup must agree with the real order after the removal as well, not only
        // after the entities return.
        for (std::size_t i = 0; i < ms.size(); ++i) EXPECT_EQ(ms.index_of(ms[i]), static_cast<std::ptrdiff_t>(i));

        ms.put_back(taken);
        EXPECT_EQ(order_of(ms), before);
        EXPECT_EQ(doc->entitydb().size(), db_before);
        for (std::size_t i = 0; i < e.size(); ++i) {
            EXPECT_EQ(ms.index_of(e[i]), static_cast<std::ptrdiff_t>(i));
            EXPECT_EQ(e[i]->owner_value(), ms.record_handle());
            for (const EntityPtr& part : with_parts(e[i])) {
                EXPECT_EQ(part->handle_value(), handles[part.get()]);
                EXPECT_EQ(doc->entitydb().get(part->handle_value()), part);
            }
        }
        // a second put_back finds them all here and changes nothing
        ms.put_back(taken);
        EXPECT_EQ(order_of(ms), before);
    }
}

TEST(EntitySpace, PutBackAfterTheSpaceChanged) {
    struct Case {
        const char* name;
        std::vector<int> victims;
        // Runs between take_out() and put_back(), so the stored indices no longer fit the space as
        // it was.
        std::function<void(BlockLayout&, std::vector<EntityPtr>&)> change;
        std::vector<double> expected; // x of the LINEs afterwards
    };
    const std::vector<Case> cases = {
        {"an entity added at the end stays last", {1, 3},
         [](BlockLayout& ms, std::vector<EntityPtr>&) { add_line_at(ms, 100); },
         {0, 1, 2, 3, 5, 6, 100}},
        {"an entity inserted in front: the returning ones keep their indices", {1, 3},
         [](BlockLayout& ms, std::vector<EntityPtr>&) {
             EntityPtr l = create_entity("LINE");
             l->set("start", Vec3{100, 0, 0});
             ms.insert_entity(0, l);
         },
         {100, 1, 0, 3, 2, 5, 6}},
        {"an entity deleted before them", {2, 3},
         [](BlockLayout& ms, std::vector<EntityPtr>& e) { ms.delete_entity(e[0]); },
         {1, 5, 2, 3, 6}},
        {"indices past the end follow at the end in index order", {5, 6},
         [](BlockLayout& ms, std::vector<EntityPtr>& e) { ms.delete_many({e[0], e[1], e[2], e[3]}); },
         {5, 6}},
        {"a space emptied and refilled takes them at their indices", {1, 2},
         [](BlockLayout& ms, std::vector<EntityPtr>& e) {
             ms.delete_many({e[0], e[3], e[4], e[5]});
             add_line_at(ms, 100);
             add_line_at(ms, 101);
         },
         {100, 1, 2, 101}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = new_document(R2010, DocumentSetup::Minimal);
        BlockLayout& ms = doc->modelspace();
        std::vector<EntityPtr> e;
        // The label 4 is left out, so from there on label and index differ: the line with x = 5
        // stands at index 4.
        for (int i : {0, 1, 2, 3, 5, 6}) e.push_back(add_line_at(ms, i));
        std::vector<EntityPtr> victims;
        for (int i : c.victims) {
            for (const EntityPtr& x : e) {
                // The victims of a case are named by their x and not by their index, so they are
                // searched for here.
                if (std::get<Vec3>(*x->get("start")).x == i) victims.push_back(x);
            }
        }
        const TakenOut taken = ms.take_out(victims);
        c.change(ms, e);
        ms.put_back(taken);
        EXPECT_EQ(xs(ms), c.expected);
        for (std::size_t i = 0; i < ms.size(); ++i) EXPECT_EQ(ms.index_of(ms[i]), static_cast<std::ptrdiff_t>(i));
        for (const EntityPtr& v : victims) EXPECT_EQ(doc->entitydb().get(v->handle_value()), v);
    }
}

TEST(EntitySpace, PutBackInAnyOrderAndRefusals) {
    auto doc = new_document(R2010, DocumentSetup::Minimal);
    BlockLayout& ms = doc->modelspace();
    std::vector<EntityPtr> e;
    for (int i = 0; i < 6; ++i) e.push_back(add_line_at(ms, i));
    // The victims are handed over out of order on purpose. Their places still have to name the
    // indices 1, 2 and 4.
    TakenOut taken = ms.take_out({e[4], e[1], e[2]});
    EXPECT_EQ(xs(ms), (std::vector<double>{0, 3, 5}));

    // places of another block record are refused
    BlockLayoutPtr other = doc->blocks().new_block("OTHER");
    // The result of take_out() carries the handle of its block record, and put_back() compares it
    // with that of the space. The refused call must leave the other block empty.
    EXPECT_THROW(other->put_back(taken), DxfValueError);
    EXPECT_EQ(other->size(), 0u);

    // a destroyed entity is refused before anything changes
    TakenOut broken = taken;
    EntityPtr dead = create_entity("LINE");
    dead->destroy();
    // The dead entity stands behind three good ones. A check made one by one while inserting would
    // already have put those back before the error.
    broken.places.push_back({0, dead});
    EXPECT_THROW(ms.put_back(broken), DxfValueError);
    EXPECT_EQ(xs(ms), (std::vector<double>{0, 3, 5}));
    EXPECT_FALSE(doc->entitydb().contains(e[1]->handle_value()));

    // reversed places with a repeat come back in index order, once each
    std::reverse(taken.places.begin(), taken.places.end());
    taken.places.push_back(taken.places.front());
    ms.put_back(taken);
    EXPECT_EQ(xs(ms), (std::vector<double>{0, 1, 2, 3, 4, 5}));
    for (std::size_t i = 0; i < e.size(); ++i) EXPECT_EQ(ms.index_of(e[i]), static_cast<std::ptrdiff_t>(i));
}

TEST(EntitySpace, FiltersByTypeAndLayerIgnoringCase) {
    auto doc = new_document(R2010, DocumentSetup::Minimal);
    BlockLayout& ms = doc->modelspace();
    add_line_at(ms, 0)->set_layer("Wall");
    add_line_at(ms, 1)->set_layer("WALL");
    EntityPtr c = create_entity("CIRCLE");
    ms.add_entity(c);
    EXPECT_EQ(ms.query_type("LINE").size(), 2u);
    EXPECT_EQ(ms.query_layer("wall").size(), 2u);
    // The circle was given no layer and counts as being on "0", the default layer in DXF.
    EXPECT_EQ(ms.query_layer("0").size(), 1u);
}

TEST(Blocks, NewAnonymousAndDelete) {
    auto doc = new_document(R2010);
    Blocks& blocks = doc->blocks();
    BlockLayoutPtr door = blocks.new_block("Door", {1, 2, 0});
    EXPECT_TRUE(blocks.exists("DOOR"));
    EXPECT_EQ(door->base_point(), (Vec3{1, 2, 0}));
    // Names are compared without case, so "door" is already taken by "Door".
    EXPECT_THROW(blocks.new_block("door"), DxfTableNameError);
    EXPECT_TRUE(doc->block_records().has("Door"));
    BlockLayoutPtr u1 = blocks.new_anonymous_block();
    BlockLayoutPtr u2 = blocks.new_anonymous_block();
    BlockLayoutPtr d1 = blocks.new_anonymous_block(AnonymousKind::D);
    EXPECT_NE(u1->name(), u2->name());
    // The prefix shows the kind: *U when none is given, *D for the kind that rendered dimensions
    // use too.
    EXPECT_EQ(u1->name().rfind("*U", 0), 0u);
    EXPECT_EQ(d1->name().rfind("*D", 0), 0u);
    EXPECT_TRUE(u1->is_anonymous());
    EXPECT_TRUE(blocks.is_layout("*model_space"));
    EXPECT_FALSE(blocks.is_xref("Door"));
    EntityPtr l = add_line_at(*door, 0);
    // Deleting a block takes its table record along and destroys the entities inside, unlike
    // remove_layout() in the next test.
    blocks.delete_block("Door");
    EXPECT_FALSE(blocks.exists("Door"));
    EXPECT_FALSE(doc->block_records().has("Door"));
    EXPECT_FALSE(l->is_alive());
}

TEST(Blocks, RemoveLayoutTakesTheBlockOutOfTheListOnlyAndAppendLoadedPutsItBack) {
    auto doc = new_document(R2010);
    Blocks& blocks = doc->blocks();
    BlockLayoutPtr door = blocks.new_block("Door");
    EntityPtr l = add_line_at(*door, 0);
    const std::size_t count = blocks.size();
    blocks.remove_layout(door);
    EXPECT_FALSE(blocks.exists("Door"));
    // The block must vanish from the lookup by record handle as well as from the one by name, or
    // the two would disagree.
    EXPECT_EQ(blocks.by_record_handle(door->record_handle()), nullptr);
    EXPECT_EQ(blocks.size(), count - 1);
    // Nothing is destroyed: the record and entities are the caller's.
    EXPECT_TRUE(l->is_alive());
    EXPECT_TRUE(door->block_record()->is_alive());
    blocks.append_loaded(door);
    EXPECT_EQ(blocks.find("door"), door);
    EXPECT_EQ(blocks.by_record_handle(door->record_handle()), door);
}

TEST(Blocks, PutBackReturnsTheSameBlockAndRowToTheirPlaces) {
    auto doc = new_document(R2010);
    Blocks& blocks = doc->blocks();
    BlockLayoutPtr door = blocks.new_block("Door");
    blocks.new_block("Window");
    const std::vector<BlockLayoutPtr> order = blocks.all();
    const std::vector<RowPtr> rows = doc->block_records().rows();
    // Both removals return the old position, and both are needed for the way back: blocks and
    // table rows are two lists, each with its own order.
    const std::ptrdiff_t at = blocks.remove_layout(door);
    const std::ptrdiff_t row_at = doc->block_records().remove_row(door->block_record());
    // A block that is no longer in the list gives -1, which must not be passed on as a position.
    EXPECT_EQ(blocks.remove_layout(door), -1);
    EXPECT_FALSE(doc->block_records().has("Door"));
    // A block of that name made meanwhile keeps it: the old one does not come back over it.
    BlockLayoutPtr other = blocks.new_block("door");
    // The name is checked in each list separately, so both calls have to refuse while the new
    // "door" exists.
    EXPECT_THROW(blocks.put_back(door, static_cast<std::size_t>(at)), DxfTableNameError);
    EXPECT_THROW(doc->block_records().put_back(door->block_record(), static_cast<std::size_t>(row_at)),
                 DxfTableNameError);
    // Deleting the new block frees the name, and only then can the old block and its row return.
    blocks.delete_block("door");
    blocks.put_back(door, static_cast<std::size_t>(at));
    doc->block_records().put_back(door->block_record(), static_cast<std::size_t>(row_at));
    // The vectors hold shared pointers, so equality means the same objects in the same order, not
    // just equal names.
    EXPECT_EQ(blocks.all(), order);
    EXPECT_EQ(doc->block_records().rows(), rows);
    EXPECT_EQ(blocks.find("DOOR"), door);
    EXPECT_EQ(blocks.by_record_handle(door->record_handle()), door);
    EXPECT_NE(other, door);
}

TEST(Layouts, NamesTabOrderRenameDeleteAndActive) {
    auto doc = new_document(R2010);
    Layouts& layouts = doc->layouts();
    EXPECT_EQ(layouts.get("model"), layouts.modelspace());
    LayoutPtr l2 = layouts.new_layout("平面図", layouts.get("Layout1").get());
    EXPECT_EQ(layouts.names(), (std::vector<std::string>{"Model", "Layout1", "平面図"}));
    EXPECT_EQ(std::get<std::string>(*l2->dxf_layout()->get("paper_size")), "ISO_A3_(420.00_x_297.00_MM)");
    layouts.set_taborder("平面図", 0);
    // Position 0 is the first one behind the model tab. "Model" itself stays in front.
    EXPECT_EQ(layouts.names(), (std::vector<std::string>{"Model", "平面図", "Layout1"}));
    layouts.rename("平面図", "Plan");
    EXPECT_TRUE(layouts.find("plan"));
    EXPECT_THROW(layouts.rename("Plan", "Layout1"), DxfTableNameError);
    EXPECT_EQ(layouts.active_layout()->name(), "Layout1");
    layouts.set_active_layout("Plan");
    EXPECT_EQ(layouts.active_layout()->name(), "Plan");
    // The active paper layout is the one whose block is named *Paper_Space, so changing the active
    // layout also changes block names.
    EXPECT_EQ(layouts.active_layout()->block()->name(), "*Paper_Space");
    // The key stays the same through the rename, the new tab order and the change of the active
    // layout, so it can be kept where a name cannot.
    EXPECT_EQ(layouts.by_key(l2->key()), l2);
    layouts.delete_layout("Layout1");
    EXPECT_EQ(layouts.names(), (std::vector<std::string>{"Model", "Plan"}));
    // "Plan" is now the only paper layout left. The last one cannot be deleted, and neither can
    // the model space.
    EXPECT_THROW(layouts.delete_layout("Plan"), DxfValueError);
    EXPECT_THROW(layouts.delete_layout("Model"), DxfValueError);
}

TEST(Document, AppDataSlotsAndDeepCopy) {
    auto doc = new_document(R2010);
    doc->app_data()["pelmio_jww_stats"] = 42;
    doc->layouts().modelspace()->space().app_data()["image_base"] = std::string("C:/img");
    EntityPtr l = add_line_at(doc->modelspace(), 7);
    auto copy = doc->copy();
    EXPECT_EQ(std::any_cast<int>(copy->app_data().at("pelmio_jww_stats")), 42);
    EXPECT_EQ(std::any_cast<std::string>(copy->layouts().modelspace()->space().app_data().at("image_base")), "C:/img");
    // The copy keeps the handles, so the counterpart of a line is found under the handle of the
    // original.
    EntityPtr l2 = std::static_pointer_cast<Entity>(copy->entitydb().get(l->handle()));
    ASSERT_TRUE(l2);
    EXPECT_NE(l2, l);
    EXPECT_EQ(l2->doc(), copy.get());
    l2->set("start", Vec3{1, 1, 1});
    // The change to the copy must not reach the original, which shows that the values were copied
    // and are not shared.
    EXPECT_EQ(std::get<Vec3>(*l->get("start")), (Vec3{7, 0, 0}));
    EXPECT_EQ(copy->handle_count(), doc->handle_count());
}

TEST(Document, FindLookupsGiveNullWhereTheThrowingOnesRaise) {
    auto doc = new_document(R2010);
    doc->layers().add("Walls");
    const Document& cdoc = *doc;
    // The addresses are compared, so find_table() has to return the table itself and not a copy.
    // Its name may be in lower case.
    EXPECT_EQ(cdoc.find_table("layer"), &cdoc.table("LAYER"));
    EXPECT_EQ(cdoc.find_table("NOSUCH"), nullptr);
    EXPECT_THROW(cdoc.table("NOSUCH"), DxfKeyError);
    struct Case { const char* table; const char* name; bool found; };
    for (const Case& c : {Case{"LAYER", "walls", true}, Case{"LAYER", "Roof", false}, Case{"LTYPE", "continuous", true},
                          Case{"STYLE", "Standard", true}, Case{"DIMSTYLE", "Standard", true}, Case{"NOSUCH", "0", false}}) {
        const RowPtr row = cdoc.find_row(c.table, c.name);
        EXPECT_EQ(row != nullptr, c.found) << c.table << " " << c.name;
        if (row) {
            EXPECT_EQ(row, cdoc.table(c.table).get(c.name));
        }
    }
    EXPECT_EQ(cdoc.find_layer("WALLS"), doc->layers().get("Walls"));
    EXPECT_EQ(cdoc.find_linetype("Continuous"), doc->linetypes().get("Continuous"));
    EXPECT_EQ(cdoc.find_style("standard"), doc->styles().get("Standard"));
    EXPECT_EQ(cdoc.find_dimstyle("standard"), doc->dimstyles().get("Standard"));
    EXPECT_EQ(cdoc.find_modelspace(), &cdoc.modelspace());
    // A document built with the constructor alone has not gone through new_document() and has no
    // model space yet. The finder answers null, and the direct access throws.
    const Document bare(R2010);
    EXPECT_EQ(bare.find_modelspace(), nullptr);
    EXPECT_THROW(bare.modelspace(), DxfStructureError);
}

TEST(Header, MissingIsNotDefaultAndRefusalsRaise) {
    auto doc = new_document(R2010);
    Header& h = doc->header();
    EXPECT_FALSE(h.has("$ANGBASE"));
    EXPECT_FALSE(h.get("$ANGBASE"));
    // The default is available only through this call. has() and get() keep telling the caller
    // that the variable is not set.
    EXPECT_EQ(std::get<double>(h.get_or_default("$ANGBASE")), 0.0);
    h.set("$PDMODE", std::int64_t{35});
    EXPECT_EQ(std::get<std::int64_t>(*h.get("$PDMODE")), 35);
    // The type must fit the variable: a string is no integer, and a single number is no point.
    EXPECT_THROW(h.set("$PDMODE", std::string("x")), DxfValueError);
    EXPECT_THROW(h.set("$INSBASE", 1.0), DxfValueError);
    EXPECT_THROW(h.set("$NOSUCHVAR", 1.0), DxfKeyError);
    // set_raw() takes tags without a definition, so an unknown variable can be kept where set()
    // refuses it.
    h.set_raw("$NOSUCHVAR", {Tag(70, "1")});
    EXPECT_TRUE(h.has("$NOSUCHVAR"));
    h.discard("$PDMODE");
    EXPECT_FALSE(h.has("$PDMODE"));
    auto names = h.names();
    EXPECT_EQ(names.front(), "$ACADVER");
    // A newly added variable goes to the end of the list, behind the ones from the set-up.
    EXPECT_EQ(names.back(), "$NOSUCHVAR");
}

TEST(Header, CustomPropertiesKeepTheirOrder) {
    Header h;
    h.custom_append("Author", "A");
    h.custom_append("図番", "A-101");
    h.custom_append("Author", "B");
    // Names may occur more than once, and the calls act on the first match. A, A-101, B becomes C,
    // A-101, B. The removal then takes out C, so custom_get() finds B.
    h.custom_replace("Author", "C");
    EXPECT_EQ(h.custom_properties()[0].second, "C");
    EXPECT_EQ(h.custom_properties()[2].second, "B");
    h.custom_remove("Author");
    EXPECT_EQ(h.custom_properties().size(), 2u);
    EXPECT_EQ(*h.custom_get("Author"), "B");
    EXPECT_THROW(h.custom_replace("none", "x"), DxfKeyError);
    EXPECT_THROW(h.custom_remove("none"), DxfKeyError);
}

TEST(Document, ConstReadsFromSeveralThreadsAgree) {
    auto doc = new_document(R2010);
    for (int i = 0; i < 2000; ++i) {
        EntityPtr l = doc->new_entity("LINE");
        // Half of the 2000 lines go to each layer, so a query for one of them must find 1000.
        l->set_layer(i % 2 ? "壁" : "Wall");
        l->set("start", Vec3{double(i), 0, 0});
        doc->modelspace().add_entity(l);
    }
    // The threads see the document through a const reference, so they can call only its const
    // members.
    const Document& cdoc = *doc;
    std::vector<std::size_t> counts(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < counts.size(); ++t) {
        // t is captured by value, because the loop goes on changing it while the thread runs. Each
        // thread writes only its own element of counts, so no lock is needed.
        threads.emplace_back([&, t] {
            std::size_t n = 0;
            for (int round = 0; round < 5; ++round) {
                n += cdoc.modelspace().query_layer("WALL").size();
                // The comparison adds 1 for each entity that the database finds under its own
                // handle, 2000 in a full round.
                for (const EntityPtr& e : cdoc.modelspace()) n += cdoc.entitydb().get(e->handle_value()) == e;
                n += cdoc.table("LAYER").has("0");
            }
            counts[t] = n;
        });
    }
    // The counts may be read only after all threads have ended.
    for (auto& th : threads) th.join();
    // Each round gives 1000 + 2000 + 1 = 3001, and five rounds give 15005 in each thread.
    for (std::size_t c : counts) EXPECT_EQ(c, 5u * (1000 + 2000 + 1));
}

TEST(Document, NewEntityKnowsItsDocumentBeforeItIsStored) {
    auto doc = new_document(R2010);
    EntityPtr e = doc->new_entity("CIRCLE");
    EXPECT_EQ(e->doc(), doc.get());
    // Handle 0 means not yet stored. The number is given out when the entity enters a space.
    EXPECT_EQ(e->handle_value(), 0u);
    // A DICTIONARY is an object without graphics and cannot be made as an entity.
    EXPECT_THROW(doc->new_entity("DICTIONARY"), DxfTypeError);
    EntityPtr survivor = e;
    doc->modelspace().add_entity(e);
    // Destroys the document while survivor still holds the entity, so the entity outlives its
    // document.
    doc.reset();
    EXPECT_EQ(survivor->doc(), nullptr); // never a pointer to a destroyed document
}

TEST(Header, KnowsTheVariablesOtherPartsCopyAndName) {
    for (const char* name : {"$INSUNITS", "$MEASUREMENT", "$LUNITS", "$LUPREC", "$AUNITS", "$AUPREC", "$ANGBASE",
                             "$ANGDIR", "$UNITMODE", "$INSBASE", "$LTSCALE", "$CELTSCALE", "$PSLTSCALE", "$CELWEIGHT",
                             "$LWDISPLAY", "$PDMODE", "$PDSIZE", "$TEXTSIZE", "$MIRRTEXT", "$QTEXTMODE", "$FILLMODE",
                             "$CECOLOR", "$LIMMIN", "$LIMMAX", "$EXTMIN", "$EXTMAX", "$ORTHOMODE", "$SNAPMODE",
                             "$GRIDMODE", "$SNAPUNIT", "$GRIDUNIT", "$OSMODE", "$TILEMODE", "$CLAYER", "$CELTYPE",
                             "$TEXTSTYLE", "$DIMSTYLE", "$DIMTXSTY", "$CMLSTYLE", "$DIMBLK", "$DIMBLK1", "$DIMBLK2",
                             "$DIMLDRBLK", "$DWGCODEPAGE", "$HANDSEED", "$ACADVER"}) {
        // The lookup gives null for a name without a definition, and set() would refuse such a
        // variable.
        EXPECT_NE(header_var_def(name), nullptr) << name;
    }
}
