#pragma once
// Every PDF the program reads goes through here: open a file, take its
// pages, and ask each page how large and how turned it is, which paths it
// paints, where its images lie, which text it carries and what it looks like.
// MuPDF does the reading; no other code talks to it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/pdf/pdf_backend/pdf_types.h"

namespace pelmio::pdf_backend {

/// The largest picture `get_pixmap` makes; callers that need a page at any
/// size lower their zoom first (the underlay stays under 100 megapixels).
constexpr double MAX_PIXMAP_PIXELS = 250e6;

/// The zoom (pixels per point) for a picture of `width_pt` × `height_pt` at
/// `dpi`, lowered so that it holds at most `max_pixels` pixels.
double zoom_within(double width_pt, double height_pt, double dpi, double max_pixels);

/// The engine a PELMIO_PDF_BACKEND value asks for, trimmed and lower-cased;
/// "mupdf" when unset or blank.
std::string requested_engine(const char* value);
/// The engine this process reads PDFs with. The variable is read once; a
/// value naming another engine is logged once and MuPDF reads all the same.
std::string_view engine_name();

/// One page as every reader sees it. PdfPage answers from the file; tests
/// and later stages may answer from plain records.
class PageAccess {
public:
    virtual ~PageAccess() = default;
    /// 0, 0, width, height in display space (after /Rotate).
    virtual Rect rect() const = 0;
    /// 0, 90, 180 or 270, clockwise.
    virtual int rotation() const = 0;
    /// Unrotated page space → display space.
    virtual Matrix rotation_matrix() const = 0;
    virtual std::vector<Drawing> get_drawings() const = 0;
    /// The same paths without a copy where the page keeps them (a dense page
    /// holds hundreds of thousands); otherwise a copy of `get_drawings`.
    virtual std::shared_ptr<const std::vector<Drawing>> shared_drawings() const {
        return std::make_shared<const std::vector<Drawing>>(get_drawings());
    }
    virtual std::vector<ImageBox> get_image_info() const = 0;
    /// The page's characters in content order, an object break as "\n".
    virtual std::string get_text() const = 0;
    virtual TextDict get_text_dict(TextKind kind = TextKind::dict) const = 0;
    /// The whole page in display space at the zoom of `matrix` (its a) or of
    /// `dpi` (which wins), RGB without alpha whatever `alpha` says. Throws
    /// UserError above MAX_PIXMAP_PIXELS.
    virtual Pixmap get_pixmap(std::optional<Matrix> matrix = std::nullopt, bool alpha = false,
                              std::optional<double> dpi = std::nullopt) const = 0;
    /// The picture of `get_pixmap` at the zoom of `matrix` with every stroke
    /// painted at least `min_line_px` pixels wide, as a comparison with drawn
    /// lines needs: a hairline otherwise comes out anti-aliased lighter than
    /// ink. Other renders keep the engine's thin strokes. A page that does not
    /// render itself gives its plain picture.
    virtual Pixmap get_pixmap_min_line(const Matrix& matrix, double min_line_px) const {
        (void)min_line_px;
        return get_pixmap(matrix);
    }
    /// Says that `get_pixmap_min_line` will be asked for with these values:
    /// a page that renders itself may start drawing the picture on another
    /// thread meanwhile, giving the same picture. Others do nothing.
    virtual void begin_pixmap_min_line(const Matrix& matrix, double min_line_px) const {
        (void)matrix;
        (void)min_line_px;
    }
};

struct DocumentState;
struct PageState;
struct Engine;

/// An engine of its own for the PDF work of one thread at a time: its own
/// locks, resource store, glyph cache and fonts. Work on the engine the
/// process shares queues on its locks (every allocation and reference count
/// in the engine takes the first of them), so pages converted side by side
/// each take one of these. Documents opened in it keep it alive.
class PrivateEngine {
public:
    PrivateEngine();

private:
    friend class EngineScope;
    std::shared_ptr<Engine> _engine;
};

/// While it lives, the documents this thread opens, and the PNG and PDF
/// files it makes of pictures, use `engine` instead of the engine the
/// process shares; the thread's earlier choice comes back at its end. A
/// document stays in the engine it was opened in.
class EngineScope {
public:
    explicit EngineScope(const PrivateEngine& engine);
    ~EngineScope();
    EngineScope(const EngineScope&) = delete;
    EngineScope& operator=(const EngineScope&) = delete;

private:
    std::shared_ptr<Engine> _previous;
};

/// A page of an open document. Copies are the same page; using one after its
/// document is closed throws std::logic_error.
class PdfPage final : public PageAccess {
public:
    int index() const;
    Rect rect() const override;
    int rotation() const override;
    Matrix rotation_matrix() const override;
    std::vector<Drawing> get_drawings() const override;
    /// The paths the page keeps; they stay valid after the document closes.
    std::shared_ptr<const std::vector<Drawing>> shared_drawings() const override;
    std::vector<ImageBox> get_image_info() const override;
    std::string get_text() const override;
    TextDict get_text_dict(TextKind kind = TextKind::dict) const override;
    Pixmap get_pixmap(std::optional<Matrix> matrix = std::nullopt, bool alpha = false,
                      std::optional<double> dpi = std::nullopt) const override;
    Pixmap get_pixmap_min_line(const Matrix& matrix, double min_line_px) const override;
    /// Records the page's drawing on this thread and draws it into the
    /// picture on a thread of its own, which the matching
    /// `get_pixmap_min_line` then waits for; one such picture at a time. The
    /// record is the engine's run of the page, the drawing most of the work.
    void begin_pixmap_min_line(const Matrix& matrix, double min_line_px) const override;
    /// The raw characters with their clip and layer, before lines are made.
    std::vector<CharRecord> chars(TextKind kind = TextKind::dict) const;
    /// The same page of the same document.
    bool operator==(const PdfPage& other) const { return _state == other._state; }

private:
    friend class PdfDocument;
    explicit PdfPage(std::shared_ptr<PageState> state) : _state(std::move(state)) {}
    const PageState& live() const;
    Pixmap render(double zoom, double min_line_px) const;
    /// The picture's size in pixels at `zoom`; throws UserError for a zoom
    /// that gives none or a picture above MAX_PIXMAP_PIXELS.
    std::pair<int, int> picture_size(double zoom) const;
    std::shared_ptr<PageState> _state;
};

/// An open PDF. Pages load on first access and stay until `close`, which
/// the destructor calls. A document belongs to one thread at a time.
class PdfDocument {
public:
    PdfDocument(PdfDocument&&) noexcept = default;
    PdfDocument& operator=(PdfDocument&&) noexcept;
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;
    ~PdfDocument();

