// Every package of the library hands the registry its types, the document
// its part of new drawings and geometry the dimension drawings, before
// main() runs. The packages sit above the registry and the document, which
// include none of them; this file sits above all of them.
//
// Nothing refers to this file, so a static library would leave it out of
// the programs; dxf/CMakeLists.txt links its object into every program that
// uses the library instead.
#include "dxf/dimensions/drawn_parts.h"
#include "dxf/document/core_types.h"
#include "dxf/entities/catalogue.h"
#include "dxf/named/named_types.h"

namespace {

// The registry keeps the first registration of a name: the core's types come first.
[[maybe_unused]] const bool REGISTERED = [] {
    pelmio::dxf::register_core_types();
    pelmio::dxf::register_entity_catalogue();
    pelmio::dxf::register_named_types();
    pelmio::dxf::register_drawn_parts();
    return true;
}();

} // namespace
