#include "render/batch_print_runner.h"

#include <QCoreApplication>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QPageLayout>
#include <QPainter>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "core/base/log.h"
#include "core/base/number_format.h"
#include "dxf/document/layouts.h"
#include "modules/io/dwg/dwg_errors.h"
#include "modules/io/files/file_steps.h"
#include "modules/io/jww_reader/jww_paper.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "render/heavy_scene/heavy_scene.h"

namespace pelmio {

namespace bp = batch_print;

/// A failure that stops the whole run; its text is shown unchanged.
class BatchPrintRunner::Fatal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One row ready to be planned and painted.
struct BatchPrintRunner::Prepared {
    std::shared_ptr<const dxf::Document> doc;
    std::unique_ptr<QGraphicsScene> scene;
    std::optional<print_frame::Bbox> extent;
    std::optional<print_frame::PrintFrame> frame;
};

namespace {

using Clock = std::chrono::steady_clock;

/// When a turn is quick, the window turns its event loop at the first chance
/// once this has passed since the last turn: progress is reported at its own
/// pace (TICK_SECONDS), the events are processed more often. It is a quarter
/// of the twenty milliseconds the window may wait outside the painting of a
/// page, since what comes before the next turn may add more than that: a
/// step of the drawing between two chances (the end of making the items, a
/// dozen milliseconds), or, waiting on the reader or the freeing thread
/// whose threads fill the cores, a wake-up a scheduler tick late.
constexpr double PUMP_SECONDS = 0.005;

/// Whether a page begun with layout `a` is the page `b` asks for: the same
/// size, and painting starting at the same place (the PDF writer fixes both
/// when the page begins). Fields that change neither, such as the minimum
/// margins, may differ.
bool same_page(const QPageLayout& a, const QPageLayout& b, int dpi) {
    return a.fullRectPoints() == b.fullRectPoints() && a.mode() == b.mode() &&
           a.paintRectPixels(dpi) == b.paintRectPixels(dpi);
}

/// The niceness the reading runs at. The reader's threads fill every core;
/// at the window thread's own weight, the window, woken to turn, waited up
/// to a scheduler tick and more for a core (waits of 13 to 16 ms against the
/// 5 ms asked for); five steps down, it gets one at once, and the reading
/// loses nothing while the window sleeps.
constexpr int READER_NICENESS = 5;

/// Puts the calling thread, and the threads it starts from then on, below the window thread.
void yield_to_window() {
#ifdef __linux__
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), READER_NICENESS) != 0)
        log_line("batch_print", std::string("the reader keeps the window's priority: ") + std::strerror(errno));
#endif
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string grouped(double n) { return format_thousands(n, 0); }

std::string stem_of(const std::string& path) { return utf8_from_path(path_from_utf8(path).stem()); }
std::string file_name_of(const std::string& path) { return utf8_from_path(path_from_utf8(path).filename()); }

/// The state the loader thread shares with the window thread.
struct LoadState {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool dropped = false;
    std::unique_ptr<dxf::Document> doc;
    std::exception_ptr error;
};

/// A PDF is written beside its place under a temporary name and renamed into
/// place only when it is complete, so a run that cannot finish leaves the
/// user's older file as it was.
class PdfOutput {
public:
    explicit PdfOutput(const std::string& path) : final_(path) {
        const std::optional<std::filesystem::path> temp = new_temp(path_from_utf8(path).parent_path());
        temp_ = temp ? utf8_from_path(*temp) : path;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(temp_));
        printer.setDocName(QString::fromStdString(stem_of(path)));
    }
    ~PdfOutput() {
        if (!kept_ && temp_ != final_) remove_quiet(path_from_utf8(temp_));
    }
    PdfOutput(const PdfOutput&) = delete;
    PdfOutput& operator=(const PdfOutput&) = delete;
    /// Puts the finished file in place; false (and the temporary file gone) when it cannot.
    bool keep() {
        if (temp_ == final_) return kept_ = true;
        try {
            replace_retry(path_from_utf8(temp_), path_from_utf8(final_));
            kept_ = true;
        } catch (const std::exception& e) {
            log_line("batch_print", "the PDF could not be put in place: " + std::string(e.what()));
        }
        return kept_;
    }
    /// The file being written: the temporary one until `keep`.
    const std::string& written_path() const { return temp_; }
    QPrinter printer{QPrinter::HighResolution};

