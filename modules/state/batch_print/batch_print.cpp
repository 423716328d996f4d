/*
 * Takes a print run from the choices made to the report shown, as free functions over plain
 * structs passed in by the caller. A drawing's extent goes through bbox_is_valid,
 * resolve_orientation and paper_key into plan_page, which sets up a PrintFrame and copies its
 * result into a PagePlan. Rows gathered by collect_folder are ordered by NaturalKey, and add_items
 * tells rows apart by BatchItem::key. Planning failures travel as BatchPlanError, and
 * explain_error turns them and other exceptions into the text for the user.
 * BatchSettings::problems reports bad choices without throwing, so ask it before planning pages.
 */
#include "modules/state/batch_print/batch_print.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <sstream>
#include <system_error>
#include <typeinfo>

#include "core/base/log.h"
#include "core/base/number_format.h"
#include "core/base/trim.h"
#include "dxf/errors.h"
#include "dxf/io/ascii.h"
#include "modules/state/coord_basis/coord_basis.h"
#include "platform/path_style.h"

namespace pelmio::batch_print {

namespace {

bool one_of(std::string_view value, std::initializer_list<std::string_view> allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

/// The extension of a base name with its dot ("" when none; a leading dot alone is no extension).
std::string_view extension_of(std::string_view base) {
    const std::size_t dot = base.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return base.substr(dot);
}

std::string base_name(std::string_view path) {
    // Backslashes count as separators on every platform, so a Windows path is cut correctly
    // elsewhere too. A path ending in a separator gives an empty name.
    std::string s(path);
    std::replace(s.begin(), s.end(), '\\', '/');
    const std::size_t slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

// Going through u8string makes the path library read the bytes as UTF-8; a plain std::string would
// be read in the system code page on Windows.
std::filesystem::path fs_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_of(const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    // An empty pattern matches at every position and would never let the loop end. The search
    // resumes after the inserted text, so a replacement that contains the pattern is not replaced
    // again.
    if (from.empty()) return;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

/// At most `limit` code points of UTF-8 text, with "…" when it was longer.
std::string cut_chars(const std::string& text, std::size_t limit) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes (10xxxxxx) are not counted, so the cut can only fall on the first
        // byte of a character and never splits one. With a limit of 400, a text of exactly 400
        // characters comes back whole; the 401st triggers the cut.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (count == limit) return text.substr(0, i) + "…";
        ++count;
    }
    return text;
}

bool is_errc(const std::exception& e, std::errc code) {
    const auto* sys = dynamic_cast<const std::system_error*>(&e);
    // Comparing with a condition rather than a code lets a platform's own error number match its
    // portable meaning.
    return sys && sys->code() == std::make_error_condition(code);
}

} // namespace

std::vector<std::string> BatchSettings::problems() const {
    std::vector<std::string> out;
    if (!one_of(output, {OUTPUT_SINGLE_PDF, OUTPUT_PER_FILE_PDF, OUTPUT_PRINTER})) out.emplace_back("出し方を選んでください。");
    if (std::find(PAPER_BASES.begin(), PAPER_BASES.end(), paper) == PAPER_BASES.end())
        out.emplace_back("用紙の大きさを選んでください。");
    if (!one_of(orientation, {ORIENT_AUTO, ORIENT_PORTRAIT, ORIENT_LANDSCAPE})) out.emplace_back("用紙の向きを選んでください。");
    if (!one_of(size_mode, {SIZE_FIT, SIZE_SCALE})) out.emplace_back("大きさの決め方を選んでください。");
    // N is checked only when a scale is chosen, so a leftover bad value does not block a run that
    // fits to the paper. NaN and infinity are refused by isfinite.
    if (size_mode == SIZE_SCALE && !(std::isfinite(denom) && denom >= MIN_DENOM && denom <= MAX_DENOM))
        out.emplace_back("縮尺 1:N の N は 0.0001 〜 100000 の数で入れてください。");
    if (!(std::isfinite(margin_mm) && margin_mm >= 0 && margin_mm <= print_frame::MAX_MARGIN_MM))
        out.push_back("余白は 0 〜 " + format_general(print_frame::MAX_MARGIN_MM) + " mm で入れてください。");
    return out;
}

std::string BatchItem::name() const {
    if (!label.empty()) return label;
    if (!path.empty()) return base_name(path);
    return "無題";
}

std::string BatchItem::key() const {
    // The address serves as identity while the row's shared_ptr keeps the document alive, so it
    // cannot be reused by another one. Label and shown layers do not take part: the same document
    // with other layers is still a duplicate.
    if (doc) {
        std::ostringstream id;
        id << "doc:" << static_cast<const void*>(doc.get());
        return id.str();
    }
    // The "file:" prefix keeps paths apart from the "doc:" keys, so an open drawing and a file
    // never share a key.
    return "file:" + platform::path_case_key(platform::path_absolute(path));
}

std::string PagePlan::scale_text() const {
    const double whole = std::round(denom);
    // The lower bound of 1 keeps a tiny N from being shown as "1:0". 99.9999999 lies within 1e-6
    // of 100 and gives "1:100"; 37.52 is 0.48 away from 38 and goes to format_g4.
    if (whole >= 1 && std::fabs(denom - whole) <= 1e-6) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "1:%.0f", whole);
        return buf;
    }
    return "1:" + print_frame::format_g4(denom);
}

