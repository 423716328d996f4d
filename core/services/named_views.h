#pragma once
// What the named-view commands need of the named-views feature: entries of
// the drawing's VIEW table added, taken out without being destroyed, put back
// (the same object with its handle) and renamed. The named-views module is
// the one implementation; it installs itself through set_named_views_service.
#include <memory>
#include <string>
#include <string_view>

#include "dxf/document/document.h"

namespace pelmio {

/// Refusals the user sees are UserError with their Japanese message; a view
/// that is not there is a dxf::DxfKeyError.
class NamedViewsService {
public:
    virtual ~NamedViewsService() = default;
    /// A model-space view looking straight down on the rectangle around
    /// (cx, cy) of the given width and height.
    virtual dxf::RowPtr add(dxf::Document& doc, std::string_view name, double cx, double cy, double width,
                            double height) = 0;
    /// Takes the entry out of the VIEW table without destroying it.
    virtual dxf::RowPtr detach(dxf::Document& doc, std::string_view name) = 0;
    /// Puts an entry taken out by detach back into the VIEW table.
    virtual void attach(dxf::Document& doc, const dxf::RowPtr& entry) = 0;
    /// Gives the same entry the trimmed new name and returns the name stored
    /// before. Checked, the name rules apply; unchecked, only a name that
    /// another view has is refused.
    virtual std::string rename(dxf::Document& doc, std::string_view old_name, std::string_view new_name,
                               bool check = true) = 0;
};

/// The installed service; UserError while none is installed.
NamedViewsService& named_views_service();
/// Installs the service; null uninstalls it.
void set_named_views_service(std::shared_ptr<NamedViewsService> service);

} // namespace pelmio
