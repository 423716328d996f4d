#pragma once
// Layouts: model space and the paper layouts, each a block record plus its
// LAYOUT object. The key of a layout is its block-record handle.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/document/blocks.h"

namespace pelmio::dxf {

class Layout {
public:
    Layout(BlockLayoutPtr block, ObjectPtr dxf_layout) : _block(std::move(block)), _object(std::move(dxf_layout)) {}

    const BlockLayoutPtr& block() const noexcept { return _block; }
    BlockLayout& space() const noexcept { return *_block; }
    /// The LAYOUT object (null for layouts of R12 documents).
    const ObjectPtr& dxf_layout() const noexcept { return _object; }
    void set_dxf_layout(ObjectPtr o) { _object = std::move(o); }
    /// "Model" for model space, else the LAYOUT name.
    std::string name() const;
    Handle key() const noexcept { return _block->record_handle(); }
    bool is_modelspace() const { return _block->is_modelspace(); }
    std::int64_t taborder() const;

private:
    BlockLayoutPtr _block;
    ObjectPtr _object;
};
using LayoutPtr = std::shared_ptr<Layout>;

class Layouts {
public:
    explicit Layouts(Document* doc) : _doc(doc) {}

    std::size_t size() const noexcept { return _layouts.size(); }
    /// Names in tab order ("Model" first).
    std::vector<std::string> names() const;
    /// Layouts in tab order.
    std::vector<LayoutPtr> in_tab_order() const;
    const std::vector<LayoutPtr>& all() const noexcept { return _layouts; }
    /// By name, case-insensitive ("model" finds "Model"); null when none.
    LayoutPtr find(std::string_view name) const;
    /// DxfKeyError when none.
    LayoutPtr get(std::string_view name) const;
    LayoutPtr by_key(Handle record_handle) const;
    LayoutPtr modelspace() const;
    /// The paper layout whose block is "*Paper_Space".
    LayoutPtr active_layout() const;
    void set_active_layout(std::string_view name);
    /// A new paper layout, optionally with the plot settings of `source`.
    LayoutPtr new_layout(std::string_view name, const Layout* source = nullptr);
    void rename(std::string_view old_name, std::string_view new_name);
    /// Deletes a paper layout with its entities; the last one and model space cannot go.
    void delete_layout(std::string_view name);
    /// Sets the tab position (1 = first paper layout).
    void set_taborder(std::string_view name, std::int64_t order);

    void append_loaded(const LayoutPtr& l) { _layouts.push_back(l); }
    void clear() { _layouts.clear(); }

private:
    Document* _doc;
    std::vector<LayoutPtr> _layouts;
};

} // namespace pelmio::dxf
