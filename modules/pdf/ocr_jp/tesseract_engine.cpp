// Tesseract in the process through its C interface. The library brings some
// sixty shared libraries with it, about 40 ms of every process start, and
// most runs of the editor and its test programs never read a picture: it is
// loaded the first time an engine is made, as the picture decoders are.
#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#include <QDir>
#include <QFileInfo>

#include <opencv2/imgproc.hpp>
#include <tesseract/capi.h>

#include "core/base/job_context.h"
#include "core/base/log.h"
#include "modules/pdf/ocr_jp/engine_pool.h"
#include "modules/pdf/ocr_jp/ocr_jp.h"
#include "platform/program_paths.h"

#ifndef PELMIO_TESSERACT_LIBRARY
#error "PELMIO_TESSERACT_LIBRARY names Tesseract's shared library (set by the build)"
#endif

namespace pelmio::ocr_jp {
namespace {

/// The entry points used, looked up by name in the loaded library.
struct Tesseract {
    decltype(&TessBaseAPICreate) create = nullptr;
    decltype(&TessBaseAPIDelete) destroy = nullptr;
    decltype(&TessBaseAPIInit3) init = nullptr;
    decltype(&TessBaseAPISetPageSegMode) set_psm = nullptr;
    decltype(&TessBaseAPISetVariable) set_variable = nullptr;
    decltype(&TessBaseAPISetImage) set_image = nullptr;
    decltype(&TessBaseAPISetSourceResolution) set_resolution = nullptr;
    decltype(&TessBaseAPIRecognize) recognize = nullptr;
    decltype(&TessBaseAPIClear) clear = nullptr;
    decltype(&TessBaseAPIGetIterator) iterator = nullptr;
    decltype(&TessResultIteratorGetPageIterator) page_iterator = nullptr;
    decltype(&TessPageIteratorBoundingBox) bounding_box = nullptr;
    decltype(&TessResultIteratorGetUTF8Text) text = nullptr;
    decltype(&TessResultIteratorConfidence) confidence = nullptr;
    decltype(&TessResultIteratorNext) next = nullptr;
    decltype(&TessResultIteratorDelete) delete_iterator = nullptr;
    decltype(&TessDeleteText) delete_text = nullptr;
    decltype(&TessMonitorCreate) monitor_create = nullptr;
    decltype(&TessMonitorDelete) monitor_delete = nullptr;
    decltype(&TessMonitorSetCancelFunc) monitor_cancel = nullptr;
    decltype(&TessMonitorSetCancelThis) monitor_cancel_this = nullptr;
    /// omp_set_max_active_levels of the OpenMP runtime the library uses;
    /// none when it was built without one.
    void (*set_max_active_levels)(int) = nullptr;
    std::string problem;
};

template <typename F>
void look_up(void* handle, const char* name, F& slot, std::string& problem) {
    slot = reinterpret_cast<F>(dlsym(handle, name));
    if (!slot && problem.empty()) problem = std::string("Tesseract's library has no ") + name;
}

Tesseract load_library() {
    Tesseract t;
    // Never closed: the library stays for the rest of the process, as it
    // would had the program been linked with it.
    void* handle = dlopen(PELMIO_TESSERACT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        t.problem = std::string("Tesseract (") + PELMIO_TESSERACT_LIBRARY + ") could not be loaded: " +
                    (why ? why : "unknown reason");
        return t;
    }
    look_up(handle, "TessBaseAPICreate", t.create, t.problem);
    look_up(handle, "TessBaseAPIDelete", t.destroy, t.problem);
    look_up(handle, "TessBaseAPIInit3", t.init, t.problem);
    look_up(handle, "TessBaseAPISetPageSegMode", t.set_psm, t.problem);
    look_up(handle, "TessBaseAPISetVariable", t.set_variable, t.problem);
    look_up(handle, "TessBaseAPISetImage", t.set_image, t.problem);
    look_up(handle, "TessBaseAPISetSourceResolution", t.set_resolution, t.problem);
    look_up(handle, "TessBaseAPIRecognize", t.recognize, t.problem);
    look_up(handle, "TessBaseAPIClear", t.clear, t.problem);
    look_up(handle, "TessBaseAPIGetIterator", t.iterator, t.problem);
    look_up(handle, "TessResultIteratorGetPageIterator", t.page_iterator, t.problem);
    look_up(handle, "TessPageIteratorBoundingBox", t.bounding_box, t.problem);
    look_up(handle, "TessResultIteratorGetUTF8Text", t.text, t.problem);
    look_up(handle, "TessResultIteratorConfidence", t.confidence, t.problem);
    look_up(handle, "TessResultIteratorNext", t.next, t.problem);
    look_up(handle, "TessResultIteratorDelete", t.delete_iterator, t.problem);
    look_up(handle, "TessDeleteText", t.delete_text, t.problem);
    look_up(handle, "TessMonitorCreate", t.monitor_create, t.problem);
    look_up(handle, "TessMonitorDelete", t.monitor_delete, t.problem);
    look_up(handle, "TessMonitorSetCancelFunc", t.monitor_cancel, t.problem);
    look_up(handle, "TessMonitorSetCancelThis", t.monitor_cancel_this, t.problem);
    t.set_max_active_levels = reinterpret_cast<void (*)(int)>(dlsym(handle, "omp_set_max_active_levels"));
    return t;
}

const Tesseract* library() {
    static const Tesseract loaded = [] {
        Tesseract t = load_library();
        if (!t.problem.empty()) log_line("ocr", t.problem);
        return t;
    }();
    return loaded.problem.empty() ? &loaded : nullptr;
}

/// `tessdata/` beside the program when it holds every language asked for;
/// empty for Tesseract's own default.
std::string data_folder(const std::string& languages) {
    const QDir beside(QDir(platform::program_dir()).filePath(QStringLiteral("tessdata")));
    if (!beside.exists()) return {};
    for (const QString& language : QString::fromStdString(languages).split(QLatin1Char('+'), Qt::SkipEmptyParts))
        if (!QFileInfo(beside.filePath(language + QStringLiteral(".traineddata"))).isFile()) return {};
    return beside.absolutePath().toStdString();
}

bool cancel_asked(void* job, int /*words*/) { return static_cast<const JobContext*>(job)->is_cancelled(); }

TessPageSegMode page_seg_mode(Layout layout) {
    switch (layout) {
    case Layout::Block: return tesseract::PSM_SINGLE_BLOCK;
    case Layout::Word: return tesseract::PSM_SINGLE_WORD;
    case Layout::Auto: return tesseract::PSM_AUTO;
    case Layout::Sparse: break;
    }
    return tesseract::PSM_SPARSE_TEXT;
}

std::string trimmed(const char* text) {
    std::string s = text ? text : "";
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

class TesseractEngine final : public OcrEngine {
public:
    TesseractEngine(const Tesseract& t, TessBaseAPI* api) : t_(t), api_(api) {}
    ~TesseractEngine() override { t_.destroy(api_); }
    TesseractEngine(const TesseractEngine&) = delete;
    TesseractEngine& operator=(const TesseractEngine&) = delete;

    std::optional<std::vector<Detection>> read(const cv::Mat& image, const ReadRequest& request) override {
        if (image.depth() != CV_8U || (image.channels() != 1 && image.channels() != 3 && image.channels() != 4)) {
            log_line("ocr", "an image that is not 8-bit grey or colour was not read");
            return std::nullopt;
        }
        // below three pixels a side the engine only complains
        if (image.cols < 3 || image.rows < 3) return std::vector<Detection>{};
        cv::Mat grey;
        if (image.channels() == 1)
            grey = image;  // a crop's rows are handed over with their stride
        else
            cv::cvtColor(image, grey, image.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);

        one_thread();
        t_.set_psm(api_, page_seg_mode(request.layout));
        // the engine keeps variables between reads, so every read sets its own
        t_.set_variable(api_, "tessedit_char_whitelist", request.whitelist.c_str());
        t_.set_image(api_, grey.data, grey.cols, grey.rows, 1, static_cast<int>(grey.step));
        t_.set_resolution(api_, request.dpi > 0 ? request.dpi : 300);

        ETEXT_DESC* monitor = nullptr;
        if (request.job) {
            monitor = t_.monitor_create();
            t_.monitor_cancel(monitor, &cancel_asked);
            t_.monitor_cancel_this(monitor, const_cast<JobContext*>(request.job));
        }
        const int failed = t_.recognize(api_, monitor);
        const bool cancelled = request.job && request.job->is_cancelled();
        std::optional<std::vector<Detection>> out;
        if (failed == 0 && !cancelled) out = lines();
        else if (!cancelled)
            log_line("ocr", "Tesseract could not read an image of " + std::to_string(grey.cols) + " × " +
                                std::to_string(grey.rows) + " pixels");
        if (monitor) t_.monitor_delete(monitor);
        t_.clear(api_);
        return out;
    }

private:
    /// One thread per engine. The library's OpenMP threads spin against the
    /// other work of a busy machine and then read many times slower (a page
    /// of 3 s took over 2 minutes on a loaded machine); the pool runs engines
    /// side by side instead. The OpenMP runtime is already loaded with the
    /// window toolkit, too early for OMP_THREAD_LIMIT, and its limit on
    /// nested parallel regions is kept per thread: no active level at all
    /// runs every parallel region of this thread on the thread alone.
    void one_thread() const {
        thread_local bool done = false;
        if (done || !t_.set_max_active_levels) return;
        t_.set_max_active_levels(0);
        done = true;
    }

    std::vector<Detection> lines() {
        std::vector<Detection> out;
        TessResultIterator* it = t_.iterator(api_);
        if (!it) return out;
        do {
            char* raw = t_.text(it, tesseract::RIL_TEXTLINE);
            std::string text = trimmed(raw);
            if (raw) t_.delete_text(raw);
            int l = 0, t = 0, r = 0, b = 0;
            if (text.empty() || !t_.bounding_box(t_.page_iterator(it), tesseract::RIL_TEXTLINE, &l, &t, &r, &b)) continue;
            Detection d;
            d.quad = {dxf::Vec2(l, t), dxf::Vec2(r, t), dxf::Vec2(r, b), dxf::Vec2(l, b)};
            d.text = std::move(text);
            d.conf = std::clamp(t_.confidence(it, tesseract::RIL_TEXTLINE) / 100.0, 0.0, 1.0);
            out.push_back(std::move(d));
        } while (t_.next(it, tesseract::RIL_TEXTLINE));
        t_.delete_iterator(it);
        return out;
    }

    const Tesseract& t_;
    TessBaseAPI* api_;
};

} // namespace

std::unique_ptr<OcrEngine> make_tesseract_engine(const std::string& languages) {
    const Tesseract* t = library();
    if (!t) return nullptr;
    TessBaseAPI* api = t->create();
    if (!api) return nullptr;
    const std::string folder = data_folder(languages);
    if (t->init(api, folder.empty() ? nullptr : folder.c_str(), languages.c_str()) != 0) {
        t->destroy(api);
        log_line("ocr", "Tesseract has no language data for " + languages +
                            (folder.empty() ? std::string(" in its default folder") : " in " + folder));
        return nullptr;
    }
    // The library makes its caches of language data with the first engine;
    // an exit handler registered after that runs before they are destroyed.
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(drop_engines_at_exit); });
    return std::make_unique<TesseractEngine>(*t, api);
}

} // namespace pelmio::ocr_jp
