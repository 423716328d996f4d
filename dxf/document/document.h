#pragma once
// A DXF drawing in memory. The version is fixed for the document's life;
// every object, also a detached one, knows its document.
#include <any>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dxf/document/blocks.h"
#include "dxf/document/classes.h"
#include "dxf/document/header.h"
#include "dxf/document/layouts.h"
#include "dxf/document/objects.h"
#include "dxf/document/tables.h"
#include "dxf/io/dxf_version.h"
#include "dxf/model/entitydb.h"

namespace pelmio::dxf {

enum class DocumentSetup {
    /// Layer 0, linetypes ByBlock/ByLayer/Continuous and the dashed family,
    /// styles Standard and OpenSans, dimension style Standard, *Active, model
    /// space, Layout1, APPID ACAD.
    Standard,
    /// The same without the optional linetypes and styles.
    Minimal,
};

/// A section the library does not know (THUMBNAILIMAGE, ACDSDATA), kept as its tags.
struct RawSection {
    std::string name;
    Tags tags;
    /// Name of the section it followed in the file ("" at the start).
    std::string after;
};

class Document {
public:
    explicit Document(DxfVersion version);
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document();

    DxfVersion dxfversion() const noexcept { return _version; }
    std::string acad_release() const { return version_release(_version); }
    /// Text encoding of the file ("utf-8", "cp932", ...).
    const std::string& encoding() const noexcept { return _encoding; }
    void set_encoding(std::string enc) { _encoding = std::move(enc); }
    const std::filesystem::path& filename() const noexcept { return _filename; }
    void set_filename(std::filesystem::path p) { _filename = std::move(p); }

    Header& header() noexcept { return _header; }
    const Header& header() const noexcept { return _header; }
    Classes& classes() noexcept { return _classes; }
    const Classes& classes() const noexcept { return _classes; }
    EntityDB& entitydb() noexcept { return _db; }
    const EntityDB& entitydb() const noexcept { return _db; }
    Objects& objects() noexcept { return _objects; }
    const Objects& objects() const noexcept { return _objects; }
    Blocks& blocks() noexcept { return _blocks; }
    const Blocks& blocks() const noexcept { return _blocks; }
    Layouts& layouts() noexcept { return _layouts; }
    const Layouts& layouts() const noexcept { return _layouts; }

    /// A symbol table by name ("LAYER"); DxfKeyError for an unknown name.
    Table& table(std::string_view name);
    const Table& table(std::string_view name) const;
    /// The same for a table that may be absent: null when the drawing has none.
    Table* find_table(std::string_view name);
    const Table* find_table(std::string_view name) const;
    /// The row `name` of the table `table` in any case; null when the table
    /// or the row is absent.
    RowPtr find_row(std::string_view table, std::string_view name) const;
    RowPtr find_layer(std::string_view name) const { return find_row("LAYER", name); }
    RowPtr find_linetype(std::string_view name) const { return find_row("LTYPE", name); }
    RowPtr find_style(std::string_view name) const { return find_row("STYLE", name); }
    RowPtr find_dimstyle(std::string_view name) const { return find_row("DIMSTYLE", name); }
    Table& layers() { return table("LAYER"); }
    Table& linetypes() { return table("LTYPE"); }
    Table& styles() { return table("STYLE"); }
    Table& dimstyles() { return table("DIMSTYLE"); }
    Table& appids() { return table("APPID"); }
    Table& vports() { return table("VPORT"); }
    Table& views() { return table("VIEW"); }
    Table& ucs() { return table("UCS"); }
    Table& block_records() { return table("BLOCK_RECORD"); }
    const std::vector<std::unique_ptr<Table>>& tables() const noexcept { return _tables; }

    BlockLayout& modelspace() const;
    /// The model-space block, null when the drawing has none.
    BlockLayout* find_modelspace() const;
    DictionaryPtr rootdict() const { return _objects.rootdict(); }
    /// Number of stored objects, O(1).
    std::size_t handle_count() const noexcept { return _db.size(); }

    /// Slots for data of other parts of the program, by key.
    std::map<std::string, std::any>& app_data() { return _app_data; }
    const std::map<std::string, std::any>& app_data() const { return _app_data; }

    std::vector<RawSection>& raw_sections() { return _raw_sections; }
    const std::vector<RawSection>& raw_sections() const { return _raw_sections; }
    /// Notes of the loader about repairs it had to make to store objects
    /// (new handles for missing or duplicate ones); audit() reports them.
    std::vector<std::string>& load_notes() { return _load_notes; }
    /// The entity types the drawing's file held. The writer leaves out a type
    /// newer than the version only when the file did not hold it.
    std::set<std::string>& types_read() { return _types_read; }
    const std::set<std::string>& types_read() const { return _types_read; }

    /// A new entity of the type that belongs to this document but is not yet
    /// stored in it (no handle, no owner).
    EntityPtr new_entity(std::string_view dxftype);

    /// A complete independent copy with the same handles.
    std::unique_ptr<Document> copy() const;

private:
    DxfVersion _version;
    std::string _encoding;
    std::filesystem::path _filename;
    Header _header;
    Classes _classes;
    EntityDB _db;
    std::vector<std::unique_ptr<Table>> _tables;
    Blocks _blocks;
    Layouts _layouts;
    Objects _objects;
    std::map<std::string, std::any> _app_data;
    std::vector<RawSection> _raw_sections;
    std::vector<std::string> _load_notes;
    std::set<std::string> _types_read;
};

/// A new drawing with the set-up; R12 drawings have no objects or classes.
std::unique_ptr<Document> new_document(DxfVersion version = R2010, DocumentSetup setup = DocumentSetup::Standard);

/// The objects a package above the document adds to every new drawing of
/// R2000 and later (the named-objects package: the "Standard" multiline
/// style); registered once at start-up. It runs after the root dictionary's
/// required entries are made, so handles come out the same on every run.
using NewDocumentObjects = void (*)(Document& doc);
void set_new_document_objects(NewDocumentObjects add);

} // namespace pelmio::dxf
