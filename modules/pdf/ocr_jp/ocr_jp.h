#pragma once
// The one place where the program reads text from page images: the engine
// choice, whole-page reading with a second pass for vertical text, strips
// read to plain text, and the correction layer that pulls misread digits,
// levels and construction words back to what a drawing writes. Nothing here
// changes an image, and nothing raises to its callers for a missing or
// failing engine: they get nothing and go on.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "dxf/math/vec.h"

namespace pelmio {
class JobContext;
}

namespace pelmio::ocr_jp {

/// The environment variable that chooses the engine.
inline constexpr const char* BACKEND_ENV = "PELMIO_OCR_BACKEND";
/// Engine keys: the neural engine (not part of this build), Tesseract, none.
inline constexpr const char* BACKEND_BUILTIN = "builtin";
inline constexpr const char* BACKEND_TESSERACT = "tesseract";
/// The languages of a page read: Japanese with Latin letters and digits.
inline constexpr const char* PAGE_LANGUAGES = "jpn+eng";

/// One line of text an engine found: its four corners (x, y) in the given
/// image's pixels, y downward, the text and a confidence from 0 to 1.
struct Detection {
    std::array<dxf::Vec2, 4> quad;
    std::string text;
    double conf = 0.0;
};

/// How an image is laid out for the engine.
enum class Layout {
    Auto,    ///< blocks and lines found by the engine, in reading order
    Sparse,  ///< text scattered over a page, in any order
    Block,   ///< one uniform block of text, such as a title band
    Word,    ///< a single word, such as a dimension label crop
};

/// What one read asks of the engine.
struct ReadRequest {
    Layout layout = Layout::Sparse;
    /// The only characters the engine may answer with; empty for all.
    std::string whitelist;
    /// Tesseract's language names joined by "+".
    std::string languages = PAGE_LANGUAGES;
    /// The image's resolution, which the engine's size rules go by.
    int dpi = 300;
    /// Its cancel stops the engine between words; a stopped read gives nothing.
    const JobContext* job = nullptr;
};

/// An OCR engine. One instance is used by one thread at a time: the pool
/// below hands each call an engine of its own.
class OcrEngine {
public:
    virtual ~OcrEngine() = default;
    /// The text lines of an 8-bit grey or three-channel (blue-green-red)
    /// image in the engine's order; nothing when the engine failed or the
    /// read was cancelled.
    virtual std::optional<std::vector<Detection>> read(const cv::Mat& image, const ReadRequest& request) = 0;
};

/// Makes an engine for a set of languages; nothing when it cannot.
using EngineFactory = std::function<std::unique_ptr<OcrEngine>(const std::string& languages)>;

/// Tesseract through libtesseract, loaded into the process on first use.
/// Its language data comes from `tessdata/` beside the program when that
/// folder holds every language asked for, else from Tesseract's own default
/// (TESSDATA_PREFIX, then the folder it was built with). Nothing when the
/// library or the data cannot be loaded (the reason is logged under "[ocr]").
std::unique_ptr<OcrEngine> make_tesseract_engine(const std::string& languages);

/// Replaces how Tesseract engines are made (tests put a fake or a failing
/// one in place) and forgets every engine and failure so far. An empty
/// factory restores the real engine.
void set_engine_factory(EngineFactory factory);

/// An engine lent to one caller for one read; it goes back to the pool when
/// the lease ends.
class EngineLease {
public:
    EngineLease() = default;
    EngineLease(EngineLease&& other) noexcept;
    EngineLease& operator=(EngineLease&&) = delete;
    ~EngineLease();
    explicit operator bool() const { return engine_ != nullptr; }
    OcrEngine& operator*() const { return *engine_; }
    OcrEngine* operator->() const { return engine_.get(); }

private:
    friend EngineLease lease_engine(const std::string& languages);
    EngineLease(std::string languages, unsigned generation, std::unique_ptr<OcrEngine> engine);
    std::string languages_;
    unsigned generation_ = 0;
    std::unique_ptr<OcrEngine> engine_;
};

/// A Tesseract engine of `languages` for the caller alone: an idle one of
/// the pool, a new one while the pool holds fewer than one per core, else
/// the next one given back. An empty lease once making one has failed
/// (final for the process).
EngineLease lease_engine(const std::string& languages);

/// "tesseract", "builtin" or empty (no OCR), by PELMIO_OCR_BACKEND
/// (trimmed, any case): "tesseract" takes Tesseract, else the neural engine;
/// "builtin" takes only the neural engine; any other value prefers the
/// neural engine with Tesseract behind it.
std::string select_backend();
/// Whether the neural engine can be loaded: never in this build.
bool is_available();
/// Whether Tesseract reads here: its library loads and an engine with the
/// page languages can be made (kept in the pool for the next read). False
/// for the rest of the process once that failed.
bool tesseract_usable();

/// One text box of a page read.
struct OcrTextBox {
    /// x0, y0, x1, y1 in the image's pixels, y downward, widened by 3 pixels
    /// on every side and clamped to the image.
    std::array<int, 4> bbox{};
    std::string text;  ///< corrected, never empty
    double conf = 0.0;
    std::string kind;  ///< "pattern", "fixed", "vocab" or "vocab_exact"
    int rot = 0;       ///< 0 upright, 90 read from the page turned a quarter turn
};

/// The texts of a grey page image (before any binarisation), upright and
/// turned a quarter turn clockwise for vertical text, the two passes side by
/// side on two engines. Overlapping reads keep the longest text, then the
/// most confident; boxes below `min_conf` and texts the correction rejects
/// are dropped; the raw texts the correction rejected go to `rejected` when
/// given, so a caller can say how many words it lost. Empty without an engine.
std::vector<OcrTextBox> read_page(const cv::Mat& gray, double min_conf = 0.75, const JobContext* job = nullptr,
                                  std::vector<std::string>* rejected = nullptr);

/// The texts of a grey or three-channel image joined by newlines in the
/// engine's order, uncorrected; empty when nothing was recognised or the
/// image is empty, nothing when there is no engine or it failed.
std::optional<std::string> ocr_text_of(const cv::Mat& image, const ReadRequest& request = {});

/// Misread digits repaired when the text (after a level prefix such as
/// "GL+") is mostly digits: "3.30C" → "3.300"; "SGP100A" stays.
std::string normalize_numeric(const std::string& text);
/// The text and how it was accepted: "pattern", "fixed", "vocab",
/// "vocab_exact", or "reject" for likely misreadings (Japanese far from
/// every construction word, empty text).
std::pair<std::string, std::string> correct_text(const std::string& text);

/// The construction words Japanese reads are pulled to.
const std::vector<std::string>& construction_vocab();

/// The Ratcliff/Obershelp ratio 2M / (|a| + |b|) over code points.
double similarity_ratio(const std::u32string& a, const std::u32string& b);

} // namespace pelmio::ocr_jp
