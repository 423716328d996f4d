#include "modules/io/drawing_compare/drawing_compare.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>

#include "dxf/document/tables.h"
#include "dxf/document/writer.h"
#include "dxf/io/dxf_version.h"
#include "dxf/io/tags.h"
#include "dxf/model/type_ids.h"
#include "dxf/named/table_rows.h"
#include "dxf/util/parallel.h"

namespace pelmio::drawing_compare {

namespace {

/// Both drawings are reduced to the tags of one version whatever they were
/// read from, so that a drawing and its save in another version agree.
constexpr dxf::DxfVersion TAG_VERSION = dxf::R2018;
/// Blocks being digested inside one another at most.
constexpr std::size_t MAX_BLOCK_DEPTH = 64;
/// Model-space entities between two cancel polls of the index itself.
constexpr std::size_t POLL_EVERY = 128;

const dxf::AttrKey K_START{"start"}, K_END{"end"};
const std::vector<dxf::EntityPtr> NO_PARTS;

using Digest = std::array<unsigned char, 32>;

struct DigestHash {
    std::size_t operator()(const Digest& d) const noexcept {
        std::size_t h;
        std::memcpy(&h, d.data(), sizeof h); // a digest's bytes are already spread evenly
        return h;
    }
};

/// The failure of one entity, with the message its warning ends in.
struct EntityFailure {
    std::string message;
    /// Only the depth limit makes a block fail on one road and not on another.
    bool depth = false;
};

Digest sha256(const std::string& text) {
    // One hash object per thread, reset for each digest, instead of one made and freed each time.
    thread_local QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.reset();
    hash.addData(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    const QByteArrayView result = hash.resultView();
    Digest d{};
    std::memcpy(d.data(), result.data(), d.size());
    return d;
}

/// The canonical text of a data list: every value carries its kind and texts
/// their length, so that two different lists never give the same bytes.
class Canon {
public:
    explicit Canon(int precision) : _precision(precision), _scale(std::pow(10.0, precision)) {}

    std::string text;

    void key_code(int code) {
        text += 'c';
        append_int(code);
        text += '=';
    }
    void key(std::string_view name) {
        text += 'k';
        str(name);
        text += '=';
    }
    void str(std::string_view s) {
        text += 's';
        append_int(static_cast<std::int64_t>(s.size()));
        text += ':';
        text.append(s);
    }
    void integer(std::string_view s) {
        text += 'i';
        text.append(s);
        text += ';';
    }
    void integer(std::int64_t v) {
        text += 'i';
        append_int(v);
        text += ';';
    }
    /// A real after rounding; a value that is not finite fails the entity.
    void real(double v) { text += real_text(v); }
    std::string real_text(double v) const {
        if (!std::isfinite(v)) throw EntityFailure{"non-finite coordinate"};
        // The value in units of the last kept decimal, as a whole number: the
        // same text for every value that rounds alike, a negative zero
        // included, without formatting a decimal fraction.
        const double scaled = v * _scale;
        char buffer[400];
        if (std::abs(scaled) < 9.0e18) {
            buffer[0] = 'r';
            auto [end, ec] = std::to_chars(buffer + 1, buffer + 32, static_cast<std::int64_t>(std::llround(scaled)));
            *end++ = ';';
            return std::string(buffer, end);
        }
        // Beyond 64 bits: the decimal text, which rounds there as well.
        const int n = std::snprintf(buffer, sizeof buffer, "R%.*f;", _precision, v);
        return std::string(buffer, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1)));
    }
    std::string point_text(const dxf::Vec3& p, bool z) const {
        std::string out = "(" + real_text(p.x) + real_text(p.y);
        if (z) out += real_text(p.z);
        return out + ")";
    }
    void digest(const Digest& d) {
        text += 'd';
        text.append(reinterpret_cast<const char*>(d.data()), d.size());
    }
    void open() { text += '('; }
    void close() { text += ')'; }

private:
    void append_int(std::int64_t v) {
        char buffer[24];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
        text.append(buffer, end);
    }
    int _precision;
    double _scale;
};

bool dropped_everywhere(int code) {
    return code == 5 || code == 105 || code == 102 || (code >= 320 && code <= 369) || code >= 1000;
}

bool dropped_from_geometry(int code) {
    switch (code) {
    case 6:
    case 8:
    case 48:
    case 60:
    case 62:
    case 67:
    case 370:
    case 410:
    case 420:
    case 430:
    case 440: return true;
    default: return false;
    }
}

/// Types whose content lies outside the drawing's own data.
bool unsupported(std::string_view type) {
    return type == "ACAD_PROXY_ENTITY" || type == "3DSOLID" || type == "BODY" || type == "REGION" ||
           type == "IMAGE" || type == "PDFUNDERLAY";
}

/// The rounded text of the default of the attribute that a real or point
/// tag of `schema` writes ("" when it has none), kept per thread.
const std::string& rounded_default(const Canon& canon, const dxf::Schema& schema, const dxf::Tag& t, int precision) {
    thread_local std::unordered_map<std::uint64_t, std::string> cache;
    const std::uint64_t key = (std::uint64_t{schema.serial()} << 32) | (std::uint64_t(t.code & 0xFFFF) << 9) |
                              (std::uint64_t(t.has_z) << 8) | std::uint64_t(precision & 0xFF);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    std::string text;
    if (const dxf::AttrIndex index = schema.first_with_code_any(t.code)) {
        const std::optional<dxf::DxfValue>& dflt = schema.attr(*index).default_value;
        try {
            if (dflt && t.is_point()) {
                if (const dxf::Vec3* p = std::get_if<dxf::Vec3>(&*dflt)) text = canon.point_text(*p, t.has_z);
            } else if (dflt) {
                if (const double* d = std::get_if<double>(&*dflt)) text = canon.real_text(*d);
            }
        } catch (const EntityFailure&) {
            text.clear(); // a default that is not finite matches nothing
        }
    }
    return cache.emplace(key, std::move(text)).first->second;
}

/// One tag as it enters a data list, into `out`. A real or a point that
/// rounds to its attribute's default is left out as the default itself is,
/// so that a value a hair off its default equals the default. `schema`:
/// that of the object the tag belongs to, or null.
void put_tag(Canon& out, const dxf::Tag& t, const dxf::Schema* schema = nullptr, int precision = 6) {
    if (t.is_point()) {
        std::string value = out.point_text(t.point, t.has_z);
        if (schema && value == rounded_default(out, *schema, t, precision)) return;
        out.key_code(t.code);
        out.text += value;
        return;
    }
    if (t.kind() == dxf::TagKind::Double) {
        if (std::optional<double> v = t.parsed_double()) {
            std::string value = out.real_text(*v);
            if (schema && value == rounded_default(out, *schema, t, precision)) return;
            out.key_code(t.code);
            out.text += value;
            return;
        }
    }
    out.key_code(t.code);
    switch (t.kind()) {
    case dxf::TagKind::Double: {
        out.str(t.value); // a text where a number belongs is compared as written
        return;
    }
    case dxf::TagKind::Int16:
    case dxf::TagKind::Int32:
    case dxf::TagKind::Int64:
    case dxf::TagKind::Bool: {
        if (std::optional<std::int64_t> v = t.parsed_int()) return out.integer(*v);
        out.str(t.value);
        return;
    }
    default: out.str(t.value);
    }
}

/// The digest of a data list that every entity of a kind shares, as it
/// enters their lists: 33 bytes where the list itself may be hundreds, so
/// that each entity's own digest hashes far less.
std::string digested(const std::string& text) {
    const Digest d = sha256(text);
    std::string out(1, 'd');
    out.append(reinterpret_cast<const char*>(d.data()), d.size());
    return out;
}

/// A table row's own tags without handles, owners, reactors and extended data.
std::string row_text(const dxf::TableRow& row, int precision) {
    Canon c(precision);
    c.open();
    for (const dxf::Tag& t : dxf::export_tags(row, TAG_VERSION, true))
        if (!dropped_everywhere(t.code)) put_tag(c, t);
    c.close();
    return c.text;
}

/// What the comparison needs of one drawing, read once before the entities
/// are digested side by side: the header values, the layers and table rows
/// by name key, and the digests of every block that a model-space entity
/// names. Afterwards it is only read.
class DrawingIndex {
public:
    DrawingIndex(const dxf::Document& doc, int precision, const CancelCheck& cancel, const char* label)
        : _doc(doc), _precision(precision), _cancel(cancel), _label(label) {
        _drawing_style = digested(drawing_style());
        for (const dxf::RowPtr& row : table_rows("LAYER")) {
            std::string key = dxf::name_key(row->name());
            if (_layers.count(key)) continue; // the first of two rows of one name is the one found
            _layers.emplace(std::move(key), layer_entry(row));
        }
        // Tables are small: every row's text is made once here, so that the
        // threads only read them.
        for (const char* table : {"LTYPE", "STYLE", "DIMSTYLE"}) {
            auto& defs = _definitions[table];
            for (const dxf::RowPtr& row : table_rows(table)) {
                std::string key = dxf::name_key(row->name());
                if (defs.count(key)) continue;
                try {
                    defs.emplace(std::move(key), digested(row_text(*row, _precision)));
                } catch (const EntityFailure& failure) {
                    defs.emplace(std::move(key), "!" + failure.message);
                }
            }
        }
        for (const dxf::BlockLayoutPtr& block : doc.blocks().all())
            if (block) _blocks.emplace(dxf::name_key(block->name()), block);
    }

