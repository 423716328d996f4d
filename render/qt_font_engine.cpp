/*
 * Resolves font faces to installed Qt families and measures and outlines text one code point at a
 * time. The text calls look first in a per-thread cache; what is not there comes from the engine's
 * shared faces, guarded by a mutex, and new faces and glyphs are built by a job on one font
 * thread. Glyphs are made once at REFERENCE_SIZE and scaled by the cap height asked for over the
 * cap height of the face that draws them. Faces and glyphs stay in place until the engine is
 * destroyed, which lets the caches hold plain pointers.
 */
#include "render/qt_font_engine.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QRawFont>
#include <QStringList>
#include <QTransform>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <thread>

#include "core/base/log.h"
#include "dxf/text/code_points.h"
#include "dxf/text/font_manager.h"
#include "render/fill_outlines.h"
#include "render/font_list.h"

namespace pelmio {

namespace {

/// Glyphs are outlined at this pixel size and scaled to the cap height asked for.
constexpr double REFERENCE_SIZE = 256.0;

struct FontAlias {
    const char* name; // lower case
    QStringList candidates;
};

/// Windows font files and families → installed families, first installed wins.
const std::vector<FontAlias>& alias_table() {
    static const QStringList GOTHIC = {"IPAGothic", "IPAexGothic", "Noto Sans CJK JP", "Noto Sans Mono CJK JP"};
    static const QStringList PGOTHIC = {"IPAPGothic", "Noto Sans CJK JP", "IPAGothic"};
    static const QStringList MINCHO = {"IPAMincho", "IPAexMincho", "Noto Serif CJK JP", "IPAGothic"};
    static const QStringList PMINCHO = {"IPAPMincho", "Noto Serif CJK JP", "IPAMincho"};
    static const QStringList MODERN_SANS = {"Noto Sans CJK JP", "IPAPGothic", "IPAGothic"};
    static const QStringList MODERN_SERIF = {"Noto Serif CJK JP", "IPAPMincho", "IPAMincho"};
    static const QStringList SANS = {"Liberation Sans", "DejaVu Sans", "Noto Sans CJK JP"};
    static const QStringList SERIF = {"Liberation Serif", "DejaVu Serif", "Noto Serif CJK JP"};
    static const std::vector<FontAlias> table = {
        {"msgothic.ttc", GOTHIC},      {"ms gothic", GOTHIC},          {"ｍｓ ゴシック", GOTHIC},
        {"ms pgothic", PGOTHIC},       {"ｍｓ ｐゴシック", PGOTHIC},   {"ms ui gothic", PGOTHIC},
        {"msmincho.ttc", MINCHO},      {"ms mincho", MINCHO},          {"ｍｓ 明朝", MINCHO},
        {"ms pmincho", PMINCHO},       {"ｍｓ ｐ明朝", PMINCHO},
        {"meiryo.ttc", MODERN_SANS},   {"meiryo", MODERN_SANS},        {"メイリオ", MODERN_SANS},
        {"meiryo ui", MODERN_SANS},
        {"yugothm.ttc", MODERN_SANS},  {"yugothr.ttc", MODERN_SANS},   {"yugothb.ttc", MODERN_SANS},
        {"yu gothic", MODERN_SANS},    {"游ゴシック", MODERN_SANS},
        {"yumin.ttf", MODERN_SERIF},   {"yu mincho", MODERN_SERIF},    {"游明朝", MODERN_SERIF},
        {"arial.ttf", SANS},           {"arial", SANS},                {"tahoma.ttf", SANS},
        {"times.ttf", SERIF},          {"times new roman", SERIF},
    };
    return table;
}

// When none is installed the first candidate is returned all the same, and Qt then picks a
// substitute for it. The result is empty only for an empty list, so family_of can read an empty
// name as "no alias".
QString installed_of(const QStringList& candidates) {
    for (const QString& c : candidates)
        if (QFontDatabase::hasFamily(c)) return c;
    return candidates.isEmpty() ? QString() : candidates.first();
}

/// The outline as the library keeps it; null when it draws nothing.
std::shared_ptr<const dxf::GlyphOutline> compact_outline(const QPainterPath& path) {
    const int n = path.elementCount();
    if (n == 0) return nullptr;
    auto out = std::make_shared<dxf::GlyphOutline>();
    out->verbs.reserve(static_cast<std::size_t>(n));
    out->points.reserve(static_cast<std::size_t>(n));
    bool started = false;
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.type == QPainterPath::MoveToElement) {
            out->move_to({e.x, e.y});
            started = true;
        } else if (!started) {
            continue; // no contour without its start
        } else if (e.type == QPainterPath::LineToElement) {
            out->line_to({e.x, e.y});
        } else if (e.type == QPainterPath::CurveToElement && i + 2 < n) {
            // Qt stores a cubic as three elements in a row: first control point, second control
            // point, end. A curve at element 1 reads 2 and 3 as well, and the loop goes on at 4;
            // the check against n keeps the reads inside the path.
            const QPainterPath::Element c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
            out->cubic_to({e.x, e.y}, {c2.x, c2.y}, {end.x, end.y});
            i += 2;
        }
    }
    out->verbs.shrink_to_fit();
    out->points.shrink_to_fit();
    return out;
}

