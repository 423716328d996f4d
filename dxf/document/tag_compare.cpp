/*
 * Compares two DXF tag streams, a file as read and the copy written from it, and lists what
 * differs beyond the changes the writer makes on purpose. Each stream is first split into pieces
 * (header variables, objects, whole unmodelled sections). The pieces are then paired by key, by
 * name and at last by order, and paired ones are diffed tag by tag. Which differences count is
 * decided for each piece by the rows of NORMALISATIONS, chosen by the version of the file and not
 * of the copy. Pairing has to be complete before any tags are compared, because pointer equality
 * and block membership rest on it.
 */
#include "dxf/document/tag_compare.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "dxf/io/ascii.h"
#include "dxf/io/dxf_version.h"
#include "dxf/io/escapes.h"
#include "dxf/io/tag_reader.h"
#include "dxf/io/tag_writer.h"
#include "dxf/model/dxf_object.h"

namespace pelmio::dxf {

namespace {

// Blank-separated lists as listed() reads them. R12_FILES also holds the versions before R12,
// since those are written as R12 too.
constexpr std::string_view R12_FILES = "AC1003 AC1004 AC1006 AC1009";
constexpr std::string_view CODE_PAGE_FILES = "AC1003 AC1004 AC1006 AC1009 AC1012 AC1014 AC1015 AC1018";
// The star in front is part of the name: listed() takes a star as a pattern only at the end of a
// word.
constexpr std::string_view SPACES = "$MODEL_SPACE $PAPER_SPACE *MODEL_SPACE *PAPER_SPACE";

using TT = TagTreatment;

// What the writer changes on purpose, one row each.
const TagNormalisation NORMALISATIONS[] = {
    {"", "", -1, TT::ByValue, "", "", "numbers are written in the shortest text that reads back as the same value"},
    {"", "", -1, TT::NewHandles, "", "",
     "an object the file gives no usable handle, or a handle another object has already, gets a new one (the "
     "loader notes it), and pointers to it follow"},
    {"", "", 330, TT::IgnoreAdded, "", "",
     "an object the file gives no owner is written with the one that holds it: its table, block record or entity"},
    {"", "", 100, TT::IgnoreAdded, "AC1012 AC1014", "",
     "R13 and R14 files are written as R2000, which needs the subclass markers R13 may leave out"},
    {"", "", -1, TT::IgnoreMoved, "AC1012 AC1014", "",
     "R13 and R14 files are written as R2000, where every field stands in its subclass"},
    {"TABLES", "TABLE", 330, TT::IgnoreAdded, "", "", "a table has no owner, written as 330 0 where the file leaves it out"},
    {"OBJECTS", "DICTIONARY", 330, TT::IgnoreAdded, "", "",
     "a dictionary no other lists (the root) has no owner, written as 330 0 where the file leaves it out"},
    {"HEADER", "$HANDSEED", -1, TT::Ignore, "", "", "the next free handle is counted anew when the file is written"},
    {"HEADER", "$ACADVER", -1, TT::IgnoreAdded, "", "", "every file written names its version"},
    {"HEADER", "$ACADVER", 1, TT::Ignore, "AC1003 AC1004 AC1006 AC1012 AC1014", "",
     "a version the writer does not write is written as the nearest one it does: before R12 as R12, R13 and R14 "
     "as R2000"},
    {"HEADER", "$DWGCODEPAGE", -1, TT::IgnoreAdded, "", "", "every file written names its code page"},
    {"HEADER", "$DWGCODEPAGE", 3, TT::Ignore, CODE_PAGE_FILES, "",
     "before R2007 the code page is named after the encoding the text is written in (\"dos932\" as \"ANSI_932\")"},
    {"HEADER", "$HANDLING", -1, TT::IgnoreAdded, R12_FILES, "", "R12 files are written with handles"},
    {"CLASSES", "CLASS", 91, TT::Ignore, "", "", "instance counts are counted anew by every program that saves"},
    {"CLASSES", "CLASS", -1, TT::IgnoreAdded, "", "",
     "every registered type the drawing holds is listed, also where the file did not list it"},
    {"TABLES", "TABLE", 70, TT::Ignore, "", "",
     "the rows are counted as they are written; the file's count (often stale) is not kept"},
    {"TABLES", "TABLE", -1, TT::IgnoreAdded, R12_FILES, "", "an R12 file is written with every table, empty where it has none"},
    {"BLOCKS", "BLOCK", -1, TT::IgnoreAdded, R12_FILES, SPACES, "an R12 file is written with both space blocks"},
    {"BLOCKS", "ENDBLK", -1, TT::IgnoreAdded, R12_FILES, SPACES, "an R12 file is written with both space blocks"},
    {"BLOCKS", "BLOCK", 2, TT::Ignore, R12_FILES, SPACES, "R12 names the spaces $MODEL_SPACE and $PAPER_SPACE"},
    {"BLOCKS", "BLOCK", 3, TT::Ignore, R12_FILES, SPACES, "R12 names the spaces $MODEL_SPACE and $PAPER_SPACE"},
    {"", "", 100, TT::Ignore, R12_FILES, "", "R12 knows no subclass markers: those an R12 file carries are not written"},
    {"TABLES", "TABLE", -1, TT::Ignore, R12_FILES, "BLOCK_RECORD",
     "R12 knows no block records: an R12 file's table of them is not written"},
    {"TABLES", "BLOCK_RECORD", -1, TT::Ignore, R12_FILES, "",
     "R12 knows no block records: an R12 file's table of them is not written"},
    {"OBJECTS", "", -1, TT::Ignore, R12_FILES, "", "R12 knows no objects section: an R12 file's is not written"},
    {"BLOCKS", "BLOCK", -1, TT::Ignore, R12_FILES, "*PAPER_SPACE*",
     "R12 has one paper space: the empty blocks of further layouts in an R12 file are not written"},
    {"BLOCKS", "ENDBLK", -1, TT::Ignore, R12_FILES, "*PAPER_SPACE*",
     "R12 has one paper space: the empty blocks of further layouts in an R12 file are not written"},
};

/// Sections whose objects are split at every "0" tag.
bool is_object_section(std::string_view s) {
    // Names are compared exactly, so a section name in other letter case is treated as an
    // unmodelled section and kept as one piece.
    return s == "CLASSES" || s == "TABLES" || s == "BLOCKS" || s == "ENTITIES" || s == "OBJECTS";
}

// Folds ASCII letters only; other bytes must be equal as they stand.
bool same_letters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'a' && x <= 'z' ? x - 32 : x) == (y >= 'a' && y <= 'z' ? y - 32 : y);
           });
}