private:
    std::string final_;
    std::string temp_;
    bool kept_ = false;
};

} // namespace

BatchPrintRunner::BatchPrintRunner(std::vector<bp::BatchItem> items, bp::BatchSettings settings, std::string out_path,
                                   std::string out_dir)
    : items_(std::move(items)),
      settings_(std::move(settings)),
      out_path_(std::move(out_path)),
      out_dir_(std::move(out_dir)) {
    pump = [] { QCoreApplication::processEvents(); };
    loader = [](const std::string& path, const LoadCancelTest& cancel) { return load_dxf(path, cancel); };
    paint_page = [](QPainter& painter, QPrinter& printer, QGraphicsScene& scene, const PrintPageRequest& request) {
        paint_print_page(painter, printer, scene, request);
    };
}

void BatchPrintRunner::report(const std::string& phase, const std::string& detail, double fraction) {
    if (progress) {
        try {
            progress(index_, static_cast<int>(items_.size()), name_, phase, detail, fraction);
        } catch (const std::exception& e) {
            log_line("batch_print", std::string("進み具合を表示できません: ") + e.what());
        }
    }
    turn_window();
}

void BatchPrintRunner::turn_window() {
    if (pump) pump();
    last_turn_ = Clock::now();
}

std::chrono::duration<double> BatchPrintRunner::until_next_turn() const {
    return std::chrono::duration<double>(
        std::max(0.0, PUMP_SECONDS - std::chrono::duration<double>(Clock::now() - last_turn_).count()));
}

void BatchPrintRunner::check_cancel() const {
    if (*cancelled_) throw BatchPrintCancelled();
}

void BatchPrintRunner::begin_row(int index) {
    index_ = index;
    name_ = items_[static_cast<std::size_t>(index)].name();
    notes_.clear();
}

std::shared_ptr<const dxf::Document> BatchPrintRunner::load_row(const bp::BatchItem& item) {
    if (item.doc) return item.doc;
    std::error_code error;
    if (item.path.empty() || !std::filesystem::is_regular_file(path_from_utf8(item.path), error))
        throw std::filesystem::filesystem_error("load", path_from_utf8(item.path),
                                                std::make_error_code(std::errc::no_such_file_or_directory));
    report(PHASE_LOAD, "", 0.02);
    const LoadCancelTest cancel = [flag = cancelled_] { return flag->load(); };
    if (!threaded) {
        try {
            return loader(item.path, cancel);
        } catch (const DwgCancelled&) {
            throw BatchPrintCancelled();
        }
    }
    auto state = std::make_shared<LoadState>();
    std::thread([state, path = item.path, read = loader, cancel] {
        yield_to_window();
        std::unique_ptr<dxf::Document> doc;
        std::exception_ptr failure;
        try {
            doc = read(path, cancel);
        } catch (...) { // boundary: the loader thread hands every failure to the window thread
            failure = std::current_exception();
        }
        std::lock_guard lock(state->mutex);
        if (!state->dropped) state->doc = std::move(doc);
        state->error = failure;
        state->done = true;
        state->changed.notify_all();
    }).detach();
    const Clock::time_point started = Clock::now();
    Clock::time_point reported = started;
    std::unique_lock lock(state->mutex);
    while (!state->done) {
        state->changed.wait_for(lock, until_next_turn(), [&state] { return state->done; });
        if (state->done) break;
        if (*cancelled_) {
            state->dropped = true;
            state->doc.reset();
            throw BatchPrintCancelled();
        }
        lock.unlock();
        if (seconds_since(reported) >= TICK_SECONDS) {
            report(PHASE_LOAD, std::to_string(static_cast<int>(seconds_since(started))) + " 秒", 0.02);
            reported = Clock::now();
        } else {
            turn_window();
        }
        lock.lock();
    }
    if (state->error) {
        try {
            std::rethrow_exception(state->error);
        } catch (const DwgCancelled&) {
            throw BatchPrintCancelled();
        }
    }
    if (!state->doc) throw std::runtime_error("図面を読み込めませんでした。");
    return std::shared_ptr<const dxf::Document>(std::move(state->doc));
}

