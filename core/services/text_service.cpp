/*
 * Removes inline font codes from MTEXT content in one left-to-right pass, and holds the service
 * that does so. The slot is filled from the start and null restores the built-in service.
 */
#include "core/services/text_service.h"

namespace pelmio {
namespace {

class BuiltInTextService : public TextService {};

std::shared_ptr<TextService>& text_service_slot() {
    static std::shared_ptr<TextService> service = std::make_shared<BuiltInTextService>();
    return service;
}

} // namespace

std::string TextService::strip_inline_fonts(std::string_view content) {
    std::string out;
    out.reserve(content.size());
    std::size_t i = 0;
    while (i < content.size()) {
        if (content[i] != '\\' || i + 1 == content.size()) {
            out += content[i++];
            continue;
        }
        const char code = content[i + 1];
        if (code == 'f' || code == 'F') {
            const std::size_t end = content.find(';', i + 2);
            if (end != std::string_view::npos) {
                i = end + 1;
                continue;
            }
        }
        // Copying both characters together keeps an escaped backslash from opening a code: in
        // "\\fArial;" the two backslashes are consumed as a pair and "fArial;" stays as text.
        out.append(content.substr(i, 2));
        i += 2;
    }
    return out;
}

TextService& text_service() { return *text_service_slot(); }

void set_text_service(std::shared_ptr<TextService> service) {
    text_service_slot() = service ? std::move(service) : std::make_shared<BuiltInTextService>();
}

} // namespace pelmio
