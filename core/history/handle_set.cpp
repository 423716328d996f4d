/*
 * Makes and compares shared handle sets, using one common object for the empty sets built here.
 */
#include "core/history/handle_set.h"

namespace pelmio {

const SharedHandleSet& empty_handle_set() {
    static const SharedHandleSet empty = std::make_shared<const HandleSet>();
    return empty;
}

bool same_handles(const SharedHandleSet& a, const SharedHandleSet& b) {
    // Identity, including two nulls, settles the answer without comparing contents.
    if (a == b) return true;
    const HandleSet& x = a ? *a : *empty_handle_set();
    const HandleSet& y = b ? *b : *empty_handle_set();
    return &x == &y || x == y;
}

SharedHandleSet make_handle_set(HandleSet handles) {
    if (handles.empty()) return empty_handle_set();
    return std::make_shared<const HandleSet>(std::move(handles));
}

} // namespace pelmio
