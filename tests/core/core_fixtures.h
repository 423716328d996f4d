#pragma once
// Small drawings and commands shared by the history tests.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/history/command.h"
#include "core/services/object_names.h"
#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/loader.h"
#include "dxf/model/registry.h"
#include "modules/state/groups/groups.h"
#include "tests/corpus_dir.h"

namespace pelmio::testing {

inline std::shared_ptr<dxf::Document> make_drawing() {
    return std::shared_ptr<dxf::Document>(dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal).release());
}

/// A new R2010 drawing owned by the caller alone, minimal unless told.
inline std::unique_ptr<dxf::Document> new_drawing(dxf::DocumentSetup setup = dxf::DocumentSetup::Minimal) {
    return dxf::new_document(dxf::R2010, setup);
}

/// Adds a layer, locked when asked.
inline void add_layer(dxf::Document& doc, const std::string& name, bool locked) {
    dxf::RowPtr row = doc.layers().add(name);
    row->set("flags", std::int64_t{locked ? 4 : 0});
}

inline EntityPtr add_line(dxf::Document& doc, dxf::Vec3 a, dxf::Vec3 b, const std::string& layer = "0") {
    EntityPtr e = dxf::create_entity("LINE");
    e->set("start", a);
    e->set("end", b);
    e->set_layer(layer);
    e->set_doc(&doc);
    doc.modelspace().add_entity(e);
    return e;
}

inline dxf::Vec3 line_start(const EntityPtr& e) { return std::get<dxf::Vec3>(*e->get("start")); }

/// An attribute the entity holds, by name.
inline dxf::Vec3 point(const EntityPtr& e, const char* name) { return std::get<dxf::Vec3>(*e->get(name)); }
inline double number(const EntityPtr& e, const char* name) { return std::get<double>(*e->get(name)); }
inline std::string text(const EntityPtr& e, const char* name) { return std::get<std::string>(*e->get(name)); }

/// The vertices of a light polyline.
inline std::vector<dxf::LwVertex> vertices(const EntityPtr& e) { return dynamic_cast<dxf::LWPolyline&>(*e).vertices(); }

/// The handles of the entities, in their order.
inline std::vector<std::string> handles(const std::vector<EntityPtr>& entities) {
    std::vector<std::string> out;
    for (const EntityPtr& e : entities) out.push_back(e->handle());
    return out;
}

/// A drawing of the corpus by its name in the corpus's dxf folder.
inline std::shared_ptr<dxf::Document> corpus_drawing(const std::string& name) {
    return std::shared_ptr<dxf::Document>(dxf::read_file(test::corpus_file("dxf/" + name)).release());
}

/// A command that counts its runs and can be told to fail.
class CountingCommand : public Command {
public:
    void execute() override {
        if (fail_execute) throw std::runtime_error("execute failed");
        ++executed;
    }
    void undo() override {
        if (fail_undo) throw std::runtime_error("undo failed");
        ++undone;
    }
    int executed = 0;
    int undone = 0;
    bool fail_execute = false;
    bool fail_undo = false;
};

/// Edits one entity from several points at once: not separable for the gate.
class ShapeEditCommand : public Command {
public:
    explicit ShapeEditCommand(EntityPtr e_) : e(std::move(e_)) {}
    void execute() override { ++runs; }
    void undo() override { --runs; }
    void visit_entity_refs(EntityRefVisitor& v) override { v.ref("e", e); }
    LockLeaf lock_leaf() const override { return {true, false, {"e"}}; }
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{"e"};
    }
    EntityPtr e;
    int runs = 0;
};

/// The groups module installed for one test, as the program installs it at
/// start-up: the history keeps group members through it.
struct GroupsInstalled {
    GroupsInstalled() { groups::install_groups(); }
    ~GroupsInstalled() {
        set_groups_service(nullptr);
        set_group_sync(nullptr);
        set_name_trim(nullptr);
    }
    GroupsInstalled(const GroupsInstalled&) = delete;
    GroupsInstalled& operator=(const GroupsInstalled&) = delete;
};

} // namespace pelmio::testing
