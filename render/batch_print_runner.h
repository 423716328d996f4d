#pragma once
// Printing many drawings in one run: each row is read (on a loader thread),
// drawn into a print scene, planned and painted into one PDF, a PDF of its
// own or onto a printer, then released before the next row, so one drawing
// is held at a time. A row's failure is recorded and the run goes on; a
// cancel is heard within a fraction of a second except while a page is
// painted. Window thread only, apart from the reading.
#include <QPrinter>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "modules/io/dxf_load/load_dxf.h"
#include "modules/state/batch_print/batch_print.h"
#include "render/print_page.h"

class QGraphicsScene;
class QPainter;

namespace pelmio {

/// Raised by every cancel check; ends the current row and the run.
class BatchPrintCancelled : public std::runtime_error {
public:
    BatchPrintCancelled() : std::runtime_error("batch print cancelled") {}
};

class BatchPrintRunner {
public:
    static inline const std::string PHASE_LOAD = "読み込み";
    static inline const std::string PHASE_DRAW = "描画";
    static inline const std::string PHASE_WRITE = "書き出し";
    static constexpr double TICK_SECONDS = 0.05;
    static constexpr double MAX_TICK_SECONDS = 1.0;

    /// The printer of a row (index, name); null when none can be had.
    using PrinterFactory = std::function<std::unique_ptr<QPrinter>(int index, const std::string& name)>;
    /// (row from 0, rows, name, phase, detail, fraction of the row 0 to 1).
    using Progress = std::function<void(int, int, const std::string&, const std::string&, const std::string&, double)>;
    using Loader = std::function<std::unique_ptr<dxf::Document>(const std::string& path, const LoadCancelTest& cancel)>;
    using PageTargetFactory = std::function<std::unique_ptr<PrintPageTarget>(QPrinter&)>;
    using PagePainter = std::function<void(QPainter&, QPrinter&, QGraphicsScene&, const PrintPageRequest&)>;

    BatchPrintRunner(std::vector<batch_print::BatchItem> items, batch_print::BatchSettings settings,
                     std::string out_path = {}, std::string out_dir = {});

    PrinterFactory printer_factory;
    Progress progress;
    /// Processes the window's pending events; the toolkit's by default.
    std::function<void()> pump;
    /// Reads files on a loader thread; false reads on the calling thread.
    bool threaded = true;
    /// The reader of a file: load_dxf unless a test gives another.
    Loader loader;
    /// The page target of an output (a test printer's margins); the printer itself by default.
    PageTargetFactory page_target;
    /// Paints one page on an active painter: paint_print_page unless a test gives another.
    PagePainter paint_page;

    void cancel() { *cancelled_ = true; }
    bool cancel_requested() const { return *cancelled_; }
    /// Runs the whole batch; `result` holds the partial result meanwhile.
    batch_print::BatchResult run();
    batch_print::BatchResult result;

    /// The extent a page is planned on: the JWW paper of a drawing read from
    /// JWW, else the bounding rectangle of the scene's items; none when empty.
    static std::optional<print_frame::Bbox> scene_bbox(const dxf::Document& doc, QGraphicsScene& scene);
    /// The frame an open drawing carries in memory, else the one stored in the drawing.
    static std::optional<print_frame::PrintFrame> saved_frame(const batch_print::BatchItem& item,
                                                              const dxf::Document& doc);

private:
    struct Prepared;
    class Fatal;

    void report(const std::string& phase, const std::string& detail, double fraction);
    /// Runs the pump and notes the time.
    void turn_window();
    /// What is left of the longest wait between two turns of the window (0 when it has passed).
    std::chrono::duration<double> until_next_turn() const;
    void check_cancel() const;
    void begin_row(int index);
    std::shared_ptr<const dxf::Document> load_row(const batch_print::BatchItem& item);
    Prepared prepare_row(const batch_print::BatchItem& item);
    batch_print::PagePlan set_up_page(QPrinter& printer, const Prepared& row);
    PrintPageRequest page_request(const batch_print::PagePlan& plan) const;
    /// Prepares each row in turn until a cancel or a fatal failure, hands it
    /// to `page` and releases it; a failure ends the row by its kind.
    void each_row(const std::function<void(const batch_print::BatchItem&, Prepared&)>& page);
    void run_single_pdf();
    /// Takes the begun pages no row painted out of the finished PDF at `path`.
    void drop_blank_pages(const std::string& path, const std::vector<int>& blank);
    void run_per_row();
    /// Records the row's page as done and marks the row handled.
    void record_done(const batch_print::BatchItem& item, const Prepared& row, const batch_print::PagePlan& plan,
                     const std::string& place, int page);
    /// A row that ended by an error: cancelled, fatal, or failed with its reason.
    void end_row(const batch_print::BatchItem& item, const std::exception_ptr& error);
    void release(Prepared& row);

    std::vector<batch_print::BatchItem> items_;
    batch_print::BatchSettings settings_;
    std::string out_path_;
    std::string out_dir_;
    /// Shared with a loader thread, which may outlive the runner after a cancel.
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
    int index_ = 0;
    std::string name_;
    std::vector<std::string> notes_;
    std::vector<bool> handled_;
    std::chrono::steady_clock::time_point last_turn_ = std::chrono::steady_clock::now();
};

} // namespace pelmio
