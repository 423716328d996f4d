#include "modules/pdf/pdf_backend/pdf_backend.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <algorithm>
#include <array>
#include <cctype>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/base/log.h"
#include "core/base/user_error.h"
#include "dxf/io/buffers.h"
#include "dxf/io/codec.h"
#include "modules/io/files/safe_write.h"
#include "modules/pdf/pdf_backend/budgets.h"
#include "modules/pdf/pdf_backend/content_scan.h"
#include "modules/pdf/pdf_backend/engine_device.h"
#include "modules/pdf/pdf_backend/image_page.h"
#include "modules/pdf/pdf_backend/page_geometry.h"
#include "modules/pdf/pdf_backend/split_device.h"
#include "modules/pdf/pdf_backend/text_lines.h"

namespace pelmio::pdf_backend {

namespace {

constexpr const char* TAG = "pdf";

// ---- engines: a base context with its own locks, a clone for each thread ----

void log_warning(void*, const char* message) { log_line(TAG, message); }
/// Errors are reported once, by the code that catches them.
void quiet(void*, const char*) {}

} // namespace

/// One engine: a base context whose clones share its locks, resource store,
/// glyph cache and fonts. Every allocation and every reference count of the
/// engine goes through its first lock, so threads on one engine queue for
/// each other; an engine of their own lets pages converted side by side
/// run apart.
struct Engine {
    std::array<std::mutex, FZ_LOCK_MAX> mutexes;
    fz_locks_context locks{this, &Engine::lock, &Engine::unlock};
    // every allocation is charged to the job of the thread that makes it
    fz_alloc_context alloc{nullptr, detail::counted_malloc, detail::counted_realloc, detail::counted_free};
    fz_context* base = nullptr;

    Engine() {
        base = fz_new_context(&alloc, &locks, FZ_STORE_DEFAULT);
        if (!base) return;
        fz_set_warning_callback(base, log_warning, nullptr);
        fz_set_error_callback(base, quiet, nullptr);
    }
    // Only the last owner drops it: documents and thread clones own their engine.
    ~Engine() {
        if (base) fz_drop_context(base);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    static void lock(void* user, int n) { static_cast<Engine*>(user)->mutexes[static_cast<std::size_t>(n)].lock(); }
    static void unlock(void* user, int n) {
        static_cast<Engine*>(user)->mutexes[static_cast<std::size_t>(n)].unlock();
    }
};

namespace {

/// The engine the process shares. It lives as long as the process: clones
/// of threads that end after static destruction still lean on it.
const std::shared_ptr<Engine>& shared_engine() {
    static const auto* instance = new std::shared_ptr<Engine>(std::make_shared<Engine>());
    return *instance;
}

/// A thread's clones of the engines it used, and the engine an EngineScope chose for it.
struct ThreadEngines {
    struct Clone {
        std::shared_ptr<Engine> engine;
        fz_context* ctx = nullptr;
    };
    std::shared_ptr<Engine> chosen;
    std::vector<Clone> clones;

    ThreadEngines() = default;
    ThreadEngines(const ThreadEngines&) = delete;
    ThreadEngines& operator=(const ThreadEngines&) = delete;
    ~ThreadEngines() {
        for (Clone& c : clones) fz_drop_context(c.ctx);  // before the engines they lean on
    }

