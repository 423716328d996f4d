#include "dxf/document/loader.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iostream>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "dxf/document/audit.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/links.h"
#include "dxf/document/proxy_stream.h"
#include "dxf/errors.h"
#include "dxf/io/ascii.h"
#include "dxf/io/buffers.h"
#include "dxf/io/escapes.h"
#include "dxf/io/recover.h"
#include "dxf/model/registry.h"
#include "dxf/util/parallel.h"

namespace pelmio::dxf {

namespace {

class TagSource {
public:
    virtual ~TagSource() = default;
    virtual bool next(Tag& out) = 0;
    /// The reader of bytes behind the tags, when nothing stands between.
    virtual TagReader* reader() noexcept { return nullptr; }
};

class ReaderSource final : public TagSource {
public:
    explicit ReaderSource(TagReader& r) : _r(r) {}
    bool next(Tag& out) override { return _r.next(out); }
    TagReader* reader() noexcept override { return &_r; }

private:
    TagReader& _r;
};

/// Tags read ahead first, then the rest of a reader.
class PrefixedSource final : public TagSource {
public:
    PrefixedSource(Tags prefix, TagReader& r) : _prefix(std::move(prefix)), _r(r) {}
    bool next(Tag& out) override {
        if (_i < _prefix.size()) {
            std::swap(out, _prefix[_i++]);
            return true;
        }
        return _r.next(out);
    }

private:
    Tags _prefix;
    std::size_t _i = 0;
    TagReader& _r;
};

class VectorSource final : public TagSource {
public:
    explicit VectorSource(const Tags& t) : _t(t) {}
    bool next(Tag& out) override {
        if (_i >= _t.size()) return false;
        out = _t[_i++];
        return true;
    }

private:
    const Tags& _t;
    std::size_t _i = 0;
};

bool upper_eq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

/// The tags that end a section (also one left without its ENDSEC).
bool ends_section(const Tag& t) {
    if (t.code != 0) return false;
    const std::string_view v = trim_tag_value(t.value);
    return v == "ENDSEC" || v == "EOF" || v == "SECTION";
}

/// Bytes of the ENTITIES section read by one thread at a time; see set_entities_stretch_bytes.
std::atomic<std::size_t> g_stretch_bytes{std::size_t{1} << 19};

/// R12 files (and some later writers) name the two spaces "$MODEL_SPACE" and
/// "$PAPER_SPACE"; the drawing knows them as "*Model_Space" and "*Paper_Space".
/// An R12 file's own spelling of the star names is not kept either: the R12
/// writer names the spaces in its own way. Nothing for any other name.
std::optional<std::string> space_block_name(std::string_view name, bool legacy) {
    if (upper_eq(name, "$MODEL_SPACE") || (legacy && upper_eq(name, "*MODEL_SPACE"))) return std::string("*Model_Space");
    if (upper_eq(name, "$PAPER_SPACE") || (legacy && upper_eq(name, "*PAPER_SPACE"))) return std::string("*Paper_Space");
    return std::nullopt;
}

class Loader {
public:
    Loader(TagSource& src, Document& doc, bool escapes_decoded)
        : _src(src), _doc(doc), _ctx{doc.dxfversion()}, _legacy(doc.dxfversion() < R2007 && !escapes_decoded) {}

    void run() {
        advance();
        std::string last_section;
        while (_has) {
            if (_cur.code == 0 && trim_tag_value(_cur.value) == "EOF") break;
            if (!(_cur.code == 0 && trim_tag_value(_cur.value) == "SECTION")) {
                // stray tags between sections are skipped
                advance();
                continue;
            }
            advance();
            std::string name;
            if (_has && _cur.code == 2) {
                name = std::string(trim_tag_value(_cur.value));
                advance();
            }
            if (name == "HEADER") load_header();
            else if (name == "CLASSES") load_classes();
            else if (name == "TABLES") load_tables();
            else if (name == "BLOCKS") load_blocks();
            else if (name == "ENTITIES") load_entities();
            else if (name == "OBJECTS") load_objects();
            else load_raw_section(name, last_section);
            last_section = name;
        }
        finish();
    }

private:
    void advance() {
        _has = _src.next(_cur);
        // Before R2007 characters outside the code page are written as \U+XXXX (and \M+): read them back.
        if (_has && _legacy) decode_tag_escapes(_cur);
    }
    bool at_endsec() const { return _cur.code == 0 && trim_tag_value(_cur.value) == "ENDSEC"; }
    bool at_section_end() const { return !_has || ends_section(_cur); }
    void skip_endsec() {
        if (_has && at_endsec()) advance();
    }
    void note(std::string s) { _doc.load_notes().push_back(std::move(s)); }

    /// Collects the current "0 TYPE" and its tags into the first _nbuf tags of _buf.
    void read_object() {
        _nbuf = 0;
        take_cur();
        advance();
        while (_has && _cur.code != 0) {
            take_cur();
            advance();
        }
    }
    /// Moves the current tag into _buf; the tags of _buf are reused from one
    /// object to the next, so their text keeps its storage.
    void take_cur() {
        if (_nbuf == _buf.size()) _buf.emplace_back();
        std::swap(_buf[_nbuf++], _cur);
    }

