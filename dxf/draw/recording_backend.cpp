/*
 * Turns each drawing call into a `Record` appended to `records`, in call order. The enter and exit
 * calls keep a stack of entity handles, and every record takes the handle on top of it, so a
 * primitive belongs to the innermost entity still open. The same two calls also write the `events`
 * log, which the drawing calls do not touch.
 */
#include "dxf/draw/recording_backend.h"

#include "dxf/model/entity.h"

namespace pelmio::dxf {

void RecordingBackend::enter_entity(const Entity& entity, const std::string& handle) {
    (void)entity;
    _entered.push_back(handle);
    events.push_back("enter " + handle);
}

void RecordingBackend::exit_entity(const Entity& entity) {
    (void)entity;
    // The call passes no handle, so it is read from the stack before the pop. An exit without a
    // matching enter logs "exit " with no handle.
    events.push_back("exit " + (_entered.empty() ? std::string() : _entered.back()));
    if (!_entered.empty()) _entered.pop_back();
}

// The reference points into `records` and may dangle after the next add, so callers fill it at
// once.
Record& RecordingBackend::add(Record::Kind kind, const BackendProperties& props) {
    Record& r = records.emplace_back();
    r.kind = kind;
    r.props = props;
    r.entity_handle = _entered.empty() ? std::string() : _entered.back();
    return r;
}

void RecordingBackend::draw_point(const Vec3& pos, const BackendProperties& props) {
    add(Record::Kind::POINT, props).points = {pos};
}

void RecordingBackend::draw_line(const Vec3& start, const Vec3& end, const BackendProperties& props) {
    add(Record::Kind::LINE, props).points = {start, end};
}

void RecordingBackend::draw_solid_lines(const LinePairs& lines, const BackendProperties& props) {
    Record& r = add(Record::Kind::SOLID_LINES, props);
    // Pairs are flattened: (a,b),(c,d) become a,b,c,d, so line i has points 2i and 2i+1.
    for (const auto& [a, b] : lines) {
        r.points.push_back(a);
        r.points.push_back(b);
    }
}

void RecordingBackend::draw_path(const Path& path, const BackendProperties& props) {
    add(Record::Kind::PATH, props).paths = {path};
}

void RecordingBackend::draw_filled_paths(const std::vector<Path>& paths, const BackendProperties& props) {
    add(Record::Kind::FILLED_PATHS, props).paths = paths;
}

void RecordingBackend::draw_filled_polygon(const std::vector<Vec3>& points, const BackendProperties& props) {
    add(Record::Kind::FILLED_POLYGON, props).points = points;
}

void RecordingBackend::draw_image(const ImageData& image, const BackendProperties& props) {
    add(Record::Kind::IMAGE, props).image = image;
}

std::vector<Record> RecordingBackend::of_kind(Record::Kind kind) const {
    std::vector<Record> out;
    for (const Record& r : records)
        if (r.kind == kind) out.push_back(r);
    return out;
}

} // namespace pelmio::dxf
