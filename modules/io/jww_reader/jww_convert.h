#pragma once
// A JWW drawing as a new R2010 DXF drawing in real millimetres: one main
// scale for everything, the paper's lower-left corner at the origin, block
// references exploded, hidden groups and layers left unread, Jw_cad's screen
// colours as true colour beside the nearest colour index, and Jw_cad's draw
// order as the sort-entities tables. The statistics of the import and the
// pen colour map are attached to the drawing in memory.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "modules/io/jww_reader/jww_format.h"

namespace pelmio {

/// DXF text height = Jw_cad character height × this.
inline constexpr double JW_TEXT_HEIGHT_TO_DXF = 0.7042253521126761;
/// The baseline lies this fraction of the character height above the text frame's lower-left corner.
inline constexpr double JW_TEXT_BASELINE_RAISE = 0.1341;
inline constexpr const char* MAIN_SCALE_VAR = "PELMIO_JWW_MAIN_SCALE";
/// The start of a file of the older JWC format.
inline constexpr std::string_view JWC_MAGIC = "jw_cad(c)data";
extern const char* const JWC_HINT;
/// Where the statistics and the pen colour map are attached (Document::app_data).
inline constexpr const char* JWW_STATS_KEY = "pelmio_jww_stats";
inline constexpr const char* JWW_PEN_ACI_KEY = "pelmio_jww_pen_aci";

/// What the conversion made and left out.
struct JwwCounters {
    long long lines = 0, arcs = 0, circles = 0, ellipses = 0, points = 0, texts = 0, solids = 0, inserts = 0,
              blocks = 0, dims = 0, skipped = 0, hidden_skipped = 0, jw_markup = 0;
    /// Block references exploded; present only when references were exploded.
    std::optional<long long> exploded;
};

/// One layer group that holds top-level objects.
struct JwwGroupSummary {
    int glayer = 0;
    std::string name;
    double scale = 1.0;
    long long entities = 0;
};

/// What was not read because Jw_cad hides it.
struct JwwHiddenSummary {
    /// Wholly hidden groups whose objects were not read.
    std::vector<int> groups;
    /// Hidden layers of shown groups whose objects were not read.
    std::vector<std::pair<int, int>> layers;
    long long entities = 0;
};

/// The import statistics attached to a drawing read from JWW.
struct JwwStats {
    JwwCounters counters;
    std::vector<std::string> warnings;
    std::optional<int> version;
    /// Scale denominator of the write group.
    double scale = 0.0;
    /// The write group (the layer group Jw_cad draws on) and its name.
    int write_glay = 0;
    std::string write_group_name;
    /// Width and height of the paper in mm.
    std::pair<double, double> paper{0.0, 0.0};
    std::vector<double> scales;
    double main_scale = 0.0;
    std::vector<JwwGroupSummary> groups;
    std::map<std::string, long long> counts;
    bool respect_visibility = true;
    JwwHiddenSummary hidden;
};

/// Reads a JWW file into a new DXF drawing with its statistics and pen map
/// attached. Unset switches follow PELMIO_JWW_KEEP_BLOCKS and
/// PELMIO_JWW_READ_HIDDEN ("1", "true" or "yes" exactly). JwwError for a
/// JWC file and every format problem.
std::unique_ptr<dxf::Document> read_jww(const std::string& path, std::optional<bool> explode_blocks = std::nullopt,
                                        std::optional<bool> respect_visibility = std::nullopt);

/// True when the file starts with JWC_MAGIC; false otherwise or when unreadable.
bool looks_like_jwc(const std::string& path) noexcept;

/// A copy of the drawing's statistics; nothing for a drawing not read from JWW. Never throws.
std::optional<JwwStats> jww_stats(const dxf::Document& doc) noexcept;
/// The attached pen map (pen 1-9 to colour index); empty when none. Never throws.
std::map<int, int> jww_pen_aci(const dxf::Document& doc) noexcept;

/// Pen 1-9 to the colour index the conversion writes for it.
std::map<int, int> pen_color_aci(const JwwDrawing& drawing);
/// "_", group and layer as one hex digit each (clamped to 0-15), "_" and the cleaned layer name.
std::string layer_name(const JwwDrawing& drawing, long long group, long long layer);
/// The first scale greater than 0 that is not 1; 1.0 when none.
double main_scale_of(const std::vector<double>& scales);
/// The groups that hold top-level objects, in group order.
std::vector<JwwGroupSummary> group_summary(const JwwDrawing& drawing, bool respect_visibility = true);
/// The colour index 1-255 but 7 nearest to an RGB; remembered per RGB for the process.
int nearest_aci(const Rgb& rgb);
/// Whether Jw_cad hides the object's group or layer.
bool is_hidden_in(const JwwDrawing& drawing, const JwwBase& base);
/// %g of a scale: 100.0 → "100", 2.5 → "2.5".
std::string scale_text(double scale);

/// One conversion of one drawing.
class JwwConverter {
public:
    JwwConverter(const JwwDrawing& drawing, std::string source = {}, bool respect_visibility = true);
    JwwConverter(const JwwConverter&) = delete;
    JwwConverter& operator=(const JwwConverter&) = delete;