    fz_context* clone_of(const std::shared_ptr<Engine>& engine) {
        for (const Clone& c : clones)
            if (c.engine == engine) return c.ctx;
        // A clone that alone still holds its engine serves nothing any more:
        // no document, scope or picture uses that engine.
        std::erase_if(clones, [](Clone& c) {
            if (c.engine.use_count() > 1) return false;
            fz_drop_context(c.ctx);
            return true;
        });
        if (!engine->base) return nullptr;
        clones.reserve(clones.size() + 1);  // no clone is left without its entry
        fz_context* ctx = fz_clone_context(engine->base);
        if (!ctx) return nullptr;
        fz_set_warning_callback(ctx, log_warning, nullptr);
        fz_set_error_callback(ctx, quiet, nullptr);
        clones.push_back({engine, ctx});
        return ctx;
    }
};

ThreadEngines& thread_engines() {
    thread_local ThreadEngines engines;
    return engines;
}

/// The engine new documents and pictures of this thread use.
std::shared_ptr<Engine> current_engine() {
    const std::shared_ptr<Engine>& chosen = thread_engines().chosen;
    return chosen ? chosen : shared_engine();
}

/// This thread's context of `engine`.
fz_context* context(const std::shared_ptr<Engine>& engine) {
    (void)engine_name();
    fz_context* ctx = thread_engines().clone_of(engine);
    if (!ctx) throw UserError("PDF を読む準備ができませんでした（メモリが足りない可能性があります）。");
    return ctx;
}

} // namespace

PrivateEngine::PrivateEngine() : _engine(std::make_shared<Engine>()) {}

EngineScope::EngineScope(const PrivateEngine& engine) : _previous(thread_engines().chosen) {
    thread_engines().chosen = engine._engine;
}

EngineScope::~EngineScope() { thread_engines().chosen = std::move(_previous); }

namespace {

/// The message of the error just caught, copied before the engine forgets it.
void remember(fz_context* ctx, char (&buffer)[512]) {
    std::strncpy(buffer, fz_caught_message(ctx), sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
}

std::optional<Rect> box_entry(fz_context* ctx, pdf_obj* page, pdf_obj* key) {
    pdf_obj* value = pdf_dict_get_inheritable(ctx, page, key);
    if (!pdf_is_array(ctx, value) || pdf_array_len(ctx, value) < 4) return std::nullopt;
    const fz_rect r = pdf_to_rect(ctx, value);
    return Rect{std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1)};
}

fz_matrix to_fz(const Matrix& m) {
    return fz_make_matrix(static_cast<float>(m.a), static_cast<float>(m.b), static_cast<float>(m.c),
                          static_cast<float>(m.d), static_cast<float>(m.e), static_cast<float>(m.f));
}

} // namespace

double zoom_within(double width_pt, double height_pt, double dpi, double max_pixels) {
    double zoom = dpi / 72.0;
    const double pixels = width_pt * zoom * height_pt * zoom;
    if (pixels > max_pixels && pixels > 0) zoom *= std::sqrt(max_pixels / pixels);
    return zoom;
}

std::string requested_engine(const char* value) {
    std::string name = value ? value : "";
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    name.erase(name.begin(), std::find_if_not(name.begin(), name.end(), blank));
    name.erase(std::find_if_not(name.rbegin(), name.rend(), blank).base(), name.end());
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name.empty() ? "mupdf" : name;
}

std::string_view engine_name() {
    static const std::string chosen = [] {
        const std::string asked = requested_engine(std::getenv("PELMIO_PDF_BACKEND"));
        if (asked != "mupdf")
            log_line(TAG, "PELMIO_PDF_BACKEND asks for \"" + asked +
                              "\", which this build does not have; MuPDF reads PDF files");
        return std::string("mupdf");
    }();
    return chosen;
}

// ---- document and page state ----

struct DocumentState {
    /// The engine the document was opened in; its pages are read, drawn and
    /// dropped in it, on whichever thread asks.
    std::shared_ptr<Engine> engine;
    pdf_document* doc = nullptr;
    std::string path;
    int pages = 0;
    bool closed = false;
    std::map<int, std::shared_ptr<PageState>> cache;
    /// The engine's reading of each layer's /Name → the name as the file means it.
    std::optional<std::unordered_map<std::string, std::string>> layer_names;
};

/// What one run of the page's contents gives: its paths, image boxes and
/// raw characters together.
struct PageRecords {
    std::vector<Drawing> drawings;
    std::vector<ImageBox> images;
    std::vector<CharRecord> chars;
};

/// A picture being drawn on a thread of its own from a record of the page.
/// Its outcome comes back as values. The drawing thread shares it, so that
/// a drawing that does not stop when told (one stroke of a hostile page can
/// take the engine minutes) can be let go instead of waited for.
struct PendingPicture {
    double zoom = 0;
    double min_line_px = 0;
    int memory_slot = 0;  ///< the job whose memory the drawing uses
    std::shared_ptr<Engine> engine;  ///< the page's, which the record belongs to
    fz_cookie cookie{};
    Pixmap picture;
    std::string error;  ///< why no picture was made; empty when it was
    std::atomic<bool> finished{false};  ///< the drawing thread is done with the job
    std::thread worker;

    /// Called by the drawing thread as its last touch of the job.
    void mark_finished() {
        {
            std::lock_guard lock(_done_mutex);
            finished = true;
        }
        _done.notify_all();
    }
    /// Waits until the drawing is done or `step` has passed; true when done.
    /// A waiter wakes as the drawing ends, not at the end of a polling step,
    /// which on a small page was a fifth of the conversion's time.
    bool wait_finished(std::chrono::milliseconds step) {
        std::unique_lock lock(_done_mutex);
        return _done.wait_for(lock, step, [this] { return finished.load(); });
    }

