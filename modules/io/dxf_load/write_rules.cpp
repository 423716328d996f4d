#include "modules/io/dxf_load/write_rules.h"

#include "dxf/io/encode_rules.h"

namespace pelmio {

void install_dxf_write_rules() {
    dxf::register_encode_rule(DXF_UESC_RULE, dxf::dxf_uesc_upper);
    // Neither other CAD programs nor the DWG converters read the \x form of
    // the standard rule back, so characters the code page lacks go out as \U+.
    dxf::set_default_encode_rule(dxf::dxf_replace);
}

} // namespace pelmio
