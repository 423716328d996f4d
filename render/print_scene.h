#pragma once
// The print scene: the drawing drawn as on the canvas into a scene of its
// own, every item tagged with its pen number, whether it is a fill and its
// object lineweight. Right before each page its pens are rewritten: widths
// from the pen table or the lineweights, an optional monochrome, and cosmetic
// pens turned into pens in drawing units, so that printer, PDF and preview
// show the same width on paper. Window thread only.
#include <QGraphicsScene>
#include <QPen>
#include <QString>

#include <functional>
#include <limits>
#include <optional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/draw/properties.h"
#include "modules/state/layer_visibility/layer_visibility.h"
#include "render/frontend.h"
#include "render/qt_backend.h"

namespace pelmio {

namespace dxf {
class Entity;
class Layout;
} // namespace dxf
class Bundle;
class HeavyScene;

/// Item data of the print scene (offsets from Qt::UserRole; clear of the
/// layer role at 176 and the image roles at 60–62).
inline constexpr int PRINT_ITEM_ACI_ROLE = Qt::UserRole + 40;
inline constexpr int PRINT_ITEM_FILLED_ROLE = Qt::UserRole + 41;
inline constexpr int PRINT_ITEM_BASE_WIDTH_ROLE = Qt::UserRole + 42;
inline constexpr int PRINT_ITEM_LW_MM_ROLE = Qt::UserRole + 43;
inline constexpr int PRINT_ITEM_ORIG_PEN_ROLE = Qt::UserRole + 44;
/// Scene property: the pens are in paper form (drawing units).
inline constexpr const char* PAPER_PENS_PROPERTY = "pelmio_paper_pens";
/// Scene property: the widest pen in paper form, in device pixels (0 when none).
inline constexpr const char* PAPER_PENS_WIDEST_PROPERTY = "pelmio_paper_pens_widest";

/// DXF types whose white stays white on white paper (they hide what lies under them).
inline constexpr std::string_view PRINT_KEEP_WHITE_TYPES[] = {"HATCH", "SOLID", "TRACE", "3DFACE", "WIPEOUT", "MPOLYGON"};
/// The thinnest line on paper, in millimetres, for every line that is not a fill.
inline constexpr double PRINT_MIN_LINE_MM = 0.1;
/// Red, green and blue each at least this is paper white.
inline constexpr int PRINT_MONO_PAPER_MIN = 250;

/// ACI → width on paper in millimetres.
using PenTable = std::map<int, double>;

/// An item of a print scene with its tags and the pen state the page passes
/// keep: the same values as the item's data roles, held beside the item so
/// that a pass over 200,000 pens reads no per-item data store.
struct PrintItem {
    QGraphicsItem* item = nullptr;
    /// The bundle the item paints, in a bundled print scene; its pen (or the
    /// points item's) is the one the passes rewrite, a fill's brush the one
    /// monochrome changes.
    Bundle* bundle = nullptr;
    int aci = 7;
    bool filled = false;
    /// Millimetres; NaN when the front end gave none.
    double lw_mm = std::numeric_limits<double>::quiet_NaN();
    /// The pen width before the first width change; NaN until then.
    double base_width = std::numeric_limits<double>::quiet_NaN();
    /// The cosmetic pen before the paper form; none while the pen is cosmetic.
    std::optional<QPen> orig_pen;
};

/// The scene printing draws into: without an item index (a page paints it
/// whole, and rewriting 200,000 pens before each page must not refile them),
/// and with its items listed in drawing order, so that the pen passes walk
/// them without the sort of QGraphicsScene::items().
///
/// A large model space is drawn bundled, as the canvas draws it: few items,
/// each painting every piece of one layer, tile, kind, colour, lineweight,
/// draw-order level and pen number with one shared pen. A pen pass then
/// rewrites a few thousand pens instead of one per piece, and the scene
/// holds each glyph outline once instead of once per text.
class PrintScene : public QGraphicsScene {
public:
    PrintScene();
    ~PrintScene() override;
    std::vector<PrintItem> tagged;
    /// The renderer of a bundled scene, null for one item per piece. Its
    /// bundles are what the items paint, so it lives as long as the scene.
    std::unique_ptr<HeavyScene> bundled;
};

/// Print scenes of a model space with at least this estimated line count
/// are drawn bundled (the canvas's threshold for a large drawing).
bool print_bundled(const dxf::Layout& layout);
/// Whether a print scene of the layout (model space when null) is drawn bundled.
bool print_bundled(const dxf::Document& doc, const dxf::Layout* layout);

/// The Qt back end that also tags every item with what printing needs.
class PrintTagBackend : public PelmioQtBackend {
public:
    /// Draws into `scene`, or into a print scene of its own.
    explicit PrintTagBackend(QGraphicsScene* scene = nullptr);
    /// Hands over the print scene the back end made itself (null for a caller's scene).
    std::unique_ptr<QGraphicsScene> take_print_scene() { return std::move(_owned); }

