#pragma once
// A back end that records every call, for tests and for callers that want
// the primitives as plain values.
#include <string>
#include <vector>

#include "dxf/draw/backend.h"

namespace pelmio::dxf {

struct Record {
    enum class Kind { POINT, LINE, SOLID_LINES, PATH, FILLED_PATHS, FILLED_POLYGON, IMAGE };
    Kind kind = Kind::LINE;
    BackendProperties props;
    /// Points of the primitive: the point; the two ends of a line; pairs of
    /// solid lines in order; the polygon's vertices.
    std::vector<Vec3> points;
    std::vector<Path> paths;
    ImageData image;
    /// Handle of the innermost entity entered when the primitive came.
    std::string entity_handle;
};

class RecordingBackend : public Backend {
public:
    void set_background(const std::string& color) override { background = color; }
    void enter_entity(const Entity& entity, const std::string& handle) override;
    void exit_entity(const Entity& entity) override;
    void draw_point(const Vec3& pos, const BackendProperties& props) override;
    void draw_line(const Vec3& start, const Vec3& end, const BackendProperties& props) override;
    void draw_solid_lines(const LinePairs& lines, const BackendProperties& props) override;
    void draw_path(const Path& path, const BackendProperties& props) override;
    void draw_filled_paths(const std::vector<Path>& paths, const BackendProperties& props) override;
    void draw_filled_polygon(const std::vector<Vec3>& points, const BackendProperties& props) override;
    void draw_image(const ImageData& image, const BackendProperties& props) override;
    void clear() override { records.clear(); }
    void finalize() override { ++finalized; }

    /// The records of one kind.
    std::vector<Record> of_kind(Record::Kind kind) const;

    std::string background;
    std::vector<Record> records;
    /// "enter <handle>" / "exit <handle>" in order.
    std::vector<std::string> events;
    int finalized = 0;

private:
    std::vector<std::string> _entered;
    Record& add(Record::Kind kind, const BackendProperties& props);
};

} // namespace pelmio::dxf
