#pragma once
// The entity types the document library itself needs to load and write
// drawings. Adding a type is one schema table in entity_types.cpp, a class
// when it has data outside the table, and one line in the type registry.
#include <string>
#include <vector>

#include "dxf/model/entity.h"

namespace pelmio::dxf {

const Schema& line_schema();
const Schema& point_schema();
const Schema& circle_schema();
const Schema& arc_schema();
const Schema& text_schema();
const Schema& attrib_schema();
const Schema& attdef_schema();
const Schema& insert_schema();
const Schema& lwpolyline_schema();
const Schema& polyline_schema();
const Schema& vertex_schema();
const Schema& seqend_schema();
const Schema& block_schema();
const Schema& endblk_schema();

/// LINE with typed access to its end points.
class Line : public Entity {
public:
    explicit Line(const Schema& s = line_schema()) : Entity(s) {}
    ObjectPtr clone() const override { return std::make_shared<Line>(*this); }
    Vec3 start() const;
    Vec3 end() const;
    void set_start(Vec3 p);
    void set_end(Vec3 p);
};

/// INSERT: ATTRIBs follow it, closed by a SEQEND.
class Insert : public CompoundEntity {
public:
    explicit Insert(const Schema& s = insert_schema()) : CompoundEntity(s) {}
    ObjectPtr clone() const override { return std::make_shared<Insert>(*this); }
    bool accepts_sub_entity(std::string_view type) const override { return type == "ATTRIB"; }
    std::string_view block_name() const { return attribs().get_text(schema().index_of("name")).value_or(""); }
};

/// POLYLINE: VERTEXes follow it, closed by a SEQEND.
class Polyline : public CompoundEntity {
public:
    explicit Polyline(const Schema& s = polyline_schema()) : CompoundEntity(s) {}
    ObjectPtr clone() const override { return std::make_shared<Polyline>(*this); }
    bool accepts_sub_entity(std::string_view type) const override { return type == "VERTEX"; }

protected:
    std::string subclass_marker(std::size_t subclass) const override;
};

class Vertex : public Entity {
public:
    explicit Vertex(const Schema& s = vertex_schema()) : Entity(s) {}
    ObjectPtr clone() const override { return std::make_shared<Vertex>(*this); }

protected:
    std::string subclass_marker(std::size_t subclass) const override;
};

/// One LWPOLYLINE vertex; `present` remembers which of 40/41/42/91 were given.
struct LwVertex {
    double x = 0, y = 0, start_width = 0, end_width = 0, bulge = 0;
    std::int64_t id = 0;
    enum : std::uint8_t { START_WIDTH = 1, END_WIDTH = 2, BULGE = 4, ID = 8 };
    std::uint8_t present = 0;
    bool operator==(const LwVertex&) const = default;
};

class LWPolyline : public Entity {
public:
    explicit LWPolyline(const Schema& s = lwpolyline_schema()) : Entity(s) {}
    ObjectPtr clone() const override { return std::make_shared<LWPolyline>(*this); }
    const std::vector<LwVertex>& vertices() const { return _vertices; }
    void set_vertices(std::vector<LwVertex> v) { _vertices = std::move(v); }

protected:
    bool load_data_tag(std::size_t subclass, const Tag& tag) override;
    void export_data(std::size_t subclass, Tags& out, const WriteContext& ctx) const override;

private:
    std::vector<LwVertex> _vertices;
};

} // namespace pelmio::dxf

namespace pelmio::dxf {

const Schema& viewport_schema();

/// VIEWPORT. R12 files keep the view settings as the ACAD extended data
/// "MVIEW"; on loading they become the attributes (values equal to what the
/// writer puts for an absent attribute stay absent).
///
/// The layers frozen in the viewport are type data: files from R2000 on list
/// them by handle (331), R12 files by name inside "MVIEW". Each is kept in the
/// form it came in and turned into the other through the entity's drawing,
/// so a copy carried into another drawing can be given names that resolve there.
class Viewport : public Entity {
public:
    explicit Viewport(const Schema& s = viewport_schema()) : Entity(s) {}
    ObjectPtr clone() const override { return std::make_shared<Viewport>(*this); }

    /// Handles of the frozen layers; a layer kept by name that the drawing
    /// lacks is left out.
    std::vector<std::string> frozen_layer_handles() const;
    /// Names of the frozen layers; a handle that names no LAYER row of the
    /// drawing is left out.
    std::vector<std::string> frozen_layer_names() const;
    void set_frozen_layer_handles(const std::vector<std::string>& handles);
    void set_frozen_layer_names(const std::vector<std::string>& names);
    /// Turns the layers kept by name into handles where the drawing has such
    /// a layer, so that a rename of the layer carries over; the others stay names.
    void resolve_frozen_layers();
    void collect_handles(std::vector<std::string>& out) const override;
    void visit_typed_pointers(const TypedPointerVisitor& f) override;

protected:
    bool load_data_tag(std::size_t subclass, const Tag& tag) override;
    void export_data(std::size_t subclass, Tags& out, const WriteContext& ctx) const override;
    void loaded() override;

private:
    /// One frozen layer: exactly one of the two is set.
    struct FrozenLayer {
        std::string handle;
        std::string name;
    };
    std::vector<FrozenLayer> _frozen;
};

} // namespace pelmio::dxf
