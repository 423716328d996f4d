#include "dxf/document/writer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <iterator>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "dxf/document/entity_types.h"
#include "dxf/document/tables.h"
#include "dxf/document/write_check.h"
#include "dxf/errors.h"
#include "dxf/io/binary_dxf.h"
#include "dxf/io/buffers.h"
#include "dxf/io/codec.h"
#include "dxf/io/tag_writer.h"
#include "dxf/model/registry.h"
#include "dxf/util/parallel.h"

namespace pelmio::dxf {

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

/// Entities of a piece whose text is made apart; see set_entities_piece.
std::atomic<std::size_t> g_entities_piece{1024};


/// R2007 and later files are UTF-8 throughout, so a preserved byte (text of a
/// code-page drawing that did not decode) cannot go back as itself: it is
/// written as the Latin-1 character of that byte, as the reader's fallback
/// reads such a byte. Everything else that fails goes to `rule`.
EncodeRule utf8_only(EncodeRule rule) {
    if (!rule) rule = default_encode_rule();
    return [rule](const EncodeFailure& f) {
        std::size_t pos = f.start;
        const char32_t cp = next_code_point(f.text, pos);
        if (is_preserved_byte(cp)) {
            EncodeResult r;
            append_utf8(r.bytes, cp - 0xDC00);
            r.resume = pos;
            return r;
        }
        std::size_t end = pos;
        while (end < f.end) {
            std::size_t next = end;
            if (is_preserved_byte(next_code_point(f.text, next))) break;
            end = next;
        }
        return rule(EncodeFailure{f.text, f.start, end, f.encoding});
    };
}

/// Asks the processor to start loading `p` into its cache.
inline void prefetch(const void* p) noexcept {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

/// Collects tags and hands them to the text or binary writer in chunks; the
/// consistency check sees every tag on its way.
class Sink {
public:
    Sink(std::string& out, const std::string& enc, const EncodeRule& rule, bool binary, DxfVersion v)
        : _out(out), _enc(enc), _rule(rule), _binary(binary), _version(v) {
        if (!binary) _text.emplace(out, enc, rule);
        if (write_check_mode() != WriteCheckMode::Off) _check.emplace(v);
    }
    /// Layer names to write in place of others, by the name key of the old name.
    void rename_layers(const std::vector<LayerRename>& renames) {
        for (const LayerRename& r : renames) _renamed.emplace(name_key(r.from), r.to);
    }
    void add(const Tags& tags) {
        if (!_renamed.empty()) {
            for (const Tag& t : tags) add(t);
            return;
        }
        if (_check) _check->add(tags);
        if (_binary) {
            _all.insert(_all.end(), tags.begin(), tags.end());
        } else {
            _text->write(tags);
        }
    }
    void add(Tag t) {
        if (!_renamed.empty()) renamed(t);
        if (_check) _check->add(t);
        if (_binary) _all.push_back(std::move(t));
        else _text->write(t);
    }
    /// Whether tags may be turned into text apart from the sink, in pieces
    /// appended in order (see add_text): plain text with no layer renamed.
    bool formats_apart() const noexcept { return !_binary && _renamed.empty(); }
    /// What add() does with tags besides writing them: the write check.
    void check(const Tags& tags) {
        if (_check) _check->add(tags);
    }
    /// The text of tags that went through check(), made with a TagWriter of
    /// this sink's encoding and rule.
    void add_text(std::string_view text) { _out += text; }
    const std::string& encoding() const noexcept { return _enc; }
    const EncodeRule& rule() const noexcept { return _rule; }

    void finish() {
        if (_binary) {
            _out += write_binary_dxf(_all, _enc, _version >= R2000 ? BinaryCodeWidth::TwoBytes : BinaryCodeWidth::OneByte, _rule);
        }
        if (_check) report_write_check(_check->finish());
    }

private:
    /// A layer name goes by code 8 everywhere in an R12 file (the header's
    /// $CLAYER too), by code 2 in a LAYER row and by 1003 in extended data.
    void renamed(Tag& t) {
        if (t.code == 0) {
            _layer_row = t.value == "LAYER";
            return;
        }
        if (t.code != 8 && t.code != 1003 && !(t.code == 2 && _layer_row)) return;
        if (auto it = _renamed.find(name_key(t.value)); it != _renamed.end()) t.value = it->second;
    }

    std::unordered_map<std::string, std::string> _renamed;
    bool _layer_row = false;
    std::string& _out;
    std::string _enc;
    EncodeRule _rule;
    bool _binary;
    DxfVersion _version;
    std::optional<TagWriter> _text;
    Tags _all;
    std::optional<WriteCheck> _check;
};

class Writer {
public:
    Writer(const Document& doc, const WriteOptions& opt, std::string& out)
        : _doc(doc), _opt(opt), _v(doc.dxfversion()), _ctx{doc.dxfversion(), false, {}},
          _enc(encoding_for(doc, opt)),
          _sink(out, _enc, _v >= R2007 ? utf8_only(opt.rule) : opt.rule, opt.binary, doc.dxfversion()) {
        if (_v <= R12 && opt.fit_r12_layer_names) _sink.rename_layers(r12_layer_renames(doc, opt));
        survey_objects();
        unregistered_apps();
        _orphans = objects_owned_by_departed();
        _ctx.gone = [this](std::string_view hex) {
            const std::optional<Handle> h = parse_handle(hex);
            return h && (_doc.entitydb().departed(*h) || _orphans.count(*h));
        };
    }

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
    static std::string encoding_for(const Document& doc, const WriteOptions& opt) {
        if (doc.dxfversion() >= R2007) return "utf-8";
        std::string enc = normalize_encoding(opt.encoding.value_or(doc.encoding()));
        return enc.empty() ? std::string("cp1252") : enc;
    }

    /// One walk over every stored object for what the sections ahead need
    /// of them all: their types and which of them carry extended data.
    void survey_objects() {
        // The map hands out its objects in no order of their place in memory:
        // fetched one by one, each costs a wait; so they are listed first and
        // asked for a few steps ahead.
        std::vector<std::pair<Handle, const DxfObject*>> all;
        all.reserve(_doc.entitydb().size());
        for (const auto& [h, obj] : _doc.entitydb().objects()) all.emplace_back(h, obj.get());
        constexpr std::size_t AHEAD = 16;
        std::unordered_set<const Schema*> schemas;
        const Schema* last = nullptr;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (i + AHEAD < all.size()) prefetch(all[i + AHEAD].second);
            const auto& [h, obj] = all[i];
            const Schema* schema = &obj->schema();
            // neighbours mostly share their type: the set sees each run once
            if (schema != last) schemas.insert(schema);
            last = schema;
            if (!obj->xdata().empty()) _with_xdata.push_back(h);
        }
        for (const Schema* schema : schemas) _types.insert(schema->dxftype());
    }

    /// Applications named by extended data but missing from the APPID table are
    /// registered in the written file (with handles above the document's).
    void unregistered_apps() {
        _seed = _doc.entitydb().next_handle();
        const Table& appids = _doc.table("APPID");
        std::sort(_with_xdata.begin(), _with_xdata.end());
        std::set<std::string> seen;
        for (Handle h : _with_xdata) {
            for (const std::string& app : _doc.entitydb().get(h)->xdata_apps()) {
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
        const bool keep = _v >= R2007 || _opt.keep_codepage;
        if (keep && h.has("$DWGCODEPAGE") && !h.raw("$DWGCODEPAGE").empty()) codepage = h.raw("$DWGCODEPAGE").front().value;
        else if (_v >= R2007) codepage = encoding_to_codepage(_doc.encoding());
        bool wrote_codepage = false;
        bool wrote_handling = false;
        for (const auto& [name, tags] : h.vars()) {
            if (name == "$ACADVER") continue;
            if (name == "$HANDSEED") continue;
            if (name == "$HANDLING" && _v < R2000) wrote_handling = true;
            if (name == "$DWGCODEPAGE") {
                var(name, {Tag(3, codepage)});
                wrote_codepage = true;
                continue;
            }
            if (const HeaderVarDef* d = header_var_def(name); d && d->min_version > _v) continue;
            var(name, tags);
        }
        if (!wrote_codepage) var("$DWGCODEPAGE", {Tag(3, codepage)});
        if (_v < R2000 && !wrote_handling) var("$HANDLING", {Tag(70, "1")});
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
        for (const std::string& t : _types) {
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
            if (table->head()) table->head()->export_tags(_buf, _ctx);
            else _buf.emplace_back(0, "TABLE");
            // "2 NAME" follows "0 TABLE"; the count is the number of rows.
            Tags head;
            head.push_back(_buf.front());
            head.emplace_back(2, table->name());
            bool counted = false;
            const bool apps = table->name() == "APPID";
            const Tag count(70, std::to_string(table->size() + (apps ? _extra_apps.size() : 0)));
            // The dimension-style table lists its rows by handle (340, counted
            // by 71): a row that has left the drawing leaves the list.
            std::size_t listed = 0, dropped = 0;
            for (std::size_t i = 1; i < _buf.size(); ++i) {
                const Tag& t = _buf[i];
                if (t.code == 2) continue;
                if (t.code == 340 && !is_null_handle(t.value) && _ctx.gone(t.value)) {
                    ++dropped;
                    continue;
                }
                listed += t.code == 340;
                head.push_back(t);
                if (t.code == 100 && t.value == "AcDbSymbolTable" && !counted) {
                    head.push_back(count);
                    counted = true;
                }
            }
            if (!counted) head.push_back(count);
            if (dropped > 0) {
                for (Tag& t : head)
                    if (t.code == 71) t.value = std::to_string(listed);
            }
            _sink.add(head);
            for (const RowPtr& row : table->rows()) {
                _buf.clear();
                row->export_tags(_buf, _ctx);
                if (_v < R2000) legacy_row(table->name(), _buf);
                add_to_file(_buf);
            }
            if (apps) {
                for (const auto& [name, h] : _extra_apps) {
                    Tags row{Tag(0, "APPID"), Tag(5, handle_hex(h))};
                    if (_v >= R2000) {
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

    /// A version cannot hold the known types newer than itself, unless the
    /// drawing's own file held them (multileaders in R2000 files, multi-line
    /// text in R12 files): what was read is written back as it was. A type
    /// the library does not know came from a file of the document's own
    /// version and is written as read.
    bool writable(const Entity& e) {
        // the answer depends on the type alone: asked once per type schema
        auto [it, added] = _writable.try_emplace(&e.schema(), false);
        if (added) it->second = version_holds(e) || _doc.types_read().count(e.dxftype()) != 0;
        return it->second;
    }

    bool version_holds(const Entity& e) const {
        const std::string& t = e.dxftype();
        if (_v < R2000 && is_r12_entity_type(t)) return true;
        if (_v < R2000) {
            const TypeInfo* info = find_type(t);
            if (info && info->is_entity) return false;
        }
        if (can_copy(t)) {
            return min_version(t) <= _v;
        }
        return true;
    }

    void entity(const EntityPtr& e, bool paper = false) {
        if (entity_tags(e, paper)) add_to_file(_buf);
    }

    /// The tags of an entity with its sub-entities into _buf; false, and
    /// noted as left out, when the version cannot hold it.
    bool entity_tags(const EntityPtr& e, bool paper) {
        if (!writable(*e)) {
            leave_out(*e);
            return false;
        }
        _buf.clear();
        e->export_tags(_buf, _ctx);
        if (_v < R2000) legacy_entity(*e, _buf);
        if (paper) mark_paperspace(_buf);
        for (const EntityPtr& s : e->sub_entities()) s->export_tags(_buf, _ctx);
        if (EntityPtr s = e->seqend()) s->export_tags(_buf, _ctx);
        return true;
    }

    /// The entities of a large layout, the same file as entity() by entity()
    /// makes, in less time: turning numbers into text is half the work of a
    /// save, and it is done for pieces of the layout side by side. This
    /// thread exports, links and checks every entity's tags in order, a
    /// batch of pieces at a time, while the batch before is turned into
    /// text on other threads; the text is appended in order.
    void entities_apart(const BlockLayout& layout, bool paper, std::size_t piece_size) {
        const std::size_t threads = std::min<std::size_t>(4, std::max(1u, std::thread::hardware_concurrency()));
        const std::size_t batch = 4 * threads;
        struct Batch {
            std::vector<Tags> pieces;
            std::vector<std::string> texts;
            std::size_t used = 0;
        };
        std::array<Batch, 2> batches;
        for (Batch& b : batches) {
            b.pieces.resize(batch);
            b.texts.resize(batch);
        }
        auto make_text = [this, threads](Batch& b) {
            for_ranges(one_at_a_time(b.used, threads, "the entities' text is made"), [&](std::size_t begin, std::size_t stop) {
                for (std::size_t i = begin; i < stop; ++i) {
                    b.texts[i].clear();
                    TagWriter text(b.texts[i], _sink.encoding(), _sink.rule());
                    text.write(b.pieces[i]);
                }
            });
        };
        auto append_text = [this](const Batch& b) {
            for (std::size_t i = 0; i < b.used; ++i) _sink.add_text(b.texts[i]);
        };
        // Declared after the batches, so that it is waited for before they go.
        std::future<void> making;
        std::size_t current = 0;
        auto it = layout.begin();
        const auto end = layout.end();
        while (it != end) {
            Batch& b = batches[current];
            b.used = 0;
            for (; b.used < batch && it != end; ++b.used) {
                Tags& piece = b.pieces[b.used];
                piece.clear();
                for (std::size_t n = 0; n < piece_size && it != end; ++n, ++it) {
                    if (!entity_tags(*it, paper)) continue;
                    drop_departed_pointers(_buf);
                    _sink.check(_buf);
                    piece.insert(piece.end(), std::make_move_iterator(_buf.begin()), std::make_move_iterator(_buf.end()));
                }
            }
            if (making.valid()) {
                making.get();
                append_text(batches[1 - current]);
            }
            try {
                making = std::async(std::launch::async, make_text, std::ref(b));
            } catch (const std::system_error& e) {
                std::cerr << "[dxf] the entities' text is made on this thread: " << e.what() << '\n';
                make_text(b);
                append_text(b);
            }
            current = 1 - current;
        }
        if (making.valid()) {
            making.get();
            append_text(batches[1 - current]);
        }
    }

    /// Writes a layout's entities, apart when it is large and the sink allows.
    void layout_entities(const BlockLayout& layout, bool paper) {
        const std::size_t piece = g_entities_piece.load(std::memory_order_relaxed);
        if (piece > 0 && _sink.formats_apart() && layout.size() >= 8 * piece) {
            entities_apart(layout, paper, piece);
            return;
        }
        for (const EntityPtr& e : layout) entity(e, paper);
    }

    /// The R12 form of an entity's tags: no codes of later versions, the
    /// viewport settings as the "MVIEW" extended data, dimension overrides
    /// naming their arrow blocks.
    void legacy_entity(const Entity& e, Tags& tags) const {
        auto xdata_begin = std::find_if(tags.begin(), tags.end(), [](const Tag& t) { return t.code == 1001; });
        Tags body(tags.begin(), xdata_begin);
        Tags xdata(xdata_begin, tags.end());
        std::erase_if(body, [](const Tag& t) { return is_r13_code(t.code); });
        if (e.dxftype() == "VIEWPORT") {
            std::erase_if(body, [](const Tag& t) { return !is_r12_viewport_code(t.code); });
            xdata = legacy_viewport_xdata(e, xdata);
        } else {
            legacy_dstyle(xdata);
        }
        tags = std::move(body);
        tags.insert(tags.end(), xdata.begin(), xdata.end());
    }

    /// R12 rows know no pointers to other objects, and its linetypes only
    /// simple dashes: kept tags read from newer files must not reach them.
    static void legacy_row(const std::string& table, Tags& tags) {
        const bool linetype = table == "LTYPE";
        std::erase_if(tags, [&](const Tag& t) {
            if (is_r13_code(t.code) || (t.code >= 340 && t.code <= 369)) return true;
            if (!linetype) return false;
            switch (t.code) {
            case 74: case 75: case 46: case 50: case 44: case 45: case 9: return true;
            default: return false;
            }
        });
    }

    static bool is_r13_code(int code) {
        switch (code) {
        case 100: case 102: case 330: case 360: case 347: case 370: case 390: case 420: case 430: case 440: case 284:
            return true;
        default: return false;
        }
    }

    static bool is_r12_viewport_code(int code) {
        switch (code) {
        case 0: case 5: case 6: case 8: case 62: case 67: case 10: case 40: case 41: case 68: case 69:
            return true;
        default: return false;
        }
    }

    /// Every group but "ACAD", with the viewport's settings in "ACAD" first.
    Tags legacy_viewport_xdata(const Entity& vp, const Tags& xdata) const {
        auto num = [&](const char* name, double fallback) {
            const DxfValue v = vp.get_or(name, fallback);
            if (auto d = std::get_if<double>(&v)) return *d;
            if (auto i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
            return fallback;
        };
        auto point = [&](const char* name, Vec3 fallback) {
            const DxfValue v = vp.get_or(name, fallback);
            if (auto p = std::get_if<Vec3>(&v)) return *p;
            return fallback;
        };
        auto real = [](double v) { return Tag(1040, format_double(v)); };
        auto integer = [](std::int64_t v) { return Tag(1070, std::to_string(v)); };
        const auto flags = static_cast<std::int64_t>(num("flags", 0));
        Tags out{Tag(1001, "ACAD"), Tag(1000, "MVIEW"), Tag(1002, "{"), integer(16)};
        const Vec3 target = point("view_target_point", {});
        const Vec3 dir = point("view_direction_vector", {0, 0, 1});
        out.emplace_back(1010, target, true);
        out.emplace_back(1010, dir, true);
        out.push_back(real(num("view_twist_angle", 0)));
        out.push_back(real(num("view_height", 1)));
        const Vec3 center = point("view_center_point", {});
        out.push_back(real(center.x));
        out.push_back(real(center.y));
        out.push_back(real(num("perspective_lens_length", 50)));
        out.push_back(real(num("front_clip_plane_z_value", 0)));
        out.push_back(real(num("back_clip_plane_z_value", 0)));
        out.push_back(integer(flags & 0xFFFF));
        out.push_back(integer(static_cast<std::int64_t>(num("circle_zoom", 100))));
        out.push_back(integer(1));                                  // fast zoom
        out.push_back(integer(static_cast<std::int64_t>(num("ucs_icon", 0))));
        out.push_back(integer((flags & 0x8000) ? 1 : 0));           // snap on
        out.push_back(integer((flags & 0x10000) ? 1 : 0));          // grid on
        out.push_back(integer((flags & 0x20000) ? 1 : 0));          // snap style
        out.push_back(integer(0));                                  // snap isopair
        out.push_back(real(num("snap_angle", 0)));
        const Vec3 snap_base = point("snap_base_point", {});
        const Vec3 snap = point("snap_spacing", {10, 10, 0});
        const Vec3 grid = point("grid_spacing", {10, 10, 0});
        for (double v : {snap_base.x, snap_base.y, snap.x, snap.y, grid.x, grid.y}) out.push_back(real(v));
        out.push_back(integer((flags & 0x1000) ? 1 : 0));           // hidden in plot
        out.emplace_back(1002, "{");
        if (const auto* viewport = dynamic_cast<const Viewport*>(&vp)) {
            for (const std::string& name : viewport->frozen_layer_names()) out.emplace_back(1003, name);
        }
        out.emplace_back(1002, "}");
        out.emplace_back(1002, "}");
        // the other applications' data as they were
        bool keep = false;
        for (const Tag& t : xdata) {
            if (t.code == 1001) keep = t.value != "ACAD";
            if (keep) out.push_back(t);
        }
        return out;
    }

    /// In R12 the dimension overrides name their arrow blocks (5, 6, 7); the
    /// handle forms of R2000 (340–347 with 1005) have no R12 place otherwise.
    void legacy_dstyle(Tags& xdata) const {
        bool acad = false;
        Tags out;
        out.reserve(xdata.size());
        for (std::size_t i = 0; i < xdata.size(); ++i) {
            const Tag& t = xdata[i];
            if (t.code == 1001) acad = t.value == "ACAD";
            if (acad && t.code == 1070 && i + 1 < xdata.size() && xdata[i + 1].code == 1005) {
                const std::string& code = t.value;
                const std::string target = xdata[i + 1].value;
                ++i;
                const int c = std::atoi(code.c_str());
                if (c >= 342 && c <= 344) {
                    out.emplace_back(1070, std::to_string(c - 337));
                    out.emplace_back(1000, block_name_of(target));
                }
                continue;
            }
            out.push_back(t);
        }
        xdata = std::move(out);
    }

    std::string block_name_of(const std::string& handle) const {
        auto h = parse_handle(handle);
        if (!h) return std::string();
        if (auto b = _doc.blocks().by_record_handle(*h)) return b->name();
        return std::string();
    }

    bool is_active_paper(const BlockLayout& b) const { return name_key(b.name()) == "*paper_space"; }

    /// R12 names the two spaces "$MODEL_SPACE" and "$PAPER_SPACE" (the
    /// second name, 3, too when it is the space's name).
    static void legacy_layout_block(Tags& tags, bool paper) {
        const char* star = paper ? "*paper_space" : "*model_space";
        for (Tag& t : tags) {
            if (t.code == 2 || (t.code == 3 && name_key(t.value) == star)) t.value = paper ? "$PAPER_SPACE" : "$MODEL_SPACE";
        }
    }

    /// Adds 67 = 1 to the first object of `tags` when it lacks it.
    static void mark_paperspace(Tags& tags) {
        for (std::size_t i = 1; i < tags.size() && tags[i].code != 0; ++i) {
            if (tags[i].code == 67) {
                tags[i].value = "1";
                return;
            }
        }
        std::size_t at = tags.size() > 1 && tags[1].code == 5 ? 2 : 1;
        tags.insert(tags.begin() + static_cast<std::ptrdiff_t>(std::min(at, tags.size())), Tag(67, "1"));
    }

    void blocks() {
        begin_section("BLOCKS");
        for (const BlockLayoutPtr& b : _doc.blocks()) {
            bool in_entities = b->is_modelspace() || is_active_paper(*b);
            // R12 has one paper space: another one that holds entities goes
            // out as a plain block, so that they are not lost.
            if (_v < R2000 && b->is_layout() && !in_entities && b->size() == 0) continue;
            const bool legacy_layout = _v < R2000 && in_entities;
            if (b->block()) {
                _buf.clear();
                b->block()->export_tags(_buf, _ctx);
                if (_v < R2000) std::erase_if(_buf, [](const Tag& t) { return is_r13_code(t.code); });
                if (legacy_layout) legacy_layout_block(_buf, !b->is_modelspace());
                add_to_file(_buf);
            }
            if (!in_entities) {
                for (const EntityPtr& e : *b) entity(e);
            }
            if (b->endblk()) {
                _buf.clear();
                b->endblk()->export_tags(_buf, _ctx);
                add_to_file(_buf);
            }
        }
        end_section();
    }

    void entities() {
        begin_section("ENTITIES");
        layout_entities(_doc.modelspace(), false);
        if (auto paper = _doc.blocks().find("*Paper_Space")) {
            // R12 tells paper space from model space by 67 alone
            layout_entities(*paper, _v < R2000);
        }
        end_section();
    }

    /// Notes an entity the version cannot hold (with its sub-entities): what
    /// it owns in the OBJECTS section goes with it.
    void leave_out(const Entity& e) {
        auto note = [&](const Entity& x) {
            if (x.handle_value()) _left_out.insert(x.handle_value());
        };
        note(e);
        for (const EntityPtr& s : e.sub_entities()) note(*s);
        if (EntityPtr s = e.seqend()) note(*s);
    }

    /// Objects owned, directly or through others, by a left-out entity (its
    /// extension dictionary and what that holds): written without it they
    /// would point at an owner the file lacks.
    std::unordered_set<Handle> objects_of_left_out_entities() const {
        std::unordered_set<Handle> owned;
        for (const ObjectPtr& o : _doc.objects()) {
            if (_left_out.count(o->owner_value())) owned.insert(o->handle_value());
        }
        return with_owned_objects(std::move(owned));
    }

    /// Adds an object's tags to the file; a pointer at an object that has
    /// left the drawing (an entity deleted while a dimension association, a
    /// hatch boundary link or extended data still names it) is written as a
    /// pointer at nothing. Other pointers are written as they are, so that
    /// the write check still reports a pointer the program got wrong.
    void add_to_file(Tags& tags) {
        drop_departed_pointers(tags);
        _sink.add(tags);
    }

    void drop_departed_pointers(Tags& tags) {
        for (Tag& t : tags) {
            if (!(is_pointer_code(t.code) || t.code == 1005) || is_null_handle(t.value)) continue;
            // Consecutive objects mostly point at the same owner: it is looked up once.
            if (t.value == _last_kept) continue;
            if (_ctx.gone(t.value)) t.value = "0";
            else _last_kept = t.value;
        }
    }

    /// Objects whose owner, directly or through others, is no longer in the
    /// drawing: the extension dictionary of a deleted entity and what it holds
    /// stay in memory for the delete's undo, but a file holding them would
    /// point at an owner it lacks.
    std::unordered_set<Handle> objects_owned_by_departed() const {
        std::unordered_set<Handle> owned;
        const EntityDB& db = _doc.entitydb();
        for (const ObjectPtr& o : _doc.objects()) {
            if (db.departed(o->owner_value())) owned.insert(o->handle_value());
        }
        return with_owned_objects(std::move(owned));
    }

    /// Adds to `owned` every object that one of them owns, directly or through others.
    std::unordered_set<Handle> with_owned_objects(std::unordered_set<Handle> owned) const {
        for (bool grew = !owned.empty(); grew;) {
            grew = false;
            for (const ObjectPtr& o : _doc.objects()) {
                if (!owned.count(o->handle_value()) && owned.count(o->owner_value())) {
                    owned.insert(o->handle_value());
                    grew = true;
                }
            }
        }
        return owned;
    }

    void objects() {
        begin_section("OBJECTS");
        const std::unordered_set<Handle> left_out = objects_of_left_out_entities();
        for (const ObjectPtr& o : _doc.objects()) {
            if (left_out.count(o->handle_value()) || _orphans.count(o->handle_value())) continue;
            _buf.clear();
            o->export_tags(_buf, _ctx);
            add_to_file(_buf);
        }
        end_section();
    }

    const Document& _doc;
    const WriteOptions& _opt;
    DxfVersion _v;
    WriteContext _ctx;
    std::string _enc;
    Sink _sink;
    Tags _buf;
    Handle _seed = 1;
    std::vector<std::pair<std::string, Handle>> _extra_apps;
    /// Handles of the entities left out so far.
    std::unordered_set<Handle> _left_out;
    /// Objects owned by something no longer in the drawing (see objects_owned_by_departed).
    std::unordered_set<Handle> _orphans;
    /// The last pointer found not to name an object that has left the drawing.
    std::string _last_kept;
    std::unordered_map<const Schema*, bool> _writable;
    /// The types of the stored objects and the handles of those with extended data.
    std::set<std::string> _types;
    std::vector<Handle> _with_xdata;
};

} // namespace

std::vector<LayerRename> r12_layer_renames(const Document& doc, const WriteOptions& options) {
    std::vector<LayerRename> out;
    if (doc.dxfversion() > R12) return out;
    std::string enc = normalize_encoding(options.encoding.value_or(doc.encoding()));
    if (enc.empty()) enc = "cp1252";
    Codec codec(enc);
    // Names in the order a reader meets them: the table's rows, then names
    // entities use without a row.
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    auto note = [&](std::string_view name) {
        if (!name.empty() && seen.insert(name_key(name)).second) names.emplace_back(name);
    };
    if (const Table* layers = doc.find_table("LAYER"))
        for (const RowPtr& row : layers->rows()) note(row->name());
    for (const BlockLayoutPtr& b : doc.blocks()) {
        if (b->block()) note(b->block()->layer());
        for (const EntityPtr& e : *b) {
            note(e->layer());
            for (const EntityPtr& sub : e->sub_entities()) note(sub->layer());
        }
    }
    static constexpr std::string_view FORBIDDEN = "<>/\\\":;?*|=`";
    bool failed = false;
    const EncodeRule flag = [&failed](const EncodeFailure& f) {
        failed = true;
        return EncodeResult{"_", f.end};
    };
    std::unordered_set<std::string> taken;
    std::vector<std::pair<std::string, std::string>> changed;
    for (const std::string& name : names) {
        std::string fit;
        for (std::size_t pos = 0; pos < name.size();) {
            const std::size_t start = pos;
            const char32_t cp = next_code_point(name, pos);
            const std::string_view ch(name.data() + start, pos - start);
            failed = false;
            if (cp < 0x80 && FORBIDDEN.find(static_cast<char>(cp)) != std::string_view::npos) failed = true;
            else if (!is_preserved_byte(cp)) codec.encode(ch, flag);
            fit += failed ? std::string_view("_") : ch;
        }
        if (fit == name) taken.insert(name_key(name));
        else changed.emplace_back(name, std::move(fit));
    }
    for (auto& [from, to] : changed) {
        std::string unique = to;
        for (int n = 2; taken.count(name_key(unique)); ++n) unique = to + "_" + std::to_string(n);
        taken.insert(name_key(unique));
        out.push_back({from, std::move(unique)});
    }
    return out;
}

std::size_t set_entities_piece(std::size_t entities) { return g_entities_piece.exchange(entities); }

std::string write_string(const Document& doc, const WriteOptions& options) {
    // Room for a typical file of the drawing at once: growing a large buffer
    // step by step copies it and touches fresh memory again each time. Room
    // that stays unused is never touched.
    constexpr std::size_t BYTES_PER_OBJECT = 256;
    std::string out;
    out.reserve((std::size_t{1} << 16) + BYTES_PER_OBJECT * doc.handle_count());
    prefer_huge_pages(out);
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

Tags export_tags(const DxfObject& obj, DxfVersion version, bool omit_defaults) {
    Tags out;
    WriteContext ctx{version, omit_defaults, {}};
    obj.export_tags(out, ctx);
    if (obj.is_entity()) {
        const auto& e = static_cast<const Entity&>(obj);
        for (const EntityPtr& s : e.sub_entities()) s->export_tags(out, ctx);
        if (EntityPtr s = e.seqend()) s->export_tags(out, ctx);
    }
    return out;
}

} // namespace pelmio::dxf
