// translation_save IN OUTDIR: reads IN as the editor does, adds two Japanese
// notes the built-in glossary knows, translates every text of the model
// space into Vietnamese from the glossary alone (no server), places the
// translations on their layer with the disclaimer, and saves the drawing as
// R12, R2000 and R2018 into OUTDIR; prints one manifest line
// "IN<TAB>WRITTEN" per file written, for the independent reader. Vietnamese
// tones become escapes in the legacy code-page files, the layer carries a
// true colour: both must read back elsewhere. Exit 0 when every file was
// written, 1 when one failed, 2 when IN cannot be read.
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#include "core/commands/recipe.h"
#include "dxf/entities/factories.h"
#include "interop_source.h"
#include "modules/annotate/annotation_translate/annotation_translate.h"
#include "modules/io/version_save/export_version.h"

namespace fs = std::filesystem;
using namespace pelmio;

int main(int argc, char** argv) {
    const std::unique_ptr<dxf::Document> doc =
        interop::open_source(argc, argv, "usage: translation_save IN.dxf OUTDIR");
    if (!doc) return 2;
    const fs::path in = argv[1];
    const fs::path out_dir = argv[2];
    fs::create_directories(out_dir);
    bool ok = true;
    try {
        dxf::add_text(doc->modelspace(), "平面図", {{"height", 5.0}});
        dxf::add_text(doc->modelspace(), "洋室", {{"height", 5.0}, {"insert", dxf::Vec3{0, -10, 0}}});
        const std::vector<dxf::EntityPtr> texts = annotation_translate::collect_text_entities(*doc);
        const annotation_translate::TranslationRun run = annotation_translate::build_translation_specs(texts, "vi");
        annotation_translate::ensure_translated_layer(*doc);
        for (const annotation_translate::TranslationRecipe& r : run.recipes)
            run_recipe(doc->modelspace(), r.method, r.args, r.keywords);
        if (const auto disclaimer = annotation_translate::build_disclaimer_spec(run.recipes, "vi"))
            run_recipe(doc->modelspace(), disclaimer->method, disclaimer->args, disclaimer->keywords);
    } catch (const std::exception& e) {
        std::cerr << "[interop] cannot translate " << in.string() << ": " << e.what() << "\n";
        return 1;
    }
    for (const char* version : {"R12", "R2000", "R2018"}) {
        const fs::path out = out_dir / (in.stem().string() + ".translated_" + version + ".dxf");
        try {
            export_document_as_version(*doc, out.string(), version);
            std::cout << fs::absolute(in).string() << '\t' << fs::absolute(out).string() << '\n';
        } catch (const std::exception& e) {
            std::cerr << "[interop] cannot save " << in.string() << " as " << version << ": " << e.what() << "\n";
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
