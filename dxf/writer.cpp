/*
 * Serialises a drawing document into DXF tags, encoded as text or binary, and delivers them as a
 * string, to a stream or to a file. The write and save functions all end in write_string, where a
 * Writer walks the document section by section and passes chunks of tags to a Sink. Objects export
 * into one shared buffer, which has to be cleared before each use. The encoding and the handles of
 * added APPID rows are settled in the Writer's constructor, because the header, written first,
 * already states the final handle seed.
 */
#include "dxf/writer.h"

#include <algorithm>
#include <fstream>
#include <set>

#include "dxf/binary_dxf.h"
#include "dxf/codec.h"
#include "dxf/errors.h"
#include "dxf/registry.h"
#include "dxf/tag_writer.h"

namespace pelmio::dxf {

// The spelling must match exactly, so "line" gives false. Writer::writable asks here first and
// turns to the type registry for names outside the list.
bool is_r12_entity_type(std::string_view t) {
    static const char* types[] = {"LINE", "POINT", "CIRCLE", "ARC", "TRACE", "SOLID", "TEXT", "SHAPE",
                                  "BLOCK", "ENDBLK", "INSERT", "ATTDEF", "ATTRIB", "POLYLINE", "VERTEX",
                                  "SEQEND", "3DLINE", "3DFACE", "DIMENSION", "VIEWPORT"};
    for (const char* x : types) {
        if (t == x) return true;
    }
    return false;
}

namespace {

/// Collects tags and hands them to the text or binary writer in chunks.
class Sink {
public:
    // The output string is held by reference and must outlive the sink, while encoding and rule
    // are copied. The TagWriter exists in text mode alone, so _text may be dereferenced only when
    // _binary is false.
    Sink(std::string& out, const std::string& enc, const EncodeRule& rule, bool binary, DxfVersion v)
        : _out(out), _enc(enc), _rule(rule), _binary(binary), _version(v) {
        if (!binary) _text.emplace(out, enc, rule);
    }
    void add(const Tags& tags) {
        // write_binary_dxf takes the whole tag list in one call, so binary tags are copied and
        // kept here until finish(). The copy also lets the caller clear its buffer straight after
        // the call.
        if (_binary) {
            _all.insert(_all.end(), tags.begin(), tags.end());
        } else {
            _text->write(tags);
        }
    }
    void add(Tag t) {
        if (_binary) _all.push_back(std::move(t));
        else _text->write(t);
    }
    // Call this once, after the last tag. In binary mode nothing reaches the output before it, and
    // a second call would append the whole drawing again; in text mode it does nothing. Group
    // codes take two bytes from R2000 on and one byte before.
    void finish() {
        if (_binary) {
            _out += write_binary_dxf(_all, _enc, _version >= R2000 ? BinaryCodeWidth::TwoBytes : BinaryCodeWidth::OneByte, _rule);
        }
    }

private:
    std::string& _out;
    std::string _enc;
    EncodeRule _rule;
    bool _binary;
    DxfVersion _version;
    std::optional<TagWriter> _text;
    Tags _all;
};

class Writer {
public:
    Writer(const Document& doc, const WriteOptions& opt, std::string& out)
        : _doc(doc), _opt(opt), _v(doc.dxfversion()), _ctx{doc.dxfversion(), false},
          _enc(encoding_for(doc, opt)), _sink(out, _enc, opt.rule, opt.binary, doc.dxfversion()) {
        unregistered_apps();
    }

    // Control reaches the sections in file order. CLASSES and OBJECTS are left out below R2000,
    // raw sections are written back under their own names after the modelled ones, and the EOF tag
    // has to be added before finish() encodes the binary form.
    void run() {
        header();
        if (_v >= R2000) classes();
        tables();
        blocks();
        entities();
        if (_v >= R2000) objects();
        for (const RawSection& r : _doc.raw_sections()) {
            begin_section(r.name);
            _sink.add(r.tags);
            end_section();
        }
        _sink.add(Tag(0, "EOF"));
        _sink.finish();
    }

private:
    // From R2007 on the text is UTF-8 whatever the options ask for. In older versions the option
    // wins over the document's own encoding, and an empty normalised name falls back to cp1252.
    static std::string encoding_for(const Document& doc, const WriteOptions& opt) {
        if (doc.dxfversion() >= R2007) return "utf-8";
        std::string enc = normalize_encoding(opt.encoding.value_or(doc.encoding()));
        return enc.empty() ? std::string("cp1252") : enc;
    }