    PendingPicture() = default;
    PendingPicture(const PendingPicture&) = delete;
    PendingPicture& operator=(const PendingPicture&) = delete;
    ~PendingPicture() {
        // the owner joins or lets go before it drops its share; a thread that
        // was let go drops the last share itself and is not joinable
        if (!worker.joinable() || worker.get_id() == std::this_thread::get_id()) return;
        cookie.abort = 1;
        worker.join();
    }

private:
    std::mutex _done_mutex;
    std::condition_variable _done;
};

/// How long a drawing told to stop is waited for before it is let go.
constexpr auto STOP_WAIT = std::chrono::milliseconds(300);

/// Stops `job`'s drawing: joined when it ends within STOP_WAIT, else let go
/// to finish on its own (its record and picture are its own, not the page's).
void stop_picture(std::shared_ptr<PendingPicture>& job) {
    if (!job) return;
    job->cookie.abort = 1;
    const auto until = std::chrono::steady_clock::now() + STOP_WAIT;
    while (std::chrono::steady_clock::now() < until && !job->wait_finished(std::chrono::milliseconds(5))) {
    }
    if (job->worker.joinable()) {
        if (job->finished.load()) {
            job->worker.join();
        } else {
            log_line(TAG, "a picture of a page did not stop when told; it is left to finish on its own");
            job->worker.detach();
        }
    }
    job.reset();
}

struct PageState {
    std::shared_ptr<DocumentState> document;
    int index = 0;
    pdf_page* page = nullptr;
    Rect box;  ///< page box in user space, y up
    double w = 0;
    double h = 0;
    int rotation = 0;
    /// The page's records, read on the first question about any of them. A
    /// conversion asks for the paths, the text and the image boxes at
    /// different stages, some twice; interpreting a dense page's contents is
    /// most of what each answer costs, and every run gives the same records.
    mutable std::shared_ptr<const PageRecords> records;
    /// The picture begun ahead of its question, if any.
    mutable std::shared_ptr<PendingPicture> pending;
    /// Whether the content streams were counted against the budgets.
    mutable bool contents_checked = false;
};

namespace {

/// Layer `i` of the array: the engine's reading of its /Name and the raw bytes.
bool read_layer_name(fz_context* ctx, pdf_obj* ocgs, int i, const char*& seen, const char*& raw, std::size_t& len) {
    bool ok = false;
    fz_var(ok);
    fz_try(ctx) {
        pdf_obj* name = pdf_dict_get(ctx, pdf_array_get(ctx, ocgs, i), PDF_NAME(Name));
        if (pdf_is_string(ctx, name)) {
            seen = pdf_to_text_string(ctx, name);
            raw = pdf_to_str_buf(ctx, name);
            len = pdf_to_str_len(ctx, name);
            ok = true;
        }
    }
    fz_catch(ctx) { ok = false; }
    return ok;
}

/// The engine decodes unmarked layer names as PDFDocEncoding, which garbles
/// the code page 932 names Japanese CAD programs write; each name is read
/// again from its raw bytes, once a document.
const std::unordered_map<std::string, std::string>& layer_names(DocumentState& d) {
    if (d.layer_names) return *d.layer_names;
    d.layer_names.emplace();
    fz_context* ctx = context(d.engine);
    // Only C calls inside the try block: leaving it by a long jump skips destructors.
    struct Pair {
        const char* seen;
        const char* raw;
        std::size_t raw_len;
    };
    std::vector<Pair> pairs;
    pairs.reserve(64);
    pdf_obj* ocgs = nullptr;
    int count = 0;
    fz_var(ocgs);
    fz_var(count);
    fz_try(ctx) {
        ocgs = pdf_dict_getp(ctx, pdf_trailer(ctx, d.doc), "Root/OCProperties/OCGs");
        count = pdf_is_array(ctx, ocgs) ? pdf_array_len(ctx, ocgs) : 0;
    }
    fz_catch(ctx) { count = 0; }
    for (int i = 0; i < count; ++i) {
        Pair p{};
        if (read_layer_name(ctx, ocgs, i, p.seen, p.raw, p.raw_len)) pairs.push_back(p);
    }
    for (const Pair& p : pairs) {
        const std::string decoded = decode_pdf_text_string(std::string_view(p.raw, p.raw_len));
        d.layer_names->emplace(p.seen, decoded);
        d.layer_names->emplace(std::string(p.raw, p.raw_len), decoded);
    }
    return *d.layer_names;
}

/// The run's transform: the engine's own page transform undone, then user
/// space into unrotated page space, then `after`.
fz_matrix run_matrix(fz_context* ctx, const PageState& p, const Matrix& after) {
    fz_rect ignored;
    fz_matrix page_ctm;
    pdf_page_transform(ctx, p.page, &ignored, &page_ctm);
    const Matrix unrotated{1, 0, 0, -1, -p.box.x0, p.box.y1};
    return fz_concat(fz_invert_matrix(page_ctm), to_fz(Matrix::concat(unrotated, after)));
}

/// Counts the page's content streams against the budgets once, before the
/// first run of any kind; throws BudgetExceeded or JobStopped.
void check_contents(const PageState& p) {
    if (p.contents_checked) return;
    fz_context* ctx = context(p.document->engine);
    scan_page_contents(ctx, p.document->doc, p.page->obj, active_budgets(), PageJob::current());
    p.contents_checked = true;
}

/// While a run lasts, a watch on another thread turns a stop or the
/// deadline of the thread's job into the engine's own abort, which its
/// interpreter checks between operators: a run of a huge content stream
/// that paints nothing still stops within a few hundredths of a second.
class RunWatch {
public:
    RunWatch(const PageJob* job, fz_cookie* cookie) {
        if (!job) return;
        try {
            _thread = std::thread([this, job, cookie] {
                std::unique_lock lock(_mutex);
                while (!_done) {
                    if (job->should_stop()) {
                        cookie->abort = 1;
                        return;
                    }
                    _wake.wait_for(lock, std::chrono::milliseconds(20));
                }
            });
        } catch (const std::system_error&) {  // error value: no thread, the device's own checks remain
            log_caught(TAG, "no watch for the page run");
        }
    }
    ~RunWatch() {
        if (!_thread.joinable()) return;
        {
            std::lock_guard lock(_mutex);
            _done = true;
        }
        _wake.notify_all();
        _thread.join();
    }
    RunWatch(const RunWatch&) = delete;
    RunWatch& operator=(const RunWatch&) = delete;

private:
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _done = false;
    std::thread _thread;
};

/// Why a run of page `p` failed, as the exception the caller gets.
[[noreturn]] void run_failed(const PageState& p, const Collector& collector, bool engine_failed, const char* error) {
    if (!collector.budget_error.empty()) throw BudgetExceeded(collector.budget_error);
    if (const PageJob* job = PageJob::current()) {
        if (job->memory_hit()) throw BudgetExceeded(job->memory_message());
        job->checkpoint();
    }
    throw UserError("PDF のページ " + std::to_string(p.index + 1) + " を読めませんでした（" +
                    (engine_failed ? std::string(error) : std::string("メモリ不足")) + "）。");
}

/// Runs the page's contents, every layer shown, through a collecting device.
void collect(const PageState& p, Collector& collector) {
    check_contents(p);
    fz_context* ctx = context(p.document->engine);
    collector.page = Rect{0, 0, p.w, p.h};
    collector.budgets = &active_budgets();
    collector.job = PageJob::current();
    if (collector.want_layers) collector.layer_names = &layer_names(*p.document);
    fz_device* dev = nullptr;
    char error[512] = "";
    bool failed = false;
    fz_cookie cookie{};
    const RunWatch watch(collector.job, &cookie);
    fz_var(dev);
    fz_try(ctx) {
        dev = new_collecting_device(ctx, &collector);
        // no usage: layers off by default are read too
        pdf_run_page_contents_with_usage(ctx, p.page, dev, run_matrix(ctx, p, Matrix{}), nullptr, &cookie);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) { fz_drop_device(ctx, dev); }
    fz_catch(ctx) {
        remember(ctx, error);
        failed = true;
    }
    if (failed || collector.failed || cookie.abort) run_failed(p, collector, failed, error);
}

/// The page's paths, image boxes and raw characters, from one run kept on the page.
const PageRecords& records_of(const PageState& p) {
    if (p.records) return *p.records;
    Collector c;
    c.want_drawings = true;
    c.want_images = true;
    c.want_chars = true;
    c.want_layers = true;
    c.drawings.reserve(4096);
    collect(p, c);
    auto kept = std::make_shared<PageRecords>();
    kept->drawings = std::move(c.drawings);
    kept->images = std::move(c.images);
    kept->chars = std::move(c.chars);
    p.records = std::move(kept);
    return *p.records;
}

} // namespace

// ---- PdfDocument ----

PdfDocument open(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::path(path), ec))
        throw UserError("PDF ファイルが見つかりません: " + path);
    std::shared_ptr<Engine> engine = current_engine();
    fz_context* ctx = context(engine);
    pdf_document* doc = nullptr;
    int pages = 0;
    bool locked = false;
    char error[512] = "";
    bool failed = false;
    fz_var(doc);
    fz_var(pages);
    fz_var(locked);
    fz_try(ctx) {
        doc = pdf_open_document(ctx, path.c_str());
        locked = pdf_needs_password(ctx, doc) != 0;
        if (!locked) pages = pdf_count_pages(ctx, doc);
    }
    fz_catch(ctx) {
        remember(ctx, error);
        failed = true;
    }
    if (failed || locked) {
        if (doc) fz_drop_document(ctx, &doc->super);
        if (locked) throw UserError("パスワードで保護された PDF は開けません: " + path);
        throw UserError("PDF ファイルを開けませんでした: " + path + "（" + error + "）");
    }
    auto state = std::make_shared<DocumentState>();
    state->engine = std::move(engine);
    state->doc = doc;
    state->path = path;
    state->pages = pages;
    return PdfDocument(std::move(state));
}