    void load_header() {
        Header& h = _doc.header();
        std::string pending_tag;
        bool have_tag = false;
        while (!at_section_end()) {
            if (_cur.code != 9) {
                advance();
                continue;
            }
            std::string name(trim_tag_value(_cur.value));
            advance();
            Tags values;
            while (_has && _cur.code != 9 && _cur.code != 0) {
                values.push_back(_cur);
                advance();
            }
            if (name == "$CUSTOMPROPERTYTAG") {
                pending_tag = values.empty() ? std::string() : values.front().value;
                have_tag = true;
            } else if (name == "$CUSTOMPROPERTY") {
                h.custom_append(have_tag ? pending_tag : std::string(), values.empty() ? std::string() : values.front().value);
                have_tag = false;
            } else {
                h.set_raw(name, std::move(values));
            }
        }
        skip_endsec();
    }

    void load_classes() {
        while (!at_section_end()) {
            if (_cur.code == 0 && trim_tag_value(_cur.value) == "CLASS") {
                read_object();
                _doc.classes().load(_buf, 0, _nbuf);
            } else {
                advance();
            }
        }
        skip_endsec();
    }

    /// Stores an object in the database, giving a new handle to one without
    /// a usable handle or with a handle already taken.
    template <class T>
    void store(const std::shared_ptr<T>& obj) {
        obj->set_doc(&_doc);
        // New handles are given once every handle of the file is known.
        if (!_doc.entitydb().add_if_free(obj)) _pending.emplace_back(obj, obj->handle_value());
    }

    void assign_pending_handles() {
        EntityDB& db = _doc.entitydb();
        for (auto& [obj, old] : _pending) {
            obj->set_handle(0);
            db.add(obj);
            if (old != 0) {
                _rehandled.push_back({obj, old}); // pointers at the old handle may follow it
                note("duplicate handle " + handle_hex(old) + " of " + obj->dxftype() + " replaced by " + obj->handle());
            } else if (_doc.dxfversion() >= R2000) {
                note(obj->dxftype() + " without handle got handle " + obj->handle());
            } else {
                ++_handles_created;
            }
        }
        _pending.clear();
    }

    ObjectPtr make(bool entity) {
        // The objects are most of the drawing's memory, taken in small blocks.
        if (_made++ % HEAP_LOOK_EVERY == 0) prefer_huge_pages_for_heap();
        const std::string_view type = trim_tag_value(_buf.front().value);
        if (entity && !_types_seen.contains(type)) {
            _doc.types_read().emplace(type);
            _types_seen.emplace(type);
        }
        ObjectPtr obj = create_object(type, entity);
        obj->load_tags(_buf, 0, _nbuf, _ctx);
        return obj;
    }

    void load_tables() {
        while (!at_section_end()) {
            if (!(_cur.code == 0 && trim_tag_value(_cur.value) == "TABLE")) {
                advance();
                continue;
            }
            read_object();
            auto head = std::make_shared<DxfObject>(table_head_schema());
            head->load_tags(_buf, 0, _nbuf, _ctx);
            head->discard("count"); // the writer counts the rows
            std::string name(trim_tag_value(head->attribs().get_text(0).value_or("")));
            Table* table = _doc.find_table(name);
            if (!table) note("unknown table " + name + " skipped");
            if (table) {
                if (!table->head()) {
                    store(head);
                    table->set_head(head);
                } else {
                    note("table " + name + " appears twice; rows merged");
                }
            }
            while (_has && !(_cur.code == 0 && (trim_tag_value(_cur.value) == "ENDTAB" || trim_tag_value(_cur.value) == "TABLE" ||
                                                 trim_tag_value(_cur.value) == "ENDSEC" || trim_tag_value(_cur.value) == "EOF"))) {
                if (_cur.code != 0) {
                    advance();
                    continue;
                }
                read_object();
                if (!table) continue;
                std::string type(trim_tag_value(_buf.front().value));
                const Schema& schema = upper_eq(type, name) ? table_row_schema(name) : generic_schema(type, false);
                auto row = std::make_shared<TableRow>(schema);
                row->load_tags(_buf, 0, _nbuf, _ctx);
                if (table->name() == "BLOCK_RECORD") {
                    if (auto space = space_block_name(row->name(), false); space && !table->find(*space)) row->set_name(*space);
                }
                store(row);
                table->append_loaded(row);
            }
            if (_has && _cur.code == 0 && trim_tag_value(_cur.value) == "ENDTAB") advance();
        }
        skip_endsec();
    }

