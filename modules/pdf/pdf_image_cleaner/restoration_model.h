#pragma once
// The one door to the optional learned page-restoration model. This build
// ships no model runtime, so the door answers "no model" and the restoration
// preset cleans as PRESERVE_LINES_RECOVER.
#include <memory>

namespace pelmio::pdf_image_cleaner {

/// A loaded restoration model, shared by every cleaner of the process.
struct RestorationSession;

/// The shared model runner, or null when no model or runtime is found.
std::shared_ptr<RestorationSession> get_dl_session();

/// Prints the notice that the model is missing and what is used instead,
/// tagged "[Pelmio] DL_RESTORE:", at most once per process; true when this
/// call printed it.
bool note_missing_model_once();

} // namespace pelmio::pdf_image_cleaner
