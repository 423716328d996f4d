// version_save_versions IN OUTDIR: reads IN as the editor does and saves it
// through the program's own save in another version, in all seven versions,
// into OUTDIR; prints one manifest line "IN<TAB>WRITTEN" per file written,
// for the independent reader. Exit 0 when every version was written, 1 when
// one failed, 2 when IN cannot be read.
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>

#include "interop_source.h"
#include "modules/io/version_save/export_version.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const std::unique_ptr<pelmio::dxf::Document> doc =
        interop::open_source(argc, argv, "usage: version_save_versions IN.dxf OUTDIR");
    if (!doc) return 2;
    const fs::path in = argv[1];
    const fs::path out_dir = argv[2];
    fs::create_directories(out_dir);
    bool ok = true;
    for (const pelmio::VersionChoice& c : pelmio::VERSION_CHOICES) {
        const fs::path out = out_dir / (in.stem().string() + ".version_" + c.name + ".dxf");
        try {
            pelmio::export_document_as_version(*doc, out.string(), c.name);
            std::cout << fs::absolute(in).string() << '\t' << fs::absolute(out).string() << '\n';
        } catch (const std::exception& e) {
            std::cerr << "[interop] cannot save " << in.string() << " as " << c.name << ": " << e.what() << "\n";
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
