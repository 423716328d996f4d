/*
 * Searches for programs that can convert DWG files, decides which of them may read a drawing, and
 * words the outcome for the user. Files at the known places are accepted because they exist,
 * whereas a dwg2dxf from the search path must first pass a trial run. dwg_converters() does the
 * search once and keeps the result, while reader_preference() reads its variable again on each
 * call. dwg_read_plan() combines both into two flags or a message, and dwg_status_text() builds
 * the help text from that plan. The overloads that take converters as arguments work without any
 * search.
 */
#include "modules/io/dwg/dwg_discovery.h"

#include "core/base/log.h"
#include "modules/io/dwg/conversion_folder.h"
#include "modules/io/dwg/dwg2dxf.h"
#include "modules/io/dwg/dwg_output.h"
#include "modules/io/files/file_steps.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace pelmio {

namespace {

#ifdef _WIN32
constexpr const char* DWG2DXF_FILE = "dwg2dxf.exe";
#else
constexpr const char* DWG2DXF_FILE = "dwg2dxf";
#endif
constexpr const char* ODAFC_FILE = "ODAFileConverter.exe";
// A converter answers a missing file at once; Node.js starts in well under a second.
constexpr std::chrono::milliseconds PROTOCOL_CHECK_TIMEOUT{std::chrono::seconds(10)};

// An unset variable and an empty one both come back as an empty string, so callers treat the two
// alike as not given.
std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool is_file(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::is_regular_file(path_from_utf8(path), error);
}

// "ODAFileConverter.exe" in any subfolder of "ODA", or in any folder whose
// name begins with "ODA", newest-looking installation first.
std::vector<std::string> oda_matches(const QString& base) {
    QStringList found;
    const QDir root(base);
    if (!root.exists()) return {};
    const auto look_in = [&](const QDir& folder) {
        const QString exe = folder.filePath(QString::fromLatin1(ODAFC_FILE));
        if (QFileInfo(exe).isFile()) found << QDir::toNativeSeparators(exe);
    };
    const QDir oda(root.filePath(QStringLiteral("ODA")));
    if (oda.exists()) {
        for (const QString& sub : oda.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) look_in(QDir(oda.filePath(sub)));
    }
    // The pattern also matches "ODA" itself, so a program lying directly in that folder is found
    // here; the loop above looks only into its direct subfolders.
    for (const QString& sub : root.entryList({QStringLiteral("ODA*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        look_in(QDir(root.filePath(sub)));
    }
    found.removeDuplicates();
    // Descending text order, compared character by character and not as version numbers: a folder
    // "ODAFileConverter 26.4.0" comes before "ODAFileConverter 25.12.0" because "6" is greater
    // than "5".
    std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) { return a > b; });
    std::vector<std::string> paths;
    for (const QString& path : found) paths.push_back(path.toStdString());
    return paths;
}

} // namespace

std::string strip_path_value(const std::string& value) {
    // Blanks go first because a blank after the closing quote would hide that quote from the loops
    // below. Blanks inside the quotes are kept.
    std::string text = trimmed(value);
    while (!text.empty() && text.front() == '"') text.erase(text.begin());
    while (!text.empty() && text.back() == '"') text.pop_back();
    return text;
}

std::string discover_odafc() {
    std::vector<std::string> candidates;
    const std::string pinned = strip_path_value(env_text("PELMIO_ODAFC"));
    // A pinned path goes first but is not exclusive: when it is no existing file, the search goes
    // on with the folders below.
    if (!pinned.empty()) candidates.push_back(pinned);
    std::vector<QString> bases;
    const std::string program_files = env_text("ProgramFiles");
    const std::string program_files_x86 = env_text("ProgramFiles(x86)");
    bases.push_back(QString::fromStdString(program_files.empty() ? "C:\\Program Files" : program_files));
    bases.push_back(QString::fromStdString(program_files_x86.empty() ? "C:\\Program Files (x86)" : program_files_x86));
    const std::string local = env_text("LOCALAPPDATA");
    if (!local.empty()) bases.push_back(QDir(QString::fromStdString(local)).filePath(QStringLiteral("Programs")));
    for (const QString& base : bases) {
        // Sorting happens inside each base folder, so an installation under the first base comes
        // before those under later bases, whatever their names.
        for (std::string& match : oda_matches(base)) candidates.push_back(std::move(match));
    }
    const QString on_path = QStandardPaths::findExecutable(QStringLiteral("ODAFileConverter"));
    if (!on_path.isEmpty()) candidates.push_back(on_path.toStdString());
    for (const std::string& candidate : candidates) {
        if (is_file(candidate)) return candidate;
    }
    return {};
}

std::vector<std::string> default_candidates() {
    std::vector<std::string> candidates;
    const std::string pinned = strip_path_value(env_text("PELMIO_DWG2DXF"));
    if (!pinned.empty()) candidates.push_back(pinned);
    // applicationDirPath() needs an application object; without one this place is left out of the
    // list.
    if (QCoreApplication::instance()) {
        const QDir beside(QCoreApplication::applicationDirPath());
        candidates.push_back(beside.filePath(QStringLiteral("_internal/dwg2dxf/") + QString::fromLatin1(DWG2DXF_FILE))
                                 .toStdString());
    }
#ifdef PELMIO_SOURCE_DIR
    candidates.push_back(std::string(PELMIO_SOURCE_DIR) + "/vendor/dwg2dxf/" + DWG2DXF_FILE);
#endif
    return candidates;
}

std::string discover_dwg2dxf(const std::optional<std::vector<std::string>>& candidates) {
    // A list from the caller replaces the default places entirely, and an empty list finds
    // nothing. The conditional expression yields a temporary vector that the range-for keeps alive
    // for the whole loop.
    for (const std::string& candidate : candidates ? *candidates : default_candidates()) {
        if (!is_file(candidate)) continue;
        std::error_code error;
        const fs::path absolute = fs::absolute(path_from_utf8(candidate), error);
        // Normalising works on the text alone, so "bin/../x" becomes "x" without resolving links.
        // If no absolute path can be formed, the candidate is returned as it was given.
        return error ? candidate : utf8_from_path(absolute.lexically_normal());
    }
    return {};
}

std::vector<std::string> node_converter_folders() {
    std::vector<std::string> folders;
    if (QCoreApplication::instance()) {
        folders.push_back(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("dwg2dxf")).toStdString());
    }
#ifdef PELMIO_SOURCE_DIR
    folders.push_back(std::string(PELMIO_SOURCE_DIR) + "/tools/dwg2dxf");
#endif
    return folders;
}

