#pragma once
// The copier between two drawings: entities with the table rows, blocks and
// dimension styles they use, block definitions, table rows, paper layouts and
// extension dictionaries. It keeps what it copied (blocks by name, objects by
// handle) for the program to read and extend.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/document/document.h"

namespace pelmio::dxf {

class Dimension;

/// The entity types the copier carries into another drawing.
bool is_copyable_entity_type(std::string_view dxftype) noexcept;

/// Deepest nesting of an extension dictionary's objects that is cloned
/// (depth 0 = the entries of the extension dictionary).
inline constexpr int MAX_XDICT_DEPTH = 64;

class Importer {
public:
    Importer(const Document& source, Document& target);
    virtual ~Importer() = default;

    const Document& source() const noexcept { return _source; }
    Document& target() noexcept { return _target; }

    /// Copies an entity to the end of `layout` (the target's model space when
    /// null) with the rows, blocks and dimension styles it uses. Types outside
    /// the copyable set are skipped: the result is then null. Extended data
    /// is not carried (see copy_xdata). A pointer at an object that is not
    /// copied is dropped by finalize; a hatch whose boundary objects are not
    /// all copied loses its association. A DIMENSION comes with its picture
    /// held in memory and without a geometry block: bind_geometry_blocks
    /// (geometry/copies.h) gives it its "*D" block once the copy is done.
    /// A VIEWPORT's frozen layers come along by name. Every entity the copier
    /// copies, also inside the blocks it copies, passes through here, so a
    /// kind of copier that keeps a record of them overrides it.
    virtual EntityPtr import_entity(const Entity& entity, BlockLayout* layout = nullptr);
    void import_entities(const std::vector<EntityPtr>& entities, BlockLayout* layout = nullptr);
    /// Copies a block definition with the blocks it uses and returns the name
    /// used in the target. A target block of the same name is used as it is,
    /// unless `rename_on_clash`, which copies under a free name ("NAME$0").
    /// Anonymous blocks always get a new anonymous name. DxfKeyError when the
    /// source has no such block.
    std::string import_block(std::string_view name, bool rename_on_clash = false);
    /// Copies table rows by name ("LAYER", "LTYPE", "STYLE", "DIMSTYLE", ...);
    /// a row the target has is never replaced. Missing source rows are skipped.
    void import_table_rows(std::string_view table, const std::vector<std::string>& names);
    /// The text style, arrow blocks and linetypes a dimension style uses.
    void import_dimstyle_resources(std::string_view dimstyle);
    /// A target paper layout of the source layout's name with its settings.
    /// DxfVersionError for an R12 target (one paper space only).
    LayoutPtr create_paper_layout_like(const Layout& source_layout);
    /// Clones the extension dictionary of `source_obj` onto `copy` (created
    /// when missing; existing keys stay). Objects deeper than MAX_XDICT_DEPTH,
    /// dangling entries and types other than DICTIONARY/XRECORD are counted in
    /// `xdict_skipped()`. Nothing for R12 targets.
    void clone_extension_dict(const DxfObject& source_obj, DxfObject& copy);
    /// Copies the extended data of `source_obj` to `copy`, registering the
    /// applications; 1005 handles map through the copied objects or become "0".
    /// The dimension overrides of dimensions and leaders are written anew in
    /// the target's form (handles from R2000 on, names in R12). An R12
    /// VIEWPORT gets no "ACAD" data: the writer puts its settings there.
    /// Returns whether anything was copied.
    bool copy_xdata(const DxfObject& source_obj, DxfObject& copy);
    /// Resolves the pointers of every copy: a pointer at a copied object
    /// points at its copy, one at a source table row at the target's row of
    /// that name (copied when missing), the others are removed or set to 0.
    /// Call after the last copy.
    void finalize();

    /// Source block name -> target block name (anonymous blocks included).
    std::map<std::string, std::string>& imported_blocks() noexcept { return _blocks; }
    const std::map<std::string, std::string>& imported_blocks() const noexcept { return _blocks; }
    /// Source handle -> target handle of every copied object.
    std::map<std::string, std::string>& imported_objects() noexcept { return _objects; }
    const std::map<std::string, std::string>& imported_objects() const noexcept { return _objects; }
    /// Counts of extension-dictionary parts left out, by reason.
    const std::map<std::string, int>& xdict_skipped() const noexcept { return _xdict_skipped; }

private:
    void import_resources(const DxfObject& obj);
    /// Makes the private picture of a copied dimension a picture of the
    /// target: its layers, styles and blocks copied, its references renamed.
    void import_picture(Dimension& dim);
    /// Writes the dimension overrides of `source_obj` onto `copy` in the
    /// target's form (arrow blocks, text style and linetypes by handle from
    /// R2000 on, by name in R12).
    void rewrite_dstyle(const DxfObject& source_obj, DxfObject& copy);
    void rename_references(Entity& copy);
    /// Takes the handle attributes of a fresh copy aside for finalize and
    /// notes the other pointers it still holds from the source.
    void clear_handles(const ObjectPtr& copy);
    /// The target handle for a pointer at `source_handle`; empty when its
    /// object was not copied.
    std::string target_of(const std::string& source_handle);
    /// Points every source pointer of a copy noted by clear_handles at the
    /// target; returns whether one among the type data was dropped.
    bool map_pointers(DxfObject& copy, const std::vector<std::pair<PointerKind, std::string>>& from_source);
    void record(const DxfObject& from, const DxfObject& to);
    ObjectPtr clone_xdict_object(const ObjectPtr& s, Handle owner, int depth);
    void skip_xdict(const std::string& reason) { ++_xdict_skipped[reason]; }

    const Document& _source;
    Document& _target;
    std::map<std::string, std::string> _blocks;
    std::map<std::string, std::string> _objects;
    std::set<std::string> _blocks_in_progress;
    std::set<std::string> _dimstyles_done;
    struct Pending {
        ObjectPtr object;
        std::string attribute;
        std::string source_handle;
    };
    std::vector<Pending> _pending;
    struct Copied {
        ObjectPtr object;
        /// The pointers the copy held from the source, in visiting order.
        std::vector<std::pair<PointerKind, std::string>> pointers;
    };
    std::vector<Copied> _copied;
    std::vector<std::pair<std::shared_ptr<XRecord>, std::shared_ptr<XRecord>>> _xrecords;
    std::map<std::string, int> _xdict_skipped;
};

} // namespace pelmio::dxf