PdfDocument& PdfDocument::operator=(PdfDocument&& other) noexcept {
    if (this != &other) {
        close();
        _state = std::move(other._state);
    }
    return *this;
}

PdfDocument::~PdfDocument() { close(); }

int PdfDocument::page_count() const {
    if (!_state || _state->closed) throw std::logic_error("page count of a closed PDF document");
    return _state->pages;
}

bool PdfDocument::is_closed() const { return !_state || _state->closed; }

std::size_t PdfDocument::cached_pages() const { return _state ? _state->cache.size() : 0; }

PdfPage PdfDocument::load_page(int index) {
    if (!_state || _state->closed) throw std::logic_error("page of a closed PDF document");
    if (index < 0 || index >= _state->pages)
        throw UserError("PDF にページ " + std::to_string(index + 1) + " はありません（全 " +
                        std::to_string(_state->pages) + " ページ）。");
    if (auto it = _state->cache.find(index); it != _state->cache.end()) return PdfPage(it->second);

    fz_context* ctx = context(_state->engine);
    pdf_page* page = nullptr;
    std::optional<Rect> media;
    std::optional<Rect> crop;
    int rotate = 0;
    char error[512] = "";
    bool failed = false;
    fz_var(page);
    fz_var(rotate);
    fz_try(ctx) {
        page = pdf_load_page(ctx, _state->doc, index);
        rotate = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(Rotate)));
    }
    fz_catch(ctx) {
        remember(ctx, error);
        failed = true;
    }
    if (failed) throw UserError("PDF のページ " + std::to_string(index + 1) + " を読めませんでした（" + error + "）。");
    // box_entry makes optionals, so it runs outside the try block; its
    // calls on an already loaded dictionary do not throw
    media = box_entry(ctx, page->obj, PDF_NAME(MediaBox));
    crop = box_entry(ctx, page->obj, PDF_NAME(CropBox));

    auto state = std::make_shared<PageState>();
    state->document = _state;
    state->index = index;
    state->page = page;
    state->box = page_box(media, crop);
    state->w = state->box.width();
    state->h = state->box.height();
    state->rotation = normalised_rotation(rotate);
    _state->cache.emplace(index, state);
    return PdfPage(std::move(state));
}

