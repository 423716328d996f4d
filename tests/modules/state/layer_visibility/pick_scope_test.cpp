/*
 * Tests which entities a pick may reach. A PickFilter starts from the shown layers, from an exact
 * set of names or from nothing, and with_hidden_handles() adds single entities to leave out.
 * in_pick_scope() then decides for one entity, and snap_filter_of() reduces the filter to a value
 * for snapping only when it would leave something out.
 */
#include <gtest/gtest.h>

#include "dxf/document/entity_types.h"
#include "dxf/model/registry.h"
#include "modules/state/layer_visibility/pick_scope.h"

using namespace pelmio;

namespace {

// A small drawing with three named layers; line() may also use a layer name that the table lacks.
struct Drawing {
    std::shared_ptr<dxf::Document> doc{dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal).release()};

    Drawing() {
        for (const char* name : {"Walls", "Doors", "Text"}) doc->layers().add(name);
    }

    dxf::EntityPtr line(const std::string& layer) {
        dxf::EntityPtr e = dxf::create_entity("LINE");
        e->set("start", dxf::Vec3{0, 0, 0});
        e->set("end", dxf::Vec3{1, 0, 0});
        e->set_layer(layer);
        e->set_doc(doc.get());
        doc->modelspace().add_entity(e);
        return e;
    }

    // Takes the hidden names and not the shown ones: the rest of the table counts as shown.
    ShownLayers hiding(const std::vector<std::string>& hidden) const { return ShownLayers(table_names(*doc), hidden); }
};

} // namespace

TEST(PickScope, LeavesOutHiddenLayersInAnyCaseAndKeepsUnlistedNames) {
    Drawing d;
    const dxf::EntityPtr walls = d.line("Walls");
    const dxf::EntityPtr walls_upper = d.line("WALLS");
    const dxf::EntityPtr doors = d.line("Doors");
    const dxf::EntityPtr stray = d.line("NotInTable");
    // Two separate reasons to refuse are combined here: the layer Walls, hidden in any letter
    // case, and the handle of one line on the visible layer Doors.
    const PickFilter scope = with_hidden_handles(PickFilter(d.hiding({"walls"})), make_handle_set({doors->handle()}),
                                               d.doc.get());
    ASSERT_TRUE(scope.scope());
    EXPECT_FALSE(scope.scope()->every_layer());
    EXPECT_FALSE(in_pick_scope(walls, scope));
    EXPECT_FALSE(in_pick_scope(walls_upper, scope));
    EXPECT_FALSE(in_pick_scope(doors, scope)) << "hidden handle";
    // A layer missing from the table cannot have been hidden, so its entities stay within reach.
    EXPECT_TRUE(in_pick_scope(stray, scope));
    EXPECT_TRUE(entity_on_layers(nullptr, scope));
}

TEST(PickScope, WithoutLayersAcceptsEveryLayerButRefusesHiddenHandles) {
    Drawing d;
    const dxf::EntityPtr a = d.line("Walls");
    const dxf::EntityPtr b = d.line("Somewhere");
    const PickFilter scope = with_hidden_handles(PickFilter{}, make_handle_set({a->handle()}), d.doc.get());
    ASSERT_TRUE(scope.scope());
    EXPECT_TRUE(scope.scope()->every_layer());
    EXPECT_FALSE(in_pick_scope(a, scope));
    EXPECT_TRUE(in_pick_scope(b, scope));
    // The same line passes an empty filter, so it was the handle and not the layer that kept it
    // out.
    EXPECT_TRUE(in_pick_scope(a, PickFilter{}));
}

TEST(PickScope, NothingHiddenKeepsTheLayerFilterItself) {
    Drawing d;
    const PickFilter layers(d.hiding({"Doors"}));
    const PickFilter same = with_hidden_handles(layers, empty_handle_set(), d.doc.get());
    EXPECT_EQ(same.shown_layers(), layers.shown_layers());
    // An empty handle set builds no scope, which leaves the plain layer filter in use.
    EXPECT_FALSE(same.scope());
}

TEST(PickScope, AnExactNameSetComparesLetterCase) {
    // Unlike the shown layers above, a set made by of_names() compares letter case.
    const PickFilter names(LayerPickScope::of_names({"Walls"}, empty_handle_set()));
    EXPECT_TRUE(names.contains("Walls"));
    EXPECT_FALSE(names.contains("WALLS"));
}

TEST(SnapFilter, IsNoValueWheneverNothingWouldBeLeftOut) {
    Drawing d;
    const dxf::EntityPtr a = d.line("Walls");
    struct Case {
        const char* what;
        PickFilter pick;
        bool expect_value;
    };
    // What counts is the effect and not the kind of filter: names that cover the whole table give
    // no value, while "0" and "Walls" alone leave out Doors and Text and so give one.
    const std::vector<Case> cases = {
        {"no filter", PickFilter{}, false},
        {"every layer shown", PickFilter(d.hiding({})), false},
        {"a layer hidden", PickFilter(d.hiding({"Doors"})), true},
        {"every layer shown, one entity hidden",
         with_hidden_handles(PickFilter(d.hiding({})), make_handle_set({a->handle()}), d.doc.get()), true},
        {"plain names holding the table", PickFilter(LayerPickScope::of_names(table_names(*d.doc), empty_handle_set())),
         false},
        {"plain names missing one", PickFilter(LayerPickScope::of_names({"0", "Walls"}, empty_handle_set())), true},
    };
    for (const Case& c : cases) EXPECT_EQ(snap_filter_of(c.pick, d.doc.get()).has_value(), c.expect_value) << c.what;
    EXPECT_FALSE(snap_filter_of(PickFilter(d.hiding({"Doors"})), nullptr).has_value()) << "no drawing";
}
