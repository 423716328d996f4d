/*
 * Translates the Japanese TEXT and MTEXT of a drawing and plans where each translation goes, below
 * its source on a layer of its own. Entities from collect_text_entities go through
 * build_translation_specs, which returns recipes (a method name, arguments and attributes) instead
 * of touching the drawing, and build_disclaimer_spec derives one more recipe from those.
 * Translation uses a glossary and, when one is given, a language model engine on this machine; if
 * the engine drops out, the run goes on with the glossary alone. The functions in between choose
 * the server address and model, load the user's dictionary and word the status shown to the user.
 * Of all these steps, ensure_translated_layer is the one that changes the document.
 */
#include "modules/annotate/annotation_translate/annotation_translate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/base/log.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/math/angles.h"
#include "dxf/model/type_ids.h"
#include "dxf/named/table_rows.h"
#include "modules/geom/pick_geom/extents.h"
#include "verbamill/core.h"
#include "verbamill/model_picker.h"
#include "verbamill/user_dictionary.h"

namespace pelmio::annotation_translate {
namespace {

namespace ids = dxf::type_ids;

// -1 means no override, while 0 and 1 force the answer of verbamill_available. It is atomic so
// that it may be set and read from different threads.
std::atomic<int> available_override{-1};

/// Blank: nothing but white space, the ideographic space among it.
bool is_blank(std::string_view text) {
    // The ideographic space is three bytes in UTF-8, which find_first_not_of cannot treat as one
    // character, so those sequences are erased first and the ASCII test runs on the rest.
    std::string rest(text);
    for (std::size_t at; (at = rest.find("\xE3\x80\x80")) != std::string::npos;) rest.erase(at, 3);
    return rest.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

// Strips ASCII white space only; text made of nothing else gives an empty string.
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains the pattern, such
    // as one backslash becoming two, is not matched again without end. The pattern must not be
    // empty, since an empty one is found at every position.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

/// An MTEXT's paragraph breaks as line feeds, for the translation.
std::string mtext_to_plain(const std::string& text) { return replace_all(text, "\\P", "\n"); }

/// The first 24 characters (code points) as a quoted literal.
std::string quoted_head(const std::string& text) {
    // Each round takes one lead byte and then its continuation bytes (10xxxxxx), so the cut never
    // splits a character: 24 kanji of three bytes each give 72 bytes.
    std::size_t end = 0;
    for (int chars = 0; end < text.size() && chars < 24; ++chars) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    // Backslashes are doubled before quotes are escaped. In the other order, the backslash added
    // in front of a quote would itself be doubled.
    return "'" + replace_all(replace_all(text.substr(0, end), "\\", "\\\\"), "'", "\\'") + "'";
}

double recipe_height(const TranslationRecipe& recipe) {
    // make_spec stores the size as "height" for TEXT and "char_height" for MTEXT, so both keys are
    // tried, and a value that is not a double is passed over.
    for (const char* key : {"height", "char_height"})
        if (const auto it = recipe.keywords.dxfattribs.find(key); it != recipe.keywords.dxfattribs.end())
            if (const double* h = std::get_if<double>(&it->second)) return *h;
    return MISSING_HEIGHT;
}

dxf::Vec3 recipe_insert(const TranslationRecipe& recipe) {
    const auto it = recipe.keywords.dxfattribs.find("insert");
    if (it == recipe.keywords.dxfattribs.end()) return {};
    const dxf::Vec3* p = std::get_if<dxf::Vec3>(&it->second);
    return p ? *p : dxf::Vec3{};
}

/// How far below its insertion point the source's drawn box reaches, in the
/// text's own frame (down = (sin θ, −cos θ)); none when it cannot be measured.
std::optional<double> box_depth(const dxf::Entity& e, const dxf::Vec3& at, double theta) {
    const std::optional<Box> box = text_box(e);
    if (!box) return std::nullopt;
    // Each corner of the box is projected onto the text's down direction and the farthest one
    // counts. At θ = 0 that direction is (0, −1), so an insertion point at y = 10 and a box bottom
    // at y = 4 give a depth of 6.
    const double dx = std::sin(theta), dy = -std::cos(theta);
    double depth = -INFINITY;
    for (const double x : {box->xmin, box->xmax})
        for (const double y : {box->ymin, box->ymax}) depth = std::max(depth, (x - at.x) * dx + (y - at.y) * dy);
    return depth;
}

// Plans the new text with the source's kind, rotation, style and size, moved by the distance d
// along the source's own down direction. The height falls back to MISSING_HEIGHT when the source
// has none, and the style is copied only if the source sets one.
TranslationRecipe make_spec(const dxf::Entity& e, const std::string& translation) {
    const bool mtext = e.type_id() == ids::MTEXT;
    const double theta_deg = e.get_double(mtext ? dxf::keys::mtext.ROTATION : dxf::keys::text.ROTATION, 0.0);
    const double theta = theta_deg * dxf::DEG;
    TranslationRecipe recipe;
    dxf::DxfAttribs& attribs = recipe.keywords.dxfattribs;
    attribs["layer"] = std::string(TRANSLATED_LAYER);
    attribs["rotation"] = theta_deg;
    const dxf::AttrKey& style_key = mtext ? dxf::keys::mtext.STYLE : dxf::keys::text.STYLE;
    if (e.has(style_key)) attribs["style"] = std::string(e.get_text(style_key));
    const dxf::Vec3 at = e.get_point(mtext ? dxf::keys::mtext.INSERT : dxf::keys::text.INSERT, {});
    double d = 0.0, h = 0.0;
    if (mtext) {
        h = e.has(dxf::keys::mtext.CHAR_HEIGHT) ? e.get_double(dxf::keys::mtext.CHAR_HEIGHT, MISSING_HEIGHT)
                                                 : MISSING_HEIGHT;
        const std::string stored(e.get_text(dxf::keys::mtext.TEXT));
        // Text without a break is one paragraph, hence the start at 1; "A\PB" counts as 2 and
        // gives d = 2 × h × MTEXT_LINE_SPACING.
        std::size_t paragraphs = 1;
        for (std::size_t at_p = 0; (at_p = stored.find("\\P", at_p)) != std::string::npos; at_p += 2) ++paragraphs;
        d = h * MTEXT_LINE_SPACING * static_cast<double>(paragraphs);
        // A paragraph the width wraps onto more lines is not among the "\P":
        // where the drawn source reaches below the planned top, the
        // translation starts one character height below the drawn box.
        if (const std::optional<double> depth = box_depth(e, at, theta); depth && *depth > d) d = *depth + h;
        attribs["char_height"] = h;
        // A width of 0 stands for no width, so the attribute is left out rather than written as
        // zero.
        const double width = e.get_double(dxf::keys::mtext.WIDTH, 0.0);
        if (width != 0.0) attribs["width"] = width;
        recipe.method = "add_mtext";
    } else {
        h = e.has(dxf::keys::text.HEIGHT) ? e.get_double(dxf::keys::text.HEIGHT, MISSING_HEIGHT) : MISSING_HEIGHT;
        d = h * TEXT_OFFSET_FACTOR;
        attribs["height"] = h;
        recipe.method = "add_text";
    }
    // At θ = 0 the point moves straight down, to (x, y − d). At 90° the text reads upwards and its
    // underside faces right, so the point becomes (x + d, y).
    attribs["insert"] = dxf::Vec3{at.x + d * std::sin(theta), at.y - d * std::cos(theta), 0.0};
    recipe.args = {translation};
    return recipe;
}

} // namespace

// The codes match the branches of disclaimer_text. The list is built on the first call and lives
// as long as the program, so callers may keep the reference.
const std::vector<Language>& languages() {
    static const std::vector<Language> list = {{"en", "英語 (English)"}, {"vi", "ベトナム語 (Tiếng Việt)"}};
    return list;
}

std::string install_hint() {
    return "翻訳コア (verbamill) が見つからないため、図面注記の翻訳は利用できません。\n"
           "\n"
           "導入方法 (norvang-shared の共有パッケージ):\n"
           "  Pelmio を再インストールしてください (翻訳コアは Pelmio 本体に同梱されています)。\n"
           "\n"
           "・建設用語の対訳辞書 (L1) を同梱しており、導入すればオフラインで\n"
           "  辞書一致分の翻訳が使えます。\n"
           "・自由文の機械翻訳 (L2) には別途 Ollama + 翻訳モデル1つ (例: ollama pull qwen3.5:9b・導入済みから自動選定) が必要です\n"
           "  (未導入でも辞書一致のみの劣化運転で動作します)。";
}

bool verbamill_available() {
    const int forced = available_override.load();
    return forced < 0 ? true : forced == 1;
}

// An empty optional removes the override and restores the normal answer.
void set_verbamill_available_for_tests(std::optional<bool> available) {
    available_override = available ? (*available ? 1 : 0) : -1;
}

// A target other than "en" or "vi" gets the general wording, so every run has a disclaimer to
// place.
std::string disclaimer_text(const std::string& target) {
    if (target == "en")
        return "※機械翻訳による参考訳 / Machine translated for reference — 原文(日本語)が正 (The Japanese original prevails)";
    if (target == "vi")
        return "※機械翻訳による参考訳 / Bản dịch máy chỉ mang tính tham khảo — 原文(日本語)が正 (Bản gốc tiếng Nhật là bản chính thức)";
    return "※機械翻訳による参考訳 / Machine translated for reference — 原文が正";
}

std::string server_url(const std::string& setting, const char* ollama_host) {
    // A configured address wins and is returned as typed apart from trimming. It is not checked
    // here; require_localhost does that when an engine is made.
    const std::string configured = trim(setting);
    if (!configured.empty()) return configured;
    std::string host = ollama_host ? trim(ollama_host) : std::string();
    // Only the port is taken: "evil.example:12000", "http://0.0.0.0:12000/", "[::1]:12000".
    while (!host.empty() && host.back() == '/') host.pop_back();
    const std::size_t colon = host.rfind(':');
    // A closing bracket after the last colon means the colon is part of an IPv6 address: "[::1]"
    // has no port and leads to the default address, while "[::1]:12000" gives 12000.
    if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
        const std::string port = host.substr(colon + 1);
        // The limit of five digits keeps the number well inside the range atoi can return. A value
        // such as 70000 passes this test but fails the port range below, and the default address
        // is used.
        if (!port.empty() && port.size() <= 5 && std::all_of(port.begin(), port.end(), ::isdigit)) {
            const int number = std::atoi(port.c_str());
            if (number > 0 && number < 65536) return "http://127.0.0.1:" + std::to_string(number);
        }
    }
    return verbamill::DEFAULT_BASE_URL;
}

namespace {

/// The model the server offers for translation, asked within the pick's 3 s; none when it is silent or has none.
std::optional<std::string> picked_model(const std::string& base_url, double timeout) {
    // A failed request is logged and reported as no model, so callers treat an unreachable server
    // and a server without a fitting model alike.
    try {
        return verbamill::pick_translation_model(std::nullopt, base_url, std::min(timeout, PICK_TIMEOUT));
    } catch (const std::exception& error) {
        log_line("translate", std::string("model pick failed: ") + error.what());
        return std::nullopt;
    }
}

std::unique_ptr<verbamill::OllamaEngine> engine_for(const std::string& base_url, const std::string& model,
                                                    double timeout, std::function<bool()> cancelled) {
    verbamill::OllamaOptions options;
    options.base_url = base_url;
    options.model = model;
    options.timeout = timeout;
    options.cancelled = std::move(cancelled);
    return std::make_unique<verbamill::OllamaEngine>(options);
}

} // namespace

// Returns null when the translation core is unavailable. A model given by the caller skips the
// query to the server; otherwise the picked one is used, or FALLBACK_MODEL. The engine is not
// asked whether it answers, so a dead server shows up as EngineUnavailable during the run, where
// build_translation_specs deals with it.
std::unique_ptr<verbamill::OllamaEngine> make_default_engine(const std::string& base_url,
                                                             const std::optional<std::string>& model, double timeout,
                                                             std::function<bool()> cancelled) {
    if (!verbamill_available()) return nullptr;
    verbamill::require_localhost(base_url);  // the guard's message before any request
    const std::optional<std::string> picked = model ? model : picked_model(base_url, timeout);
    return engine_for(base_url, picked.value_or(FALLBACK_MODEL), timeout, std::move(cancelled));
}

// Two time limits are at work: the short check_timeout for the questions asked here, and
// engine_timeout for the engine that is handed back for the real work. That engine is set even
// when the check fails, so the caller must look at usable as well.
EngineCheck check_default_engine(const std::string& base_url, double check_timeout, double engine_timeout,
                                 std::function<bool()> cancelled) {
    EngineCheck check;
    if (!verbamill_available()) return check;
    verbamill::require_localhost(base_url);
    const std::optional<std::string> picked = picked_model(base_url, check_timeout);
    check.engine = engine_for(base_url, picked.value_or(FALLBACK_MODEL), engine_timeout, std::move(cancelled));
    // No pick means a silent server or no translation model: asking again
    // could only wait once more for the same silence.
    if (picked) check.usable = engine_for(base_url, *picked, check_timeout, {})->is_available();
    return check;
}

RunGlossary load_run_glossary(const std::string& user_path) {
    RunGlossary run;
    run.user_path = user_path;
    const verbamill::Glossary& base = verbamill::default_glossary();
    if (user_path.empty()) {
        // The default glossary is a shared object this code does not own, so the pointer gets a
        // deleter that does nothing; an ordinary one would delete it when the run ends.
        run.glossary = std::shared_ptr<const verbamill::Glossary>(&base, [](const verbamill::Glossary*) {});
        return run;
    }
    const verbamill::UserTable table = verbamill::read_user_table(user_path);
    // The row count and the warnings are kept even if the table has no usable rows, so the user
    // can still be told why no terms were added.
    run.user_terms = static_cast<int>(table.rows.size());
    run.user_warnings = table.warnings;
    if (table.rows.empty())
        run.glossary = std::shared_ptr<const verbamill::Glossary>(&base, [](const verbamill::Glossary*) {});
    else
        run.glossary = std::make_shared<const verbamill::Glossary>(verbamill::merge_user_table(base, table));
    return run;
}

// Gives an empty string when the core is unavailable or reading the glossary fails, since a status
// line is not worth stopping for. The user dictionary is mentioned only if it contributed at least
// one term.
std::string glossary_summary(const RunGlossary* glossary) {
    if (!verbamill_available()) return {};
    try {
        const verbamill::Glossary& base = verbamill::default_glossary();
        std::string languages;
        for (const std::string& lang : base.languages()) languages += (languages.empty() ? "" : "・") + lang;
        std::string text = "辞書 v" + base.version() + " (" + std::to_string(base.size()) + "語 / " + languages + ")";
        if (glossary && glossary->user_terms > 0) text += " + ユーザー辞書 " + std::to_string(glossary->user_terms) + "語";
        return text;
    } catch (const std::exception& error) {
        log_line("translate", std::string("glossary summary failed: ") + error.what());
        return {};
    }
}

std::string engine_status_text(bool usable, const std::optional<std::string>& model, const RunGlossary* glossary,
                               const std::string& address) {
    if (!verbamill_available()) return "verbamill 未導入 — 翻訳は利用できません";
    std::string text = "verbamill 導入済 / " + glossary_summary(glossary);
    if (usable) return text + "\nOllama: 接続OK (" + model.value_or("モデル自動選定") + ") — 自由文もLLM翻訳します";
    text += "\nOllama: 未接続 — 辞書完全一致のみで翻訳します (劣化運転)。"
            "\n自由文も翻訳するには Ollama を起動し、翻訳モデルを1つ導入してください"
            "\n（例: ollama pull qwen3.5:9b — このPCで動くモデルを自動で選びます）。";
    // The address appears only in the unconnected status, where it helps to find out which server
    // was tried.
    if (!address.empty()) text += "\n接続先: " + address;
    return text;
}

EngineProbe probe_engine_status(const std::string& base_url, double timeout, const RunGlossary* glossary) {
    EngineProbe probe;
    if (!verbamill_available()) {
        probe.status = engine_status_text(false);
        return probe;
    }
    std::optional<std::string> model;
    // The invalid_argument handler has to come before the one for std::exception, its base class,
    // or a refused address would be logged as an ordinary failure and its message would never
    // reach the user. Any other error still yields a status, worded as not connected.
    try {
        const EngineCheck check = check_default_engine(base_url, timeout, timeout);
        probe.usable = check.usable;
        // The engine names its model even when the check failed, but engine_status_text shows the
        // name only for a usable one.
        if (check.engine) model = check.engine->model();
    } catch (const std::invalid_argument& refused) {
        // An address off this machine: its message, and the run goes dictionary-only.
        probe.status = engine_status_text(false, std::nullopt, glossary) + "\n" + refused.what();
        return probe;
    } catch (const std::exception& error) {
        log_line("translate", std::string("engine probe failed: ") + error.what());
        probe.usable = false;
    }
    probe.status = engine_status_text(probe.usable, model, glossary, base_url);
    return probe;
}

// The text comes back as stored, so MTEXT keeps its "\P" breaks and other codes. Types other than
// TEXT and MTEXT give an empty string.
std::string entity_text(const dxf::Entity& entity) {
    if (entity.type_id() == ids::MTEXT) return std::string(entity.get_text(dxf::keys::mtext.TEXT));
    if (entity.type_id() == ids::TEXT) return std::string(entity.get_text(dxf::keys::text.TEXT));
    return {};
}

// A null selection means the whole model space, whereas an empty one means nothing is translated.
// The order of the input is kept, and null or erased entities are dropped, which
// build_translation_specs relies on when it dereferences each pointer.
std::vector<dxf::EntityPtr> collect_text_entities(const dxf::Document& doc, const std::vector<dxf::EntityPtr>* selection) {
    std::vector<dxf::EntityPtr> found;
    const auto consider = [&](const dxf::EntityPtr& e) {
        if (!e || !e->is_alive() || (e->type_id() != ids::TEXT && e->type_id() != ids::MTEXT)) return;
        // Errors are caught for each entity, so one unreadable text is logged and the others are
        // still collected.
        try {
            // Case matters: earlier translations sit on exactly "TRANSLATED".
            if (e->layer() == TRANSLATED_LAYER) return;
            if (is_blank(entity_text(*e))) return;
            found.push_back(e);
        } catch (const std::exception& error) {
            log_line("translate", "text skipped: " + e->handle() + ": " + error.what());
        }
    };
    if (selection) {
        for (const dxf::EntityPtr& e : *selection) consider(e);
    } else if (const dxf::BlockLayout* msp = doc.find_modelspace()) {
        for (const dxf::EntityPtr& e : *msp) consider(e);
    }
    return found;
}

// Makes engine output fit for one entity. Line breaks turn into "\P" for MTEXT, reversing
// mtext_to_plain, and into a space for TEXT, which holds a single line.
std::string clean_translation(const std::string& text, bool mtext) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') {
            // CR LF counts as one break: "A\r\nB" gives "A\PB" and not two paragraph marks.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += mtext ? "\\P" : " ";
        } else if (c == '\t') {
            out += ' ';
        } else if (c < 0x20 || c == 0x7F) {
            continue;  // other control characters have no place in a drawing's text
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // In UTF-8 the C1 controls U+0080 to U+009F are C2 followed by 80 to 9F, and both
            // bytes have to go. C2 A0, the no-break space, lies outside that range and is kept.
            ++i;  // C1 controls
        } else {
            out += static_cast<char>(c);
        }
    }
    if (!mtext) {
        // A single line keeps single spaces where breaks were.
        std::string collapsed;
        // "A\n B" has become "A", two spaces and "B" by now; dropping a space that follows another
        // leaves "A B".
        for (const char c : out)
            if (!(c == ' ' && !collapsed.empty() && collapsed.back() == ' ')) collapsed += c;
        out = collapsed;
    }
    return trim(out);
}

