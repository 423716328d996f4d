#pragma once
// What the engines' library needs of the pool.

namespace pelmio::ocr_jp {

/// Destroys the idle engines. Run at exit before Tesseract's own caches go:
/// engines alive after them leave the library complaining of leaks.
void drop_engines_at_exit();

} // namespace pelmio::ocr_jp