BatchPrintRunner::Prepared BatchPrintRunner::prepare_row(const bp::BatchItem& item) {
    Prepared row;
    row.doc = load_row(item);
    check_cancel();
    std::size_t count = 0;
    try {
        count = row.doc->modelspace().size();
    } catch (const std::exception& e) {
        log_line("batch_print", std::string("the entities could not be counted: ") + e.what());
    }
    report(PHASE_DRAW, "0 / " + grouped(static_cast<double>(count)) + " 図形", 0.3);
    const double total = std::max<std::size_t>(1, count);
    std::size_t calls = 0;
    Clock::time_point last = Clock::now();
    double gap = TICK_SECONDS;
    double pump_gap = PUMP_SECONDS;
    // Progress is reported at the tick's pace; in between, and in the work
    // around the entities, the window's events are processed at least every
    // PUMP_SECONDS, or four times what processing them took when that is slow.
    const auto turn = [&] {
        if (seconds_since(last_turn_) < pump_gap) return;
        const Clock::time_point before = Clock::now();
        if (seconds_since(last) >= gap) {
            report(PHASE_DRAW, grouped(static_cast<double>(calls)) + " / " + grouped(static_cast<double>(count)) + " 図形",
                   0.3 + 0.4 * std::min(1.0, calls / total));
            last = Clock::now();
            gap = std::clamp(4 * std::chrono::duration<double>(last - before).count(), TICK_SECONDS, MAX_TICK_SECONDS);
        } else {
            turn_window();
        }
        pump_gap = std::clamp(4 * std::chrono::duration<double>(last_turn_ - before).count(), PUMP_SECONDS,
                              MAX_TICK_SECONDS);
        check_cancel();
    };
    const auto tick = [&] {
        if (++calls % 32 == 0) turn();
    };
    const ShownInput shown = item.shown ? ShownInput(*item.shown) : ShownInput();
    row.scene = render_to_print_scene(*row.doc, QStringLiteral("#FFFFFF"), nullptr, tick, shown, TaggedStyle{}, turn);
    check_cancel();
    row.extent = scene_bbox(*row.doc, *row.scene);
    row.frame = saved_frame(item, *row.doc);
    return row;
}

std::optional<print_frame::Bbox> BatchPrintRunner::scene_bbox(const dxf::Document& doc, QGraphicsScene& scene) {
    if (const std::optional<JwwStats> stats = jww_stats(doc)) {
        try {
            std::vector<Box> boxes;
            for (const QGraphicsItem* item : scene.items()) {
                const QRectF r = item->sceneBoundingRect();
                boxes.push_back(Box{r.left(), r.top(), r.right(), r.bottom()});
            }
            if (const std::optional<Box> paper = paper_fit_extent(boxes, stats))
                return print_frame::Bbox{paper->xmin, paper->ymin, paper->xmax, paper->ymax};
        } catch (const std::exception& e) {
            log_line("batch_print", std::string("JWW の用紙の内側を決められません: ") + e.what());
        }
    }
    const QRectF r = scene.itemsBoundingRect();
    const std::optional<print_frame::Bbox> box = print_frame::Bbox{r.left(), r.top(), r.right(), r.bottom()};
    if (r.isNull() || !bp::bbox_is_valid(box)) return std::nullopt;
    return box;
}

std::optional<print_frame::PrintFrame> BatchPrintRunner::saved_frame(const bp::BatchItem& item,
                                                                     const dxf::Document& doc) {
    if (item.doc)
        if (const print_frame::FramePtr frame = print_frame::frame_for(&doc, print_frame::MODEL_LAYOUT)) return *frame;
    return print_frame::load(doc);
}

