// template_save IN OUTDIR: reads IN as the editor does and writes it as a
// template into OUTDIR the way the window does (image names made absolute
// from IN's folder, written beside the template as ".saving", renamed over
// it); prints the manifest line "IN<TAB>WRITTEN" for the independent reader.
// Exit 0 when written, 1 when the write failed, 2 when IN cannot be read.
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>

#include "dxf/document/writer.h"
#include "interop_source.h"
#include "modules/io/templates/template_images.h"
#include "modules/io/templates/templates.h"

namespace fs = std::filesystem;
namespace tpl = pelmio::templates;

int main(int argc, char** argv) {
    const std::unique_ptr<pelmio::dxf::Document> doc =
        interop::open_source(argc, argv, "usage: template_save IN.dxf OUTDIR");
    if (!doc) return 2;
    const fs::path in = argv[1];
    try {
        const std::string folder = tpl::ensure_dir(argv[2]);
        const std::string final_path = tpl::template_path(in.stem().string() + ".template", folder);
        const std::string temporary = tpl::saving_path(final_path);
        const tpl::ImageNameChanges changed =
            tpl::absolutize_template_images(*doc, fs::absolute(in).parent_path().string());
        pelmio::dxf::saveas(*doc, temporary);
        tpl::restore_template_images(changed);
        tpl::commit_saved(temporary, final_path);
        std::cout << fs::absolute(in).string() << '\t' << fs::absolute(final_path).string() << '\n';
    } catch (const std::exception& e) {
        std::cerr << "[interop] cannot write " << in.string() << " as a template: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