    /// Digests the blocks the model space names (one thread).
    void prepare_blocks(const std::vector<dxf::EntityPtr>& entities) {
        for (const dxf::EntityPtr& e : entities) {
            if (!e || !e->is_alive()) continue;
            const std::string name = block_name(*e);
            if (name.empty()) continue;
            for (bool geometry : {false, true}) {
                const BlockKey key{dxf::name_key(name), geometry};
                if (_top_blocks.count(key)) continue;
                std::vector<const std::string*> path;
                try {
                    _top_blocks.emplace(key, compute_block(key, path));
                } catch (const EntityFailure& failure) {
                    _top_blocks.emplace(key, failure);
                }
            }
        }
    }

    /// The (full, geometry) digests of one model-space entity; raises
    /// EntityFailure or Cancelled. Safe on several threads once prepared.
    std::pair<Digest, Digest> digests(const dxf::Entity& e) const {
        std::vector<const std::string*> path;
        Canon full(_precision), geom(_precision);
        entity_texts(e, &full, &geom, path);
        return {sha256(full.text), sha256(geom.text)};
    }

    std::string warning(const dxf::Entity& e, const std::string& message) const {
        std::string handle = e.handle();
        if (handle.empty() || handle == "0") handle = "?";
        return std::string(_label) + ": " + e.dxftype() + " #" + handle + ": " + message;
    }

