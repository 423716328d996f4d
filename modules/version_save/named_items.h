#pragma once
// What the save in another version needs of named views, layer states,
// groups, attached images and the print frame: counting them in the source
// and copying them into the new drawing. The features that own them plug
// their own service in through set_named_items_copy; the built-in one works
// on the drawing directly and copies no images and no print frame.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dxf/document/document.h"

namespace pelmio {

/// (copied, lost).
using CopyCount = std::pair<int, int>;

class NamedItemsCopy {
public:
    virtual ~NamedItemsCopy() = default;
    /// The source's named views that are not paper-space views.
    virtual int model_views(const dxf::Document& source);
    /// Copies the model-space views with their attributes but the pointers at
    /// other objects and with the UCS flag 0; a view without a name, one
    /// whose name the target has, or one whose copy fails counts as lost.
    virtual CopyCount copy_views(const dxf::Document& source, dxf::Document& target);
    /// The names of the layer states stored in the drawing, in order.
    virtual std::vector<std::string> list_states(const dxf::Document& source);
    /// Stores every layer state of the source in the target under its name.
    virtual CopyCount copy_states(const dxf::Document& source, dxf::Document& target);
    /// The number of the drawing's groups.
    virtual int count_groups(const dxf::Document& source);
    /// Copies the groups; the i-th target entity is the copy of the i-th
    /// source entity. Lists that differ in length or in the type of a pair
    /// copy nothing and lose every group.
    virtual CopyCount copy_groups(const dxf::Document& source, dxf::Document& target,
                                  const std::vector<dxf::EntityPtr>& source_entities,
                                  const std::vector<dxf::EntityPtr>& target_entities);
    /// The IMAGE entities of the model space.
    virtual int count_images(const dxf::Document& source);
    /// Copies the model-space images into the target written at `path`;
    /// returns how many were copied (the built-in service copies none).
    virtual int copy_images(const dxf::Document& source, dxf::Document& target, const std::filesystem::path& path);
    /// Stores the model-space print frame of the source into the target;
    /// whether it will be in the written file.
    virtual bool store_print_frame(const dxf::Document& source, dxf::Document& target);
};

NamedItemsCopy& named_items_copy();
/// Replaces the service (null restores the built-in one).
void set_named_items_copy(std::shared_ptr<NamedItemsCopy> service);

} // namespace pelmio
