/*
 * Exercises groups, views and dictionaries through their editing calls, and checks the links that
 * must stay in step with them. A group keeps an ordered list of member handles, and its members
 * name the group in their reactors, so a change of membership has to touch both sides. For
 * dictionaries the point is ownership: taking an entry out leaves its object alive, removing it
 * does not. Refused calls are followed by a look at the size, and one test saves and reloads the
 * groups.
 */
#include <gtest/gtest.h>

#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/errors.h"
#include "dxf/named/dictionaries.h"
#include "dxf/named/groups.h"

using namespace pelmio::dxf;

TEST(NamedGroups, SetDataWritesReactorsAndRefusesBadMembers) {
    auto doc = new_document(R2010);
    auto a = doc->new_entity("LINE");
    auto b = doc->new_entity("CIRCLE");
    doc->modelspace().add_entity(a);
    doc->modelspace().add_entity(b);
    GroupCollection groups(*doc);
    GroupPtr g = groups.new_group("扉", "doors", false);
    g->set_data({a, b});
    EXPECT_EQ(g->handles(), (std::vector<std::string>{a->handle(), b->handle()}));
    EXPECT_EQ(a->reactors(), std::vector<std::string>{g->handle()});
    EXPECT_FALSE(g->selectable());

    auto dead = doc->new_entity("LINE");
    doc->modelspace().add_entity(dead);
    doc->modelspace().delete_entity(dead);
    auto virtual_line = doc->new_entity("LINE");
    auto other = new_document(R2010);
    auto foreign = other->new_entity("LINE");
    other->modelspace().add_entity(foreign);
    // Three kinds of entity can't be members: one already deleted, one never added to a layout,
    // and one that belongs to another document.
    for (const EntityPtr& bad : {dead, virtual_line, foreign}) {
        EXPECT_THROW(g->set_data({a, bad}), DxfValueError);
        EXPECT_EQ(g->size(), 2u); // nothing changed
    }
    // replacing the members moves the reactors
    g->set_data({b});
    EXPECT_TRUE(a->reactors().empty());
    EXPECT_EQ(b->reactors(), std::vector<std::string>{g->handle()});

    GroupPtr unnamed = groups.new_group();
    EXPECT_TRUE(unnamed->unnamed());
    // A group made without a name gets a generated one, and entries() lists it after the earlier
    // group.
    EXPECT_EQ(groups.entries()[1].first, "*A1");
    EXPECT_THROW(groups.new_group("扉"), DxfKeyError);

    // the groups survive a save
    auto again = read_bytes(write_string(*doc));
    GroupCollection loaded(*again);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded.get("扉")->handles(), std::vector<std::string>{b->handle()});
    EXPECT_EQ(loaded.get("扉")->description(), "doors");

    groups.delete_group("扉");
    // Deleting the group also clears its handle from the reactors of its members, which stay in
    // the drawing.
    EXPECT_TRUE(b->reactors().empty());
    EXPECT_EQ(groups.size(), 1u);
}

TEST(NamedTables, ViewDetachedAndReattachedKeepsItsHandle) {
    auto doc = new_document(R2010);
    RowPtr view = doc->views().add("正面");
    view->set("height", 120.0);
    const Handle h = view->handle_value();
    // Taking the row out detaches it without destroying it, so the same object goes back with its
    // handle and its height.
    RowPtr taken = doc->views().take("正面");
    EXPECT_FALSE(doc->views().has("正面"));
    doc->views().add_row(taken);
    EXPECT_EQ(doc->views().get("正面")->handle_value(), h);
    EXPECT_DOUBLE_EQ(std::get<double>(*doc->views().get("正面")->get("height")), 120.0);
}