std::string PagePlan::describe() const {
    const char* how = from_saved_frame ? "保存されている印刷枠" : fitted ? "用紙に収める" : "縮尺を指定";
    return paper + "・" + scale_text() + "（" + how + "）";
}

bool bbox_is_valid(const std::optional<print_frame::Bbox>& extent) {
    if (!extent) return false;
    const print_frame::Bbox& b = *extent;
    if (!std::isfinite(b.xmin) || !std::isfinite(b.ymin) || !std::isfinite(b.xmax) || !std::isfinite(b.ymax))
        return false;
    const double w = b.xmax - b.xmin;
    const double h = b.ymax - b.ymin;
    // An inverted box, with a maximum below its minimum, is refused by the sign tests. A
    // horizontal line has h = 0 but w > 0 and passes.
    return w >= 0 && h >= 0 && (w > 0 || h > 0);
}

std::string auto_orientation(const std::optional<print_frame::Bbox>& extent) {
    if (!bbox_is_valid(extent)) return std::string(ORIENT_LANDSCAPE);
    // The comparison is strict, so a square extent becomes landscape, as does an invalid one.
    const bool taller = extent->ymax - extent->ymin > extent->xmax - extent->xmin;
    return std::string(taller ? ORIENT_PORTRAIT : ORIENT_LANDSCAPE);
}

std::string resolve_orientation(std::string_view orientation, const std::optional<print_frame::Bbox>& extent) {
    // Any value other than the two fixed ones is treated as automatic, including an unknown
    // string.
    if (orientation == ORIENT_PORTRAIT || orientation == ORIENT_LANDSCAPE) return std::string(orientation);
    return auto_orientation(extent);
}

std::string paper_key(std::string_view base, std::string_view orientation) {
    // Everything but portrait becomes landscape here, "auto" included, so the orientation has to
    // go through resolve_orientation first.
    const std::string key = std::string(base) + (orientation == ORIENT_PORTRAIT ? " 縦" : " 横");
    if (!print_frame::is_paper_name(key)) throw BatchPlanError("用紙「" + std::string(base) + "」は使えません。");
    return key;
}