    /// The layout an entity of the ENTITIES section goes into: the one its
    /// owner names, else model or paper space. Whole runs of entities name
    /// the same owner, so the last layout found is asked first; a layout
    /// once found stays what it is while the file is read.
    BlockLayout& layout_block_for(const Entity& e) {
        if (Handle o = e.owner_value()) {
            if (o == _last_owner) return *_last_layout;
            if (BlockLayoutPtr b = _doc.blocks().by_record_handle(o); b && b->is_layout()) {
                _last_owner = o;
                _last_layout = b.get();
                return *b;
            }
        }
        if (e.in_paperspace()) {
            if (!_paper) _paper = paper_block().get();
            return *_paper;
        }
        if (!_model) _model = model_block().get();
        return *_model;
    }

    BlockLayoutPtr model_block() {
        for (const char* n : {"*Model_Space"}) {
            if (auto b = _doc.blocks().find(n)) return b;
        }
        return ensure_block("*Model_Space");
    }

    BlockLayoutPtr paper_block() {
        if (auto b = _doc.blocks().find("*Paper_Space")) return b;
        return ensure_block("*Paper_Space");
    }

    /// The block layout of a record name, created with its record when
    /// missing; the new record takes `wanted` (the handle a BLOCK names as
    /// its owner) when that is free.
    BlockLayoutPtr ensure_block(const std::string& name, Handle wanted = 0) {
        if (auto b = _doc.blocks().find(name)) return b;
        Table& records = _doc.block_records();
        RowPtr record = records.find(name);
        if (!record) {
            record = std::make_shared<TableRow>(table_row_schema("BLOCK_RECORD"));
            record->set_name(name);
            if (wanted && !_doc.entitydb().contains(wanted)) record->set_handle(wanted);
            store(record);
            if (records.head()) record->set_owner(records.head()->handle_value());
            records.append_loaded(record);
            if (_doc.dxfversion() >= R2000) note("block record " + name + " created");
            else ++_records_created;
        }
        auto b = std::make_shared<BlockLayout>(&_doc, record, nullptr, nullptr);
        _doc.blocks().append_loaded(b);
        return b;
    }

    /// Adds a loaded entity to `fixed_target` (null: the layout it belongs
    /// to), collecting sub-entities of compound entities. Takes the caller's
    /// pointer, so that placing costs no count up and down of its owners.
    void place_entity(EntityPtr e, BlockLayout* fixed_target) {
        const TypeId type = e->type_id();
        if (_compound) {
            if (_compound->accepts_sub_entity(e->dxftype())) {
                store(e);
                _compound->add_sub_entity(std::move(e));
                return;
            }
            if (type == type_ids::SEQEND) {
                store(e);
                _compound->set_seqend(std::move(e));
                _compound = nullptr;
                return;
            }
            close_compound();
        }
        store(e);
        BlockLayout& target = fixed_target ? *fixed_target : layout_block_for(*e);
        if (type == type_ids::POLYLINE) {
            _compound = e;
        } else if (type == type_ids::INSERT && e->attribs().get_int(e->schema().index_of("attribs_follow")).value_or(0) == 1) {
            _compound = e;
        } else if (type == type_ids::VIEWPORT) {
            _viewports.push_back(e);
        }
        target.append_loaded(std::move(e));
    }

    void close_compound() {
        if (!_compound) return;
        if (!_compound->seqend() && (_compound->dxftype() == "POLYLINE" || !_compound->sub_entities().empty())) {
            auto seq = create_entity("SEQEND");
            seq->set_doc(&_doc);
            seq->set_layer(_compound->layer());
            store(seq);
            seq->set_owner(_compound->handle_value());
            _compound->set_seqend(seq);
            std::string h = _compound->handle_value() ? " " + _compound->handle() : std::string();
            note(_compound->dxftype() + h + " without SEQEND: SEQEND added");
        }
        _compound = nullptr;
    }