TEST(NamedDictionaries, EntriesAreAddedRefiledTakenAndRemoved) {
    auto doc = new_document(R2010);
    DictionaryPtr d = get_required_dict(*doc, "PELMIO");
    // The first call creates the dictionary; later calls return the same object.
    EXPECT_EQ(get_required_dict(*doc, "PELMIO"), d);
    auto x1 = add_xrecord(*d, "A");
    auto x2 = add_xrecord(*d, "B");
    EXPECT_THROW(add_xrecord(*d, "A"), DxfKeyError);
    rename_entry(*d, "A", "C");
    EXPECT_EQ(d->entries().front().first, "C"); // same place
    EXPECT_THROW(rename_entry(*d, "C", "B"), DxfKeyError);
    // take_entry hands the object over alive, while remove_entry below destroys it.
    ObjectPtr taken = take_entry(*d, "B");
    EXPECT_EQ(taken, x2);
    EXPECT_TRUE(taken->is_alive());
    remove_entry(*d, "C");
    EXPECT_FALSE(x1->is_alive());
    EXPECT_EQ(d->size(), 0u);

    set_hard_owner(*d, true);
    auto x3 = add_xrecord(*d, "D");
    EXPECT_TRUE(d->is_hard_owner());
    Tags written = export_tags(*d, R2010);
    // A hard owner writes its entries with code 360.
    EXPECT_TRUE(std::any_of(written.begin(), written.end(), [&](const Tag& t) { return t.code == 360 && t.value == x3->handle(); }));

    // XRECORD data: codes 1–369 other than the object's own
    set_xrecord_data(*x3, {Tag(1, "a"), Tag(40, "1.5"), Tag(340, x2->handle())});
    EXPECT_EQ(x3->data().size(), 3u);
    // These codes frame the object itself: 0 its type, 5 its handle, 100 a subclass marker, 330
    // its owner. 370 and 1000 lie past the upper limit of 369.
    for (int bad : {0, 5, 100, 330, 370, 1000}) {
        EXPECT_THROW(set_xrecord_data(*x3, {Tag(bad, "1")}), DxfValueError) << bad;
    }
    // The refused calls left the three earlier tags in place.
    EXPECT_EQ(x3->data().size(), 3u);
}

TEST(NamedGroups, MembersAreInsertedReplacedAndRemovedByPlace) {
    auto doc = new_document(R2010);
    std::vector<EntityPtr> e;
    for (int i = 0; i < 4; ++i) {
        e.push_back(doc->new_entity("LINE"));
        doc->modelspace().add_entity(e.back());
    }
    GroupCollection groups(*doc);
    GroupPtr g = groups.new_group("G");
    g->set_data({e[0], e[1]});

    EXPECT_TRUE(g->insert(99, e[2])); // clamped to the end
    EXPECT_TRUE(g->insert(0, e[3]));
    EXPECT_FALSE(g->insert(1, e[0]));
    // Traced: [0, 1] becomes [0, 1, 2] with the clamped insert, then [3, 0, 1, 2]. Inserting e[0]
    // again returns false and changes nothing, as an entity can be a member only once.
    EXPECT_EQ(g->handles(), (std::vector<std::string>{e[3]->handle(), e[0]->handle(), e[1]->handle(), e[2]->handle()}));
    EXPECT_EQ(e[3]->reactors(), std::vector<std::string>{g->handle()});

    // a member taken out of the drawing still has its handle in the list and
    // leaves by place; it keeps the reactor for its return
    doc->modelspace().delete_entity(e[1]);
    EXPECT_EQ(g->members().size(), 3u);
    // Places count in the handle list, where the deleted e[1] still stands at 2, and not in
    // members(), which leaves it out.
    EXPECT_EQ(g->remove_at(2), e[1]->handle());
    // Three handles remain, at places 0 to 2. Unlike insert, remove_at and replace_at do not clamp
    // a place past the end but throw.
    EXPECT_THROW(g->remove_at(3), DxfValueError);

    auto f = doc->new_entity("CIRCLE");
    doc->modelspace().add_entity(f);
    g->replace_at(0, f);
    // Replacing moves the reactor: the old member loses the group's handle and the new one gains
    // it.
    EXPECT_TRUE(e[3]->reactors().empty());
    EXPECT_EQ(f->reactors(), std::vector<std::string>{g->handle()});
    EXPECT_EQ(g->handles(), (std::vector<std::string>{f->handle(), e[0]->handle(), e[2]->handle()}));
    EXPECT_THROW(g->replace_at(3, e[3]), DxfValueError);
    auto virtual_line = doc->new_entity("LINE");
    EXPECT_THROW(g->insert(0, virtual_line), DxfValueError);
    EXPECT_EQ(g->size(), 3u);
}