// The separator keeps file and family apart, so that "a" with "bc" and "ab" with "c" give
// different keys.
QString face_key(const dxf::FontFace& face) {
    return QString::fromStdString(face.file + '\x1f' + face.family) + (face.bold ? "|b" : "|") + (face.italic ? "i" : "");
}

} // namespace

// Matches the whole name after trimming and lowering it, so table names must be lower case: " MS
// Gothic " finds "ms gothic", but "MS Gothic Bold" finds nothing. An empty result means that the
// table has no alias.
QString platform_font_family(const QString& windows_name) {
    const QString name = windows_name.trimmed().toLower();
    for (const FontAlias& alias : alias_table())
        if (name == QString::fromUtf8(alias.name)) return installed_of(alias.candidates);
    return {};
}

// One code point of one face. It is filled in before it enters the face's table and not changed
// after that, so other threads may read it through a pointer without the lock.
struct QtFontEngine::Glyph {
    /// At REFERENCE_SIZE, Y up; outlines that neither cross nor overlap,
    /// outer ones counter-clockwise, so that the even-odd fill of a text and
    /// the winding fill of the large-drawing scene both show the font's area.
    std::shared_ptr<const dxf::GlyphOutline> outline; // null for a glyph that draws nothing
    double advance = 0;   // at REFERENCE_SIZE
    bool present = false;
};

// The font and its measures are set once in face_data; only the glyph table grows later, and that
// under the engine's _mutex.
struct QtFontEngine::FaceData {
    QFont font;
    QRawFont raw; // the face alone, without Qt's own fallback fonts
    double cap = 0, x_height = 0, ascent = 0, descent = 0; // at REFERENCE_SIZE
    std::unordered_map<char32_t, Glyph> glyphs;
};

// What one thread remembers of one engine, so that repeated calls need neither the lock nor the
// font thread. The pointers lead into that engine's faces and are good only while it lives.
// Engines are told apart by serial and not by address, since a new engine may be placed where an
// old one was.
struct QtFontEngine::ThreadCache {
    std::uint64_t engine = 0; // the serial of the engine remembered
    // The last face asked for: the calls for one text all ask for the same.
    std::string file, family;
    bool bold = false, italic = false;
    const FaceData* face = nullptr;
    struct GlyphKey {
        const FaceData* base;
        char32_t cp;
        bool operator==(const GlyphKey&) const = default;
    };
    struct GlyphKeyHash {
        std::size_t operator()(const GlyphKey& k) const noexcept {
            return std::hash<const void*>{}(k.base) ^ (static_cast<std::size_t>(k.cp) * 0x9e3779b97f4a7c15ULL);
        }
    };
    // The key holds the face asked for, the value the face that draws: a code point missing from
    // the base face leads to the fallback face, whose cap must then be used for scaling.
    std::unordered_map<GlyphKey, std::pair<const FaceData*, const Glyph*>, GlyphKeyHash> glyphs;
};

namespace {
// Counted up before use, so the first engine gets 1 and the 0 of a fresh ThreadCache matches no
// engine.
std::atomic<std::uint64_t> engines_made{0};

/// The thread every Qt font object of the engines is made and read on. It
/// lives as long as the process, so the FreeType faces Qt opens for it stay
/// open; it is never joined (it waits for work until the process ends).
class FontThread {
public:
    static FontThread& instance() {
        static FontThread* const thread = new FontThread;  // outlives every engine, on purpose
        return *thread;
    }