/// Whether `value` is one of the blank-separated words of `list`, case-blind;
/// a word ending in "*" matches what starts with the rest and goes on.
bool listed(std::string_view list, std::string_view value) {
    // With the list "*PAPER_SPACE*", the value "*Paper_Space0" matches, but "*Paper_Space" does
    // not: after the last star is cut, the value must be longer than the word. That is how the
    // rows for further layouts leave the first paper space alone. An empty value matches no word
    // of the lists used here, so rows limited to names skip unnamed pieces.
    while (!list.empty()) {
        const std::size_t blank = list.find(' ');
        std::string_view word = list.substr(0, blank);
        list = blank == std::string_view::npos ? std::string_view() : list.substr(blank + 1);
        if (!word.empty() && word.back() == '*') {
            word.remove_suffix(1);
            if (value.size() > word.size() && same_letters(value.substr(0, word.size()), word)) return true;
        } else if (same_letters(word, value)) {
            return true;
        }
    }
    return false;
}

/// One object of a stream: the tags [begin, end) after its "0 TYPE" or "9 $NAME".
struct Piece {
    // For a section kept whole this is "SECTION", as is the type; the real section name is then in
    // `name`.
    std::string section;
    std::string type;    // object type; the variable name in the header
    // A prefix keeps the kinds of key apart: "H:" header variable, "C:" class, "T:" table, "5:"
    // handle, "S:" whole section, "#:" rank. After split_pieces no two pieces of one stream share
    // a key.
    std::string key;     // what pairs it with its namesake
    std::string shown;   // the key as reported
    std::string name;    // its code 2 (an ENDBLK: its block's)
    std::string table;   // the table of a row
    std::size_t begin = 0, end = 0;
    // Also set when the tag's value does not parse as a handle, so a set index does not mean a
    // usable handle.
    std::size_t handle_at = SIZE_MAX; // index of its handle tag
    // A BLOCK names itself here. The index counts in the piece list of its own stream and means
    // nothing in the other one.
    std::size_t container = SIZE_MAX; // the BLOCK it stands in (piece index)
    // Index of the paired piece in the other stream's list, SIZE_MAX while there is none.
    std::size_t partner = SIZE_MAX;
    bool repeated = false; // its handle is another object's already
};

// Agrees with TableRow::handle_code. In a DIMSTYLE a code 5 is therefore an ordinary tag that is
// diffed like the rest.
int handle_code_of(std::string_view type) { return type == "DIMSTYLE" ? 105 : 5; }

