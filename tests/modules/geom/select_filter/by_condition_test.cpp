/*
 * Checks condition-based selection against small in-memory drawings: which entities are
 * selectable, which are similar to an example, which match a condition, and how selections are
 * combined, inverted and counted. Expectations are mostly written as positions in the model space
 * list, so the order in which a test adds its entities is part of what it asserts. Hidden layers
 * come from one shared filter that shows A and C and hides B; a layer name outside those three is
 * out of reach as well.
 */
#include <gtest/gtest.h>

#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "modules/geom/select_filter/by_condition.h"

using namespace pelmio;

namespace {

// Owns one document and appends to its model space. The helpers return the entity they added, so a
// test can keep it for comparison or change its attributes afterwards.
struct Drawing {
    std::shared_ptr<dxf::Document> doc{dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal).release()};

    dxf::BlockLayout& ms() const { return doc->modelspace(); }
    // This is a reference to the live list, not a snapshot, so entities added later show up in it.
    // Positions follow the order of the add calls.
    const std::vector<dxf::EntityPtr>& all() const { return ms().space().entities(); }
    dxf::EntityPtr line(const std::string& layer = "0") { return dxf::add_line(ms(), {0, 0, 0}, {1, 0, 0}, {{"layer", layer}}); }
    dxf::EntityPtr arc(const std::string& layer = "0") {
        return dxf::add_arc(ms(), {0, 0, 0}, 1, 0, 90, true, {{"layer", layer}});
    }
    dxf::EntityPtr insert(const std::string& block, const std::string& layer) {
        return dxf::add_blockref(ms(), block, {0, 0, 0}, {{"layer", layer}});
    }
};

/// The layers A, B and C with B switched off on screen.
PickFilter b_hidden() { return PickFilter(ShownLayers({"A", "B", "C"}, {"B"})); }

// Builds a selection from positions in the order given and keeps repeats: {3, 1} gives entity 3
// before entity 1, and {2, 2} gives the same entity twice. Positions are not range-checked, so
// each must exist in the source list.
std::vector<dxf::EntityPtr> pick(const std::vector<dxf::EntityPtr>& from, std::initializer_list<std::size_t> at) {
    std::vector<dxf::EntityPtr> out;
    for (std::size_t i : at) out.push_back(from[i]);
    return out;
}

} // namespace

TEST(SelectableRule, AgreesWithTheSingleEntityRuleOnEveryCase) {
    Drawing d;
    dxf::Layer(d.doc->layers().add("Ice")).freeze();
    // Positions 0 to 5 are A, B, Ice, ICE, C and A. Ice and ICE differ only in case, which makes a
    // case-folding slip in the layer test visible, and the two lines on A can differ only by
    // handle.
    for (const char* layer : {"A", "B", "Ice", "ICE", "C", "A"}) d.line(layer);
    d.arc("A")->destroy();
    const std::set<std::string> frozen = frozen_layers(d.doc.get());
    const PickFilter hiding_one = with_hidden_handles(b_hidden(), make_handle_set({d.all()[0]->handle(), "0001"}),
                                                    d.doc.get());
    for (const PickFilter& visible : {PickFilter{}, b_hidden(), hiding_one}) {
        // One rule object serves the whole drawing, while is_selectable starts afresh for each
        // entity. Both must agree even when entities share a layer, so nothing learned from one
        // entity may leak into the answer for the next.
        SelectableRule rule(visible, frozen);
        for (const dxf::EntityPtr& e : d.all())
            EXPECT_EQ(rule(e), is_selectable(e, visible, frozen)) << e->layer();
    }
    // Entities 0 and 5 both lie on A, but only the handle of 0 is hidden. A rule that reused its
    // layer answer as the final answer would get one of them wrong.
    SelectableRule rule(hiding_one, frozen);
    EXPECT_FALSE(rule(d.all()[0])) << "the hidden handle";
    EXPECT_TRUE(rule(d.all()[5])) << "the same layer, not hidden";
}

