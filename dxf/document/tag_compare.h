#pragma once
// Compares a DXF file with the copy the writer made of it, tag by tag. Both
// streams are split into objects (header variables by name, classes by name,
// table heads and rows, blocks, entities and objects by handle); each object
// of one stream is paired with its namesake in the other and what was added,
// dropped, changed or moved is reported, as are objects that appear, vanish
// or change place. Where the writer normalises on purpose, the one table of
// tag_normalisations() says so and why; everything else is a difference.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/io/codec.h"
#include "dxf/io/tags.h"

namespace pelmio::dxf {

enum class TagChange : std::uint8_t {
    Added,         ///< a tag only the written copy has
    Dropped,       ///< a tag only the file has
    Changed,       ///< the same group code with another value at the same place
    Reordered,     ///< the same tag at another place in the object
    ObjectAdded,   ///< an object only the written copy has
    ObjectDropped, ///< an object only the file has
    ObjectMoved,   ///< an object in another order, block, table or section
};

struct TagDifference {
    TagChange change = TagChange::Changed;
    /// Section of the object in the file ("ENTITIES"); for an added object, in the copy.
    std::string section;
    /// Handle ("1F"), header variable ("$INSBASE"), class name ("IMAGE") or
    /// table name; "#n" (the n-th of its type) for an object without a handle.
    std::string key;
    /// Object type ("WIPEOUT"), empty for header variables.
    std::string type;
    /// The tags or places concerned ("100 'AcDbRasterImage'", "62 '1' -> '3'").
    std::string detail;
    /// One line: "ENTITIES WIPEOUT 2F: added 100 'AcDbRasterImage'".
    std::string describe() const;
};

/// How a normalisation treats what it matches.
enum class TagTreatment : std::uint8_t {
    /// Numbers compare by value, not by their text ("1.0" equals "1").
    ByValue,
    /// The matched tags (all of the object for code -1) are left out on both sides.
    Ignore,
    /// The matched tags (the object itself for code -1) are not reported
    /// where only the written copy has them.
    IgnoreAdded,
    /// The matched tags are not reported where they stand at another place.
    IgnoreMoved,
    /// Handles the copy gives where the file gave none, or gave one twice,
    /// are not reported; a pointer to such an object may carry its new handle.
    NewHandles,
};

/// One deliberate, harmless difference between a file and the copy the writer makes.
struct TagNormalisation {
    /// Section it applies to ("HEADER"), empty for every section.
    std::string_view section;
    /// Object type or header variable, empty for every one.
    std::string_view object;
    /// Group code, -1 for every code.
    int code = -1;
    TagTreatment treatment = TagTreatment::Ignore;
    /// The $ACADVER of the files it applies to, blank-separated; empty for
    /// every version. A file without one counts as AC1009, as it is read.
    std::string_view versions;
    /// The names (code 2; an ENDBLK's is its block's) of the objects it
    /// applies to, blank-separated, case-blind, "*" at the end matching one
    /// or more further characters; empty for every object.
    std::string_view names;
    /// Why the writer does it.
    std::string_view reason;
};

/// The writer's documented normalisations: the only differences a round trip may show.
std::span<const TagNormalisation> tag_normalisations();

/// The tags of DXF bytes (ASCII or binary) as the loader reads them: the
/// library's choice of encoding, `\U+` and `\M+` sequences of files before
/// R2007 decoded. Throws as TagReader does.
Tags loader_tags(std::string_view bytes, DecodeErrors errors = DecodeErrors::Preserve);

/// Whether the notes of the loader's repairs (Document::load_notes) name the
/// object of `d` by type and key ("LAYOUT 1E pointed at ..."): such a
/// difference is the documented repair of a damaged file, not a writer fault.
bool named_in_repair_notes(const TagDifference& d, std::span<const std::string> notes);

/// The differences between the tags of a file and those of its written copy,
/// at most `limit` of them, in the order of the file. Empty when the copy
/// differs only as tag_normalisations() allows. Linear in the size of the
/// streams for copies that are mostly equal.
std::vector<TagDifference> compare_tag_streams(const Tags& file, const Tags& written,
                                               std::size_t limit = std::numeric_limits<std::size_t>::max());

} // namespace pelmio::dxf