    /// Applications named by extended data but missing from the APPID table are
    /// registered in the written file (with handles above the document's).
    void unregistered_apps() {
        // New handles start at the document's next free one and _seed moves past each. With a next
        // handle of 0x50 and two applications to add, they get 0x50 and 0x51, and $HANDSEED is
        // written as 52.
        _seed = _doc.entitydb().next_handle();
        const Table& appids = _doc.table("APPID");
        std::vector<Handle> handles;
        for (const auto& [h, obj] : _doc.entitydb().objects()) {
            if (!obj->xdata().empty()) handles.push_back(h);
        }
        // Sorting by handle makes the order of added applications, and so their handles,
        // independent of the order in which the database lists its objects.
        std::sort(handles.begin(), handles.end());
        std::set<std::string> seen;
        for (Handle h : handles) {
            for (const std::string& app : _doc.entitydb().get(h)->xdata_apps()) {
                // The set holds name_key forms, so names with the same key are added once, under
                // the spelling met first.
                if (app.empty() || appids.has(app) || !seen.insert(name_key(app)).second) continue;
                _extra_apps.emplace_back(app, _seed++);
            }
        }
    }

    void begin_section(const std::string& name) {
        _sink.add(Tag(0, "SECTION"));
        _sink.add(Tag(2, name));
    }
    void end_section() { _sink.add(Tag(0, "ENDSEC")); }

    void var(const std::string& name, const Tags& value) {
        _sink.add(Tag(9, name));
        _sink.add(value);
    }

    void header() {
        begin_section("HEADER");
        const Header& h = _doc.header();
        var("$ACADVER", {Tag(1, version_code(_v))});
        std::string codepage = encoding_to_codepage(_enc);
        // From R2007 on the code page no longer describes the bytes written, so the document's own
        // value is kept, or else derived from its encoding. Below that it follows the encoding
        // really used, unless keep_codepage asks for the stored value.
        const bool keep = _v >= R2007 || _opt.keep_codepage;
        if (keep && h.has("$DWGCODEPAGE") && !h.raw("$DWGCODEPAGE").empty()) codepage = h.raw("$DWGCODEPAGE").front().value;
        else if (_v >= R2007) codepage = encoding_to_codepage(_doc.encoding());
        bool wrote_codepage = false;
        for (const auto& [name, tags] : h.vars()) {
            if (name == "$ACADVER") continue;
            // The document's stored seed is passed over because unregistered_apps may have used
            // handles beyond it; the current _seed is written after the loop instead.
            if (name == "$HANDSEED") continue;
            if (name == "$DWGCODEPAGE") {
                var(name, {Tag(3, codepage)});
                wrote_codepage = true;
                continue;
            }
            // A variable without a definition passes through unchanged; only a known one that
            // needs a newer version is dropped.
            if (const HeaderVarDef* d = header_var_def(name); d && d->min_version > _v) continue;
            var(name, tags);
        }
        if (!wrote_codepage) var("$DWGCODEPAGE", {Tag(3, codepage)});
        var("$HANDSEED", {Tag(5, handle_hex(_seed))});
        if (_v >= R2004) {
            for (const auto& [tag, value] : h.custom_properties()) {
                var("$CUSTOMPROPERTYTAG", {Tag(1, tag)});
                var("$CUSTOMPROPERTY", {Tag(1, value)});
            }
        }
        end_section();
    }