    void poll() const {
        if (_cancel && _cancel()) throw Cancelled();
    }

private:
    using BlockKey = std::pair<std::string, bool>;
    struct BlockKeyHash {
        std::size_t operator()(const BlockKey& k) const noexcept {
            return std::hash<std::string>{}(k.first) * 2 + (k.second ? 1 : 0);
        }
    };
    using BlockResult = std::variant<Digest, EntityFailure>;

    std::vector<dxf::RowPtr> table_rows(const char* name) const {
        const dxf::Table* table = _doc.find_table(name);
        return table ? table->rows() : std::vector<dxf::RowPtr>{};
    }

    std::string drawing_style() const {
        Canon c(_precision);
        c.key("drawing-style");
        c.open();
        auto real_var = [&](const char* name, double fallback) {
            c.open();
            c.str(name);
            const dxf::DxfValue v = _doc.header().get_or(name, fallback);
            if (const double* d = std::get_if<double>(&v)) c.real(*d);
            else if (const std::int64_t* i = std::get_if<std::int64_t>(&v)) c.real(static_cast<double>(*i));
            else c.real(fallback);
            c.close();
        };
        real_var("$LTSCALE", 1.0);
        c.open();
        c.str("$PDMODE");
        const dxf::DxfValue mode = _doc.header().get_or("$PDMODE", std::int64_t{0});
        if (const std::int64_t* i = std::get_if<std::int64_t>(&mode)) c.integer(*i);
        else if (const double* d = std::get_if<double>(&mode)) c.integer(static_cast<std::int64_t>(*d));
        else c.integer(std::int64_t{0});
        c.close();
        real_var("$PDSIZE", 0.0);
        c.close();
        return c.text;
    }

