/*
 * Checks the readers that turn an entity into its colour, linetype, layer, type and block name,
 * the Japanese labels made from them, and the test that decides whether an entity can be selected.
 * The readers report the entity's own attributes with defaults for unset ones, and the selectable
 * test combines the entity's state with frozen layers, shown layers and hidden handles.
 */
#include <gtest/gtest.h>

#include "dxf/document/entity_types.h"
#include "dxf/model/registry.h"
#include "dxf/named/table_rows.h"
#include "modules/geom/select_filter/select_filter.h"

using namespace pelmio;

namespace {

// Creates entities by type name, so types can be tested without a factory call for each. The layer
// and the owning document are set before the entity joins model space.
struct TypedDrawing {
    std::shared_ptr<dxf::Document> doc{dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal).release()};

    dxf::EntityPtr add(const std::string& type, const std::string& layer = "0") {
        dxf::EntityPtr e = dxf::create_entity(type);
        e->set_layer(layer);
        e->set_doc(doc.get());
        doc->modelspace().add_entity(e);
        return e;
    }
};

} // namespace

TEST(ColorLabel, NamesKeysAsTheDialogShowsThem) {
    struct Case {
        ColorKey key;
        const char* label;
    };
    // The RGB label splits the value into bytes: 0xFF8000 gives FF = 255, 80 = 128 and 00 = 0.
    // Index 9 has no colour name and shows its number alone.
    for (const Case& c : {Case{{ColorKey::Kind::Rgb, 0xFF8000}, "RGB 255,128,0"},
                          Case{{ColorKey::Kind::Aci, 9}, "9"}, Case{{ColorKey::Kind::Aci, 7}, "7 (白/黒)"},
                          Case{{ColorKey::Kind::Aci, 1}, "1 (赤)"},
                          Case{{ColorKey::Kind::Aci, 256}, "BYLAYER (レイヤの色)"},
                          Case{{ColorKey::Kind::Aci, 0}, "BYBLOCK (ブロックの色)"}})
        EXPECT_EQ(color_label(c.key), c.label);
}

TEST(EntityReaders, ReadTheEntitysOwnAttributesWithDefaults) {
    TypedDrawing d;
    const dxf::EntityPtr line = d.add("LINE", "Walls");
    // With no colour set, the key is index 256, the BYLAYER value, and not an empty result.
    EXPECT_EQ(entity_color(line), (ColorKey{ColorKey::Kind::Aci, 256}));
    line->set_color(3);
    line->set("true_color", std::int64_t{0x102030});
    EXPECT_EQ(entity_color(line), (ColorKey{ColorKey::Kind::Rgb, 0x102030})) << "the true colour wins";
    EXPECT_EQ(entity_linetype(line), "BYLAYER");
    line->set("linetype", std::string("dashed"));
    EXPECT_EQ(entity_linetype(line), "DASHED");
    EXPECT_EQ(entity_layer(line), "Walls");
    EXPECT_EQ(entity_type(line), "LINE");
    // A null entity reads as being on layer "0", so callers get a usable name.
    EXPECT_EQ(entity_layer(nullptr), "0");
    EXPECT_FALSE(block_name(line));
    const dxf::EntityPtr insert = d.add("INSERT");
    insert->set("name", std::string("DOOR"));
    EXPECT_EQ(block_name(insert), "DOOR");
}

TEST(TypeLabels, UseTheTablesAndFallBackToTheTypeName) {
    EXPECT_EQ(type_label("INSERT"), "図形・ブロック");
    EXPECT_EQ(type_label("3DFACE"), "3D 面");
    // The two label functions fall back differently: type_label returns the raw type name, while
    // entity_kind_name returns a general phrase for the same HELIX and for null.
    EXPECT_EQ(type_label("HELIX"), "HELIX");
    TypedDrawing d;
    EXPECT_EQ(entity_kind_name(d.add("MTEXT")), "文字");
    EXPECT_EQ(entity_kind_name(d.add("3DFACE")), "3D 面");
    EXPECT_EQ(entity_kind_name(d.add("VIEWPORT")), "ビューポート");
    // A picked multileader is named as the renderer and the undo label name it.
    EXPECT_EQ(entity_kind_name(d.add("MULTILEADER")), "引出線");
    EXPECT_EQ(entity_kind_name(d.add("HELIX")), "この種類の図形");
    EXPECT_EQ(entity_kind_name(nullptr), "この種類の図形");
}

TEST(IsSelectable, AppliesAliveLayerFrozenAndHiddenTestsInOrder) {
    TypedDrawing d;
    d.doc->layers().add("Walls");
    dxf::Layer(d.doc->layers().add("Ice")).freeze();
    const dxf::EntityPtr walls = d.add("LINE", "Walls");
    const dxf::EntityPtr ice = d.add("LINE", "Ice");
    // The layer table holds "Ice" only. This spelling misses the exact frozen test, so the shown
    // layers have to reject it further down.
    const dxf::EntityPtr ice_upper = d.add("LINE", "ICE");
    const dxf::EntityPtr gone = d.add("LINE", "Walls");
    gone->destroy();
    const std::set<std::string> frozen = frozen_layers(d.doc.get());
    EXPECT_EQ(frozen, std::set<std::string>{"Ice"});

    EXPECT_TRUE(is_selectable(walls, {}, frozen));
    EXPECT_FALSE(is_selectable(ice, {}, frozen));
    EXPECT_TRUE(is_selectable(ice_upper, {}, frozen)) << "the frozen test compares names exactly";
    EXPECT_FALSE(is_selectable(gone, {}, frozen));

    const PickFilter shown(doc_visible_layers(*d.doc));
    EXPECT_FALSE(is_selectable(ice_upper, shown, frozen)) << "the shown layers never hold a frozen layer";
    EXPECT_TRUE(is_selectable(walls, shown, frozen));

    // The preceding check accepts walls under the same shown layers, so only the added handle can
    // be what rejects it here.
    const PickFilter scope = with_hidden_handles(shown, make_handle_set({walls->handle()}), d.doc.get());
    EXPECT_FALSE(is_selectable(walls, scope, frozen));
}