    // Runs the job on the font thread, waits for it and raises its exception here. A call made on
    // the font thread itself runs at once, because a queued job would wait for the very thread
    // that is waiting for it.
    void run(const std::function<void()>& job) {
        if (std::this_thread::get_id() == _id) {
            job();
            return;
        }
        // The task lives on this stack and the queue holds only its address, so this function must
        // not return before done is set.
        Task task{&job, false, nullptr};
        {
            std::lock_guard lock(_mutex);
            _tasks.push_back(&task);
        }
        _wake.notify_one();
        std::unique_lock lock(_mutex);
        _finished.wait(lock, [&task] { return task.done; });
        if (task.error) std::rethrow_exception(task.error);
    }

private:
    struct Task {
        const std::function<void()>* job;
        bool done = false;
        std::exception_ptr error;
    };

    FontThread() {
        // The mutex, conditions and queue are already constructed when the body starts the worker,
        // which uses them at once.
        std::thread worker([this] { serve(); });
        _id = worker.get_id();
        worker.detach();
    }

    void serve() {
        for (;;) {
            Task* task = nullptr;
            {
                std::unique_lock lock(_mutex);
                _wake.wait(lock, [this] { return !_tasks.empty(); });
                task = _tasks.front();
                _tasks.pop_front();
            }
            // The job runs with _mutex released, so other threads can queue their tasks meanwhile.
            std::exception_ptr error;
            try {
                (*task->job)();
            } catch (...) {  // boundary: the font thread's body; the error is raised in the caller
                error = std::current_exception();
            }
            {
                std::lock_guard lock(_mutex);
                task->error = error;
                task->done = true;
            }
            // The task must not be touched from here on: once done is set and the lock released,
            // its caller may have returned. All waiters share _finished and each checks its own
            // task, so waking just one could wake the wrong caller and leave the right one asleep.
            _finished.notify_all();
        }
    }

    std::mutex _mutex;
    std::condition_variable _wake, _finished;
    std::deque<Task*> _tasks;
    std::thread::id _id;
};
} // namespace

QtFontEngine::QtFontEngine() : _serial(++engines_made) {}
// No other thread may still be using the engine, as the faces are cleared without _mutex. Pointers
// left in thread caches are not followed later, because the next engine's serial makes
// thread_cache drop them.
QtFontEngine::~QtFontEngine() {
    // The faces go where they were made.
    on_font_thread([this] { _faces.clear(); });
}

void QtFontEngine::on_font_thread(const std::function<void()>& job) const { FontThread::instance().run(job); }

// A thread has one cache for all engines, so using two engines in turn on it empties the cache at
// each change.
QtFontEngine::ThreadCache& QtFontEngine::thread_cache() const {
    thread_local ThreadCache cache;
    if (cache.engine != _serial) {
        cache = ThreadCache{};
        cache.engine = _serial;
    }
    return cache;
}

const QtFontEngine::FaceData& QtFontEngine::cached_face(ThreadCache& cache, const dxf::FontFace& face) const {
    // The same fields the face's key is made of: a face equal in them has the same data.
    if (cache.face && cache.bold == face.bold && cache.italic == face.italic && cache.file == face.file &&
        cache.family == face.family)
        return *cache.face;
    const FaceData* data = nullptr;
    on_font_thread([&] {
        std::lock_guard lock(_mutex);
        data = &face_data(face);
    });
    // Stored only after the job has succeeded; if it raises, the cache still describes the earlier
    // face.
    cache.file = face.file;
    cache.family = face.family;
    cache.bold = face.bold;
    cache.italic = face.italic;
    cache.face = data;
    return *data;
}

std::pair<const QtFontEngine::FaceData*, const QtFontEngine::Glyph*>
QtFontEngine::cached_glyph(ThreadCache& cache, const FaceData& base, char32_t cp) const {
    const ThreadCache::GlyphKey key{&base, cp};
    if (auto it = cache.glyphs.find(key); it != cache.glyphs.end()) return it->second;
    std::pair<const FaceData*, const Glyph*> found{nullptr, nullptr};
    {
        // A glyph of the face made already (by another thread, or while the
        // index measured the texts) is read under the lock alone: the side
        // runs of a large drawing's scene otherwise each wait their turn at
        // the font thread, and are woken by every other run's answer there.
        std::lock_guard lock(_mutex);
        const auto& made = base.glyphs;
        // Only a present glyph will do here; a missing one has to go through drawn_glyph to reach
        // the fallback face. The address stays good after unlocking, since unordered_map does not
        // move its elements when it grows.
        if (auto it = made.find(cp); it != made.end() && it->second.present) found = {&base, &it->second};
    }
    if (found.second) return cache.glyphs.emplace(key, found).first->second;
    // The lock above must be released by now: the job takes the same _mutex on the font thread
    // while this thread waits for it.
    on_font_thread([&] {
        std::lock_guard lock(_mutex);
        const auto [d, g] = drawn_glyph(base, cp);
        found = {&d, &g};
    });
    return cache.glyphs.emplace(key, found).first->second;
}