    void load_blocks() {
        while (!at_section_end()) {
            if (!(_cur.code == 0 && trim_tag_value(_cur.value) == "BLOCK")) {
                if (_cur.code == 0) {
                    read_object(); // entity outside a block: kept in model space? no owner: skip with note
                    note("entity " + std::string(trim_tag_value(_buf.front().value)) + " outside a block in BLOCKS skipped");
                } else {
                    advance();
                }
                continue;
            }
            read_object();
            ObjectPtr bobj = make(true);
            auto block = std::static_pointer_cast<Entity>(bobj);
            std::string name(block->attribs().get_text(block->schema().index_of("name")).value_or(""));
            const bool legacy = _doc.dxfversion() < R2000;
            if (auto space = space_block_name(name, legacy)) {
                name = *space;
                block->set("name", name);
                if (auto name2 = block->get("name2")) {
                    const auto* n2 = std::get_if<std::string>(&*name2);
                    if (n2 && space_block_name(*n2, legacy)) block->set("name2", name);
                }
            }
            BlockLayoutPtr layout;
            RowPtr owner_record;
            if (Handle o = block->owner_value()) {
                owner_record = std::dynamic_pointer_cast<TableRow>(_doc.entitydb().get(o));
                if (owner_record && owner_record->dxftype() != "BLOCK_RECORD") owner_record = nullptr;
            }
            if (name.empty()) name = name_nameless_block(*block, owner_record);
            if (owner_record && (name.empty() || name_key(name) == name_key(owner_record->name()))) {
                // the record the BLOCK names as its owner
                layout = _doc.blocks().by_record_handle(owner_record->handle_value());
                if (layout && layout->block()) {
                    note("block " + name + " defined twice; the second definition is kept apart");
                    layout = ensure_block(name + "$" + std::to_string(++_dup_blocks));
                } else if (!layout) {
                    layout = std::make_shared<BlockLayout>(&_doc, owner_record, nullptr, nullptr);
                    _doc.blocks().append_loaded(layout);
                }
            } else if (auto existing = _doc.blocks().find(name); existing && !existing->block()) {
                layout = existing;
            } else if (existing) {
                note("block " + name + " defined twice; the second definition is kept apart");
                name = name + "$" + std::to_string(++_dup_blocks);
                block->set("name", name);
                layout = ensure_block(name);
            } else if (RowPtr record = _doc.block_records().find(name)) {
                layout = std::make_shared<BlockLayout>(&_doc, record, nullptr, nullptr);
                _doc.blocks().append_loaded(layout);
            } else {
                layout = ensure_block(name, block->owner_value());
            }
            store(block);
            layout->set_block(block);
            if (block->owner_value() == 0) block->set_owner(layout->record_handle());
            while (_has && !(_cur.code == 0 && (trim_tag_value(_cur.value) == "ENDBLK" || trim_tag_value(_cur.value) == "BLOCK" ||
                                                 trim_tag_value(_cur.value) == "ENDSEC" || trim_tag_value(_cur.value) == "EOF" ||
                                                 trim_tag_value(_cur.value) == "SECTION"))) {
                if (_cur.code != 0) {
                    advance();
                    continue;
                }
                read_object();
                place_entity(std::static_pointer_cast<Entity>(make(true)), layout.get());
            }
            close_compound();
            if (_has && _cur.code == 0 && trim_tag_value(_cur.value) == "ENDBLK") {
                read_object();
                auto end = std::static_pointer_cast<Entity>(make(true));
                store(end);
                layout->set_endblk(end);
            } else {
                note("block " + name + " without ENDBLK");
            }
        }
        skip_endsec();
    }

    /// A BLOCK without a name takes the name of the record that owns it, else
    /// a new one: written without a name, no reader could tell it apart.
    std::string name_nameless_block(Entity& block, const RowPtr& record) {
        std::string name = record ? record->name() : std::string();
        if (name.empty()) {
            do {
                name = "UNNAMED" + std::to_string(++_unnamed_blocks);
            } while (_doc.blocks().exists(name) || _doc.block_records().has(name));
        }
        block.set("name", name);
        const std::string h = block.handle_value() ? " " + block.handle() : std::string();
        note("BLOCK" + h + " without name: named " + name + (record ? " after its record" : ""));
        return name;
    }

    /// One stretch of the ENTITIES section, read on a thread of its own.
    struct Stretch {
        std::size_t begin = 0, end = 0;
        std::vector<EntityPtr> entities;
        /// The type names its entities were read under, each once.
        std::vector<std::string> types;
        /// Lines of the stretch, or before the tag that ends the section.
        std::size_t lines = 0;
        /// The offset of the tag that ends the section within the stretch.
        std::optional<std::size_t> section_end;
        /// Why the stretch could not be read apart; it is read again in order.
        std::exception_ptr error;
        std::atomic<bool> ready{false};
    };

    /// Reads one stretch as load_entities reads the section (only making
    /// the entities; they are placed in order afterwards). Touches nothing
    /// of the loader but the stretch.
    /// `buf` holds the tags of one object at a time; a thread keeps it from
    /// one stretch to the next, so that the tags' storage is taken once and
    /// not left in pieces among the entities.
    void read_stretch(const TagReader& whole, Stretch& s, Tags& buf) const {
        try {
            TagReader r = whole.stretch(s.begin, s.end);
            std::size_t made = 0;
            std::set<std::string, std::less<>> seen;
            auto next = [&](Tag& into) {
                const bool has = r.next(into);
                if (has && _legacy) decode_tag_escapes(into);
                return has;
            };
            // The tags are read straight into their places in `buf`: buf[0]
            // is the tag at hand, and an object's tags follow it there.
            if (buf.empty()) buf.emplace_back();
            bool has = next(buf[0]);
            while (has) {
                const Tag& cur = buf[0];
                if (ends_section(cur)) {
                    s.section_end = r.tag_offset();
                    if (!s.section_end) throw DxfStructureError("the end of the section has no offset");
                    s.lines = r.line_number() - 1;
                    break;
                }
                if (cur.code != 0) {
                    has = next(buf[0]);
                    continue;
                }
                std::size_t nbuf = 1;
                for (;;) {
                    if (nbuf == buf.size()) buf.emplace_back();
                    has = next(buf[nbuf]);
                    if (!has || buf[nbuf].code == 0) break;
                    ++nbuf;
                }
                if (made++ % HEAP_LOOK_EVERY == 0) prefer_huge_pages_for_heap();
                const std::string_view type = trim_tag_value(buf.front().value);
                if (!seen.contains(type)) {
                    seen.emplace(type);
                    s.types.emplace_back(type);
                }
                ObjectPtr obj = create_object(type, true);
                obj->load_tags(buf, 0, nbuf, _ctx);
                s.entities.push_back(std::static_pointer_cast<Entity>(std::move(obj)));
                // The next object's first tag becomes the tag at hand.
                if (has) std::swap(buf[0], buf[nbuf]);
            }
            if (!s.section_end) s.lines = r.lines_read();
        } catch (...) { // boundary: nothing leaves a reading thread; the joining thread meets the error
            // Not always a fault of the file: a cut may have fallen where a
            // value line only looked like the start of an object. Reading
            // the stretch again in order meets a true fault where the
            // one-thread read meets it, with the same error.
            s.error = std::current_exception();
        }
        s.ready.store(true, std::memory_order_release);
        s.ready.notify_all();
    }

