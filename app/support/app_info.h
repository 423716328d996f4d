#pragma once
// Process-wide constants of the editor and the capabilities settled once at
// start, before the first window, and constant for the run.
#include <QString>

namespace pelmio {

inline const QString APP_TITLE = QStringLiteral("Pelmio v6.11.89");
inline const QString VERSION = QStringLiteral("6.11.89");
/// A drawing is opened on a background thread whenever the window is visible.
inline constexpr bool ASYNC_OPEN = true;

struct Capabilities {
    /// The toolkit's OpenGL widget support. The program links it, so the
    /// build decides; a test may switch it off to see the window without it.
    bool has_opengl = true;
    /// Whether dropped PDFs are converted into drawings: one PDF starts the
    /// conversion of a page; several go to the batch once that is built.
    bool pdf_vectorizer_available = true;
};

/// The capabilities of this run; set up by the start-up before any window.
Capabilities& capabilities();

} // namespace pelmio