    int page_count() const;
    /// Page `index` from 0; the same page for the same index. Throws UserError
    /// outside 0 .. page_count() − 1.
    PdfPage load_page(int index);
    PdfPage operator[](int index) { return load_page(index); }
    /// Releases the pages, then the document; errors are ignored; twice is harmless.
    void close() noexcept;
    bool is_closed() const;
    /// How many pages are loaded now.
    std::size_t cached_pages() const;

private:
    friend PdfDocument open(const std::string& path);
    explicit PdfDocument(std::shared_ptr<DocumentState> state) : _state(std::move(state)) {}
    std::shared_ptr<DocumentState> _state;
};

/// Opens the PDF at `path` (UTF-8). Throws UserError, naming the file and
/// the cause, when it is missing, not a PDF, damaged beyond repair or locked
/// by a user password.
PdfDocument open(const std::string& path);

/// The characters a text dictionary or the plain text keeps of the raw
/// records: with TextKind::dict those whose centre lies more than 0.5 points
/// outside their clip are left out; control codes show as "□" only with
/// TextKind::dict_all, otherwise as nothing.
std::vector<CharRecord> kept_chars(const std::vector<CharRecord>& raw, TextKind kind);

/// One picture for `write_image_pdf`: RGB samples, three bytes a pixel,
/// rows `stride` bytes apart; the caller keeps them alive during the write.
struct RgbImage {
    const std::uint8_t* samples = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

/// Writes a new PDF at `path` (UTF-8) with one page per picture, in order,
/// each page (width × 72 / dpi) × (height × 72 / dpi) points and filled by
/// its picture. The file goes through `safe_write`: a failed write leaves an
/// older file at `path` whole, and no backup is made (the file is derived).
/// Throws UserError for no pictures, a picture without pixels or a dpi
/// that is not positive, and whatever `safe_write` throws for a failed write.
void write_image_pdf(const std::string& path, const std::vector<RgbImage>& pages, double dpi);

/// Takes the pages at `indices` (from 0, in any order) out of the PDF at
/// `path` (UTF-8) by an update appended to the file: the pages that stay are
/// not rewritten, so a file of hundreds of megabytes costs a few kilobytes and
/// no more memory than its page tree. Throws UserError when the file cannot
/// be read or written or an index lies outside its pages; the file is then
/// as it was, unless the write itself failed part way.
void remove_pages(const std::string& path, std::vector<int> indices);

/// A page given as plain records, for callers and tests that need no file.
struct RecordedPage final : PageAccess {
    double width = 595;
    double height = 842;
    int turn = 0;
    std::vector<Drawing> drawings;
    std::vector<ImageBox> images;
    std::vector<CharRecord> raw_chars;  ///< as PdfPage::chars gives them, with codes
    Pixmap picture;

    Rect rect() const override;
    int rotation() const override { return turn; }
    Matrix rotation_matrix() const override;
    std::vector<Drawing> get_drawings() const override { return drawings; }
    std::vector<ImageBox> get_image_info() const override { return images; }
    std::string get_text() const override;
    TextDict get_text_dict(TextKind kind = TextKind::dict) const override;
    Pixmap get_pixmap(std::optional<Matrix> = std::nullopt, bool = false,
                      std::optional<double> = std::nullopt) const override {
        return picture;
    }
};

} // namespace pelmio::pdf_backend