PagePlan plan_page(const std::optional<print_frame::Bbox>& extent, const BatchSettings& settings,
                   const std::optional<print_frame::PrintFrame>& saved_frame, std::optional<double> margin_override) {
    // The extent's validity is worked out once because it matters differently later: a new frame
    // cannot be made without it, while a saved frame only loses the check of whether the drawing
    // fits.
    const bool valid = bbox_is_valid(extent);
    print_frame::PrintFrame frame;
    bool from_saved = false;
    bool fitted = false;
    // A saved frame brings its own paper, scale and position, so the settings' paper, orientation,
    // size mode and margin are ignored. Only the margin override still applies, and a drawing
    // without a valid extent can still be planned.
    if (saved_frame && settings.use_saved_frame) {
        frame = *saved_frame;
        if (margin_override) frame.set_margin(*margin_override);
        from_saved = true;
    } else {
        if (!valid) throw BatchPlanError("図形がありません（空の図面か、表示される図形がありません）。");
        frame = print_frame::PrintFrame{};
        frame.paper = paper_key(settings.paper, resolve_orientation(settings.orientation, extent));
        frame.denom = 1.0;
        // The override wins over the settings' margin; value_or falls back to the settings only
        // when none was given.
        frame.set_margin(margin_override.value_or(settings.margin_mm));
    }
    const auto [pw, ph] = frame.paper_mm();
    const std::string too_wide = "余白 " + format_general(frame.margin_mm) + " mm が用紙 " + frame.paper +
                                 " より大きく、印刷できる範囲がありません。";
    // The margin is taken from both sides of each dimension. On a sheet 210 mm wide, a margin of
    // 105 mm leaves 210 - 2 * 105 = 0 and is refused. This comes before the fit, so no scale is
    // sought for an area without size.
    if (pw - 2 * frame.margin_mm <= 0 || ph - 2 * frame.margin_mm <= 0) throw BatchPlanError(too_wide);
    if (!from_saved) {
        const print_frame::Bbox& b = *extent;
        if (settings.size_mode == SIZE_SCALE) {
            // The clamp holds N to the allowed range even if the caller skipped
            // BatchSettings::problems. The frame is then centred on the middle of the extent, so a
            // drawing too large for the paper overhangs equally on opposite sides.
            frame.set_denom(std::clamp(settings.denom, MIN_DENOM, MAX_DENOM));
            frame.move_center_to((b.xmin + b.xmax) / 2, (b.ymin + b.ymax) / 2);
        } else {
            frame.fit_to(b, false);
            fitted = true;
        }
    }
    const dxf::Box rect = frame.print_rect();
    // Tests the rectangle that will really be printed, after scale and position are final and for
    // saved frames as well.
    if (rect.width() <= 0 || rect.height() <= 0) throw BatchPlanError(too_wide);

    PagePlan plan;
    plan.paper = frame.paper;
    plan.paper_mm = frame.paper_mm();
    plan.margin_mm = frame.margin_mm;
    plan.denom = frame.denom;
    plan.source_rect = rect;
    plan.from_saved_frame = from_saved;
    plan.fitted = fitted;
    // A fitted page keeps the default fits = true, and so does a saved frame whose drawing has no
    // valid extent to compare.
    if (!fitted && valid) {
        // The tolerance grows with the rectangle so that rounding at the edges does not count as
        // an overhang: a longer side of 40000 units allows 0.04. It never falls below 1e-6.
        const double tol = 1e-6 * std::max({1.0, rect.width(), rect.height()});
        plan.fits = rect.grown(tol).encloses(*extent);
    }
    return plan;
}

bool is_supported(std::string_view path) {
    // A file called just ".dxf" is not supported, since extension_of sees no extension in a
    // leading dot. "A.DXF" is, because the case is folded first.
    const std::string ext = dxf::ascii_lower(extension_of(base_name(path)));
    return std::find(SUPPORTED_EXTS.begin(), SUPPORTED_EXTS.end(), ext) != SUPPORTED_EXTS.end();
}

bool NaturalKey::operator<(const NaturalKey& other) const {
    const std::size_t n = std::min(runs.size(), other.runs.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The first member of a run is its text flag, the second its characters. Comparison moves
        // on to the next pair only when both runs are equal.
        const auto& [a_text, a] = runs[i];
        const auto& [b_text, b] = other.runs[i];
        if (a_text != b_text) return !a_text; // a number sorts before text
        if (a_text) {
            if (a != b) return a < b;
            continue;
        }
        // Digit runs without leading zeros: the shorter is the smaller value.
        if (a.size() != b.size()) return a.size() < b.size();
        // With equal lengths, character order is numeric order. Nothing is converted to an
        // integer, so a digit run of any length compares without overflow.
        if (a != b) return a < b;
    }
    // All shared runs are equal, so the name with fewer runs comes first.
    return runs.size() < other.runs.size();
}

// Cuts the lower-cased base name into alternating text and digit runs: "図面10.dxf" becomes text
// "図面", digits "10", text ".dxf". The folder part has no influence on the order.
NaturalKey natural_key(std::string_view name) {
    const std::string lower = dxf::ascii_lower(base_name(name));
    NaturalKey key;
    std::size_t i = 0;
    while (i < lower.size()) {
        const bool digit = lower[i] >= '0' && lower[i] <= '9';
        std::size_t j = i;
        while (j < lower.size() && (lower[j] >= '0' && lower[j] <= '9') == digit) ++j;
        std::string run = lower.substr(i, j - i);
        if (digit) {
            // Leading zeros go because operator< takes the longer digit run as the larger value:
            // "007" becomes "7". A run of zeros alone becomes "0", so it never ends up empty.
            const std::size_t nz = run.find_first_not_of('0');
            run = nz == std::string::npos ? "0" : run.substr(nz);
        }
        key.runs.emplace_back(!digit, std::move(run));
        i = j;
    }
    return key;
}