/// Splits a stream into pieces; objects without a usable or with a repeated
/// handle are keyed by their rank among the unkeyed of their section and type.
std::vector<Piece> split_pieces(const Tags& tags) {
    // The first object with a handle keeps it as key; `handles` and `seen` are there to notice the
    // later ones. Walks the tags once, with `section`, `table` and `block` holding what encloses
    // the current object.
    std::vector<Piece> out;
    std::unordered_map<std::string, std::size_t> seen;
    std::unordered_map<Handle, std::size_t> handles;
    std::unordered_map<std::string, std::size_t> unkeyed;
    std::string section, table;
    std::size_t block = SIZE_MAX;
    const std::size_t n = tags.size();
    // Index of the next "0" tag, in the header also of the next "9" tag, or the end of the stream.
    // Object ends are thus found even where an ENDSEC is absent.
    auto object_end = [&](std::size_t from, bool header) {
        while (from < n && tags[from].code != 0 && !(header && tags[from].code == 9)) ++from;
        return from;
    };
    auto add = [&](Piece p) {
        if (p.handle_at != SIZE_MAX) {
            // A repeated handle cannot tell two objects apart, so the later one falls back to a
            // rank key. A TABLE keeps its key, which is its name and not its handle.
            if (auto h = parse_handle(tags[p.handle_at].value); h && !handles.emplace(*h, out.size()).second) {
                p.repeated = true;
                if (p.type != "TABLE") p.key.clear();
            }
        }
        // Other keys can come twice as well, for example a header variable listed two times; the
        // second is then ranked like an object without a handle.
        if (!p.key.empty() && !seen.emplace(p.key, out.size()).second) p.key.clear();
        if (p.key.empty()) {
            // Ranks count from 1 for each section and type: the third LINE without a handle in
            // ENTITIES gets "#:", "ENTITIES", "LINE" and "#3", with a NUL between the parts so
            // that they cannot run into each other. Equal ranks in both streams pair up at once in
            // pair_up.
            const std::string rank = "#" + std::to_string(++unkeyed[p.section + '\0' + p.type]);
            p.key = "#:" + p.section + '\0' + p.type + '\0' + rank;
            if (p.shown.empty()) p.shown = rank; // a repeated handle is still shown
        }
        out.push_back(std::move(p));
    };
    std::size_t i = 0;
    while (i < n) {
        const Tag& t = tags[i];
        const std::string_view v = t.code == 0 ? trim_tag_value(t.value) : std::string_view();
        if (t.code == 0 && v == "EOF") break;
        if (t.code == 0 && v == "SECTION") {
            // A SECTION without a name tag leaves `section` empty, and what follows is skipped as
            // stray tags until the next SECTION.
            section = i + 1 < n && tags[i + 1].code == 2 ? std::string(trim_tag_value(tags[i + 1].value)) : std::string();
            i += section.empty() ? 1 : 2;
            table.clear();
            block = SIZE_MAX;
            if (!section.empty() && section != "HEADER" && !is_object_section(section)) {
                // A section the library does not model is one piece.
                Piece p;
                p.section = p.type = "SECTION";
                // The contents run up to ENDSEC without it and are diffed as one flat list of
                // tags, where a "0" tag is a tag like the others.
                p.key = "S:" + section;
                p.shown = p.name = section;
                p.begin = p.end = i;
                while (p.end < n && !(tags[p.end].code == 0 && trim_tag_value(tags[p.end].value) == "ENDSEC")) ++p.end;
                i = p.end;
                add(std::move(p));
            }
            continue;
        }
        if (t.code == 0 && v == "ENDSEC") {
            section.clear();
            ++i;
            continue;
        }
        // The "9 $NAME" tag itself stays outside the range because the key already stands for it.
        if (section == "HEADER" && t.code == 9) {
            Piece p;
            p.section = section;
            p.type = p.name = p.shown = std::string(trim_tag_value(t.value));
            p.key = "H:" + p.type;
            p.begin = i + 1;
            p.end = object_end(i + 1, true);
            i = p.end;
            add(std::move(p));
            continue;
        }
        if (!is_object_section(section) || t.code != 0) {
            ++i; // stray tags between objects are not read by the loader either
            continue;
        }
        Piece p;
        p.section = section;
        p.type = std::string(v);
        p.begin = i + 1;
        p.end = object_end(i + 1, false);
        i = p.end;
        // ENDTAB becomes no piece; it ends the membership of rows in the table.
        if (p.type == "ENDTAB") {
            table.clear();
            continue;
        }
        // The handle is looked for before the first subclass marker. Past a 100 tag the same code
        // is data of the subclass, and taking it as a handle would give the object a false key.
        const int hcode = handle_code_of(p.type);
        bool handle_looked = false;
        for (std::size_t k = p.begin; k < p.end; ++k) {
            const Tag& tk = tags[k];
            // The first code 2 with text is the name, wherever it stands in the object.
            if (tk.code == 2 && p.name.empty()) p.name = std::string(trim_tag_value(tk.value));
            // Classes have no handle and are keyed by their first code 1.
            if (section == "CLASSES" && tk.code == 1 && p.key.empty()) {
                p.key = "C:" + std::string(trim_tag_value(tk.value));
                p.shown = p.key.substr(2);
            }
            if (tk.code == 100) handle_looked = true;
            if (section != "CLASSES" && !handle_looked && tk.code == hcode) {
                handle_looked = true;
                p.handle_at = k;
                if (auto h = parse_handle(tk.value)) {
                    // Shown and keyed by the parsed value, so that two spellings of one handle
                    // give the same key.
                    p.shown = handle_hex(*h);
                    p.key = "5:" + p.shown;
                }
            }
        }
        if (p.type == "TABLE") {
            // Set before `p.table` is filled in, so a TABLE counts as standing in itself and its
            // rows carry the same name.
            table = p.name;
            // a table is known by its name; its handle is compared as a tag
            p.key = "T:" + table;
            p.shown = table;
        }
        p.table = table;
        if (section == "BLOCKS") {
            // The index this BLOCK is about to get: add() appends exactly one piece for each call.
            if (p.type == "BLOCK") block = out.size();
            p.container = block;
            // An ENDBLK has no name of its own to go by; it borrows that of its BLOCK so that the
            // rows limited to space blocks apply to both.
            if (p.type == "ENDBLK" && block != SIZE_MAX) p.name = out[block].name;
        }
        // Noted beforehand because add() moves the piece away. The block is closed only after its
        // ENDBLK was filed as a member.
        const bool endblk = p.type == "ENDBLK";
        add(std::move(p));
        if (endblk) block = SIZE_MAX;
    }
    return out;
}