// The alias table comes before the installed families, so a listed Windows name is replaced even
// where that font is installed. An unknown family with the file "msgothic.ttc" still gets a Gothic
// face through the file name; the fallback font comes last.
QString QtFontEngine::family_of(const dxf::FontFace& face) {
    if (!face.family.empty()) {
        const QString family = QString::fromStdString(face.family);
        const QString mapped = platform_font_family(family);
        if (!mapped.isEmpty()) return mapped;
        if (QFontDatabase::hasFamily(family)) return family;
    }
    if (!face.file.empty()) {
        const QString mapped = platform_font_family(QString::fromStdString(face.file));
        if (!mapped.isEmpty()) return mapped;
    }
    return platform_font_family(QString::fromUtf8(dxf::font_manager().fallback_font()));
}

// Call on the font thread with _mutex held, as it may build Qt fonts and add to _faces.
const QtFontEngine::FaceData& QtFontEngine::face_data(const dxf::FontFace& face) const {
    const std::string k = face_key(face).toStdString();
    auto it = _faces.find(k);
    if (it != _faces.end()) return *it->second;
    auto data = std::make_unique<FaceData>();
    data->font = QFont(family_of(face));
    data->font.setPixelSize(static_cast<int>(REFERENCE_SIZE));
    data->font.setBold(face.bold || face.weight >= 700);
    data->font.setItalic(face.italic);
    data->font.setKerning(false);
    data->raw = QRawFont::fromFont(data->font);
    const QFontMetricsF fm(data->font);
    data->cap = fm.capHeight() > 0 ? fm.capHeight() : 0.7 * REFERENCE_SIZE;
    data->x_height = fm.xHeight() > 0 ? fm.xHeight() : 0.5 * REFERENCE_SIZE;
    data->ascent = fm.ascent();
    data->descent = fm.descent();
    return *_faces.emplace(k, std::move(data)).first->second;
}

// Needs the font thread and _mutex like face_data, since it adds to the table of a face that is
// const to its callers. Missing glyphs are stored too, so each code point is worked out once per
// face.
const QtFontEngine::Glyph& QtFontEngine::glyph(const FaceData& data, char32_t cp) const {
    auto& glyphs = const_cast<FaceData&>(data).glyphs;
    auto it = glyphs.find(cp);
    if (it != glyphs.end()) return it->second;
    Glyph g;
    // Surrogate values are not characters and cannot be looked up in a font. They stay not present
    // in every face, so drawn_glyph ends at the fallback face's entry: no outline and an advance
    // of 128.
    const bool preserved_byte = cp >= 0xD800 && cp <= 0xDFFF;
    if (!preserved_byte) {
        const QString s = QString::fromUcs4(&cp, 1);
        const QFontMetricsF fm(data.font);
        // QFontMetricsF::inFontUcs4 also answers for Qt's fallback fonts, which
        // would hide a missing glyph from our own fallback face.
        g.present = data.raw.isValid() ? data.raw.supportsCharacter(static_cast<uint>(cp))
                                       : fm.inFontUcs4(static_cast<uint>(cp));
        g.advance = dxf::text::is_zero_width(cp) ? 0.0 : fm.horizontalAdvance(s);
        // A space keeps its advance but gets no outline, so it moves the pen in glyph_run without
        // adding a glyph.
        if (!dxf::text::is_space(cp)) {
            QPainterPath y_down;
            y_down.addText(0, 0, data.font, s);
            // Qt's Y points down from the baseline, so the map negates it: a top edge at y = -180
            // becomes 180.
            g.outline = compact_outline(glyph_outlines(QTransform(1, 0, 0, -1, 0, 0).map(y_down)));
        }
    } else {
        g.advance = 0.5 * REFERENCE_SIZE; // an undecodable byte keeps its place
    }
    return glyphs.emplace(cp, std::move(g)).first->second;
}