bp::PagePlan BatchPrintRunner::set_up_page(QPrinter& printer, const Prepared& row) {
    notes_.clear();
    bp::PagePlan plan = bp::plan_page(row.extent, settings_, row.frame);
    std::unique_ptr<PrintPageTarget> target =
        page_target ? page_target(printer) : std::make_unique<PrinterPageTarget>(printer);
    const double used = apply_print_page_setup(*target, plan.paper_mm.first, plan.paper_mm.second, plan.margin_mm);
    if (used > plan.margin_mm + 1e-6) {
        const double before = plan.margin_mm;
        plan = bp::plan_page(row.extent, settings_, row.frame, used);
        apply_print_page_setup(*target, plan.paper_mm.first, plan.paper_mm.second, plan.margin_mm);
        notes_.push_back("このプリンタは用紙の端から " + format_general(used) + " mm より内側にしか印刷できないため、余白を " +
                         format_general(before) + " mm → " + format_general(used) + " mm にしました。");
    }
    const QSizeF page = printer.pageLayout().fullRectPoints().size() * (25.4 / 72.0);
    if (page.isValid() && (std::abs(page.width() - plan.paper_mm.first) > 1.0 ||
                           std::abs(page.height() - plan.paper_mm.second) > 1.0)) {
        notes_.push_back("用紙 " + plan.paper + "（" + format_general(plan.paper_mm.first) + "×" +
                         format_general(plan.paper_mm.second) + " mm）を指定しましたが、プリンタの用紙は " +
                         std::to_string(std::lround(page.width())) + "×" + std::to_string(std::lround(page.height())) +
                         " mm です。プリンタがこの用紙を使えるか確かめてください。");
    }
    // The mode is the run's: set before the first page, it is left alone on a
    // printer that is printing (Qt refuses the change there and says so).
    if (const QPrinter::ColorMode mode = settings_.mono ? QPrinter::GrayScale : QPrinter::Color;
        printer.colorMode() != mode)
        printer.setColorMode(mode);
    if (!plan.fits) notes_.emplace_back("図面の一部が印刷できる範囲の外にあります（外の部分は紙に出ません）。");
    return plan;
}

PrintPageRequest BatchPrintRunner::page_request(const bp::PagePlan& plan) const {
    PrintPageRequest request;
    request.source = QRectF(plan.source_rect.xmin, plan.source_rect.ymin, plan.source_rect.width(),
                            plan.source_rect.height());
    request.denom = plan.denom;
    request.line_scale = settings_.line_scale;
    request.pens = settings_.pen_widths_mm ? &*settings_.pen_widths_mm : nullptr;
    request.clip = true;
    request.mono = settings_.mono;
    request.object_lineweights = settings_.object_lineweights;
    return request;
}

void BatchPrintRunner::record_done(const bp::BatchItem& item, const Prepared& row, const bp::PagePlan& plan,
                                   const std::string& place, int page) {
    std::vector<std::string> notes = notes_;
    if (const std::string note = bp::paper_basis_note(row.doc.get(), plan); !note.empty()) notes.push_back(note);
    result.done.push_back({item.name(), place, page, plan.describe(), notes});
    handled_[static_cast<std::size_t>(index_)] = true;
    report(PHASE_WRITE, plan.describe(), 1.0);
}

void BatchPrintRunner::end_row(const bp::BatchItem& item, const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const BatchPrintCancelled&) {
        result.cancelled = true;
    } catch (const Fatal& e) {
        result.fatal = e.what();
    } catch (...) { // boundary: any other failure is this row's, with its reason
        result.failed.push_back({item.name(), bp::explain_error(error, item.path)});
        handled_[static_cast<std::size_t>(index_)] = true;
    }
}

void BatchPrintRunner::release(Prepared& row) {
    // The items go on the window thread; the bundles' pieces and the drawing,
    // a tenth of a second and more to free for a large drawing, on a thread
    // of their own while the window turns.
    std::unique_ptr<HeavyScene> bundles;
    if (row.scene) {
        row.scene->clear();
        if (auto* print = dynamic_cast<PrintScene*>(row.scene.get())) bundles = std::move(print->bundled);
        row.scene.reset();
    }
    const auto free_all = [](std::unique_ptr<HeavyScene> heavy, std::shared_ptr<const dxf::Document> doc) {
        heavy.reset();
        doc.reset();
#ifdef __GLIBC__
        // what was freed goes back to the system, not kept for the next row
        malloc_trim(0);
#endif
    };
    if (!threaded) return free_all(std::move(bundles), std::move(row.doc));
    std::promise<void> freed;
    std::future<void> done = freed.get_future();
    std::thread freeing;
    try {
        freeing = std::thread([&free_all, &freed, heavy = std::move(bundles), doc = std::move(row.doc)]() mutable {
            free_all(std::move(heavy), std::move(doc));
            freed.set_value();
        });
    } catch (const std::system_error& err) {
        // the function the thread was to run has gone, and with it the row
        log_line("batch_print", std::string("the row is freed on the window thread: ") + err.what());
        return free_all(nullptr, nullptr);
    }
    try {
        while (done.wait_for(until_next_turn()) != std::future_status::ready) turn_window();
    } catch (...) { // boundary: the freeing thread is joined before a failing pump's error goes on
        freeing.join();
        throw;
    }
    freeing.join();
}

