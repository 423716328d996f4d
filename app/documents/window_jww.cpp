// The window's side of drawings read from JWW: the import report (the fit on
// the paper's drawing belongs to the scene).
#include <exception>

#include "app/main_window.h"
#include "app/status_bar.h"
#include "core/base/log.h"
#include "modules/jww_reader/jww_paper.h"

namespace pelmio {

void MainWindow::_report_jww_import(const dxf::Document& doc, const QString& path) {
    const std::optional<JwwStats> stats = jww_stats(doc);
    if (!stats) return;
    try {
        status->showMessage(QString::fromStdString(jww_import_report(*stats)), JWW_REPORT_MS);
    } catch (const std::exception& e) {
        log_line("jww", "no import report for " + path.toStdString() + ": " + e.what());
    }
}

} // namespace pelmio