    struct LayerEntry {
        std::string style; // the layer-style and layer-transparency items
        std::string linetype;
    };

    LayerEntry layer_entry(const dxf::RowPtr& row) const {
        LayerEntry out;
        Canon c(_precision);
        try {
            const dxf::Layer layer(row);
            c.key("layer-style");
            c.open();
            c.open();
            c.str("color");
            c.integer(std::int64_t{layer.color()});
            c.close();
            c.open();
            c.str("true_color");
            if (std::optional<std::int64_t> rgb = layer.true_color()) c.integer(*rgb);
            else c.str("none");
            c.close();
            const dxf::DxfValue linetype = row->get_or("linetype", std::string("Continuous"));
            const std::string* name = std::get_if<std::string>(&linetype);
            out.linetype = name ? *name : "Continuous";
            c.open();
            c.str("linetype");
            c.str(out.linetype);
            c.close();
            c.open();
            c.str("lineweight");
            c.integer(std::int64_t{layer.lineweight()});
            c.close();
            c.close();
            c.key("layer-transparency");
            c.real(layer.transparency());
        } catch (const EntityFailure& failure) {
            // A layer value that is not finite is the failure of every entity on it.
            c.text = "!" + failure.message;
        }
        out.style = c.text.starts_with('!') ? std::move(c.text) : digested(c.text);
        return out;
    }

    std::string block_name(const dxf::Entity& e) const {
        const dxf::TypeId type = e.type_id();
        const char* attr = type == dxf::type_ids::INSERT      ? "name"
                           : type == dxf::type_ids::DIMENSION ? "geometry"
                                                              : nullptr;
        if (!attr || !e.is_supported(attr)) return {};
        const std::optional<dxf::DxfValue> v = e.get(attr);
        const std::string* s = v ? std::get_if<std::string>(&*v) : nullptr;
        return s ? *s : std::string();
    }

    /// The digest of a block's contents under one flag; on the window of
    /// blocks being digested (`path`) it tells cycles and depth apart.
    Digest block_digest(const std::string& name, bool geometry, std::vector<const std::string*>& path) const {
        const BlockKey key{dxf::name_key(name), geometry};
        if (path.empty()) {
            // A model-space entity: its blocks were digested before the threads began.
            auto it = _top_blocks.find(key);
            if (it == _top_blocks.end()) throw EntityFailure{"missing block"};
            if (const EntityFailure* failure = std::get_if<EntityFailure>(&it->second)) throw *failure;
            return std::get<Digest>(it->second);
        }
        return compute_block(key, path);
    }

    /// Digests a block inside another one: only before the threads begin.
    Digest compute_block(const BlockKey& key, std::vector<const std::string*>& path) const {
        for (const std::string* on : path)
            if (*on == key.first) throw EntityFailure{"cyclic block reference"};
        if (path.size() >= MAX_BLOCK_DEPTH) throw EntityFailure{"cyclic block reference", true};
        if (auto it = _block_cache.find(key); it != _block_cache.end()) {
            if (const EntityFailure* failure = std::get_if<EntityFailure>(&it->second)) throw *failure;
            return std::get<Digest>(it->second);
        }
        auto found = _blocks.find(key.first);
        if (found == _blocks.end()) throw EntityFailure{"missing block"};
        const dxf::BlockLayout& block = *found->second;
        path.push_back(&key.first);
        struct Leave {
            std::vector<const std::string*>& p;
            ~Leave() { p.pop_back(); }
        } leave{path};
        try {
            Canon c(_precision);
            c.open();
            c.text += c.point_text(block.base_point(), true);
            std::vector<Digest> parts;
            parts.reserve(block.size());
            for (const dxf::EntityPtr& sub : block)
                if (sub && sub->is_alive()) parts.push_back(entity_digest(*sub, key.second, path));
            std::sort(parts.begin(), parts.end());
            c.open();
            for (const Digest& d : parts) c.digest(d);
            c.close();
            c.close();
            const Digest digest = sha256(c.text);
            _block_cache.emplace(key, digest);
            return digest;
        } catch (const EntityFailure& failure) {
            // Only a failure of the depth limit depends on the road taken here.
            if (!failure.depth) _block_cache.emplace(key, failure);
            throw;
        }
    }