// Gives "62 '1'" for a plain tag and "10 (1, 2, 0)" for a point with z. canonical() uses this text
// as a lookup key too, so changing the format must keep different tags different.
std::string show_tag(const Tag& t) {
    if (t.is_point()) {
        std::string s = std::to_string(t.code) + " (" + format_double(t.point.x) + ", " + format_double(t.point.y);
        if (t.has_z) s += ", " + format_double(t.point.z);
        return s + ")";
    }
    return std::to_string(t.code) + " '" + t.value + "'";
}

/// The value of a tag as shown after "->".
std::string show_value(const Tag& t) {
    const std::string s = show_tag(t);
    // Cuts the code and the blank after it, so that a change reads "62 '1' -> '3'" with the code
    // given once.
    return s.substr(std::to_string(t.code).size() + 1);
}

bool is_number(TagKind k) {
    return k == TagKind::Double || k == TagKind::Int16 || k == TagKind::Int32 || k == TagKind::Int64 || k == TagKind::Bool;
}

/// The normalisations that apply to one object.
struct Rules {
    // Point into NORMALISATIONS. The ByValue and NewHandles rows are not among them: they become
    // the two flags below.
    std::vector<const TagNormalisation*> rows;
    bool by_value = false;
    bool new_handles = false;

    // A row with code -1 covers all codes.
    static bool matches(const TagNormalisation& r, int code) { return r.code < 0 || r.code == code; }
    bool has(TT t, int code) const {
        return std::any_of(rows.begin(), rows.end(), [&](const TagNormalisation* r) { return r->treatment == t && matches(*r, code); });
    }
    bool ignored(int code) const { return has(TT::Ignore, code); }
    /// An added null pointer ("330 0") only where a row names that code of that object type.
    bool ignored_when_added(const Tag& t) const {
        if (ignored(t.code)) return true;
        // A LINE that gains "330 1F" is covered by the general owner row, but a gained "330 0" is
        // reported, since an owner of nothing is not the holder that row speaks of. On a TABLE the
        // same "330 0" passes, because a row names both that type and code 330.
        const bool null = t.value == "0" && (t.code == 330 || t.kind() == TagKind::Handle);
        return std::any_of(rows.begin(), rows.end(), [&](const TagNormalisation* r) {
            return r->treatment == TT::IgnoreAdded && matches(*r, t.code) && (!null || (r->code == t.code && !r->object.empty()));
        });
    }
    bool ignored_when_moved(int code) const { return has(TT::IgnoreMoved, code) || ignored(code); }
    // Whether a row without a code covers the object as a whole. For IgnoreAdded this excuses an
    // object missing from the file, and through ignored_when_added() also tags, other than null
    // pointers, gained by a paired one.
    bool whole(TT t) const {
        return std::any_of(rows.begin(), rows.end(), [&](const TagNormalisation* r) { return r->treatment == t && r->code < 0; });
    }
};

// Holds references to both streams, and the pieces hold indices into them, so the streams must
// stay unchanged while it runs. run() is for one call: it moves the result out.
class Comparer {
public:
    Comparer(const Tags& a, const Tags& b, std::size_t limit) : _a(a), _b(b), _limit(limit) {}

    std::vector<TagDifference> run() {
        // Must come first, since rules_for() selects rows by the version.
        _version = file_version();
        _pa = split_pieces(_a);
        _pb = split_pieces(_b);
        pair_up();
        for (std::size_t i = 0; i < _pa.size() && !full(); ++i) {
            Piece& p = _pa[i];
            const Rules rules = rules_for(p);
            // Tested before the partner, so that an object the writer leaves out on purpose is not
            // reported as dropped.
            if (rules.whole(TT::Ignore)) continue;
            if (p.partner == SIZE_MAX) {
                add(TagChange::ObjectDropped, p, {});
                continue;
            }
            compare_pieces(p, _pb[p.partner], rules);
        }
        // What has no partner by now was not in the file. The rules still go by the file's
        // version.
        for (const Piece& q : _pb) {
            if (full()) break;
            if (q.partner != SIZE_MAX) continue;
            const Rules rules = rules_for(q);
            if (rules.whole(TT::Ignore) || rules.whole(TT::IgnoreAdded)) continue;
            add(TagChange::ObjectAdded, q, {});
        }
        check_order();
        return std::move(_out);
    }

private:
    // Once the limit is reached, add() discards further differences; the limit also cuts off the
    // later stages of run(), so a full result says nothing about the objects after it.
    bool full() const { return _out.size() >= _limit; }

