#include "modules/pdf/pdf_image_cleaner/restoration_model.h"

#include <atomic>
#include <iostream>

namespace pelmio::pdf_image_cleaner {

std::shared_ptr<RestorationSession> get_dl_session() { return nullptr; }

bool note_missing_model_once() {
    static std::atomic<bool> printed{false};
    if (printed.exchange(true)) return false;
    std::cerr << "[Pelmio] DL_RESTORE: the ONNX restoration model or its runtime was not found; "
                 "PRESERVE_LINES_RECOVER is used instead. Put the model at models/restoration_v1.onnx "
                 "or name it in PELMIO_DL_MODEL.\n";
    return true;
}

} // namespace pelmio::pdf_image_cleaner