void BatchPrintRunner::each_row(const std::function<void(const bp::BatchItem&, Prepared&)>& page) {
    for (int i = 0; i < static_cast<int>(items_.size()) && !*cancelled_ && result.fatal.empty(); ++i) {
        begin_row(i);
        const bp::BatchItem& item = items_[static_cast<std::size_t>(i)];
        Prepared row;
        try {
            row = prepare_row(item);
            page(item, row);
        } catch (...) { // boundary: the row's outcome decides how the run goes on
            end_row(item, std::current_exception());
        }
        release(row);
    }
}

void BatchPrintRunner::run_single_pdf() {
    if (const std::string why = bp::check_writable(out_path_); !why.empty())
        throw Fatal("PDF を書き込めません。\n" + out_path_ + "\n" + why);
    PdfOutput pdf(out_path_);
    QPainter painter;
    int pages = 0;    // pages that hold a row's drawing: the page numbers the user sees
    int written = 0;  // pages the PDF writer has begun, blank ones included
    // Qt's PDF writer holds a page's content (a hundred megabytes and more for
    // a large drawing) until the next page begins. So the next page begins
    // as soon as a page is painted, with that page's paper. When the next
    // row wants other paper, or no later row gets painted, that begun page
    // stays blank; the blank pages are taken out of the file at the end.
    std::optional<QPageLayout> begun;
    std::vector<int> blank;
    const auto new_page = [&] {
        if (!pdf.printer.newPage()) return false;
        ++written;
        return true;
    };
    const std::string no_new_page =
        "PDF に次のページを足せませんでした。\n" + out_path_ + "\n保存先の空き容量と、書き込めるかを確かめてください。";
    each_row([&](const bp::BatchItem& item, Prepared& row) {
            const bp::PagePlan plan = set_up_page(pdf.printer, row);
            report(PHASE_WRITE, plan.describe(), 0.75);
            check_cancel();
            if (written == 0) {
                if (!painter.begin(&pdf.printer)) {
                    const std::string why = bp::check_writable(out_path_);
                    throw Fatal("PDF を書き込めません。\n" + out_path_ + "\n" +
                                (why.empty() ? "保存先のフォルダがあるか・書き込めるかを確かめてください。" : why));
                }
                written = 1;
            } else if (!begun || !same_page(pdf.printer.pageLayout(), *begun, pdf.printer.resolution())) {
                if (begun) blank.push_back(written - 1);
                if (!new_page()) throw Fatal(no_new_page);
            }
            begun.reset();
            ++pages;
            std::string failure;
            try {
                paint_page(painter, pdf.printer, *row.scene, page_request(plan));
            } catch (const std::exception& e) {
                failure = e.what();
            }
            // Inside the writing of this row, which the window does not wait
            // on: it deflates the page just painted.
            bool next_begun = true;
            if (index_ + 1 < static_cast<int>(items_.size()) && !*cancelled_) {
                begun = pdf.printer.pageLayout();
                next_begun = new_page();
            }
            if (!failure.empty()) {
                // The drawing was read: the reason is the painting's alone. The
                // partial page stays and the next row takes the next page.
                result.failed.push_back({item.name(), "紙へ写す途中で失敗しました（PDF の " + std::to_string(pages) +
                                                          " ページ目は途中までの絵です）: " + failure});
                handled_[static_cast<std::size_t>(index_)] = true;
            } else {
                record_done(item, row, plan, out_path_, pages);
            }
            if (!next_begun) throw Fatal(no_new_page);
    });
    if (painter.isActive()) {
        if (begun) blank.push_back(written - 1);
        if (painter.end() && pages > 0) {
            if (result.fatal.empty()) {
                drop_blank_pages(pdf.written_path(), blank);
                if (pdf.keep()) result.outputs.push_back(out_path_);
            }
        } else if (result.fatal.empty()) {
            result.fatal = "PDF を最後まで書き込めませんでした。\n" + out_path_ + "\n保存先の空き容量と、書き込めるかを確かめてください。";
        }
    }
}