    // A header variable is its own type and key, so its type is left empty to avoid naming it
    // twice.
    void add(TagChange c, const Piece& p, std::string detail) {
        if (full()) return;
        _out.push_back(TagDifference{c, p.section, p.shown, p.section == "HEADER" ? std::string() : p.type, std::move(detail)});
    }

    /// The file's $ACADVER; AC1009 without one, as the loader reads it.
    std::string file_version() const {
        // Looks no further than the first ENDSEC, which closes the header where the header comes
        // first.
        for (std::size_t i = 0; i + 1 < _a.size(); ++i) {
            if (_a[i].code == 9 && trim_tag_value(_a[i].value) == "$ACADVER") return std::string(trim_tag_value(_a[i + 1].value));
            if (_a[i].code == 0 && trim_tag_value(_a[i].value) == "ENDSEC") break;
        }
        return "AC1009";
    }

    // The conditions of a row add up, and an empty field is no condition. In an AC1009 file the
    // BLOCK "*Paper_Space" gets the rows that ignore its codes 2 and 3, while "*Paper_Space0" gets
    // the one that ignores it whole.
    Rules rules_for(const Piece& p) const {
        Rules r;
        for (const TagNormalisation& n : NORMALISATIONS) {
            if (!n.section.empty() && n.section != p.section) continue;
            if (!n.object.empty() && n.object != p.type) continue;
            if (!n.versions.empty() && !listed(n.versions, _version)) continue;
            if (!n.names.empty() && !listed(n.names, p.name)) continue;
            if (n.treatment == TT::ByValue) r.by_value = true;
            else if (n.treatment == TT::NewHandles) r.new_handles = true;
            else r.rows.push_back(&n);
        }
        return r;
    }

    void pair(std::size_t i, std::size_t j) {
        _pa[i].partner = j;
        _pb[j].partner = i;
    }

    /// Pairs what is left in order within groups of the same `group` key.
    template <class Key>
    void pair_in_order(Key group) {
        // Lists the unpaired pieces of the copy by group in written order, then hands them out to
        // the file's unpaired pieces in file order. Header variables stay out, as two different
        // variables must never be compared with each other. A group of nullopt leaves a piece for
        // a later pass.
        std::unordered_map<std::string, std::vector<std::size_t>> left;
        for (std::size_t j = 0; j < _pb.size(); ++j) {
            if (_pb[j].partner != SIZE_MAX || _pb[j].section == "HEADER") continue;
            if (auto k = group(_pb[j])) left[*k].push_back(j);
        }
        std::unordered_map<std::string, std::size_t> taken;
        for (std::size_t i = 0; i < _pa.size(); ++i) {
            if (_pa[i].partner != SIZE_MAX || _pa[i].section == "HEADER") continue;
            auto k = group(_pa[i]);
            if (!k) continue;
            auto it = left.find(*k);
            if (it == left.end()) continue;
            // Position in the group's list from which to go on. It never moves back, so each
            // candidate is looked at once.
            std::size_t& next = taken[*k];
            while (next < it->second.size() && _pb[it->second[next]].partner != SIZE_MAX) ++next;
            if (next < it->second.size()) pair(i, it->second[next++]);
        }
    }

    void pair_up() {
        // The views point into the keys of _pb, which must not be changed or moved while this map
        // lives.
        std::unordered_map<std::string_view, std::size_t> by_key;
        by_key.reserve(_pb.size());
        for (std::size_t j = 0; j < _pb.size(); ++j) by_key.emplace(_pb[j].key, j);
        // The surest match goes first. Each later pass takes only what is still unpaired, so the
        // order of the passes decides which objects meet.
        for (std::size_t i = 0; i < _pa.size(); ++i) {
            auto it = by_key.find(_pa[i].key);
            if (it != by_key.end() && _pb[it->second].partner == SIZE_MAX) pair(i, it->second);
        }
        // Objects without a handle in the file, or given a new one on the way:
        // by name where they have one, else in order within section and type.
        pair_in_order([](const Piece& p) -> std::optional<std::string> {
            if (p.name.empty()) return std::nullopt;
            // Letter case is folded for ASCII, so a layer "walls" that lost its handle still finds
            // "Walls" in the copy.
            std::string k = p.section + '\0' + p.type + '\0';
            for (char c : p.name) k.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
            return k;
        });
        // Pairs by section and type alone, so a LINE that vanished and an unrelated LINE that
        // appeared are compared as one object: they show up as changed tags, not as one object
        // dropped and one added.
        pair_in_order([](const Piece& p) -> std::optional<std::string> { return p.section + '\0' + p.type; });
        // Runs after all pairing, as the new handle is known only from the partner. same() reads
        // the result when it compares pointers.
        for (const Piece& p : _pa) {
            if (p.partner == SIZE_MAX || p.handle_at == SIZE_MAX) continue;
            const Piece& q = _pb[p.partner];
            if (q.handle_at == SIZE_MAX) continue;
            auto h = parse_handle(_a[p.handle_at].value);
            auto g = parse_handle(_b[q.handle_at].value);
            if (p.repeated && h && g && *h != *g) _rehandled.emplace(*h, *g);
        }
    }

