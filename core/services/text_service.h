#pragma once
// What the commands need of the text feature that it does not build yet: MTEXT
// content without its inline font codes. The text feature plugs its own
// service in through set_text_service.
#include <memory>
#include <string>
#include <string_view>

namespace pelmio {

class TextService {
public:
    virtual ~TextService() = default;
    /// MTEXT content without its inline font codes (a backslash, f or F, up to
    /// and with the next ";"; a code without one stays); every other code,
    /// escaped backslashes included, stays as it is.
    virtual std::string strip_inline_fonts(std::string_view content);
};

/// The service the commands call; the built-in one until the text feature plugs in.
TextService& text_service();
/// Replaces the service (null restores the built-in one).
void set_text_service(std::shared_ptr<TextService> service);

} // namespace pelmio