std::vector<std::string> collect_folder(const std::string& folder) {
    std::vector<std::pair<NaturalKey, std::string>> found;
    std::error_code error;
    std::filesystem::directory_iterator it(fs_path(folder), error);
    if (error) return {};
    for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
        if (error) return {};
        const std::string path = utf8_of(it->path());
        std::error_code kind_error;
        // An entry whose type cannot be determined counts as no regular file and is passed over.
        // Subfolders are not entered.
        if (!it->is_regular_file(kind_error) || !is_supported(path)) continue;
        found.emplace_back(natural_key(path), path);
    }
    // Names such as "1.dxf" and "01.dxf" have equal keys; the stable sort leaves them in the order
    // the directory gave.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (auto& [key, path] : found) out.push_back(std::move(path));
    return out;
}

std::pair<int, int> add_items(std::vector<BatchItem>& list, const std::vector<BatchItem>& items) {
    std::set<std::string> keys;
    for (const BatchItem& item : list) keys.insert(item.key());
    int added = 0;
    int skipped = 0;
    for (const BatchItem& item : items) {
        // The set grows with each insert, so an item repeated inside `items` is skipped just like
        // one already in the list.
        if (keys.insert(item.key()).second) {
            list.push_back(item);
            ++added;
        } else {
            ++skipped;
        }
    }
    return {added, skipped};
}

int move_item(std::vector<BatchItem>& list, int index, int delta) {
    const int to = index + delta;
    const int n = static_cast<int>(list.size());
    // A move past either end changes nothing: in a list of 3, index 2 with delta 1 gives 3 and
    // returns 2. Callers can therefore always use the result as the new selection.
    if (index < 0 || index >= n || to < 0 || to >= n) return index;
    std::swap(list[static_cast<std::size_t>(index)], list[static_cast<std::size_t>(to)]);
    return to;
}

std::string safe_stem(std::string_view name) {
    const std::string base = base_name(name);
    std::string stem = base;
    const std::string ext = dxf::ascii_lower(extension_of(base));
    // Only ".pdf" and the supported drawing extensions are cut, so "plan.v2" keeps its whole name
    // while "plan.dxf" becomes "plan". Folding ASCII case keeps the length, so the folded
    // extension can measure the original name.
    if (!ext.empty() && (ext == ".pdf" || is_supported(base))) stem = base.substr(0, base.size() - ext.size());
    for (char& c : stem) {
        const auto u = static_cast<unsigned char>(c);
        // Control characters are tested first; this also keeps a zero byte from strchr, which
        // would match it against the terminator. Bytes of multi-byte UTF-8 characters are 0x80 or
        // above and stay unchanged.
        if (u < 0x20 || std::strchr("<>:/\\|?*\"", c) != nullptr) c = '_';
    }
    stem = trim_white_space(stem);
    while (!stem.empty() && (stem.back() == '.' || stem.back() == ' ')) stem.pop_back();
    if (stem.empty()) return "図面";
    static const std::set<std::string> reserved = [] {
        std::set<std::string> names{"AUX", "CON", "NUL", "PRN"};
        for (int i = 1; i <= 9; ++i) {
            names.insert("COM" + std::to_string(i));
            names.insert("LPT" + std::to_string(i));
        }
        return names;
    }();
    // Compared in upper case because Windows ignores case in device names: "con.dxf" gives the
    // stem "con" and then "_con".
    if (reserved.count(dxf::ascii_upper(stem))) stem = "_" + stem;
    return stem;
}

std::vector<std::string> plan_output_paths(const std::vector<std::string>& names, const std::string& out_dir,
                                           bool overwrite, const ExistsTest& exists, std::string_view ext) {
    // Without an injected test the disk is asked; a lookup that fails counts as "does not exist".
    const ExistsTest on_disk = exists ? exists : [](const std::string& path) {
        std::error_code error;
        return std::filesystem::exists(fs_path(path), error);
    };
    std::set<std::string> taken;
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const std::string& name : names) {
        const std::string stem = safe_stem(name);
        for (int n = 1;; ++n) {
            const std::string file = (n == 1 ? stem : stem + "_" + std::to_string(n)) + std::string(ext);
            const std::string path = platform::path_join(out_dir, file);
            // Overwriting lifts only the test on disk. Names already given out in this run stay
            // blocked, otherwise two drawings would write the same file: "a.dxf" and "A.dwg" give
            // "a.pdf" and "A_2.pdf".
            if (taken.count(dxf::ascii_lower(file)) || (!overwrite && on_disk(path))) continue;
            taken.insert(dxf::ascii_lower(file));
            out.push_back(path);
            break;
        }
    }
    return out;
}