    /// Makes room in the handle table for the entities of the rest of the
    /// section, judged from the `placed` entities of its first `done`
    /// bytes, so that the table does not grow (and move every entry) again
    /// and again on the way.
    void reserve_for_rest(std::size_t placed, std::size_t done, std::size_t rest) {
        if (done == 0) return;
        // A little less than judged: heavier entities further on would
        // otherwise leave the table twice as large as it needs.
        const double per_byte = static_cast<double>(placed) / static_cast<double>(done);
        const auto expected = static_cast<std::size_t>(per_byte * static_cast<double>(rest) * 0.9);
        _doc.entitydb().reserve(_doc.entitydb().size() + expected);
    }

    /// Reads the ENTITIES section of a large ASCII file in stretches on
    /// several threads and places the entities in file order, as the
    /// one-thread read does; the reader then goes on after what was read
    /// this way. A stretch that cannot be read apart, and all after it, are
    /// left to the one-thread read. Does nothing for a small section.
    void read_entities_apart() {
        TagReader* reader = _src.reader();
        const std::size_t every = g_stretch_bytes.load(std::memory_order_relaxed);
        if (reader == nullptr || every == 0 || !_has || _cur.code != 0 || at_section_end()) return;
        const std::optional<std::size_t> begin = reader->tag_offset();
        if (!begin || reader->line_number() == 0) return;
        const std::string_view bytes = reader->bytes();
        const std::size_t end = likely_section_end(bytes, *begin);
        const std::vector<std::size_t> cuts = likely_object_starts(bytes, *begin, end, every);
        if (cuts.empty()) return;
        std::vector<std::unique_ptr<Stretch>> stretches;
        std::size_t from = *begin;
        for (std::size_t cut : cuts) {
            stretches.push_back(std::make_unique<Stretch>());
            stretches.back()->begin = std::exchange(from, cut);
            stretches.back()->end = cut;
        }
        stretches.push_back(std::make_unique<Stretch>());
        stretches.back()->begin = from;
        stretches.back()->end = end;

        std::atomic<std::size_t> taken{0};
        // Stretches placed so far: the threads read at most AHEAD stretches
        // beyond, so that the lists of entities made but not yet placed stay
        // few (read ahead without a bound, they are all held at once, 16
        // bytes an entity).
        std::atomic<std::size_t> placed_upto{0};
        std::atomic<bool> stop{false};
        // A helping thread: takes the next stretch nobody reads yet, waiting
        // while it is too far ahead; false when none is left.
        auto read_one = [&](Tags& buf) {
            if (stop.load(std::memory_order_relaxed)) return false;
            const std::size_t i = taken.fetch_add(1);
            if (i >= stretches.size()) return false;
            for (std::size_t p = placed_upto.load(); i >= p + AHEAD; p = placed_upto.load()) {
                if (stop.load()) return false;
                placed_upto.wait(p);
            }
            read_stretch(*reader, *stretches[i], buf);
            return true;
        };
        // The placing thread: reads the next stretch itself when it is not too far ahead.
        auto help = [&](Tags& buf) {
            std::size_t i = taken.load();
            while (i < stretches.size() && i < placed_upto.load() + AHEAD) {
                if (taken.compare_exchange_weak(i, i + 1)) {
                    read_stretch(*reader, *stretches[i], buf);
                    return true;
                }
            }
            return false;
        };
        // The stretches still being read touch the reader's bytes: they end
        // before this function does, waking those that wait to read further ahead.
        WorkerGroup pool(MAX_HELPERS, nullptr, [&] {
            stop.store(true);
            placed_upto.fetch_add(1);
            placed_upto.notify_all();
        });
        // Three threads besides this one keep ahead of the placing here; each
        // thread more makes the read no sooner but takes a heap of its own,
        // with room to spare. With fewer threads than asked for, this thread
        // reads the rest itself below.
        const std::size_t helpers = std::min<std::size_t>(
            {MAX_HELPERS, std::max(2u, std::thread::hardware_concurrency()) - 1, stretches.size() - 1});
        for (std::size_t i = 0; i < helpers; ++i) {
            const bool started = pool.start(
                [&](std::size_t) {
                    Tags buf;
                    while (read_one(buf)) {
                    }
                },
                [](const std::system_error& e) {
                    std::cerr << "[dxf] the entities are read on fewer threads than planned: " << e.what() << '\n';
                });
            if (!started) break;
        }

        Tags buf;
        std::size_t lines_before = reader->line_number() - 1;
        std::size_t resume = end;
        // The handle table is sized for the whole section once an eighth of
        // it is placed: a guess from less could be far off.
        bool reserved = false;
        std::size_t placed = 0;
        for (const std::unique_ptr<Stretch>& sp : stretches) {
            Stretch& s = *sp;
            // Until this stretch is read, help with the others.
            while (!s.ready.load(std::memory_order_acquire) && help(buf)) {
            }
            s.ready.wait(false, std::memory_order_acquire);
            if (s.error) {
                resume = s.begin;
                break;
            }
            for (const std::string& type : s.types) {
                if (!_types_seen.contains(type)) {
                    _doc.types_read().emplace(type);
                    _types_seen.emplace(type);
                }
            }
            if (!reserved && (s.begin - *begin) * 8 >= end - *begin) {
                reserve_for_rest(placed, s.begin - *begin, end - s.begin);
                reserved = true;
            }
            placed += s.entities.size();
            for (std::size_t i = 0; i < s.entities.size(); ++i) {
                // The entities were made on other threads: their memory is not at hand yet.
                if (i + 8 < s.entities.size()) __builtin_prefetch(s.entities[i + 8].get());
                place_entity(std::move(s.entities[i]), nullptr);
            }
            std::vector<EntityPtr>().swap(s.entities);
            placed_upto.fetch_add(1);
            placed_upto.notify_all();
            lines_before += s.lines;
            if (s.section_end) {
                resume = *s.section_end;
                break;
            }
            reader->report_progress(s.end);
        }
        pool.join();
        reader->resume_at(resume, lines_before);
        advance();
    }

