#pragma once
// The translation package of this build, as the translation self-test reaches it.
#include <memory>

#include "app/diagnostics/self_tests.h"

namespace pelmio {

/// The self-test's view of the verbamill package: its shared glossary and translate_text without an engine.
std::unique_ptr<TranslationPackage> make_verbamill_package();

/// Registers it with the self-tests; called once at start-up.
void install_translation_package();

} // namespace pelmio
