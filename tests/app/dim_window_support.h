#pragma once
// A window for the dimension tool tests: shown at one pixel per unit with
// fixed dimension sizes, and the checks that a step wrote one dimension
// that one undo takes back with its picture block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dimensions/dimension_settings_controller.h"
#include "tools_support.h"

namespace dim_test {

using pelmio::dxf::EntityPtr;

inline std::string text_of(const EntityPtr& e) { return std::get<std::string>(e->get_or_default("text")); }
inline std::string block_of(const EntityPtr& e) { return std::get<std::string>(e->get_or_default("geometry")); }

/// A window shown at one pixel per unit, with fixed dimension sizes.
struct DimWindow : tools_test::ToolWindow {
    DimWindow() {
        pelmio::DimStyleSettings& s = w->dimension_settings().dim_style_settings();
        s.auto_size = false;
        s.text_height = 2.5;
        s.arrow_size = 3.0;
        show_for_picks();
    }
    std::size_t undo_depth() const { return w->context()->cmd_history.undo_stack().size(); }
    std::size_t block_count() const { return doc().blocks().size(); }
    /// The one model-space entity of `type`; fails unless there is exactly one.
    EntityPtr only(const std::string& type) const {
        const std::vector<EntityPtr> found = all(type);
        EXPECT_EQ(found.size(), 1u) << type;
        return found.empty() ? nullptr : found.back();
    }
    /// Undoes the newest step and checks that it took the dimension and its picture block.
    void undo_takes(const EntityPtr& dim) const {
        const std::string block = block_of(dim);
        EXPECT_EQ(block.rfind("*D", 0), 0u) << block;
        EXPECT_TRUE(doc().blocks().exists(block));
        w->undo();
        EXPECT_FALSE(dim->is_alive());
        EXPECT_FALSE(doc().blocks().exists(block)) << "its picture block goes with it";
    }
};

} // namespace dim_test