TEST(SelectSimilar, BlockReferencesMatchOnEveryLayerOtherEntitiesOnTheirOwn) {
    Drawing d;
    // Stored order becomes D on A, D on C, E on A, LINE on A, LINE on C, ARC on A, LINE on A, D on
    // B. The expected lists below follow this order, not that of the examples.
    const dxf::EntityPtr d_on_a = d.insert("D", "A");
    const dxf::EntityPtr d_on_c = d.insert("D", "C");
    d.insert("E", "A");
    const dxf::EntityPtr line_a = d.line("A");
    d.line("C");
    d.arc("A");
    const dxf::EntityPtr line_a2 = d.line("A");
    const dxf::EntityPtr d_on_b = d.insert("D", "B");

    // The block name is the key for a reference: D is found on A, C and B, while E is left out
    // although it shares layer A with the example.
    EXPECT_EQ(select_similar(d.all(), {d_on_a}), (std::vector{d_on_a, d_on_c, d_on_b}));
    EXPECT_EQ(select_similar(d.all(), {d_on_a}, b_hidden()), (std::vector{d_on_a, d_on_c}))
        << "a reference on a hidden layer is out of reach";
    EXPECT_EQ(select_similar(d.all(), {line_a}), (std::vector{line_a, line_a2})) << "no ARC, no LINE of layer C";
    EXPECT_EQ(select_similar(d.all(), {line_a2, d_on_c}), (std::vector{d_on_a, d_on_c, line_a, line_a2, d_on_b}))
        << "two examples give the union of both kinds, in stored order";

    // A living LINE on C was added earlier, so if this destroyed example still produced a key,
    // that line would be returned and the result would not be empty.
    const dxf::EntityPtr gone = d.line("C");
    gone->destroy();
    EXPECT_TRUE(select_similar(d.all(), {gone}).empty()) << "a dead example gives no key";
    EXPECT_TRUE(select_similar(d.all(), {}).empty());
}

TEST(Matching, ComparesTheEntitysOwnValuesInCriterionOrder) {
    Drawing d;
    dxf::Layer(d.doc->layers().add("Red")).set_color(1);
    // The layer is red but the entity's own colour stays BYLAYER, so a condition on colour 1 must
    // pass it over. The next line has the same layer and its own colour 1, and does match.
    const dxf::EntityPtr red_by_layer = d.line("Red");
    const dxf::EntityPtr red = d.line("Red");
    red->set_color(1);
    const dxf::EntityPtr dashed = d.arc("A");
    dashed->set("linetype", std::string("Dashed"));
    const dxf::EntityPtr orange = d.line("A");
    // Both colour attributes are set on purpose. The true colour takes precedence, so the key is
    // an RGB one and colour 1 does not match.
    orange->set_color(1);
    orange->set("true_color", std::int64_t{0xFF8000});

    Condition colour_1;
    colour_1.color = ColorKey{ColorKey::Kind::Aci, 1};
    Condition lower_dashed;
    lower_dashed.linetype = "dashed";
    // A set that is present but empty is a criterion nothing can satisfy. It differs from a
    // criterion left unset, which lets every entity through, as the last case shows.
    Condition no_types;
    no_types.types = Condition::Names{};
    Condition lines_on_a;
    lines_on_a.types = Condition::Names{"LINE"};
    lines_on_a.layers = Condition::Names{"A"};
    Condition lower_layer;
    lower_layer.layers = Condition::Names{"red"};

    struct Case {
        const char* what;
        const Condition& condition;
        std::vector<bool> expected; // red_by_layer, red, dashed, orange
    };
    for (const Case& c : {Case{"colour 1 misses red by layer and the true colour", colour_1, {false, true, false, false}},
                          Case{"linetypes ignore case", lower_dashed, {false, false, true, false}},
                          Case{"an empty set matches nothing", no_types, {false, false, false, false}},
                          Case{"type and layer", lines_on_a, {false, false, false, true}},
                          Case{"layers compare exactly", lower_layer, {false, false, false, false}},
                          Case{"no criterion", Condition{}, {true, true, true, true}}}) {
        std::vector<bool> got;
        for (const dxf::EntityPtr& e : {red_by_layer, red, dashed, orange}) got.push_back(matches(e, c.condition));
        EXPECT_EQ(got, c.expected) << c.what;
    }
    // The hand-made signature skips the upper-casing that signature() applies to the linetype, so
    // this match depends on the comparison folding both sides.
    const Signature hand_made{"ARC", "A", {}, "dashed"};
    EXPECT_TRUE(signature_matches(hand_made, lower_dashed)) << "both sides are compared in upper case";
    // The empty colour equals that of an entity with no colour of its own, and the stored "Dashed"
    // comes back in upper case.
    EXPECT_EQ(signature(dashed), (Signature{"ARC", "A", {}, "DASHED"}));
}

TEST(Matching, TheCountOfSignaturesIsWhatTheFilterFinds) {
    Drawing d;
    // Lines on A get colour 3; those on B and C are set to 256, which is BYLAYER. The green
    // condition therefore finds two entities under either filter, since A stays visible.
    for (const char* layer : {"A", "B", "C", "A", "B"}) d.line(layer)->set_color(layer[0] == 'A' ? 3 : 256);
    d.arc("A");
    d.insert("D", "C")->set("linetype", std::string("center"));
    Condition green;
    green.color = ColorKey{ColorKey::Kind::Aci, 3};
    Condition on_b_or_c;
    on_b_or_c.layers = Condition::Names{"B", "C"};
    Condition center;
    center.linetype = "CENTER";
    for (const PickFilter& visible : {PickFilter{}, b_hidden()}) {
        // Visibility is applied here while collecting, and separately inside filter_entities. The
        // two counts agree only if both routes apply the same reach and the same matching; for B
        // or C that is 4 without a filter and 2 with B hidden.
        const std::vector<Signature> sigs = signatures(d.all(), visible);
        for (const Condition* c : {&green, &on_b_or_c, &center}) {
            const std::size_t found = filter_entities(d.all(), *c, visible).size();
            EXPECT_GT(found + sigs.size(), 0u);
            EXPECT_EQ(count_matches(sigs, *c), found);
        }
    }
    EXPECT_EQ(filter_entities(d.all(), on_b_or_c, b_hidden()).size(), 2u) << "the lines on B are out of reach";
}