    void load_entities() {
        read_entities_apart();
        while (!at_section_end()) {
            if (_cur.code != 0) {
                advance();
                continue;
            }
            read_object();
            place_entity(std::static_pointer_cast<Entity>(make(true)), nullptr);
        }
        close_compound();
        skip_endsec();
    }

    void load_objects() {
        while (!at_section_end()) {
            if (_cur.code != 0) {
                advance();
                continue;
            }
            read_object();
            ObjectPtr obj = make(false);
            if (obj->is_entity()) {
                // an entity type name among the objects: kept as a plain object
                auto plain = std::make_shared<DxfObject>(generic_schema(obj->dxftype(), false));
                plain->load_tags(_buf, 0, _nbuf, _ctx);
                obj = plain;
            }
            store(obj);
            _doc.objects().append_loaded(obj);
            if (!_doc.objects().rootdict()) {
                if (auto d = std::dynamic_pointer_cast<Dictionary>(obj)) _doc.objects().set_rootdict(d);
            }
        }
        skip_endsec();
    }

    void load_raw_section(const std::string& name, const std::string& after) {
        RawSection raw{name, {}, after};
        while (!at_section_end()) {
            raw.tags.push_back(_cur);
            advance();
        }
        skip_endsec();
        for (RawSection& r : _doc.raw_sections()) {
            if (r.name == name) {
                r.tags.insert(r.tags.end(), raw.tags.begin(), raw.tags.end());
                return;
            }
        }
        _doc.raw_sections().push_back(std::move(raw));
    }