std::string node_converter_folder() {
    const std::vector<std::string> folders = node_converter_folders();
    for (const std::string& folder : folders) {
        if (is_file(utf8_from_path(path_from_utf8(folder) / "dwg2dxf.mjs"))) return folder;
    }
    // Returning a folder does not promise that the script is there; node_dwg2dxf() checks for it
    // again and then yields an empty command.
    return folders.empty() ? std::string() : folders.back();
}

ConverterCommand node_dwg2dxf(const std::string& folder) {
    if (folder.empty()) return {};
    const fs::path base = path_from_utf8(folder);
    // The script loads the package's module, which loads the WebAssembly
    // loader, and hands it the WebAssembly bytes.
    for (const char* part : {"dwg2dxf.mjs", "node_modules/@mlightcad/libredwg-web/dist/libredwg-web.js",
                             "node_modules/@mlightcad/libredwg-web/wasm/libredwg-web.js",
                             "node_modules/@mlightcad/libredwg-web/wasm/libredwg-web.wasm"}) {
        // One missing part rejects the whole folder, since the script cannot convert with an
        // incomplete chain of modules.
        if (!is_file(utf8_from_path(base / part))) return {};
    }
    QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) node = QStandardPaths::findExecutable(QStringLiteral("nodejs"));
    if (node.isEmpty()) return {};
    std::error_code error;
    const fs::path script = fs::absolute(base / "dwg2dxf.mjs", error);
    // Two words, interpreter then script; dwg_status_text() tells this converter from a single
    // program by that length.
    return {node.toStdString(), utf8_from_path((error ? base / "dwg2dxf.mjs" : script).lexically_normal())};
}

