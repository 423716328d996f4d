#pragma once
// The entity types of the catalogue beyond the core ones: their schema
// tables and the classes of those that keep data outside the table.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio::dxf {

const Schema& ellipse_schema();
const Schema& spline_schema();
const Schema& solid_schema();
const Schema& trace_schema();
const Schema& face3d_schema();
const Schema& mtext_schema();
const Schema& shape_schema();
const Schema& hatch_schema();
const Schema& mpolygon_schema();
const Schema& dimension_schema();
const Schema& arc_dimension_schema();
const Schema& large_radial_dimension_schema();
const Schema& leader_schema();
const Schema& image_schema();
const Schema& wipeout_schema();
const Schema& xline_schema();
const Schema& ray_schema();
const Schema& mline_schema();
const Schema& tolerance_schema();
const Schema& mleader_schema();

/// Type data that snapshot/restore and copies carry besides the attributes.
class TypeData {
public:
    virtual ~TypeData() = default;
    /// Replaces this entity's type data with that of `other` (same type).
    virtual void assign_data(const DxfObject& other) = 0;
};

/// MTEXT: the text is one attribute; files hold it in 250-character chunks
/// (code 3) closed by the last piece (code 1). Column data is kept as found.
class MText : public Entity, public TypeData {
public:
    explicit MText(const Schema& s = mtext_schema()) : Entity(s) {}
    ObjectPtr clone() const override { return std::make_shared<MText>(*this); }
    void assign_data(const DxfObject& other) override;
    std::string text() const;
    void set_text(std::string_view text);
    /// The text without formatting codes, paragraphs joined by "\n".
    std::string plain_text() const;
    /// The plain text of each paragraph.
    std::vector<std::string> paragraphs() const;

protected:
    bool load_data_tag(std::size_t subclass, const Tag& tag) override;
    void export_data(std::size_t subclass, Tags& out, const WriteContext& ctx) const override;
    void loaded() override;

private:
    std::string _buffer;
    bool _buffered = false;
    Tags _columns;
};

/// SPLINE: knots, weights, control and fit points; the counts are written
/// from the data (files whose counts lie are read as they are).
class Spline : public Entity, public TypeData {
public:
    explicit Spline(const Schema& s = spline_schema()) : Entity(s) {}
    ObjectPtr clone() const override { return std::make_shared<Spline>(*this); }
    void assign_data(const DxfObject& other) override;
    std::vector<double> knots;
    std::vector<double> weights;
    std::vector<Vec3> control_points;
    std::vector<Vec3> fit_points;
    bool closed() const;
    void set_closed(bool on);
    /// Whether knots and control points agree (count = control points + degree + 1).
    bool is_consistent() const;

protected:
    bool load_data_tag(std::size_t subclass, const Tag& tag) override;
    void export_data(std::size_t subclass, Tags& out, const WriteContext& ctx) const override;
};

/// LEADER: its vertices.
class Leader : public Entity, public TypeData {
public:
    explicit Leader(const Schema& s = leader_schema()) : Entity(s) {}
    ObjectPtr clone() const override { return std::make_shared<Leader>(*this); }
    void assign_data(const DxfObject& other) override;
    std::vector<Vec3> vertices;

protected:
    bool load_data_tag(std::size_t subclass, const Tag& tag) override;
    void export_data(std::size_t subclass, Tags& out, const WriteContext& ctx) const override;
};

/// IMAGE and WIPEOUT: the clipping boundary in pixel coordinates.
class Image : public Entity, public TypeData {
public:
    explicit Image(const Schema& s = image_schema()) : Entity(s) {}
    ObjectPtr clone() const override { return std::make_shared<Image>(*this); }
    void assign_data(const DxfObject& other) override;
    std::vector<Vec2> boundary;

protected:
    bool load_data_tag(std::size_t subclass, const Tag& tag) override;
    void export_data(std::size_t subclass, Tags& out, const WriteContext& ctx) const override;
};

/// MLINE: the header in the table, the vertex data kept as found (drawn or
/// not by its reader; counts in it may lie).
class MLine : public Entity, public TypeData {
public:
    explicit MLine(const Schema& s = mline_schema()) : Entity(s) {}
    ObjectPtr clone() const override { return std::make_shared<MLine>(*this); }
    void assign_data(const DxfObject& other) override;
    const Tags& vertex_tags() const { return _vertex_tags; }

protected:
    bool load_data_tag(std::size_t subclass, const Tag& tag) override;
    void export_data(std::size_t subclass, Tags& out, const WriteContext& ctx) const override;

private:
    Tags _vertex_tags;
};

/// DIMENSION (and the other dimension types when built with their schema):
/// the subclass markers follow the kind of dimension.
///
/// A dimension draws the entities of its geometry block. A detached copy has
/// no block of its own yet: it holds a private picture instead, the parts in
/// WCS, which transforms move with it and which becomes its block when the
/// copy is bound in a drawing (bind_geometry_block in geometry/copies.h).
class Dimension : public Entity {
public:
    explicit Dimension(const Schema& s = dimension_schema()) : Entity(s) {}
    /// Copies the private picture part by part: a copy never shares its parts.
    Dimension(const Dimension& o);
    ObjectPtr clone() const override { return std::make_shared<Dimension>(*this); }
    /// The kind: dimtype without the flags 32/64/128.
    int kind() const;

    /// The private picture (empty when the dimension has none).
    const std::vector<EntityPtr>& picture() const noexcept { return _picture; }
    bool has_picture() const noexcept { return !_picture.empty(); }
    void set_picture(std::vector<EntityPtr> parts) { _picture = std::move(parts); }
    /// Hands the picture over and leaves none.
    std::vector<EntityPtr> take_picture() { return std::exchange(_picture, {}); }

protected:
    std::string subclass_marker(std::size_t subclass) const override;

private:
    std::vector<EntityPtr> _picture;
};

/// The entity's transparency 0.0 (opaque) to 1.0 from its raw code-440
/// value; nothing when it has none (by layer) or it is ByBlock.
std::optional<double> entity_transparency(const Entity& e);
/// Stores the raw value of transparency `t` (DxfValueError outside 0.0–1.0).
void set_entity_transparency(Entity& e, double t);

/// The plain text of a TEXT, ATTRIB or ATTDEF (%%-codes and caret notation resolved).
std::string text_plain_text(const Entity& text);

} // namespace pelmio::dxf
