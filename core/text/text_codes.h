#pragma once
// Typed text and stored text content. What the user typed is what the drawing
// shows: carets, backslashes and braces that DXF would read as codes are
// stored escaped, and stored content is shown for editing in its typed form.
// Content that carries formatting typed text cannot express has no typed form
// (no value), so that the caller edits it raw and the formatting survives.
#include <optional>
#include <string>
#include <string_view>

namespace pelmio {

/// TEXT content for typed text: every caret becomes a caret and a space;
/// nothing else changes ("%%d", backslashes and braces included).
std::string text_from_plain(std::string_view typed);

/// MTEXT content for typed text (line feeds allowed): a backslash becomes two,
/// "{" and "}" become "\{" and "\}", a caret becomes a caret and a space.
/// Line feeds are copied; the writer stores them as "\P".
std::string mtext_from_plain(std::string_view typed);

/// The typed form of TEXT content; no value when a caret is not followed by a space.
std::optional<std::string> text_to_plain(std::string_view stored);

/// The typed form of MTEXT content ("\P" as a line feed); no value when it
/// holds any code other than "\P", "\\", "\{", "\}" and a caret with a space.
std::optional<std::string> mtext_to_plain(std::string_view stored);

/// MTEXT content without its inline font codes (a backslash, f or F, up to
/// and with the next ";"; a code without one stays); every other code,
/// escaped backslashes included, stays as it is.
std::string strip_inline_fonts(std::string_view content);

} // namespace pelmio
