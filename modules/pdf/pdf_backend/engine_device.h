#pragma once
// The device the page contents run through, once per page: it keeps the
// painted paths, the image boxes or the characters, each with the clip it
// was painted under and its innermost PDF layer. Internal to the module.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "modules/pdf/pdf_backend/pdf_types.h"

struct fz_context;
struct fz_device;

namespace pelmio::pdf_backend {

class PageJob;
struct PdfBudgets;

struct Collector {
    bool want_drawings = false;
    bool want_images = false;
    bool want_chars = false;
    bool want_layers = false;
    /// The page box in unrotated page space: the outermost clip.
    Rect page;
    /// The document's optional content names as the engine reads them → as
    /// the file means them; none when layers are not wanted.
    const std::unordered_map<std::string, std::string>* layer_names = nullptr;

    std::vector<Drawing> drawings;
    std::vector<ImageBox> images;
    std::vector<CharRecord> chars;
    /// Set when memory ran out inside a callback; the run is then useless.
    bool failed = false;
    /// What the run may deliver, and the job it runs for (none: no stop).
    const PdfBudgets* budgets = nullptr;
    const PageJob* job = nullptr;
    /// The message of the budget the run hit; the run was ended for it.
    std::string budget_error;
    std::uint64_t segments = 0;
    bool segments_over = false;  ///< a path went past the segment budget
    unsigned calls = 0;  ///< callbacks so far, for asking the job now and then

    struct Clip {
        Rect rect;
        bool real = false;  ///< false for the page box alone
    };
    std::vector<Clip> clips;
    std::vector<std::string> layers;  ///< "" for a layer without a name
    std::vector<Rect> mask_areas;     ///< areas of the masks being defined
    int ignored_depth = 0;            ///< inside tiles and mask definitions nothing is kept
    /// The path of the last fill, while nothing else came after it: a stroke
    /// of the same path joins its record.
    const void* last_fill = nullptr;

    /// The path being walked, in unrotated page space.
    std::vector<PathItem> walked;
    PagePoint current, start;
    bool has_current = false, has_start = false;
    std::vector<PagePoint> pending;  ///< Bézier points waiting for their third
};

/// A new device feeding `collector`; the engine owns and drops it.
fz_device* new_collecting_device(fz_context* ctx, Collector* collector);

} // namespace pelmio::pdf_backend
