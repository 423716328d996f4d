#pragma once
// Reading DXF files into a Document. The plain read keeps what it finds (it
// never repairs an entity); structures the model cannot do without (handles,
// block records of R12 files, a closing SEQEND, names of nameless blocks) are
// created, and links that point nowhere or at the wrong object (owners,
// layouts and their block records, links at re-handled objects) are set
// right, so that what is written holds together; each is noted in
// Document::load_notes. recover() reads damaged files and runs audit().
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/io/codec.h"
#include "dxf/io/tag_reader.h"

namespace pelmio::dxf {

/// Reads a DXF file (ASCII or binary). Without `encoding` the text encoding
/// is UTF-8 from R2007 on, else that of $DWGCODEPAGE; an explicit one wins.
/// DxfDecodeError when a value does not decode (strict), DxfStructureError
/// when the structure cannot be read.
std::unique_ptr<Document> read_file(const std::filesystem::path& path,
                                    std::optional<std::string> encoding = std::nullopt,
                                    DecodeErrors errors = DecodeErrors::Strict);
std::unique_ptr<Document> read_bytes(std::string_view bytes, std::optional<std::string> encoding = std::nullopt,
                                     DecodeErrors errors = DecodeErrors::Strict);
/// Reads lines that are already decoded.
std::unique_ptr<Document> read_lines(LineSource& source);
/// Builds a document from a complete tag stream.
/// `escapes_decoded`: the \U+ and \M+ sequences of the values were already decoded.
std::unique_ptr<Document> read_tags_document(const Tags& tags, std::string encoding = "utf-8", bool escapes_decoded = false);

/// The ENTITIES section of an ASCII file longer than this many bytes is
/// read in stretches of about this size on several threads (the document
/// is the same as read on one); 0 reads it on one thread. Returns the size
/// set before. For tests and benchmarks that compare the two reads.
std::size_t set_entities_stretch_bytes(std::size_t bytes);

struct RecoverResult {
    std::unique_ptr<Document> doc;
    /// What the tag recovery and audit() repaired, one line each.
    std::vector<std::string> fixes;
};

/// Reads damaged bytes as well as can be done, then audits the document.
RecoverResult recover_bytes(std::string_view bytes);
RecoverResult recover(const std::filesystem::path& path);

} // namespace pelmio::dxf
