// dxf_save_versions IN OUTDIR: reads IN as the editor does (strict with
// undecodable bytes kept, recovered when that fails), writes it in its own
// version and as copies in R2000, R2010, R2018 and R12 into OUTDIR, and prints
// one manifest line "IN<TAB>WRITTEN" per file written, for the independent
// reader. Exit 0 when every file was written whole, 1 when a write or a part
// of a copy failed, 2 when IN cannot be read.
//
// A copy is a new drawing of the target version filled through the library's
// copier (corpus_copy.h); the program's own save-as-version is a separate piece of work.
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/document/write_check.h"
#include "dxf/document/writer.h"
#include "dxf/importer/importer.h"
#include "dxf/errors.h"
#include "tests/dxf/corpus_files.h"
#include "tests/interop/corpus_copy.h"

using namespace pelmio::dxf;
using pelmio::dxf::test::copy_as;
namespace fs = std::filesystem;

namespace {

/// Says which entities the copies lack: types the copier does not carry.
void report_left_out(const Document& src) {
    std::map<std::string, int> left_out;
    for (const BlockLayoutPtr& b : src.blocks()) {
        for (const EntityPtr& e : *b) {
            if (!is_copyable_entity_type(e->dxftype())) ++left_out[e->dxftype()];
        }
    }
    for (const auto& [type, n] : left_out) std::cerr << "[interop] the copies leave out " << n << " " << type << "\n";
}

/// Writes `doc` to `path`; false (with the reason) when the writer fails.
bool write_to(Document& doc, const fs::path& path, const WriteOptions& options = {}) {
    try {
        saveas(doc, path, options);
        return true;
    } catch (const std::exception& e) {
        std::cerr << "[interop] cannot write " << path.string() << ": " << e.what() << "\n";
        return false;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: dxf_save_versions IN.dxf OUTDIR\n";
        return 2;
    }
    const fs::path in = argv[1];
    const fs::path out_dir = argv[2];
    // A file the writer's own consistency check finds fault with is not written:
    // the independent reader should only ever see what we stand behind.
    set_write_check_mode(WriteCheckMode::Strict);
    std::unique_ptr<Document> doc = test::read_corpus_drawing(in);
    if (!doc) {
        std::cerr << "[interop] cannot read " << in.string() << "\n";
        return 2;
    }
    fs::create_directories(out_dir);
    const std::string stem = in.stem().string();
    bool ok = true;
    auto written = [&](const fs::path& path) { std::cout << fs::absolute(in).string() << '\t' << fs::absolute(path).string() << '\n'; };

    const fs::path own = out_dir / (stem + ".own.dxf");
    if (write_to(*doc, own)) written(own);
    else ok = false;
    report_left_out(*doc);
    for (DxfVersion v : {R2000, R2010, R2018, R12}) {
        const fs::path path = out_dir / (stem + "." + version_release(v) + ".dxf");
        std::unique_ptr<Document> copy;
        try {
            copy = copy_as(*doc, v, ok);
        } catch (const std::exception& e) {
            std::cerr << "[interop] cannot copy " << in.string() << " as " << version_release(v) << ": " << e.what() << "\n";
            ok = false;
            continue;
        }
        // a copy is made for other programs: its R12 layer names are ones they accept
        WriteOptions options;
        options.fit_r12_layer_names = true;
        if (write_to(*copy, path, options)) written(path);
        else ok = false;
    }
    return ok ? 0 : 1;
}