std::string check_writable(const std::string& path) {
    const std::filesystem::path file = fs_path(platform::path_absolute(path));
    const std::filesystem::path folder = file.parent_path();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return "保存先のフォルダがありません: " + utf8_of(folder);
    // Must be read before the open, because opening creates the file. The answer picks the error
    // message and decides whether the probe's file is removed.
    const bool existed = std::filesystem::exists(file, error);
    // Cleared so that a value left by an earlier call is not taken for the reason of this failure.
    errno = 0;
#ifdef _WIN32
    std::FILE* f = _wfopen(file.c_str(), L"ab");
#else
    // Append mode leaves the content of an existing PDF untouched; "wb" would empty it just by
    // testing.
    std::FILE* f = std::fopen(file.c_str(), "ab");
#endif
    if (!f) {
        const int code = errno;
        if (code == EACCES || code == EPERM || code == EROFS) {
            return existed ? "同じ名前の PDF を他のアプリ (PDF ビューアなど) で開いていませんか。開いていれば閉じてから、もう一度実行してください。"
                           : "保存先のフォルダに書き込めません (書き込みの権限を確かめてください)。";
        }
        return std::string("保存先に書き込めません: ") + std::strerror(code);
    }
    std::fclose(f);
    // Only a file the probe itself created is removed, and only after it is closed, since Windows
    // refuses to delete a file held open this way.
    if (!existed) std::filesystem::remove(file, error);
    return {};
}

std::string explain_error(const std::exception_ptr& error, const std::string& path) {
    if (!error) return "図面を読み込めません: 不明なエラー";
    // Rethrowing lets the handlers sort the error by type. The specific ones must stay above
    // std::exception, which would otherwise catch them first and lose their own messages.
    try {
        std::rethrow_exception(error);
    } catch (const BatchPlanError& e) {
        return e.what();
    } catch (const std::bad_alloc&) {
        return "メモリが足りず、この図面を読み込めませんでした。";
    } catch (const std::exception& e) {
        if (is_errc(e, std::errc::no_such_file_or_directory))
            return "ファイルが見つかりません（移動したか、名前が変わっていませんか）。";
        if (is_errc(e, std::errc::permission_denied) || is_errc(e, std::errc::operation_not_permitted))
            return "ファイルを開けません（他のアプリが使っているか、読み取りの権限がありません）。";
        std::string text = trim_white_space(e.what());
        // An exception with empty text still gets something to report, its type name.
        if (text.empty()) text = typeid(e).name();
        if (!path.empty()) {
            const std::string base = base_name(path);
            const std::string absolute = platform::path_absolute(path);
            std::string forward = path;
            std::replace(forward.begin(), forward.end(), '\\', '/');
            std::string forward_abs = absolute;
            std::replace(forward_abs.begin(), forward_abs.end(), '\\', '/');
            // The longest forms first, so a shorter form inside them is not cut alone.
            std::vector<std::string> forms{absolute, forward_abs, path, forward};
            // For the path "jobs/a.dxf" with the absolute form "/home/jobs/a.dxf", replacing the
            // short form first would leave "/home/a.dxf" in the text.
            std::sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
            for (const std::string& form : forms) replace_all(text, form, base);
        }
        text = cut_chars(text, 400);
        // A file counts as unreadable by the type of the error or by a phrase in its text, which
        // also covers errors of other types.
        const bool unreadable = dynamic_cast<const dxf::DxfStructureError*>(&e) != nullptr ||
                                dynamic_cast<const dxf::DxfVersionError*>(&e) != nullptr ||
                                text.find("is not a DXF file") != std::string::npos;
        if (unreadable)
            return "図面として読めません（ファイルが壊れているか、中身が図面ではありません）。\n詳しい内容: " + text;
        return "図面を読み込めません: " + text;
    } catch (...) { // boundary: an error of no known kind still becomes its drawing's reason
        log_line("batch_print", "a drawing failed with an error of unknown kind");
        return "図面を読み込めません: 不明なエラー";
    }
}