    void finish() {
        EntityDB& db = _doc.entitydb();
        std::optional<Handle> file_seed;
        if (auto seed = _doc.header().get("$HANDSEED")) {
            if (auto s = std::get_if<std::string>(&*seed)) file_seed = parse_handle(*s);
        }
        if (file_seed) db.raise_seed(*file_seed);
        const Handle seed_needed = db.next_handle();
        // Tables with no TABLE head in the file get one.
        for (const auto& t : _doc.tables()) {
            if (!t->head()) {
                auto head = std::make_shared<DxfObject>(table_head_schema());
                head->set("name", t->name());
                store(head);
                t->set_head(head);
            }
        }
        // Block records without a BLOCK definition still get a block layout.
        std::unordered_set<const TableRow*> with_layout;
        for (const BlockLayoutPtr& b : _doc.blocks().all()) with_layout.insert(b->block_record().get());
        for (const RowPtr& r : _doc.block_records().rows()) {
            if (!with_layout.count(r.get())) {
                auto b = std::make_shared<BlockLayout>(&_doc, r, nullptr, nullptr);
                _doc.blocks().append_loaded(b);
            }
        }
        model_block();
        paper_block();
        if (file_seed && *file_seed < seed_needed) {
            note("$HANDSEED " + handle_hex(*file_seed) + " was too low: raised to " + handle_hex(seed_needed));
        }
        assign_pending_handles();
        _doc.blocks().reindex();
        follow_new_handles(_doc, _rehandled, _doc.load_notes());
        // R12 viewports name their frozen layers; with every layer's handle known they point at them
        for (const EntityPtr& e : _viewports) {
            if (auto* vp = dynamic_cast<Viewport*>(e.get())) vp->resolve_frozen_layers();
        }
        // BLOCK/ENDBLK for blocks that lack them (record only).
        for (const BlockLayoutPtr& b : _doc.blocks().all()) {
            if (!b->block()) {
                auto blk = create_entity("BLOCK");
                blk->set_doc(&_doc);
                blk->set("name", b->name());
                blk->set("flags", std::int64_t{0});
                blk->set("base_point", Vec3{});
                db.add(blk);
                blk->set_owner(b->record_handle());
                b->set_block(blk);
                if (!b->is_layout() || _doc.dxfversion() >= R2000) {
                    note("block " + b->name() + " without BLOCK definition: BLOCK " + blk->handle() + " added");
                }
            }
            if (!b->endblk()) {
                auto end = create_entity("ENDBLK");
                end->set_doc(&_doc);
                db.add(end);
                end->set_owner(b->record_handle());
                b->set_endblk(end);
                if (!b->is_layout() || _doc.dxfversion() >= R2000) {
                    note("block " + b->name() + " without ENDBLK: ENDBLK " + end->handle() + " added");
                }
            }
        }
        attach_layouts();
        if (_handles_created && _doc.dxfversion() < R2000) note("handles created for " + std::to_string(_handles_created) + " objects");
        if (_records_created) note("block records created for " + std::to_string(_records_created) + " blocks");
        repair_links(_doc, _doc.load_notes());
        repair_typed_links(_doc, _doc.load_notes());
        repair_proxy_graphics(_doc, _doc.load_notes());
    }

    /// Every layout block record with its LAYOUT object when there is one: a
    /// record and a LAYOUT that name each other first, then the LAYOUT that
    /// names the record, then the LAYOUT the record names (a damaged file may
    /// have lost either link).
    void attach_layouts() {
        const EntityDB& db = _doc.entitydb();
        auto text_handle = [](const DxfObject& o, const char* attr) {
            auto t = o.attribs().get_text(o.schema().index_of(attr));
            return t ? parse_handle(*t).value_or(0) : 0;
        };
        auto layout_named_by = [&](const BlockLayout& b) -> ObjectPtr {
            ObjectPtr o = db.get(text_handle(*b.block_record(), "layout_handle"));
            return o && o->dxftype() == "LAYOUT" ? o : nullptr;
        };
        std::vector<BlockLayoutPtr> spaces;
        for (const BlockLayoutPtr& b : _doc.blocks().all()) {
            if (b->is_layout()) spaces.push_back(b);
        }
        std::vector<ObjectPtr> chosen(spaces.size());
        std::unordered_set<const DxfObject*> used;
        for (std::size_t i = 0; i < spaces.size(); ++i) {
            ObjectPtr o = layout_named_by(*spaces[i]);
            if (o && text_handle(*o, "block_record_handle") == spaces[i]->record_handle() && used.insert(o.get()).second) chosen[i] = o;
        }
        std::unordered_map<Handle, ObjectPtr> by_record;
        for (const ObjectPtr& o : _doc.objects()) {
            if (o->dxftype() == "LAYOUT" && !used.count(o.get())) by_record.emplace(text_handle(*o, "block_record_handle"), o);
        }
        for (std::size_t i = 0; i < spaces.size(); ++i) {
            if (chosen[i]) continue;
            if (auto it = by_record.find(spaces[i]->record_handle()); it != by_record.end() && used.insert(it->second.get()).second) {
                chosen[i] = it->second;
            }
        }
        for (std::size_t i = 0; i < spaces.size(); ++i) {
            if (chosen[i]) continue;
            if (ObjectPtr o = layout_named_by(*spaces[i]); o && used.insert(o.get()).second) chosen[i] = o;
        }
        for (std::size_t i = 0; i < spaces.size(); ++i) _doc.layouts().append_loaded(std::make_shared<Layout>(spaces[i], chosen[i]));
    }