    Digest entity_digest(const dxf::Entity& e, bool geometry, std::vector<const std::string*>& path) const {
        Canon c(_precision);
        entity_texts(e, geometry ? nullptr : &c, geometry ? &c : nullptr, path);
        return sha256(c.text);
    }

    /// The data lists of the full digest into `full` and of the geometry
    /// digest into `geom` (either may be null), from one export of the tags.
    void entity_texts(const dxf::Entity& e, Canon* full, Canon* geom, std::vector<const std::string*>& path) const {
        poll();
        const std::string& type = e.dxftype();
        if (unsupported(type)) throw EntityFailure{"unsupported external/3D content"};
        const dxf::TypeId id = e.type_id();
        const bool insert = id == dxf::type_ids::INSERT;
        const bool named_block = insert || id == dxf::type_ids::DIMENSION;
        const bool line = id == dxf::type_ids::LINE;

        // A reference's attributes are digested apart; every other entity's
        // parts (vertices and their end) belong to its tags.
        dxf::Tags tags;
        try {
            if (insert) {
                dxf::WriteContext ctx{TAG_VERSION, true, {}};
                e.export_tags(tags, ctx);
            } else {
                tags = dxf::export_tags(e, TAG_VERSION, true);
            }
        } catch (const Cancelled&) {
            throw;
        } catch (const EntityFailure&) {
            throw;
        } catch (const std::exception& err) {
            throw EntityFailure{err.what()};
        }

        for (Canon* c : {full, geom})
            if (c) c->text.reserve(64 + tags.size() * 24);
        // The tags of the entity, then of its parts in order, each part
        // beginning with its code 0: the schema follows along.
        const std::vector<dxf::EntityPtr>& parts = insert ? NO_PARTS : e.sub_entities();
        const dxf::EntityPtr seqend = insert ? nullptr : e.seqend();
        const dxf::Schema* schema = nullptr;
        std::size_t objects_seen = 0;
        for (const dxf::Tag& t : tags) {
            const int code = t.code;
            if (code == 0) {
                const std::size_t k = objects_seen++;
                schema = k == 0                ? &e.schema()
                         : k - 1 < parts.size() ? (parts[k - 1] ? &parts[k - 1]->schema() : nullptr)
                         : seqend               ? &seqend->schema()
                                                : nullptr;
            }
            if (dropped_everywhere(code)) continue;
            if (named_block && code == 2) continue;
            if (line && (code == 10 || code == 11) && t.is_point()) continue;
            if (!geom || dropped_from_geometry(code)) {
                if (full) put_tag(*full, t, schema, _precision);
                continue;
            }
            // Both lists take the tag: it is made once and copied.
            const std::size_t from = geom->text.size();
            put_tag(*geom, t, schema, _precision);
            if (full) full->text.append(geom->text, from, std::string::npos);
        }
        if (line) {
            // Taken from the line itself, where a start at the origin is
            // there though the writer leaves it out; a line drawn the other
            // way round is the same line.
            Canon& c = geom ? *geom : *full;
            std::string ends[2] = {c.point_text(e.get_point(K_START), true), c.point_text(e.get_point(K_END), true)};
            if (ends[1] < ends[0]) std::swap(ends[0], ends[1]);
            for (Canon* out : {full, geom}) {
                if (!out) continue;
                out->key("ends");
                out->open();
                out->text += ends[0];
                out->text += ends[1];
                out->close();
            }
        }
        if (named_block) {
            const std::string name = block_name(e);
            if (!name.empty()) {
                for (Canon* out : {full, geom}) {
                    if (!out) continue;
                    out->key("block");
                    out->digest(block_digest(name, out == geom, path));
                }
            }
        }
        if (insert) {
            for (Canon* out : {full, geom}) {
                if (!out) continue;
                std::vector<Digest> attribs;
                for (const dxf::EntityPtr& a : e.sub_entities())
                    if (a && a->type_id() == dxf::type_ids::ATTRIB)
                        attribs.push_back(entity_digest(*a, out == geom, path));
                std::sort(attribs.begin(), attribs.end());
                out->key("attributes");
                out->open();
                for (const Digest& d : attribs) out->digest(d);
                out->close();
            }
        }
        if (full) full_only(*full, e);
    }