    void add_item(QGraphicsItem* item, const dxf::BackendProperties& props) override;
    void draw_filled_paths(const std::vector<dxf::Path>& paths, const dxf::BackendProperties& props) override;
    void draw_filled_polygon(const std::vector<dxf::Vec3>& points, const dxf::BackendProperties& props) override;
    void draw_glyphs(const std::vector<dxf::PlacedGlyph>& glyphs, const dxf::Matrix44& m,
                     const dxf::BackendProperties& props) override;

private:
    PrintTagBackend(QGraphicsScene* scene, std::unique_ptr<PrintScene> own);
    std::unique_ptr<PrintScene> _owned;
    PrintScene* _print_scene = nullptr;
    bool _filled = false;
};

/// "#rrggbb[aa]" with red, green and blue each at least 250; false for a text that does not read.
bool is_paper_white_text(std::string_view color);
/// The front end's override on white paper: a white line or text prints
/// black (alpha kept); the fills of PRINT_KEEP_WHITE_TYPES stay white.
void print_white_to_black(const dxf::Entity& entity, dxf::Properties& props);

/// How a tagged scene is drawn. Printing turns white lines black on white
/// paper; an exported image keeps the colour rules of its background and may
/// lift dark colours off a dark canvas as the screen does.
struct TaggedStyle {
    bool white_to_black = true;
    bool screen_contrast = false;
};

/// Draws a layout (model space when null) into a new tagged scene on the
/// background `bg`, the `shown` layers (nothing: the drawing's own layer
/// states); temporarily hidden entities print. `tick` runs once per entity;
/// `pause` runs now and then in the work around the entities (measuring the
/// extent, making the items), so that a caller can turn its event loop
/// there too; what either throws stops the drawing and reaches the caller.
/// Given both, a bundled drawing is drawn on a worker thread while tick and
/// pause run on the calling thread (so the pause also runs while one entity
/// or the end of the drawing takes long).
/// A large model space (print_bundled) is drawn bundled, anything else one
/// item per piece.
std::unique_ptr<QGraphicsScene> render_to_print_scene(const dxf::Document& doc, const QString& bg = BG_COLOR,
                                                      const dxf::Layout* layout = nullptr,
                                                      const std::function<void()>& tick = {},
                                                      const ShownInput& shown = {}, const TaggedStyle& style = {},
                                                      const std::function<void()>& pause = {});
/// The same drawn one item per piece whatever the size.
std::unique_ptr<QGraphicsScene> render_to_print_items(const dxf::Document& doc, const QString& bg = BG_COLOR,
                                                      const dxf::Layout* layout = nullptr,
                                                      const std::function<void()>& tick = {},
                                                      const ShownInput& shown = {}, const TaggedStyle& style = {});
/// The same drawn bundled whatever the size (model space only: null for a paper layout).
/// `leave_out` names top-level entities not drawn at all (a picture of a part
/// of the drawing); the tiles and draw-order levels stay those of the whole.
/// Given a tick and a pause, it is asked on the worker thread that draws.
std::unique_ptr<QGraphicsScene> render_to_print_bundles(const dxf::Document& doc, const QString& bg = BG_COLOR,
                                                        const std::function<void()>& tick = {},
                                                        const ShownInput& shown = {}, const TaggedStyle& style = {},
                                                        const std::function<void()>& pause = {},
                                                        const std::function<bool(const dxf::Entity&)>& leave_out = {});

/// Sets the device-pixel widths of the cosmetic pens at `dpi`: the table's
/// width for its colours, else the object lineweight (when on), else the base
/// width times the line scale. Fills are left alone. The same result however
/// often it is called; the number of pens changed.
int apply_print_pen_widths(QGraphicsScene& scene, double dpi, const PenTable* table = nullptr, double line_scale = 1.0,
                           bool object_lineweights = false);
/// Turns cosmetic pens into pens of drawing units (`ppu` device pixels per
/// unit), lines at least `min_mm` on paper; the number changed. The widest
/// of them, in device pixels, is kept in PAPER_PENS_WIDEST_PROPERTY.
int print_pens_to_paper(QGraphicsScene& scene, double ppu, double px_mm, double min_mm = PRINT_MIN_LINE_MM);
/// Puts back the pens print_pens_to_paper changed; the number restored.
int revert_print_pens(QGraphicsScene& scene);
/// Everything black but paper white, alpha kept, images grey; the number of changes.
int apply_print_monochrome(QGraphicsScene& scene);

/// The colour numbers model space uses, most used first (ties in order of first use).
std::vector<int> collect_used_aci(const dxf::Document& doc);

} // namespace pelmio
