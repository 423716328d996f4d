#pragma once
// The open drawings as a feature that works across tabs sees them.
#include <vector>

#include "core/history/document_context.h"

namespace pelmio {

class DocumentList {
public:
    virtual ~DocumentList() = default;
    /// The context of every open tab, in tab order.
    virtual std::vector<DocumentContext*> open_contexts() const = 0;
};

} // namespace pelmio
