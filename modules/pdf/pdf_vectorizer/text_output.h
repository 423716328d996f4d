#pragma once
// The page's text in a converted drawing: one single-line TEXT per run, at
// the place, size, direction and width it has on the page, in characters a
// reader in the Japanese code page can show, without the stacked copies that
// shadow effects leave, and with the height convention recorded in the header.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dxf/document/document.h"
#include "dxf/math/vec.h"
#include "modules/pdf/pdf_backend/pdf_types.h"
#include "modules/pdf/pdf_vectorizer/geometry.h"

namespace pelmio::pdf_vectorizer {

/// Capital height as a fraction of the PDF font size.
constexpr double PDF_TEXT_CAP_RATIO = 0.7616;
/// Bounds of the fitted width factor.
constexpr double PDF_TEXT_WIDTH_MIN = 0.5;
constexpr double PDF_TEXT_WIDTH_MAX = 2.0;
inline constexpr std::string_view PDF_TEXT_LAYER = "PDF_TEXT";
inline constexpr std::string_view PDF_TEXT_STYLE = "PDF_JP";
inline constexpr std::string_view PDF_TEXT_FONT = "msgothic.ttc";

/// Width of `text` (UTF-8) in em of a monospaced Japanese font: characters of
/// East Asian Width W, F or A count 1.0, all others 0.5.
double text_nominal_em(std::string_view text);

/// A text made representable in code page 932.
struct SjisSafeText {
    std::string text;
    int lost = 0;  ///< characters that became "?"
};

/// `text` unchanged when code page 932 holds all of it; otherwise each
/// character it lacks becomes its SJIS_MAP replacement, else its NFKC form
/// when that is representable, else "?".
SjisSafeText sjis_safe(std::string_view text);

/// DXF rotation in degrees (−180 to 180) of a text whose writing direction
/// is (dx, dy) with y downward.
double dir_to_dxf_deg(double dx, double dy);

/// Unrotated page points → world millimetres at the conversion's scale.
using PageToWorld = std::function<dxf::Vec2(double x, double y)>;

/// What the text stage reads of one conversion.
struct PageTextInput {
    /// The page's text lines, read once per conversion and shared with the
    /// scale step.
    const pdf_backend::TextDict* text = nullptr;
    /// Unrotated page space → display space; its linear part turns the
    /// writing directions.
    Matrix rotation;
    PageToWorld to_world;
    /// Real millimetres per paper millimetre.
    double scale_factor = 1.0;
    /// "em" takes the font size as the height; anything else the capital height.
    std::string text_height_mode = "cap";
    /// Remember each text's PDF layer for the attribute take-over.
    bool use_pdf_layers = false;
};

/// A written text with the PDF layer its run was drawn on.
struct LayeredText {
    dxf::EntityPtr entity;
    std::string ocg;
};

/// Counts of one text stage, as they go into the conversion's statistics.
struct PageTextOutput {
    std::string text_height_mode;  ///< "cap" or "em"
    int text_entities = 0;
    int text_width_fitted = 0;
    int duplicate_text_skipped = 0;
    int sjis_mapped_spans = 0;
    int lost_chars = 0;  ///< characters replaced by "?" for code page 932
    /// Runs left out because most of their characters could not be read
    /// (a font without character codes) or written, and their characters.
    int unreadable_runs = 0;
    int unreadable_chars = 0;
    /// With `use_pdf_layers`, each written text whose run had a PDF layer.
    std::vector<LayeredText> layered;
};

/// Writes the page's text runs as TEXT on `PDF_TEXT` with style `PDF_JP`
/// into the model space of `doc`, records `PELMIO_TEXT_HEIGHT`, adds the
/// statistics keys to `stats` and the code-page warning to `warnings`.
PageTextOutput write_page_text(dxf::Document& doc, const PageTextInput& input, nlohmann::json& stats,
                               std::vector<std::string>& warnings);

} // namespace pelmio::pdf_vectorizer