    void classes() {
        begin_section("CLASSES");
        std::vector<DxfClass> all = _doc.classes().all();
        std::set<std::string> have;
        for (const DxfClass& c : all) have.insert(c.name);
        // Gathering the type names in an ordered set lists each one once and gives the added
        // classes a stable, alphabetical order. Types with no registered class add nothing.
        std::set<std::string> types;
        for (const auto& [h, obj] : _doc.entitydb().objects()) types.insert(obj->dxftype());
        for (const std::string& t : types) {
            if (have.count(t)) continue;
            if (const DxfClass* c = registered_class(t)) {
                all.push_back(*c);
                have.insert(t);
            }
        }
        for (const DxfClass& c : all) {
            Tags t{Tag(0, "CLASS"), Tag(1, c.name), Tag(2, c.cpp_class), Tag(3, c.app_name), Tag(90, std::to_string(c.flags))};
            if (_v >= R2004) t.emplace_back(91, std::to_string(c.instance_count));
            t.emplace_back(280, std::to_string(c.was_proxy));
            t.emplace_back(281, std::to_string(c.is_entity));
            _sink.add(t);
        }
        end_section();
    }

    void tables() {
        begin_section("TABLES");
        for (const auto& table : _doc.tables()) {
            if (_v < R2000 && table->name() == "BLOCK_RECORD") continue;
            _buf.clear();
            // The header object's export has to begin with its "0 TABLE" tag, because front() is
            // taken as the start of the table below. A table without a header object gets just
            // that tag.
            if (table->head()) table->head()->export_tags(_buf, _ctx);
            else _buf.emplace_back(0, "TABLE");
            // "2 NAME" follows "0 TABLE"; the count is the number of rows.
            Tags head;
            head.push_back(_buf.front());
            head.emplace_back(2, table->name());
            bool counted = false;
            const bool apps = table->name() == "APPID";
            // The APPID count includes the rows added further down: three stored rows and two
            // extra applications give 70/5.
            const Tag count(70, std::to_string(table->size() + (apps ? _extra_apps.size() : 0)));
            for (std::size_t i = 1; i < _buf.size(); ++i) {
                const Tag& t = _buf[i];
                // The name was already placed second, so a name tag from the header object would
                // repeat it.
                if (t.code == 2) continue;
                head.push_back(t);
                // The count belongs right after the AcDbSymbolTable marker. Headers without that
                // marker get it at the end.
                if (t.code == 100 && t.value == "AcDbSymbolTable" && !counted) {
                    head.push_back(count);
                    counted = true;
                }
            }
            if (!counted) head.push_back(count);
            _sink.add(head);
            for (const RowPtr& row : table->rows()) {
                _buf.clear();
                row->export_tags(_buf, _ctx);
                _sink.add(_buf);
            }
            if (apps) {
                for (const auto& [name, h] : _extra_apps) {
                    Tags row{Tag(0, "APPID"), Tag(5, handle_hex(h))};
                    if (_v >= R2000) {
                        // The owner is the table's header object, or handle 0 when the table has
                        // none.
                        row.emplace_back(330, table->head() ? table->head()->handle() : std::string("0"));
                        row.emplace_back(100, "AcDbSymbolTableRecord");
                        row.emplace_back(100, "AcDbRegAppTableRecord");
                    }
                    row.emplace_back(2, name);
                    row.emplace_back(70, "0");
                    _sink.add(row);
                }
            }
            _sink.add(Tag(0, "ENDTAB"));
        }
        end_section();
    }

    /// R12 cannot hold the newer known types; a type the library does not know
    /// came from a file of the document's own version and is written as read.
    bool writable(const Entity& e) const {
        if (_v < R2000 && !is_r12_entity_type(e.dxftype())) {
            const TypeInfo* t = find_type(e.dxftype());
            if (t && t->is_entity) return false;
        }
        return true;
    }

    void entity(const EntityPtr& e) {
        // A type that cannot be written takes its sub-entities and SEQEND with it, so no attribute
        // or vertex is left without its parent.
        if (!writable(*e)) return;
        _buf.clear();
        e->export_tags(_buf, _ctx);
        // Sub-entities and the closing SEQEND must directly follow their parent, so all of them go
        // into the buffer before it is passed on.
        for (const EntityPtr& s : e->sub_entities()) s->export_tags(_buf, _ctx);
        if (EntityPtr s = e->seqend()) s->export_tags(_buf, _ctx);
        _sink.add(_buf);
    }

