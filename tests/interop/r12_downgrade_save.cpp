// r12_downgrade_save IN OUTDIR: reads IN as the editor does, copies it into a
// new R12 drawing (corpus_copy.h), replaces the entities R12 lacks by R12
// entities, writes the copy into OUTDIR and prints the manifest line
// "IN<TAB>WRITTEN" for the independent reader. Exit 0 when the file was
// written, 1 when the copy or the write failed, 2 when IN cannot be read.
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>

#include "dxf/document/write_check.h"
#include "dxf/document/writer.h"
#include "modules/io/version_save/r12_downgrade.h"
#include "tests/dxf/corpus_files.h"
#include "tests/interop/corpus_copy.h"

namespace fs = std::filesystem;
using namespace pelmio;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: r12_downgrade_save IN.dxf OUTDIR\n";
        return 2;
    }
    const fs::path in = argv[1];
    const fs::path out_dir = argv[2];
    dxf::set_write_check_mode(dxf::WriteCheckMode::Strict);
    std::unique_ptr<dxf::Document> doc = dxf::test::read_corpus_drawing(in);
    if (!doc) {
        std::cerr << "[interop] cannot read " << in.string() << "\n";
        return 2;
    }
    fs::create_directories(out_dir);
    const fs::path path = out_dir / (in.stem().string() + ".R12-downgraded.dxf");
    bool complete = true;
    try {
        std::unique_ptr<dxf::Document> copy = dxf::test::copy_as(*doc, dxf::R12, complete);
        for (const auto& [type, n] : downgrade_r12_entities(*copy).items)
            std::cerr << "[interop] R12 leaves out " << n << " " << type << "\n";
        dxf::WriteOptions options;
        options.fit_r12_layer_names = true;
        dxf::saveas(*copy, path, options);
    } catch (const std::exception& e) {
        std::cerr << "[interop] cannot write " << path.string() << ": " << e.what() << "\n";
        return 1;
    }
    std::cout << fs::absolute(in).string() << '\t' << fs::absolute(path).string() << '\n';
    return complete ? 0 : 1;
}