std::optional<std::string> dwg2dxf_protocol_fault(const ConverterCommand& converter) {
    if (converter.empty()) return std::string("no program");
    // Declared outside the try block so that the folder object lives until the trial run is over,
    // while a failure to create it still becomes the returned text.
    std::optional<ConversionFolder> folder;
    try {
        folder.emplace("pelmio_dwgcheck_");
    } catch (const std::exception& e) {
        return std::string("no temporary folder for the check: ") + e.what();
    }
    std::vector<std::string> command = converter;
    command.push_back(folder->file("missing.dwg"));
    command.push_back(folder->file("missing.dxf"));
    ProcessOptions options;
    options.timeout = PROTOCOL_CHECK_TIMEOUT;
    options.poll = POLL_INTERVAL;
    const ProcessResult run = run_process(command, options);
    if (run.outcome == ProcessOutcome::FailedToStart) return "it cannot be started: " + run.start_error;
    if (run.outcome == ProcessOutcome::TimedOut) {
        return "it did not answer within " + seconds_text(PROTOCOL_CHECK_TIMEOUT) + " s";
    }
    const std::string first = first_line(decode_stream(run.std_out));
    // Both signs are required: the word at the very start of the line and an unsuccessful run. A
    // program that prints READ_FAILED yet succeeds is turned down.
    if (first.rfind("READ_FAILED", 0) == 0 && !run.succeeded()) return std::nullopt;
    std::string said = first.empty() ? first_line(decode_stream(run.std_err)) : first;
    if (said.size() > 120) said = said.substr(0, 120) + "...";
    return "asked to read a missing DWG it answered \"" + said + "\" with " + exit_text(run.exit_code, run.signal) +
           "; a converter of ours answers \"READ_FAILED ...\" and fails";
}

ConverterCommand find_dwg2dxf() {
    // A file at one of the known places is used without a trial run; only the program from the
    // search path gets one.
    const std::string program = discover_dwg2dxf();
    if (!program.empty()) return {program};
    // A program of the user's own on the search path that speaks our protocol wins over ours.
    const QString on_path = QStandardPaths::findExecutable(QStringLiteral("dwg2dxf"));
    if (!on_path.isEmpty()) {
        const ConverterCommand theirs{on_path.toStdString()};
        const std::optional<std::string> fault = dwg2dxf_protocol_fault(theirs);
        if (!fault) return theirs;
        log_line("dwg", "dwg2dxf on the search path (" + theirs.front() + ") is not used: " + *fault);
    }
    return node_dwg2dxf();
}

const DwgConverters& dwg_converters() {
    // Initialised on the first call, which may therefore wait for the trial run. Later calls get
    // the same object, so a converter installed or a path variable changed in the meantime is
    // noticed only after a restart, as the hints tell the user.
    static const DwgConverters found{discover_odafc(), find_dwg2dxf()};
    return found;
}

std::string reader_preference() {
    std::string value = trimmed(env_text("PELMIO_DWG_READER"));
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Unknown values fall back to the automatic choice: " ODA " gives "oda", while "auto" gives an
    // empty string.
    return value == "oda" || value == "acadsharp" ? value : std::string();
}

std::string oda_install_hint(const DwgConverters& converters) {
    std::string text = "DWG の書き出しには ODA File Converter (Open Design Alliance・無償) が必要です。\n";
    if (converters.has_dwg2dxf()) {
        text += "（DWG の読み込みは同梱の変換器で行えるため、ODA File Converter は不要です）\n";
    }
    text += std::string(ODA_DOWNLOAD_URL) + " からインストールしてください。\n"
            "インストール済みなのにこの表示が出るときは、環境変数 PELMIO_ODAFC に\n"
            "ODAFileConverter.exe のフルパスを設定して Pelmio を起動し直してください。\n"
            "（利用条件は ODA の規約に従ってください。Pelmio は ODA を同梱・配布していません）";
    return text;
}

std::string oda_install_hint() { return oda_install_hint(dwg_converters()); }

std::string dwg_read_hint() {
    // An empty DwgConverters is passed on so that the appended hint leaves out the line saying
    // that DWG can already be read.
    return "DWG を読む変換器が見つかりません。\n"
           "同梱の dwg2dxf.exe (インストール先の _internal フォルダ内 dwg2dxf) が欠けているか、\n"
           "環境変数 PELMIO_DWG2DXF の指定先が違います。再インストールしてください。\n"
           "代わりに ODA File Converter を入れても読めます。\n" +
           oda_install_hint(DwgConverters{});
}

