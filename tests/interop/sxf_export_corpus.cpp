// Writes one drawing in every SXF form for the independent SXF reader:
// "sxf_export_corpus IN OUTDIR" reads IN (DXF, or JWW by its extension) and
// writes <stem>.sfc (sub-figure), <stem>_v1.sfc (paper), <stem>.p21 and
// <stem>.p2z into OUTDIR. Each written file is printed as one line
// "WRITTEN<TAB>path<TAB>scale<TAB>line<TAB>circle<TAB>arc<TAB>point<TAB>text";
// a drawing with nothing to write prints "EMPTY<TAB>IN". Exit 2 when IN
// cannot be read, 1 when a form fails otherwise.
#include <filesystem>
#include <iostream>

#include "interop_source.h"
#include "modules/io/jww_reader/jww_convert.h"
#include "modules/io/sxf_writer/p21.h"

namespace fs = std::filesystem;
using namespace pelmio::sxf_writer;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: sxf_export_corpus IN OUTDIR\n";
        return 2;
    }
    const fs::path in = argv[1];
    std::unique_ptr<pelmio::dxf::Document> doc;
    std::string ext = in.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".jww") {
        try {
            doc = pelmio::read_jww(in.string());
        } catch (const std::exception& e) {
            std::cerr << "[interop] cannot read " << in << ": " << e.what() << "\n";
        }
    } else {
        doc = interop::open_source(argc, argv, "usage: sxf_export_corpus IN OUTDIR");
    }
    if (!doc) return 2;
    const fs::path out = argv[2];
    const std::string stem = in.stem().string();
    SfcOptions sfig;
    sfig.sfig_mode = true;
    struct Form {
        std::string name;
        SfcExportResult (*write)(const pelmio::dxf::Document&, const std::string&, const SfcOptions&);
        SfcOptions options;
    };
    const Form forms[] = {{stem + ".sfc", export_sfc, sfig},
                          {stem + "_v1.sfc", export_sfc, {}},
                          {stem + ".p21", export_p21, {}},
                          {stem + ".p2z", export_p2z, {}}};
    int status = 0;
    for (const Form& f : forms) {
        const SfcExportResult r = f.write(*doc, (out / f.name).string(), f.options);
        if (!r.success) {
            if (r.error == "書き出せる図形がありません") {
                std::cout << "EMPTY\t" << in.string() << "\n";
                return 0;
            }
            std::cerr << "[interop] " << f.name << ": " << r.error << "\n";
            status = 1;
            continue;
        }
        auto n = [&](const char* k) { return r.counts.count(k) ? r.counts.at(k) : 0; };
        std::cout << "WRITTEN\t" << r.path << "\t" << r.scale_denom << "\t" << n("line") << "\t" << n("circle")
                  << "\t" << n("arc") << "\t" << n("point") << "\t" << n("text") << "\n";
    }
    return status;
}
