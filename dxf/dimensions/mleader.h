#pragma once
// MULTILEADER (class name MLEADER): the entity keeps all of its data as the
// tags it was read with, so it is written back exactly as found. This file
// reads those tags (the context section with its leaders and leader lines,
// the text or block content, and the entity-wide leader properties) and makes
// the entity's parts: leader lines, arrows, dogleg, MTEXT and block content.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio::dxf {

/// Colours inside a MULTILEADER are raw 32-bit colour values: the high byte
/// 0xC0 is ByLayer, 0xC1 ByBlock, 0xC2 a true colour in the low 24 bits,
/// 0xC3 a colour number in the low byte.
inline constexpr std::int64_t MLEADER_BYLAYER = static_cast<std::int32_t>(0xC0000000u);
inline constexpr std::int64_t MLEADER_BYBLOCK = static_cast<std::int32_t>(0xC1000000u);

/// One line of a leader: the arrow tip first. A value is set only when the
/// line overrides the entity-wide property (its override flags say so).
struct MLeaderLine {
    std::vector<Vec3> vertices;
    int index = 0;
    std::int64_t override_flags = 0;
    std::optional<int> line_type;               ///< 0 none, 1 straight, 2 spline
    std::optional<std::int64_t> color;          ///< raw colour value
    std::optional<std::string> linetype_handle;
    std::optional<int> lineweight;
    std::optional<double> arrow_size;
    std::optional<std::string> arrow_handle;    ///< BLOCK_RECORD of the arrow; "" or "0": closed filled
};

/// One leader: its lines meet at `last_point`, from where the dogleg runs.
struct MLeaderLeader {
    std::optional<Vec3> last_point;
    std::optional<Vec3> dogleg_vector;
    double dogleg_length = 0.0;
    int branch_index = 0;
    std::vector<MLeaderLine> lines;
};

struct MLeaderText {
    std::string text;            ///< MTEXT content with its inline codes
    Vec3 normal = Z_AXIS;
    std::string style_handle;
    Vec3 location;
    Vec3 direction = X_AXIS;
    double width = 0.0;          ///< reference width, 0: no wrapping
    double line_spacing_factor = 1.0;
    int line_spacing_style = 1;
    std::int64_t color = MLEADER_BYBLOCK;
    int attachment = 1;          ///< 1..9 as an MTEXT's attachment point
    int flow_direction = 1;
};

struct MLeaderBlock {
    std::string block_record_handle;
    Vec3 normal = Z_AXIS;
    Vec3 location;
    Vec3 scale{1, 1, 1};
    double rotation = 0.0;       ///< radians
    std::int64_t color = MLEADER_BYBLOCK;
};

/// The text of one attribute of the block content, for the block's ATTDEF `attdef_handle`.
struct MLeaderAttrib {
    std::string attdef_handle;
    int index = 0;
    double width = 0.0;
    std::string text;
};

/// What a MULTILEADER's tags say. Absent values keep the defaults below.
struct MLeaderData {
    // context section
    double content_scale = 1.0;
    Vec3 base_point;
    double text_height = 0.0;
    std::optional<double> arrow_size;   ///< scaled, of the context
    double landing_gap = 0.0;
    std::optional<MLeaderText> text;
    std::optional<MLeaderBlock> block;
    std::vector<MLeaderLeader> leaders;
    // entity-wide properties
    std::string style_handle;
    int leader_type = 1;                ///< 0 none, 1 straight, 2 spline
    std::int64_t leader_color = MLEADER_BYBLOCK;
    std::string linetype_handle;
    int lineweight = -2;
    bool enable_landing = true;
    bool enable_dogleg = true;
    double dogleg_length = 0.0;
    std::string arrow_handle;
    double entity_arrow_size = 0.0;     ///< unscaled
    std::optional<int> content_type;    ///< 0 none, 1 block, 2 MTEXT, 3 tolerance
    /// Arrow blocks chosen per leader line: (line index, BLOCK_RECORD handle).
    std::vector<std::pair<int, std::string>> arrow_overrides;
    std::vector<MLeaderAttrib> block_attribs;
};

/// Whether `e` is a MULTILEADER (read under either type name).
bool is_mleader(const Entity& e);

/// The kept tags of the AcDbMLeader part of `e`, in file order.
Tags mleader_tags(const Entity& e);

/// Reads the data of a MULTILEADER from its kept tags. A value that does not
/// parse keeps its default; sections that are not closed end with the tags.
/// DxfTypeError for another type.
MLeaderData read_mleader(const Entity& e);

/// The parts of a MULTILEADER as new entities in WCS (not stored), with the
/// entity's layer and properties: per leader line its LINEs (a SPLINE for a
/// spline leader) and arrow (SOLIDs, LINEs or an INSERT of its block), per
/// leader its dogleg LINE, then the MTEXT or the INSERT of the block content
/// (with an ATTRIB for each attribute text whose ATTDEF the block holds).
/// ByBlock colours, linetypes and lineweights take the entity's own.
/// DxfTypeError for another type.
std::vector<EntityPtr> mleader_parts(const Entity& e);

} // namespace pelmio::dxf
