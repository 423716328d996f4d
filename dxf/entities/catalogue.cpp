#include "dxf/entities/catalogue.h"

namespace pelmio::dxf {

const TypeInfo* find_catalogue_type(std::string_view) noexcept { return nullptr; }

} // namespace pelmio::dxf
