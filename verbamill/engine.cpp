/*
 * Translates texts one after another through the virtual translate; results keep the input order,
 * and an exception from one text discards the whole batch.
 */
#include "verbamill/engine.h"

namespace pelmio::verbamill {

std::vector<TranslationResult> TranslateEngine::translate_batch(const std::vector<std::string>& texts,
                                                                const std::string& src, const std::string& tgt) {
    std::vector<TranslationResult> results;
    results.reserve(texts.size());
    for (const std::string& text : texts) results.push_back(translate(text, src, tgt, nullptr, nullptr));
    return results;
}

} // namespace pelmio::verbamill