    /// The new drawing; call once.
    std::unique_ptr<dxf::Document> convert(bool explode_blocks = true);
    JwwHiddenSummary hidden_summary() const;
    const JwwCounters& counters() const noexcept { return _n; }
    const std::vector<double>& scales() const noexcept { return _scales; }
    double main_scale() const noexcept { return _main_scale; }

private:
    /// Where an entity stands in Jw_cad's draw order. An empty `sequence`
    /// stands for the entity's own creation number alone, so that the
    /// common case allocates nothing.
    struct OrderFact {
        int group = 0;
        int layer = 0;
        int pen_color = 0;
        std::vector<std::int64_t> sequence;
        bool text_like = false;
    };
    /// The facts of an entity, null when it has none.
    const OrderFact* fact_of(std::uint64_t handle) const;
    void set_fact(std::uint64_t handle, OrderFact fact);
    struct Mapping;

    void settle_scales();
    void add(const JwwRecord& record, dxf::BlockLayout& target, bool in_block);
    void add_impl(const JwwRecord& record, dxf::BlockLayout& target, const Mapping& map,
                  std::vector<dxf::EntityPtr>& made);
    void add_sen(const Sen& s, dxf::BlockLayout& target, const Mapping& map, std::vector<dxf::EntityPtr>& made);
    void add_moji(const Moji& m, dxf::BlockLayout& target, const Mapping& map, std::vector<dxf::EntityPtr>& made);
    void add_ten(const Ten& t, dxf::BlockLayout& target, const Mapping& map, std::vector<dxf::EntityPtr>& made);
    void add_enko(const Enko& e, dxf::BlockLayout& target, const Mapping& map, std::vector<dxf::EntityPtr>& made);
    /// The common attributes of entities made from `base`, built once per
    /// layer, line type and pen.
    const dxf::DxfAttribs& attribs(const JwwBase& base);
    std::optional<Rgb> pen_rgb(int pen) const;
    const std::string& layer(const JwwBase& base);
    std::string style(const std::string& font);
    std::string block_name(std::uint32_t number);
    void define_linetypes();
    void explode_blocks();
    void apply_draw_order(dxf::BlockLayout& layout);
    void write_header_vars();

    const JwwDrawing& _d;
    std::string _source;
    bool _respect_visibility;
    std::unique_ptr<dxf::Document> _doc;
    dxf::BlockLayout* _msp = nullptr;
    JwwCounters _n;
    std::map<std::string, std::string> _styles;
    std::map<std::pair<int, int>, std::string> _layers;
    /// Name keys of the block names given so far.
    std::set<std::string> _block_keys;
    std::map<std::uint32_t, std::string> _block_names;
    /// Facts by handle, in ascending handle order (handles grow as entities are made).
    std::vector<std::pair<std::uint64_t, OrderFact>> _facts;
    std::unordered_map<std::uint64_t, dxf::DxfAttribs> _attribs;
    double _half_w = 0.0;
    double _half_h = 0.0;
    std::map<double, long long> _scale_counts;
    std::vector<double> _scales;
    double _main_scale = 1.0;
    std::set<std::pair<int, int>> _hidden;
    bool _explode = true;
    bool _converted = false;
};

} // namespace pelmio