void PdfDocument::close() noexcept {
    if (!_state || _state->closed) return;
    fz_context* ctx = nullptr;
    try {
        ctx = context(_state->engine);
    } catch (const UserError&) {  // error value: without a context the handles can only be left
        log_caught(TAG, "closing " + _state->path);
    }
    for (auto& [index, page] : _state->cache) {
        stop_picture(page->pending);  // a picture still being drawn is stopped before its page goes
        if (ctx && page->page) fz_drop_page(ctx, &page->page->super);
        page->page = nullptr;
        page->records.reset();
        page->document.reset();  // the page handle no longer keeps the document state alive
    }
    _state->cache.clear();
    if (ctx && _state->doc) fz_drop_document(ctx, &_state->doc->super);
    _state->doc = nullptr;
    _state->closed = true;
}

// ---- PdfPage ----

const PageState& PdfPage::live() const {
    if (!_state || !_state->page || !_state->document || _state->document->closed)
        throw std::logic_error("PDF page used after its document was closed");
    return *_state;
}

int PdfPage::index() const { return live().index; }

Rect PdfPage::rect() const {
    const PageState& p = live();
    return display_rect(p.rotation, p.w, p.h);
}

int PdfPage::rotation() const { return live().rotation; }

Matrix PdfPage::rotation_matrix() const {
    const PageState& p = live();
    return pdf_backend::rotation_matrix(p.rotation, p.w, p.h);
}

std::vector<Drawing> PdfPage::get_drawings() const { return records_of(live()).drawings; }

std::shared_ptr<const std::vector<Drawing>> PdfPage::shared_drawings() const {
    const PageState& p = live();
    records_of(p);
    // shares the ownership of all the records, so the paths outlive a close
    return {p.records, &p.records->drawings};
}

std::vector<ImageBox> PdfPage::get_image_info() const { return records_of(live()).images; }

std::vector<CharRecord> PdfPage::chars(TextKind kind) const { return kept_chars(records_of(live()).chars, kind); }

std::string PdfPage::get_text() const {
    std::string text;
    for (const CharRecord& c : chars(TextKind::dict)) text += c.text;
    return text;
}

TextDict PdfPage::get_text_dict(TextKind kind) const { return text_dict(chars(kind), live().rotation); }

Pixmap PdfPage::get_pixmap(std::optional<Matrix> matrix, bool, std::optional<double> dpi) const {
    double zoom = 1.0;
    if (matrix) zoom = matrix->a == 0 ? 1.0 : matrix->a;
    if (dpi && *dpi != 0) zoom = *dpi / 72.0;
    return render(zoom, 0.0);
}

Pixmap PdfPage::get_pixmap_min_line(const Matrix& matrix, double min_line_px) const {
    const double zoom = matrix.a == 0 ? 1.0 : matrix.a;
    const PageState& p = live();
    if (p.pending && p.pending->zoom == zoom && p.pending->min_line_px == min_line_px) {
        std::shared_ptr<PendingPicture> job = std::move(p.pending);
        // waited for in short steps, so that the page job's stop or deadline
        // ends the drawing instead of waiting for it
        if (const PageJob* owner = PageJob::current()) {
            while (!job->wait_finished(std::chrono::milliseconds(10))) {
                if (owner->should_stop()) {
                    stop_picture(job);
                    owner->checkpoint();
                }
            }
        }
        job->worker.join();
        if (job->error.empty()) return std::move(job->picture);
        log_line(TAG, "the picture drawn ahead failed (" + job->error + "); the page is drawn again");
    }
    return render(zoom, min_line_px);
}

