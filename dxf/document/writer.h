#pragma once
// Writing a Document in its own version: R2007 and later in valid UTF-8 (a
// preserved byte as the Latin-1 character of that byte), older versions in
// the document encoding with a matching $DWGCODEPAGE. Attributes
// newer than the version are left out; so are entity types the version
// cannot hold, unless the drawing's own file held them.
#include <filesystem>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/io/encode_rules.h"

namespace pelmio::dxf {

struct WriteOptions {
    /// Encoding for R2004 and older; default: the document's. R2007+ is always UTF-8.
    std::optional<std::string> encoding;
    /// Rule for characters the encoding lacks; empty: the process default.
    EncodeRule rule;
    /// Binary DXF instead of ASCII.
    bool binary = false;
    /// Keep $DWGCODEPAGE as it is (used by the document copy).
    bool keep_codepage = false;
    /// R12: layers are written under the names r12_layer_renames gives, for a
    /// copy made for other programs. Off, a drawing is written with the names
    /// it holds (escaped where the code page lacks a character), as its own
    /// file held them.
    bool fit_r12_layer_names = false;
};

/// The document as DXF bytes.
std::string write_string(const Document& doc, const WriteOptions& options = {});
/// The text of a layout's entities is made on several threads in pieces of
/// this many entities when the layout holds at least eight pieces (the file
/// is the same as written one entity at a time); 0 writes one entity at a
/// time. Returns the size set before. For tests and benchmarks that compare
/// the two writes.
std::size_t set_entities_piece(std::size_t entities);
/// Writes the document to a stream.
void write(const Document& doc, std::ostream& out, const WriteOptions& options = {});
/// Writes to the document's file name; DxfValueError when it has none.
void save(const Document& doc, const WriteOptions& options = {});
/// Writes to `path` and makes it the document's file name.
void saveas(Document& doc, const std::filesystem::path& path, const WriteOptions& options = {});
/// The tags of one entity (with its sub-entities) or row as the writer writes them.
Tags export_tags(const DxfObject& obj, DxfVersion version, bool omit_defaults = false);
/// A layer name that an R12 file cannot hold as it is, and the name written instead.
struct LayerRename {
    std::string from;
    std::string to;
};
/// The layer names an R12 copy of `doc` (see fit_r12_layer_names) is written
/// with in place of its own (none for later versions): every character
/// the file's code page lacks and every character a layer name may not hold
/// (<>/\":;?*|=`) becomes "_", and a name that then matches another layer's
/// (in any case) gets "_2", "_3", .... The layer table's rows first, then
/// names that entities use without a row, each once.
std::vector<LayerRename> r12_layer_renames(const Document& doc, const WriteOptions& options = {});
/// Entity types an R12 file can hold.
bool is_r12_entity_type(std::string_view dxftype);

} // namespace pelmio::dxf
