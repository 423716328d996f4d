#pragma once
// GROUP objects and the ACAD_GROUP dictionary: named (and unnamed "*A")
// selections of entities. Members name the group as a reactor.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/document/document.h"

namespace pelmio::dxf {

const Schema& group_schema();

class Group : public DxfObject {
public:
    explicit Group(const Schema& s = group_schema());
    Group(const Group& other);
    Group& operator=(const Group&) = delete;
    ObjectPtr clone() const override { return std::make_shared<Group>(*this); }

    /// Counts, process-wide, every group made and every change of a member
    /// list: while it stays, every group lists what it listed, so an index of
    /// members built then still holds.
    static std::uint64_t member_edits() noexcept;

    std::string description() const;
    bool unnamed() const;
    bool selectable() const;
    void set_description(std::string_view text);
    void set_selectable(bool on);

    /// Member handles in group order.
    const std::vector<std::string>& handles() const noexcept { return _members; }
    /// Live members in group order (handles that no longer resolve are skipped).
    std::vector<EntityPtr> members() const;
    std::size_t size() const noexcept { return _members.size(); }
    /// Replaces the members: the old ones lose the group as reactor, the new
    /// ones get it. DxfValueError, with nothing changed, for an entity that
    /// is virtual (not stored), dead, of another document or in no layout.
    void set_data(const std::vector<EntityPtr>& entities);
    /// Appends members (same checks as set_data).
    void extend(const std::vector<EntityPtr>& entities);
    /// Removes one member in place; false when it was none.
    bool remove(const EntityPtr& e);
    /// Removes every member.
    void clear();
    /// Puts one member at `index` of the handle list (clamped to its length)
    /// and gives it the group as reactor unless it has it; same checks as
    /// set_data. False, with nothing changed, when it is a member already.
    bool insert(std::size_t index, const EntityPtr& e);
    /// Puts `e` in the place of the handle at `index`; the entity that the old
    /// handle names, when it still resolves, loses the reactor. Same checks as
    /// set_data; DxfValueError (nothing changed) for an index past the end.
    void replace_at(std::size_t index, const EntityPtr& e);
    /// Takes the handle at `index` out, also one that no longer resolves (an
    /// entity taken out of the drawing keeps its reactor for its return), and
    /// returns it; DxfValueError for an index past the end.
    std::string remove_at(std::size_t index);
    void collect_handles(std::vector<std::string>& out) const override;
    void visit_typed_pointers(const TypedPointerVisitor& f) override;

protected:
    bool load_data_tag(std::size_t subclass, const Tag& tag) override;
    void export_data(std::size_t subclass, Tags& out, const WriteContext& ctx) const override;

private:
    void check(const std::vector<EntityPtr>& entities) const;
    std::vector<std::string> _members;
};
using GroupPtr = std::shared_ptr<Group>;

/// The groups of a drawing, in the order of ACAD_GROUP.
class GroupCollection {
public:
    explicit GroupCollection(Document& doc);

    std::size_t size() const;
    /// (name, group) in dictionary order.
    std::vector<std::pair<std::string, GroupPtr>> entries() const;
    bool has(std::string_view name) const;
    /// DxfKeyError when none.
    GroupPtr get(std::string_view name) const;
    /// A new group; empty name: an unnamed group "*A1", "*A2"... DxfKeyError
    /// when the name is taken, DxfValueError when it is invalid.
    GroupPtr new_group(std::string_view name = {}, std::string_view description = {}, bool selectable = true);
    /// Deletes a group; its members lose the reactor. DxfKeyError when none.
    void delete_group(std::string_view name);
    /// Deletes every group.
    void clear();
    /// The groups that hold the entity.
    std::vector<GroupPtr> groups_of(const Entity& e) const;

private:
    Document& _doc;
    DictionaryPtr _dict;
};

} // namespace pelmio::dxf