std::pair<int, int> PdfPage::picture_size(double zoom) const {
    const PageState& p = live();
    const Rect shown = display_rect(p.rotation, p.w, p.h);
    // The engine keeps page boxes in single precision: a scan's box of
    // exactly its pixels at its dpi (4961 px at 300 dpi is 1190.64 pt) reads
    // back a few millionths of a pixel larger and must not gain a column.
    const double wpx = std::ceil(shown.width() * std::abs(zoom) - 1e-3);
    const double hpx = std::ceil(shown.height() * std::abs(zoom) - 1e-3);
    if (!(zoom > 0) || !std::isfinite(zoom) || wpx < 1 || hpx < 1)
        throw UserError("PDF のページを画像にする倍率が正しくありません。");
    if (wpx * hpx > MAX_PIXMAP_PIXELS)
        throw UserError("PDF のページが大きすぎて画像にできません（" + std::to_string(static_cast<long long>(wpx)) +
                        "×" + std::to_string(static_cast<long long>(hpx)) +
                        " ピクセル、上限は 2 億 5000 万ピクセルです）。解像度を下げてください。");
    return {static_cast<int>(wpx), static_cast<int>(hpx)};
}

namespace {

/// White RGB bytes for a w × h picture, in huge pages where the system gives
/// them; false when memory runs out.
bool white_picture(Pixmap& out, int w, int h) { return sized_picture(out, w, h, 255); }

/// What a picture is drawn from: the page run as the render runs it, or a
/// record of that run, sent through the drawing device.
struct PictureSource {
    const PageState* page = nullptr;
    Matrix after;  ///< the page's rotation and zoom
    fz_display_list* list = nullptr;
    fz_cookie* cookie = nullptr;
};

/// Draws `source` into `out`'s white bytes (the engine draws straight into
/// them: one pass over fresh memory instead of a cleared picture of its own
/// and a copy), strokes at least `min_line_px` wide. False with `error` set
/// when the engine failed.
bool draw_into(fz_context* ctx, Pixmap& out, double min_line_px, const PictureSource& source, char (&error)[512]) {
    fz_pixmap* pix = nullptr;
    fz_device* dev = nullptr;
    bool failed = false;
    fz_var(pix);
    fz_var(dev);
    // the thread's context is shared by every render on this thread: the
    // widened strokes are for this one picture only
    const float thin_before = fz_graphics_min_line_width(ctx);
    fz_try(ctx) {
        if (min_line_px > 0) fz_set_graphics_min_line_width(ctx, static_cast<float>(min_line_px));
        pix = fz_new_pixmap_with_data(ctx, fz_device_rgb(ctx), out.width, out.height, nullptr, 0, out.stride,
                                      out.samples.data());
        dev = new_split_device(ctx, fz_new_draw_device(ctx, fz_identity, pix),
                               source.cookie ? &source.cookie->abort : nullptr);
        if (source.list)
            fz_run_display_list(ctx, source.list, dev, fz_identity, fz_infinite_rect, source.cookie);
        else
            pdf_run_page_with_usage(ctx, source.page->page, dev, run_matrix(ctx, *source.page, source.after), "View",
                                    source.cookie);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        fz_set_graphics_min_line_width(ctx, thin_before);
        fz_drop_device(ctx, dev);
        fz_drop_pixmap(ctx, pix);  // the bytes stay ours
    }
    fz_catch(ctx) {
        remember(ctx, error);
        failed = true;
    }
    return !failed;
}

/// Draws what `list` recorded into `job->picture` on the calling thread,
/// with its own engine context; every failure ends in `job->error`.
void draw_record(fz_display_list* list, std::shared_ptr<PendingPicture> job, int w, int h) {
    // A new thread, often on a heap no thread has written yet: its drawing's
    // memory faulted in huge pages rather than 4 KiB at a time.
    dxf::prefer_huge_pages_for_heap();
    const AdoptJob adopt(job->memory_slot);
    fz_context* ctx = nullptr;
    try {
        ctx = context(job->engine);
    } catch (const UserError& e) {  // error value: no engine on this thread, the picture is drawn later
        job->error = e.what();
        job->mark_finished();
        return;
    }
    char error[512] = "";
    if (!white_picture(job->picture, w, h)) job->error = "memory";
    else if (!draw_into(ctx, job->picture, job->min_line_px, {nullptr, Matrix{}, list, &job->cookie}, error))
        job->error = error[0] ? error : "failed";
    else if (job->cookie.abort)
        job->error = "stopped";
    fz_drop_display_list(ctx, list);
    job->mark_finished();
}

} // namespace

