#pragma once
// Small drawings and commands shared by the history tests.
#include <memory>
#include <stdexcept>
#include <string>

#include "core/command.h"
#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/model/registry.h"

namespace pelmio::testing {

inline std::shared_ptr<dxf::Document> make_drawing() {
    return std::shared_ptr<dxf::Document>(dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal).release());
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

} // namespace pelmio::testing