    void full_only(Canon& c, const dxf::Entity& e) const {
        c.text += _drawing_style;
        const LayerEntry* layer = nullptr;
        if (auto it = _layers.find(dxf::name_key(e.layer())); it != _layers.end()) {
            layer = &it->second;
            if (!layer->style.empty() && layer->style[0] == '!') throw EntityFailure{layer->style.substr(1)};
            c.text += layer->style;
        }
        static const std::pair<const char*, const char*> ATTRIBUTES[] = {
            {"linetype", "LTYPE"}, {"style", "STYLE"}, {"dimstyle", "DIMSTYLE"}};
        for (const auto& [attr, table] : ATTRIBUTES) {
            if (!e.is_supported(attr)) continue;
            const dxf::DxfValue v = e.get_or_default(attr);
            const std::string* s = std::get_if<std::string>(&v);
            std::string name = s ? *s : std::string();
            if (std::string_view(attr) == "linetype" && layer) {
                std::string upper = name;
                std::transform(upper.begin(), upper.end(), upper.begin(),
                               [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
                if (upper.empty() || upper == "BYLAYER") name = layer->linetype;
            }
            auto defs = _definitions.find(table);
            if (defs == _definitions.end()) continue;
            auto definition = defs->second.find(dxf::name_key(name));
            if (definition == defs->second.end()) continue;
            if (!definition->second.empty() && definition->second[0] == '!')
                throw EntityFailure{definition->second.substr(1)};
            c.key(std::string(attr) + "-definition");
            c.text += definition->second;
        }
    }

    const dxf::Document& _doc;
    int _precision;
    const CancelCheck& _cancel;
    const char* _label;
    std::string _drawing_style;
    std::unordered_map<std::string, LayerEntry> _layers;
    /// Table → name key → the row's canonical text ("!" and a message for a row that fails).
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> _definitions;
    std::unordered_map<std::string, dxf::BlockLayoutPtr> _blocks;
    /// Blocks digested inside others (written before the threads begin).
    mutable std::unordered_map<BlockKey, BlockResult, BlockKeyHash> _block_cache;
    /// The blocks model-space entities name, as digested from the top.
    std::unordered_map<BlockKey, BlockResult, BlockKeyHash> _top_blocks;
};

struct Row {
    dxf::EntityPtr entity;
    Digest full{};
    Digest geometry{};
};

struct Indexed {
    std::vector<Row> rows;
    std::vector<std::string> warnings;
};

/// The rows of one drawing's model space in its order, digested on up to
/// `threads` threads; the failures become warnings in model-space order.
Indexed index_drawing(const dxf::Document& doc, int precision, const CancelCheck& cancel, const char* label,
                      std::size_t threads) {
    const std::vector<dxf::EntityPtr>& entities = doc.modelspace().space().entities();
    DrawingIndex index(doc, precision, cancel, label);
    index.poll();
    index.prepare_blocks(entities);

    const std::size_t n = entities.size();
    std::vector<std::optional<Row>> rows(n);
    std::vector<std::string> failures(n);
    auto work = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (i % POLL_EVERY == 0) index.poll();
            const dxf::EntityPtr& e = entities[i];
            if (!e || !e->is_alive()) continue;
            try {
                auto [full, geometry] = index.digests(*e);
                rows[i] = Row{e, full, geometry};
            } catch (const EntityFailure& failure) {
                failures[i] = index.warning(*e, failure.message);
            }
        }
    };
    if (threads <= 1 || n < 2 * POLL_EVERY) {
        work(0, n);
    } else {
        dxf::RangeSplit split;
        split.count = n;
        split.threads = threads;
        split.range_size = 1024;
        std::atomic<bool> stop{false};
        split.stop = &stop;
        dxf::for_ranges(split, work);
    }

    Indexed out;
    out.rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (rows[i]) out.rows.push_back(std::move(*rows[i]));
        else if (!failures[i].empty()) out.warnings.push_back(std::move(failures[i]));
    }
    return out;
}

} // namespace