void PdfPage::begin_pixmap_min_line(const Matrix& matrix, double min_line_px) const {
    const PageState& p = live();
    if (p.pending) return;
    const double zoom = matrix.a == 0 ? 1.0 : matrix.a;
    int w = 0, h = 0;
    try {
        check_contents(p);
        std::tie(w, h) = picture_size(zoom);
    } catch (const UserError&) {  // error value: the picture's own question reports it
        return;
    } catch (const JobStopped&) {  // error value: the job's next question stops it
        return;
    }
    fz_context* ctx = context(p.document->engine);
    const Matrix after = Matrix::concat(pdf_backend::rotation_matrix(p.rotation, p.w, p.h), Matrix::zoom(zoom));
    fz_display_list* list = nullptr;
    fz_device* dev = nullptr;
    bool failed = false;
    fz_cookie cookie{};
    const RunWatch watch(PageJob::current(), &cookie);
    fz_var(list);
    fz_var(dev);
    // recorded exactly as the render below runs the page, so that drawing
    // the record gives its picture
    fz_try(ctx) {
        list = fz_new_display_list(ctx, fz_infinite_rect);
        dev = fz_new_list_device(ctx, list);
        pdf_run_page_with_usage(ctx, p.page, dev, run_matrix(ctx, p, after), "View", &cookie);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) { fz_drop_device(ctx, dev); }
    fz_catch(ctx) { failed = true; }
    if (failed || cookie.abort) {
        // the render itself meets the same failure and reports it
        fz_drop_display_list(ctx, list);
        return;
    }
    auto job = std::make_shared<PendingPicture>();
    job->engine = p.document->engine;
    job->zoom = zoom;
    job->min_line_px = min_line_px;
    if (const PageJob* owner = PageJob::current()) job->memory_slot = owner->slot();
    try {
        job->worker = std::thread(draw_record, list, job, w, h);
    } catch (const std::system_error&) {  // error value: no thread to be had, the picture is drawn when asked
        fz_drop_display_list(ctx, list);
        return;
    }
    p.pending = std::move(job);
}

Pixmap PdfPage::render(double zoom, double min_line_px) const {
    const PageState& p = live();
    check_contents(p);
    const auto [w, h] = picture_size(zoom);
    fz_context* ctx = context(p.document->engine);
    const Matrix after = Matrix::concat(pdf_backend::rotation_matrix(p.rotation, p.w, p.h), Matrix::zoom(zoom));
    // a scanned page at its own resolution is its picture's pixels
    const fz_matrix run = run_matrix(ctx, p, after);
    if (std::optional<Pixmap> scan = image_page_picture(ctx, p.page, {run.a, run.b, run.c, run.d, run.e, run.f}, w, h))
        return std::move(*scan);
    Pixmap out;
    if (!white_picture(out, w, h)) throw UserError("PDF のページを画像にするメモリが足りません。");
    char error[512] = "";
    fz_cookie cookie{};
    bool drawn = false;
    {
        const RunWatch watch(PageJob::current(), &cookie);
        drawn = draw_into(ctx, out, min_line_px, {&p, after, nullptr, &cookie}, error);
    }
    if (const PageJob* job = PageJob::current(); job && (cookie.abort || !drawn)) {
        if (job->memory_hit()) throw BudgetExceeded(job->memory_message());
        job->checkpoint();
    }
    if (!drawn)
        throw UserError("PDF のページ " + std::to_string(p.index + 1) + " を画像にできませんでした（" + error + "）。");
    return out;
}

std::vector<std::uint8_t> Pixmap::tobytes(const std::string& output) const {
    std::string format = output;
    std::transform(format.begin(), format.end(), format.begin(), [](unsigned char c) { return std::toupper(c); });
    if (format != "PNG") throw std::invalid_argument("unknown picture format " + output);
    if (width < 1 || height < 1 || samples.size() < static_cast<std::size_t>(stride) * static_cast<std::size_t>(height))
        throw std::invalid_argument("empty picture");
    fz_context* ctx = context(current_engine());
    fz_pixmap* pix = nullptr;
    fz_buffer* buffer = nullptr;
    char error[512] = "";
    bool failed = false;
    fz_var(pix);
    fz_var(buffer);
    fz_try(ctx) {
        // the engine only reads the pixels it is lent here
        pix = fz_new_pixmap_with_data(ctx, fz_device_rgb(ctx), width, height, nullptr, 0, stride,
                                      const_cast<unsigned char*>(samples.data()));
        buffer = fz_new_buffer_from_pixmap_as_png(ctx, pix, fz_default_color_params);
    }
    fz_always(ctx) { fz_drop_pixmap(ctx, pix); }
    fz_catch(ctx) {
        remember(ctx, error);
        failed = true;
    }
    if (failed) throw UserError(std::string("画像を PNG にできませんでした（") + error + "）。");
    unsigned char* data = nullptr;
    const std::size_t len = fz_buffer_storage(ctx, buffer, &data);
    std::vector<std::uint8_t> bytes(data, data + len);
    fz_drop_buffer(ctx, buffer);
    return bytes;
}

// ---- characters ----

std::vector<CharRecord> kept_chars(const std::vector<CharRecord>& raw, TextKind kind) {
    std::vector<CharRecord> kept;
    kept.reserve(raw.size());
    for (const CharRecord& c : raw) {
        CharRecord r = c;
        if (c.code != 0) {
            r.text.clear();
            if (c.code >= 32 || c.code == 9 || c.code == 10 || c.code == 13)
                dxf::append_utf8(r.text, c.code);
            else if (kind == TextKind::dict_all)
                r.text = "□";
        }
        const bool marker = r.text.empty() || r.text == "\r" || r.text == "\n";
        if (kind == TextKind::dict && !marker && c.clip) {
            const double cx = (c.box.x0 + c.box.x1) / 2;
            const double cy = (c.box.y0 + c.box.y1) / 2;
            if (cx < c.clip->x0 - 0.5 || cx > c.clip->x1 + 0.5 || cy < c.clip->y0 - 0.5 || cy > c.clip->y1 + 0.5)
                continue;
        }
        kept.push_back(std::move(r));
    }
    return kept;
}