// The fallback face is the last step: its entry is returned even when it lacks the glyph too. Same
// conditions as for glyph.
std::pair<const QtFontEngine::FaceData&, const QtFontEngine::Glyph&> QtFontEngine::drawn_glyph(const FaceData& base,
                                                                                           char32_t cp) const {
    const Glyph& own = glyph(base, cp);
    if (own.present) return {base, own};
    const FaceData& fallback = face_data(dxf::font_manager().fallback_face());
    return {fallback, glyph(fallback, cp)};
}

dxf::FontMetrics QtFontEngine::metrics(const dxf::FontFace& face, double cap) const {
    const FaceData& d = cached_face(thread_cache(), face);
    const double s = cap / d.cap;
    return {cap, d.x_height * s, d.ascent * s, d.descent * s};
}

double QtFontEngine::advance(const dxf::FontFace& face, std::string_view text, double cap) const {
    double total = 0;
    std::size_t pos = 0;
    ThreadCache& cache = thread_cache();
    const FaceData& base = cached_face(cache, face);
    while (pos < text.size()) {
        const char32_t cp = dxf::text::next_code_point(text, pos);
        const auto [d, g] = cached_glyph(cache, base, cp);
        // Scaled by the cap of the face that draws the glyph, which may be the fallback and not
        // base. With a face cap of 179.2, an advance of 256 at cap height 3.5 adds 256 * 3.5 /
        // 179.2 = 5.
        total += g->advance * cap / d->cap;
    }
    return total;
}

std::optional<std::vector<dxf::PlacedGlyph>> QtFontEngine::glyph_run(const dxf::FontFace& face, std::string_view text,
                                                                    double cap) const {
    std::vector<dxf::PlacedGlyph> out;
    double pen = 0;
    std::size_t pos = 0;
    ThreadCache& cache = thread_cache();
    const FaceData& base = cached_face(cache, face);
    while (pos < text.size()) {
        const char32_t cp = dxf::text::next_code_point(text, pos);
        const auto [d, g] = cached_glyph(cache, base, cp);
        const double s = cap / d->cap;
        // The pen is still at this glyph's origin here, so the advance is added afterwards. The
        // run can be shorter than the text.
        if (g->outline) out.push_back({g->outline, pen, s});
        pen += g->advance * s;
    }
    return out;
}

std::vector<dxf::Path> QtFontEngine::glyph_paths(const dxf::FontFace& face, std::string_view text, double cap) const {
    std::vector<dxf::Path> out;
    const std::optional<std::vector<dxf::PlacedGlyph>> run = glyph_run(face, text, cap);
    // Read without a check because glyph_run returns a list in every case, an empty one for empty
    // text.
    for (const dxf::PlacedGlyph& g : *run) {
        dxf::Path p = dxf::placed_glyph_path(g);
        if (!p.empty()) out.push_back(std::move(p));
    }
    return out;
}

// Answers for the face itself and not for the fallback. It passes by the thread cache, so each
// call is a job for the font thread, and it builds the whole glyph if that is new.
bool QtFontEngine::has_glyph(const dxf::FontFace& face, char32_t cp) const {
    bool present = false;
    on_font_thread([&] {
        std::lock_guard lock(_mutex);
        present = glyph(face_data(face), cp).present;
    });
    return present;
}

void setup_japanese_font_mapping() {
    try {
        dxf::font_manager().add_shx_substitutes(dxf::japanese_shx_substitutes());
    } catch (const std::exception&) {
        log_caught("fonts", "the Japanese SHX substitutes could not be registered");
    }
}

void setup_text_fallback() {
    try {
        dxf::font_manager().set_fallback_font(std::string(dxf::DEFAULT_FONT_NAME));
    } catch (const std::exception&) {
        log_caught("fonts", "the fallback font could not be set");
    }
    // Tried separately, so that a failure to set the fallback font does not keep the default font
    // from being set.
    try {
        dxf::font_manager().set_default_font(std::string(dxf::DEFAULT_FONT_NAME));
    } catch (const std::exception&) {
        log_caught("fonts", "the default font could not be set");
    }
}

void install_render_fonts() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The engine is registered last: family_of reads the fallback font when a face is built,
        // and the face is then kept, so a fallback set later would not reach it.
        setup_japanese_font_mapping();
        setup_text_fallback();
        install_font_list();
        try {
            dxf::register_font_engine(std::make_unique<QtFontEngine>());
        } catch (const std::exception&) {
            log_caught("fonts", "the Qt font engine could not be registered");
        }
    });
}

} // namespace pelmio