// Handles the texts one at a time and keeps what is finished if the run is cancelled. In a
// completed run, translated plus skipped equals total, and machine plus glossary_exact equals
// translated. A null engine is allowed and means dictionary only.
TranslationRun build_translation_specs(const std::vector<dxf::EntityPtr>& entities, const std::string& target,
                                       verbamill::TranslateEngine* engine, const verbamill::Glossary* glossary,
                                       const ProgressCallback& progress) {
    TranslationRun run;
    TranslateStats& stats = run.stats;
    stats.total = static_cast<int>(entities.size());
    verbamill::TranslateEngine* active = engine;
    for (int index = 0; index < stats.total; ++index) {
        // The callback is asked before each text, and true stops the run. It sees indexes from 0
        // to total − 1, so it is not called with the finished total.
        if (progress && progress(index, stats.total)) {
            stats.cancelled = true;
            return run;
        }
        const dxf::Entity& e = *entities[static_cast<std::size_t>(index)];
        const bool mtext = e.type_id() == ids::MTEXT;
        const std::string source = entity_text(e);
        const std::string plain = mtext ? mtext_to_plain(source) : source;
        verbamill::TranslateOptions options;
        options.glossary = glossary;
        options.src = "ja";
        verbamill::TranslationResult result;
        try {
            try {
                options.engine = active;
                result = verbamill::translate_text(plain, target, options);
            } catch (const verbamill::EngineUnavailable& lost) {
                // Without an engine this exception means the glossary has no exact match, so the
                // text is skipped and no warning is added.
                if (!active) {
                    ++stats.skipped;
                    continue;
                }
                stats.warnings.push_back(std::string("翻訳エンジン停止 → 辞書のみで続行: ") + lost.what());
                // The engine stays off for all remaining texts. That gives one warning instead of
                // one per text, and no further waiting on a server that has stopped.
                active = nullptr;
                options.engine = nullptr;
                // The retry needs its own handler: an exception leaving this catch block would
                // reach the outer std::exception handler and be reported as a failed translation
                // instead of a plain skip.
                try {
                    result = verbamill::translate_text(plain, target, options);
                } catch (const verbamill::EngineUnavailable&) {
                    ++stats.skipped;  // no exact match without the engine
                    continue;
                }
            }
        } catch (const verbamill::TranslationCancelled&) {
            // A cancel raised inside a translation ends the run like one from the callback,
            // instead of being counted as a failed text.
            stats.cancelled = true;
            return run;
        } catch (const std::exception& error) {
            stats.warnings.push_back("翻訳失敗 (" + quoted_head(source) + "): " + error.what());
            ++stats.skipped;
            continue;
        }
        const std::string translation = clean_translation(result.text, mtext);
        // Cleaning can leave nothing, for instance when the result held only control characters,
        // and an empty text is not worth placing.
        if (translation.empty()) {
            ++stats.skipped;
            continue;
        }
        run.recipes.push_back(make_spec(e, translation));
        ++stats.translated;
        // Both branches name a counter, so the increment applies to whichever one fits the origin
        // of the translation.
        ++(result.machine_translated ? stats.machine : stats.glossary_exact);
        stats.glossary_hits += static_cast<int>(result.glossary_hits.size());
        stats.warnings.insert(stats.warnings.end(), result.warnings.begin(), result.warnings.end());
    }
    return run;
}