Rect RecordedPage::rect() const { return display_rect(turn, width, height); }

Matrix RecordedPage::rotation_matrix() const { return pdf_backend::rotation_matrix(turn, width, height); }

std::string RecordedPage::get_text() const {
    std::string text;
    for (const CharRecord& c : kept_chars(raw_chars, TextKind::dict)) text += c.text;
    return text;
}

TextDict RecordedPage::get_text_dict(TextKind kind) const { return text_dict(kept_chars(raw_chars, kind), turn); }

namespace {

/// Adds one page showing `image` over its whole media box to `doc`.
void add_picture_page(fz_context* ctx, pdf_document* doc, const RgbImage& image, double dpi) {
    const float w_pt = static_cast<float>(image.width * 72.0 / dpi);
    const float h_pt = static_cast<float>(image.height * 72.0 / dpi);
    fz_pixmap* pix = nullptr;
    fz_image* picture = nullptr;
    fz_buffer* contents = nullptr;
    pdf_obj* resources = nullptr;
    pdf_obj* page = nullptr;
    fz_var(pix);
    fz_var(picture);
    fz_var(contents);
    fz_var(resources);
    fz_var(page);
    fz_try(ctx) {
        // MuPDF reads the samples only; the pixmap borrows them
        pix = fz_new_pixmap_with_data(ctx, fz_device_rgb(ctx), image.width, image.height, nullptr, 0, image.stride,
                                      const_cast<unsigned char*>(image.samples));
        picture = fz_new_image_from_pixmap(ctx, pix, nullptr);
        resources = pdf_new_dict(ctx, doc, 1);
        pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 1);
        pdf_dict_puts_drop(ctx, xobjects, "Im0", pdf_add_image(ctx, doc, picture));
        contents = fz_new_buffer(ctx, 64);
        fz_append_printf(ctx, contents, "q %g 0 0 %g 0 0 cm /Im0 Do Q\n", w_pt, h_pt);
        page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, w_pt, h_pt), 0, resources, contents);
        pdf_insert_page(ctx, doc, -1, page);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, page);
        pdf_drop_obj(ctx, resources);
        fz_drop_buffer(ctx, contents);
        fz_drop_image(ctx, picture);
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

} // namespace

void write_image_pdf(const std::string& path, const std::vector<RgbImage>& pages, double dpi) {
    if (pages.empty()) throw UserError("書き出すページがありません。");
    if (!(dpi > 0)) throw UserError("PDF の解像度が正しくありません。");
    for (const RgbImage& image : pages)
        if (!image.samples || image.width <= 0 || image.height <= 0 || image.stride < 3 * image.width)
            throw UserError("空の画像は PDF に書き出せません。");
    fz_context* ctx = context(current_engine());
    safe_write(
        path,
        [&](const std::string& into) {
            pdf_document* doc = nullptr;
            char error[512] = "";
            bool failed = false;
            fz_var(doc);
            fz_try(ctx) {
                doc = pdf_create_document(ctx);
                for (const RgbImage& image : pages) add_picture_page(ctx, doc, image, dpi);
                pdf_write_options options = pdf_default_write_options;
                options.do_compress = 1;
                options.do_compress_images = 1;
                pdf_save_document(ctx, doc, into.c_str(), &options);
            }
            fz_always(ctx) { pdf_drop_document(ctx, doc); }
            fz_catch(ctx) {
                remember(ctx, error);
                failed = true;
            }
            if (failed) throw UserError(std::string("PDF を書き出せませんでした: ") + error);
        },
        false);
}

void remove_pages(const std::string& path, std::vector<int> indices) {
    if (indices.empty()) return;
    // the last first, so the numbers of those still to go hold
    std::sort(indices.begin(), indices.end(), std::greater<>());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    fz_context* ctx = context(current_engine());
    pdf_document* doc = nullptr;
    int pages = 0;
    char error[512] = "";
    bool failed = false;
    fz_var(doc);
    fz_var(pages);
    fz_try(ctx) {
        doc = pdf_open_document(ctx, path.c_str());
        pages = pdf_count_pages(ctx, doc);
        if (indices.front() < pages && indices.back() >= 0) {
            for (const int index : indices) pdf_delete_page(ctx, doc, index);
            pdf_write_options options = pdf_default_write_options;
            options.do_incremental = 1;
            pdf_save_document(ctx, doc, path.c_str(), &options);
        }
    }
    fz_always(ctx) { pdf_drop_document(ctx, doc); }
    fz_catch(ctx) {
        remember(ctx, error);
        failed = true;
    }
    if (failed) throw UserError("PDF のページを取り除けませんでした: " + path + "（" + error + "）");
    if (indices.front() >= pages || indices.back() < 0)
        throw UserError("PDF に取り除くページがありません: " + path + "（" + std::to_string(pages) + " ページ）");
}

} // namespace pelmio::pdf_backend