    bool same(const Tag& x, const Tag& y, const Rules& rules) const {
        if (x.code != y.code) return false;
        // Coordinates must be exactly equal, and a point without z differs from one with z 0.
        if (x.is_point()) return x.has_z == y.has_z && x.point == y.point;
        if (x.value == y.value) return true;
        const TagKind kind = x.kind();
        if (kind == TagKind::Handle || x.code == 330) {
            // a pointer to an object that was given a new handle may carry it
            if (!rules.new_handles) return false;
            auto h = parse_handle(x.value);
            auto g = parse_handle(y.value);
            if (!h || !g) return false;
            // If two objects of the file have handle 2A and the second is written as 31, a pointer
            // "2A" may be written as "2A" or as "31". Several objects may share one old handle,
            // hence the multimap.
            auto [lo, hi] = _rehandled.equal_range(*h);
            return std::any_of(lo, hi, [&](const auto& e) { return e.second == *g; });
        }
        if (!rules.by_value || !is_number(kind)) return false;
        // a value that is not a number compares as text
        const std::optional<double> a = x.parsed_double(), b = y.parsed_double();
        // By value "1.0" equals "1". Where either side does not parse, the texts already differed
        // and the tags are different.
        return a && b && *a == *b;
    }

    /// Text that equal tags share (for finding a tag again elsewhere).
    std::string canonical(const Tag& t, const Rules& rules) const {
        // Has to follow same() for numbers: if "1.0" and "1" gave different keys here, a moved
        // number written in shorter text would be reported as dropped and added.
        if (rules.by_value && !t.is_point() && is_number(t.kind())) {
            if (const std::optional<double> d = t.parsed_double()) return std::to_string(t.code) + " " + format_double(*d);
            // not a number: as text
        }
        return show_tag(t);
    }

    void compare_pieces(const Piece& p, const Piece& q, const Rules& rules) {
        // At most one move is reported for a pair, the outermost one. The tags are compared in any
        // case.
        if (p.section != q.section) add(TagChange::ObjectMoved, p, "from " + p.section + " to " + q.section);
        else if (p.table != q.table) add(TagChange::ObjectMoved, p, "from table " + p.table + " to " + q.table);
        else if (p.container != q.container &&
                 (p.container == SIZE_MAX || q.container == SIZE_MAX || _pa[p.container].partner != q.container)) {
            add(TagChange::ObjectMoved, p,
                "from block " + (p.container == SIZE_MAX ? std::string("(none)") : _pa[p.container].shown) + " to " +
                    (q.container == SIZE_MAX ? std::string("(none)") : _pb[q.container].shown));
        }
        // Handles were compared as keys; what the pairing found otherwise is reported here.
        const Tag* ha = p.handle_at == SIZE_MAX ? nullptr : &_a[p.handle_at];
        const Tag* hb = q.handle_at == SIZE_MAX ? nullptr : &_b[q.handle_at];
        // A handle that does not parse counts as none, since the loader replaces it.
        const bool file_has = ha && parse_handle(ha->value);
        // a new handle is the loader's where the file gave none or gave it twice
        const bool new_handle = rules.new_handles && (!file_has || p.repeated);
        // Pairs made by name or order can have different handles, and a TABLE is paired by name,
        // so the handles are still compared here, by parsed value.
        if (hb && !new_handle && !rules.ignored_when_added(*hb)) {
            if (!file_has) add(TagChange::Added, p, show_tag(*hb));
            else if (parse_handle(ha->value) != parse_handle(hb->value)) add(TagChange::Changed, p, show_tag(*ha) + " -> " + show_value(*hb));
        }
        if (file_has && !hb && !rules.ignored(ha->code)) add(TagChange::Dropped, p, show_tag(*ha));
        // The handle tag and the codes ignored for this object are taken out before the diff. They
        // can then neither be reported nor keep their neighbours from lining up.
        std::vector<const Tag*> xa, xb;
        xa.reserve(p.end - p.begin);
        xb.reserve(q.end - q.begin);
        for (std::size_t k = p.begin; k < p.end; ++k) {
            if (k != p.handle_at && !rules.ignored(_a[k].code)) xa.push_back(&_a[k]);
        }
        for (std::size_t k = q.begin; k < q.end; ++k) {
            if (k != q.handle_at && !rules.ignored(_b[k].code)) xb.push_back(&_b[k]);
        }
        diff(p, xa, xb, rules);
    }