// Places one note for the whole run, at the left edge and below the lowest translation, in the
// largest text height used. With inserts at (10, 50) and (4, 20) and heights 2.5 and 5, it sits at
// x = 4, y = 20 − 5 × DISCLAIMER_OFFSET_FACTOR. Without recipes there is nothing to disclaim and
// none is returned.
std::optional<TranslationRecipe> build_disclaimer_spec(const std::vector<TranslationRecipe>& recipes,
                                                       const std::string& target) {
    if (recipes.empty()) return std::nullopt;
    double h = 0.0, min_x = INFINITY, min_y = INFINITY;
    for (const TranslationRecipe& r : recipes) {
        h = std::max(h, recipe_height(r));
        const dxf::Vec3 at = recipe_insert(r);
        // The minimum is taken over insertion points and not over drawn extents, so the length and
        // rotation of the translations play no part.
        min_x = std::min(min_x, at.x);
        min_y = std::min(min_y, at.y);
    }
    TranslationRecipe disclaimer;
    disclaimer.method = "add_text";
    disclaimer.args = {disclaimer_text(target)};
    disclaimer.keywords.dxfattribs = {{"layer", std::string(TRANSLATED_LAYER)},
                                      {"height", h},
                                      {"rotation", 0.0},
                                      {"insert", dxf::Vec3{min_x, min_y - DISCLAIMER_OFFSET_FACTOR * h, 0.0}}};
    return disclaimer;
}

// Returns true only if the layer was created by this call; false covers both a layer that already
// exists and a failure, which is logged. An existing layer keeps its colour, so a change made by
// the user survives later runs.
bool ensure_translated_layer(dxf::Document& doc) {
    try {
        if (doc.layers().has(TRANSLATED_LAYER)) return false;
        dxf::Layer(doc.layers().add(TRANSLATED_LAYER)).set_true_color(TRANSLATED_LAYER_RGB);
        return true;
    } catch (const std::exception& error) {
        log_line("translate", std::string("layer TRANSLATED not created: ") + error.what());
        return false;
    }
}

} // namespace pelmio::annotation_translate
