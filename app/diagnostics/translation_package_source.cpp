/*
 * Adapts the verbamill library to the interface the self-tests work through. Installing registers
 * a factory; the packages it makes hold no state and forward to verbamill's free functions.
 */
#include "app/diagnostics/translation_package_source.h"

#include "verbamill/core.h"

namespace pelmio {

namespace {

class VerbamillPackage : public TranslationPackage {
public:
    bool available() const override { return true; }

    GlossaryInfo default_glossary() override {
        const verbamill::Glossary& glossary = verbamill::default_glossary();
        return {glossary.version(), glossary.languages(), static_cast<long long>(glossary.size())};
    }

    TranslationResult translate_text(const std::string& text, const std::string& target) override {
        const verbamill::TranslationResult r = verbamill::translate_text(text, target);
        return {r.text, r.machine_translated};
    }
};

} // namespace

std::unique_ptr<TranslationPackage> make_verbamill_package() { return std::make_unique<VerbamillPackage>(); }

// Hands over the function itself, so no package is built until the factory is called.
void install_translation_package() { set_translation_package_factory(make_verbamill_package); }

} // namespace pelmio