    /// Tags of the file (`xa`) against the copy's (`xb`): a common start and
    /// end are skipped; the rest is matched by longest common subsequence
    /// when small, else by equal tags alone.
    void diff(const Piece& p, const std::vector<const Tag*>& xa, const std::vector<const Tag*>& xb, const Rules& rules) {
        // Most of an unchanged object is used up here, so the costly table below covers just the
        // part between the first and last difference.
        std::size_t lo = 0;
        while (lo < xa.size() && lo < xb.size() && same(*xa[lo], *xb[lo], rules)) ++lo;
        if (lo == xa.size() && lo == xb.size()) return;
        std::size_t ea = xa.size(), eb = xb.size();
        // The bounds against `lo` keep the common end from reaching back into the common start
        // when tags repeat.
        while (ea > lo && eb > lo && same(*xa[ea - 1], *xb[eb - 1], rules)) {
            --ea;
            --eb;
        }
        const std::size_t na = ea - lo, nb = eb - lo;
        // Unmatched tags of each side with the number of matched tags before them (their "gap").
        std::vector<std::pair<std::size_t, std::size_t>> dropped, added;
        // About four million cells of four bytes, 16 MiB. Two runs of 2047 tags just fit (2048 *
        // 2048 cells); two of 2048 do not.
        constexpr std::size_t MAX_CELLS = std::size_t{1} << 22;
        if (na > 0 && nb > 0 && (na + 1) * (nb + 1) <= MAX_CELLS) {
            // One row and one column more than there are tags; they stay 0 and stand for an empty
            // remainder.
            std::vector<std::uint32_t> len((na + 1) * (nb + 1), 0);
            auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return len[i * (nb + 1) + j]; };
            // at(i, j) is the length of the longest common subsequence of the tags from i and from
            // j to the end. Filling it backwards lets the walk below go forwards.
            for (std::size_t i = na; i-- > 0;) {
                for (std::size_t j = nb; j-- > 0;) {
                    at(i, j) = same(*xa[lo + i], *xb[lo + j], rules) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
                }
            }
            std::size_t i = 0, j = 0, gap = 0;
            while (i < na && j < nb) {
                if (same(*xa[lo + i], *xb[lo + j], rules)) {
                    ++i, ++j, ++gap;
                } else if (at(i + 1, j) >= at(i, j + 1)) {
                    dropped.emplace_back(lo + i++, gap);
                } else {
                    added.emplace_back(lo + j++, gap);
                }
            }
            for (; i < na; ++i) dropped.emplace_back(lo + i, gap);
            for (; j < nb; ++j) added.emplace_back(lo + j, gap);
        } else {
            // Every tag gets gap 0, so below any dropped tag may meet any added one of the same
            // code. This also serves the case where one side is empty.
            for (std::size_t i = lo; i < ea; ++i) dropped.emplace_back(i, 0);
            for (std::size_t j = lo; j < eb; ++j) added.emplace_back(j, 0);
        }
        // A tag found on both sides moved; the same code in the same gap changed.
        std::unordered_map<std::string, std::vector<std::size_t>> spare;
        // Filled from the back so that back() is the earliest added tag with that text; equal tags
        // are then matched in order.
        for (std::size_t k = added.size(); k-- > 0;) spare[canonical(*xb[added[k].first], rules)].push_back(k);
        std::vector<bool> used(added.size(), false);
        std::vector<bool> moved(dropped.size(), false);
        for (std::size_t k = 0; k < dropped.size(); ++k) {
            auto it = spare.find(canonical(*xa[dropped[k].first], rules));
            if (it == spare.end() || it->second.empty()) continue;
            // Marked as used even when the move is ignored below; otherwise the tag would be
            // reported again as dropped and as added.
            used[it->second.back()] = true;
            it->second.pop_back();
            moved[k] = true;
            if (!rules.ignored_when_moved(xa[dropped[k].first]->code)) add(TagChange::Reordered, p, show_tag(*xa[dropped[k].first]));
        }
        for (std::size_t k = 0; k < dropped.size(); ++k) {
            if (moved[k]) continue;
            const Tag& t = *xa[dropped[k].first];
            // The gaps in `added` never decrease, which the binary search needs. For "62 '1'"
            // against "62 '3'" between equal neighbours, both tags have the same gap and code and
            // give one change, "62 '1' -> '3'".
            auto m = std::lower_bound(added.begin(), added.end(), dropped[k].second,
                                      [](const std::pair<std::size_t, std::size_t>& x, std::size_t gap) { return x.second < gap; });
            // Takes the first unused tag of the same code in that gap, so several changed tags of
            // one code are matched in order.
            for (; m != added.end() && m->second == dropped[k].second; ++m) {
                if (!used[static_cast<std::size_t>(m - added.begin())] && xb[m->first]->code == t.code) break;
            }
            if (m == added.end() || m->second != dropped[k].second) {
                add(TagChange::Dropped, p, show_tag(t));
                continue;
            }
            used[static_cast<std::size_t>(m - added.begin())] = true;
            add(TagChange::Changed, p, show_tag(t) + " -> " + show_value(*xb[m->first]));
        }
        for (std::size_t k = 0; k < added.size(); ++k) {
            const Tag& u = *xb[added[k].first];
            // What neither moved nor replaced a dropped tag is new. The rules for added tags are
            // applied here and not to changes.
            if (!used[k] && !rules.ignored_when_added(u)) add(TagChange::Added, p, show_tag(u));
        }
    }

    /// Objects of a section in another order: those outside the longest run
    /// kept in order are reported as moved.
    void check_order() {
        // If the file's objects 0 1 2 3 are written as 0 3 1 2, the longest rising run is 0 1 2
        // and object 3 alone is reported. Comparing positions instead would report three objects
        // for that one move.
        std::vector<std::size_t> seq; // file indices in written order, one section at a time
        std::string section;
        auto flush = [&] {
            // longest increasing subsequence (patience sorting), O(n log n)
            std::vector<std::size_t> tails, tail_at, prev(seq.size(), SIZE_MAX);
            for (std::size_t k = 0; k < seq.size(); ++k) {
                auto it = std::lower_bound(tails.begin(), tails.end(), seq[k]);
                const std::size_t pos = static_cast<std::size_t>(it - tails.begin());
                if (pos > 0) prev[k] = tail_at[pos - 1];
                if (it == tails.end()) {
                    tails.push_back(seq[k]);
                    tail_at.push_back(k);
                } else {
                    *it = seq[k];
                    tail_at[pos] = k;
                }
            }
            std::vector<bool> kept(seq.size(), false);
            // Follows the links back from the end of the longest run. For an empty seq the loop
            // does not start.
            for (std::size_t k = tail_at.empty() ? SIZE_MAX : tail_at.back(); k != SIZE_MAX; k = prev[k]) kept[k] = true;
            std::vector<std::size_t> out_of_place;
            for (std::size_t k = 0; k < seq.size(); ++k) {
                if (!kept[k]) out_of_place.push_back(seq[k]);
            }
            // Back into file order, so that the report does not depend on the written order.
            std::sort(out_of_place.begin(), out_of_place.end());
            for (std::size_t i : out_of_place) add(TagChange::ObjectMoved, _pa[i], "to another place in " + _pa[i].section);
            seq.clear();
        };
        for (const Piece& q : _pb) {
            if (q.section != section) {
                flush();
                section = q.section;
            }
            // Added objects have no place in the file, and one from another section was already
            // reported by compare_pieces.
            if (q.partner == SIZE_MAX || _pa[q.partner].section != q.section) continue;
            if (rules_for(_pa[q.partner]).whole(TT::Ignore)) continue;
            seq.push_back(q.partner);
        }
        // The loop flushes when a new section begins, so the last one is still waiting.
        flush();
    }

    const Tags& _a;
    const Tags& _b;
    std::size_t _limit;
    std::string _version;
    // `partner` and `container` are indices into these lists, so after the split no piece may be
    // inserted, removed or reordered.
    std::vector<Piece> _pa, _pb;
    /// File handle -> the handle its object has in the copy, where they differ.
    std::unordered_multimap<Handle, Handle> _rehandled;
    std::vector<TagDifference> _out;
};