    bool is_active_paper(const BlockLayout& b) const { return name_key(b.name()) == "*paper_space"; }

    void blocks() {
        begin_section("BLOCKS");
        for (const BlockLayoutPtr& b : _doc.blocks()) {
            // Contents of model space and the active paper space are written by entities(), so
            // their blocks hold just the BLOCK and ENDBLK tags here. Writing them in both places
            // would duplicate every entity.
            bool in_entities = b->is_modelspace() || is_active_paper(*b);
            if (_v < R2000 && b->is_layout() && !in_entities) continue; // R12 has one paper space
            if (b->block()) {
                _buf.clear();
                b->block()->export_tags(_buf, _ctx);
                _sink.add(_buf);
            }
            if (!in_entities) {
                for (const EntityPtr& e : *b) entity(e);
            }
            if (b->endblk()) {
                _buf.clear();
                b->endblk()->export_tags(_buf, _ctx);
                _sink.add(_buf);
            }
        }
        end_section();
    }

    void entities() {
        begin_section("ENTITIES");
        for (const EntityPtr& e : _doc.modelspace()) entity(e);
        if (auto paper = _doc.blocks().find("*Paper_Space")) {
            for (const EntityPtr& e : *paper) entity(e);
        }
        end_section();
    }

    void objects() {
        begin_section("OBJECTS");
        for (const ObjectPtr& o : _doc.objects()) {
            _buf.clear();
            o->export_tags(_buf, _ctx);
            _sink.add(_buf);
        }
        end_section();
    }

    const Document& _doc;
    const WriteOptions& _opt;
    DxfVersion _v;
    WriteContext _ctx;
    // This must stay declared before _sink, since members are initialised in declaration order and
    // the sink is built from it.
    std::string _enc;
    Sink _sink;
    Tags _buf;
    Handle _seed = 1;
    std::vector<std::pair<std::string, Handle>> _extra_apps;
};

} // namespace

std::string write_string(const Document& doc, const WriteOptions& options) {
    std::string out;
    out.reserve(1 << 16);
    Writer w(doc, options, out);
    w.run();
    return out;
}

void write(const Document& doc, std::ostream& out, const WriteOptions& options) {
    std::string s = write_string(doc, options);
    out.write(s.data(), static_cast<std::streamsize>(s.size()));
}

void save(const Document& doc, const WriteOptions& options) {
    if (doc.filename().empty()) throw DxfValueError("the document has no file name");
    // The drawing is serialised in full before the file is opened, because opening truncates it;
    // an exception during export leaves the existing file as it was.
    std::string s = write_string(doc, options);
    std::ofstream f(doc.filename(), std::ios::binary);
    if (!f) throw DxfError("cannot open " + doc.filename().string() + " for writing");
    f.write(s.data(), static_cast<std::streamsize>(s.size()));
    if (!f) throw DxfError("cannot write " + doc.filename().string());
}

void saveas(Document& doc, const std::filesystem::path& path, const WriteOptions& options) {
    doc.set_filename(path);
    save(doc, options);
}

// Unlike Writer::entity, this applies no version filter: the object is exported even if a whole
// drawing of that version would leave it out. The cast relies on is_entity(), and an entity's
// parts follow it in the same order as in a file.
Tags export_tags(const DxfObject& obj, DxfVersion version, bool omit_defaults) {
    Tags out;
    WriteContext ctx{version, omit_defaults};
    obj.export_tags(out, ctx);
    if (obj.is_entity()) {
        const auto& e = static_cast<const Entity&>(obj);
        for (const EntityPtr& s : e.sub_entities()) s->export_tags(out, ctx);
        if (EntityPtr s = e.seqend()) s->export_tags(out, ctx);
    }
    return out;
}

} // namespace pelmio::dxf
