#pragma once
// A consistency check of the tags the writer puts into a file: every handle
// once, every pointer at an object of the same file (or 0), every entity
// owned by the block record it is written under, every table row by its
// table, every layout and its block record pointing at each other. It reads
// the written tag stream itself, so it sees the file, not what the document
// believes. A finding is a fault of the library to be fixed where the wrong
// pointer comes from; the check repairs nothing.
#include <string>
#include <unordered_map>
#include <vector>

#include "dxf/io/dxf_version.h"
#include "dxf/io/tags.h"
#include "dxf/model/dxf_object.h"

namespace pelmio::dxf {

/// What the writer does with the check (process-wide).
enum class WriteCheckMode {
    /// No check.
    Off,
    /// Findings go to stderr with the [dxf] tag; the file is written all the same.
    Log,
    /// Findings are logged and the write throws DxfConsistencyError (the test suite runs so).
    Strict,
};
void set_write_check_mode(WriteCheckMode mode) noexcept;
WriteCheckMode write_check_mode() noexcept;

/// Fed with the tags of one file in order; finish() gives the findings.
class WriteCheck {
public:
    explicit WriteCheck(DxfVersion version) : _modern(version >= R2000) {}

    void add(const Tag& t);
    void add(const Tags& tags) {
        for (const Tag& t : tags) add(t);
    }
    /// The findings, one line each, once the whole stream was added.
    std::vector<std::string> finish();

private:
    enum class Section : unsigned char { None, Header, Classes, Tables, Blocks, Entities, Objects, Other };
    enum class Kind : unsigned char { Other, TableHead, BlockRecord, Layout, Block, EndBlk, Compound, Sub, SeqEnd };

    struct Pointer {
        Handle from;
        Handle to;
        int code;
    };
    /// The object being read: what the checks need of its tags.
    struct Current {
        std::string type;
        Kind kind = Kind::Other;
        std::size_t tags = 0;
        Handle handle = 0;
        bool has_handle = false;
        Handle owner = 0;
        bool has_owner = false;
        bool in_group = false;
        bool in_xdata = false;
        bool paper = false;
        bool markers = false;
        bool in_layout_subclass = false;
        std::string name;
        bool has_name = false;
        Handle layout_link = 0;
    };

    void begin_object(const std::string& type);
    void end_object();
    void object_tag(const Tag& t);
    void entity_owner(Handle record);
    /// Reports that the current object is not owned by what it is written under.
    void owned_by(const std::string& under);
    /// Notes a pointer to resolve; its handle, 0 for none.
    Handle pointer(int code, const std::string& value);
    void finding(std::string s);
    std::string who(Handle h) const;
    /// The type of a written handle, null when none was written.
    const std::uint32_t* type_of(Handle h) const;
    /// Records a handle; the type it was written with before, null when new.
    const std::uint32_t* insert_handle(Handle h, std::uint32_t type);
    std::string who_current() const;

    bool _modern;
    Section _section = Section::None;
    bool _section_name_next = false;
    bool _in_object = false;
    Current _cur;
    std::string _header_var;
    Handle _seed = 0;
    Handle _max_handle = 0;
    std::size_t _objects_seen = 0;
    Handle _table_head = 0;
    Handle _block_record = 0;
    Handle _parent = 0;
    bool _spaces_known = false;
    Handle _model_record = 0;
    Handle _paper_record = 0;
    /// Every written handle with its type (an index into _types, 0 for
    /// none): in a plain table below $HANDSEED when that is small enough.
    std::vector<std::uint32_t> _dense;
    std::unordered_map<Handle, std::uint32_t> _sparse;
    std::vector<std::string> _types{std::string()};
    std::unordered_map<std::string, std::uint32_t> _type_ids;
    std::uint32_t _last_type = 0;
    std::vector<Pointer> _pointers;
    std::vector<std::pair<std::string, Handle>> _header_pointers;
    /// Block records by name key and by handle (name, layout pointer).
    std::unordered_map<std::string, Handle> _records_by_name;
    std::unordered_map<Handle, std::pair<std::string, Handle>> _records;
    /// LAYOUT handle and the block record it names.
    std::vector<std::pair<Handle, Handle>> _layouts;
    /// BLOCK handle -> (name, owner) for the check against its record.
    std::vector<std::pair<Handle, std::pair<std::string, Handle>>> _blocks;
    std::vector<std::string> _findings;
    std::size_t _more = 0;
};

/// Runs the check over a complete written tag stream.
std::vector<std::string> check_written_tags(const Tags& tags, DxfVersion version);
/// Logs the findings of a write with the [dxf] tag; in Strict mode throws
/// DxfConsistencyError when there are any.
void report_write_check(const std::vector<std::string>& findings);

} // namespace pelmio::dxf