const char* change_name(TagChange c) {
    switch (c) {
    case TagChange::Added: return "added";
    case TagChange::Dropped: return "dropped";
    case TagChange::Changed: return "changed";
    // A moved tag reads "moved" and a moved object "object moved", so the two can be told apart in
    // the text.
    case TagChange::Reordered: return "moved";
    case TagChange::ObjectAdded: return "object added";
    case TagChange::ObjectDropped: return "object dropped";
    case TagChange::ObjectMoved: return "object moved";
    }
    return "?";
}

} // namespace

std::string TagDifference::describe() const {
    std::string s = section;
    if (!type.empty()) s += " " + type;
    s += " " + key + ": " + change_name(change);
    if (!detail.empty()) s += " " + detail;
    return s;
}

std::span<const TagNormalisation> tag_normalisations() { return NORMALISATIONS; }

bool named_in_repair_notes(const TagDifference& d, std::span<const std::string> notes) {
    if (d.type.empty() || d.key.empty()) return false;
    const std::string name = d.type + " " + d.key;
    auto bounded = [](const std::string& note, std::size_t at, std::size_t len) {
        const bool start = at == 0 || note[at - 1] == ' ';
        const std::size_t end = at + len;
        return start && (end == note.size() || note[end] == ' ' || note[end] == ':' || note[end] == ',');
    };
    for (const std::string& note : notes) {
        // Goes on one character after a hit that was part of a longer word, since the same note
        // may name the object properly further on.
        for (std::size_t at = note.find(name); at != std::string::npos; at = note.find(name, at + 1)) {
            if (bounded(note, at, name.size())) return true;
        }
    }
    return false;
}

// Both streams should be read this way, so that a character kept as an escape sequence on one side
// and as itself on the other does not count as a change.
Tags loader_tags(std::string_view bytes, DecodeErrors errors) {
    const DxfHeaderInfo info = sniff_header(bytes);
    Tags tags = read_tags(bytes, default_encoding(info), errors);
    if (load_version(info.acadver) < R2007) {
        // as the loader reads them: characters outside the code page come back from their sequences
        for (Tag& t : tags) decode_tag_escapes(t);
    }
    return tags;
}

// The order of the arguments matters: the first stream sets the version the rules go by, and
// "dropped" and "added" are seen from it. At most `limit` differences come back, so a result of
// that size may be incomplete.
std::vector<TagDifference> compare_tag_streams(const Tags& file, const Tags& written, std::size_t limit) {
    return Comparer(file, written, limit).run();
}

} // namespace pelmio::dxf