std::string paper_basis_note(const dxf::Document* doc, const PagePlan& plan) {
    // The note is only for a chosen scale that shrinks. Fitted and saved pages are left out, and
    // the small excess over 1 keeps a rounded 1:1 from being warned about.
    if (plan.from_saved_frame || plan.fitted || plan.denom <= 1.000000001 || !doc) return {};
    coord_basis::BasisGuess guess;
    // The guess only feeds a hint, so its failure is logged and costs the note, not the page.
    try {
        guess = coord_basis::detect_coord_basis(doc);
    } catch (const std::exception& e) {
        log_line("batch_print", std::string("the coordinate basis could not be guessed: ") + e.what());
        return {};
    }
    if (guess.basis != coord_basis::BASIS_PAPER) return {};
    return "この図面の座標は紙の上の大きさ (用紙の mm) のようです（" + guess.reason + "）。" + plan.scale_text() +
           " で出したので、紙の上ではさらに 1/" + format_general(plan.denom) +
           " の大きさです。紙の大きさのまま出すには、縮尺 1:1 か「用紙に収める」で出してください。";
}

std::string BatchResult::headline() const {
    std::string text = std::to_string(total) + " 枚のうち " + std::to_string(done.size()) + " " +
                       (output_mode == OUTPUT_PRINTER ? "枚を印刷へ送りました" : "枚を PDF にしました");
    if (!failed.empty()) text += "・できなかった図面 " + std::to_string(failed.size()) + " 枚";
    // After a cancel the remainder is stated even when it is 0; otherwise drawings not run are
    // mentioned only if there are some.
    if (cancelled)
        text += "・中止（残り " + std::to_string(not_run.size()) + " 枚は出していません）";
    else if (!not_run.empty())
        text += "・出していない図面 " + std::to_string(not_run.size()) + " 枚";
    return text;
}

std::string BatchResult::report_text() const {
    // Sections follow in the order stop reason, failures, not run, done, outputs, so trouble is
    // read first. Each is left out when empty, and all but the last add a blank line after
    // themselves.
    std::vector<std::string> lines{headline(), ""};
    if (!fatal.empty()) {
        lines.push_back("■ 途中で止めた理由");
        lines.push_back("  " + fatal);
        lines.emplace_back();
    }
    if (!failed.empty()) {
        lines.push_back("■ できなかった図面（" + std::to_string(failed.size()) + " 枚）");
        for (const PageFailed& f : failed) {
            lines.push_back("  ・" + f.source);
            // A reason can hold several lines, as explain_error's text for unreadable files does.
            // The first gets the label and later ones are indented beneath it.
            std::istringstream reason(f.reason);
            std::string line;
            bool first = true;
            while (std::getline(reason, line)) {
                lines.push_back((first ? "      理由: " : "            ") + line);
                first = false;
            }
            // getline yields nothing for an empty reason, so the label is written here to keep the
            // entry's shape.
            if (first) lines.emplace_back("      理由: ");
        }
        lines.emplace_back();
    }
    if (!not_run.empty()) {
        lines.push_back("■ 出していない図面（" + std::to_string(not_run.size()) + " 枚・" +
                        (cancelled ? "中止したため" : "途中で止めたため") + "）");
        for (const std::string& name : not_run) lines.push_back("  ・" + name);
        lines.emplace_back();
    }
    if (!done.empty()) {
        lines.push_back("■ できた図面（" + std::to_string(done.size()) + " 枚）");
        for (const PageDone& d : done) {
            std::string place;
            // What `output` holds depends on the mode: a printer name is shown as it is, a path is
            // cut to its file name. The page number is given only where the drawings share one
            // PDF.
            if (output_mode == OUTPUT_PRINTER)
                place = "プリンタ " + d.output;
            else if (output_mode == OUTPUT_SINGLE_PDF)
                place = base_name(d.output) + " の " + std::to_string(d.page) + " ページ目";
            else
                place = base_name(d.output);
            lines.push_back("  ・" + d.source + " → " + place + "\u3000" + d.detail);
            for (const std::string& note : d.notes) lines.push_back("      ※ " + note);
        }
        lines.emplace_back();
    }
    if (!outputs.empty()) {
        lines.push_back("■ 出力先");
        for (const std::string& out : outputs) lines.push_back("  " + out);
    }
    std::string text;
    // Line breaks go between lines only. The blank line left by the last section is then stripped,
    // so the text ends in exactly one break.
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text + "\n";
}

} // namespace pelmio::batch_print
