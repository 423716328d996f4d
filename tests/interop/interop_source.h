#pragma once
// The start shared by the writing tools of the independent-reader tests:
// "TOOL IN OUTDIR", strict write checks, IN read as the editor reads it.
#include <exception>
#include <iostream>
#include <memory>

#include "dxf/document/write_check.h"
#include "modules/io/dxf_load/load_dxf.h"

namespace interop {

/// The drawing named by argv[1], or null after the usage or the read error
/// went to stderr (the tool then exits with 2).
inline std::unique_ptr<pelmio::dxf::Document> open_source(int argc, char** argv, const char* usage) {
    if (argc != 3) {
        std::cerr << usage << "\n";
        return nullptr;
    }
    // the independent reader should only see what the writer's own check accepts
    pelmio::dxf::set_write_check_mode(pelmio::dxf::WriteCheckMode::Strict);
    try {
        return pelmio::load_dxf(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "[interop] cannot read " << argv[1] << ": " << e.what() << "\n";
        return nullptr;
    }
}

} // namespace interop