void BatchPrintRunner::drop_blank_pages(const std::string& path, const std::vector<int>& blank) {
    if (blank.empty()) return;
    try {
        pdf_backend::remove_pages(path, blank);
    } catch (const std::exception& e) {
        // The pages painted are all there: the file is kept, and the report says what is off.
        log_line("batch_print", std::string("the blank pages stay in the PDF: ") + e.what());
        if (!result.done.empty())
            result.done.back().notes.push_back("PDF から白紙のページを " + std::to_string(blank.size()) +
                                               " 枚取り除けませんでした（ページ番号はその分ずれます）。");
    }
}

void BatchPrintRunner::run_per_row() {
    const bool to_printer = settings_.output == bp::OUTPUT_PRINTER;
    std::vector<std::string> paths;
    if (!to_printer) {
        std::error_code error;
        if (!std::filesystem::is_directory(path_from_utf8(out_dir_), error))
            throw Fatal("保存先のフォルダがありません: " + out_dir_);
        std::vector<std::string> names;
        for (const bp::BatchItem& item : items_) names.push_back(item.path.empty() ? item.name() : item.path);
        paths = bp::plan_output_paths(names, out_dir_, settings_.overwrite);
    }
    each_row([&](const bp::BatchItem& item, Prepared& row) {
            std::unique_ptr<QPrinter> printer;
            std::unique_ptr<PdfOutput> pdf;
            std::string place;
            QPrinter* device = nullptr;
            if (to_printer) {
                printer = printer_factory(index_, item.name());
                if (!printer) throw Fatal("プリンタを使えません（プリンタが選ばれていません）。");
                printer->setDocName(QString::fromStdString(item.name()));
                place = printer->printerName().isEmpty() ? std::string("選んだプリンタ") : printer->printerName().toStdString();
                device = printer.get();
            } else {
                place = paths[static_cast<std::size_t>(index_)];
                if (const std::string why = bp::check_writable(place); !why.empty())
                    throw bp::BatchPlanError("PDF を書き込めません: " + file_name_of(place) + "\n" + why);
                pdf = std::make_unique<PdfOutput>(place);
                device = &pdf->printer;
            }
            const bp::PagePlan plan = set_up_page(*device, row);
            report(PHASE_WRITE, plan.describe(), 0.75);
            check_cancel();
            QPainter painter;
            bool printed = painter.begin(device);
            if (printed) {
                paint_page(painter, *device, *row.scene, page_request(plan));
                printed = painter.end();
            }
            if (printed && pdf) printed = pdf->keep();
            if (!printed) {
                if (to_printer) throw bp::BatchPlanError("プリンタへ送れませんでした（プリンタの電源・接続・用紙を確かめてください）。");
                const std::string why = bp::check_writable(place);
                throw bp::BatchPlanError("PDF を書き込めません: " + file_name_of(place) + "\n" +
                                         (why.empty() ? "保存先に書き込めるかを確かめてください。" : why));
            }
            if (!to_printer) result.outputs.push_back(place);
            record_done(item, row, plan, place, 1);
    });
}

bp::BatchResult BatchPrintRunner::run() {
    result = bp::BatchResult{};
    result.total = static_cast<int>(items_.size());
    result.output_mode = settings_.output;
    handled_.assign(items_.size(), false);
    std::vector<std::string> problems = settings_.problems();
    if (items_.empty()) problems.insert(problems.begin(), "出す図面がありません。一覧に図面を足してください。");
    if (settings_.output == bp::OUTPUT_SINGLE_PDF && out_path_.empty())
        problems.emplace_back("まとめた PDF の保存先が決まっていません。");
    if (settings_.output == bp::OUTPUT_PER_FILE_PDF && out_dir_.empty())
        problems.emplace_back("PDF の保存先のフォルダが決まっていません。");
    if (settings_.output == bp::OUTPUT_PRINTER && !printer_factory) problems.emplace_back("プリンタが決まっていません。");
    if (!problems.empty()) {
        for (std::size_t i = 0; i < problems.size(); ++i) result.fatal += (i ? "\n" : "") + problems[i];
    } else {
        try {
            if (settings_.output == bp::OUTPUT_SINGLE_PDF)
                run_single_pdf();
            else
                run_per_row();
        } catch (const Fatal& e) {
            result.fatal = e.what();
        }
    }
    bool left = false;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (!handled_[i]) {
            result.not_run.push_back(items_[i].name());
            left = true;
        }
    if (*cancelled_ && left) result.cancelled = true;
    if (!left) result.cancelled = false;
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    return result;
}

} // namespace pelmio