Comparison compare(const dxf::Document& old_doc, const dxf::Document& new_doc, int precision,
                   const CancelCheck& cancel) {
    CompareOptions options;
    options.precision = precision;
    return compare(old_doc, new_doc, options, cancel);
}

Comparison compare(const dxf::Document& old_doc, const dxf::Document& new_doc, const CompareOptions& options,
                   const CancelCheck& cancel) {
    if (cancel && cancel()) throw Cancelled();
    const std::size_t threads =
        options.threads ? options.threads : std::max<std::size_t>(1, std::thread::hardware_concurrency());
    Indexed old_rows = index_drawing(old_doc, options.precision, cancel, "旧図面", threads);
    Indexed new_rows = index_drawing(new_doc, options.precision, cancel, "新図面", threads);

    // The old rows queued by full digest, each queue in model-space order
    // (a list threaded through `next`); `firsts` keeps the order in which
    // the digests first occurred.
    constexpr std::size_t END = static_cast<std::size_t>(-1);
    struct Queue {
        std::size_t head = END, tail = END;
    };
    const std::vector<Row>& olds = old_rows.rows;
    std::vector<std::size_t> next(olds.size(), END);
    std::unordered_map<Digest, Queue, DigestHash> queues;
    std::vector<Queue*> firsts;
    queues.reserve(olds.size());
    for (std::size_t i = 0; i < olds.size(); ++i) {
        auto [it, fresh] = queues.try_emplace(olds[i].full);
        Queue& q = it->second;
        if (fresh) {
            firsts.push_back(&q);
            q.head = i;
        } else {
            next[q.tail] = i;
        }
        q.tail = i;
    }
    Comparison out;
    std::vector<std::size_t> new_unmatched;
    for (std::size_t i = 0; i < new_rows.rows.size(); ++i) {
        auto it = queues.find(new_rows.rows[i].full);
        if (it != queues.end() && it->second.head != END) {
            it->second.head = next[it->second.head];
            ++out.unchanged;
        } else {
            new_unmatched.push_back(i);
        }
    }
    std::vector<std::size_t> old_unmatched;
    for (const Queue* q : firsts)
        for (std::size_t i = q->head; i != END; i = next[i]) old_unmatched.push_back(i);

    // A geometry digest met exactly once on each side pairs its two rows.
    struct Count {
        std::size_t old_n = 0, new_n = 0, old_at = 0, new_at = 0;
    };
    std::unordered_map<Digest, Count, DigestHash> by_geometry;
    for (std::size_t i : old_unmatched) {
        Count& c = by_geometry[old_rows.rows[i].geometry];
        ++c.old_n;
        c.old_at = i;
    }
    for (std::size_t i : new_unmatched) {
        Count& c = by_geometry[new_rows.rows[i].geometry];
        ++c.new_n;
        c.new_at = i;
    }
    std::vector<std::pair<Digest, std::pair<std::size_t, std::size_t>>> pairs;
    for (const auto& [digest, c] : by_geometry)
        if (c.old_n == 1 && c.new_n == 1) pairs.push_back({digest, {c.old_at, c.new_at}});
    // Bytes in order are the hexadecimal texts in order.
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto paired = [&by_geometry](const Digest& d) {
        const Count& c = by_geometry.at(d);
        return c.old_n == 1 && c.new_n == 1;
    };

    out.differences.reserve(old_unmatched.size() + new_unmatched.size());
    for (const auto& [digest, at] : pairs)
        out.differences.push_back({KIND_CHANGED, old_rows.rows[at.first].entity, new_rows.rows[at.second].entity});
    for (std::size_t i : old_unmatched)
        if (!paired(old_rows.rows[i].geometry)) out.differences.push_back({KIND_REMOVED, old_rows.rows[i].entity, {}});
    for (std::size_t i : new_unmatched)
        if (!paired(new_rows.rows[i].geometry)) out.differences.push_back({KIND_ADDED, {}, new_rows.rows[i].entity});

    out.warnings = std::move(old_rows.warnings);
    out.warnings.insert(out.warnings.end(), std::make_move_iterator(new_rows.warnings.begin()),
                        std::make_move_iterator(new_rows.warnings.end()));
    return out;
}

} // namespace pelmio::drawing_compare