DwgReadPlan dwg_read_plan(const DwgConverters& converters, const std::string& preference) {
    DwgReadPlan plan;
    // Each preference only switches the other converter off; it cannot make a missing one usable.
    // With preference "oda" and only dwg2dxf found, both flags end up false and a message is
    // chosen below.
    plan.use_oda = converters.has_oda() && preference != "acadsharp";
    plan.use_dwg2dxf = converters.has_dwg2dxf() && preference != "oda";
    if (plan.use_oda || plan.use_dwg2dxf) return plan;
    // In this case and the next one a converter exists and only the preference stands in the way,
    // so the text advises removing the variable before it mentions installing anything.
    if (preference == "oda" && converters.has_dwg2dxf()) {
        plan.message = "環境変数 PELMIO_DWG_READER=oda で DWG の読み込みを ODA File Converter "
                       "に固定していますが、ODA File Converter が見つかりません。\n"
                       "環境変数 PELMIO_DWG_READER を消して Pelmio を起動し直すと、同梱の変換器で読み込めます。\n"
                       "ODA File Converter を使うときは " +
                       std::string(ODA_DOWNLOAD_URL) +
                       " からインストールしてください (入れてあるのに見つからないときは、環境変数 PELMIO_ODAFC に "
                       "ODAFileConverter.exe のフルパスを設定)。";
    } else if (preference == "acadsharp" && converters.has_oda()) {
        plan.message = "環境変数 PELMIO_DWG_READER=acadsharp で DWG の読み込みを同梱の変換器に固定していますが、"
                       "同梱の変換器 (dwg2dxf.exe) が見つかりません。\n"
                       "環境変数 PELMIO_DWG_READER を消して Pelmio を起動し直すと、ODA File Converter で読み込めます。\n"
                       "同梱の変換器を戻すには Pelmio を再インストールしてください。";
    } else {
        plan.message = dwg_read_hint();
    }
    return plan;
}

DwgReadPlan dwg_read_plan() { return dwg_read_plan(dwg_converters(), reader_preference()); }

std::string dwg_status_text(const DwgConverters& converters, const std::string& preference) {
    std::vector<std::string> lines;
    lines.push_back(converters.has_oda() ? "ODA File Converter: 検出\n  " + converters.odafc
                                         : "ODA File Converter: 見つかりません");
    // A command of several words is our Node.js converter, not the bundled program.
    const char* dwg2dxf_label = converters.dwg2dxf.size() > 1 ? "同梱の DWG 読込変換器 (dwg2dxf・Node.js)"
                                                              : "同梱の DWG 読込変換器 (dwg2dxf・ACadSharp/MIT)";
    lines.push_back(converters.has_dwg2dxf()
                        ? std::string(dwg2dxf_label) + ": 検出\n  " + converter_text(converters.dwg2dxf)
                        : "同梱の DWG 読込変換器 (dwg2dxf): 見つかりません");
    lines.push_back("");
    const DwgReadPlan plan = dwg_read_plan(converters, preference);
    if (plan.blocked()) {
        lines.push_back("読み込み: できません。\n" + plan.message);
    } else {
        std::string line = "読み込み: 「開く」で .dwg を読めます（";
        line += plan.use_oda ? "ODA File Converter" : "同梱の変換器";
        line += " が変換します";
        // The retry is promised only when both flags are set, the condition under which
        // read_dwg_file() falls back to dwg2dxf.
        if (plan.use_oda && plan.use_dwg2dxf) line += "。読めないときは同梱の変換器で再試行します";
        line += "）。";
        lines.push_back(line);
    }
    if (!preference.empty()) {
        lines.push_back("（環境変数 PELMIO_DWG_READER=" + preference + " で読込経路を固定しています）");
    }
    // Writing depends on ODA File Converter alone; the reader preference has no influence here.
    if (converters.has_oda()) {
        lines.push_back("書き出し: 「名前を付けて保存」で DWG (*.dwg) に書き出せます（ODA File Converter "
                        "が変換します。DWG から開いた図面は元の DWG "
                        "と同じ版で書き出します。利用条件は ODA の規約に従ってください）。");
    } else {
        lines.push_back("書き出し: ODA File Converter が必要です。\n" + oda_install_hint(converters));
    }
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

std::string dwg_status_text() { return dwg_status_text(dwg_converters(), reader_preference()); }

} // namespace pelmio