TEST(Combine, AddsWithoutRepeatsRemovesInPlaceAndReplacesOtherwise) {
    Drawing d;
    for (int i = 0; i < 5; ++i) d.line();
    const auto& e = d.all();
    const auto current = pick(e, {3, 1});
    const auto found = pick(e, {0, 1, 4});
    // Adding keeps the current order 3, 1 and appends 0 and 4; entity 1 is already there and is
    // not repeated.
    EXPECT_EQ(combine(current, found, HOW_ADD), pick(e, {3, 1, 0, 4}));
    EXPECT_EQ(combine(current, found, HOW_REMOVE), pick(e, {3}));
    EXPECT_EQ(combine(current, pick(e, {2}), HOW_REMOVE), current) << "nothing of it was selected";
    EXPECT_EQ(combine(current, found, HOW_NEW), found);
    // A mode string that is neither add nor remove acts as a replacement.
    EXPECT_EQ(combine(current, found, "other"), found);
}

TEST(Invert, DropsTheSelectedAndEverythingOutOfReach) {
    Drawing d;
    for (const char* layer : {"A", "B", "A", "C", "A"}) d.line(layer);
    const auto& e = d.all();
    // Entity 1 lies on the hidden layer B and was selected. Leaving it out of the result means
    // inversion cannot bring in what the user cannot see.
    EXPECT_EQ(invert(e, pick(e, {0, 1}), b_hidden()), pick(e, {2, 3, 4}))
        << "the selected line on the hidden layer is not selected after";
    EXPECT_EQ(invert(e, pick(e, {4, 2}), b_hidden()), pick(e, {0, 3})) << "a selection out of stored order";
    // With a default filter nothing is hidden, so entity 1 on B is part of the result here, unlike
    // in the case above.
    EXPECT_EQ(invert(e, pick(e, {2, 2}), {}), pick(e, {0, 1, 3, 4})) << "a repeated entry";
    EXPECT_TRUE(invert(e, e, {}).empty());
    EXPECT_EQ(invert(e, {}, b_hidden()), pick(e, {0, 2, 3, 4}));
}

TEST(Inventory, ListsWhatTheSignaturesHoldInTheDialogsOrder) {
    Drawing d;
    // Lines land on even positions and arcs on odd ones, with the insert at position 6. The
    // attributes set below go by these positions.
    for (int i = 0; i < 3; ++i) {
        d.line("b");
        d.arc("B");
    }
    d.insert("D", "A");
    d.all()[0]->set_color(0);
    d.all()[1]->set_color(7);
    d.all()[2]->set_color(1);
    d.all()[3]->set("true_color", std::int64_t{0x000010});
    d.all()[4]->set("true_color", std::int64_t{0x000002});
    d.all()[5]->set("linetype", std::string("zigzag"));
    d.all()[6]->set("linetype", std::string("Center"));

    const Inventory inv = inventory(d.all());
    EXPECT_EQ(inv.total, 7u);
    using Named = std::vector<std::pair<std::string, std::size_t>>;
    // ARC and LINE tie at 3 and are ordered by name, while INSERT with 1 comes last although its
    // name sorts before LINE.
    EXPECT_EQ(inv.types, (Named{{"ARC", 3}, {"LINE", 3}, {"INSERT", 1}}));
    EXPECT_EQ(inv.layers, (Named{{"A", 1}, {"B", 3}, {"b", 3}})) << "upper case sorts first";
    EXPECT_EQ(inv.linetypes, (Named{{"BYLAYER", 5}, {"CENTER", 1}, {"ZIGZAG", 1}}));
    using K = ColorKey::Kind;
    // BYLAYER leads although its number is 256, then the remaining indexed colours ascend, then
    // the RGB values. Positions 5 and 6 have no colour of their own and make up its count of 2.
    EXPECT_EQ(inv.colors, (std::vector<std::pair<ColorKey, std::size_t>>{{{K::Aci, 256}, 2},
                                                                         {{K::Aci, 0}, 1},
                                                                         {{K::Aci, 1}, 1},
                                                                         {{K::Aci, 7}, 1},
                                                                         {{K::Rgb, 0x000002}, 1},
                                                                         {{K::Rgb, 0x000010}, 1}}));
    // Only the insert on A remains: B is switched off, and "b" is not among the shown layers
    // because names compare exactly.
    EXPECT_EQ(inventory(d.all(), b_hidden()).total, 1u) << "only the selectable entities count";
}