    TagSource& _src;
    Document& _doc;
    LoadContext _ctx;
    bool _legacy;
    Tag _cur;
    bool _has = false;
    Tags _buf;
    std::size_t _nbuf = 0;
    EntityPtr _compound;
    /// The layout of the owner handle met last (see layout_block_for), and model and paper space once found.
    Handle _last_owner = 0;
    BlockLayout* _last_layout = nullptr;
    BlockLayout* _model = nullptr;
    BlockLayout* _paper = nullptr;
    /// The viewports placed in a layout or block, whose frozen layers are looked up at the end.
    std::vector<EntityPtr> _viewports;
    std::vector<std::pair<ObjectPtr, Handle>> _pending;
    std::vector<Rehandled> _rehandled;
    int _unnamed_blocks = 0;
    std::size_t _handles_created = 0;
    std::size_t _records_created = 0;
    int _dup_blocks = 0;
    /// Objects made so far, and how many are made between two looks at the heap.
    std::size_t _made = 0;
    static constexpr std::size_t HEAP_LOOK_EVERY = 1024;
    /// Threads that read stretches of the ENTITIES section besides the loader's own.
    static constexpr std::size_t MAX_HELPERS = 3;
    /// Stretches read at most beyond the one being placed.
    static constexpr std::size_t AHEAD = 2 * (MAX_HELPERS + 1);
    /// The entity types noted in Document::types_read so far, looked up
    /// without making a string.
    std::set<std::string, std::less<>> _types_seen;
};

/// Finds $ACADVER in a tag stream prefix (for line sources and tag vectors).
DxfVersion version_of(const Tags& tags) {
    for (std::size_t i = 0; i + 1 < tags.size(); ++i) {
        if (tags[i].code == 9 && trim_tag_value(tags[i].value) == "$ACADVER") return load_version(trim_tag_value(tags[i + 1].value));
        if (tags[i].code == 0 && trim_tag_value(tags[i].value) == "ENDSEC") break;
    }
    return R12;
}

std::string header_codepage(const Tags& tags) {
    for (std::size_t i = 0; i + 1 < tags.size(); ++i) {
        if (tags[i].code == 9 && trim_tag_value(tags[i].value) == "$DWGCODEPAGE") return std::string(trim_tag_value(tags[i + 1].value));
        if (tags[i].code == 0 && trim_tag_value(tags[i].value) == "ENDSEC") break;
    }
    return {};
}

void load_into(Document& doc, TagSource& src, bool escapes_decoded = false) {
    Loader loader(src, doc, escapes_decoded);
    loader.run();
}

} // namespace

std::size_t set_entities_stretch_bytes(std::size_t bytes) { return g_stretch_bytes.exchange(bytes); }

std::unique_ptr<Document> read_bytes(std::string_view bytes, std::optional<std::string> encoding, DecodeErrors errors) {
    DxfHeaderInfo info = sniff_header(bytes);
    std::string enc = encoding ? normalize_encoding(*encoding) : default_encoding(info);
    if (enc.empty()) throw DxfValueError("unknown encoding '" + encoding.value_or("") + "'");
    if (!info.binary && bytes.find("SECTION") == std::string_view::npos) {
        throw DxfStructureError("not a DXF file: no SECTION found");
    }
    auto doc = std::make_unique<Document>(load_version(info.acadver));
    doc->set_encoding(enc);
    TagReader reader(bytes, enc, errors);
    ReaderSource src(reader);
    load_into(*doc, src);
    return doc;
}

std::unique_ptr<Document> read_file(const std::filesystem::path& path, std::optional<std::string> encoding,
                                    DecodeErrors errors) {
    std::string bytes = read_file_bytes(path);
    auto doc = read_bytes(bytes, std::move(encoding), errors);
    doc->set_filename(path);
    return doc;
}

std::unique_ptr<Document> read_tags_document(const Tags& tags, std::string encoding, bool escapes_decoded) {
    auto doc = std::make_unique<Document>(version_of(tags));
    doc->set_encoding(std::move(encoding));
    VectorSource src(tags);
    load_into(*doc, src, escapes_decoded);
    return doc;
}

std::unique_ptr<Document> read_lines(LineSource& source) {
    // The version and code page stand before the first ENDSEC: only that much
    // is read ahead, the rest goes straight into the document.
    TagReader reader(source);
    Tags head;
    Tag tag;
    while (reader.next(tag)) {
        head.push_back(tag);
        if (tag.code == 0 && trim_tag_value(tag.value) == "ENDSEC") break;
    }
    std::string cp = header_codepage(head);
    DxfVersion v = version_of(head);
    auto doc = std::make_unique<Document>(v);
    doc->set_encoding(v >= R2007 || cp.empty() ? std::string("utf-8") : codepage_to_encoding(cp));
    PrefixedSource src(std::move(head), reader);
    load_into(*doc, src);
    return doc;
}

RecoverResult recover_bytes(std::string_view bytes) {
    RecoveredTags rt = recover_tags(bytes);
    RecoverResult out;
    out.fixes = rt.repairs;
    out.doc = read_tags_document(rt.tags, rt.encoding.empty() ? std::string("cp1252") : rt.encoding, true);
    AuditReport report = audit(*out.doc);
    for (const std::string& f : report.fixes) out.fixes.push_back(f);
    return out;
}

RecoverResult recover(const std::filesystem::path& path) {
    std::string bytes = read_file_bytes(path);
    RecoverResult r = recover_bytes(bytes);
    r.doc->set_filename(path);
    return r;
}

} // namespace pelmio::dxf
